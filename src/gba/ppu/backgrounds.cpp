#include "gba/ppu/backgrounds.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "gba/ppu/tile_rows.h"

namespace gba::ppu {

namespace {

struct ModeLayer {
  BgKind kind;
  uint8_t bg;
};

struct ModeLayers {
  uint8_t count;
  ModeLayer layers[4];
};

// Backgrounds per display mode (DISPCNT bits 0-2); the keys, not this order, decide what is in front.
constexpr ModeLayers kModeLayers[8] = {
    {4, {{BgKind::kText, 3}, {BgKind::kText, 2}, {BgKind::kText, 1}, {BgKind::kText, 0}}},
    {3, {{BgKind::kAffine, 2}, {BgKind::kText, 1}, {BgKind::kText, 0}}},
    {2, {{BgKind::kAffine, 3}, {BgKind::kAffine, 2}}},
    {1, {{BgKind::kBitmap, 2}}},
    {1, {{BgKind::kBitmap, 2}}},
    {1, {{BgKind::kBitmap, 2}}},
    {0, {}},
    {0, {}},
};

// Affine parameter block of BG2 (0x020) and BG3 (0x030): PA, PB, PC, PD, then X and Y.
uint32_t affine_regs(uint32_t bg) { return bg == 2 ? 0x020 : 0x030; }

// The palette entries of four neighbouring 16-colour tiles' rows (16 bytes of nibbles) with their four map
// entries, as two vectors of two tiles: nibbles taken apart, each tile reversed by its horizontal flip, and
// its palette bank put above every opaque nibble. Little-endian.
inline void four_tiles16(const uint8_t* rows, const uint8_t* entries, Bytes16& first, Bytes16& second) {
  const Bytes16 nibbles = load_lanes<Bytes16>(rows);
  using Halves = uint16_t __attribute__((vector_size(16)));
  const Bytes16 low = nibbles & 15;
  const Bytes16 high = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(nibbles) >> 4) & 15;
  const Bytes16 pixels[2] = {
      __builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
      __builtin_shufflevector(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)};
  // The high byte of each tile's entry across its eight lanes: bit 2 the flip, bits 4-7 the bank.
  Bytes8 entry_bytes;
  std::memcpy(&entry_bytes, entries, sizeof entry_bytes);
  const Bytes16 tags[2] = {
      __builtin_shufflevector(entry_bytes, entry_bytes, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3),
      __builtin_shufflevector(entry_bytes, entry_bytes, 5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7, 7)};
  constexpr Bytes16 kInOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Lane i of a flipped tile reads lane i ^ 7: 7 for every low nibble of the entry's high byte with bit 2.
  constexpr Bytes16 kFlipSteps{0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0, 7, 7, 7, 7};
  Bytes16 out[2];
  for (int k = 0; k < 2; ++k) {
    const Bytes16 order = kInOrder ^ __builtin_shuffle(kFlipSteps, tags[k] & 15);
    const Bytes16 shown = __builtin_shuffle(pixels[k], order);
    const Bytes16 transparent = reinterpret_cast<Bytes16>(shown == 0);
    out[k] = ~transparent & (shown | (tags[k] & 0xF0));
  }
  first = out[0];
  second = out[1];
}

// Where a line's map entries lie: the screen block holding its first column and the one after it (the same
// one again for a narrow map), so the line's 31 entries are one run from the first column's, whatever the
// wrap.
struct MapBlocks {
  uint32_t at[2];
  uint32_t first_column;  // within the first block
};

inline MapBlocks map_blocks(uint16_t cnt, uint32_t hofs, uint32_t map_row) {
  // Map columns: 32 per screen block, 64 across two blocks for a wide map.
  const uint32_t columns = (cnt & (1u << 14)) ? 63 : 31;
  const uint32_t first_column = (hofs >> 3) & columns;
  const uint32_t blocks = (columns + 1) / 32;
  const uint32_t first_block = first_column / 32;
  return {{map_row + 2048 * first_block, map_row + 2048 * ((first_block + 1) & (blocks - 1))},
          first_column % 32};
}

// The 64 entries of the two blocks' map rows.
inline void read_row_entries(const uint8_t* vram, const MapBlocks& map, uint16_t* row_entries) {
  for (uint32_t half = 0; half < 2; ++half) {
    const uint8_t* entry = vram + map.at[half];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(row_entries + 32 * half, entry, 64);
    } else {
      for (uint32_t c = 0; c < 32; ++c) row_entries[32 * half + c] = load16(entry + 2 * c);
    }
  }
}

