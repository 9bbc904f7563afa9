/*
 * Converts pushed 16-bit frames from one rate to another through a ring of floats and a table of
 * precomputed filter rows. Push appends at write_count, and pull reads around the fractional
 * read_pos, which moves by step per output frame. Both positions count frames from the start and
 * are reduced modulo the capacity only when the ring is accessed, so their difference is the fill
 * level. Pull uses that level to adjust step, and when input runs short it loops recent audio,
 * then fades out. Nothing here locks, so callers must keep push, pull and rate changes from
 * overlapping, and init must succeed before the first pull.
 */
#include "host/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tessarine {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills one row of taps per phase, a phase being a fractional offset between two input frames.
// Each row is a sinc shaped by a Blackman window.
void build_kernel(AudioResampler* r) {
  const int taps = r->cfg.taps, phases = r->cfg.phases, h = r->half_taps;
  const double in = r->cfg.input_rate, out = r->cfg.output_rate;
  // When the output is slower than the input, the cut-off drops below the output's Nyquist limit
  // to prevent aliasing: 65536 to 48000 gives 0.92 * 0.732 = 0.674. When it is faster, 0.92
  // applies.
  const double cutoff = 0.92 * (in > out ? out / in : 1.0);
  for (int p = 0; p < phases; ++p) {
    float* row = &r->kernel[static_cast<size_t>(p) * taps];
    double sum = 0;
    for (int j = 0; j < taps; ++j) {
      // Distance of tap j from the wanted position. With 32 taps and phase 0 it runs from -15 to
      // 16, so tap 15 lies on the frame at the floor of the position. Readers must start at floor
      // - h + 1 to agree with this.
      const double x = j - h + 1 - static_cast<double>(p) / phases;
      const double u = x / h;
      double w = 0;
      if (u > -1 && u < 1) {
        const double t = (u + 1) * kPi;
        w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
      }
      const double cx = cutoff * x;
      // sin(x)/x has no value at 0, so its limit of 1 is used there.
      const double s = std::fabs(cx) < 1e-9 ? 1.0 : std::sin(kPi * cx) / (kPi * cx);
      const double k = s * cutoff * w;
      row[j] = static_cast<float>(k);
      sum += k;
    }
    // Scaling each row to a sum of 1 gives a constant signal the same level at each phase;
    // otherwise the level would ripple as the position moves.
    if (sum > 1e-12)
      for (int j = 0; j < taps; ++j) row[j] = static_cast<float>(row[j] / sum);
  }
}

// Takes the table row at or below the fraction: with 512 phases, 0.5 gives row 256. The clamp
// keeps rounding from indexing past the last row.
inline int phase_of(const AudioResampler* r, double frac) {
  int phase = static_cast<int>(frac * r->cfg.phases);
  return std::clamp(phase, 0, r->cfg.phases - 1);
}

// The frame number must not be negative, as the cast would wrap it to a huge value and an
// unrelated slot.
inline float ring_at(const AudioResampler* r, int64_t frame, uint32_t ch) {
  const uint64_t slot = static_cast<uint64_t>(frame) % r->capacity;
  return r->ring[slot * r->cfg.channels + ch];
}

}  // namespace

