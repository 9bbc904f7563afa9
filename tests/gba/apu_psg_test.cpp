// The PSG channels driven by register writes, measured in the output ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gba/apu.h"
#include "support/wav_file.h"

namespace gba {
namespace {

// One channel at full scale: output = channel value x 600.
constexpr int32_t kUnit = 600;

class ApuPsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apu = std::make_unique<GbaApu>();
    apu->apu_write_reg16(0x88, 0x4200);  // 65,536 Hz: one sample per 256 cycles
    apu->apu_write_reg(0x84, 0x80);
    apu->apu_write_reg16(0x80, 0xFF77);  // every channel to both sides, master volumes 7
    apu->apu_write_reg(0x82, 0x02);      // PSG at full volume
    // Start a fresh batch so that the writes of a test take effect from the first sample popped.
    apu->apu_advance(1);
    std::vector<int16_t> drain(kApuRingSize);
    apu->apu_pop_samples(drain.data(), drain.size());
  }

  void TearDown() override {
    test_support::save_output_on_failure(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                         heard, apu->apu_output_rate());
  }

  // The samples of `count` more output positions (whole batches of 4).
  std::vector<int16_t> render(size_t count) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(kApuRingSize);
    while (out.size() < count) {
      const size_t batches = std::min<size_t>((count - out.size() + 3) / 4, 2048);
      apu->apu_advance(static_cast<uint32_t>(batches * kApuBatchCycles));
      const size_t n = apu->apu_pop_samples(chunk.data(), chunk.size());
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    out.resize(count);
    heard.insert(heard.end(), out.begin(), out.end());
    return out;
  }

  std::unique_ptr<GbaApu> apu;
  std::vector<int16_t> heard;
};

int rising_edges(const std::vector<int16_t>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) n += s[i - 1] < 0 && s[i] > 0;
  return n;
}

double high_fraction(const std::vector<int16_t>& s) {
  return static_cast<double>(std::count_if(s.begin(), s.end(), [](int16_t v) { return v > 0; })) / s.size();
}

int32_t peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int32_t p = 0;
  for (size_t i = from; i < to; ++i) p = std::max<int32_t>(p, std::abs(s[i]));
  return p;
}

TEST_F(ApuPsgTest, SquareChannelsPlayTheirFrequencyDutyAndVolume) {
  struct Case {
    int channel;
    uint16_t frequency;
    uint8_t duty;
    uint8_t volume;
    double duty_fraction;
  };
  const Case cases[] = {
      {1, 1024, 2, 15, 0.5},
      {1, 1750, 0, 8, 0.125},
      {2, 1899, 1, 12, 0.25},
      {2, 2000, 3, 3, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " frequency " << c.frequency);
    const uint32_t base = c.channel == 1 ? 0x62 : 0x68;
    const uint32_t freq_reg = c.channel == 1 ? 0x64 : 0x6C;
    apu->apu_write_reg(base, static_cast<uint8_t>(c.duty << 6));
    apu->apu_write_reg(base + 1, static_cast<uint8_t>(c.volume << 4));  // no envelope
    apu->apu_write_reg16(freq_reg, static_cast<uint16_t>(0x8000 | c.frequency));
    const std::vector<int16_t> s = render(65536);  // one second
    const double hz = 131072.0 / (2048 - c.frequency);
    EXPECT_NEAR(rising_edges(s), hz, 1.0);
    EXPECT_NEAR(high_fraction(s), c.duty_fraction, 0.01);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), c.volume * kUnit);
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), -c.volume * kUnit);
    apu->apu_write_reg16(freq_reg, 0);  // keep the frequency for nothing else
    (c.channel == 1 ? apu->square1 : apu->square2).enabled = 0;
  }
}

TEST_F(ApuPsgTest, EnvelopeStepsEveryPeriodOf64Hz) {
  // Channel 2: initial 15, decreasing, period 3: one step per 3 x 1,024 samples.
  apu->apu_write_reg(0x69, 0xF3);
  apu->apu_write_reg16(0x6C, 0x8000 | 2000);
  const std::vector<int16_t> down = render(1024 * 50);
  for (int block = 0; block < 50; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(peak(down, block * 1024, block * 1024 + 1000), std::max(0, 15 - block / 3) * kUnit);
  }
  // Initial 0 increasing: the channel plays and grows louder, one step per 1,024 samples.
  apu->apu_write_reg(0x69, 0x09);
  apu->apu_write_reg(0x6D, 0x80 | (2000 >> 8));
  EXPECT_EQ(apu->square2.enabled, 1);
  const std::vector<int16_t> up = render(1024 * 20);
  for (int block = 0; block < 20; ++block)
    EXPECT_EQ(peak(up, block * 1024, block * 1024 + 1000), std::min(15, block) * kUnit) << block;
  // Initial 0 decreasing: the trigger leaves the channel off.
  apu->apu_write_reg(0x69, 0x00);
  apu->apu_write_reg(0x6D, 0x80 | (2000 >> 8));
  EXPECT_EQ(apu->square2.enabled, 0);
}

