// A picture that shows palette RAM and OAM, set straight into a bus, and its lines drawn by a PPU as the
// clock draws them, each checked against the same line drawn afresh without any kept copies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gba/bus.h"
#include "gba/ppu.h"

namespace test_support {

// The backdrop colour (BG palette entry 0) and the X position of sprite 0 (OAM entry 0, attribute 1).
inline constexpr uint32_t kSceneBackdrop = 0x05000000;
inline constexpr uint32_t kSceneSpriteX = 0x07000002;

// Mode 0 with sprites only: a red backdrop and sprite 0, 8x8 in green OBJ colour 1, at the top left over
// lines 0-7; the other sprites hidden. Stored straight into the arrays, so counted as such.
inline void set_video_scene(gba::GbaBus& bus) {
  bus.io.set_reg16(0x000, 0x1040);
  std::memset(bus.oam, 0, sizeof bus.oam);
  for (uint32_t i = 1; i < 128; ++i) bus.oam[8 * i + 1] = 0x02;
  std::memset(bus.vram + 0x10000, 0x11, 32);
  std::memset(bus.palette, 0, sizeof bus.palette);
  bus.palette[0] = 0x1F;
  bus.palette[0x202] = 0xE0;
  bus.palette[0x203] = 0x03;
  bus.bus_count_video_writes();
}

inline const uint8_t* drawn_line(const gba::GbaPpu& ppu, uint32_t line) {
  return ppu.render_target.data() + line * gba::kPictureRowBytes;
}

// Draws `line` of the memories of `bus` as the clock does and checks it against the line drawn afresh.
inline ::testing::AssertionResult line_drawn_as_afresh(gba::GbaPpu& ppu, const gba::GbaBus& bus, uint32_t line) {
  const uint16_t dispcnt = bus.io.reg16(0x000);
  ppu.ppu_render_line(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette);
  uint8_t afresh[gba::kPictureRowBytes];
  gba::ppu_render_normal_line(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.palette, afresh);
  if (std::memcmp(drawn_line(ppu, line), afresh, sizeof afresh) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "line " << line << " is not the line drawn afresh";
}

// Whether two drawn lines differ anywhere: a write between them showed.
inline bool lines_differ(const gba::GbaPpu& ppu, uint32_t a, uint32_t b) {
  return std::memcmp(drawn_line(ppu, a), drawn_line(ppu, b), gba::kPictureRowBytes) != 0;
}

}  // namespace test_support
