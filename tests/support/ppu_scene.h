// A picture scene built straight into register bytes, VRAM, OAM and palette RAM, rendered by the line renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "gba/ppu/line_renderer.h"

namespace test_support {

// Register offsets the scenes set.
inline constexpr uint32_t kBgCnt = 0x008;  // + 2n
inline constexpr uint32_t kBgHofs = 0x010;  // + 4n
inline constexpr uint32_t kBgVofs = 0x012;  // + 4n
inline constexpr uint32_t kBg2Pa = 0x020;   // PA, PB, PC, PD, X, Y; BG3 at 0x030
inline constexpr uint32_t kBg3Pa = 0x030;
inline constexpr uint32_t kWin0H = 0x040, kWin1H = 0x042, kWin0V = 0x044, kWin1V = 0x046;
inline constexpr uint32_t kWinIn = 0x048, kWinOut = 0x04A, kMosaic = 0x04C;
inline constexpr uint32_t kBldCnt = 0x050, kBldAlpha = 0x052, kBldY = 0x054;

inline constexpr uint32_t kObjTiles = 0x10000;
// The backdrop of scenes that use the identity palettes: pure blue, unlike any palette entry.
inline constexpr uint16_t kBackdrop = 0x7C00;

// Identity palettes: BG entry i holds colour i, OBJ entry i holds colour i with blue 16, so a pixel names the
// palette index and the layer kind that drew it.
inline constexpr uint16_t bg(uint32_t index) { return static_cast<uint16_t>(index); }
inline constexpr uint16_t obj(uint32_t index) { return static_cast<uint16_t>(0x4000 | index); }
inline constexpr uint16_t rgb555(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

struct PpuScene {
  PpuScene() : io(0x400, 0), vram(0x18000, 0), oam(0x400, 0), palette(0x400, 0) {
    // Entries that stay all-zero would be 128 visible 8x8 sprites at the origin: disable them.
    for (uint32_t i = 0; i < 128; ++i) set_obj(i, 0x0200, 0, 0);
    // Affine backgrounds start untransformed.
    for (uint32_t base : {kBg2Pa, kBg3Pa}) set_affine_bg(base, 256, 0, 0, 256, 0, 0);
  }

  void reg16(uint32_t offset, uint16_t value) {
    io[offset] = static_cast<uint8_t>(value);
    io[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void reg32(uint32_t offset, uint32_t value) {
    reg16(offset, static_cast<uint16_t>(value));
    reg16(offset + 2, static_cast<uint16_t>(value >> 16));
  }
  void set_affine_bg(uint32_t base, int16_t pa, int16_t pb, int16_t pc, int16_t pd, int32_t x, int32_t y) {
    reg16(base, static_cast<uint16_t>(pa));
    reg16(base + 2, static_cast<uint16_t>(pb));
    reg16(base + 4, static_cast<uint16_t>(pc));
    reg16(base + 6, static_cast<uint16_t>(pd));
    reg32(base + 8, static_cast<uint32_t>(x) & 0x0FFFFFFF);
    reg32(base + 12, static_cast<uint32_t>(y) & 0x0FFFFFFF);
  }

  void set_bg_colour(uint32_t index, uint16_t colour) { store16(palette, 2 * index, colour); }
  void set_obj_colour(uint32_t index, uint16_t colour) { store16(palette, 512 + 2 * index, colour); }
  void identity_palettes() {
    set_bg_colour(0, kBackdrop);
    for (uint32_t i = 1; i < 256; ++i) {
      set_bg_colour(i, bg(i));
      set_obj_colour(i, obj(i));
    }
  }

  void vram8(uint32_t addr, uint8_t value) { vram[addr] = value; }
  void vram16(uint32_t addr, uint16_t value) { store16(vram, addr, value); }

  // 4 bpp tiles: 32 bytes, two pixels a byte, the even column in the low nibble.
  void fill_tile4(uint32_t addr, uint8_t nibble) {
    for (uint32_t i = 0; i < 32; ++i) vram[addr + i] = static_cast<uint8_t>(nibble | (nibble << 4));
  }
  void tile4_pixel(uint32_t addr, uint32_t col, uint32_t row, uint8_t nibble) {
    uint8_t& b = vram[addr + row * 4 + col / 2];
    b = (col & 1) ? static_cast<uint8_t>((b & 0x0F) | (nibble << 4)) : static_cast<uint8_t>((b & 0xF0) | nibble);
  }
  // 8 bpp tiles: 64 bytes, one pixel a byte.
  void fill_tile8(uint32_t addr, uint8_t index) {
    for (uint32_t i = 0; i < 64; ++i) vram[addr + i] = index;
  }
  void tile8_pixel(uint32_t addr, uint32_t col, uint32_t row, uint8_t index) { vram[addr + row * 8 + col] = index; }

  // Text map entries: screen block `block` (2 KB units), entry number within the map.
  void map_entry(uint32_t block, uint32_t entry, uint16_t value) { vram16(block * 0x800 + 2 * entry, value); }
  void fill_map(uint32_t block, uint16_t value) {
    for (uint32_t i = 0; i < 1024; ++i) map_entry(block, i, value);
  }

  void set_obj(uint32_t index, uint16_t attr0, uint16_t attr1, uint16_t attr2) {
    store16(oam, 8 * index, attr0);
    store16(oam, 8 * index + 2, attr1);
    store16(oam, 8 * index + 4, attr2);
  }
  void set_obj_affine(uint32_t group, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
    store16(oam, 32 * group + 6, static_cast<uint16_t>(pa));
    store16(oam, 32 * group + 14, static_cast<uint16_t>(pb));
    store16(oam, 32 * group + 22, static_cast<uint16_t>(pc));
    store16(oam, 32 * group + 30, static_cast<uint16_t>(pd));
  }

  std::vector<uint8_t> render() const {
    std::vector<uint8_t> frame(gba::kPictureWidth * gba::kPictureHeight * 3, 0);
    gba::ppu_render_frame(frame.data(), dispcnt, io.data(), vram.data(), oam.data(), palette.data());
    return frame;
  }
  void render_line(uint32_t line, std::vector<uint8_t>& frame) const {
    gba::ppu_render_normal_line(line, dispcnt, io.data(), vram.data(), oam.data(), palette.data(),
                                frame.data() + line * gba::kPictureRowBytes);
  }

  uint16_t dispcnt = 0;
  std::vector<uint8_t> io, vram, oam, palette;

 private:
  static void store16(std::vector<uint8_t>& mem, uint32_t addr, uint16_t value) {
    mem[addr] = static_cast<uint8_t>(value);
    mem[addr + 1] = static_cast<uint8_t>(value >> 8);
  }
};

// A busy picture: four scrolled text backgrounds (one of 256 colours) over noise tiles, 128 sprites of 16 x 16
// and 32 x 32 (an eighth of them affine, some semi-transparent), a window and alpha blending. The sprite load
// stays near what the console itself can show on a line.
inline PpuScene busy_scene() {
  PpuScene s;
  s.identity_palettes();
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Character block 0: 4 bpp tiles; block 1: 8 bpp tiles; sprite tiles: 4 bpp noise.
  for (uint32_t i = 0; i < 0x8000; ++i) s.vram8(i, static_cast<uint8_t>(next()));
  for (uint32_t i = 0x10000; i < 0x18000; ++i) s.vram8(i, static_cast<uint8_t>(next()));
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t block = 24 + 2 * n;
    for (uint32_t e = 0; e < 2048; ++e) s.map_entry(block, e, static_cast<uint16_t>(next() & 0xFFFF));
    const bool colour256 = n == 1;
    s.reg16(kBgCnt + 2 * n, static_cast<uint16_t>((3 - n) | ((colour256 ? 1 : 0) << 2) | (colour256 << 7) |
                                                  (block << 8) | (1 << 14)));
    s.reg16(kBgHofs + 4 * n, static_cast<uint16_t>(37 * n + 5));
    s.reg16(kBgVofs + 4 * n, static_cast<uint16_t>(11 * n + 3));
  }
  for (uint32_t g = 0; g < 32; ++g) s.set_obj_affine(g, 200, static_cast<int16_t>(-60 + g), 60, 200);
  for (uint32_t i = 0; i < 128; ++i) {
    const int x = static_cast<int>(next() % 256) - 16, y = static_cast<int>(next() % 176) - 16;
    const bool affine = i % 8 == 0;
    const uint16_t size = i % 4 == 3 ? 2 : 1;  // 32 x 32 or 16 x 16
    const uint16_t a0 = static_cast<uint16_t>((y & 0xFF) | (affine ? 0x0100 : 0) | (i % 8 == 1 ? 1 << 10 : 0));
    const uint16_t a1 = static_cast<uint16_t>((x & 0x1FF) | (affine ? (i % 32) << 9 : (i % 3) << 12) | (size << 14));
    s.set_obj(i, a0, a1, static_cast<uint16_t>((i * 16) % 1024 | ((i % 4) << 10) | ((i % 16) << 12)));
  }
  s.dispcnt = 0x0F00 | 0x1000 | 0x0040 | 0x2000;
  s.reg16(kWin0H, (40 << 8) | 200);
  s.reg16(kWin0V, (30 << 8) | 130);
  s.reg16(kWinIn, 0x3F);
  s.reg16(kWinOut, 0x1F);
  s.reg16(kBldCnt, 0x0040 | 0x0001 | 0x0010 | 0x3E00);
  s.reg16(kBldAlpha, 0x0A06);
  return s;
}

}  // namespace test_support