TEST_F(ApuPsgTest, LengthCountsAt256Hz) {
  struct Case {
    uint8_t length_bits;
    int steps;
  };
  for (const Case& c : {Case{0, 64}, Case{60, 4}, Case{63, 1}}) {
    SCOPED_TRACE(c.steps);
    apu->apu_write_reg(0x62, static_cast<uint8_t>(0x80 | c.length_bits));
    apu->apu_write_reg(0x63, 0xF0);
    apu->apu_write_reg16(0x64, 0xC000 | 2000);  // trigger with length enable
    const std::vector<int16_t> s = render(256 * 70);
    const size_t sounding = static_cast<size_t>(c.steps) * 256;
    EXPECT_GT(peak(s, sounding - 64, sounding), 0);
    EXPECT_EQ(peak(s, sounding, s.size()), 0);
    EXPECT_EQ(apu->square1.enabled, 0);
  }
  // A trigger with the length run out reloads 64 steps.
  apu->apu_write_reg16(0x64, 0xC000 | 2000);
  EXPECT_EQ(apu->square1.length, 64);
}

TEST_F(ApuPsgTest, SweepStepsAt128Hz) {
  // Increase by half: 1,500 + 750 passes 2,047, so the first sweep step silences the channel.
  apu->apu_write_reg(0x60, 0x11);
  apu->apu_write_reg(0x63, 0xF0);
  apu->apu_write_reg16(0x64, 0x8000 | 1500);
  std::vector<int16_t> s = render(512 + 64);
  EXPECT_GT(peak(s, 0, 511), 0);
  EXPECT_EQ(peak(s, 512, s.size()), 0);
  EXPECT_EQ(apu->square1.frequency, 1500);

  // Increase by a quarter, period 2: 1,024 -> 1,280 -> 1,600 -> 2,000, then off.
  apu->apu_write_reg(0x60, 0x22);
  apu->apu_write_reg16(0x64, 0x8000 | 1024);
  render(1024);
  EXPECT_EQ(apu->square1.frequency, 1280);
  render(2048);
  EXPECT_EQ(apu->square1.frequency, 2000);
  EXPECT_EQ(apu->square1.enabled, 1);
  render(1024);
  EXPECT_EQ(apu->square1.enabled, 0);

  // A decrease with shift 0 takes the frequency to 0.
  apu->apu_write_reg(0x60, 0x18);
  apu->apu_write_reg16(0x64, 0x8000 | 1234);
  render(512);
  EXPECT_EQ(apu->square1.frequency, 0);
}

// Loads 16 bytes into wave bank 0 (writes reach the bank not selected for playback).
void load_bank0(GbaApu& apu, const uint8_t* bytes) {
  apu.apu_write_reg(0x70, 0x40);
  for (uint32_t i = 0; i < 16; ++i) apu.apu_write_reg(0x90 + i, bytes[i]);
  apu.apu_write_reg(0x70, 0x80);
}

// Nibbles 0, 1, ..., 15, 15, 14, ..., 0.
constexpr uint8_t kTriangle[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                   0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

int nibble_at(int position) {
  return position < 16 ? position : 31 - position;
}

// Every channel's length counter, from a length register of 0: a trigger with the length enabled sounds
// for the channel's whole count of 256 Hz steps (256 samples each here) and is silent after; the count
// ran out, so a second trigger reloads the whole count and sounds as long again.
TEST_F(ApuPsgTest, EveryChannelsLengthCounterRunsItsWholeCount) {
  struct Case {
    const char* channel;
    uint32_t length_reg;   // its low byte holds the length (the wave channel's all eight bits)
    uint32_t trigger_reg;  // 16-bit: bit 15 trigger, bit 14 length enable
    uint16_t trigger_low;  // the frequency or the noise divider
    int steps;
    std::function<void(GbaApu&)> set_up;
    std::function<int(const GbaApu&)> length;
  };
  const Case cases[] = {
      {"square 1", 0x62, 0x64, 2000, 64, [](GbaApu& a) { a.apu_write_reg(0x63, 0xF0); },
       [](const GbaApu& a) { return int{a.square1.length}; }},
      {"square 2", 0x68, 0x6C, 2000, 64, [](GbaApu& a) { a.apu_write_reg(0x69, 0xF0); },
       [](const GbaApu& a) { return int{a.square2.length}; }},
      {"wave", 0x72, 0x74, 2016, 256,
       [](GbaApu& a) {
         load_bank0(a, kTriangle);
         a.apu_write_reg(0x73, 0x20);
       },
       [](const GbaApu& a) { return int{a.wave.length}; }},
      {"noise", 0x78, 0x7C, 0x04, 64, [](GbaApu& a) { a.apu_write_reg(0x79, 0xA0); },
       [](const GbaApu& a) { return int{a.noise.length}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    c.set_up(*apu);
    apu->apu_write_reg(c.length_reg, 0);
    EXPECT_EQ(c.length(*apu), c.steps);
    const size_t sounding = static_cast<size_t>(c.steps) * 256;
    for (const char* trigger : {"first", "second"}) {
      SCOPED_TRACE(trigger);
      apu->apu_write_reg16(c.trigger_reg, static_cast<uint16_t>(0xC000 | c.trigger_low));
      EXPECT_EQ(c.length(*apu), c.steps);
      const std::vector<int16_t> s = render(sounding + 1024);
      // The step that ends the count falls on the last sample of it.
      EXPECT_GT(peak(s, sounding - 8, sounding - 1), 0);
      EXPECT_EQ(peak(s, sounding, s.size()), 0);
      EXPECT_EQ(c.length(*apu), 0);
    }
  }
}

TEST_F(ApuPsgTest, WaveChannelPlaysItsRamAtEachVolume) {
  struct Case {
    uint8_t volume_byte;  // SOUND3CNT_H high
    int num, den;
  };
  const Case cases[] = {{0x20, 1, 1}, {0x40, 1, 2}, {0x60, 1, 4}, {0x80, 3, 4}, {0x00, 0, 1}};
  load_bank0(*apu, kTriangle);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.volume_byte));
    apu->apu_write_reg(0x73, c.volume_byte);
    // Frequency 2,016: 256 cycles per step, one step per sample; the first sample plays position 1.
    apu->apu_write_reg16(0x74, 0x8000 | 2016);
    const std::vector<int16_t> s = render(96);
    for (int i = 0; i < 96; ++i) {
      const int level = 2 * nibble_at((i + 1) % 32) - 15;
      ASSERT_EQ(s[i], level * c.num / c.den * kUnit) << "sample " << i;
    }
  }
}

