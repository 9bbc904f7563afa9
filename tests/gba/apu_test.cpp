#include "gba/apu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace gba {
namespace {

std::vector<int16_t> pop_all(GbaApu& apu) {
  std::vector<int16_t> out(kApuRingSize);
  out.resize(apu.apu_pop_samples(out.data(), out.size()));
  return out;
}

TEST(GbaApu, BatchClockMakesOneBatchPer1024Cycles) {
  struct Case {
    uint32_t clock;
    uint32_t cycles;
    uint32_t new_clock;
    uint64_t batches;
  };
  const Case cases[] = {
      {1024, 1, 1, 1},  // the reset clock completes a batch at the first advance
      {0, 0, 0, 0},     {0, 1023, 1023, 0}, {1023, 1, 0, 1}, {1000, 2048, 1000, 2}, {512, 1536, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " + " << c.cycles);
    auto apu = std::make_unique<GbaApu>();
    apu->batch_clock = c.clock;
    apu->apu_advance(c.cycles);
    EXPECT_EQ(apu->batch_clock, c.new_clock);
    EXPECT_EQ(apu->total_samples, c.batches * 2);  // 2 samples per batch at reset
    EXPECT_EQ(apu->apu_cycles_to_batch(), 1024 - c.new_clock);
  }
  GbaApu apu;
  EXPECT_EQ(apu.apu_cycles_to_batch(), 1u);
}

TEST(GbaApu, OutputRateFollowsSoundbias) {
  struct Case {
    uint16_t bias;
    uint32_t cycles_per_sample;
    uint32_t rate;
    uint32_t per_batch;
  };
  const Case cases[] = {
      {0x0200, 512, 32768, 2}, {0x4200, 256, 65536, 4}, {0x8000, 128, 131072, 8}, {0xC3FF, 64, 262144, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bias);
    auto apu = std::make_unique<GbaApu>();
    apu->apu_write_reg16(0x88, c.bias);
    EXPECT_EQ(apu->soundbias, c.bias);
    EXPECT_EQ(apu->cycles_per_sample, c.cycles_per_sample);
    EXPECT_EQ(apu->apu_output_rate(), c.rate);
    EXPECT_EQ(apu->apu_samples_per_batch(), c.per_batch);
    // One second of guest time is one second of samples at that rate.
    apu->apu_advance(1);
    const uint64_t before = apu->total_samples;
    for (int i = 0; i < 16; ++i) apu->apu_advance(kApuCpuHz / 16);
    EXPECT_EQ(apu->total_samples - before, c.rate);
  }
}

TEST(GbaApu, RingKeepsTheNewestAndPopsWhatItHas) {
  auto apu = std::make_unique<GbaApu>();
  apu->apu_advance(49 * 1024 + 1);  // the reset clock's batch and 49 more: 100 samples
  std::vector<int16_t> out(2048);
  EXPECT_EQ(apu->apu_pop_samples(out.data(), out.size()), 100u);
  EXPECT_EQ(apu->apu_pop_samples(out.data(), out.size()), 0u);

  // Mark every sample with its sequence number through the PSG-free direct-sound path.
  auto marked = std::make_unique<GbaApu>();
  marked->apu_write_reg(0x84, 0x80);
  marked->apu_write_reg(0x83, 0x03);  // FIFO A to both sides, half volume: byte b gives b * 96
  marked->apu_advance(1);  // batch 0
  for (int i = 1; i < 8192; ++i) {
    marked->fifo_a.batch_samples[0] = static_cast<int8_t>(i & 0x7F);
    marked->fifo_a.batch_samples[1] = static_cast<int8_t>(i & 0x7F);
    marked->apu_advance(1024);
  }
  EXPECT_EQ(marked->total_samples, 16384u);
  const std::vector<int16_t> all = pop_all(*marked);
  ASSERT_EQ(all.size(), 16383u);
  EXPECT_EQ(all.back(), (8191 & 0x7F) * 96);
  EXPECT_EQ(all[1], 96);  // the very first sample was dropped; all[1] is batch 1
}

TEST(GbaApu, PopWithRateStopsAtARateChange) {
  auto apu = std::make_unique<GbaApu>();
  apu->apu_advance(1);  // batch at 32,768 Hz: 2 samples
  apu->apu_advance(1023 + 4 * 1024);
  apu->apu_write_reg(0x89, 0x42);  // 65,536 Hz from here
  apu->apu_advance(3 * 1024);
  std::vector<int16_t> out(100);
  uint32_t rate = 0;
  EXPECT_EQ(apu->apu_pop_samples(out.data(), out.size(), &rate), 12u);
  EXPECT_EQ(rate, 32768u);
  EXPECT_EQ(apu->apu_pop_samples(out.data(), out.size(), &rate), 12u);
  EXPECT_EQ(rate, 65536u);
  EXPECT_EQ(apu->apu_pop_samples(out.data(), out.size(), &rate), 0u);
  EXPECT_EQ(rate, 65536u);
}

TEST(GbaApu, MixLimitsAndRouting) {
  struct Case {
    const char* name;
    uint8_t routing;  // SOUNDCNT_L high byte
    int32_t expected;
  };
  // All four PSG outputs forced to +15 through square waves held high: duty 3 position 1.
  const Case cases[] = {
      {"both sides", 0xFF, 32767},
      {"left only", 0xF0, 32767},
      {"one channel both sides", 0x11, 15 * 600},
      {"one channel right only", 0x01, 15 * 600},
      {"not routed", 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto apu = std::make_unique<GbaApu>();
    apu->master_enable = 1;
    apu->psg_volume_code = 2;
    apu->apu_write_reg(0x81, c.routing);
    for (SquareChannel* ch : {&apu->square1, &apu->square2}) {
      ch->enabled = 1;
      ch->volume = 15;
      ch->duty = 3;
      ch->duty_position = 1;
      ch->frequency = 0;  // 32,768-cycle steps: the position stays put for the test
    }
    // Wave: nibble 15 at full volume gives +15; noise: LFSR bit 0 clear gives +volume.
    apu->wave.enabled = apu->wave.dac_enable = 1;
    apu->wave.volume_code = 1;
    std::fill(std::begin(apu->wave.wave_ram), std::end(apu->wave.wave_ram), 0xFF);
    apu->noise.enabled = 1;
    apu->noise.volume = 15;
    apu->noise.lfsr = 0x7FFE;
    apu->noise.shift = 15;
    apu->noise.divide_ratio = 7;
    int16_t channels[4];
    EXPECT_EQ(std::clamp(apu->apu_mix_psg(channels), -32767, 32767), c.expected);
    if (c.routing == 0xFF) {
      EXPECT_EQ(apu->apu_mix_psg(nullptr), 36000);  // the ring limits it
    }
  }

  auto fifo = std::make_unique<GbaApu>();
  fifo->apu_advance(1);
  std::vector<int16_t> drain = pop_all(*fifo);
  fifo->apu_write_reg(0x84, 0x80);
  fifo->apu_write_reg(0x82, 0x0C);  // both full volume
  fifo->apu_write_reg(0x83, 0x33);  // both to both sides
  EXPECT_EQ(fifo->apu_direct_sound_part(-128, -128), -49152);
  std::fill(std::begin(fifo->fifo_a.batch_samples), std::end(fifo->fifo_a.batch_samples), -128);
  std::fill(std::begin(fifo->fifo_b.batch_samples), std::end(fifo->fifo_b.batch_samples), -128);
  fifo->apu_advance(1024);
  const std::vector<int16_t> out = pop_all(*fifo);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], -32767);
}

