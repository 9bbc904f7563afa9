// The four PSG channels, each advanced by one output sample (C CPU cycles) per call. Envelope, length and
// sweep timers count output samples at rate R = 16,777,216 / C.
#include <algorithm>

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

namespace gba {

namespace {

// Whether a counter that steps once per sample comes due within `n` samples (it does at the sample where
// it reaches `limit`).
bool due_within(bool on, uint32_t counter, uint32_t limit, uint32_t n) {
  return on && uint64_t{counter} + n >= limit;
}

}  // namespace

// A silent channel still turns its duty position and counts its timers; while none of the timers comes
// due and the phase is a proper one, n samples add up to one step of n x C cycles.
void GbaApu::run_square(SquareChannel& ch, bool has_sweep, uint32_t n, int32_t* out) {
  const uint32_t c = cycles_per_sample;
  const bool env_on = ch.env_period != 0;
  const bool length_on = ch.length_enable != 0;
  const bool sweep_on = has_sweep && ch.sweep_period != 0;
  const uint32_t env_limit = (sample_rate >> 6) * ch.env_period;
  const uint32_t length_limit = sample_rate >> 8;
  const uint32_t sweep_limit = (sample_rate >> 7) * ch.sweep_period;
  uint32_t period = 32768 - 16u * ch.frequency;
  if (period == 0) period = 16;

  if (!ch.enabled && ch.phase < period && !due_within(env_on, ch.env_counter, env_limit, n) &&
      !due_within(length_on, ch.length_counter, length_limit, n) &&
      !due_within(sweep_on, ch.sweep_counter, sweep_limit, n)) {
    const uint32_t phase = ch.phase + n * c;
    if (phase >= period) {
      ch.duty_position = static_cast<uint8_t>((ch.duty_position + phase / period) & 7);
      ch.phase = phase % period;
    } else {
      ch.phase = phase;
    }
    if (env_on) ch.env_counter += n;
    if (length_on) ch.length_counter += n;
    if (sweep_on) ch.sweep_counter += n;
    std::fill(out, out + n, 0);
    return;
  }

  const uint8_t* duty = kDutyTable[ch.duty];
  uint32_t phase = ch.phase;
  uint32_t position = ch.duty_position;
  uint32_t env_counter = ch.env_counter;
  uint32_t length_counter = ch.length_counter;
  uint32_t sweep_counter = ch.sweep_counter;
  uint32_t volume = ch.volume;
  uint32_t frequency = ch.frequency;
  uint32_t length = ch.length;
  bool enabled = ch.enabled != 0;
  for (uint32_t i = 0; i < n; ++i) {
    phase += c;
    if (phase >= period) {
      if (phase - period < period) {
        phase -= period;
        ++position;
      } else {
        position += phase / period;
        phase %= period;
      }
      position &= 7;
    }
    if (env_on && ++env_counter >= env_limit) {
      env_counter = 0;
      if (ch.env_increase) {
        if (volume < 15) ++volume;
      } else if (volume > 0) {
        --volume;
      }
    }
    if (length_on && ++length_counter >= length_limit) {
      length_counter = 0;
      if (length != 0 && --length == 0) enabled = false;
    }
    if (sweep_on && ++sweep_counter >= sweep_limit) {
      sweep_counter = 0;
      const uint32_t delta = frequency >> ch.sweep_shift;
      if (ch.sweep_decrease) {
        if (delta <= frequency) frequency -= delta;
      } else if (frequency + delta > 2047) {
        enabled = false;
      } else {
        frequency += delta;
      }
      period = 32768 - 16u * frequency;
      if (period == 0) period = 16;
    }
    const int32_t level = static_cast<int32_t>(volume);
    out[i] = !enabled ? 0 : (duty[position] ? level : -level);
  }
  ch.phase = phase;
  ch.duty_position = static_cast<uint8_t>(position);
  ch.env_counter = env_counter;
  ch.length_counter = length_counter;
  ch.sweep_counter = sweep_counter;
  ch.volume = static_cast<uint8_t>(volume);
  ch.frequency = static_cast<uint16_t>(frequency);
  ch.length = static_cast<uint8_t>(length);
  ch.enabled = enabled;
}

void GbaApu::run_wave(uint32_t n, int32_t* out) {
  WaveChannel& ch = wave;
  std::fill(out, out + n, 0);
  if (!ch.enabled || !ch.dac_enable) return;
  const uint32_t c = cycles_per_sample;
  const uint32_t length_limit = sample_rate >> 8;
  const uint32_t steps = ch.two_banks ? 64 : 32;
  uint32_t period = 16384 - 8u * ch.frequency;
  if (period == 0) period = 8;
  // Level for each nibble at the channel's volume.
  int32_t levels[16];
  for (int32_t nibble = 0; nibble < 16; ++nibble) {
    const int32_t level = 2 * nibble - 15;
    if (ch.force_75) {
      levels[nibble] = level * 3 / 4;
    } else {
      constexpr int32_t kDivisor[4] = {0, 1, 2, 4};
      levels[nibble] = ch.volume_code == 0 ? 0 : level / kDivisor[ch.volume_code];
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    ch.phase += c;
    if (ch.phase >= period) {
      ch.position = static_cast<uint8_t>((ch.position + ch.phase / period) % steps);
      ch.phase %= period;
    }
    if (ch.length_enable && ++ch.length_counter >= length_limit) {
      ch.length_counter = 0;
      if (ch.length != 0 && --ch.length == 0) ch.enabled = 0;
    }
    if (!ch.enabled) return;
    const uint32_t index = ((static_cast<uint32_t>(ch.position) - 32u * ch.bank_select) >> 1) & 31;
    const uint8_t byte = ch.wave_ram[index];
    out[i] = levels[(ch.position & 1) ? (byte & 0xF) : (byte >> 4)];
  }
}

void GbaApu::run_noise(uint32_t n, int32_t* out) {
  NoiseChannel& ch = noise;
  const uint32_t c = cycles_per_sample;
  const bool env_on = ch.env_period != 0;
  const bool length_on = ch.length_enable != 0;
  const uint32_t env_limit = (sample_rate >> 6) * ch.env_period;
  const uint32_t length_limit = sample_rate >> 8;
  uint32_t period = (kNoiseDivisor[ch.divide_ratio] << ch.shift) * 4;
  if (period == 0) period = 4;
  const bool power_of_two = (period & (period - 1)) == 0;
  const uint32_t period_shift = static_cast<uint32_t>(__builtin_ctz(period));
  const bool width7 = ch.width7 != 0;

  if (!ch.enabled && ch.phase < period && !due_within(env_on, ch.env_counter, env_limit, n) &&
      !due_within(length_on, ch.length_counter, length_limit, n)) {
    const uint32_t phase = ch.phase + n * c;
    if (phase >= period) {
      ch.lfsr = noise_lfsr_advance(ch.lfsr, width7, power_of_two ? phase >> period_shift : phase / period);
      ch.phase = power_of_two ? phase & (period - 1) : phase % period;
    } else {
      ch.phase = phase;
    }
    if (env_on) ch.env_counter += n;
    if (length_on) ch.length_counter += n;
    std::fill(out, out + n, 0);
    return;
  }

  uint32_t phase = ch.phase;
  uint32_t lfsr = ch.lfsr;
  uint32_t env_counter = ch.env_counter;
  uint32_t length_counter = ch.length_counter;
  uint32_t volume = ch.volume;
  uint32_t length = ch.length;
  bool enabled = ch.enabled != 0;
  for (uint32_t i = 0; i < n; ++i) {
    phase += c;
    if (phase >= period) {
      const uint32_t steps = power_of_two ? phase >> period_shift : phase / period;
      lfsr = noise_lfsr_advance(static_cast<uint16_t>(lfsr), width7, steps);
      phase = power_of_two ? phase & (period - 1) : phase % period;
    }
    if (env_on && ++env_counter >= env_limit) {
      env_counter = 0;
      if (ch.env_increase) {
        if (volume < 15) ++volume;
      } else if (volume > 0) {
        --volume;
      }
    }
    if (length_on && ++length_counter >= length_limit) {
      length_counter = 0;
      if (length != 0 && --length == 0) enabled = false;
    }
    const int32_t level = static_cast<int32_t>(volume);
    out[i] = !enabled ? 0 : ((lfsr & 1) ? -level : level);
  }
  ch.phase = phase;
  ch.lfsr = static_cast<uint16_t>(lfsr);
  ch.env_counter = env_counter;
  ch.length_counter = length_counter;
  ch.volume = static_cast<uint8_t>(volume);
  ch.length = static_cast<uint8_t>(length);
  ch.enabled = enabled;
}

}  // namespace gba