int audio_resampler_init(AudioResampler* r, const AudioResamplerConfig& config) {
  if (!r) return 1;
  if (config.channels != 1 && config.channels != 2) return 2;
  if (config.taps < 4 || config.taps % 2 != 0) return 3;
  if (config.phases < 16) return 4;
  if (!(config.input_rate > 0) || !(config.output_rate > 0)) return 5;
  *r = AudioResampler{};
  r->cfg = config;
  r->half_taps = config.taps / 2;
  try {
    r->kernel.assign(static_cast<size_t>(config.phases) * config.taps, 0.0f);
  } catch (const std::bad_alloc&) {
    return 6;
  }
  build_kernel(r);
  // The ring must hold more than the start level, or playback could never begin. The defaults give
  // max(290, 100, 150) = 290 ms; at 32768 Hz, with no higher maximum rate, that is 9502 frames
  // plus 32 taps plus 2, or 9536.
  const double ring_ms = std::max({config.start_fill_ms + 40, config.target_fill_ms + 40, config.min_ring_ms});
  const double ring_rate = std::max(config.input_rate, config.max_input_rate);
  r->capacity = static_cast<uint64_t>(config.taps) + static_cast<uint64_t>(ring_ms * ring_rate / 1000.0) + 2;
  try {
    r->ring.assign(r->capacity * config.channels, 0.0f);
  } catch (const std::bad_alloc&) {
    r->kernel.clear();
    r->kernel.shrink_to_fit();
    return 7;
  }
  // The first filter window then begins exactly at frame 0: with 16 half taps, 15 - 16 + 1 = 0.
  r->read_pos = r->half_taps - 1;
  r->step = config.input_rate / config.output_rate;
  r->start_threshold_ms = std::max(config.start_fill_ms, config.target_fill_ms);
  return 0;
}

// With capacity at 0 a later push returns at once, and the empty kernel does the same for a rate
// change. Pull has no such check, so it must have stopped before this runs.
void audio_resampler_free(AudioResampler* r) {
  if (!r) return;
  r->kernel = {};
  r->ring = {};
  r->capacity = 0;
}

// The present correction is carried into the new step, so steering goes on where it was. The same
// frames now stand for another duration: 4096 frames are 125 ms at 32768 Hz but 62.5 ms at 65536
// Hz.
void audio_resampler_set_input_rate(AudioResampler* r, double input_rate) {
  if (!r || !(input_rate > 0) || input_rate == r->cfg.input_rate || r->kernel.empty()) return;
  r->cfg.input_rate = input_rate;
  build_kernel(r);
  r->step = input_rate / r->cfg.output_rate * (1 + r->correction);
}

// Counts from read_pos to the newest frame, including the half window of look-ahead that pull
// cannot play yet. The value is 0 when the reader is ahead, as it is just after init.
double audio_resampler_fill_ms(const AudioResampler* r) {
  const double fill = std::max(0.0, static_cast<double>(r->write_count) - r->read_pos);
  return fill * 1000.0 / r->cfg.input_rate;
}

void audio_resampler_push(AudioResampler* r, const int16_t* frames, uint64_t frame_count) {
  if (!r || r->capacity == 0) return;
  const uint32_t ch = r->cfg.channels;
  for (uint64_t f = 0; f < frame_count; ++f) {
    if (static_cast<double>(r->capacity - 1) <= static_cast<double>(r->write_count) - r->read_pos) {
      // Moving the reader forward one frame is what discards the oldest unread frame.
      r->read_pos += 1;
      ++r->overflow_drops;
    }
    float* slot = &r->ring[(r->write_count % r->capacity) * ch];
    for (uint32_t c = 0; c < ch; ++c) slot[c] = static_cast<float>(frames[f * ch + c]) / 32768.0f;
    ++r->write_count;
  }
  r->total_input += frame_count;
}

// Applies the filter at any position without moving read_pos, which the stretch loop needs. The
// frames around the position must still be in the ring; taps before frame 0 repeat that frame.
void audio_stretch_sample(const AudioResampler* r, double position, float* out) {
  const int64_t i = static_cast<int64_t>(std::floor(position));
  const float* k = &r->kernel[static_cast<size_t>(phase_of(r, position - static_cast<double>(i))) * r->cfg.taps];
  for (uint32_t c = 0; c < r->cfg.channels; ++c) {
    float acc = 0;
    for (int j = 0; j < r->cfg.taps; ++j) acc += k[j] * ring_at(r, std::max<int64_t>(0, i + j - r->half_taps + 1), c);
    out[c] = acc;
  }
}

