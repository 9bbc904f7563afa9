#include "host/audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tessarine {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameRate = 59.7275;

AudioResamplerConfig config(double in, double out) {
  AudioResamplerConfig c;
  c.input_rate = in;
  c.output_rate = out;
  return c;
}

// Feeds a sine frame by frame the way the run driver does and pulls the device's share each frame.
struct Stream {
  AudioResampler r;
  double phase = 0;
  double input_carry = 0, output_carry = 0;
  std::vector<int16_t> out;

  void frame(double in_rate, double tone_hz, double amplitude = 16384) {
    input_carry += in_rate / kFrameRate;
    const auto n = static_cast<size_t>(input_carry);
    input_carry -= static_cast<double>(n);
    std::vector<int16_t> block(n);
    for (size_t i = 0; i < n; ++i) {
      block[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(phase)));
      phase += 2 * kPi * tone_hz / in_rate;
    }
    audio_resampler_push(&r, block.data(), n);
    output_carry += r.cfg.output_rate / kFrameRate;
    const auto m = static_cast<uint32_t>(output_carry);
    output_carry -= m;
    const size_t at = out.size();
    out.resize(at + m);
    audio_resampler_pull(&r, out.data() + at, m);
  }
};

int rising_zero_crossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

TEST(AudioResampler, InitRejectsBadConfigs) {
  AudioResampler r;
  EXPECT_EQ(audio_resampler_init(nullptr, config(32768, 48000)), 1);
  const struct {
    uint32_t channels;
    int taps;
    int phases;
    double in;
    int code;
  } cases[] = {{3, 32, 512, 32768, 2}, {1, 31, 512, 32768, 3}, {1, 2, 512, 32768, 3},
               {1, 32, 8, 32768, 4},   {1, 32, 512, 0, 5},     {2, 32, 512, 65536, 0}};
  for (const auto& c : cases) {
    AudioResamplerConfig cfg = config(c.in, 48000);
    cfg.channels = c.channels;
    cfg.taps = c.taps;
    cfg.phases = c.phases;
    EXPECT_EQ(audio_resampler_init(&r, cfg), c.code) << c.channels << " " << c.taps << " " << c.phases;
  }
  ASSERT_EQ(audio_resampler_init(&r, config(65536, 48000)), 0);
  EXPECT_EQ(r.capacity, 19039u);
  EXPECT_DOUBLE_EQ(r.step, 65536.0 / 48000.0);
}

// Both guest rates come out at the device rate with the right pitch, the right number of frames consumed,
// no underrun and no jump where one pushed block meets the next.
TEST(AudioResampler, GuestRatesConvertSmoothlyAcrossBlocks) {
  for (double in_rate : {32768.0, 65536.0}) {
    Stream s;
    ASSERT_EQ(audio_resampler_init(&s.r, config(in_rate, 48000)), 0);
    constexpr double kTone = 440;
    const int frames = 60 * 4;
    for (int f = 0; f < frames; ++f) s.frame(in_rate, kTone);
    ASSERT_TRUE(s.r.started);
    EXPECT_EQ(s.r.underruns, 0u) << in_rate;
    EXPECT_EQ(s.r.overflow_drops, 0u) << in_rate;

    // Skip start-up (250 ms of silence and the 3 ms ramp) and the steering transient.
    const size_t first = static_cast<size_t>(48000 * 1.5), last = s.out.size();
    const double seconds = static_cast<double>(last - first) / 48000.0;
    const int crossings = rising_zero_crossings(s.out, first, last);
    EXPECT_NEAR(crossings, kTone * seconds, kTone * seconds * 0.01) << in_rate;

    // A 440 Hz sine of amplitude 16384 moves at most ~944 per 48 kHz sample.
    int worst = 0;
    for (size_t i = first + 1; i < last; ++i) worst = std::max(worst, std::abs(s.out[i] - s.out[i - 1]));
    EXPECT_LT(worst, 1000) << in_rate;

    // Frames consumed per frame produced stays within the steering bound of the rate ratio.
    EXPECT_NEAR(s.r.step, in_rate / 48000.0, in_rate / 48000.0 * 0.0051) << in_rate;
    EXPECT_EQ(s.r.total_output, s.out.size());
  }
}

TEST(AudioResampler, InputRateChangeKeepsPitch) {
  Stream s;
  AudioResamplerConfig cfg = config(32768, 48000);
  cfg.max_input_rate = 262144;
  ASSERT_EQ(audio_resampler_init(&s.r, cfg), 0);
  for (int f = 0; f < 120; ++f) s.frame(32768, 500);
  audio_resampler_set_input_rate(&s.r, 65536);
  EXPECT_NEAR(s.r.step, 65536.0 / 48000.0, 65536.0 / 48000.0 * 0.0051);
  const size_t switched = s.out.size();
  for (int f = 0; f < 180; ++f) s.frame(65536, 500);
  const size_t first = switched + 48000 / 2, last = s.out.size();
  const double seconds = static_cast<double>(last - first) / 48000.0;
  EXPECT_NEAR(rising_zero_crossings(s.out, first, last), 500 * seconds, 500 * seconds * 0.01);
  EXPECT_EQ(s.r.underruns, 0u);
}

