#include "gba/ppu/sprites.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "gba/ppu/line_renderer.h"
#include "gba/ppu/tile_rows.h"

namespace gba::ppu {

namespace {

constexpr uint32_t kObjTileBase = 0x10000;
// In the bitmap modes the lower half of the sprite tile area holds picture data.
constexpr uint32_t kBitmapModeFirstTile = 512;
// Widest box: a 64-pixel sprite doubled.
constexpr int kMaxBoxWidth = 128;
static_assert(kObjPad >= kMaxBoxWidth);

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

// Two-dimensional mapping: rows of tiles 32 tiles apart.
constexpr uint32_t kTileRowBytes2d = 32 * 32;

// The bytes from one row of the texture's tiles to the next under the line's mapping.
inline uint32_t tile_row_bytes(const LineInput& in, const ObjEntry& e) {
  return (in.dispcnt & kDispObj1D) ? e.tile_row_bytes_1d : kTileRowBytes2d;
}

// The tile rows of a normal sprite's box row r: row(c) is the c-th tile row as eight texels, reversed for a
// horizontal flip; the first starts in the box at first_at() and each next one step() further (a flip
// reverses the tile order). Keep it a local: the callers' byte stores may alias anything else.
struct NormalSpriteRow {
  const uint8_t* vram;
  bool hflip, colour256;
  int32_t tiles;
  uint32_t tile_bytes, first_row;

  NormalSpriteRow(const LineInput& in, const ObjEntry& e, int32_t r)
      : vram(in.vram), hflip(e.hflip), colour256(e.colour256), tiles(e.tiles), tile_bytes(e.tile_bytes) {
    const uint32_t ty = static_cast<uint32_t>(e.vflip ? e.height - 1 - r : r);
    first_row = e.texture_base + (ty >> 3) * tile_row_bytes(in, e) + (ty & 7) * e.texel_row_bytes;
  }

  int32_t first_at() const { return hflip ? 8 * (tiles - 1) : 0; }
  int32_t step() const { return hflip ? -8 : 8; }

