#include "gba/ppu/sprites.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "gba/ppu/tile_rows.h"

namespace gba::ppu {

namespace {

constexpr uint32_t kObjCount = 128;
constexpr uint32_t kObjTileBase = 0x10000;
// In the bitmap modes the lower half of the sprite tile area holds picture data.
constexpr uint32_t kBitmapModeFirstTile = 512;
// Widest box: a 64-pixel sprite doubled.
constexpr int kMaxBoxWidth = 128;
// Above every key (at most 3 x 256 + 127); not a repeated byte, so filling with it stays a plain vector loop
// rather than a string instruction, which starts slowly at these sizes.
constexpr uint16_t kNoKey = 0x7FFF;

enum ObjMode : uint8_t { kObjNormal = 0, kObjSemiTransparent = 1, kObjWindow = 2, kObjHidden = 3 };

struct ObjSize {
  uint8_t width, height;
};

// Width x height by shape (square, wide, tall) and size 0-3.
constexpr ObjSize kObjSizes[3][4] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

struct ObjEntry {
  int32_t x, y;
  int32_t width, height;
  bool affine, double_size, colour256, hflip, vflip;
  uint8_t mode, shape, group, priority, bank;
  uint32_t tile;
};

ObjEntry decode_entry(const uint8_t* entry) {
  const uint16_t attr0 = load16(entry), attr1 = load16(entry + 2), attr2 = load16(entry + 4);
  ObjEntry e{};
  e.y = attr0 & 0xFF;
  if (e.y >= 160) e.y -= 256;
  e.affine = attr0 & (1u << 8);
  e.double_size = attr0 & (1u << 9);
  e.mode = (attr0 >> 10) & 3;
  e.colour256 = attr0 & (1u << 13);
  e.shape = attr0 >> 14;
  e.x = attr1 & 0x1FF;
  if (e.x >= 256) e.x -= 512;
  e.group = (attr1 >> 9) & 31;
  e.hflip = attr1 & (1u << 12);
  e.vflip = attr1 & (1u << 13);
  e.tile = attr2 & 0x3FF;
  e.priority = (attr2 >> 10) & 3;
  e.bank = attr2 >> 12;
  if (e.shape != 3) {
    const ObjSize size = kObjSizes[e.shape][attr1 >> 14];
    e.width = size.width;
    e.height = size.height;
  }
  return e;
}

int32_t box_width(const ObjEntry& e) { return e.affine && e.double_size ? 2 * e.width : e.width; }
int32_t box_height(const ObjEntry& e) { return e.affine && e.double_size ? 2 * e.height : e.height; }

// Texture row `row` of the sprite's tiles: the first 32-byte unit and the units per tile.
struct TextureRows {
  uint32_t tile;
  uint32_t tile_units;  // 2 for 256 colours, 1 for 16
  uint32_t row_stride;  // units from one tile row of the texture to the next

  TextureRows(const LineInput& in, const ObjEntry& e)
      : tile(e.tile),
        tile_units(e.colour256 ? 2 : 1),
        row_stride((in.dispcnt & kDispObj1D) ? static_cast<uint32_t>(e.width / 8) * tile_units : 32) {}