// The PSG part over every routed sum, master volume and PSG volume code: both divisions truncate toward
// zero, so negative sums come out as the mirror of positive ones.
TEST(GbaApu, PsgPartTruncatesTowardZero) {
  constexpr int32_t kDivisor[3] = {4, 2, 1};
  for (int32_t sum = -60; sum <= 60; ++sum) {
    for (int32_t master = 0; master <= 14; ++master) {
      for (uint8_t code = 0; code < 4; ++code) {
        const int32_t scaled = sum * master / 14;
        const int32_t want = code == 3 ? 0 : scaled / kDivisor[code] * 600;
        ASSERT_EQ(apu_psg_part(sum, master, code), want) << sum << " " << master << " " << int{code};
        ASSERT_EQ(apu_psg_part(-sum, master, code), -want) << sum << " " << master << " " << int{code};
      }
    }
  }
}

TEST(GbaApu, MasterEnableSilencesAndStopsThePsg) {
  auto apu = std::make_unique<GbaApu>();
  apu->apu_write_reg(0x84, 0x80);
  apu->apu_write_reg16(0x80, 0x1177);  // channel 1 both sides, full master volume
  apu->apu_write_reg(0x82, 0x02);
  apu->apu_write_reg(0x63, 0xF0);  // volume 15, no envelope
  apu->apu_write_reg(0x65, 0x87);  // trigger, frequency 0x700
  apu->apu_advance(16 * 1024);
  std::vector<int16_t> out = pop_all(*apu);
  EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);

  apu->apu_write_reg(0x84, 0x00);
  EXPECT_EQ(apu->square1.enabled, 0);
  apu->apu_write_reg(0x84, 0x80);  // back on: channel 1 needs a new trigger
  apu->apu_advance(16 * 1024);
  out = pop_all(*apu);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(GbaApu, CopyTraceStartsAtTheOldestHeld) {
  auto apu = std::make_unique<GbaApu>();
  apu->apu_write_reg(0x89, 0xC0);  // 16 samples per batch
  const uint64_t batches = (kApuTraceSize + 1000) / 16;
  for (uint64_t i = 0; i < batches; ++i) apu->apu_advance(1024);
  std::vector<ApuTraceRecord> out(10);
  uint64_t first = 0;
  EXPECT_EQ(apu->apu_copy_trace(0, 10, out.data(), &first), 10u);
  EXPECT_EQ(first, apu->total_samples - kApuTraceSize);
  EXPECT_EQ(apu->apu_copy_trace(apu->total_samples - 3, 10, out.data(), &first), 3u);
  EXPECT_EQ(apu->apu_copy_trace(apu->total_samples, 10, out.data(), &first), 0u);
  EXPECT_EQ(apu->apu_copy_trace(0, 0, out.data(), &first), 0u);
}

}  // namespace
}  // namespace gba
