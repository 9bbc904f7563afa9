// Direct-sound FIFOs A and B: eight words each, filled by word writes and sound DMA, drained one byte per
// overflow of the timer each one selects.
#include <algorithm>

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

bool GbaApu::apu_fifo_wants_dma(int fifo) const { return (fifo == 0 ? fifo_a : fifo_b).count < 4; }

void GbaApu::apu_timer_overflow(int timer) {
  if (direct_a.timer_select == timer) take_fifo_byte(fifo_a, 0);
  if (direct_b.timer_select == timer) take_fifo_byte(fifo_b, 1);
}

void GbaApu::take_fifo_byte(DirectSoundFifo& fifo, uint8_t which) {
  if (fifo.bytes_left == 0 && fifo.count > 0) {
    fifo.current_word = fifo.words[fifo.read_index];
    fifo.read_index = (fifo.read_index + 1) & 7;
    --fifo.count;
    fifo.bytes_left = 4;
  }
  const int8_t value = static_cast<int8_t>(fifo.current_word & 0xFF);
  const uint8_t bytes_before = fifo.bytes_left;

  // The byte holds from the sample that contains this moment to the end of the batch.
  const uint32_t n = apu_samples_per_batch();
  const uint32_t d = batch_clock >= kApuBatchCycles ? 1 : kApuBatchCycles - batch_clock;
  const uint32_t reach = std::min(n, samples_in(cycles_per_sample + d - 1));
  std::fill(fifo.batch_samples + (n - reach), fifo.batch_samples + n, value);

  if (apu_fifo_trace_enabled()) {
    if (fifo_trace.empty()) fifo_trace.assign(kApuFifoTraceSize, ApuFifoTraceRecord{});
    ApuFifoTraceRecord& r = fifo_trace[fifo_trace_write];
    r.total_samples = total_samples;
    r.fifo = which;
    r.cycles_left = d;
    r.first_position = n - reach;
    r.samples_per_batch = n;
    r.words_left = fifo.count;
    r.bytes_left = bytes_before;
    r.value = value;
    fifo_trace_write = (fifo_trace_write + 1) % kApuFifoTraceSize;
    if (fifo_trace_count < kApuFifoTraceSize) ++fifo_trace_count;
  }

  if (fifo.bytes_left > 0) {
    fifo.current_word >>= 8;
    --fifo.bytes_left;
  }
}

}  // namespace gba