TEST_F(ApuPsgTest, WaveBanks) {
  load_bank0(*apu, kTriangle);
  apu->apu_write_reg(0x73, 0x20);
  apu->apu_write_reg16(0x74, 0x8000 | 2016);
  const std::vector<int16_t> before = render(64);
  // Bank 0 is playing: these bytes land in bank 1 and change nothing that is heard.
  for (uint32_t i = 0; i < 16; ++i) apu->apu_write_reg(0x90 + i, 0xFF);
  const std::vector<int16_t> after = render(64);
  EXPECT_EQ(before, after);
  EXPECT_EQ(apu->wave.wave_ram[16], 0xFF);
  EXPECT_EQ(apu->wave.wave_ram[0], 0x01);

  // Two-bank mode from bank 0: 64 steps, the triangle then bank 1's constant 15.
  apu->apu_write_reg(0x70, 0xA0);
  apu->apu_write_reg16(0x74, 0x8000 | 2016);
  const std::vector<int16_t> both = render(64);
  for (int i = 0; i < 64; ++i) {
    const int pos = (i + 1) % 64;
    ASSERT_EQ(both[i], (2 * (pos < 32 ? nibble_at(pos) : 15) - 15) * kUnit) << i;
  }
}

TEST_F(ApuPsgTest, NoiseLfsrWidths) {
  // Divide ratio 4 (64), shift 0: 256 cycles per LFSR step, one per sample.
  struct Case {
    uint8_t width_bit;
    size_t period;
  };
  for (const Case& c : {Case{0x08, 127}, Case{0x00, 32767}}) {
    SCOPED_TRACE(c.period);
    apu->apu_write_reg(0x79, 0xA0);  // volume 10
    apu->apu_write_reg16(0x7C, static_cast<uint16_t>(0x8000 | c.width_bit | 0x04));
    const std::vector<int16_t> s = render(2 * c.period + 8);
    for (size_t i = 0; i + c.period < s.size(); ++i) ASSERT_EQ(s[i], s[i + c.period]) << i;
    EXPECT_EQ(peak(s, 0, s.size()), 10 * kUnit);
    // No shorter period: 7-bit noise does not repeat after 63 steps, 15-bit not after 127.
    const size_t shorter = c.period == 127 ? 63 : 127;
    bool differs = false;
    for (size_t i = 0; i + shorter < s.size(); ++i) differs = differs || s[i] != s[i + shorter];
    EXPECT_TRUE(differs);
  }
}

// The noise register's steps taken many at once against the hardware's one at a time: each step shifts
// right and feeds bit 0 XOR bit 1 in at bit 14, and 7 bits wide at bit 6 as well.
TEST(NoiseLfsr, StepsInBulkMatchOneAtATime) {
  auto one_step = [](uint16_t x, bool width7) {
    const uint16_t fed = (x ^ (x >> 1)) & 1;
    uint16_t next = static_cast<uint16_t>((x >> 1) | (fed << 14));
    if (width7) next = static_cast<uint16_t>((next & ~0x40u) | (fed << 6));
    return next;
  };
  const uint16_t starts[] = {0x7FFF, 0x0001, 0x4000, 0x1234, 0x007F, 0x5A5A, 0xFFFF};
  const uint64_t steps[] = {0, 1, 5, 6, 7, 13, 14, 15, 16, 29, 127, 1000, 32767 + 5};
  for (const bool width7 : {false, true}) {
    for (const uint16_t start : starts) {
      for (const uint64_t n : steps) {
        SCOPED_TRACE(testing::Message() << "width7 " << width7 << " start " << start << " steps " << n);
        uint16_t x = start;
        for (uint64_t i = 0; i < n; ++i) x = one_step(x, width7);
        EXPECT_EQ(noise_lfsr_advance(start, width7, n), x);
      }
    }
  }
}

// Every register value below bit 15, for step counts taken many at a time: counts that share a cached
// jump and counts that take each other's place, asked in turn, each against one step at a time.
TEST(NoiseLfsr, EveryRegisterValueJumpsAsItSteps) {
  auto steps_of = [](uint16_t x, bool width7, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint16_t fed = (x ^ (x >> 1)) & 1;
      x = static_cast<uint16_t>((x >> 1) | (fed << 14));
      if (width7) x = static_cast<uint16_t>((x & ~0x40u) | (fed << 6));
    }
    return x;
  };
  const uint64_t counts[] = {15, 16, 32, 20, 36, 64, 16, 100, 4096};
  for (const bool width7 : {false, true}) {
    for (uint32_t start = 0; start < 0x8000; start += 1 + (start & 7)) {
      for (const uint64_t n : counts) {
        ASSERT_EQ(noise_lfsr_advance(static_cast<uint16_t>(start), width7, n),
                  steps_of(static_cast<uint16_t>(start), width7, n))
            << "width7 " << width7 << " start " << start << " steps " << n;
      }
    }
  }
}

