// Direct sound: FIFOs filled by word writes and drained by timer overflows, heard in the output ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gba/apu.h"
#include "support/wav_file.h"

namespace gba {
namespace {

// A fresh APU with its batch clock at a batch boundary and nothing in the ring.
std::unique_ptr<GbaApu> fresh_apu(uint16_t soundbias) {
  auto apu = std::make_unique<GbaApu>();
  apu->apu_write_soundbias(soundbias);
  apu->apu_advance(kApuBatchCycles);  // the reset clock completes one batch, then one more
  std::vector<int16_t> drain(kApuRingSize);
  apu->apu_pop_samples(drain.data(), drain.size());
  return apu;
}

uint32_t word_of(const std::vector<int8_t>& bytes, size_t w) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * w + i])) << (8 * i);
  return v;
}

TEST(ApuFifo, TimerDrivenFifoPlaysItsBytesAtTheTimerRate) {
  struct Case {
    const char* name;
    int fifo;
    int timer;
    uint32_t timer_period;  // cycles between overflows
    uint16_t soundbias;
    uint16_t soundcnt_h;
    int scale;  // output per byte value
  };
  const Case cases[] = {
      // FIFO A, full volume, both sides: 4b on each side, (8b / 2) x 48.
      {"A timer 0 13,379 Hz at 32 kHz", 0, 0, 1254, 0x0200, 0x0304, 192},
      {"A timer 1 21,024 Hz at 64 kHz", 0, 1, 798, 0x4200, 0x0704, 192},
      // FIFO B, half volume, right only: (2b / 2) x 48.
      {"B timer 0 10,512 Hz at 32 kHz", 1, 0, 1596, 0x0200, 0x1000, 48},
      {"B timer 1 18,157 Hz at 128 kHz", 1, 1, 924, 0x8200, 0x5000, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto apu = fresh_apu(c.soundbias);
    apu->apu_write_reg(0x84, 0x80);
    apu->apu_write_reg16(0x82, c.soundcnt_h);
    const uint32_t fifo_reg = c.fifo == 0 ? 0xA0 : 0xA4;

    // A known sequence: a ramp with a changing step, so neighbouring bytes always differ.
    std::vector<int8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<int8_t>((i * 37 + (i / 7)) % 251 - 125);
    for (size_t i = 1; i < bytes.size(); ++i)
      if (bytes[i] == bytes[i - 1]) bytes[i] = static_cast<int8_t>(bytes[i] ^ 1);
    size_t next_word = 0;
    for (; next_word < 4; ++next_word) apu->apu_write_reg32(fifo_reg, word_of(bytes, next_word));

    // The timer: overflow k at cycle (k + 1) x period; sound DMA refills four words when asked.
    const uint32_t c_per_sample = apu->cycles_per_sample;
    const size_t overflows = bytes.size() - 64;
    uint64_t now = 0;
    std::vector<int16_t> heard;
    std::vector<int16_t> chunk(kApuRingSize);
    for (size_t k = 0; k < overflows; ++k) {
      const uint64_t at = (k + 1) * static_cast<uint64_t>(c.timer_period);
      apu->apu_advance(static_cast<uint32_t>(at - now));
      now = at;
      const bool wants = apu->apu_fifo_wants_dma(c.fifo);
      apu->apu_timer_overflow(c.timer);
      apu->apu_timer_overflow(1 - c.timer);  // the other timer drives nothing here
      if (wants)
        for (int w = 0; w < 4; ++w) apu->apu_write_reg32(fifo_reg, word_of(bytes, next_word++));
      const size_t n = apu->apu_pop_samples(chunk.data(), chunk.size());
      heard.insert(heard.end(), chunk.begin(), chunk.begin() + n);
    }

    // Sample j plays the last byte taken at or before the sample's own period.
    size_t k = 0;
    size_t mismatches = 0;
    for (size_t j = 0; j < heard.size() && mismatches < 5; ++j) {
      while (k < overflows && (k + 1) * c.timer_period / c_per_sample <= j) ++k;
      const int expected = k == 0 ? 0 : bytes[k - 1] * c.scale;
      if (heard[j] != expected) {
        ++mismatches;
        ADD_FAILURE() << "sample " << j << ": " << heard[j] << ", expected " << expected;
      }
    }
    // The ring ran at 16,777,216 / C samples per second of guest time.
    EXPECT_EQ(heard.size(), now / kApuBatchCycles * apu->apu_samples_per_batch());
    test_support::save_output_on_failure(std::string("fifo_") + std::to_string(&c - cases), heard,
                                         apu->apu_output_rate());
  }
}

TEST(ApuFifo, NinthWordOverwritesTheOldest) {
  auto apu = fresh_apu(0x0200);
  for (uint32_t w = 1; w <= 9; ++w) apu->apu_write_reg32(0xA0, w * 0x01010101u);
  EXPECT_EQ(apu->fifo_a.count, 8);
  EXPECT_FALSE(apu->apu_fifo_wants_dma(0));
  // Words 2..9 remain; each plays its four (equal) bytes.
  for (uint32_t w = 2; w <= 9; ++w) {
    for (int b = 0; b < 4; ++b) {
      apu->apu_timer_overflow(0);
      ASSERT_EQ(apu->fifo_a.batch_samples[0], static_cast<int8_t>(w)) << w;
    }
  }
  EXPECT_TRUE(apu->apu_fifo_wants_dma(0));
  // Halfword and byte writes to the FIFO registers reach nothing.
  apu->apu_write_reg16(0xA4, 0x1234);
  apu->apu_write_reg(0xA5, 0x56);
  EXPECT_EQ(apu->fifo_b.count, 0);
}

TEST(ApuFifo, ResetKeepsTheWordBeingPlayed) {
  auto apu = fresh_apu(0x0200);
  apu->apu_write_reg32(0xA0, 0x04030201);
  apu->apu_write_reg32(0xA0, 0x7F7F7F7F);
  apu->apu_timer_overflow(0);
  EXPECT_EQ(apu->fifo_a.batch_samples[0], 1);
  apu->apu_write_reg(0x83, 0x08);  // reset FIFO A
  EXPECT_EQ(apu->fifo_a.count, 0);
  const int8_t expected[] = {2, 3, 4, 0, 0};
  for (int8_t e : expected) {
    apu->apu_timer_overflow(0);
    EXPECT_EQ(apu->fifo_a.batch_samples[0], e);
  }
}

TEST(ApuFifo, EachFifoFollowsItsTimer) {
  auto apu = fresh_apu(0x0200);
  apu->apu_write_reg(0x83, 0x04);  // A on timer 1, B on timer 0
  apu->apu_write_reg32(0xA0, 0x11111111);
  apu->apu_write_reg32(0xA4, 0x22222222);
  apu->apu_timer_overflow(0);
  EXPECT_EQ(apu->fifo_a.batch_samples[0], 0);
  EXPECT_EQ(apu->fifo_b.batch_samples[0], 0x22);
  apu->apu_timer_overflow(1);
  EXPECT_EQ(apu->fifo_a.batch_samples[0], 0x11);
  apu->apu_timer_overflow(2);
  apu->apu_timer_overflow(3);
  EXPECT_EQ(apu->fifo_a.bytes_left, 3);
  EXPECT_EQ(apu->fifo_b.bytes_left, 3);
}

TEST(ApuFifo, ByteReachesFromItsMomentToTheBatchEnd) {
  struct Case {
    uint16_t soundbias;
    uint32_t at;  // cycles into the batch
    int first_position;
  };
  const Case cases[] = {{0x0200, 1024 - 100, 1}, {0x0200, 0, 0}, {0x0200, 511, 0}, {0x0200, 512, 1},
                        {0xC200, 1024 - 100, 14}, {0x4200, 300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.soundbias << std::dec << " at " << c.at);
    auto apu = fresh_apu(c.soundbias);
    apu->apu_write_reg32(0xA0, 0x5A5A5A5A);
    apu->apu_advance(c.at);
    apu->apu_timer_overflow(0);
    const uint32_t n = apu->apu_samples_per_batch();
    for (uint32_t p = 0; p < n; ++p)
      EXPECT_EQ(apu->fifo_a.batch_samples[p], static_cast<int>(p) >= c.first_position ? 0x5A : 0) << p;
    // The value carries into the next batch.
    apu->apu_advance(kApuBatchCycles);
    for (uint32_t p = 0; p < n; ++p) EXPECT_EQ(apu->fifo_a.batch_samples[p], 0x5A);
  }
}

// A byte taken at every moment of a batch, at every sample period, by both FIFOs from one timer: exactly
// the positions from the sample holding that moment to the batch end take it; the positions before, and
// those past the batch's samples, keep what they held.
TEST(ApuFifo, ByteTakesExactlyTheRestOfTheBatch) {
  for (const uint16_t soundbias : {0x0200, 0x4200, 0x8200, 0xC200}) {
    auto apu = fresh_apu(soundbias);
    apu->apu_write_reg16(0x82, 0x0000);  // both FIFOs on timer 0
    const uint32_t c = apu->cycles_per_sample;
    const uint32_t n = apu->apu_samples_per_batch();
    for (uint32_t clock = 0; clock <= kApuBatchCycles + 1; ++clock) {
      SCOPED_TRACE(testing::Message() << "C " << c << " clock " << clock);
      int8_t before_a[kApuMaxBatchSamples], before_b[kApuMaxBatchSamples];
      for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
        before_a[p] = apu->fifo_a.batch_samples[p] = static_cast<int8_t>(p * 7 + clock);
        before_b[p] = apu->fifo_b.batch_samples[p] = static_cast<int8_t>(-static_cast<int>(p) - clock);
      }
      apu->apu_write_reg32(0xA0, 0x80808000u | (clock & 0x7F));
      apu->apu_write_reg32(0xA4, 0x7F7F7F00u | ((clock + 1) & 0x7F));
      apu->fifo_a.bytes_left = apu->fifo_b.bytes_left = 0;
      apu->batch_clock = clock;
      apu->apu_timer_overflow(0);
      const uint32_t d = clock >= kApuBatchCycles ? 1 : kApuBatchCycles - clock;
      const uint32_t first = n - std::min(n, (d + c - 1) / c);
      for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
        const bool taken = p >= first && p < n;
        ASSERT_EQ(apu->fifo_a.batch_samples[p], taken ? static_cast<int8_t>(clock & 0x7F) : before_a[p]) << p;
        ASSERT_EQ(apu->fifo_b.batch_samples[p], taken ? static_cast<int8_t>((clock + 1) & 0x7F) : before_b[p])
            << p;
      }
      apu->apu_write_reg(0x83, 0x88);  // both FIFOs reset for the next moment
    }
  }
}

