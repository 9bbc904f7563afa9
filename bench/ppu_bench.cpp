// Whole frames of a busy picture (test_support::busy_scene): four scrolled text backgrounds, 128 sprites, a
// window and alpha blending; and of the same registers with no layer enabled, only the backdrop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/ppu_scene.h"

namespace {

using namespace test_support;

void render_frames(benchmark::State& state, const PpuScene& scene) {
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

void BM_PpuRenderBusyFrame(benchmark::State& state) { render_frames(state, busy_scene()); }
BENCHMARK(BM_PpuRenderBusyFrame)->Unit(benchmark::kMicrosecond);

void BM_PpuRenderBackdropFrame(benchmark::State& state) {
  PpuScene scene = busy_scene();
  scene.dispcnt = 0;
  render_frames(state, scene);
}
BENCHMARK(BM_PpuRenderBackdropFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