  uint32_t tile_addr(uint32_t col, uint32_t row) const {
    return kObjTileBase + (tile + (col >> 3) * tile_units + (row >> 3) * row_stride) * 32;
  }
};

// Palette index of one texture point within the sprite's palette (16 colours: the nibble; the bank goes with
// the sprite's tag), 0 when transparent.
inline uint32_t fetch_texel(const LineInput& in, const ObjEntry& e, const TextureRows& rows, uint32_t col,
                            uint32_t row) {
  const uint32_t tile_addr = rows.tile_addr(col, row);
  if (e.colour256) {
    const uint32_t addr = tile_addr + (row & 7) * 8 + (col & 7);
    return addr < kVramBytes ? in.vram[addr] : 0;
  }
  const uint32_t addr = tile_addr + (row & 7) * 4 + ((col >> 1) & 3);
  if (addr >= kVramBytes) return 0;
  return (in.vram[addr] >> ((col & 1) * 4)) & 15;
}

// The texels of box row r, one per box column (texels[i] for screen x = X + i), for the columns first to
// last - 1; 0 where transparent or outside an affine sprite's texture.
void sprite_texels(const LineInput& in, const ObjEntry& e, int32_t r, int32_t first, int32_t last,
                   uint8_t* texels) {
  const TextureRows rows(in, e);
  if (!e.affine) {
    // A whole row, a tile row at a time; horizontal flip reverses every tile row and the tile order.
    const uint32_t ty = static_cast<uint32_t>(e.vflip ? e.height - 1 - r : r);
    const int32_t tiles = e.width / 8;
    for (int32_t c = 0; c < tiles; ++c) {
      uint8_t* out = texels + (e.hflip ? e.width - 8 - 8 * c : 8 * c);
      const uint32_t base = rows.tile_addr(static_cast<uint32_t>(8 * c), ty);
      const uint32_t addr = base + (ty & 7) * (e.colour256 ? 8 : 4);
      if (addr >= kVramBytes) {
        row_store64(out, 0);
      } else if (e.colour256) {
        const uint64_t indices = row_load64(in.vram + addr);
        row_store64(out, e.hflip ? reverse_bytes(indices) : indices);
      } else {
        const uint32_t nibbles = row_load32(in.vram + addr);
        row_store64(out, nibbles_to_bytes(e.hflip ? reverse_nibbles(nibbles) : nibbles));
      }
    }
    return;
  }
  const int32_t box_w = box_width(e), box_h = box_height(e);
  const uint8_t* group = in.oam + 32 * e.group;
  const int32_t pa = load_s16(group + 6), pb = load_s16(group + 14);
  const int32_t pc = load_s16(group + 22), pd = load_s16(group + 30);
  const int32_t dy = r - box_h / 2;
  for (int32_t i = first; i < last; ++i) {
    const int32_t dx = i - box_w / 2;
    const int32_t tx = e.width / 2 + ((dy * pb + dx * pa) >> 8);
    const int32_t ty = e.height / 2 + ((dx * pc + dy * pd) >> 8);
    texels[i] = (tx < 0 || tx >= e.width || ty < 0 || ty >= e.height)
                    ? uint8_t{0}
                    : static_cast<uint8_t>(
                          fetch_texel(in, e, rows, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty)));
  }
}

inline uint16_t all_ones_if(bool condition) { return static_cast<uint16_t>(0u - static_cast<uint32_t>(condition)); }

// The on-screen box columns of a sprite: first to last - 1.
struct BoxSpan {
  int32_t first, last;
};

BoxSpan on_screen(const ObjEntry& e) {
  return {std::max(0, -e.x), std::min(box_width(e), kLineWidth - e.x)};
}

// The lines an entry's box covers, from y for height lines; height 0 for an entry that never shows: shape 3,
// a normal sprite disabled by bit 9, or in the bitmap modes a sprite whose first tile is below 512.
struct BoxRows {
  int32_t y, height;
};

inline BoxRows box_rows(const uint8_t* entry, bool bitmap_mode) {
  const uint16_t attr0 = load16(entry);
  const uint32_t shape = attr0 >> 14;
  if (shape == 3 || (attr0 & 0x0300) == 0x0200) return {0, 0};
  if (bitmap_mode && (load16(entry + 4) & 0x3FF) < kBitmapModeFirstTile) return {0, 0};
  int32_t y = attr0 & 0xFF;
  if (y >= 160) y -= 256;
  int32_t height = kObjSizes[shape][entry[3] >> 6].height;
  if (attr0 & 0x0200) height *= 2;  // double-size affine box
  return {y, height};
}

void build_sprite_lines(const uint8_t* oam, bool bitmap_mode, uint64_t (*lines)[2]) {
  std::memset(lines, 0, sizeof(uint64_t) * 2 * kLineCount);
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const BoxRows rows = box_rows(oam + 8 * i, bitmap_mode);
    const int32_t first = std::max(rows.y, 0);
    const int32_t last = std::min(rows.y + rows.height, static_cast<int32_t>(kLineCount));
    for (int32_t line = first; line < last; ++line) lines[line][i / 64] |= uint64_t{1} << (i % 64);
  }
}

}  // namespace

void select_sprites(const LineInput& in, LineRenderCache* cache, ObjList& list) {
  list.count = 0;
  const bool bitmap_mode = (in.dispcnt & 7) >= 3;
  const int32_t line = static_cast<int32_t>(in.line);
  if (cache && cache->oam_copied && cache->bitmap_mode == bitmap_mode &&
      std::memcmp(cache->oam, in.oam, sizeof cache->oam) == 0) {
    if (!cache->lines_built) build_sprite_lines(in.oam, bitmap_mode, cache->sprite_lines);
    cache->lines_built = true;
    for (uint32_t half = 0; half < 2; ++half) {
      for (uint64_t bits = cache->sprite_lines[line][half]; bits != 0; bits &= bits - 1)
        list.index[list.count++] = static_cast<uint8_t>(64 * half + static_cast<uint32_t>(std::countr_zero(bits)));
    }
    return;
  }
  // OAM differs from the copy: this line searches OAM itself, and the line table is built only once OAM stays
  // put for a line, so OAM rewritten on every line costs no table builds.
  if (cache) {
    std::memcpy(cache->oam, in.oam, sizeof cache->oam);
    cache->oam_copied = true;
    cache->lines_built = false;
    cache->bitmap_mode = bitmap_mode;
  }
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const BoxRows rows = box_rows(in.oam + 8 * i, bitmap_mode);
    if (static_cast<uint32_t>(line - rows.y) < static_cast<uint32_t>(rows.height))
      list.index[list.count++] = static_cast<uint8_t>(i);
  }
}

