#include "gba/ppu/sprites.h"

#include <algorithm>
#include <cstring>

namespace gba::ppu {

namespace {

constexpr uint32_t kObjCount = 128;
constexpr uint32_t kObjTileBase = 0x10000;
// In the bitmap modes the lower half of the sprite tile area holds picture data.
constexpr uint32_t kBitmapModeFirstTile = 512;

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

// The rows a sprite's box covers start at Y (160-255 meaning Y - 256) and span H, or 2H for a double-size
// affine box. Tested before a full decode: most entries miss most lines.
bool covers_line(const uint8_t* entry, uint32_t line) {
  const uint16_t attr0 = load16(entry);
  const uint32_t shape = attr0 >> 14;
  if (shape == 3) return false;
  int32_t y = attr0 & 0xFF;
  if (y >= 160) y -= 256;
  int32_t height = kObjSizes[shape][entry[3] >> 6].height;
  if ((attr0 & 0x0300) == 0x0300) height *= 2;
  const int32_t r = static_cast<int32_t>(line) - y;
  return r >= 0 && r < height;
}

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

// Entries that neither draw nor open the OBJ window, whatever their mode.
bool entry_usable(const LineInput& in, const ObjEntry& e) {
  if (!e.affine && e.double_size) return false;  // bit 9 disables a normal sprite
  if (e.shape == 3) return false;
  return (in.dispcnt & 7) < 3 || e.tile >= kBitmapModeFirstTile;
}

// OBJ palette indices of a sprite's texture points; 0 is transparent.
struct TexelFetch {
  const uint8_t* vram;
  uint32_t tile;
  uint32_t tile_units;  // 32-byte units per tile: 2 for 256 colours, 1 for 16
  uint32_t row_stride;  // units from one tile row of the texture to the next
  uint32_t bank;
  bool colour256;

  TexelFetch(const LineInput& in, const ObjEntry& e)
      : vram(in.vram),
        tile(e.tile),
        tile_units(e.colour256 ? 2 : 1),
        row_stride((in.dispcnt & kDispObj1D) ? static_cast<uint32_t>(e.width / 8) * tile_units : 32),
        bank(e.bank * 16u),
        colour256(e.colour256) {}

  uint32_t operator()(int32_t tx, int32_t ty) const {
    const uint32_t col = static_cast<uint32_t>(tx), row = static_cast<uint32_t>(ty);
    const uint32_t tile_addr = kObjTileBase + (tile + (col >> 3) * tile_units + (row >> 3) * row_stride) * 32;
    if (colour256) {
      const uint32_t addr = tile_addr + (row & 7) * 8 + (col & 7);
      return addr < kVramBytes ? vram[addr] : 0;
    }
    const uint32_t addr = tile_addr + (row & 7) * 4 + ((col >> 1) & 3);
    if (addr >= kVramBytes) return 0;
    const uint32_t nibble = (vram[addr] >> ((col & 1) * 4)) & 15;
    return nibble ? bank + nibble : 0;
  }
};

// Calls visit(x, tx, ty) for every on-screen pixel of the line that the sprite's texture covers.
template <typename Visit>
inline void walk_sprite(const LineInput& in, const ObjEntry& e, Visit visit) {
  const int32_t box_w = e.affine && e.double_size ? 2 * e.width : e.width;
  const int32_t box_h = e.affine && e.double_size ? 2 * e.height : e.height;
  const int32_t r = static_cast<int32_t>(in.line) - e.y;
  if (r < 0 || r >= box_h) return;
  const int32_t first = std::max(0, -e.x);
  const int32_t last = std::min(box_w, kLineWidth - e.x);

  if (!e.affine) {
    const int32_t ty = e.vflip ? e.height - 1 - r : r;
    for (int32_t i = first; i < last; ++i) visit(e.x + i, e.hflip ? e.width - 1 - i : i, ty);
    return;
  }
  const uint8_t* group = in.oam + 32 * e.group;
  const int32_t pa = load_s16(group + 6), pb = load_s16(group + 14);
  const int32_t pc = load_s16(group + 22), pd = load_s16(group + 30);
  const int32_t dy = r - box_h / 2;
  for (int32_t i = first; i < last; ++i) {
    const int32_t dx = i - box_w / 2;
    const int32_t tx = e.width / 2 + ((dy * pb + dx * pa) >> 8);
    const int32_t ty = e.height / 2 + ((dx * pc + dy * pd) >> 8);
    if (tx < 0 || tx >= e.width || ty < 0 || ty >= e.height) continue;
    visit(e.x + i, tx, ty);
  }
}

}  // namespace

void build_obj_window(const LineInput& in, uint8_t* obj_window) {
  std::memset(obj_window, 0, kLineWidth);
  if (!(in.dispcnt & kDispObjWin)) return;
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const uint8_t* entry = in.oam + 8 * i;
    if (!covers_line(entry, in.line)) continue;
    const ObjEntry e = decode_entry(entry);
    if (e.mode != kObjWindow || !entry_usable(in, e)) continue;
    const TexelFetch fetch(in, e);
    walk_sprite(in, e, [&](int32_t x, int32_t tx, int32_t ty) {
      if (!obj_window[x] && fetch(tx, ty) != 0) obj_window[x] = 1;
    });
  }
}

void draw_sprites(const LineInput& in, const uint8_t* mask, ObjLine& obj) {
  std::fill(obj.key, obj.key + kLineWidth, kKeyEmpty);
  if (!(in.dispcnt & kDispObj)) return;
  // An ordinary sprite is a first target through BLDCNT bit 4 like any layer; a semi-transparent one always.
  const uint32_t tag = layer_tag(in.reg(kRegBldCnt), kLayerObj);
  const uint32_t semi_tag = tag | kPixelFirstTarget | kPixelSemiTransparent;
  // Any walk order gives the same front-most texel; ascending OAM order lets the key test skip the fetches of
  // texels already hidden by a lower-numbered sprite.
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const uint8_t* entry = in.oam + 8 * i;
    if (!covers_line(entry, in.line)) continue;
    const ObjEntry e = decode_entry(entry);
    if (e.mode > kObjSemiTransparent || !entry_usable(in, e)) continue;
    const int32_t key = obj_key(e.priority, i);
    const uint32_t sprite_tag = e.mode == kObjSemiTransparent ? semi_tag : tag;
    const TexelFetch fetch(in, e);
    walk_sprite(in, e, [&](int32_t x, int32_t tx, int32_t ty) {
      if (key >= obj.key[x]) return;
      const uint32_t index = fetch(tx, ty);
      if (index == 0) return;
      obj.key[x] = key;
      obj.pixel[x] = sprite_tag | in.obj_colour(index);
    });
  }
  for (int x = 0; x < kLineWidth; ++x)
    if (!(mask[x] & kMaskObj)) obj.key[x] = kKeyEmpty;
}

}  // namespace gba::ppu
