// The sound unit inside the bus: four PSG channels stepped once per output sample, the two direct-sound
// FIFOs, and the mixer that fills a mono signed 16-bit ring in batches of 1,024 CPU cycles. The ring runs
// at 16,777,216 / C samples per second, C being the cycles per sample that SOUNDBIAS selects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gba/mp2k_shadow.h"

namespace gba {

inline constexpr uint32_t kApuBatchCycles = 1024;
inline constexpr uint32_t kApuMaxBatchSamples = 16;
inline constexpr uint32_t kApuRingSize = 16384;
inline constexpr uint32_t kApuTraceSize = 262144;
inline constexpr uint32_t kApuFifoTraceSize = 1024;
inline constexpr uint32_t kApuCpuHz = 16777216;

struct SquareChannel {
  uint8_t enabled = 0;
  uint8_t duty = 2;
  uint8_t length = 64;
  uint8_t length_enable = 0;
  uint8_t env_initial = 0;
  uint8_t env_increase = 0;
  uint8_t env_period = 0;
  uint8_t volume = 0;
  uint16_t frequency = 0;
  uint32_t phase = 0;
  uint8_t duty_position = 0;
  uint32_t env_counter = 0;
  uint32_t length_counter = 0;
  // Channel 1 only.
  uint8_t sweep_shift = 0;
  uint8_t sweep_decrease = 0;
  uint8_t sweep_period = 0;
  uint32_t sweep_counter = 0;
};

struct WaveChannel {
  uint8_t enabled = 0;
  uint8_t dac_enable = 0;
  uint8_t two_banks = 0;
  uint8_t bank_select = 0;
  uint16_t length = 256;
  uint8_t length_enable = 0;
  uint8_t volume_code = 0;
  uint8_t force_75 = 0;
  uint16_t frequency = 0;
  uint32_t phase = 0;
  uint8_t position = 0;
  uint32_t length_counter = 0;
  uint8_t wave_ram[32] = {};  // bank 0 = bytes 0-15, bank 1 = 16-31; high nibble first
};

struct NoiseChannel {
  uint8_t enabled = 0;
  uint8_t length = 64;
  uint8_t length_enable = 0;
  uint8_t env_initial = 0;
  uint8_t env_increase = 0;
  uint8_t env_period = 0;
  uint8_t volume = 0;
  uint8_t divide_ratio = 0;
  uint8_t width7 = 0;
  uint8_t shift = 0;
  uint16_t lfsr = 0x7FFF;
  uint32_t phase = 0;
  uint32_t env_counter = 0;
  uint32_t length_counter = 0;
};

struct DirectSoundFifo {
  uint32_t words[8] = {};
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t count = 0;
  uint32_t current_word = 0;  // shifted right by 8 after each byte
  uint8_t bytes_left = 0;
  int8_t batch_samples[kApuMaxBatchSamples] = {};  // the FIFO's output at each position of the batch
};

// One direct-sound channel's routing and volume (SOUNDCNT_H).
struct DirectSoundControl {
  uint8_t left = 0;
  uint8_t right = 0;
  uint8_t timer_select = 0;
  uint8_t full_volume = 0;
};

// Output sample, channels 1-4, FIFO A byte, FIFO B byte.
struct ApuTraceRecord {
  int16_t sample = 0;
  int16_t channels[4] = {};
  int16_t fifo_a = 0;
  int16_t fifo_b = 0;
};

struct ApuFifoTraceRecord {
  uint64_t total_samples = 0;
  uint8_t fifo = 0;
  uint32_t cycles_left = 0;
  uint32_t first_position = 0;
  uint32_t samples_per_batch = 0;
  uint8_t words_left = 0;
  uint8_t bytes_left = 0;  // before this byte was consumed
  int8_t value = 0;
};

struct ApuFifoView {
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t count = 0;
  uint32_t current_word = 0;
  uint8_t bytes_left = 0;
  int8_t batch_samples[kApuMaxBatchSamples] = {};
};

// FIFO A and B values (byte units) routed and scaled: each counts once per side it is routed to.
struct DirectSoundGains {
  int32_t a;
  int32_t b;
};

// The PSG part of one sample: the routed channels' sum at the master volumes (left + right, 0-14) and
// the PSG volume code (1/4, 1/2, 1/1, 0), 600 per unit.
inline int32_t apu_psg_part(int32_t sum, int32_t master, uint8_t volume_code) {
  const int32_t p = sum * master / 14;
  // Constant divisors, so that no sample pays for a division instruction.
  switch (volume_code) {
    case 0:
      return p / 4 * 600;
    case 1:
      return p / 2 * 600;
    case 2:
      return p * 600;
    default:
      return 0;
  }
}

// The noise channel's shift register after `steps` steps, 15 or 7 bits wide.
uint16_t noise_lfsr_advance(uint16_t lfsr, bool width7, uint64_t steps);

// TESSARINE_AUDIO_FIFO_TRACE: set, non-empty and not starting with "0"; read once.
bool apu_fifo_trace_enabled();

class GbaApu {
 public:
  GbaApu();
  ~GbaApu();
  GbaApu(const GbaApu&) = delete;
  GbaApu& operator=(const GbaApu&) = delete;