// Finds the lag at which the last n frames before anchor best match earlier audio, by normalised
// correlation on channel 0. At 32768 Hz with the defaults, n is 163 frames and lags run from 163
// to 819. If the history is too short the longest lag shrinks, and if not even the shortest fits,
// n is returned unsearched.
int64_t audio_stretch_find_period(const AudioResampler* r, int64_t anchor) {
  // Signed throughout: before the ring has filled once, write_count + h - capacity is negative.
  const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(r->cfg.input_rate * r->cfg.min_period_ms / 1000.0));
  int64_t lag_max = std::max<int64_t>(static_cast<int64_t>(r->cfg.input_rate * r->cfg.max_period_ms / 1000.0), n);
  const int64_t h = r->half_taps;
  const int64_t oldest =
      std::max<int64_t>(static_cast<int64_t>(r->write_count) + h - static_cast<int64_t>(r->capacity) + 2, h);
  while (anchor - n - lag_max < oldest && lag_max > n) --lag_max;
  if (anchor - n - lag_max < oldest) return n;

  double energy_now = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double v = ring_at(r, anchor - k, 0);
    energy_now += v * v;
  }
  int64_t best = n;
  double best_corr = -1e300;
  for (int64_t m = n; m <= lag_max; ++m) {
    double cross = 0, energy_then = 0;
    for (int64_t k = 0; k < n; ++k) {
      const double a = ring_at(r, anchor - k, 0);
      const double b = ring_at(r, anchor - k - m, 0);
      cross += a * b;
      energy_then += b * b;
    }
    // The small term avoids dividing by zero in silence. There each lag scores 0, and the strict
    // comparison below keeps the first and shortest.
    const double corr = cross / (std::sqrt(energy_then * energy_now) + 1e-9);
    if (corr > best_corr) {
      best_corr = corr;
      best = m;
    }
  }
  return best;
}

