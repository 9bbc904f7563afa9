// Whole frames of a busy picture: four scrolled text backgrounds (one of 256 colours), 128 sprites of 16 x 16
// and 32 x 32 (an eighth of them affine, some semi-transparent), a window and alpha blending. The sprite load
// stays near what the console itself can show on a line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/ppu_scene.h"

namespace {

using namespace test_support;

PpuScene busy_scene() {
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

void BM_PpuRenderBusyFrame(benchmark::State& state) {
  const PpuScene scene = busy_scene();
  std::vector<uint8_t> frame(gba::kPictureWidth * gba::kPictureHeight * 3);
  for (auto _ : state) {
    gba::ppu_render_frame(frame.data(), scene.dispcnt, scene.io.data(), scene.vram.data(), scene.oam.data(),
                          scene.palette.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PpuRenderBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