// Every divide ratio and shift, at the longest and the shortest sample period, from phases on and off the
// sample grid: the register and the phase follow whole periods of the phase as a division gives them.
TEST(NoiseSteps, PhaseAndRegisterFollowWholePeriods) {
  constexpr uint32_t kDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};
  for (const uint16_t bias : {0x0000, 0xC000}) {  // 512 and 64 cycles per sample
    for (uint8_t ratio = 0; ratio < 8; ++ratio) {
      for (const auto& [shift, start_phase] : {std::pair{0, 0u}, {1, 37u}, {3, 100u}, {7, 4097u}, {13, 1u}}) {
        SCOPED_TRACE(testing::Message() << "bias " << bias << " ratio " << int(ratio) << " shift " << shift);
        GbaApu apu;
        apu.apu_write_soundbias(bias);
        apu.noise.divide_ratio = ratio;
        apu.noise.shift = static_cast<uint8_t>(shift);
        apu.noise.width7 = ratio & 1;
        apu.noise.phase = start_phase;
        const uint32_t period = (kDivisor[ratio] << shift) * 4;
        uint32_t phase = start_phase;
        uint16_t lfsr = apu.noise.lfsr;
        for (int sample = 0; sample < 300; ++sample) {
          apu.step_noise();
          phase += apu.cycles_per_sample;
          lfsr = noise_lfsr_advance(lfsr, ratio & 1, phase / period);
          phase %= period;
          ASSERT_EQ(apu.noise.phase, phase) << "sample " << sample;
          ASSERT_EQ(apu.noise.lfsr, lfsr) << "sample " << sample;
        }
      }
    }
  }
}

// Every PSG field of two sound units, named at the first that differs; empty when all agree.
std::string psg_state_difference(const GbaApu& a, const GbaApu& b) {
  std::ostringstream out;
  auto field = [&](const char* name, uint64_t x, uint64_t y) {
    if (x != y && out.tellp() == 0) out << name << " " << x << " against " << y;
  };
  const SquareChannel* squares[2][2] = {{&a.square1, &b.square1}, {&a.square2, &b.square2}};
  for (const auto& [x, y] : squares) {
    field("square enabled", x->enabled, y->enabled);
    field("square length", x->length, y->length);
    field("square volume", x->volume, y->volume);
    field("square frequency", x->frequency, y->frequency);
    field("square phase", x->phase, y->phase);
    field("square duty position", x->duty_position, y->duty_position);
    field("square envelope counter", x->env_counter, y->env_counter);
    field("square length counter", x->length_counter, y->length_counter);
    field("square sweep counter", x->sweep_counter, y->sweep_counter);
  }
  field("wave enabled", a.wave.enabled, b.wave.enabled);
  field("wave length", a.wave.length, b.wave.length);
  field("wave phase", a.wave.phase, b.wave.phase);
  field("wave position", a.wave.position, b.wave.position);
  field("wave length counter", a.wave.length_counter, b.wave.length_counter);
  field("noise enabled", a.noise.enabled, b.noise.enabled);
  field("noise length", a.noise.length, b.noise.length);
  field("noise volume", a.noise.volume, b.noise.volume);
  field("noise register", a.noise.lfsr, b.noise.lfsr);
  field("noise phase", a.noise.phase, b.noise.phase);
  field("noise envelope counter", a.noise.env_counter, b.noise.env_counter);
  field("noise length counter", a.noise.length_counter, b.noise.length_counter);
  for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
    field("batch master", a.batch_master[p], b.batch_master[p]);
    field("batch PSG part", static_cast<uint32_t>(a.batch_psg[p]), static_cast<uint32_t>(b.batch_psg[p]));
    for (int c = 0; c < 4; ++c)
      field("batch channel output", static_cast<uint16_t>(a.batch_channels[p][c]),
            static_cast<uint16_t>(b.batch_channels[p][c]));
  }
  return out.str();
}