// Sets the speed once per call from the fill level, then produces each frame in one of three ways:
// normal filtering, looping the last pitch period, or holding the last value while the gain falls
// to zero.
void audio_resampler_pull(AudioResampler* r, int16_t* out, uint32_t frame_count) {
  const AudioResamplerConfig& c = r->cfg;
  const uint32_t channels = c.channels;
  const int64_t h = r->half_taps;

  const double fill_ms = audio_resampler_fill_ms(r);
  if (!r->started && fill_ms >= r->start_threshold_ms) r->started = true;
  // Relative error, with small deviations ignored: a fill of 90 ms against a target of 60 gives
  // 0.5, while 60.5 ms gives 0.
  const double err = std::fabs(fill_ms - c.target_fill_ms) < c.dead_band_ms ? 0.0
                                                                             : (fill_ms - c.target_fill_ms) / c.target_fill_ms;
  r->filtered_error += 12.0 / (c.smoothing_ms + 12.0) * (err - r->filtered_error);
  // Too much fill makes the correction positive, so input is consumed faster. An error of 0.5 asks
  // for 0.5 * 0.02 = 0.01 and is held to 0.005. The slew limit below allows 0.00009 per call, so
  // the pitch glides there over some 56 calls.
  const double wanted = std::clamp(r->filtered_error * c.steer_gain, -c.max_correction, c.max_correction);
  const double slew = c.slew_percent / 100.0 * 0.012;
  r->correction += std::clamp(wanted - r->correction, -slew, slew);
  r->step = c.input_rate / c.output_rate * (1 + r->correction);
  const double crossfade = std::max(1.0, c.input_rate * c.crossfade_ms / 1000.0);
  // Gain change per output frame for a 3 ms fade, which is 1/144 at 48000 Hz.
  const double ramp = 1.0 / (c.output_rate * 0.003);
  const double stretch_limit = c.max_stretch_ms > 0 ? c.max_stretch_ms * c.output_rate / 1000.0 : -1;

  float value[2] = {};
  for (uint32_t f = 0; f < frame_count; ++f) {
    const int64_t i = static_cast<int64_t>(std::floor(r->read_pos));
    const int64_t written = static_cast<int64_t>(r->write_count);
    double gain_target = 0;
    // The whole window must exist: its newest tap reads frame i + h and its oldest i - h + 1.
    if (r->started && i + h < written && i - h + 1 >= 0) {
      const float* k = &r->kernel[static_cast<size_t>(phase_of(r, r->read_pos - static_cast<double>(i))) * c.taps];
      const uint64_t base = static_cast<uint64_t>(i + 1 - h) % r->capacity;
      for (uint32_t ch = 0; ch < channels; ++ch) {
        float acc = 0;
        // When the window does not cross the end of the ring it is read straight through, sparing
        // a modulo per tap.
        if (base + static_cast<uint64_t>(c.taps) <= r->capacity) {
          const float* src = &r->ring[base * channels + ch];
          for (int j = 0; j < c.taps; ++j) acc += k[j] * src[static_cast<size_t>(j) * channels];
        } else {
          for (int j = 0; j < c.taps; ++j) acc += k[j] * ring_at(r, i + 1 + j - h, ch);
        }
        value[ch] = acc;
      }
      r->read_pos += r->step;
      // One normal frame ends the stretch and restores its full time allowance. read_pos did not
      // move during the stretch, so playback resumes at the first unplayed input.
      r->stretch_active = false;
      r->stretch_run_frames = 0;
      gain_target = 1;
    } else if (r->started && c.time_stretch &&
               (stretch_limit < 0 || static_cast<double>(r->stretch_run_frames) < stretch_limit) &&
               written > 2 * h + 4) {
      if (!r->stretch_active) {
        // The newest position whose look-ahead taps have all been written. The loop covers the one
        // period that ends here.
        const int64_t anchor = std::max(written - h - 1, h + 2);
        r->stretch_period = audio_stretch_find_period(r, anchor);
        r->stretch_loop_start = std::max(anchor - r->stretch_period, h);
        r->stretch_pos = static_cast<double>(r->stretch_loop_start);
        ++r->stretch_events;
        r->stretch_active = true;
      }
      const double period = static_cast<double>(r->stretch_period);
      // Over the last crossfade frames of the loop the output blends into the signal one period
      // earlier. At the wrap it already equals the sample at the loop start, so there is no click.
      // With a period of 300 and a crossfade of 131, blending begins 169 frames into the loop.
      const double seam = static_cast<double>(r->stretch_loop_start) + period - crossfade;
      audio_stretch_sample(r, r->stretch_pos, value);
      if (r->stretch_pos > seam && crossfade < period) {
        const double kf = std::min(1.0, (r->stretch_pos - seam) / crossfade);
        float earlier[2] = {};
        audio_stretch_sample(r, r->stretch_pos - period, earlier);
        for (uint32_t ch = 0; ch < channels; ++ch)
          value[ch] = static_cast<float>(value[ch] * (1 - kf) + earlier[ch] * kf);
      }
      r->stretch_pos += r->step;
      if (r->stretch_pos >= static_cast<double>(r->stretch_loop_start) + period) r->stretch_pos -= period;
      ++r->stretched_frames;
      ++r->stretch_run_frames;
      gain_target = 1;
    } else {
      // Holding the last value while the gain ramps down avoids the click of a sudden jump to
      // zero. Waiting for the initial fill also lands here but is not counted as an underrun.
      for (uint32_t ch = 0; ch < channels; ++ch) value[ch] = r->last_value[ch];
      if (r->started && i + h >= written) ++r->underruns;
    }
    for (uint32_t ch = 0; ch < channels; ++ch) r->last_value[ch] = value[ch];
    r->gain += std::clamp(gain_target - r->gain, -ramp, ramp);
    for (uint32_t ch = 0; ch < channels; ++ch) {
      // Full scale 1.0 would become 32768, one more than int16_t can hold, so the result is
      // limited before rounding.
      const double s = std::clamp(static_cast<double>(value[ch]) * r->gain * 32768.0, -32768.0, 32767.0);
      out[f * channels + ch] = static_cast<int16_t>(std::lrint(s));
    }
  }
  r->total_output += frame_count;
}

}  // namespace tessarine