  void apu_reset();

  // Clock side.
  uint32_t apu_cycles_to_batch() const { return batch_clock >= kApuBatchCycles ? 1 : kApuBatchCycles - batch_clock; }
  void apu_advance(uint32_t cycles) {
    // Most chunks end inside a batch.
    if (batch_clock < kApuBatchCycles && cycles < kApuBatchCycles - batch_clock) {
      batch_clock += cycles;
      return;
    }
    apu_advance_batches(cycles);
  }
  uint32_t apu_samples_per_batch() const {
    const uint32_t n = samples_in(kApuBatchCycles);
    return n < 1 ? 1 : (n > kApuMaxBatchSamples ? kApuMaxBatchSamples : n);
  }
  // Whole output samples in `cycles`; every SOUNDBIAS makes the sample period a power of two.
  uint32_t samples_in(uint32_t cycles) const {
    const uint32_t c = cycles_per_sample;
    return c != 0 && (c & (c - 1)) == 0 ? cycles >> __builtin_ctz(c) : cycles / c;
  }

  // Register writes for I/O offsets 0x60-0xAF; the register file keeps the bytes for reads.
  void apu_write_reg(uint32_t offset, uint8_t value);
  void apu_write_reg16(uint32_t offset, uint16_t value);
  void apu_write_reg32(uint32_t offset, uint32_t value);
  void apu_write_soundbias(uint16_t value);

  // Direct-sound FIFO side of the timers: fifo 0 = A, 1 = B; timer 0 or 1.
  bool apu_fifo_wants_dma(int fifo) const { return (fifo == 0 ? fifo_a : fifo_b).count < 4; }
  void apu_timer_overflow(int timer);

  // Host side. Samples are mono at apu_output_rate() per second. The overload with `rate_out` stops at a
  // change of rate, so every block it hands out plays at the one rate it reports.
  uint32_t apu_output_rate() const { return kApuCpuHz / cycles_per_sample; }
  size_t apu_samples_available() const;
  size_t apu_pop_samples(int16_t* out, size_t n);
  size_t apu_pop_samples(int16_t* out, size_t n, uint32_t* rate_out);

  // Debug views.
  size_t apu_copy_trace(uint64_t from, size_t max, ApuTraceRecord* out, uint64_t* first_out) const;
  ApuFifoTraceRecord apu_fifo_trace_entry(uint32_t i) const;
  ApuFifoView apu_fifo_view(int fifo) const;

  // Sound-driver shadow: armed once by the run driver after the cartridge is loaded.
  void mp2k_shadow_arm(const std::vector<Mp2kDriverMatch>& drivers, const uint8_t* image, uint64_t image_size,
                       const uint8_t* ewram, uint32_t ewram_size, const uint8_t* iwram, uint32_t iwram_size,
                       bool default_on);
  // To be called after every snapshot load or rewind: the output rate is derived again from the loaded
  // sample period, and the shadow drops what it learnt from the old timeline (channels, histories, lock)
  // and keeps its calibrated gain.
  void apu_state_loaded();