// Whether kBytes (at least 16) bytes at a and b are the same, sixteen at a time; the last sixteen may overlap
// the ones before.
template <uint32_t kBytes>
inline bool same_bytes(const uint8_t* a, const uint8_t* b) {
  static_assert(kBytes >= 16);
  Bytes16 differ{};
  for (uint32_t at = 0; at + 16 <= kBytes; at += 16)
    differ |= load_lanes<Bytes16>(a + at) ^ load_lanes<Bytes16>(b + at);
  if constexpr (kBytes % 16 != 0)
    differ |= load_lanes<Bytes16>(a + kBytes - 16) ^ load_lanes<Bytes16>(b + kBytes - 16);
  uint64_t halves[2];
  std::memcpy(halves, &differ, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// The tiles of a text background's line, in three passes so that the VRAM reads, which are scattered and
// often miss the first-level cache, are not held up behind the decoding: the map entries, the tile rows they
// name, then the rows as palette entries. Map entries lie inside VRAM whatever BGCNT holds: the last screen
// block's farthest entry ends at 0x11800.
template <bool kColour256>
void draw_text_tiles(const LineInput& in, uint16_t cnt, uint32_t hofs, uint32_t map_row, uint32_t row_y,
                     BgPixels& pixels, TextLineSlot* slot) {
  constexpr uint32_t kRowBytes = kColour256 ? 8 : 4;
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  // Whole tiles from the one holding screen x 0; the line starts `skew` pixels into the first.
  const uint32_t skew = hofs & 7;
  pixels.start = skew;
  // Always 31, also without skew: the pixels then depend on the tiles only.
  constexpr uint32_t tiles = kTextLineTiles;
  // A local: the byte stores below may alias anything, so the field would be read again after each.
  const uint8_t* vram = in.vram;

  // The second copy is read from VRAM again: loads from the copy just stored would wait for the stores.
  uint16_t row_entries[64];
  const MapBlocks map = map_blocks(cnt, hofs, map_row);
  const uint32_t(&block_map)[2] = map.at;
  read_row_entries(vram, map, row_entries);
  const uint16_t* entries = row_entries + map.first_column;
  // 16-colour rows are kept as words, one spare behind them: they are drawn four at a time.
  using Row = std::conditional_t<kColour256, uint64_t, uint32_t>;
  Row rows[kTextLineTiles + 1];
  rows[kTextLineTiles] = 0;
  const uint8_t* char_block = vram + char_base;
  if constexpr (std::endian::native == std::endian::little) {
    // The tile rows' offsets in the character block, sixteen map entries a vector straight from VRAM (the
    // copy above is still being stored), laid out as row_entries; each row is then one load.
    using Entries16 = uint16_t __attribute__((vector_size(32)));
    using Signed16 = int16_t __attribute__((vector_size(32)));
    uint16_t row_offsets[64];
    const uint16_t row_bytes = static_cast<uint16_t>(row_y * kRowBytes);
    constexpr uint16_t kFlipped = 7 * kRowBytes;
    constexpr int kTileShift = kColour256 ? 6 : 5;
    auto offsets_of = [&](uint32_t at, const uint8_t* entry) {
      for (uint32_t k = 0; k < 32; k += 16) {
        Entries16 e;
        std::memcpy(&e, entry + 2 * k, sizeof e);
        // Bit 11 flips the tile vertically: spread across the lane as a mask.
        const Entries16 flip = reinterpret_cast<Entries16>(reinterpret_cast<Signed16>(e << 4) >> 15);
        const Entries16 offset = ((e & 0x3FF) << kTileShift) | (row_bytes ^ (flip & kFlipped));
        std::memcpy(row_offsets + at + k, &offset, sizeof offset);
      }
    };
    for (uint32_t half = 0; half < 2; ++half) offsets_of(32 * half, vram + block_map[half]);
    const uint16_t* offsets = row_offsets + map.first_column;
    // Character block 3 ends 16-colour tile 1023 at 0x14000: always inside VRAM. A 256-colour row of the
    // last blocks may lie beyond; rows are aligned, so a row lies wholly inside VRAM or wholly beyond it.
    if (!kColour256 || char_base + 0xFFF8 < kVramBytes) {
      for (uint32_t t = 0; t < tiles; ++t) {
        if constexpr (kColour256)
          rows[t] = row_load64(char_block + offsets[t]);
        else
          rows[t] = row_load32(char_block + offsets[t]);
      }
    } else {
      for (uint32_t t = 0; t < tiles; ++t)
        rows[t] = char_base + offsets[t] < kVramBytes ? row_load64(char_block + offsets[t]) : 0;
    }
  } else {
    for (uint32_t t = 0; t < tiles; ++t) {
      const uint16_t entry = entries[t];
      const uint32_t tile_row = row_y ^ (((entry >> 11) & 1u) * 7);  // vertical flip
      const uint32_t row_addr = char_base + (entry & 0x3FFu) * (8 * kRowBytes) + tile_row * kRowBytes;
      if constexpr (kColour256) {
        rows[t] = row_addr < kVramBytes ? row_load64(vram + row_addr) : 0;
      } else {
        rows[t] = row_load32(vram + row_addr);
      }
    }
  }
  if (slot) {
    const bool same = same_bytes<sizeof(Row) * tiles>(slot->rows, reinterpret_cast<const uint8_t*>(rows)) &&
                      same_bytes<sizeof(uint16_t) * tiles>(reinterpret_cast<const uint8_t*>(slot->entries),
                                                           reinterpret_cast<const uint8_t*>(entries));
    if (slot->valid && slot->colour256 == kColour256 && same) {
      pixels.shown = slot->index;
      pixels.may_show = slot->may_show;
      return;
    }
  }
  // A kept line is drawn in its place.
  uint8_t* out = slot ? slot->index : pixels.index;
  pixels.shown = out;
  // Bit 10 of the map entry flips the tile horizontally.
  uint64_t any = 0;
  uint32_t t = 0;
  if constexpr (!kColour256 && std::endian::native == std::endian::little) {
    // The spare row makes a 32nd tile, which comes out transparent: the 8 bytes past the line are room.
    Bytes16 any_lanes{};
    for (; t < tiles; t += 4) {
      Bytes16 first, second;
      four_tiles16(reinterpret_cast<const uint8_t*>(rows + t), reinterpret_cast<const uint8_t*>(entries + t), first,
                   second);
      store_lanes(out + 8 * t, first);
      store_lanes(out + 8 * t + 16, second);
      any_lanes |= first | second;
    }
    uint64_t halves[2];
    std::memcpy(halves, &any_lanes, sizeof halves);
    any = halves[0] | halves[1];
  }
  for (; t < tiles; ++t) {
    const uint16_t entry = entries[t];
    const bool hflip = entry & (1u << 10);
    uint64_t indices;
    if constexpr (kColour256) {
      indices = hflip ? reverse_bytes(rows[t]) : rows[t];
    } else {
      const uint64_t bytes = nibbles_to_bytes(static_cast<uint32_t>(rows[t]));
      // 16-colour pixels take the tile's bank as the high nibble, except the transparent ones.
      indices = with_bank(hflip ? reverse_bytes(bytes) : bytes, entry >> 12);
    }
    row_store64(out + 8 * t, indices);
    any |= indices;
  }
  pixels.may_show = any != 0;
  if (!slot) return;
  std::memcpy(slot->entries, entries, sizeof slot->entries);
  std::memcpy(slot->rows, rows, sizeof(Row) * tiles);
  slot->valid = true;
  slot->colour256 = kColour256;
  slot->may_show = pixels.may_show;
}

// A byte in every lane, made once where the compiler cannot see through it: it would make the vector again
// from a scalar register at every use, and moves from scalar registers are slow.
inline Bytes16 opaque_splat(uint8_t value) {
  Bytes16 lanes = Bytes16{} + value;
#if defined(__GNUC__) && defined(__SSE2__)
  __asm__("" : "+x"(lanes));
#endif
  return lanes;
}

struct TileRowLanes {
  Bytes16 vflip_bit = opaque_splat(8);
  // The bank bits of the tag for every nibble but 0, which stays transparent.
  Bytes16 opaque_bank =
      Bytes16{0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
};

// The eight rows of one tile as four vectors of two screen rows each (rows 2k and 2k + 1 in lanes 0-7 and
// 8-15 of pairs[k]): both flips applied, 16-colour pixels with their bank. tag holds the high byte of the map
// entry in every lane (bit 2 the horizontal flip, bit 3 the vertical, bits 4-7 the bank): the flips and the
// bank are taken on lanes, never moved over from a scalar register. 256-colour tile data beyond VRAM is
// transparent. Little-endian.
template <bool kColour256>
inline void tile_rows(const uint8_t* vram, uint32_t char_base, uint16_t entry, Bytes16 tag,
                      const TileRowLanes& c, Bytes16* pairs) {
  constexpr Bytes16 kInOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Lane i of a horizontally flipped row reads lane i ^ 7: 7 for every low nibble of the tag with bit 2. A
  // shuffle takes its indices modulo 16, that is by their low nibble.
  constexpr Bytes16 kFlipSteps{0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0, 7, 7, 7, 7};
  const Bytes16 hflip_order = kInOrder ^ __builtin_shuffle(kFlipSteps, tag);
  const Bytes16 vflip_bit = tag & c.vflip_bit;
  // Tested for the bit clear: one compare, where testing for it set would be two.
  const auto upright = vflip_bit == 0;
  if constexpr (kColour256) {
    static constexpr uint8_t kTransparentTile[64] = {};
    const uint32_t addr = char_base + (entry & 0x3FFu) * 64;
    const uint8_t* tile = addr < kVramBytes ? vram + addr : kTransparentTile;
    Bytes16 data[4];
    for (int k = 0; k < 4; ++k) data[k] = load_lanes<Bytes16>(tile + 16 * k);
    // Flipped vertically, screen rows 2k and 2k + 1 are tile rows 7 - 2k and 6 - 2k: the other end's pair
    // with its halves swapped (lane i ^ 8).
    const Bytes16 order = hflip_order ^ vflip_bit;
    for (int k = 0; k < 4; ++k) pairs[k] = __builtin_shuffle(upright ? data[k] : data[3 - k], order);
    return;
  }
  const uint8_t* tile = vram + char_base + (entry & 0x3FFu) * 32;
  const Bytes16 a = load_lanes<Bytes16>(tile), b = load_lanes<Bytes16>(tile + 16);
  // Four rows a vector; flipped vertically the rows of the other half in reverse order.
  auto reversed_rows = [](Bytes16 v) {
    return __builtin_shufflevector(v, v, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  };
  const Bytes16 halves[2] = {upright ? a : reversed_rows(b), upright ? b : reversed_rows(a)};
  // Nibble n becomes n with the bank above it, 0 stays 0: one table look-up a lane, which takes the byte's
  // low nibble as its index (indices modulo 16), so the nibbles need no masking.
  const Bytes16 with_bank = kInOrder | (tag & c.opaque_bank);
  using Halves = uint16_t __attribute__((vector_size(16)));
  for (int h = 0; h < 2; ++h) {
    const Bytes16 low = __builtin_shuffle(with_bank, halves[h]);
    const Bytes16 high =
        __builtin_shuffle(with_bank, reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(halves[h]) >> 4));
    const Bytes16 rows[2] = {
        __builtin_shufflevector(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
        __builtin_shufflevector(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)};
    for (int k = 0; k < 2; ++k) pairs[2 * h + k] = __builtin_shuffle(rows[k], hflip_order);
  }
}

// All eight lines of the band's tile row, eight map entries a vector and two tiles at a time, so that each
// line takes 16-byte stores. The 32nd tile is left transparent, as on a line drawn alone.
template <bool kColour256>
void draw_text_band(const LineInput& in, uint16_t cnt, uint32_t hofs, uint32_t map_row, TextBand& band) {
  uint16_t row_entries[64];
  const MapBlocks map = map_blocks(cnt, hofs, map_row);
  read_row_entries(in.vram, map, row_entries);
  const uint16_t* entries = row_entries + map.first_column;
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint8_t* vram = in.vram;
  const TileRowLanes lanes;
  // Entry j's high byte (byte 2j + 1 of eight entries) in every lane: the shuffle's lanes step by 2 a tile.
  const Bytes16 first_high = opaque_splat(1), next_entry = opaque_splat(2);
  using Quads = uint64_t __attribute__((vector_size(16)));
  Quads any[4] = {};
  static_assert(kTextLineTiles == 31);
  for (uint32_t t = 0; t < kTextLineTiles + 1; t += 8) {
    const Bytes16 eight = load_lanes<Bytes16>(reinterpret_cast<const uint8_t*>(entries + t));
    Bytes16 high_byte = first_high;
#pragma GCC unroll 4
    for (uint32_t j = 0; j < 8; j += 2) {
      Bytes16 left[4], right[4] = {};
      tile_rows<kColour256>(vram, char_base, entries[t + j], __builtin_shuffle(eight, high_byte), lanes,
                            left);
      high_byte += next_entry;
      if (t + j + 1 < kTextLineTiles)
        tile_rows<kColour256>(vram, char_base, entries[t + j + 1], __builtin_shuffle(eight, high_byte), lanes,
                              right);
      high_byte += next_entry;
      for (int k = 0; k < 4; ++k) {
        const Quads l = reinterpret_cast<Quads>(left[k]), r = reinterpret_cast<Quads>(right[k]);
        store_lanes(band.rows[2 * k] + 8 * (t + j), __builtin_shufflevector(l, r, 0, 2));
        store_lanes(band.rows[2 * k + 1] + 8 * (t + j), __builtin_shufflevector(l, r, 1, 3));
        any[k] |= l | r;
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    band.may_show[2 * k] = any[k][0] != 0;
    band.may_show[2 * k + 1] = any[k][1] != 0;
  }
}

// The map row of the line's tiles in VRAM.
inline uint32_t text_map_row(uint16_t cnt, uint32_t w) {
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wide = cnt & (1u << 14);
  const bool tall = cnt & (1u << 15);
  const uint32_t a = w & (tall ? 511 : 255);
  return screen_base + 2 * (((a >> 8) * (wide ? 2 : 1)) * 1024 + ((a >> 3) & 31) * 32);
}

void draw_text(const LineInput& in, uint32_t bg, BgPixels& pixels, TextLineSlot* slot, TextBand* band) {
  const uint16_t cnt = in.reg(kRegBgCnt + 2 * bg);
  const uint16_t hofs = in.reg(kRegBgHofs + 4 * bg);
  const uint16_t vofs = in.reg(kRegBgVofs + 4 * bg);
  const uint32_t w = vofs + in.line;
  if (std::endian::native == std::endian::little && band) {
    const uint32_t row = w & 7;
    const int32_t first_line = static_cast<int32_t>(in.line - row);
    const uint64_t key = band_key(first_line, cnt, band_scroll(in, bg));
    if (band->key != key) {
      if (cnt & (1u << 7))
        draw_text_band<true>(in, cnt, hofs, text_map_row(cnt, w), *band);
      else
        draw_text_band<false>(in, cnt, hofs, text_map_row(cnt, w), *band);
      band->key = key;
      band->first_line = first_line;
      band->start = hofs & 7;
    }
    pixels.shown = band->rows[row];
    pixels.start = hofs & 7;
    pixels.may_show = band->may_show[row];
    return;
  }
  if (cnt & (1u << 7))
    draw_text_tiles<true>(in, cnt, hofs, text_map_row(cnt, w), w & 7, pixels, slot);
  else
    draw_text_tiles<false>(in, cnt, hofs, text_map_row(cnt, w), w & 7, pixels, slot);
}

// The line's start point and per-pixel step of an affine or bitmap background, 8 fraction bits.
struct AffineWalk {
  int32_t x0, y0, pa, pc;
};

AffineWalk affine_walk(const LineInput& in, uint32_t bg) {
  const uint8_t* p = in.io + affine_regs(bg);
  const uint32_t line = in.line;
  const uint32_t x0 = static_cast<uint32_t>(load_s28(p + 8)) + line * static_cast<uint32_t>(load_s16(p + 2));
  const uint32_t y0 = static_cast<uint32_t>(load_s28(p + 12)) + line * static_cast<uint32_t>(load_s16(p + 6));
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), load_s16(p), load_s16(p + 4)};
}

void draw_affine(const LineInput& in, uint32_t bg, BgPixels& pixels) {
  const uint16_t cnt = in.reg(kRegBgCnt + 2 * bg);
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wrap = cnt & (1u << 13);
  const int32_t size = 128 << (cnt >> 14);
  AffineWalk walk = affine_walk(in, bg);
  uint8_t* out = pixels.index;
  uint8_t any = 0;

  for (int x = 0; x < kLineWidth; ++x, walk.x0 += walk.pa, walk.y0 += walk.pc) {
    out[x] = 0;
    int32_t tx = walk.x0 >> 8;
    int32_t ty = walk.y0 >> 8;
    if (wrap) {
      tx &= size - 1;
      ty &= size - 1;
    } else if (walk.x0 < 0 || walk.y0 < 0 || tx >= size || ty >= size) {
      continue;
    }
    const uint32_t map_addr = screen_base + static_cast<uint32_t>((ty >> 3) * (size >> 3) + (tx >> 3));
    if (map_addr >= kVramBytes) continue;
    const uint32_t pixel_addr = char_base + in.vram[map_addr] * 64u + static_cast<uint32_t>((ty & 7) * 8 + (tx & 7));
    if (pixel_addr >= kVramBytes) continue;
    out[x] = in.vram[pixel_addr];
    any |= out[x];
  }
  pixels.may_show = any != 0;
}

// Modes 3 and 5 hold colours, opaque even when 0: their pixels are marked by index 1 and the colour goes to
// `direct`. Mode 4 holds palette indices, 0 transparent.
void draw_bitmap(const LineInput& in, BgPixels& pixels, uint16_t* direct) {
  const uint32_t mode = in.dispcnt & 7;
  const uint32_t frame = (mode != 3 && (in.dispcnt & kDispFrameSelect)) ? 0xA000 : 0;
  const int32_t width = mode == 5 ? 160 : 240;
  const int32_t height = mode == 5 ? 128 : 160;
  const uint32_t bytes = mode == 4 ? 1 : 2;
  if (bytes == 2) pixels.line_tag |= kWordDirect;
  AffineWalk walk = affine_walk(in, 2);
  uint8_t* out = pixels.index;
  uint8_t any = 0;

  for (int x = 0; x < kLineWidth; ++x, walk.x0 += walk.pa, walk.y0 += walk.pc) {
    out[x] = 0;
    const int32_t tx = walk.x0 >> 8;
    const int32_t ty = walk.y0 >> 8;
    if (walk.x0 < 0 || walk.y0 < 0 || tx >= width || ty >= height) continue;
    const uint32_t addr = frame + static_cast<uint32_t>(tx + ty * width) * bytes;
    if (addr + bytes > kVramBytes) continue;
    if (bytes == 2) {
      out[x] = 1;
      direct[x] = load16(in.vram + addr);
    } else {
      out[x] = in.vram[addr];
    }
    any |= out[x];
  }
  pixels.may_show = any != 0;
}

}  // namespace

uint32_t line_backgrounds(const LineInput& in, BgLayer* layers) {
  const ModeLayers& mode = kModeLayers[in.dispcnt & 7];
  const uint16_t bldcnt = in.reg(kRegBldCnt);
  uint32_t count = 0;
  for (uint32_t i = 0; i < mode.count; ++i) {
    const ModeLayer& layer = mode.layers[i];
    if (!(in.dispcnt & (1u << (8 + layer.bg)))) continue;
    const uint32_t priority = in.reg(kRegBgCnt + 2 * layer.bg) & 3;
    const int32_t key = bg_key(priority, layer.bg);
    uint32_t at = count++;
    for (; at > 0 && layers[at - 1].key > key; --at) layers[at] = layers[at - 1];
    layers[at] = {layer.kind, layer.bg, layer_tag(bldcnt, layer.bg, priority), key};
  }
  return count;
}

PPU_WIDE_VECTORS void draw_background(const LineInput& in, const BgLayer& layer, BgPixels& pixels,
                                      uint16_t* direct, TextLineSlot* text_slot, TextBand* text_band) {
  pixels.line_tag = layer.tag;
  pixels.start = 0;
  pixels.shown = pixels.index;
  switch (layer.kind) {
    case BgKind::kText:
      return draw_text(in, layer.bg, pixels, text_slot, text_band);
    case BgKind::kAffine:
      return draw_affine(in, layer.bg, pixels);
    case BgKind::kBitmap:
      return draw_bitmap(in, pixels, direct);
  }
}

}  // namespace gba::ppu