// Random register settings, phases near and past a period and timers near and past coming due, so that
// runs cross duty steps, envelope, length and sweep steps and channels going silent.
void randomise_psg(GbaApu& apu, std::mt19937& rng) {
  auto pick = [&](uint32_t below) { return static_cast<uint32_t>(rng() % below); };
  auto near = [&](uint32_t limit) {
    // Anywhere, just short of the limit, or past it (as a change of sample period leaves it).
    switch (pick(3)) {
      case 0:
        return pick(limit + 1);
      case 1:
        return limit > 20 ? limit - pick(20) : pick(limit + 1);
      default:
        return limit + pick(3);
    }
  };
  apu.apu_write_soundbias(static_cast<uint16_t>(pick(4) << 14));
  const uint32_t rate = apu.sample_rate;
  // A phase a loaded state may hold, up to the top of its range, where adding wraps.
  auto phase = [&](uint32_t period) {
    const uint32_t kind = pick(8);
    return kind == 0 ? 0xFFFFFFFFu - pick(4096) : kind == 1 ? pick(3 * period) : pick(period);
  };
  // Frequencies high enough for several steps a sample, or anywhere.
  auto frequency = [&](uint32_t top) { return pick(2) ? top - pick(40) : pick(top + 1); };
  for (SquareChannel* ch : {&apu.square1, &apu.square2}) {
    ch->enabled = pick(2);
    ch->duty = pick(4);
    ch->length = pick(65);
    ch->length_enable = pick(2);
    ch->env_increase = pick(2);
    ch->env_period = pick(8);
    ch->volume = pick(16);
    ch->frequency = frequency(2047);
    ch->phase = phase(32768 - 16 * ch->frequency);
    ch->duty_position = pick(8);
    ch->env_counter = near((rate >> 6) * std::max<uint32_t>(ch->env_period, 1));
    ch->length_counter = near(rate >> 8);
    ch->sweep_shift = pick(8);
    ch->sweep_decrease = pick(2);
    ch->sweep_period = pick(8);
    ch->sweep_counter = near((rate >> 7) * std::max<uint32_t>(ch->sweep_period, 1));
  }
  WaveChannel& w = apu.wave;
  w.enabled = pick(2);
  w.dac_enable = pick(4) != 0;
  w.two_banks = pick(2);
  w.bank_select = pick(2);
  w.length = pick(257);
  w.length_enable = pick(2);
  w.volume_code = pick(4);
  w.force_75 = pick(4) == 0;
  w.frequency = frequency(2047);
  w.phase = pick(16384 - 8 * w.frequency);
  w.position = pick(w.two_banks ? 64 : 32);
  w.length_counter = near(rate >> 8);
  for (uint8_t& byte : w.wave_ram) byte = pick(256);
  NoiseChannel& ns = apu.noise;
  ns.enabled = pick(2);
  ns.length = pick(65);
  ns.length_enable = pick(2);
  ns.env_increase = pick(2);
  ns.env_period = pick(8);
  ns.volume = pick(16);
  ns.divide_ratio = pick(8);
  ns.width7 = pick(2);
  ns.shift = pick(2) ? pick(4) : pick(16);
  ns.lfsr = pick(0x8000);
  ns.phase = pick(2) ? phase(1u << 20) : pick(32);
  ns.env_counter = near((rate >> 6) * std::max<uint32_t>(ns.env_period, 1));
  ns.length_counter = near(rate >> 8);
  apu.master_enable = pick(8) != 0;
  apu.master_left = pick(8);
  apu.master_right = pick(8);
  for (int c = 0; c < 4; ++c) {
    apu.route_left[c] = pick(2);
    apu.route_right[c] = pick(2);
  }
  apu.psg_volume_code = pick(4);
}

// A batch rendered a run of positions at a time, against one apu_mix_psg per position: the same outputs,
// PSG parts and channel state after every run.
TEST(PsgRuns, MatchOneStepPerSample) {
  std::mt19937 rng(20261231);
  auto runs_unit = std::make_unique<GbaApu>();
  auto steps_unit = std::make_unique<GbaApu>();
  GbaApu& runs = *runs_unit;
  GbaApu& steps = *steps_unit;
  for (int trial = 0; trial < 3000; ++trial) {
    runs.apu_reset();
    steps.apu_reset();
    std::mt19937 same = rng;
    randomise_psg(runs, rng);
    randomise_psg(steps, same);
    const uint32_t n = runs.apu_samples_per_batch();
    for (int batch = 0; batch < 40; ++batch) {
      uint32_t from = 0;
      while (from < n) {
        const uint32_t to = from + 1 + static_cast<uint32_t>(rng() % (n - from));
        runs.apu_render_psg(from, to);
        for (uint32_t p = from; p < to; ++p) {
          steps.batch_master[p] = steps.master_enable;
          steps.batch_psg[p] = steps.apu_mix_psg(steps.batch_channels[p]);
        }
        const std::string difference = psg_state_difference(runs, steps);
        ASSERT_EQ(difference, "") << "trial " << trial << " batch " << batch << " positions " << from << "-"
                                  << to;
        from = to;
      }
    }
  }
}

