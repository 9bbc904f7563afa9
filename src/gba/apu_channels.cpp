// The four PSG channels, each advanced by one output sample (C CPU cycles) per step, a silent one over a
// run of samples at once. Envelope, length and sweep timers count output samples at R = 16,777,216 / C.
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
[[gnu::always_inline]] inline void step_envelope(Channel& ch, uint32_t rate) {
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
[[gnu::always_inline]] inline void step_length(Channel& ch, uint32_t rate) {
  if (!ch.length_enable) return;
  if (++ch.length_counter < (rate >> 8)) return;
  ch.length_counter = 0;
  if (ch.length == 0) return;
  if (--ch.length == 0) ch.enabled = 0;
}

uint32_t square_period(const SquareChannel& ch) {
  const uint32_t period = 32768 - 16u * ch.frequency;
  return period == 0 ? 16 : period;
}

uint32_t noise_period(const NoiseChannel& ch) {
  const uint32_t period = (kNoiseDivisor[ch.divide_ratio] << ch.shift) * 4;
  return period == 0 ? 4 : period;
}

// The phase moved on to `phase` cycles: each whole period in it steps the duty position.
inline void square_turn(SquareChannel& ch, uint32_t period, uint32_t phase) {
  if (phase < period) {
    ch.phase = phase;
  } else if (phase - period < period) {
    ch.phase = phase - period;
    ch.duty_position = static_cast<uint8_t>((ch.duty_position + 1) & 7);
  } else {
    ch.duty_position = static_cast<uint8_t>((ch.duty_position + phase / period) & 7);
    ch.phase = phase % period;
  }
}

// Each step shifts the register right and feeds bit 0 XOR bit 1 in at bit 14 (and, 7 wide, at bit 6 as
// well). The bits fed in over the next k steps are bits 0..k-1 of x XOR x >> 1 as long as they come from
// bits still in place: up to 14 steps at once 15 wide, up to 6 at once 7 wide, where bits 7-14 are an
// 8-bit shift register fed with the same bits.
uint16_t lfsr_advance_in_runs(uint16_t lfsr, bool width7, uint64_t steps) {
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

// Over bits 0-14 a step is linear (XOR only), so k steps take x to the XOR of what they make of each set
// bit: two tables, for bits 0-7 and 8-14, per step count. A set bit 15 is ORed into bit 14 by the first
// step, which is not linear; such a register takes the runs above.
constexpr uint64_t kJumpMinSteps = 15;
constexpr uint64_t kJumpMaxSteps = 4096;
struct LfsrJump {
  uint64_t steps = 0;  // 0: empty
  bool width7 = false;
  uint16_t low[256] = {};
  uint16_t high[128] = {};
};
constexpr uint32_t kJumpSlots = 4;
thread_local LfsrJump t_lfsr_jumps[kJumpSlots];

[[gnu::noinline]] void build_lfsr_jump(LfsrJump& j, bool width7, uint64_t steps) {
  j.steps = steps;
  j.width7 = width7;
  uint16_t column[15];
  for (uint32_t bit = 0; bit < 15; ++bit) {
    column[bit] = lfsr_advance_in_runs(static_cast<uint16_t>(1u << bit), width7, steps);
  }
  j.low[0] = 0;
  j.high[0] = 0;
  for (uint32_t v = 1; v < 256; ++v) j.low[v] = j.low[v & (v - 1)] ^ column[__builtin_ctz(v)];
  for (uint32_t v = 1; v < 128; ++v) j.high[v] = j.high[v & (v - 1)] ^ column[__builtin_ctz(v) + 8];
}

inline const LfsrJump& lfsr_jump(bool width7, uint64_t steps) {
  LfsrJump& j = t_lfsr_jumps[(steps ^ (width7 ? 2 : 0)) & (kJumpSlots - 1)];
  if (j.steps != steps || j.width7 != width7) build_lfsr_jump(j, width7, steps);
  return j;
}

[[gnu::always_inline]] inline uint16_t lfsr_advance(uint16_t lfsr, bool width7, uint64_t steps) {
  if (steps < kJumpMinSteps || steps > kJumpMaxSteps || (lfsr & 0x8000)) {
    return lfsr_advance_in_runs(lfsr, width7, steps);
  }
  const LfsrJump& j = lfsr_jump(width7, steps);
  return static_cast<uint16_t>(j.low[lfsr & 0xFF] ^ j.high[lfsr >> 8]);
}

// The same for the noise channel's shift register.
inline void noise_turn(NoiseChannel& ch, uint32_t period, uint32_t phase) {
  if (phase < period) {
    ch.phase = phase;
    return;
  }
  // Divide ratios 0, 1, 2 and 4 make the period a power of two: no division then.
  const bool power_of_two = (period & (period - 1)) == 0;
  const uint32_t steps = power_of_two ? phase >> __builtin_ctz(period) : phase / period;
  ch.lfsr = lfsr_advance(ch.lfsr, ch.width7 != 0, steps);
  ch.phase = power_of_two ? phase & (period - 1) : phase % period;
}

[[gnu::always_inline]] inline int32_t square_step(SquareChannel& ch, bool has_sweep, uint32_t cycles_per_sample,
                                                  uint32_t sample_rate) {
  square_turn(ch, square_period(ch), ch.phase + cycles_per_sample);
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

[[gnu::always_inline]] inline int32_t noise_step(NoiseChannel& ch, uint32_t cycles_per_sample, uint32_t sample_rate) {
  noise_turn(ch, noise_period(ch), ch.phase + cycles_per_sample);
  step_envelope(ch, sample_rate);
  step_length(ch, sample_rate);
  if (!ch.enabled) return 0;
  return (ch.lfsr & 1) ? -static_cast<int32_t>(ch.volume) : ch.volume;
}

// Whether a timer stepped once per sample comes due within `n` samples (at the sample where it reaches
// `limit`).
bool due_within(bool on, uint32_t counter, uint32_t limit, uint32_t n) {
  return on && uint64_t{counter} + n >= limit;
}

// A silent channel still turns its phase and counts its timers. While none of them comes due and the
// phase is below one period (so adding cannot wrap), n samples add up to one step of n x C cycles.
[[gnu::always_inline]] inline bool square_silent_run(SquareChannel& ch, bool has_sweep, uint32_t n,
                                                     uint32_t c, uint32_t rate) {
  if (ch.enabled) return false;
  const uint32_t period = square_period(ch);
  const bool env_on = ch.env_period != 0;
  const bool length_on = ch.length_enable != 0;
  const bool sweep_on = has_sweep && ch.sweep_period != 0;
  if (ch.phase >= period || due_within(env_on, ch.env_counter, (rate >> 6) * ch.env_period, n) ||
      due_within(length_on, ch.length_counter, rate >> 8, n) ||
      due_within(sweep_on, ch.sweep_counter, (rate >> 7) * ch.sweep_period, n))
    return false;
  square_turn(ch, period, ch.phase + n * c);
  if (env_on) ch.env_counter += n;
  if (length_on) ch.length_counter += n;
  if (sweep_on) ch.sweep_counter += n;
  return true;
}

[[gnu::always_inline]] inline bool noise_silent_run(NoiseChannel& ch, uint32_t n, uint32_t c, uint32_t rate) {
  if (ch.enabled) return false;
  const uint32_t period = noise_period(ch);
  const bool env_on = ch.env_period != 0;
  const bool length_on = ch.length_enable != 0;
  if (ch.phase >= period || due_within(env_on, ch.env_counter, (rate >> 6) * ch.env_period, n) ||
      due_within(length_on, ch.length_counter, rate >> 8, n))
    return false;
  noise_turn(ch, period, ch.phase + n * c);
  if (env_on) ch.env_counter += n;
  if (length_on) ch.length_counter += n;
  return true;
}

}  // namespace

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

uint16_t noise_lfsr_advance(uint16_t lfsr, bool width7, uint64_t steps) {
  return lfsr_advance(lfsr, width7, steps);
}

int32_t GbaApu::step_noise() {
  return noise_step(noise, cycles_per_sample, sample_rate);
}

// The four channels' outputs of one sample of `c` cycles at `rate` samples a second; a channel marked
// silent was advanced over its run already, or (the wave channel) does not step at all, and gives 0.
[[gnu::always_inline]] inline void GbaApu::step_channels(int32_t* out, uint32_t c, uint32_t rate, bool silent1,
                                                         bool silent2, bool silent3, bool silent4) {
  out[0] = silent1 ? 0 : square_step(square1, true, c, rate);
  out[1] = silent2 ? 0 : square_step(square2, false, c, rate);
  out[2] = silent3 ? 0 : step_wave();
  out[3] = silent4 ? 0 : noise_step(noise, c, rate);
}

int32_t GbaApu::apu_mix_psg(int16_t* channels_out) {
  if (!master_enable) {
    if (channels_out) std::fill(channels_out, channels_out + 4, 0);
    return 0;
  }
  int32_t out[4];
  step_channels(out, cycles_per_sample, sample_rate, false, false, false, false);
  int32_t sum = 0;
  for (int ch = 0; ch < 4; ++ch) {
    if (channels_out) channels_out[ch] = static_cast<int16_t>(out[ch]);
    if (route_left[ch] || route_right[ch]) sum += out[ch];
  }
  return apu_psg_part(sum, master_left + master_right, psg_volume_code);
}

void GbaApu::apu_render_psg(uint32_t from, uint32_t to) {
  // The channels do not advance while the master switch is off.
  if (!master_enable) {
    for (uint32_t p = from; p < to; ++p) {
      batch_master[p] = 0;
      batch_psg[p] = 0;
      std::fill(batch_channels[p], batch_channels[p] + 4, 0);
    }
    return;
  }
  const uint32_t c = cycles_per_sample;
  const uint32_t rate = sample_rate;
  const uint32_t n = to - from;
  const bool silent1 = square_silent_run(square1, true, n, c, rate);
  const bool silent2 = square_silent_run(square2, false, n, c, rate);
  const bool silent4 = noise_silent_run(noise, n, c, rate);
  // A wave channel that is off or has its DAC off neither steps nor sounds, and nothing in the run turns it on.
  const bool silent3 = !wave.enabled || !wave.dac_enable;
  // Routing, master volume and PSG volume hold for the whole run: no register write falls inside it.
  const int32_t routed[4] = {-((route_left[0] | route_right[0]) != 0), -((route_left[1] | route_right[1]) != 0),
                             -((route_left[2] | route_right[2]) != 0), -((route_left[3] | route_right[3]) != 0)};
  const int32_t master = master_left + master_right;
  const uint8_t volume_code = psg_volume_code;
  for (uint32_t p = from; p < to; ++p) {
    int32_t out[4];
    step_channels(out, c, rate, silent1, silent2, silent3, silent4);
    int32_t sum = 0;
    for (int ch = 0; ch < 4; ++ch) {
      batch_channels[p][ch] = static_cast<int16_t>(out[ch]);
      sum += out[ch] & routed[ch];
    }
    batch_master[p] = 1;
    batch_psg[p] = apu_psg_part(sum, master, volume_code);
  }
}

}  // namespace gba