TEST(AudioResampler, SilentUntilStartFillThenRampsIn) {
  AudioResampler r;
  ASSERT_EQ(audio_resampler_init(&r, config(65536, 65536)), 0);
  std::vector<int16_t> loud(16384, 20000);
  audio_resampler_push(&r, loud.data(), 16384 - 16);  // read position starts at 15: fill is 16,353 frames
  std::vector<int16_t> out(64);
  audio_resampler_pull(&r, out.data(), 64);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  audio_resampler_push(&r, loud.data(), 64);
  std::vector<int16_t> ramp(400);
  audio_resampler_pull(&r, ramp.data(), 400);
  EXPECT_TRUE(r.started);
  EXPECT_GT(ramp[0], 0);
  EXPECT_LT(ramp[0], 200);                   // one ramp step of 1/196.6
  EXPECT_LT(ramp[150], 20000);               // still ramping 2.3 ms in
  EXPECT_NEAR(ramp[399], 20000, 40);         // full level after 3 ms
}

TEST(AudioResampler, StarvationStretchesThenFades) {
  Stream s;
  ASSERT_EQ(audio_resampler_init(&s.r, config(32768, 48000)), 0);
  for (int f = 0; f < 60; ++f) s.frame(32768, 300);
  ASSERT_EQ(s.r.underruns, 0u);
  // Pushes stop: drain the ring, then at most 80 ms (3,840 frames) are stretched.
  std::vector<int16_t> out(48000);
  audio_resampler_pull(&s.r, out.data(), 48000);
  EXPECT_EQ(s.r.stretch_events, 1u);
  EXPECT_LE(s.r.stretched_frames, 3840u);
  EXPECT_GE(s.r.stretched_frames, 3839u);
  EXPECT_GT(s.r.underruns, 0u);
  // The stretch kept the tone going; the tail is silent after the 3 ms fade.
  EXPECT_EQ(out.back(), 0);
  EXPECT_EQ(s.r.gain, 0.0);
}

TEST(AudioResampler, OverflowDropsOldestFrames) {
  AudioResampler r;
  ASSERT_EQ(audio_resampler_init(&r, config(65536, 48000)), 0);
  const uint64_t fits = r.capacity - 1 + 15;  // fill = write - 15 may reach capacity - 1
  std::vector<int16_t> block(fits + 100, 1);
  audio_resampler_push(&r, block.data(), block.size());
  EXPECT_EQ(r.overflow_drops, 100u);
  EXPECT_DOUBLE_EQ(r.read_pos, 15.0 + 100.0);
}

// Before the ring has wrapped once, the oldest usable frame is the start of the ring; the search must
// still scan every lag and find the signal's period rather than giving up with the shortest lag.
TEST(AudioResampler, PeriodSearchWorksBeforeRingWraps) {
  AudioResampler r;
  ASSERT_EQ(audio_resampler_init(&r, config(32768, 48000)), 0);
  std::vector<int16_t> period(400);
  for (int i = 0; i < 400; ++i)
    period[i] = static_cast<int16_t>(8000 * std::sin(2 * kPi * i / 400.0) + 3000 * std::sin(6 * kPi * i / 400.0));
  for (int k = 0; k < 10; ++k) audio_resampler_push(&r, period.data(), period.size());
  ASSERT_LT(r.write_count, r.capacity);
  const int64_t anchor = static_cast<int64_t>(r.write_count) - r.half_taps - 1;
  EXPECT_EQ(audio_stretch_find_period(&r, anchor), 400);
}

TEST(AudioResampler, CutOffFollowsRateRatio) {
  // Equal rates pass a tone unchanged; a tone above the output's Nyquist is suppressed.
  const struct {
    double in, out, tone;
    double min_peak, max_peak;
  } cases[] = {{48000, 48000, 1000, 16000, 16800}, {65536, 48000, 30000, 0, 800}};
  for (const auto& c : cases) {
    Stream s;
    ASSERT_EQ(audio_resampler_init(&s.r, config(c.in, c.out)), 0);
    for (int f = 0; f < 120; ++f) s.frame(c.in, c.tone);
    int peak = 0;
    for (size_t i = s.out.size() / 2; i < s.out.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(s.out[i])));
    EXPECT_GE(peak, c.min_peak) << c.tone;
    EXPECT_LE(peak, c.max_peak) << c.tone;
  }
}

}  // namespace
}  // namespace tessarine