// State set from outside (a test, a damaged snapshot) can hold a channel volume past 15, master volumes
// past 7 or a PSG volume code past 3: runs still make what one apu_mix_psg per position makes.
TEST(PsgRuns, MatchOneStepPerSampleOutsideRegisterRanges) {
  struct Case {
    const char* name;
    void (*set)(GbaApu&);
  };
  const Case cases[] = {
      {"square 1 volume 16", [](GbaApu& a) { a.square1.enabled = 1, a.square1.volume = 16; }},
      {"square 2 volume 200", [](GbaApu& a) { a.square2.enabled = 1, a.square2.volume = 200; }},
      {"noise volume 255", [](GbaApu& a) { a.noise.enabled = 1, a.noise.volume = 255; }},
      {"every volume 15", [](GbaApu& a) { a.square1.volume = a.square2.volume = a.noise.volume = 15; }},
      {"master left 8", [](GbaApu& a) { a.master_left = 8, a.master_right = 7; }},
      {"master volumes 255", [](GbaApu& a) { a.master_left = a.master_right = 255; }},
      {"PSG volume code 4", [](GbaApu& a) { a.psg_volume_code = 4; }},
      {"PSG volume code 255", [](GbaApu& a) { a.psg_volume_code = 255; }},
  };
  std::mt19937 rng(20270101);
  auto runs_unit = std::make_unique<GbaApu>();
  auto steps_unit = std::make_unique<GbaApu>();
  GbaApu& runs = *runs_unit;
  GbaApu& steps = *steps_unit;
  for (const Case& c : cases) {
    for (int trial = 0; trial < 200; ++trial) {
      runs.apu_reset();
      steps.apu_reset();
      std::mt19937 same = rng;
      randomise_psg(runs, rng);
      randomise_psg(steps, same);
      runs.master_enable = steps.master_enable = 1;
      for (int ch = 0; ch < 4; ++ch) runs.route_left[ch] = steps.route_left[ch] = 1;
      c.set(runs);
      c.set(steps);
      const uint32_t n = runs.apu_samples_per_batch();
      for (int batch = 0; batch < 8; ++batch) {
        runs.apu_render_psg(0, n);
        for (uint32_t p = 0; p < n; ++p) {
          steps.batch_master[p] = steps.master_enable;
          steps.batch_psg[p] = steps.apu_mix_psg(steps.batch_channels[p]);
        }
        ASSERT_EQ(psg_state_difference(runs, steps), "") << c.name << " trial " << trial << " batch " << batch;
      }
    }
  }
}

TEST_F(ApuPsgTest, WritesInMidBatchTakeEffectAtTheirSample) {
  load_bank0(*apu, kTriangle);
  apu->apu_write_reg(0x73, 0x20);
  apu->apu_write_reg16(0x74, 0x8000 | 2016);
  // Half-way through the batch (2 of 4 positions behind us), frequency 2,047: 32 steps per sample,
  // so the position stands still from here on.
  apu->apu_advance(512);
  apu->apu_write_reg16(0x74, 2047);
  std::vector<int16_t> s = render(8);
  const int16_t expected_head[3] = {static_cast<int16_t>((2 * 1 - 15) * kUnit),
                                    static_cast<int16_t>((2 * 2 - 15) * kUnit),
                                    static_cast<int16_t>((2 * 2 - 15) * kUnit)};
  EXPECT_EQ(s[0], expected_head[0]);
  EXPECT_EQ(s[1], expected_head[1]);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(s[i], expected_head[2]) << i;

  // SOUNDCNT_H is not caught up: the whole batch around the write takes the new PSG volume. The clock
  // stands half-way into a batch again.
  ASSERT_EQ(apu->batch_clock, 513u);
  apu->apu_write_reg(0x82, 0x00);  // quarter volume
  s = render(4);
  for (int16_t v : s) EXPECT_EQ(v, (2 * 2 - 15) / 4 * kUnit);
}

// What earlier batches, at other rates, may have left in the batch arrays.
void randomise_batch_arrays(GbaApu& apu, std::mt19937& rng) {
  for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
    apu.batch_master[p] = static_cast<uint8_t>(rng() & 1);
    apu.batch_psg[p] = static_cast<int32_t>(rng() % 20000) - 10000;
    for (int16_t& c : apu.batch_channels[p]) c = static_cast<int16_t>(rng() % 31) - 15;
    apu.batch_samples[p] = static_cast<int16_t>(rng());
    apu.fifo_a.batch_samples[p] = static_cast<int8_t>(rng());
    apu.fifo_b.batch_samples[p] = static_cast<int8_t>(rng());
  }
}

// A ring that is empty, or so full that a batch overwrites its oldest samples from its first, second, ...
// position on, or one short of that; its write index anywhere or just short of the ring's end, and the
// trace's index likewise, with older records where the batch's go.
void randomise_ring(GbaApu& apu, std::mt19937& rng) {
  const uint32_t read_ahead[] = {0, 1, 2, 3, 4, 5, 8, 9, 16, 17};
  apu.ring_write = rng() & 1 ? rng() % kApuRingSize : kApuRingSize - 1 - rng() % 16;
  apu.ring_read = (apu.ring_write + read_ahead[rng() % std::size(read_ahead)]) % kApuRingSize;
  apu.total_samples = rng() & 1 ? rng() % (4 * kApuTraceSize) : 3 * kApuTraceSize - 1 - rng() % 16;
  for (uint64_t i = 0; i < kApuMaxBatchSamples; ++i) {
    ApuTraceRecord& old = apu.trace[(apu.total_samples + i) & (kApuTraceSize - 1)];
    old.sample = static_cast<int16_t>(rng());
    for (int16_t& c : old.channels) c = static_cast<int16_t>(rng());
    old.fifo_a = old.fifo_b = static_cast<int16_t>(rng());
  }
}

