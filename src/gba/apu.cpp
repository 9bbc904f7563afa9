/*
 * Decodes writes to the GBA sound registers into channel and mixer state, and hands the finished
 * samples to their readers. A register write that affects rendering first calls apu_catch_up, so
 * the time already passed keeps the old settings. Samples are numbered by total_samples; the
 * output ring, the trace and the rate marks all rest on that numbering, which lets a reader get
 * the right rate for samples made before a SOUNDBIAS change. The MP2K shadow mixer is armed here
 * and told about each new rate. After a snapshot load, apu_state_loaded has to run to rebuild what
 * follows from the loaded registers.
 */
#include "gba/apu.h"

#include <algorithm>
#include <cstdio>

#include "runtime/env.h"

namespace gba {

namespace {

// Offsets from the start of I/O space. The 16-bit registers are split into a low and a high byte
// because apu_write_reg decodes one byte at a time.
enum SoundReg : uint32_t {
  kSound1CntL = 0x60,
  kSound1CntHLow = 0x62,
  kSound1CntHHigh = 0x63,
  kSound1CntXLow = 0x64,
  kSound1CntXHigh = 0x65,
  kSound2CntLLow = 0x68,
  kSound2CntLHigh = 0x69,
  kSound2CntHLow = 0x6C,
  kSound2CntHHigh = 0x6D,
  kSound3CntL = 0x70,
  kSound3CntHLow = 0x72,
  kSound3CntHHigh = 0x73,
  kSound3CntXLow = 0x74,
  kSound3CntXHigh = 0x75,
  kSound4CntLLow = 0x78,
  kSound4CntLHigh = 0x79,
  kSound4CntHLow = 0x7C,
  kSound4CntHHigh = 0x7D,
  kSoundCntLLow = 0x80,
  kSoundCntLHigh = 0x81,
  kSoundCntHLow = 0x82,
  kSoundCntHHigh = 0x83,
  kSoundCntXLow = 0x84,
  kSoundBiasLow = 0x88,
  kSoundBiasHigh = 0x89,
  kWaveRamFirst = 0x90,
  kWaveRamLast = 0x9F,
  kFifoA = 0xA0,
  kFifoB = 0xA4,
};

// The register holds the length counted down from 64: 0xBF gives duty 2 and length 1, and 0x00
// gives duty 0 and the full 64.
void write_duty_length(SquareChannel& ch, uint8_t v) {
  ch.duty = v >> 6;
  ch.length = static_cast<uint8_t>(64 - (v & 0x3F));
}

// Shared by the square and noise channels, which use the same field names. 0xF3 means initial
// volume 15, decreasing, period 3. The current volume is left alone until the next trigger loads
// env_initial.
template <typename Channel>
void write_envelope(Channel& ch, uint8_t v) {
  ch.env_period = v & 7;
  ch.env_increase = (v >> 3) & 1;
  ch.env_initial = v >> 4;
}

}  // namespace

bool apu_fifo_trace_enabled() {
  // The variable is read once, at the first call; changing it later has no effect.
  static const bool on = tessarine::env_flag_on("TESSARINE_AUDIO_FIFO_TRACE");
  return on;
}

GbaApu::GbaApu() : ring(kApuRingSize, 0), trace(kApuTraceSize) { shadow.mp2k_shadow_set_rate(sample_rate); }

GbaApu::~GbaApu() = default;

// Back to the power-on state with an empty ring. The rate fields match the SOUNDBIAS value set
// here, whose top two bits are 0 and so select 512 cycles per sample. total_samples is not
// cleared, so sample numbers continue across a reset, while the rate marks that refer to them are
// dropped.
void GbaApu::apu_reset() {
  square1 = SquareChannel{};
  square2 = SquareChannel{};
  wave = WaveChannel{};
  noise = NoiseChannel{};
  master_enable = 0;
  master_left = master_right = 7;
  std::fill(std::begin(route_left), std::end(route_left), 0);
  std::fill(std::begin(route_right), std::end(route_right), 0);
  psg_volume_code = 1;
  fifo_a = DirectSoundFifo{};
  fifo_b = DirectSoundFifo{};
  direct_a = DirectSoundControl{};
  direct_b = DirectSoundControl{};
  soundbias = 0x0200;
  cycles_per_sample = 512;
  sample_rate = kApuCpuHz / 512;
  batch_clock = kApuBatchCycles;
  std::fill(ring.begin(), ring.end(), 0);
  ring_write = ring_read = 0;
  batch_position = 0;
  std::fill(std::begin(batch_psg), std::end(batch_psg), 0);
  std::fill(std::begin(batch_master), std::end(batch_master), 0);
  std::fill(std::begin(batch_samples), std::end(batch_samples), 0);
  rate_mark_count = 0;
  unread_rate = sample_rate;
  shadow.mp2k_shadow_set_rate(sample_rate);
}

void GbaApu::trigger_square(SquareChannel& ch) {
  ch.enabled = 1;
  // Only a length that has run out is reloaded; a partly used one carries on from where it stands.
  if (ch.length == 0) ch.length = 64;
  ch.volume = ch.env_initial;
  ch.phase = 0;
  ch.duty_position = 0;
  ch.env_counter = ch.length_counter = ch.sweep_counter = 0;
  // With the envelope's DAC off (volume 0, decreasing) the channel cannot sound.
  if (ch.env_initial == 0 && !ch.env_increase) ch.enabled = 0;
}

void GbaApu::trigger_wave() {
  // With the DAC off the trigger changes nothing but the enable flag; length and position keep
  // their values.
  if (!wave.dac_enable) {
    wave.enabled = 0;
    return;
  }
  wave.enabled = 1;
  if (wave.length == 0) wave.length = 256;
  wave.position = 0;
  wave.phase = 0;
  wave.length_counter = 0;
}

void GbaApu::trigger_noise() {
  noise.enabled = 1;
  if (noise.length == 0) noise.length = 64;
  noise.volume = noise.env_initial;
  noise.phase = 0;
  // All 15 bits set. A shift register with XOR feedback never leaves 0, so it must not start
  // there.
  noise.lfsr = 0x7FFF;
  noise.env_counter = noise.length_counter = 0;
  if (noise.env_initial == 0 && !noise.env_increase) noise.enabled = 0;
}

// Decodes one byte write in three stages: SOUNDCNT_H, which needs no catch-up, then a filter for
// offsets that are not handled, then the catch-up and the decoding of the rest.
void GbaApu::apu_write_reg(uint32_t offset, uint8_t v) {
  // SOUNDCNT_H only takes effect in the mix, which reads it when the batch completes.
  if (offset == kSoundCntHLow) {
    psg_volume_code = v & 3;
    direct_a.full_volume = (v >> 2) & 1;
    direct_b.full_volume = (v >> 3) & 1;
    return;
  }
  if (offset == kSoundCntHHigh) {
    direct_a.right = v & 1;
    direct_a.left = (v >> 1) & 1;
    direct_a.timer_select = (v >> 2) & 1;
    // Bits 3 and 7 act as commands: they empty a FIFO at the moment of the write and are not
    // stored. A byte of 0x0B sends A to both sides on timer 0 and empties its FIFO.
    if (v & 0x08) reset_fifo(fifo_a);
    direct_b.right = (v >> 4) & 1;
    direct_b.left = (v >> 5) & 1;
    direct_b.timer_select = (v >> 6) & 1;
    if (v & 0x80) reset_fifo(fifo_b);
    return;
  }
  // The switch below treats whatever has no case as wave RAM, so an offset let through here needs
  // either a case or a place in the wave RAM range. Otherwise its index would fall outside the
  // bank.
  const bool known = (offset >= kSound1CntL && offset <= kSound1CntXHigh && offset != 0x61) ||
                     offset == kSound2CntLLow || offset == kSound2CntLHigh || offset == kSound2CntHLow ||
                     offset == kSound2CntHHigh || offset == kSound3CntL ||
                     (offset >= kSound3CntHLow && offset <= kSound3CntXHigh) || offset == kSound4CntLLow ||
                     offset == kSound4CntLHigh || offset == kSound4CntHLow || offset == kSound4CntHHigh ||
                     offset == kSoundCntLLow || offset == kSoundCntLHigh || offset == kSoundCntXLow ||
                     offset == kSoundBiasLow || offset == kSoundBiasHigh ||
                     (offset >= kWaveRamFirst && offset <= kWaveRamLast);
  if (!known) return;
  // Must come before the first change to a channel; otherwise sound from before the write would be
  // rendered with the new value.
  apu_catch_up();

  switch (offset) {
    case kSound1CntL:
      square1.sweep_shift = v & 7;
      square1.sweep_decrease = (v >> 3) & 1;
      square1.sweep_period = (v >> 4) & 7;
      return;
    case kSound1CntHLow:
      write_duty_length(square1, v);
      return;
    case kSound1CntHHigh:
      write_envelope(square1, v);
      return;
    case kSound1CntXLow:
      // The frequency has 11 bits over two registers, and each write keeps the other part: high
      // bits 6 and a low byte of 0xD6 make 0x6D6.
      square1.frequency = static_cast<uint16_t>((square1.frequency & 0x700) | v);
      return;
    case kSound1CntXHigh:
      square1.frequency = static_cast<uint16_t>((square1.frequency & 0xFF) | ((v & 7) << 8));
      square1.length_enable = (v >> 6) & 1;
      // The trigger comes last, after the frequency and length flag of the same byte are in place.
      // 0xC6 sets the high bits to 6, turns the length counter on and starts the channel.
      if (v & 0x80) trigger_square(square1);
      return;
    case kSound2CntLLow:
      write_duty_length(square2, v);
      return;
    case kSound2CntLHigh:
      write_envelope(square2, v);
      return;
    case kSound2CntHLow:
      square2.frequency = static_cast<uint16_t>((square2.frequency & 0x700) | v);
      return;
    case kSound2CntHHigh:
      square2.frequency = static_cast<uint16_t>((square2.frequency & 0xFF) | ((v & 7) << 8));
      square2.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_square(square2);
      return;
    case kSound3CntL:
      wave.two_banks = (v >> 5) & 1;
      wave.bank_select = (v >> 6) & 1;
      wave.dac_enable = (v >> 7) & 1;
      // Switching the DAC off silences the channel at once; switching it on again does not restart
      // it, which takes a trigger.
      if (!wave.dac_enable) wave.enabled = 0;
      return;
    case kSound3CntHLow:
      // Ranges from 1 (v = 255) to 256 (v = 0), so it does not fit in 8 bits.
      wave.length = static_cast<uint16_t>(256 - v);
      return;
    case kSound3CntHHigh:
      wave.volume_code = (v >> 5) & 3;
      wave.force_75 = (v >> 7) & 1;
      return;
    case kSound3CntXLow:
      wave.frequency = static_cast<uint16_t>((wave.frequency & 0x700) | v);
      return;
    case kSound3CntXHigh:
      wave.frequency = static_cast<uint16_t>((wave.frequency & 0xFF) | ((v & 7) << 8));
      wave.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_wave();
      return;
    case kSound4CntLLow:
      noise.length = static_cast<uint8_t>(64 - (v & 0x3F));
      return;
    case kSound4CntLHigh:
      write_envelope(noise, v);
      return;
    case kSound4CntHLow:
      noise.divide_ratio = v & 7;
      noise.width7 = (v >> 3) & 1;
      noise.shift = v >> 4;
      return;
    case kSound4CntHHigh:
      noise.length_enable = (v >> 6) & 1;
      if (v & 0x80) trigger_noise();
      return;
    case kSoundCntLLow:
      master_right = v & 7;
      master_left = (v >> 4) & 7;
      return;
    case kSoundCntLHigh:
      // The low four bits route the channels to the right and the high four to the left: 0x21 puts
      // the first channel on the right and the second on the left.
      for (int c = 0; c < 4; ++c) {
        route_right[c] = (v >> c) & 1;
        route_left[c] = (v >> (4 + c)) & 1;
      }
      return;
    case kSoundCntXLow:
      master_enable = (v >> 7) & 1;
      // Switching the master back on does not bring the channels back; each needs a new trigger.
      // The remaining bits of the byte are ignored.
      if (!master_enable) square1.enabled = square2.enabled = wave.enabled = noise.enabled = 0;
      return;
    case kSoundBiasLow:
      // Each half is merged with the stored other half, since the rate is worked out from the
      // whole value. Its rate bits sit in the high byte, so a write to the low one does not change
      // the rate.
      apu_write_soundbias(static_cast<uint16_t>((soundbias & 0xFF00) | v));
      return;
    case kSoundBiasHigh:
      apu_write_soundbias(static_cast<uint16_t>((soundbias & 0x00FF) | (v << 8)));
      return;
    default:
      break;
  }
  // Wave RAM: the CPU reaches only the bank that is not playing.
  const uint32_t index = (offset - kWaveRamFirst) + (wave.bank_select ? 0 : 16);
  wave.wave_ram[index] = v;
}

// The low byte goes first, so that a trigger bit in the high byte starts the channel with the
// complete new frequency.
void GbaApu::apu_write_reg16(uint32_t offset, uint16_t value) {
  apu_write_reg(offset, static_cast<uint8_t>(value));
  apu_write_reg(offset + 1, static_cast<uint8_t>(value >> 8));
}

void GbaApu::apu_write_reg32(uint32_t offset, uint32_t value) {
  // A FIFO takes the word whole; other registers get its four bytes, lowest first.
  if (offset == kFifoA) return push_fifo_word(fifo_a, value);
  if (offset == kFifoB) return push_fifo_word(fifo_b, value);
  for (uint32_t i = 0; i < 4; ++i) apu_write_reg(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

void GbaApu::apu_write_soundbias(uint16_t value) {
  soundbias = value;
  // The top two bits choose 512, 256, 128 or 64 cycles per sample.
  const uint32_t c = 512u >> (value >> 14);
  if (c == cycles_per_sample) return;
  // The positions already rendered that still fit the new batch reach the ring at the old rate.
  const uint32_t kept = std::min(batch_position, std::clamp<uint32_t>(kApuBatchCycles / c, 1, kApuMaxBatchSamples));
  cycles_per_sample = c;
  sample_rate = kApuCpuHz / c;
  if (rate_mark_count == std::size(rate_marks)) {
    // Too many changes unread: the oldest boundary is given up.
    unread_rate = rate_marks[0].rate;
    std::copy(std::begin(rate_marks) + 1, std::end(rate_marks), std::begin(rate_marks));
    --rate_mark_count;
  }
  rate_marks[rate_mark_count++] = RateMark{total_samples + kept, sample_rate};
  rate_changed();
}

// Passes the rate to the shadow mixer and sets its capture to about 60 times a second: 32768 Hz
// gives a period of 546 samples. A counter beyond a shortened period is pulled back to its last
// step, so the next capture follows at once.
void GbaApu::rate_changed() {
  shadow.mp2k_shadow_set_rate(sample_rate);
  shadow_capture_period = sample_rate / 60;
  if (shadow_capture_period == 0) shadow_capture_period = shadow.frame_samples;
  if (shadow_capture_counter >= shadow_capture_period) shadow_capture_counter = shadow_capture_period - 1;
}

size_t GbaApu::apu_samples_available() const {
  // Adding the ring size first keeps the unsigned difference from wrapping below 0. Equal
  // positions mean empty, so the ring can hold at most kApuRingSize - 1 samples.
  return static_cast<size_t>((ring_write + kApuRingSize - ring_read) % kApuRingSize);
}

size_t GbaApu::apu_pop_samples(int16_t* out, size_t n) {
  size_t copied = 0;
  while (copied < n && ring_read != ring_write) {
    out[copied++] = ring[ring_read];
    ring_read = (ring_read + 1) % kApuRingSize;
  }
  return copied;
}

// Pops samples of a single rate. With total_samples at 1000 and 200 unread, the next sample is
// number 800; a mark at 900 then limits the call to 100 samples, and the following call reports
// the new rate. The rate is written even when nothing is copied.
size_t GbaApu::apu_pop_samples(int16_t* out, size_t n, uint32_t* rate_out) {
  const uint64_t read_sequence = total_samples - apu_samples_available();
  // A mark the reader has reached sets the rate of everything up to the next one.
  while (rate_mark_count > 0 && rate_marks[0].first_sequence <= read_sequence) {
    unread_rate = rate_marks[0].rate;
    std::copy(rate_marks + 1, rate_marks + rate_mark_count, rate_marks);
    --rate_mark_count;
  }
  size_t limit = n;
  if (rate_mark_count > 0) limit = static_cast<size_t>(std::min<uint64_t>(n, rate_marks[0].first_sequence - read_sequence));
  if (rate_out) *rate_out = unread_rate;
  return apu_pop_samples(out, limit);
}

// Copies trace records by sample number without consuming them. Records already overwritten are
// skipped, and first_out tells the reader where the copy really starts, so a gap can be noticed.
size_t GbaApu::apu_copy_trace(uint64_t from, size_t max, ApuTraceRecord* out, uint64_t* first_out) const {
  const uint64_t oldest = total_samples > kApuTraceSize ? total_samples - kApuTraceSize : 0;
  from = std::max(from, oldest);
  if (first_out) *first_out = from;
  if (from >= total_samples || max == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(max, total_samples - from));
  // The mask finds a record's place only if kApuTraceSize is a power of two.
  for (size_t i = 0; i < n; ++i) out[i] = trace[(from + i) & (kApuTraceSize - 1)];
  return n;
}

ApuFifoTraceRecord GbaApu::apu_fifo_trace_entry(uint32_t i) const {
  if (fifo_trace.empty() || i >= fifo_trace_count) return ApuFifoTraceRecord{};
  // Index 0 is the oldest record kept and fifo_trace_count - 1 the newest. The ring size is added
  // so that the subtraction cannot go below 0.
  return fifo_trace[(fifo_trace_write + kApuFifoTraceSize + i - fifo_trace_count) % kApuFifoTraceSize];
}

ApuFifoView GbaApu::apu_fifo_view(int fifo) const {
  const DirectSoundFifo& f = fifo == 0 ? fifo_a : fifo_b;
  ApuFifoView v;
  v.write_index = f.write_index;
  v.read_index = f.read_index;
  v.count = f.count;
  v.current_word = f.current_word;
  v.bytes_left = f.bytes_left;
  std::copy(std::begin(f.batch_samples), std::end(f.batch_samples), v.batch_samples);
  return v;
}

void GbaApu::mp2k_shadow_arm(const std::vector<Mp2kDriverMatch>& drivers, const uint8_t* image,
                             uint64_t image_size, const uint8_t* ewram, uint32_t ewram_size,
                             const uint8_t* iwram, uint32_t iwram_size, bool default_on) {
  // The view borrows the image and both RAM blocks, so they must stay in place as long as the
  // shadow is in use.
  shadow_view = GuestMemoryView{image, image_size, ewram, ewram_size, iwram, iwram_size};
  shadow.address_count = 0;
  for (const Mp2kDriverMatch& d : drivers) {
    if (shadow.address_count == 4) break;
    const uint32_t a = d.sound_main_ram;
    // Bit 0 marks a Thumb address, which is kept as it is; an ARM address is aligned down to a
    // word, so 0x03001AAA becomes 0x03001AA8.
    shadow.addresses[shadow.address_count++] = (a & 1) ? a : (a & ~3u);
  }
  shadow.enabled = 1;
  shadow_samples = 0;
  shadow_capture_counter = 0;
  rate_changed();

  static const bool env_set = tessarine::env_is_set("TESSARINE_AUDIO_SHADOW");
  static const bool env_on = tessarine::env_flag_default_on("TESSARINE_AUDIO_SHADOW");
  // Null stands for a variable that is not set, which is kept apart from one set to off.
  const bool wanted = mp2k_shadow_wanted(env_set ? (env_on ? "1" : "0") : nullptr, default_on);
  // Without a driver address there is nothing to follow, so the shadow stays unarmed even when it
  // is wanted.
  shadow_armed = wanted && shadow.address_count != 0;
  if (shadow_armed)
    std::fprintf(stderr,
                 "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
}

void GbaApu::apu_state_loaded() {
  // The rate follows the loaded SOUNDBIAS; rate marks of the old timeline's unread samples do not apply.
  sample_rate = kApuCpuHz / cycles_per_sample;
  unread_rate = sample_rate;
  rate_mark_count = 0;
  rate_changed();
  shadow.mp2k_shadow_reset_after_load();
  // Capture at the next sample so the shadow follows the loaded driver state at once.
  if (shadow_capture_period > 0) shadow_capture_counter = shadow_capture_period - 1;
}

}  // namespace gba
