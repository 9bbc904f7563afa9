// Direct-sound FIFOs A and B: eight words each, filled by word writes and sound DMA, drained one byte per
// overflow of the timer each one selects.
#include <algorithm>
#include <cstring>

#include "gba/apu.h"

namespace gba {

void GbaApu::push_fifo_word(DirectSoundFifo& fifo, uint32_t word) {
  fifo.words[fifo.write_index] = word;
  fifo.write_index = (fifo.write_index + 1) & 7;
  if (fifo.count < 8) {
    ++fifo.count;
  } else {
    // Full: the oldest word is lost.
    fifo.read_index = (fifo.read_index + 1) & 7;
  }
}

// The word being played out and its remaining bytes survive a reset.
void GbaApu::reset_fifo(DirectSoundFifo& fifo) {
  fifo.write_index = 0;
  fifo.read_index = 0;
  fifo.count = 0;
}

namespace {

// Bytes [first, n) of a FIFO's 16 batch samples set to `value`, the others kept: two masked word stores
// instead of a fill call for a run of a byte or two.
struct ByteRanges {
  uint64_t below[kApuMaxBatchSamples + 1][2];  // the first k bytes set
  constexpr ByteRanges() : below() {
    for (uint32_t k = 0; k <= kApuMaxBatchSamples; ++k) {
      for (uint32_t i = 0; i < k; ++i) below[k][i / 8] |= uint64_t{0xFF} << (8 * (i % 8));
    }
  }
};
constexpr ByteRanges kByteRanges;

inline void hold_from(int8_t* samples, uint32_t first, uint32_t n, int8_t value) {
  const uint64_t pattern = uint64_t{0x0101010101010101} * static_cast<uint8_t>(value);
  for (uint32_t half = 0; half < 2; ++half) {
    const uint64_t mask = kByteRanges.below[n][half] & ~kByteRanges.below[first][half];
    uint64_t word;
    std::memcpy(&word, samples + 8 * half, sizeof word);
    word = (word & ~mask) | (pattern & mask);
    std::memcpy(samples + 8 * half, &word, sizeof word);
  }
}

}  // namespace

inline void GbaApu::take_fifo_byte(DirectSoundFifo& fifo, uint8_t which, uint32_t n, uint32_t first, uint32_t d) {
  if (fifo.bytes_left == 0 && fifo.count > 0) {
    fifo.current_word = fifo.words[fifo.read_index];
    fifo.read_index = (fifo.read_index + 1) & 7;
    --fifo.count;
    fifo.bytes_left = 4;
  }
  const int8_t value = static_cast<int8_t>(fifo.current_word & 0xFF);
  hold_from(fifo.batch_samples, first, n, value);
  if (__builtin_expect(fifo_trace_on, 0)) record_fifo_byte(fifo, which, n, first, d, value);
  if (fifo.bytes_left > 0) {
    fifo.current_word >>= 8;
    --fifo.bytes_left;
  }
}

[[gnu::cold, gnu::noinline]] void GbaApu::record_fifo_byte(const DirectSoundFifo& fifo, uint8_t which,
                                                           uint32_t n, uint32_t first, uint32_t d,
                                                           int8_t value) {
  if (fifo_trace.empty()) fifo_trace.assign(kApuFifoTraceSize, ApuFifoTraceRecord{});
  ApuFifoTraceRecord& r = fifo_trace[fifo_trace_write];
  r.total_samples = total_samples;
  r.fifo = which;
  r.cycles_left = d;
  r.first_position = first;
  r.samples_per_batch = n;
  r.words_left = fifo.count;
  r.bytes_left = fifo.bytes_left;
  r.value = value;
  fifo_trace_write = (fifo_trace_write + 1) % kApuFifoTraceSize;
  if (fifo_trace_count < kApuFifoTraceSize) ++fifo_trace_count;
}

void GbaApu::apu_timer_overflow(int timer) {
  const bool a = direct_a.timer_select == timer;
  const bool b = direct_b.timer_select == timer;
  if (!(a | b)) return;
  // The byte holds from the sample that contains this moment to the end of the batch.
  const uint32_t d = batch_clock >= kApuBatchCycles ? 1 : kApuBatchCycles - batch_clock;
  const uint32_t c = cycles_per_sample;
  uint32_t n, reach;
  if (__builtin_expect(c != 0 && (c & (c - 1)) == 0, 1)) {
    // Every SOUNDBIAS makes the sample period a power of two: both counts by one shift.
    const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(c));
    n = std::clamp<uint32_t>(kApuBatchCycles >> shift, 1, kApuMaxBatchSamples);
    reach = std::min(n, (c + d - 1) >> shift);
  } else {
    n = apu_samples_per_batch();
    reach = std::min(n, samples_in(c + d - 1));
  }
  if (a) take_fifo_byte(fifo_a, 0, n, n - reach, d);
  if (b) take_fifo_byte(fifo_b, 1, n, n - reach, d);
}

}  // namespace gba
