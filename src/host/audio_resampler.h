// Windowed-sinc polyphase resampler between the guest's sample rate and the device's. It steers the ring's
// fill level toward a target by nudging the conversion ratio and bridges short starvation by repeating the
// last pitch period of the signal before fading to silence.
#pragma once

#include <cstdint>
#include <vector>

namespace tessarine {

struct AudioResamplerConfig {
  uint32_t channels = 1;
  double input_rate = 32768;
  double output_rate = 48000;
  int32_t taps = 32;
  int32_t phases = 512;
  double target_fill_ms = 60;
  double min_ring_ms = 150;
  double steer_gain = 0.02;
  double max_correction = 0.005;
  double smoothing_ms = 75;
  double slew_percent = 0.75;
  double dead_band_ms = 1;
  double start_fill_ms = 250;
  int32_t time_stretch = 1;
  double min_period_ms = 5;
  double max_period_ms = 25;
  double crossfade_ms = 4;
  double max_stretch_ms = 80;  // 0 or less: no bound
  // The guest may switch to a faster rate later; the ring is sized for the larger of this and input_rate.
  double max_input_rate = 0;
};

struct AudioResampler {
  AudioResamplerConfig cfg;
  int32_t half_taps = 0;
  std::vector<float> kernel;  // phases x taps
  std::vector<float> ring;    // capacity x channels
  uint64_t capacity = 0;      // frames
  uint64_t write_count = 0;
  double read_pos = 0;
  double step = 1;
  double filtered_error = 0;
  double correction = 0;
  double gain = 0;
  bool started = false;
  double start_threshold_ms = 0;
  float last_value[2] = {};
  bool stretch_active = false;
  int64_t stretch_period = 0;
  int64_t stretch_loop_start = 0;
  double stretch_pos = 0;
  uint64_t stretch_run_frames = 0;

  uint64_t underruns = 0;
  uint64_t stretched_frames = 0;
  uint64_t stretch_events = 0;
  uint64_t overflow_drops = 0;
  uint64_t total_output = 0;
  uint64_t total_input = 0;
};

// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 rate, 6 kernel, 7 ring allocation.
int audio_resampler_init(AudioResampler* r, const AudioResamplerConfig& config);
void audio_resampler_free(AudioResampler* r);
// A new input rate rebuilds the kernel's cut-off and the step; the ring keeps its frames.
void audio_resampler_set_input_rate(AudioResampler* r, double input_rate);
// Frames of `channels` signed 16-bit samples; the oldest frame is dropped when the ring is full.
void audio_resampler_push(AudioResampler* r, const int16_t* frames, uint64_t frame_count);
void audio_resampler_pull(AudioResampler* r, int16_t* out, uint32_t frame_count);
int64_t audio_stretch_find_period(const AudioResampler* r, int64_t anchor);
void audio_stretch_sample(const AudioResampler* r, double position, float* out);
double audio_resampler_fill_ms(const AudioResampler* r);

}  // namespace tessarine