// A batch made with the master switch off from its start skips the render and the mix; it leaves what the
// render of every position and the mix of each leave: the ring (also where it overwrites its oldest
// sample), the trace records with the FIFO bytes, the batch arrays at the batch's positions only, the
// channels where they were. Positions rendered before the switch went off keep their sound.
TEST(PsgRuns, BatchWithTheMasterOffMatchesTheRenderAndMix) {
  std::mt19937 rng(20270102);
  auto quick_unit = std::make_unique<GbaApu>();
  auto general_unit = std::make_unique<GbaApu>();
  GbaApu& quick = *quick_unit;
  GbaApu& general = *general_unit;
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::mt19937 same = rng;
    for (auto [apu, r] : {std::pair{&quick, &rng}, std::pair{&general, &same}}) {
      apu->apu_reset();
      randomise_psg(*apu, *r);
      randomise_batch_arrays(*apu, *r);
      apu->direct_a = DirectSoundControl{1, 1, 0, 1};
      apu->direct_b = DirectSoundControl{1, 0, 1, 0};
      randomise_ring(*apu, *r);
    }
    const uint32_t n = general.apu_samples_per_batch();
    int8_t fifo_a_bytes[kApuMaxBatchSamples];
    std::memcpy(fifo_a_bytes, general.fifo_a.batch_samples, sizeof fifo_a_bytes);
    // Mostly off from the start; else the first positions rendered with the master on, as a register write
    // in mid-batch leaves them, and those keep their sound.
    const uint32_t on_until = trial % 4 == 0 ? static_cast<uint32_t>(rng() % n) : 0;
    for (GbaApu* apu : {&quick, &general}) {
      apu->master_enable = 1;
      apu->apu_render_psg(0, on_until);
      apu->batch_position = on_until;
      apu->master_enable = 0;
    }
    // The general way: the render of the remaining positions, then the mix of every one, which reads
    // whether the master was on at each position from the render and not the switch.
    general.apu_render_psg(on_until, n);
    general.batch_position = n;
    general.master_enable = 1;
    general.apu_produce_batch();
    general.master_enable = 0;
    quick.apu_produce_batch();

    ASSERT_EQ(psg_state_difference(quick, general), "");
    EXPECT_EQ(quick.total_samples, general.total_samples);
    EXPECT_EQ(quick.ring_write, general.ring_write);
    EXPECT_EQ(quick.ring_read, general.ring_read);
    EXPECT_EQ(quick.batch_position, 0u);
    EXPECT_EQ(quick.ring, general.ring);
    for (uint32_t p = 0; p < n; ++p) {
      const uint64_t i = general.total_samples - n + p;
      const ApuTraceRecord& a = quick.trace[i & (kApuTraceSize - 1)];
      const ApuTraceRecord& b = general.trace[i & (kApuTraceSize - 1)];
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "position " << p;
      EXPECT_EQ(a.fifo_a, fifo_a_bytes[p]) << "position " << p;
    }
    EXPECT_EQ(std::memcmp(quick.batch_samples, general.batch_samples, sizeof quick.batch_samples), 0);
    EXPECT_EQ(std::memcmp(quick.fifo_a.batch_samples, general.fifo_a.batch_samples, kApuMaxBatchSamples), 0);
    EXPECT_EQ(std::memcmp(quick.fifo_b.batch_samples, general.fifo_b.batch_samples, kApuMaxBatchSamples), 0);
  }
}

// An advance over many batches with the master switch off makes the batches after its first at once. Against
// advances that each reach one batch's end: the same ring and indexes (also where the ring overwrites its
// oldest samples from the last sample on, or one sample short of that, or is overwritten whole), trace records (also more than the trace holds), batch arrays,
// FIFO bytes and batch clock, at every batch size SOUNDBIAS selects and at sample periods of no power of
// two. The first batch may hold positions rendered with the master on.
TEST(PsgRuns, MasterOffBatchesMadeAtOnceMatchOneBatchAtATime) {
  const uint32_t periods[] = {512, 256, 128, 64, 500, 120};
  std::mt19937 rng(20270104);
  auto bulk_unit = std::make_unique<GbaApu>();
  auto single_unit = std::make_unique<GbaApu>();
  GbaApu& bulk = *bulk_unit;
  GbaApu& single = *single_unit;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::mt19937 same = rng;
    for (auto [apu, r] : {std::pair{&bulk, &rng}, std::pair{&single, &same}}) {
      apu->apu_reset();
      randomise_psg(*apu, *r);
      apu->cycles_per_sample = periods[(trial / 8 + trial) % std::size(periods)];
      randomise_batch_arrays(*apu, *r);
      randomise_ring(*apu, *r);
      apu->batch_clock = (*r)() % kApuBatchCycles;
      const uint32_t on_until = trial % 4 == 0 ? (*r)() % apu->apu_samples_per_batch() : 0;
      apu->master_enable = 1;
      apu->apu_render_psg(0, on_until);
      apu->batch_position = on_until;
      apu->master_enable = 0;
    }
    const uint32_t kind = trial % 8;
    const uint32_t cycles = kind == 0   ? 17'000'000 + rng() % 1'000'000
                            : kind == 1 ? 1'000'000 + rng() % 8'000'000
                                        : 1 + rng() % 50'000;
    if (kind == 2 || kind == 3) {
      // The read index met by the advance's last sample, or one further on.
      const uint64_t batches = (bulk.batch_clock + uint64_t{cycles}) / kApuBatchCycles;
      const uint64_t ahead = batches * bulk.apu_samples_per_batch() + (kind - 2);
      for (GbaApu* apu : {&bulk, &single}) apu->ring_read = (apu->ring_write + ahead) % kApuRingSize;
    }
    bulk.apu_advance(cycles);
    for (uint32_t left = cycles; left != 0;) {
      const uint32_t step = std::min(left, single.apu_cycles_to_batch());
      single.apu_advance(step);
      left -= step;
    }

    ASSERT_EQ(psg_state_difference(bulk, single), "");
    ASSERT_EQ(bulk.total_samples, single.total_samples);
    ASSERT_EQ(bulk.ring_write, single.ring_write);
    ASSERT_EQ(bulk.ring_read, single.ring_read);
    ASSERT_EQ(bulk.ring, single.ring);
    ASSERT_EQ(std::memcmp(bulk.trace.data(), single.trace.data(), bulk.trace.size() * sizeof bulk.trace[0]), 0);
    EXPECT_EQ(bulk.batch_clock, single.batch_clock);
    EXPECT_EQ(bulk.batch_position, single.batch_position);
    EXPECT_EQ(std::memcmp(bulk.batch_samples, single.batch_samples, sizeof bulk.batch_samples), 0);
    EXPECT_EQ(std::memcmp(bulk.fifo_a.batch_samples, single.fifo_a.batch_samples, kApuMaxBatchSamples), 0);
    EXPECT_EQ(std::memcmp(bulk.fifo_b.batch_samples, single.fifo_b.batch_samples, kApuMaxBatchSamples), 0);
  }
}

