// Whole frames of a busy picture (test_support::busy_scene): four scrolled text backgrounds, 128 sprites, a
// window and alpha blending.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/ppu_scene.h"

namespace {

using namespace test_support;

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