// Each trace record of a batch holds the sample the ring got, the four channel outputs and the byte each
// FIFO played at that position.
TEST(ApuFifo, TraceRecordsHoldEachSampleAndItsSources) {
  auto apu = fresh_apu(0xC200);  // 16 samples a batch
  apu->apu_write_reg(0x84, 0x80);
  apu->apu_write_reg16(0x80, 0xFF77);
  apu->apu_write_reg16(0x82, 0x3306);  // FIFO A both sides at full volume, FIFO B right only at half
  apu->apu_write_reg(0x63, 0xF0);       // square 1 at volume 15
  apu->apu_write_reg16(0x64, 0x8000 | 2000);
  apu->apu_write_reg32(0xA0, 0x40302010);
  apu->apu_write_reg32(0xA4, 0xC0B0A090);
  const uint64_t start = apu->total_samples;
  for (int i = 0; i < 4; ++i) {  // four bytes at 230, 460, 690 and 920 cycles into the batch
    apu->apu_advance(230);
    apu->apu_timer_overflow(0);
  }
  int8_t played_a[kApuMaxBatchSamples], played_b[kApuMaxBatchSamples];
  std::copy(std::begin(apu->fifo_a.batch_samples), std::end(apu->fifo_a.batch_samples), played_a);
  std::copy(std::begin(apu->fifo_b.batch_samples), std::end(apu->fifo_b.batch_samples), played_b);
  apu->apu_advance(kApuBatchCycles - apu->batch_clock);
  ASSERT_EQ(apu->total_samples - start, kApuMaxBatchSamples);
  std::vector<ApuTraceRecord> records(kApuMaxBatchSamples);
  uint64_t first = 0;
  ASSERT_EQ(apu->apu_copy_trace(start, records.size(), records.data(), &first), records.size());
  std::vector<int16_t> ring(kApuMaxBatchSamples);
  ASSERT_EQ(apu->apu_pop_samples(ring.data(), ring.size()), ring.size());
  bool square_heard = false;
  for (uint32_t p = 0; p < kApuMaxBatchSamples; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(records[p].sample, ring[p]);
    EXPECT_EQ(records[p].fifo_a, played_a[p]);
    EXPECT_EQ(records[p].fifo_b, played_b[p]);
    EXPECT_EQ(records[p].channels[0], apu->batch_channels[p][0]);
    EXPECT_EQ(records[p].channels[1], 0);
    square_heard |= records[p].channels[0] != 0;
    const int32_t psg = apu_psg_part(records[p].channels[0], 14, 2);
    EXPECT_EQ(records[p].sample, std::clamp(psg + apu->apu_direct_sound_part(played_a[p], played_b[p]), -32767, 32767));
  }
  EXPECT_TRUE(square_heard);
  EXPECT_NE(played_a[0], played_a[kApuMaxBatchSamples - 1]);
}

