// Host work per guest frame as a share of the 16.74 ms frame budget: presenting a frame through the
// classic colour model at 4x on the software renderer (SDL's dummy driver), presenting it at the default
// scale on the accelerated renderer the game window really uses (SDL's offscreen driver: OpenGL through
// EGL, on llvmpipe where there is no GPU), and resampling one frame of audio.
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

// The run's default "--scale".
constexpr int kDefaultScale = 3;

// Presents busy frames through a game window on `driver`; the video subsystem is shut down afterwards so
// the next window may use another driver.
void present_frames(benchmark::State& state, const char* driver, int scale) {
  SDL_setenv("SDL_VIDEODRIVER", driver, 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  {
    tessarine::HostWindow window;
    if (!tessarine::host_window_init(window, scale, 240, 160, "bench", "classic", false, false, false,
                                     false)) {
      state.SkipWithError("no window");
    } else {
      // The renderer the window got: the label names it, and an accelerated run must not have fallen back.
      SDL_RendererInfo info{};
      SDL_Window* gl_window = SDL_GL_GetCurrentWindow();
      SDL_Renderer* renderer = gl_window ? SDL_GetRenderer(gl_window) : nullptr;
      if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.name) state.SetLabel(info.name);
      const std::vector<uint8_t> frame = busy_frame();
      for (auto _ : state) tessarine::host_window_present(window, frame.data());
      state.counters["budget_pct"] = budget_percent(state);
      tessarine::host_window_destroy(window);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PresentClassic4x(benchmark::State& state) {
  present_frames(state, "dummy", 4);
}
BENCHMARK(BM_PresentClassic4x)->Unit(benchmark::kMicrosecond);

// The label must read "opengl" (or another accelerated renderer), not "software".
void BM_PresentAcceleratedDefaultScale(benchmark::State& state) {
  present_frames(state, "offscreen", kDefaultScale);
}
BENCHMARK(BM_PresentAcceleratedDefaultScale)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
  for (int f = 0; f < 20; ++f)
    tessarine::audio_resampler_push(&r, block.data(), in_frames);  // past the start fill
  for (auto _ : state) {
    tessarine::audio_resampler_push(&r, block.data(), in_frames);
    tessarine::audio_resampler_pull(&r, out.data(), 804);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["budget_pct"] = budget_percent(state);
}
BENCHMARK(BM_ResampleFrame)->Arg(32768)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