// A batch's rendered positions mixed with the FIFO bytes, at every batch size SOUNDBIAS selects and at
// sample periods of no power of two: each sample, its trace record and its place in the ring as one push
// at a time makes them, also where the ring overwrites its oldest samples or either ring wraps.
TEST(PsgRuns, BatchMixMatchesOneSampleAtATime) {
  const uint32_t periods[] = {512, 256, 128, 64, 500, 250, 120, 60, 1000};
  std::mt19937 rng(20270103);
  auto unit = std::make_unique<GbaApu>();
  GbaApu& apu = *unit;
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    apu.apu_reset();
    apu.cycles_per_sample = periods[trial % std::size(periods)];
    const uint32_t n = apu.apu_samples_per_batch();
    // Every position rendered, with the master on or (switched off since) at each.
    apu.master_enable = rng() & 1;
    apu.batch_position = n;
    for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
      apu.batch_master[p] = static_cast<uint8_t>(rng() % 4 != 0);
      apu.batch_psg[p] = static_cast<int32_t>(rng() % 80000) - 40000;
      for (int16_t& c : apu.batch_channels[p]) c = static_cast<int16_t>(rng() % 31) - 15;
      apu.fifo_a.batch_samples[p] = static_cast<int8_t>(rng());
      apu.fifo_b.batch_samples[p] = static_cast<int8_t>(rng());
    }
    const uint32_t control = rng();
    apu.direct_a = DirectSoundControl{static_cast<uint8_t>(control & 1), static_cast<uint8_t>((control >> 1) & 1), 0,
                                      static_cast<uint8_t>((control >> 2) & 1)};
    apu.direct_b = DirectSoundControl{static_cast<uint8_t>((control >> 3) & 1),
                                      static_cast<uint8_t>((control >> 4) & 1), 1,
                                      static_cast<uint8_t>((control >> 5) & 1)};
    randomise_ring(apu, rng);
    for (uint64_t i = 0; i < kApuRingSize; i += 97) apu.ring[i] = static_cast<int16_t>(i);

    // One push at a time.
    std::vector<int16_t> ring = apu.ring;
    uint64_t write = apu.ring_write, read = apu.ring_read, total = apu.total_samples;
    std::vector<ApuTraceRecord> records(n);
    int16_t samples[kApuMaxBatchSamples];
    std::copy(std::begin(apu.batch_samples), std::end(apu.batch_samples), samples);
    for (uint32_t p = 0; p < n; ++p) {
      const int8_t fa = apu.fifo_a.batch_samples[p];
      const int8_t fb = apu.fifo_b.batch_samples[p];
      const int32_t mixed = apu.batch_psg[p] + apu.apu_direct_sound_part(int32_t{fa}, int32_t{fb});
      samples[p] = apu.batch_master[p] ? static_cast<int16_t>(std::clamp(mixed, -32767, 32767)) : 0;
      records[p].sample = samples[p];
      std::copy(apu.batch_channels[p], apu.batch_channels[p] + 4, records[p].channels);
      records[p].fifo_a = fa;
      records[p].fifo_b = fb;
      ring[write] = samples[p];
      write = (write + 1) % kApuRingSize;
      if (write == read) read = (read + 1) % kApuRingSize;
      ++total;
    }
    const int8_t last_a = apu.fifo_a.batch_samples[n - 1];
    const int8_t last_b = apu.fifo_b.batch_samples[n - 1];

    apu.apu_produce_batch();
    ASSERT_EQ(apu.ring_write, write);
    ASSERT_EQ(apu.ring_read, read);
    ASSERT_EQ(apu.total_samples, total);
    ASSERT_EQ(apu.ring, ring);
    ASSERT_EQ(apu.batch_position, 0u);
    for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
      SCOPED_TRACE(testing::Message() << "position " << p);
      ASSERT_EQ(apu.batch_samples[p], samples[p]);
      ASSERT_EQ(apu.fifo_a.batch_samples[p], last_a);
      ASSERT_EQ(apu.fifo_b.batch_samples[p], last_b);
      if (p >= n) continue;
      const ApuTraceRecord& got = apu.trace[(total - n + p) & (kApuTraceSize - 1)];
      ASSERT_EQ(std::memcmp(&got, &records[p], sizeof got), 0);
    }
  }
}

}  // namespace
}  // namespace gba