// With the FIFO trace on, each byte taken leaves a record of when and where it landed: the samples made so
// far, the FIFO, the cycles left in the batch, the first position it reached, the batch's samples, the
// words still queued and the bytes left in the word before this one.
TEST(ApuFifo, TraceRecordsEveryByteTaken) {
  auto apu = fresh_apu(0x4200);  // 4 samples a batch, 256 cycles each
  apu->fifo_trace_on = true;
  const uint64_t start = apu->total_samples;
  apu->apu_write_reg16(0x82, 0x4000);  // FIFO A on timer 0, FIFO B on timer 1
  apu->apu_write_reg32(0xA0, 0x44332211);
  apu->apu_write_reg32(0xA0, 0x88776655);
  apu->apu_write_reg32(0xA4, 0xDDCCBBAA);
  apu->apu_advance(300);
  apu->apu_timer_overflow(0);
  apu->apu_timer_overflow(1);
  apu->apu_advance(700);
  apu->apu_timer_overflow(0);
  apu->apu_advance(24);  // the batch completes
  apu->apu_timer_overflow(0);
  struct Want {
    uint8_t fifo;
    uint32_t cycles_left, first_position;
    uint8_t words_left, bytes_left;
    int8_t value;
  };
  const Want wants[] = {{0, 724, 1, 1, 4, 0x11}, {1, 724, 1, 0, 4, static_cast<int8_t>(0xAA)},
                        {0, 24, 3, 1, 3, 0x22}, {0, 1024, 0, 1, 2, 0x33}};
  ASSERT_EQ(apu->fifo_trace_count, std::size(wants));
  for (uint32_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(i);
    const ApuFifoTraceRecord r = apu->apu_fifo_trace_entry(i);
    EXPECT_EQ(r.total_samples - start, i < 3 ? 0u : 4u);
    EXPECT_EQ(r.fifo, wants[i].fifo);
    EXPECT_EQ(r.cycles_left, wants[i].cycles_left);
    EXPECT_EQ(r.first_position, wants[i].first_position);
    EXPECT_EQ(r.samples_per_batch, 4u);
    EXPECT_EQ(r.words_left, wants[i].words_left);
    EXPECT_EQ(r.bytes_left, wants[i].bytes_left);
    EXPECT_EQ(r.value, wants[i].value);
  }
}