void build_obj_window(const LineInput& in, const ObjList& list, uint8_t* obj_window) {
  std::memset(obj_window, 0, kLineWidth);
  if (!(in.dispcnt & kDispObjWin)) return;
  uint8_t texels[kMaxBoxWidth];
  for (uint32_t n = 0; n < list.count; ++n) {
    const ObjEntry e = decode_entry(in.oam + 8 * list.index[n]);
    if (e.mode != kObjWindow) continue;
    const BoxSpan span = on_screen(e);
    if (span.first >= span.last) continue;
    sprite_texels(in, e, static_cast<int32_t>(in.line) - e.y, span.first, span.last, texels);
    for (int32_t i = span.first; i < span.last; ++i) obj_window[e.x + i] |= texels[i] != 0;
  }
}

void draw_sprites(const LineInput& in, const ObjList& list, const uint8_t* mask, ObjLine& obj) {
  obj.priorities = 0;
  obj.semi_transparent = false;
  if (!(in.dispcnt & kDispObj) || list.count == 0) {
    std::memset(obj.word, 0, sizeof obj.word);
    return;
  }

  // An ordinary sprite is a first target through BLDCNT bit 4 like any layer; a semi-transparent one always.
  const uint16_t tag = layer_tag(in.reg(kRegBldCnt), kLayerObj) | kWordObjPalette;
  const uint16_t semi_tag = tag | kWordFirstTarget | kWordSemiTransparent;
  // The key (priority x 256 + OAM index) and word of the front-most texel so far, with a box width of room on
  // both sides, so whole boxes merge without clipping.
  constexpr int32_t kPad = kMaxBoxWidth;
  uint16_t keys[kPad + kLineWidth + kPad];
  uint16_t words[kPad + kLineWidth + kPad];
  // A word counts only where its key is set; filled all the same so nothing undefined is read.
  std::fill(std::begin(keys), std::end(keys), kNoKey);
  std::fill(std::begin(words), std::end(words), kNoKey);
  uint8_t texels[kMaxBoxWidth];
  // Any walk order gives the same front-most texel; ascending OAM order makes most later texels lose the key
  // test.
  for (uint32_t n = 0; n < list.count; ++n) {
    const uint32_t index = list.index[n];
    const ObjEntry e = decode_entry(in.oam + 8 * index);
    if (e.mode > kObjSemiTransparent) continue;
    const BoxSpan span = on_screen(e);
    if (span.first >= span.last) continue;
    const int32_t box_w = box_width(e);
    sprite_texels(in, e, static_cast<int32_t>(in.line) - e.y, 0, box_w, texels);
    const bool semi = e.mode == kObjSemiTransparent;
    obj.semi_transparent |= semi;
    obj.priorities |= 1u << e.priority;
    const uint16_t key = static_cast<uint16_t>(obj_key(e.priority, index));
    // 16-colour texels are nibbles: the bank goes with the tag.
    const uint32_t bank = e.colour256 ? 0 : e.bank * 16u;
    const uint16_t sprite_tag =
        static_cast<uint16_t>((semi ? semi_tag : tag) | bank | (e.priority << kWordPriorityShift));
    uint16_t* key_at = keys + (kPad + e.x);
    uint16_t* word_at = words + (kPad + e.x);
    // Box widths are whole tiles: 8 lanes at a time.
    for (int32_t c = 0; c < box_w; c += 8) {
      for (int32_t i = c; i < c + 8; ++i) {
        const uint16_t t = texels[i], k = key_at[i];
        const uint16_t take = static_cast<uint16_t>(0u - static_cast<uint32_t>((t != 0) & (key < k)));
        key_at[i] = static_cast<uint16_t>((key & take) | (k & ~take));
        word_at[i] = static_cast<uint16_t>(((t | sprite_tag) & take) | (word_at[i] & ~take));
      }
    }
  }
  const uint16_t* key = keys + kPad;
  const uint16_t* word = words + kPad;
  if (!mask) {
    for (int x = 0; x < kLineWidth; ++x) obj.word[x] = word[x] & all_ones_if(key[x] != kNoKey);
    return;
  }
  for (int x = 0; x < kLineWidth; ++x)
    obj.word[x] = word[x] & all_ones_if(key[x] != kNoKey) & all_ones_if(mask[x] & kMaskObj);
}

}  // namespace gba::ppu
