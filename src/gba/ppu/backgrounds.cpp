#include "gba/ppu/backgrounds.h"

#include <algorithm>
#include <cstring>

namespace gba::ppu {

namespace {

enum class BgKind : uint8_t { kText, kAffine, kBitmap };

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

// All ones when the value is nonzero: keeps transparency tests free of branches in the pixel loops.
inline uint32_t nonzero_mask(uint32_t v) { return 0u - static_cast<uint32_t>(v != 0); }

inline uint32_t opaque_index(const LineInput& in, uint32_t index) {
  return (kPixelPresent | in.bg_colour(index)) & nonzero_mask(index);
}

// One row of a text tile: `count` screen pixels from tile column `first`.
void draw_text_tile_row(const LineInput& in, uint32_t row_addr, bool colour256, uint32_t bank, bool hflip,
                        uint32_t first, int count, uint32_t* out) {
  // Rows are 4 or 8 bytes and aligned, so a row lies wholly inside VRAM or wholly beyond it.
  if (row_addr >= kVramBytes) {
    std::memset(out, 0, sizeof(uint32_t) * static_cast<size_t>(count));
    return;
  }
  const uint8_t* row = in.vram + row_addr;
  const uint32_t flip = hflip ? 7 : 0;
  if (colour256) {
    for (int i = 0; i < count; ++i) out[i] = opaque_index(in, row[(first + static_cast<uint32_t>(i)) ^ flip]);
    return;
  }
  const uint32_t nibbles = load32(row);
  const uint8_t* palette = in.palette + 32 * bank;
  for (int i = 0; i < count; ++i) {
    const uint32_t column = (first + static_cast<uint32_t>(i)) ^ flip;
    const uint32_t nibble = (nibbles >> (4 * column)) & 15;
    out[i] = (kPixelPresent | load16(palette + 2 * nibble)) & nonzero_mask(nibble);
  }
}

void draw_text(const LineInput& in, uint32_t bg, uint32_t* out) {
  const uint16_t cnt = in.reg(kRegBgCnt + 2 * bg);
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool colour256 = cnt & (1u << 7);
  const bool wide = cnt & (1u << 14);
  const bool tall = cnt & (1u << 15);
  const uint32_t hofs = in.reg(kRegBgHofs + 4 * bg);
  const uint32_t w = in.reg(kRegBgVofs + 4 * bg) + in.line;
  const uint32_t a = w & (tall ? 511 : 255);

  for (int x = 0; x < kLineWidth;) {
    const uint32_t u = hofs + static_cast<uint32_t>(x);
    const uint32_t v = u & (wide ? 511 : 255);
    const uint32_t first = u & 7;
    const int count = std::min(static_cast<int>(8 - first), kLineWidth - x);
    const uint32_t block = wide ? (a >> 8) * 2 + (v >> 8) : (a >> 8) + (v >> 8);
    const uint32_t entry_addr = screen_base + 2 * (block * 1024 + ((a >> 3) & 31) * 32 + ((u >> 3) & 31));
    if (entry_addr + 1 < kVramBytes) {
      const uint16_t entry = load16(in.vram + entry_addr);
      const uint32_t tile = entry & 0x3FF;
      const uint32_t row = (entry & (1u << 11)) ? 7 - (w & 7) : (w & 7);
      const uint32_t row_addr = colour256 ? char_base + tile * 64 + row * 8 : char_base + tile * 32 + row * 4;
      draw_text_tile_row(in, row_addr, colour256, entry >> 12, entry & (1u << 10), first, count, out + x);
    } else {
      std::memset(out + x, 0, sizeof(uint32_t) * static_cast<size_t>(count));
    }
    x += count;
  }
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

void draw_affine(const LineInput& in, uint32_t bg, uint32_t* out) {
  const uint16_t cnt = in.reg(kRegBgCnt + 2 * bg);
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wrap = cnt & (1u << 13);
  const int32_t size = 128 << (cnt >> 14);
  AffineWalk walk = affine_walk(in, bg);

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
    out[x] = opaque_index(in, in.vram[pixel_addr]);
  }
}

void draw_bitmap(const LineInput& in, uint32_t* out) {
  const uint32_t mode = in.dispcnt & 7;
  const uint32_t frame = (mode != 3 && (in.dispcnt & kDispFrameSelect)) ? 0xA000 : 0;
  const int32_t width = mode == 5 ? 160 : 240;
  const int32_t height = mode == 5 ? 128 : 160;
  const uint32_t bytes = mode == 4 ? 1 : 2;
  AffineWalk walk = affine_walk(in, 2);

  for (int x = 0; x < kLineWidth; ++x, walk.x0 += walk.pa, walk.y0 += walk.pc) {
    out[x] = 0;
    const int32_t tx = walk.x0 >> 8;
    const int32_t ty = walk.y0 >> 8;
    if (walk.x0 < 0 || walk.y0 < 0 || tx >= width || ty >= height) continue;
    const uint32_t addr = frame + static_cast<uint32_t>(tx + ty * width) * bytes;
    if (addr + bytes > kVramBytes) continue;
    // Direct colours are opaque even when 0; a palette index of 0 is transparent.
    out[x] = bytes == 2 ? kPixelPresent | load16(in.vram + addr) : opaque_index(in, in.vram[addr]);
  }
}

}  // namespace

void draw_backgrounds(const LineInput& in, const uint8_t* mask, BgLines& lines) {
  const ModeLayers& mode = kModeLayers[in.dispcnt & 7];
  ModeLayer drawn[4];
  int32_t keys[4];
  lines.count = 0;
  for (uint32_t i = 0; i < mode.count; ++i) {
    const ModeLayer& layer = mode.layers[i];
    if (!(in.dispcnt & (1u << (8 + layer.bg)))) continue;
    // Kept front to back by key.
    const int32_t key = bg_key(in.reg(kRegBgCnt + 2 * layer.bg) & 3, layer.bg);
    uint32_t at = lines.count++;
    for (; at > 0 && keys[at - 1] > key; --at) {
      keys[at] = keys[at - 1];
      drawn[at] = drawn[at - 1];
    }
    keys[at] = key;
    drawn[at] = layer;
  }

  const uint16_t bldcnt = in.reg(kRegBldCnt);
  const bool windows_on = in.dispcnt & (kDispWin0 | kDispWin1 | kDispObjWin);
  for (uint32_t i = 0; i < lines.count; ++i) {
    BgLine& line = lines.line[i];
    line.key = keys[i];
    switch (drawn[i].kind) {
      case BgKind::kText:
        draw_text(in, drawn[i].bg, line.pixel);
        break;
      case BgKind::kAffine:
        draw_affine(in, drawn[i].bg, line.pixel);
        break;
      case BgKind::kBitmap:
        draw_bitmap(in, line.pixel);
        break;
    }
    const uint32_t tag = layer_tag(bldcnt, drawn[i].bg);
    const uint8_t bit = static_cast<uint8_t>(1u << drawn[i].bg);
    if (windows_on) {
      for (int x = 0; x < kLineWidth; ++x)
        line.pixel[x] = (line.pixel[x] | tag) & nonzero_mask(line.pixel[x]) & nonzero_mask(mask[x] & bit);
    } else {
      for (int x = 0; x < kLineWidth; ++x) line.pixel[x] = (line.pixel[x] | tag) & nonzero_mask(line.pixel[x]);
    }
  }
}

}  // namespace gba::ppu
