// The four PSG channels, each advanced by one output sample (C CPU cycles) per call. Envelope, length and
// sweep timers count output samples at rate R = 16,777,216 / C.
#include "gba/apu.h"

namespace gba {

namespace {

constexpr uint8_t kDutyTable[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

constexpr uint32_t kNoiseDivisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};

// Envelope at 64 Hz x period.
template <typename Channel>
void step_envelope(Channel& ch, uint32_t rate) {
  if (ch.env_period == 0) return;
  if (++ch.env_counter < (rate >> 6) * ch.env_period) return;
  ch.env_counter = 0;
  if (ch.env_increase) {
    if (ch.volume < 15) ++ch.volume;
  } else if (ch.volume > 0) {
    --ch.volume;
  }
}

// Length at 256 Hz.
template <typename Channel>
void step_length(Channel& ch, uint32_t rate) {
  if (!ch.length_enable) return;
  if (++ch.length_counter < (rate >> 8)) return;
  ch.length_counter = 0;
  if (ch.length == 0) return;
  if (--ch.length == 0) ch.enabled = 0;
}

}  // namespace

int32_t GbaApu::step_square(SquareChannel& ch, bool has_sweep) {
  uint32_t period = 32768 - 16u * ch.frequency;
  if (period == 0) period = 16;
  ch.phase += cycles_per_sample;
  if (ch.phase >= period) {
    ch.duty_position = static_cast<uint8_t>((ch.duty_position + ch.phase / period) & 7);
    ch.phase %= period;
  }
  step_envelope(ch, sample_rate);
  step_length(ch, sample_rate);
  // Sweep at 128 Hz x period.
  if (has_sweep && ch.sweep_period != 0 && ++ch.sweep_counter >= (sample_rate >> 7) * ch.sweep_period) {
    ch.sweep_counter = 0;
    const uint32_t delta = ch.frequency >> ch.sweep_shift;
    if (ch.sweep_decrease) {
      if (delta <= ch.frequency) ch.frequency = static_cast<uint16_t>(ch.frequency - delta);
    } else if (ch.frequency + delta > 2047) {
      ch.enabled = 0;
    } else {
      ch.frequency = static_cast<uint16_t>(ch.frequency + delta);
    }
  }
  if (!ch.enabled) return 0;
  return kDutyTable[ch.duty][ch.duty_position] ? ch.volume : -static_cast<int32_t>(ch.volume);
}

int32_t GbaApu::step_wave() {
  WaveChannel& ch = wave;
  if (!ch.enabled || !ch.dac_enable) return 0;
  uint32_t period = 16384 - 8u * ch.frequency;
  if (period == 0) period = 8;
  const uint32_t steps = ch.two_banks ? 64 : 32;
  ch.phase += cycles_per_sample;
  if (ch.phase >= period) {
    ch.position = static_cast<uint8_t>((ch.position + ch.phase / period) % steps);
    ch.phase %= period;
  }
  step_length(ch, sample_rate);
  if (!ch.enabled) return 0;

  const uint32_t index = ((static_cast<uint32_t>(ch.position) - 32u * ch.bank_select) >> 1) & 31;
  const uint8_t byte = ch.wave_ram[index];
  const int32_t nibble = (ch.position & 1) ? (byte & 0xF) : (byte >> 4);
  const int32_t level = 2 * nibble - 15;
  if (ch.force_75) return level * 3 / 4;
  switch (ch.volume_code) {
    case 1:
      return level;
    case 2:
      return level / 2;
    case 3:
      return level / 4;
    default:
      return 0;
  }
}

// Each step shifts the register right and feeds bit 0 XOR bit 1 in at bit 14 (and, 7 wide, at bit 6 as
// well). The bits fed in over the next k steps are bits 0..k-1 of x XOR x >> 1 as long as they come from
// bits still in place: up to 14 steps at once 15 wide, up to 6 at once 7 wide, where bits 7-14 are an
// 8-bit shift register fed with the same bits.
uint16_t noise_lfsr_advance(uint16_t lfsr, bool width7, uint64_t steps) {
  uint32_t x = lfsr;
  while (steps != 0) {
    if (width7) {
      const uint32_t k = steps < 6 ? static_cast<uint32_t>(steps) : 6;
      const uint32_t fed = (x ^ (x >> 1)) & ((1u << k) - 1);
      const uint32_t low = ((x & 0x7F) >> k) | (fed << (7 - k));
      const uint32_t high = ((x >> 7) >> k) | (fed << (8 - k));
      x = low | (high << 7);
      steps -= k;
    } else {
      const uint32_t k = steps < 14 ? static_cast<uint32_t>(steps) : 14;
      const uint32_t fed = (x ^ (x >> 1)) & ((1u << k) - 1);
      x = (x >> k) | (fed << (15 - k));
      steps -= k;
    }
  }
  return static_cast<uint16_t>(x);
}

int32_t GbaApu::step_noise() {
  NoiseChannel& ch = noise;
  uint32_t period = (kNoiseDivisor[ch.divide_ratio] << ch.shift) * 4;
  if (period == 0) period = 4;
  ch.phase += cycles_per_sample;
  if (ch.phase >= period) {
    // Divide ratios 0, 1, 2 and 4 make the period a power of two: no division then.
    const bool power_of_two = (period & (period - 1)) == 0;
    const uint32_t steps = power_of_two ? ch.phase >> __builtin_ctz(period) : ch.phase / period;
    ch.lfsr = noise_lfsr_advance(ch.lfsr, ch.width7 != 0, steps);
    ch.phase = power_of_two ? ch.phase & (period - 1) : ch.phase % period;
  }
  step_envelope(ch, sample_rate);
  step_length(ch, sample_rate);
  if (!ch.enabled) return 0;
  return (ch.lfsr & 1) ? -static_cast<int32_t>(ch.volume) : ch.volume;
}

}  // namespace gba