  // Rendering steps, public for the tests and the benchmark.
  void apu_catch_up();
  void apu_produce_batch();
  // The PSG part of one sample (channels advance); fills `channels_out[4]` when given.
  int32_t apu_mix_psg(int16_t* channels_out);
  // The direct-sound part for FIFO values a and b (FIFO A and FIFO B, in byte units).
  int32_t apu_direct_sound_part(int32_t a, int32_t b) const;
  float apu_direct_sound_part(float a, float b) const;

  // Channel steps, once per output sample.
  int32_t step_wave();
  int32_t step_noise();

  // Positions [from, to) of the batch as apu_mix_psg makes each, a silent channel advanced over all of them
  // at once.
  void apu_render_psg(uint32_t from, uint32_t to);

  SquareChannel square1;
  SquareChannel square2;
  WaveChannel wave;
  NoiseChannel noise;

  uint8_t master_enable = 0;
  uint8_t master_left = 7;
  uint8_t master_right = 7;
  uint8_t route_left[4] = {};
  uint8_t route_right[4] = {};
  uint8_t psg_volume_code = 1;

  DirectSoundFifo fifo_a;
  DirectSoundFifo fifo_b;
  DirectSoundControl direct_a;
  DirectSoundControl direct_b;

  uint16_t soundbias = 0x0200;
  uint32_t cycles_per_sample = 512;
  uint32_t sample_rate = kApuCpuHz / 512;
  uint32_t batch_clock = kApuBatchCycles;  // cycles into the current batch

  std::vector<int16_t> ring;
  uint64_t ring_write = 0;
  uint64_t ring_read = 0;
  uint64_t total_samples = 0;
  std::vector<ApuTraceRecord> trace;

  // The current batch: the PSG part and channel outputs of the positions rendered so far (register
  // writes render up to the moment of the write); the FIFO or shadow part is added for every position
  // when the batch completes, so a write in mid-batch never splices two direct-sound sources.
  int32_t batch_psg[kApuMaxBatchSamples] = {};
  uint8_t batch_master[kApuMaxBatchSamples] = {};
  int16_t batch_channels[kApuMaxBatchSamples][4] = {};
  int16_t batch_samples[kApuMaxBatchSamples] = {};
  uint32_t batch_position = 0;

  std::vector<ApuFifoTraceRecord> fifo_trace;
  bool fifo_trace_on = apu_fifo_trace_enabled();
  uint32_t fifo_trace_write = 0;
  uint32_t fifo_trace_count = 0;

  // Output-rate changes still ahead of the read index: the first sample sequence at each rate.
  struct RateMark {
    uint64_t first_sequence;
    uint32_t rate;
  };
  RateMark rate_marks[4] = {};
  uint32_t rate_mark_count = 0;
  uint32_t unread_rate = kApuCpuHz / 512;  // rate of the unread samples before the first mark

  Mp2kShadow shadow;
  GuestMemoryView shadow_view;
  uint8_t shadow_armed = 0;
  uint64_t shadow_samples = 0;
  uint32_t shadow_capture_counter = 0;
  uint32_t shadow_capture_period = 546;
  std::string shadow_message;

 private:
  // One byte of `fifo` into positions [first, n) of the batch, `d` cycles before the batch ends.
  void take_fifo_byte(DirectSoundFifo& fifo, uint8_t which, uint32_t n, uint32_t first, uint32_t d);
  void record_fifo_byte(const DirectSoundFifo& fifo, uint8_t which, uint32_t n, uint32_t first, uint32_t d,
                        int8_t value);
  void push_fifo_word(DirectSoundFifo& fifo, uint32_t word);
  void reset_fifo(DirectSoundFifo& fifo);
  void trigger_square(SquareChannel& ch);
  void trigger_wave();
  void trigger_noise();
  void rate_changed();
  void apu_advance_batches(uint32_t cycles);
  void push_sample(int16_t sample, const ApuTraceRecord& record);
  void step_channels(int32_t* out, uint32_t c, uint32_t rate, bool silent1, bool silent2, bool silent3,
                     bool silent4);
  void produce_shadowed(uint32_t n, const DirectSoundGains& gains);
  template <uint32_t N>
  void produce_fixed_batch();
  void produce_mixed(uint32_t n, const DirectSoundGains& gains);
  void produce_master_off(uint32_t n);
  void produce_master_off_batches(uint64_t batches);
};

}  // namespace gba