// Every routing and volume of both FIFOs over the whole byte range: each side a FIFO is routed to adds
// its scaled byte, and the two sides' sum is halved toward zero.
TEST(ApuFifo, DirectSoundPartFollowsRoutingAndVolume) {
  auto apu = std::make_unique<GbaApu>();
  for (uint32_t control = 0; control < 64; ++control) {
    apu->direct_a = {static_cast<uint8_t>(control & 1), static_cast<uint8_t>((control >> 1) & 1), 0,
                     static_cast<uint8_t>((control >> 2) & 1)};
    apu->direct_b = {static_cast<uint8_t>((control >> 3) & 1), static_cast<uint8_t>((control >> 4) & 1), 0,
                     static_cast<uint8_t>((control >> 5) & 1)};
    for (int32_t a = -128; a < 128; a += 5) {
      for (int32_t b = -128; b < 128; b += 3) {
        const int32_t sa = a * (apu->direct_a.full_volume ? 4 : 2);
        const int32_t sb = b * (apu->direct_b.full_volume ? 4 : 2);
        const int32_t left = (apu->direct_a.left ? sa : 0) + (apu->direct_b.left ? sb : 0);
        const int32_t right = (apu->direct_a.right ? sa : 0) + (apu->direct_b.right ? sb : 0);
        ASSERT_EQ(apu->apu_direct_sound_part(a, b), (left + right) / 2 * 48)
            << "control " << control << " a " << a << " b " << b;
      }
    }
  }
}

}  // namespace
}  // namespace gba