  // Rows are aligned, so a row lies wholly inside VRAM or wholly beyond it. Without branches on the row:
  // flips and depths of neighbouring sprites follow no pattern.
  uint64_t row(int32_t c) const {
    const uint32_t addr = first_row + static_cast<uint32_t>(c) * tile_bytes;
    const bool inside = addr < kVramBytes;
    const uint32_t from = inside ? addr : 0;
    uint64_t texels = colour256 ? row_load64(vram + from) : nibbles_to_bytes(row_load32(vram + from));
    texels = inside ? texels : 0;
    return hflip ? reverse_bytes(texels) : texels;
  }
};

// The texels of a normal sprite's box row r, texels[i] for screen x = X + i, a tile row at a time.
inline void normal_sprite_texels(const LineInput& in, const ObjEntry& e, int32_t r, uint8_t* texels) {
  const NormalSpriteRow row(in, e, r);
  const int32_t step = row.step();
  for (int32_t c = 0, at = row.first_at(); c < row.tiles; ++c, at += step) row_store64(texels + at, row.row(c));
}

// The texels of an affine sprite's box row for the box columns first to last - 1, from the texture point of
// column `first` (sx, sy, relative to the texture centre, 8 fraction bits); 0 outside the texture. The
// texture's addressing is worked out once: tile_base is the first tile's address, tile_bytes and row_bytes
// the steps from one tile to the next across and down. put(i, eight) takes the texels of columns i to i + 7
// as the bytes of a word, 0 from column `last` on.
template <bool kColour256, typename Put>
void affine_texels(const uint8_t* vram, uint32_t tile_base, uint32_t tile_bytes, uint32_t row_bytes,
                   int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t pa, int32_t pc, int32_t first,
                   int32_t last, Put put) {
  // Eight columns at a time: their addresses on vector lanes, then the scattered byte reads one by one.
  using Lanes = uint32_t __attribute__((vector_size(32)));
  using Signed = int32_t __attribute__((vector_size(32)));
  constexpr Signed kColumn{0, 1, 2, 3, 4, 5, 6, 7};
  const Signed step_x = kColumn * pa, step_y = kColumn * pc;
  for (int32_t i = first; i < last; i += 8, sx += 8 * pa, sy += 8 * pc) {
    const Lanes tx = reinterpret_cast<Lanes>(width / 2 + ((sx + step_x) >> 8));
    const Lanes ty = reinterpret_cast<Lanes>(height / 2 + ((sy + step_y) >> 8));
    // Outside the texture the read goes to texel (0, 0) and is dropped.
    const Lanes inside = reinterpret_cast<Lanes>((tx < static_cast<uint32_t>(width)) &
                                                 (ty < static_cast<uint32_t>(height)));
    const Lanes col = tx & inside, row = ty & inside;
    Lanes addr = tile_base + (col >> 3) * tile_bytes + (row >> 3) * row_bytes;
    Lanes shift = Lanes{} + 0, keep;
    if constexpr (kColour256) {
      addr += (row & 7) * 8 + (col & 7);
      keep = inside & 0xFF;
    } else {
      addr += (row & 7) * 4 + ((col >> 1) & 3);
      shift = (col & 1) * 4;
      keep = inside & 15;
    }
    const Lanes in_vram = reinterpret_cast<Lanes>(addr < kVramBytes);
    addr &= in_vram;
    keep &= in_vram;
    // Every lane's address lies inside VRAM, so all eight are read; the columns from `last` on are dropped.
    uint64_t eight = 0;
    for (int32_t k = 0; k < 8; ++k) eight |= uint64_t{(vram[addr[k]] >> shift[k]) & keep[k]} << (8 * k);
    const int32_t count = last - i;
    if (count < 8) eight &= (uint64_t{1} << (8 * count)) - 1;
    put(i, eight);
  }
}

// The texels of an affine sprite's box row r for the box columns first to last - 1, eight at a time to put;
// 0 outside the texture.
template <typename Put>
void affine_sprite_row(const LineInput& in, const ObjEntry& e, int32_t r, int32_t first, int32_t last, Put put) {
  const uint8_t* group = in.oam + 32 * e.group;
  const int32_t pa = load_s16(group + 6), pb = load_s16(group + 14);
  const int32_t pc = load_s16(group + 22), pd = load_s16(group + 30);
  const int32_t dy = r - e.box_height / 2;
  const int32_t dx = first - e.box_width / 2;
  const int32_t sx = dy * pb + dx * pa;
  const int32_t sy = dx * pc + dy * pd;
  const uint32_t tile_base = e.texture_base, tile_bytes = e.tile_bytes, row_bytes = tile_row_bytes(in, e);
  if (e.colour256)
    affine_texels<true>(in.vram, tile_base, tile_bytes, row_bytes, e.width, e.height, sx, sy, pa, pc, first, last,
                        put);
  else
    affine_texels<false>(in.vram, tile_base, tile_bytes, row_bytes, e.width, e.height, sx, sy, pa, pc, first, last,
                         put);
}

// The same into texels[i] for the box columns first to last - 1; texels has 8 bytes of room past the box.
void affine_sprite_texels(const LineInput& in, const ObjEntry& e, int32_t r, int32_t first, int32_t last,
                          uint8_t* texels) {
  affine_sprite_row(in, e, r, first, last, [texels](int32_t i, uint64_t eight) { row_store64(texels + i, eight); });
}

// The texels of box row r, one per box column (texels[i] for screen x = X + i), for the columns first to
// last - 1 (a normal sprite's whole row); 0 where transparent or outside an affine sprite's texture.
inline void sprite_texels(const LineInput& in, const ObjEntry& e, int32_t r, int32_t first, int32_t last,
                          uint8_t* texels) {
  if (e.affine) return affine_sprite_texels(in, e, r, first, last, texels);
  normal_sprite_texels(in, e, r, texels);
}

// Opaque texels of a box row over the sprite layer's planes from `at`, sixteen or eight at a time: each
// becomes its layer word, index (with the 16-colour bank) and high byte.
template <typename V>
inline void cover_lanes(uint8_t* index, uint8_t* high, V t, uint8_t low_tag, uint8_t high_tag) {
  // Selected on the transparent lanes: one compare, where the opaque ones would be a compare and its negation.
  const auto transparent = t == 0;
  store_lanes(index, transparent ? load_lanes<V>(index) : (t | low_tag));
  store_lanes(high, transparent ? load_lanes<V>(high) : V{} + high_tag);
}
template <typename V>
inline void cover_texels(uint8_t* index, uint8_t* high, const uint8_t* texels, uint8_t low_tag, uint8_t high_tag) {
  cover_lanes(index, high, load_lanes<V>(texels), low_tag, high_tag);
}

// Sixteen texels of two tile rows, the first row's in the low lanes: 16-colour nibbles taken apart on lanes.
inline Bytes16 two_tile_rows(const uint8_t* vram, uint32_t first, uint32_t second, bool colour256) {
  if (colour256) {
    const uint64_t rows[2] = {row_load64(vram + first), row_load64(vram + second)};
    return load_lanes<Bytes16>(reinterpret_cast<const uint8_t*>(rows));
  }
  const uint64_t nibbles = row_load32(vram + first) | (uint64_t{row_load32(vram + second)} << 32);
  const uint64_t low_nibbles = nibbles & 0x0F0F0F0F0F0F0F0Full, high_nibbles = (nibbles >> 4) & 0x0F0F0F0F0F0F0F0Full;
  Bytes8 low, high;
  std::memcpy(&low, &low_nibbles, sizeof low);
  std::memcpy(&high, &high_nibbles, sizeof high);
  return __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}

// A normal sprite at least 16 texels wide whose tile rows all lie inside VRAM, sixteen texels a vector: box
// columns 16g on come from texture columns 16g on, or with a horizontal flip from the mirrored group reversed.
inline void cover_wide_normal_sprite(const NormalSpriteRow& row, uint8_t* index, uint8_t* high, uint8_t low_tag,
                                     uint8_t high_tag) {
  const int32_t groups = row.tiles / 2;
  const Bytes16 flip = Bytes16{} - static_cast<uint8_t>(row.hflip);
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t texture_group = row.hflip ? groups - 1 - g : g;
    const uint32_t first = row.first_row + static_cast<uint32_t>(2 * texture_group) * row.tile_bytes;
    const Bytes16 t = two_tile_rows(row.vram, first, first + row.tile_bytes, row.colour256);
    const Bytes16 reversed = __builtin_shufflevector(t, t, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    cover_lanes(index + 16 * g, high + 16 * g, select_lanes(flip, reversed, t), low_tag, high_tag);
  }
}

// A normal sprite's box row r straight onto the sprite layer's planes from `at`, a tile row at a time: no
// texel buffer in between, so no load waits on a store of a different width.
inline void cover_normal_sprite(const LineInput& in, const ObjEntry& e, int32_t r, uint8_t* index, uint8_t* high,
                                uint8_t low_tag, uint8_t high_tag) {
  const NormalSpriteRow row(in, e, r);
  // Tile rows lie at rising addresses: the last inside VRAM means all are.
  if (std::endian::native == std::endian::little && row.tiles >= 2 &&
      row.first_row + static_cast<uint32_t>(row.tiles - 1) * row.tile_bytes < kVramBytes)
    return cover_wide_normal_sprite(row, index, high, low_tag, high_tag);
  const int32_t step = row.step();
  for (int32_t c = 0, at = row.first_at(); c < row.tiles; ++c, at += step) {
    uint8_t texels[8];
    row_store64(texels, row.row(c));
    cover_texels<Bytes8>(index + at, high + at, texels, low_tag, high_tag);
  }
}

// Texture rows of a sprite at least 16 texels wide, several at once: the rows of a tile lie one after the
// other, so one 16-byte load holds four 16-colour rows (two 256-colour rows) of a tile column. Rows are
// decoded into a buffer of kMaxTextureWidth bytes a row, then read from there by every box row that uses them.
inline constexpr int32_t kMaxTextureWidth = 64;

// Sixteen texels of one texture row from a pair of tile columns: the rows of the left tile in a, of the right
// tile in b, eight texels each; row k of the pair is halves k of a and b.
inline Bytes16 pair_row_low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
inline Bytes16 pair_row_high(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
}
inline Bytes16 reversed_lanes(Bytes16 t) {
  return __builtin_shufflevector(t, t, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
// The texels of four 16-colour rows of a tile column, rows 2k and 2k + 1 in lanes 0-7 and 8-15 of half k.
inline void nibble_rows(Bytes16 v, Bytes16& rows01, Bytes16& rows23) {
  const Bytes16 low = v & 15, high = v >> 4;
  rows01 = __builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  rows23 = __builtin_shufflevector(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// Whether decode_texture_rows can work on the texture rows to t1 - 1: a little-endian host, a texture at
// least 16 texels wide, and every tile row up to there inside VRAM.
inline bool texture_rows_decodable(const LineInput& in, const ObjEntry& e, int32_t t1) {
  if (std::endian::native != std::endian::little || e.tiles < 2) return false;
  const uint32_t last_byte = e.texture_base + static_cast<uint32_t>((t1 - 1) >> 3) * tile_row_bytes(in, e) +
                             static_cast<uint32_t>(e.tiles) * e.tile_bytes - 1;
  return last_byte < kVramBytes;
}
inline int32_t rows_a_load(const ObjEntry& e) { return e.colour256 ? 2 : 4; }

// decode_texture_rows for one depth, flip and width: the texels of a load stay in registers up to their
// stores.
template <bool kColour256, bool kHflip, int32_t kPairs>
inline void decode_rows(const uint8_t* vram, const ObjEntry& e, uint32_t row_bytes, int32_t t0, int32_t t1,
                        uint8_t* out) {
  constexpr int32_t kRowsALoad = kColour256 ? 2 : 4;
  constexpr uint32_t texel_row_bytes = kColour256 ? 8 : 4, tile_bytes = 8 * texel_row_bytes;
  constexpr int32_t pairs = kPairs;
  // Locals: the stores below may alias the entry.
  const uint32_t texture_base = e.texture_base;
  for (int32_t t = t0; t < t1; t += kRowsALoad) {
    const uint32_t block =
        texture_base + static_cast<uint32_t>(t >> 3) * row_bytes + static_cast<uint32_t>(t & 7) * texel_row_bytes;
    uint8_t* rows = out + (t - t0) * kMaxTextureWidth;
    for (int32_t p = 0; p < pairs; ++p) {
      const uint32_t left = block + static_cast<uint32_t>(2 * p) * tile_bytes;
      const Bytes16 a = load_lanes<Bytes16>(vram + left);
      const Bytes16 b = load_lanes<Bytes16>(vram + left + tile_bytes);
      Bytes16 row_texels[kRowsALoad];
      if constexpr (kColour256) {
        row_texels[0] = pair_row_low(a, b);
        row_texels[1] = pair_row_high(a, b);
      } else {
        Bytes16 a01, a23, b01, b23;
        nibble_rows(a, a01, a23);
        nibble_rows(b, b01, b23);
        row_texels[0] = pair_row_low(a01, b01);
        row_texels[1] = pair_row_high(a01, b01);
        row_texels[2] = pair_row_low(a23, b23);
        row_texels[3] = pair_row_high(a23, b23);
      }
      const int32_t x = 16 * (kHflip ? pairs - 1 - p : p);
      for (int32_t k = 0; k < kRowsALoad; ++k)
        store_lanes(rows + k * kMaxTextureWidth + x, kHflip ? reversed_lanes(row_texels[k]) : row_texels[k]);
    }
  }
}

// decode_rows for the texture's width: 16, 32 or 64 texels, one to four pairs of tile columns.
template <bool kColour256, bool kHflip>
inline void decode_rows(const uint8_t* vram, const ObjEntry& e, uint32_t row_bytes, int32_t t0, int32_t t1,
                        uint8_t* out) {
  if (e.tiles == 2) return decode_rows<kColour256, kHflip, 1>(vram, e, row_bytes, t0, t1, out);
  if (e.tiles == 4) return decode_rows<kColour256, kHflip, 2>(vram, e, row_bytes, t0, t1, out);
  decode_rows<kColour256, kHflip, 4>(vram, e, row_bytes, t0, t1, out);
}

// Texture rows t0 to t1 - 1 (t0 a multiple of rows_a_load; up to the next multiple are written) into out, row
// t at out + (t - t0) x kMaxTextureWidth, the columns reversed when hflip.
inline void decode_texture_rows(const LineInput& in, const ObjEntry& e, int32_t t0, int32_t t1, bool hflip,
                                uint8_t* out) {
  const uint32_t row_bytes = tile_row_bytes(in, e);
  if (e.colour256)
    hflip ? decode_rows<true, true>(in.vram, e, row_bytes, t0, t1, out)
          : decode_rows<true, false>(in.vram, e, row_bytes, t0, t1, out);
  else
    hflip ? decode_rows<false, true>(in.vram, e, row_bytes, t0, t1, out)
          : decode_rows<false, false>(in.vram, e, row_bytes, t0, t1, out);
}

// `count` rows of kGroups x 16 decoded texels, `step` bytes apart, onto the planes one band stride a row.
template <int kGroups>
inline void cover_rows(const uint8_t* texels, int32_t step, int32_t count, uint8_t* index, uint8_t* high,
                       uint8_t low_tag, uint8_t high_tag) {
#pragma GCC unroll 2
  for (int32_t n = 0; n < count; ++n, texels += step, index += kObjBandStride, high += kObjBandStride)
    for (int g = 0; g < kGroups; ++g)
      cover_texels<Bytes16>(index + 16 * g, high + 16 * g, texels + 16 * g, low_tag, high_tag);
}

// Box rows r0 to r1 - 1 of a normal sprite onto the planes from `index` and `high` (one band stride per row);
// false, having drawn nothing, where the texture rows cannot be decoded so.
inline bool cover_normal_rows(const LineInput& in, const ObjEntry& e, int32_t r0, int32_t r1, uint8_t* index,
                              uint8_t* high, uint8_t low_tag, uint8_t high_tag) {
  const int32_t t1 = e.vflip ? e.height - r0 : r1;
  if (!texture_rows_decodable(in, e, t1)) return false;
  const int32_t t0 = (e.vflip ? e.height - r1 : r0) & -rows_a_load(e);
  uint8_t rows[(kObjBandLines + 8) * kMaxTextureWidth];
  decode_texture_rows(in, e, t0, t1, e.hflip, rows);
  // Box row r0's texture row, then one row further on (back, with a vertical flip) for every box row.
  const uint8_t* texels = rows + ((e.vflip ? e.height - 1 - r0 : r0) - t0) * kMaxTextureWidth;
  const int32_t step = e.vflip ? -kMaxTextureWidth : kMaxTextureWidth;
  const int32_t count = r1 - r0;
  if (e.width == 16)
    cover_rows<1>(texels, step, count, index, high, low_tag, high_tag);
  else if (e.width == 32)
    cover_rows<2>(texels, step, count, index, high, low_tag, high_tag);
  else
    cover_rows<4>(texels, step, count, index, high, low_tag, high_tag);
  return true;
}

// Box rows r0 to r1 - 1 of an affine sprite onto the planes, its whole texture decoded first: a texel is then
// one byte read at row x kMaxTextureWidth + column, and a point outside the texture reads the zero byte past
// the rows. False, having drawn nothing, where the texture cannot be decoded so.
inline bool cover_affine_rows(const LineInput& in, const ObjEntry& e, int32_t r0, int32_t r1, uint8_t* index,
                              uint8_t* high, uint8_t low_tag, uint8_t high_tag) {
  if (!texture_rows_decodable(in, e, e.height)) return false;
  constexpr uint32_t kOutside = kMaxTextureWidth * kMaxTextureWidth;
  uint8_t texture[kOutside + 1];
  decode_texture_rows(in, e, 0, e.height, false, texture);
  texture[kOutside] = 0;
  const uint8_t* group = in.oam + 32 * e.group;
  const int32_t pa = load_s16(group + 6), pb = load_s16(group + 14);
  const int32_t pc = load_s16(group + 22), pd = load_s16(group + 30);
  using Lanes = uint32_t __attribute__((vector_size(32)));
  using Signed = int32_t __attribute__((vector_size(32)));
  constexpr Signed kColumn{0, 1, 2, 3, 4, 5, 6, 7};
  constexpr Bytes8 kColumnBytes{0, 1, 2, 3, 4, 5, 6, 7};
  // The texture centre's offset rides along in the fraction bits' steps: (v + 256 h) >> 8 is (v >> 8) + h.
  const Signed step_x = kColumn * pa + 256 * (e.width / 2), step_y = kColumn * pc + 256 * (e.height / 2);
  // Locals: the stores to the planes may alias the entry.
  const uint32_t width = static_cast<uint32_t>(e.width), height = static_cast<uint32_t>(e.height);
  const int32_t half_box_height = e.box_height / 2;
  const int32_t first = e.first, last = e.last;
  const int32_t dx = first - e.box_width / 2;
  for (int32_t r = r0; r < r1; ++r, index += kObjBandStride, high += kObjBandStride) {
    const int32_t dy = r - half_box_height;
    int32_t sx = dy * pb + dx * pa, sy = dx * pc + dy * pd;
    for (int32_t i = first; i < last; i += 8, sx += 8 * pa, sy += 8 * pc) {
      const Lanes tx = reinterpret_cast<Lanes>((sx + step_x) >> 8);
      const Lanes ty = reinterpret_cast<Lanes>((sy + step_y) >> 8);
      const Lanes inside = reinterpret_cast<Lanes>((tx < width) & (ty < height));
      const Lanes at = inside != 0 ? ty * kMaxTextureWidth + tx : Lanes{} + kOutside;
      // Each texel read straight into its lane.
      Bytes8 t;
      for (int32_t k = 0; k < 8; ++k) t[k] = texture[at[k]];
      const int32_t count = last - i;
      if (count < 8) t &= reinterpret_cast<Bytes8>(kColumnBytes < static_cast<uint8_t>(count));
      cover_lanes(index + i, high + i, t, low_tag, high_tag);
    }
  }
  return true;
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

// Each entry flips its bit where its box starts and where it ends; the sets are then running XORs down the lines.
void build_sprite_lines(const uint8_t* oam, bool bitmap_mode, uint64_t (*lines)[2]) {
  uint64_t flips[kLineCount + 1][2] = {};
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const BoxRows rows = box_rows(oam + 8 * i, bitmap_mode);
    const int32_t first = std::max(rows.y, 0);
    const int32_t last = std::min(rows.y + rows.height, static_cast<int32_t>(kLineCount));
    if (first >= last) continue;
    const uint64_t bit = uint64_t{1} << (i % 64);
    flips[first][i / 64] ^= bit;
    flips[last][i / 64] ^= bit;
  }
  uint64_t covering[2] = {0, 0};
  for (uint32_t line = 0; line < kLineCount; ++line) {
    covering[0] ^= flips[line][0];
    covering[1] ^= flips[line][1];
    lines[line][0] = covering[0];
    lines[line][1] = covering[1];
  }
}

// Puts entry i into the sets it belongs to, if any: a sprite with no box column on screen shows nowhere.
inline void add_entry(const ObjEntry& e, uint32_t i, uint64_t (*drawn)[2], uint64_t* window) {
  if (e.first >= e.last) return;
  const uint64_t bit = uint64_t{1} << (i % 64);
  if (e.mode <= kObjSemiTransparent) drawn[(e.tag >> kWordPriorityShift) & 3][i / 64] |= bit;
  if (e.mode == kObjWindow) window[i / 64] |= bit;
}

// Whether the list holds any drawn sprite.
inline bool any_listed(const ObjList& list) {
  uint64_t any = 0;
  for (const auto& set : list.drawn) any |= set[0] | set[1];
  return any != 0;
}

// Calls f(i) for every OAM index i of a set, from the highest down.
template <typename F>
inline void for_each_down(const uint64_t* set, F f) {
  for (uint32_t half = 2; half-- > 0;) {
    for (uint64_t bits = set[half]; bits != 0;) {
      const uint32_t top = 63 - static_cast<uint32_t>(std::countl_zero(bits));
      bits &= ~(uint64_t{1} << top);
      f(64 * half + top);
    }
  }
}

// The sprite layer of lines first to first + kObjBandLines - 1 (or 159), each sprite painted over all its rows
// in the band before the next: the same order of keys as line by line, so the same front-most texels.
void draw_band(const LineInput& in, const LineRenderCache& cache, ObjBand& band, int32_t first) {
  if (band.first_line < 0) std::memset(band.index, 0, sizeof band.index);
  band.first_line = first;
  band.lines = std::min(kObjBandLines, static_cast<int32_t>(kLineCount) - first);
  band.dispcnt = in.dispcnt;
  band.bldcnt = in.reg(kRegBldCnt);
  const int32_t end = first + band.lines;
  uint64_t covering[2] = {0, 0};
  // Painting reads an index byte only where the high byte holds a texel: the index rows keep old bytes.
  for (int32_t k = 0; k < band.lines; ++k) {
    const int32_t row = kObjPad + k * kObjBandStride;
    fill_line(band.high + row, 0);
    band.semi_transparent[k] = false;
    covering[0] |= cache.sprite_lines[first + k][0];
    covering[1] |= cache.sprite_lines[first + k][1];
  }
  const uint16_t targets = target_flags(band.bldcnt, kLayerObj);
  for (uint32_t priority = 4; priority-- > 0;) {
    const uint64_t set[2] = {covering[0] & cache.drawn_sets[priority][0], covering[1] & cache.drawn_sets[priority][1]};
    for_each_down(set, [&](uint32_t i) {
      const ObjEntry& e = cache.entries[i];
      const int32_t r0 = std::max(first, e.y) - e.y, r1 = std::min(end, e.y + e.box_height) - e.y;
      const uint16_t tag = static_cast<uint16_t>(e.tag | targets);
      const uint8_t low_tag = static_cast<uint8_t>(tag), high_tag = static_cast<uint8_t>(tag >> 8);
      const int32_t at = kObjPad + (e.y + r0 - first) * kObjBandStride + e.x;
      uint8_t* index = band.index + at;
      uint8_t* high = band.high + at;
      if (e.mode == kObjSemiTransparent)
        for (int32_t r = r0; r < r1; ++r) band.semi_transparent[e.y + r - first] = true;
      if (!e.affine) {
        if (cover_normal_rows(in, e, r0, r1, index, high, low_tag, high_tag)) return;
        for (int32_t r = r0; r < r1; ++r, index += kObjBandStride, high += kObjBandStride)
          cover_normal_sprite(in, e, r, index, high, low_tag, high_tag);
        return;
      }
      if (cover_affine_rows(in, e, r0, r1, index, high, low_tag, high_tag)) return;
      for (int32_t r = r0; r < r1; ++r, index += kObjBandStride, high += kObjBandStride)
        affine_sprite_row(in, e, r, e.first, e.last, [&](int32_t c, uint64_t eight) {
          Bytes8 t;
          std::memcpy(&t, &eight, sizeof t);
          cover_lanes(index + c, high + c, t, low_tag, high_tag);
        });
    });
  }
}

// Decodes into place: a returned record copied on would be read back in other widths than it was written.
inline void decode_into(const uint8_t* entry, ObjEntry& e) {
  const uint16_t attr0 = load16(entry), attr1 = load16(entry + 2), attr2 = load16(entry + 4);
  e = ObjEntry{};
  e.y = attr0 & 0xFF;
  if (e.y >= 160) e.y -= 256;
  e.affine = attr0 & (1u << 8);
  e.mode = (attr0 >> 10) & 3;
  e.colour256 = attr0 & (1u << 13);
  e.x = attr1 & 0x1FF;
  if (e.x >= 256) e.x -= 512;
  e.group = (attr1 >> 9) & 31;
  e.hflip = attr1 & (1u << 12);
  e.vflip = attr1 & (1u << 13);
  e.tile = attr2 & 0x3FF;
  const uint32_t shape = attr0 >> 14;
  if (shape != 3) {
    const ObjSize size = kObjSizes[shape][attr1 >> 14];
    e.width = size.width;
    e.height = size.height;
  }
  e.texture_base = kObjTileBase + e.tile * 32;
  e.tile_bytes = e.colour256 ? 64 : 32;
  e.texel_row_bytes = e.colour256 ? 8 : 4;
  e.tiles = e.width / 8;
  e.tile_row_bytes_1d = static_cast<uint32_t>(e.tiles) * e.tile_bytes;
  const bool double_size = e.affine && (attr0 & (1u << 9));
  e.box_width = double_size ? 2 * e.width : e.width;
  e.box_height = double_size ? 2 * e.height : e.height;
  e.first = std::max(0, -e.x);
  e.last = std::min(e.box_width, kLineWidth - e.x);
  // 16-colour texels are nibbles: the bank goes with the tag. A semi-transparent sprite is always a first
  // target.
  const uint32_t priority = (attr2 >> 10) & 3;
  uint32_t tag = kWordPresent | kWordObjPalette | (priority << kWordPriorityShift);
  if (!e.colour256) tag |= (attr2 >> 12) * 16u;
  if (e.mode == kObjSemiTransparent) tag |= kWordFirstTarget | kWordSemiTransparent;
  e.tag = static_cast<uint16_t>(tag);
}

}  // namespace

ObjEntry decode_obj(const uint8_t* entry) {
  ObjEntry e;
  decode_into(entry, e);
  return e;
}

void select_sprites(const LineInput& in, LineRenderCache* cache, ObjList& list) {
  std::memset(list.drawn, 0, sizeof list.drawn);
  std::memset(list.window, 0, sizeof list.window);
  list.fixed = nullptr;
  list.band = nullptr;
  const bool bitmap_mode = (in.dispcnt & 7) >= 3;
  const int32_t line = static_cast<int32_t>(in.line);
  const VideoMemoryWrites* writes = cache ? cache->writes : nullptr;
  const uint64_t* count = writes && writes->oam == in.oam ? &writes->oam_count : nullptr;
  if (cache && cache->bitmap_mode == bitmap_mode &&
      (cache->memory_fixed ||
       (cache->oam_copied && kept_copy_holds(cache->oam, in.oam, count, cache->oam_seen)))) {
    if (!cache->lines_built) {
      build_sprite_lines(in.oam, bitmap_mode, cache->sprite_lines);
      std::memset(cache->drawn_sets, 0, sizeof cache->drawn_sets);
      std::memset(cache->window_set, 0, sizeof cache->window_set);
      for (uint32_t i = 0; i < kObjCount; ++i) {
        decode_into(in.oam + 8 * i, cache->entries[i]);
        add_entry(cache->entries[i], i, cache->drawn_sets, cache->window_set);
      }
      for (uint32_t half = 0; half < 2; ++half) {
        cache->drawn_any[half] = 0;
        for (const auto& set : cache->drawn_sets) cache->drawn_any[half] |= set[half];
      }
    }
    cache->lines_built = true;
    list.entries = cache->entries;
    const uint64_t* covering = cache->sprite_lines[line];
    if (cache->memory_fixed) {
      // The band draws from the cache's sets itself: the line needs its OBJ-window set and whether any drawn
      // sprite covers it.
      list.fixed = cache;
      list.band = &cache->obj_band;
      for (uint32_t half = 0; half < 2; ++half) list.window[half] = covering[half] & cache->window_set[half];
      list.any_drawn = ((covering[0] & cache->drawn_any[0]) | (covering[1] & cache->drawn_any[1])) != 0;
      return;
    }
    for (uint32_t half = 0; half < 2; ++half) {
      for (uint32_t priority = 0; priority < 4; ++priority)
        list.drawn[priority][half] = covering[half] & cache->drawn_sets[priority][half];
      list.window[half] = covering[half] & cache->window_set[half];
    }
    list.any_drawn = any_listed(list);
    return;
  }
  // OAM differs from the copy: this line searches OAM itself, and the line table is built only once OAM stays
  // put for a line, so OAM rewritten on every line costs no table builds.
  if (cache) {
    std::memcpy(cache->oam, in.oam, sizeof cache->oam);
    kept_copy_taken(count, cache->oam_seen);
    cache->oam_copied = true;
    cache->lines_built = false;
    cache->bitmap_mode = bitmap_mode;
  }
  list.entries = list.decoded;
  for (uint32_t i = 0; i < kObjCount; ++i) {
    const BoxRows rows = box_rows(in.oam + 8 * i, bitmap_mode);
    if (static_cast<uint32_t>(line - rows.y) >= static_cast<uint32_t>(rows.height)) continue;
    decode_into(in.oam + 8 * i, list.decoded[i]);
    add_entry(list.decoded[i], i, list.drawn, list.window);
  }
  list.any_drawn = any_listed(list);
}

void build_obj_window(const LineInput& in, const ObjList& list, uint8_t* obj_window) {
  fill_line(obj_window, 0);
  if (!(in.dispcnt & kDispObjWin)) return;
  uint8_t texels[kMaxBoxWidth + 8];
  for_each_down(list.window, [&](uint32_t i) {
    const ObjEntry& e = list.entries[i];
    sprite_texels(in, e, static_cast<int32_t>(in.line) - e.y, e.first, e.last, texels);
    for (int32_t x = e.first; x < e.last; ++x) obj_window[e.x + x] |= texels[x] != 0;
  });
}

PPU_WIDE_VECTORS void draw_sprites(const LineInput& in, const ObjList& list, ObjLine& obj) {
  obj.drawn = false;
  obj.semi_transparent = false;
  obj.index_row = obj.index_padded + kObjPad;
  obj.high_row = obj.high_padded + kObjPad;
  if (!(in.dispcnt & kDispObj)) return;
  if (list.band) {
    ObjBand& band = *list.band;
    const int32_t line = static_cast<int32_t>(in.line);
    const uint16_t bldcnt = in.reg(kRegBldCnt);
    if (line < band.first_line || line >= band.first_line + band.lines || band.dispcnt != in.dispcnt ||
        band.bldcnt != bldcnt)
      draw_band(in, *list.fixed, band, line);
    const int32_t row = kObjPad + (line - band.first_line) * kObjBandStride;
    obj.index_row = band.index + row;
    obj.high_row = band.high + row;
    obj.drawn = list.any_drawn;
    obj.semi_transparent = band.semi_transparent[line - band.first_line];
    return;
  }

  // The front-most texel is the one of the lowest key (priority x 256 + OAM index): painting from the highest
  // key down, each opaque texel simply covers what is there.
  // Only the visible bytes are read: a high byte of 0 is no texel.
  fill_line(obj.high_padded + kObjPad, 0);
  fill_line(obj.index_padded + kObjPad, 0);
  obj.drawn = list.any_drawn;
  const uint16_t targets = target_flags(in.reg(kRegBldCnt), kLayerObj);
  for (uint32_t priority = 4; priority-- > 0;) {
    for_each_down(list.drawn[priority], [&](uint32_t i) {
      const ObjEntry& e = list.entries[i];
      obj.semi_transparent |= e.mode == kObjSemiTransparent;
      const uint16_t tag = static_cast<uint16_t>(e.tag | targets);
      const uint8_t low_tag = static_cast<uint8_t>(tag), high_tag = static_cast<uint8_t>(tag >> 8);
      const int32_t at = kObjPad + e.x;
      const int32_t r = static_cast<int32_t>(in.line) - e.y;
      if (!e.affine) {
        cover_normal_sprite(in, e, r, obj.index_padded + at, obj.high_padded + at, low_tag, high_tag);
        return;
      }
      // Only the on-screen columns of an affine box are worked out, eight at a time straight onto the planes
      // (the eight past the last column stay inside the planes' margin).
      affine_sprite_row(in, e, r, e.first, e.last, [&](int32_t c, uint64_t eight) {
        Bytes8 t;
        std::memcpy(&t, &eight, sizeof t);
        cover_lanes(obj.index_padded + at + c, obj.high_padded + at + c, t, low_tag, high_tag);
      });
    });
  }
}

}  // namespace gba::ppu
