// Host work per guest frame as a share of the 16.74 ms frame budget: presenting a frame through the
// classic colour model at 4x (software renderer on SDL's dummy driver) and resampling one frame of audio.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/audio_resampler.h"
#include "host/host_window.h"
#include "host/lcd_color.h"

namespace {

constexpr double kFrameSeconds = 0.01674;

// Seconds per iteration over the frame budget, in percent.
benchmark::Counter budget_percent(benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds / 100.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<uint8_t> busy_frame() {
  std::vector<uint8_t> f(240 * 160 * 3);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return f;
}

void BM_ColourModel(benchmark::State& state) {
  const tessarine::LcdColorLut lut = tessarine::build_lcd_lut({tessarine::ScreenModel::classic, -1.0, {}});
  const std::vector<uint8_t> frame = busy_frame();
  std::vector<uint8_t> out(frame.size());
  for (auto _ : state) {
    tessarine::apply_lcd_lut(&lut, frame.data(), out.data(), 240, 160);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["budget_pct"] = budget_percent(state);
}
BENCHMARK(BM_ColourModel);

void BM_PresentClassic4x(benchmark::State& state) {
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  tessarine::HostWindow window;
  if (!tessarine::host_window_init(window, 4, 240, 160, "bench", "classic", false, false, false, false)) {
    state.SkipWithError("no window");
    return;
  }
  const std::vector<uint8_t> frame = busy_frame();
  for (auto _ : state) tessarine::host_window_present(window, frame.data());
  state.counters["budget_pct"] = budget_percent(state);
  tessarine::host_window_destroy(window);
}
BENCHMARK(BM_PresentClassic4x)->Unit(benchmark::kMicrosecond);

void BM_ResampleFrame(benchmark::State& state) {
  const double in_rate = static_cast<double>(state.range(0));
  tessarine::AudioResamplerConfig cfg;
  cfg.input_rate = in_rate;
  cfg.output_rate = 48000;
  tessarine::AudioResampler r;
  tessarine::audio_resampler_init(&r, cfg);
  const auto in_frames = static_cast<size_t>(std::ceil(in_rate / 59.7275));
  std::vector<int16_t> block(in_frames);
  for (size_t i = 0; i < in_frames; ++i) block[i] = static_cast<int16_t>(12000 * std::sin(i * 0.07));
  std::vector<int16_t> out(804);
  for (int f = 0; f < 20; ++f) tessarine::audio_resampler_push(&r, block.data(), in_frames);  // past the start fill
  for (auto _ : state) {
    tessarine::audio_resampler_push(&r, block.data(), in_frames);
    tessarine::audio_resampler_pull(&r, out.data(), 804);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["budget_pct"] = budget_percent(state);
}
BENCHMARK(BM_ResampleFrame)->Arg(32768)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
