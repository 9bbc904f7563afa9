#include "driver/snapshot/sections.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace tessarine {

namespace {

enum class Pass { kWrite, kCheck, kRead };

// One pass over the fields of a section. Every field is named once, in a function template that the
// three passes share, and each access returns the field's value in this pass (the block's when writing,
// the payload's when checking or reading), which is what the range checks look at. Checking runs over the
// running block as a constant, so it cannot change it; a field of the block is assigned only when
// reading, a local variable in every pass that reads. The first failed check is kept; a failure after a
// field that lies past the end of the payload is a section of the wrong size. Reading assumes a checked
// payload. A field is never read in one expression with another, so the order of the statements is the
// order of the format.
template <Pass kPass>
class Fields {
 public:
  static constexpr bool kWriting = kPass == Pass::kWrite;
  static constexpr bool kChecking = kPass == Pass::kCheck;
  static constexpr bool kReading = kPass == Pass::kRead;

  explicit Fields(std::vector<uint8_t>& out) : out_(&out) {}
  Fields(SnapshotReader& r, const char* tag, std::string* error) : r_(&r), tag_(tag), error_(error) {}

  template <typename T>
  uint8_t u8(T& field) {
    return integer<uint8_t>(field);
  }
  template <typename T>
  uint16_t u16(T& field) {
    return integer<uint16_t>(field);
  }
  template <typename T>
  uint32_t u32(T& field) {
    return integer<uint32_t>(field);
  }
  template <typename T>
  uint64_t u64(T& field) {
    return integer<uint64_t>(field);
  }
  // One byte: 1 for a set flag when written; any nonzero byte reads as set.
  template <typename T>
  bool flag(T& field) {
    if constexpr (kWriting) {
      out_->push_back(field ? 1 : 0);
      return field != 0;
    } else {
      const bool set = snapshot_read_u8(*r_) != 0;
      if constexpr (!std::is_const_v<T>) field = set;
      return set;
    }
  }
  // Bytes as they stand.
  template <typename T>
  void bytes(T* data, size_t n) {
    if constexpr (kWriting) {
      snapshot_put_bytes(*out_, data, n);
    } else {
      const uint8_t* stored = snapshot_read_view(*r_, n);
      if constexpr (kReading) {
        if (n != 0) std::memcpy(data, stored, n);
      }
    }
  }
  // Bytes that mean nothing: zeros when written, passed over when read.
  void reserved(size_t n) {
    if constexpr (kWriting) {
      out_->insert(out_->end(), n, 0);
    } else {
      snapshot_read_view(*r_, n);
    }
  }
  // For the fields that a block holds in another form: the output when writing, the next n payload
  // bytes when checking or reading.
  std::vector<uint8_t>& out() { return *out_; }
  const uint8_t* view(size_t n) { return snapshot_read_view(*r_, n); }

  void require(bool condition, const char* field) {
    if (kChecking && !condition) refuse(Failure::kOutOfRange, field);
  }
  // The saved chip is the running one.
  void require_same_chip(bool condition) {
    if (kChecking && !condition) refuse(Failure::kOtherChip, nullptr);
  }
  // Nothing refused so far.
  bool ok() const { return !failed_ && (kWriting || r_->ok); }

  // The end of the checking pass: nothing refused, and the payload used up exactly.
  bool finish() {
    if (!r_->ok || !r_->at_end()) refuse(Failure::kWrongSize, nullptr);
    return !failed_;
  }

 private:
  enum class Failure { kWrongSize, kOutOfRange, kOtherChip };

  template <typename Stored, typename T>
  Stored integer(T& field) {
    if constexpr (kWriting) {
      const Stored v = static_cast<Stored>(field);
      for (size_t i = 0; i < sizeof(Stored); ++i)
        out_->push_back(static_cast<uint8_t>(uint64_t{v} >> (8 * i)));
      return v;
    } else {
      Stored v = 0;
      if constexpr (sizeof(Stored) == 1) v = snapshot_read_u8(*r_);
      if constexpr (sizeof(Stored) == 2) v = snapshot_read_u16(*r_);
      if constexpr (sizeof(Stored) == 4) v = snapshot_read_u32(*r_);
      if constexpr (sizeof(Stored) == 8) v = snapshot_read_u64(*r_);
      if constexpr (!std::is_const_v<T>) field = static_cast<T>(v);
      return v;
    }
  }

  void refuse(Failure failure, const char* field) {
    if (failed_) return;
    failed_ = true;
    if (!r_->ok) failure = Failure::kWrongSize;
    if (!error_) return;
    switch (failure) {
      case Failure::kWrongSize:
        *error_ = std::string("snapshot: ") + tag_ + " section has the wrong size";
        break;
      case Failure::kOutOfRange:
        *error_ = std::string("snapshot: ") + tag_ + " field out of range: " + field;
        break;
      case Failure::kOtherChip:
        *error_ = "snapshot: save chip mismatch";
        break;
    }
  }

  std::vector<uint8_t>* out_ = nullptr;
  SnapshotReader* r_ = nullptr;
  const char* tag_ = "";
  std::string* error_ = nullptr;
  bool failed_ = false;
};

using Writer = Fields<Pass::kWrite>;
using Checker = Fields<Pass::kCheck>;
using Reader = Fields<Pass::kRead>;

bool wrong_size(std::string* error, const char* tag) {
  if (error) *error = std::string("snapshot: ") + tag + " section has the wrong size";
  return false;
}

bool valid_mode(uint32_t psr) {
  switch (psr & CPSR_MODE_MASK) {
    case MODE_USER:
    case MODE_FIQ:
    case MODE_IRQ:
    case MODE_SUPERVISOR:
    case MODE_ABORT:
    case MODE_UNDEFINED:
    case MODE_SYSTEM:
      return true;
    default:
      return false;
  }
}

// A zero SPSR is what a bank holds from reset until its mode is first entered.
bool valid_spsr(uint32_t spsr) {
  return spsr == 0 || valid_mode(spsr);
}

// Where guest code can run: the BIOS, both work RAMs, video memory, and the cartridge image in each of
// its three wait-state windows.
constexpr bool kRegionHoldsCode[] = {
    /* BIOS */ true, /* EWRAM */ true, /* IWRAM */ true, /* I/O */ false,  /* palette */ true,
    /* VRAM */ true, /* OAM */ true,   /* ROM */ true,   /* save */ false, /* unmapped */ false,
};

// R15 is an instruction address: aligned for the instruction set, inside memory that can hold code.
bool valid_pc(const gba::GbaBus& running, uint32_t pc, uint32_t cpsr) {
  if (pc & ((cpsr & CPSR_T) ? 1u : 3u)) return false;
  const uint8_t region = gba::bus_region(pc);
  if (!kRegionHoldsCode[region]) return false;
  return region != gba::kRegionRom || gba::bus_region_offset(pc, region) < running.rom_size;
}

uint32_t samples_per_batch(uint32_t cycles_per_sample) {
  if (cycles_per_sample == 0) return 0;
  return std::clamp<uint32_t>(gba::kApuBatchCycles / cycles_per_sample, 1, gba::kApuMaxBatchSamples);
}

// ---- CPU0 ----

// The record as `g_cpu` holds it, then the call-return stack, the oldest entry first. `running` is the
// machine a load would go into (checking only).
template <typename V, typename Cpu>
void cpu_fields(V& v, Cpu& cpu, const gba::GbaBus* running) {
  static_assert(!V::kChecking || std::is_const_v<Cpu>, "checking leaves the block alone");
  static_assert(sizeof(GbaCpuState) == kCpuRecordBytes);
  uint32_t pc = 0;
  for (auto& r : cpu.R) pc = v.u32(r);
  const uint32_t cpsr = v.u32(cpu.cpsr);
  for (auto& r : cpu.r13_bank) v.u32(r);
  for (auto& r : cpu.r14_bank) v.u32(r);
  uint32_t spsr[6];
  for (size_t bank = 0; bank < 6; ++bank) spsr[bank] = v.u32(cpu.spsr[bank]);
  for (auto& r : cpu.r8_r12_std) v.u32(r);
  for (auto& r : cpu.r8_r12_fiq) v.u32(r);
  if constexpr (V::kChecking) {
    v.require(valid_mode(cpsr), "CPSR mode");
    v.require(valid_pc(*running, pc, cpsr), "PC");
    // Bank 0 (User and System) has no SPSR: only a load ever writes it, nothing restores it.
    for (size_t bank = 1; bank < 6; ++bank) v.require(valid_spsr(spsr[bank]), "SPSR mode");
  }

  uint32_t depth = runtime_call_stack_depth();
  v.u32(depth);
  v.require(depth <= CALL_RETURN_STACK_CAPACITY, "call-return stack depth");
  if constexpr (V::kWriting) {
    const uint32_t* items = runtime_call_stack_items();
    for (uint32_t i = 0; i < depth; ++i) snapshot_put_u32(v.out(), items[i]);
  } else {
    const uint8_t* entries = v.view(size_t{depth} * 4);
    if constexpr (V::kReading) {
      uint32_t stack[CALL_RETURN_STACK_CAPACITY];
      SnapshotReader r = snapshot_reader(entries, size_t{depth} * 4);
      for (uint32_t i = 0; i < depth; ++i) stack[i] = snapshot_read_u32(r);
      runtime_call_stack_restore(stack, depth);
      runtime_call_stack_set_floor(0);
    }
  }
}

// ---- BUS0 ----

template <typename V, typename Rtc>
void rtc_fields(V& v, Rtc& rtc) {
  bool enabled = rtc.enabled_flag;  // loaded as the running cartridge has it
  v.flag(enabled);
  v.flag(rtc.prev_sck);
  v.flag(rtc.prev_cs);
  v.flag(rtc.output_bit);
  v.require(v.u8(rtc.phase) <= gba::kRtcReceiving, "clock transfer state");
  v.u8(rtc.command);
  v.require(v.u8(rtc.bit_counter) <= 7, "clock bit count");
  const uint64_t byte_index = v.u64(rtc.byte_index);
  const uint64_t length = v.u64(rtc.length);
  v.require(length <= 7 && byte_index <= 7, "clock register data index");
  v.bytes(rtc.data, sizeof rtc.data);
  v.require(v.u8(rtc.reg) <= 7, "clock register");
  v.flag(rtc.command_msb_first);
  v.u8(rtc.control);
  // The clock runs on from the moment the snapshot was written.
  int64_t time = 0;
  if constexpr (V::kWriting) time = gba::rtc_now_seconds(rtc);
  v.u64(time);
  v.flag(rtc.started);
  if constexpr (V::kReading) {
    rtc.base_time = time;
    rtc.offset_seconds = 0;
    rtc.steady_start = gba::steady_seconds();
    rtc.guest_cycles &= (uint64_t{1} << 24) - 1;
  }
}

// The first byte is the page window's flag.
template <typename V, typename Mapper>
void mapper_fields(V& v, Mapper& m) {
  v.flag(m.enabled);
  v.u64(m.image_size);
  v.u32(m.command);
  const uint32_t physical = v.u32(m.physical);
  const uint32_t virtual_base = v.u32(m.virtual_base);
  v.require(physical <= 0x03FFFFFF && virtual_base <= 0x007FFFFF, "mapper registers");
  v.require(v.u32(m.size) % gba::kMapperPageSize == 0, "mapper length");
  v.u32(m.remap_count);
  v.u32(m.highest_physical_end);
  for (auto& page : m.pages) v.require(v.u32(page) <= 0x03FFFFFFu + gba::kMapperAperture, "mapper page");
}

template <typename V, typename Bus>
void bus_fields(V& v, Bus& bus) {
  static_assert(!V::kChecking || std::is_const_v<Bus>, "checking leaves the block alone");
  v.bytes(bus.ewram, sizeof bus.ewram);
  v.bytes(bus.iwram, sizeof bus.iwram);
  v.bytes(bus.palette, sizeof bus.palette);
  v.bytes(bus.vram, sizeof bus.vram);
  v.bytes(bus.oam, sizeof bus.oam);
  v.u32(bus.last_bios_word);
  v.flag(bus.bios_readable);
  v.u64(bus.unmapped_count);
  rtc_fields(v, bus.rtc);
  if constexpr (V::kReading) {
    // A window saved for another image, or for one without the window, gives way to the identity layout.
    gba::RomPageMapper loaded = bus.mapper;
    mapper_fields(v, loaded);
    if (loaded.enabled && bus.mapper.enabled && loaded.image_size == bus.rom_size &&
        loaded.image_size > 0x2000000) {
      bus.mapper = loaded;
    } else {
      gba::rom_mapper_reset(bus.mapper);
    }
  } else {
    mapper_fields(v, bus.mapper);
  }
  v.u32(bus.bios_latch);
  const uint8_t data = v.u8(bus.gpio.data);
  const uint8_t inputs = v.u8(bus.gpio.inputs);
  const uint8_t direction = v.u8(bus.gpio.direction);
  const uint8_t read_enable = v.u8(bus.gpio.read_enable);
  v.require(data <= 0xF && inputs <= 0xF && direction <= 0xF && read_enable <= 1, "GPIO port");
}

// ---- IO_0 ----

template <typename V, typename Io>
void io_fields(V& v, Io& io) {
  static_assert(!V::kChecking || std::is_const_v<Io>, "checking leaves the block alone");
  v.bytes(io.regs, sizeof io.regs);
  v.flag(io.halt_requested);
  v.u64(io.io_unhandled);
  for (auto& runs : io.dma_runs) v.u64(runs);
  for (auto& units : io.dma_units) v.u64(units);
  for (auto& reload : io.timer_reload) v.u16(reload);
  for (auto& counter : io.timer_counter) v.u16(counter);
  for (auto& control : io.timer_control) v.u16(control);
  // The largest prescaler divides by 1,024.
  for (auto& prescale : io.timer_prescale) v.require(v.u32(prescale) < 1024, "timer prescaler remainder");
  for (auto& source : io.dma_src) v.u32(source);
  for (auto& destination : io.dma_dst) v.u32(destination);
  v.flag(io.serial_active);
  v.u32(io.serial_cycles_left);
  if constexpr (V::kReading) {
    io.dma_cycles_owed = 0;
    io.dma_busy = 0;
  }
}

// ---- AUD0 ----

// Channels 1 and 2; channel 2 has no sweep.
template <typename V, typename Channel>
void tone_fields(V& v, Channel& ch, bool with_sweep) {
  v.flag(ch.enabled);
  v.require(v.u8(ch.duty) <= 3, "tone duty");
  v.require(v.u8(ch.length) <= 64, "tone length");
  v.flag(ch.length_enable);
  const uint8_t initial = v.u8(ch.env_initial);
  v.flag(ch.env_increase);
  v.require(v.u8(ch.env_period) <= 7, "tone envelope step");
  const uint8_t volume = v.u8(ch.volume);
  v.require(initial <= 15 && volume <= 15, "tone volume");
  v.require(v.u16(ch.frequency) <= 0x7FF, "tone frequency");
  v.reserved(2);
  v.u32(ch.phase);
  v.require(v.u8(ch.duty_position) <= 7, "tone duty step");
  v.reserved(3);
  v.u32(ch.env_counter);
  v.u32(ch.length_counter);
  if (!with_sweep) return;
  const uint8_t shift = v.u8(ch.sweep_shift);
  v.flag(ch.sweep_decrease);
  const uint8_t period = v.u8(ch.sweep_period);
  v.require(shift <= 7 && period <= 7, "tone sweep");
  v.reserved(1);
  v.u32(ch.sweep_counter);
}

template <typename V, typename Channel>
void wave_fields(V& v, Channel& ch) {
  v.flag(ch.enabled);
  v.flag(ch.dac_enable);
  v.flag(ch.two_banks);
  v.require(v.u8(ch.bank_select) <= 1, "wave bank");
  v.require(v.u16(ch.length) <= 256, "wave length");
  v.flag(ch.length_enable);
  v.require(v.u8(ch.volume_code) <= 3, "wave volume");
  v.flag(ch.force_75);
  v.reserved(1);
  v.require(v.u16(ch.frequency) <= 0x7FF, "wave frequency");
  v.u32(ch.phase);
  v.require(v.u8(ch.position) < 64, "wave position");
  v.reserved(3);
  v.u32(ch.length_counter);
  v.bytes(ch.wave_ram, sizeof ch.wave_ram);
}

template <typename V, typename Channel>
void noise_fields(V& v, Channel& ch) {
  v.flag(ch.enabled);
  v.require(v.u8(ch.length) <= 64, "noise length");
  v.flag(ch.length_enable);
  const uint8_t initial = v.u8(ch.env_initial);
  v.flag(ch.env_increase);
  v.require(v.u8(ch.env_period) <= 7, "noise envelope step");
  const uint8_t volume = v.u8(ch.volume);
  v.require(initial <= 15 && volume <= 15, "noise volume");
  v.require(v.u8(ch.divide_ratio) <= 7, "noise divider");
  v.flag(ch.width7);
  v.require(v.u8(ch.shift) <= 15, "noise shift");
  v.require(v.u16(ch.lfsr) <= 0x7FFF, "noise shift register");
  v.u32(ch.phase);
  v.u32(ch.env_counter);
  v.u32(ch.length_counter);
}

template <typename V, typename Fifo>
void fifo_fields(V& v, Fifo& f) {
  for (auto& word : f.words) v.u32(word);
  const uint8_t write_index = v.u8(f.write_index);
  const uint8_t read_index = v.u8(f.read_index);
  const uint8_t count = v.u8(f.count);
  v.require(write_index <= 7 && read_index <= 7 && count <= 8, "FIFO index");
  v.require(((read_index + count) & 7) == write_index, "FIFO count");
  v.reserved(1);
  v.u32(f.current_word);
  v.require(v.u8(f.bytes_left) <= 4, "FIFO bytes left");
  v.bytes(f.batch_samples, sizeof f.batch_samples);
  v.reserved(3);
}

template <typename V, typename Control>
void direct_sound_fields(V& v, Control& d) {
  v.flag(d.left);
  v.flag(d.right);
  v.flag(d.timer_select);
  v.flag(d.full_volume);
}

// The output ring as little-endian 16-bit samples, after its length.
template <typename V, typename Apu>
void ring_fields(V& v, Apu& apu) {
  uint32_t size = static_cast<uint32_t>(apu.ring.size());
  v.u32(size);
  v.require(size == gba::kApuRingSize, "output ring size");
  if constexpr (V::kWriting) {
    std::vector<uint8_t>& out = v.out();
    const size_t at = out.size();
    out.resize(at + 2 * apu.ring.size());
    uint8_t* p = out.data() + at;
    for (int16_t sample : apu.ring) {
      *p++ = static_cast<uint8_t>(sample);
      *p++ = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
    }
  } else {
    const uint8_t* samples = v.view(size_t{size} * 2);
    if constexpr (V::kReading) {
      apu.ring.resize(size);
      for (size_t i = 0; i < size; ++i)
        apu.ring[i] = static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
    }
  }
  const uint64_t write = v.u64(apu.ring_write);
  const uint64_t read = v.u64(apu.ring_read);
  v.require(write < gba::kApuRingSize && read < gba::kApuRingSize, "output ring index");
  v.u64(apu.total_samples);
}

template <typename V, typename Apu>
void apu_fields(V& v, Apu& apu) {
  static_assert(!V::kChecking || std::is_const_v<Apu>, "checking leaves the block alone");
  tone_fields(v, apu.square1, true);
  tone_fields(v, apu.square2, false);
  v.flag(apu.master_enable);
  const uint8_t left = v.u8(apu.master_left);
  const uint8_t right = v.u8(apu.master_right);
  v.require(left <= 7 && right <= 7, "master volume");
  for (int channel = 0; channel < 2; ++channel) {
    v.flag(apu.route_left[channel]);
    v.flag(apu.route_right[channel]);
  }
  v.require(v.u8(apu.psg_volume_code) <= 3, "PSG volume");
  fifo_fields(v, apu.fifo_a);
  fifo_fields(v, apu.fifo_b);
  direct_sound_fields(v, apu.direct_a);
  direct_sound_fields(v, apu.direct_b);
  const uint16_t bias = v.u16(apu.soundbias);
  const uint32_t cycles_per_sample = v.u32(apu.cycles_per_sample);
  // SOUNDBIAS bits 14-15 select the sample period; the stored period must be the one they select.
  v.require(cycles_per_sample == (512u >> (bias >> 14)), "cycles per sample");
  v.require(v.u32(apu.batch_clock) <= gba::kApuBatchCycles, "batch cycle position");
  ring_fields(v, apu);
  for (auto& sample : apu.batch_samples) v.u16(sample);
  v.require(v.u32(apu.batch_position) <= samples_per_batch(cycles_per_sample), "batch position");

  wave_fields(v, apu.wave);
  noise_fields(v, apu.noise);
  for (int channel = 2; channel < 4; ++channel) {
    v.flag(apu.route_left[channel]);
    v.flag(apu.route_right[channel]);
  }
  for (auto& psg : apu.batch_psg) v.u32(psg);
  for (auto& master : apu.batch_master) v.flag(master);
  for (auto& position : apu.batch_channels)
    for (auto& channel : position) v.u16(channel);
}

// ---- SAV0 ----

// A field that tells which chip this is: compared with the running chip when the part applies to it, and
// never loaded.
template <typename V, typename T>
void chip_identity(V& v, const T& field, const T& running, bool applies) {
  T stored = field;
  if constexpr (sizeof(T) == 1) v.u8(stored);
  if constexpr (sizeof(T) == 4) v.u32(stored);
  if constexpr (sizeof(T) == 8) v.u64(stored);
  v.require_same_chip(!applies || stored == running);
}

// A chip's contents after their length, which must be the running chip's.
template <typename V, typename Bytes>
void chip_contents(V& v, Bytes& contents, size_t running_size) {
  uint32_t size = static_cast<uint32_t>(contents.size());
  v.u32(size);
  v.bytes(contents.data(), size);
  v.require_same_chip(size == running_size);
}

template <typename V, typename Save>
void save_chips_fields(V& v, Save& save, const gba::CartSave& running) {
  static_assert(!V::kChecking || std::is_const_v<Save>, "checking leaves the block alone");
  const bool eeprom = running.eeprom_present;
  chip_identity(v, save.eeprom_present, running.eeprom_present, true);
  v.flag(save.dirty);
  chip_identity(v, save.eeprom_size, running.eeprom_size, eeprom);
  chip_identity(v, save.eeprom_addr_bits, running.eeprom_addr_bits, eeprom);
  chip_identity(v, save.eeprom_block_mask, running.eeprom_block_mask, eeprom);
  v.bytes(save.eeprom_data, sizeof save.eeprom_data);
  // The serial bits of the frame being received, one per byte. A write frame is complete, and consumed,
  // at two kind bits + address + 64 data bits + a stop bit.
  uint32_t bits = static_cast<uint32_t>(save.eeprom_bits.size());
  v.u32(bits);
  if constexpr (V::kWriting) {
    v.bytes(save.eeprom_bits.data(), bits);
  } else {
    const uint8_t* received = v.view(bits);
    v.require(bits <= 2 + running.eeprom_addr_bits + 64, "EEPROM bit buffer");
    if constexpr (V::kChecking) {
      if (v.ok())
        for (uint32_t i = 0; i < bits; ++i) v.require(received[i] <= 1, "EEPROM bit buffer");
    }
    if constexpr (V::kReading) save.eeprom_bits.assign(received, received + bits);
  }
  v.flag(save.eeprom_read_armed);
  v.require(v.u32(save.eeprom_read_addr) <= uint64_t{running.eeprom_block_mask} * 8, "EEPROM read offset");
  v.require(v.u32(save.eeprom_read_counter) < 68, "EEPROM read bit count");

  const bool flash = running.flash_present;
  chip_identity(v, save.flash_present, running.flash_present, true);
  chip_identity(v, save.flash_size, running.flash_size, flash);
  chip_identity(v, save.flash_banks, running.flash_banks, flash);
  chip_identity(v, save.flash_manufacturer_id, running.flash_manufacturer_id, flash);
  chip_identity(v, save.flash_device_id, running.flash_device_id, flash);
  v.require(v.u8(save.flash_state) <= 7, "Flash command state");
  v.flag(save.flash_id_mode);
  v.require(v.u8(save.flash_bank) < std::max<uint32_t>(running.flash_banks, 1), "Flash bank");
  chip_contents(v, save.flash_data, running.flash_data.size());

  chip_identity(v, save.sram_present, running.sram_present, true);
  chip_identity(v, save.sram_size, running.sram_size, running.sram_present);
  chip_contents(v, save.sram_data, running.sram_data.size());
}

// ---- PPU0 ----

template <typename V, typename Ppu>
void ppu_fields(V& v, Ppu& ppu) {
  static_assert(!V::kChecking || std::is_const_v<Ppu>, "checking leaves the block alone");
  v.require(v.u32(ppu.line) < gba::kLinesPerFrame, "line");
  v.require(v.u32(ppu.dot) < gba::kDotsPerLine, "dot");
  v.require(v.u32(ppu.cycle_remainder) < gba::kCyclesPerDot, "leftover cycles");
  v.require(v.u16(ppu.line_copy) < gba::kLinesPerFrame, "VCOUNT");
  v.u64(ppu.frame_counter);
  v.flag(ppu.frame_ready);
  // With margins only the 240 x 160 core of the extended picture is kept.
  const bool margins = ppu.margin_left || ppu.margin_right || ppu.margin_top || ppu.margin_bottom;
  const size_t stride = (ppu.margin_left + 240 + ppu.margin_right) * 3;
  const size_t first = ppu.margin_top * stride + ppu.margin_left * 3;
  if constexpr (V::kWriting) {
    for (size_t row = 0; row < 160; ++row)
      v.bytes(ppu.presented_frame.data() + first + row * stride, 240 * 3);
  } else {
    const uint8_t* frame = v.view(kPpuFrameBytes);
    if constexpr (V::kReading) {
      if (!margins) {
        std::memcpy(ppu.presented_frame.data(), frame, kPpuFrameBytes);
        std::memcpy(ppu.render_target.data(), frame, kPpuFrameBytes);
      } else {
        // The margins of the extended view were never saved: the next presented frame repaints them.
        for (size_t row = 0; row < 160; ++row)
          std::memcpy(ppu.render_target.data() + first + row * stride, frame + row * 240 * 3, 240 * 3);
        ppu.frame_ready = false;
      }
      ppu.hook = nullptr;
      ppu.bg2_ref_x = ppu.bg2_ref_y = ppu.bg3_ref_x = ppu.bg3_ref_y = 0;
      ppu.bg2_x_latched = ppu.bg2_y_latched = ppu.bg3_x_latched = ppu.bg3_y_latched = false;
      ppu.bg2_x_reload = ppu.bg2_y_reload = ppu.bg3_x_reload = ppu.bg3_y_reload = false;
    }
  }
}

// A section of a fixed written length, checked whole.
template <typename Visit>
bool check_fixed(SnapshotReader& r, const char* tag, size_t bytes, std::string* error, Visit visit) {
  if (r.remaining() != bytes) return wrong_size(error, tag);
  Checker v(r, tag, error);
  visit(v);
  return v.finish();
}

}  // namespace

void write_cpu_section(std::vector<uint8_t>& out) {
  Writer v(out);
  cpu_fields(v, std::as_const(g_cpu), nullptr);
}

bool check_cpu_section(SnapshotReader r, const gba::GbaBus& running, std::string* error) {
  Checker v(r, "CPU0", error);
  cpu_fields(v, std::as_const(g_cpu), &running);
  return v.finish();
}

void read_cpu_section(SnapshotReader r) {
  Reader v(r, "CPU0", nullptr);
  cpu_fields(v, g_cpu, nullptr);
}

void rtc_snapshot_write(const gba::GbaRtc& rtc, std::vector<uint8_t>& out) {
  Writer v(out);
  rtc_fields(v, rtc);
}

void mapper_snapshot_write(const gba::RomPageMapper& mapper, std::vector<uint8_t>& out) {
  Writer v(out);
  mapper_fields(v, mapper);
}

void bus_snapshot_write(const gba::GbaBus& bus, std::vector<uint8_t>& out) {
  Writer v(out);
  bus_fields(v, bus);
}

bool bus_snapshot_check(SnapshotReader r, const gba::GbaBus& running, std::string* error) {
  return check_fixed(r, "BUS0", kBusSectionBytes, error, [&](Checker& v) { bus_fields(v, running); });
}

void bus_snapshot_read(SnapshotReader r, gba::GbaBus& bus) {
  Reader v(r, "BUS0", nullptr);
  bus_fields(v, bus);
  bus.bus_count_video_writes();
}

void io_snapshot_write(const gba::GbaIo& io, std::vector<uint8_t>& out) {
  Writer v(out);
  io_fields(v, io);
}

bool io_snapshot_check(SnapshotReader r, const gba::GbaIo& running, std::string* error) {
  return check_fixed(r, "IO_0", kIoSectionBytes, error, [&](Checker& v) { io_fields(v, running); });
}

void io_snapshot_read(SnapshotReader r, gba::GbaIo& io) {
  Reader v(r, "IO_0", nullptr);
  io_fields(v, io);
}

void apu_snapshot_write(const gba::GbaApu& apu, std::vector<uint8_t>& out) {
  Writer v(out);
  apu_fields(v, apu);
}

bool apu_snapshot_check(SnapshotReader r, const gba::GbaApu& running, std::string* error) {
  return check_fixed(r, "AUD0", kAudioSectionBytes, error, [&](Checker& v) { apu_fields(v, running); });
}

void apu_snapshot_read(SnapshotReader r, gba::GbaApu& apu) {
  Reader v(r, "AUD0", nullptr);
  apu_fields(v, apu);
}

void save_chips_snapshot_write(const gba::CartSave& save, std::vector<uint8_t>& out) {
  Writer v(out);
  save_chips_fields(v, save, save);
}

bool save_chips_snapshot_check(SnapshotReader r, const gba::CartSave& running, std::string* error) {
  Checker v(r, "SAV0", error);
  save_chips_fields(v, running, running);
  return v.finish();
}

void save_chips_snapshot_read(SnapshotReader r, gba::CartSave& save) {
  Reader v(r, "SAV0", nullptr);
  save_chips_fields(v, save, save);
}

void ppu_snapshot_write(const gba::GbaPpu& ppu, std::vector<uint8_t>& out) {
  Writer v(out);
  ppu_fields(v, ppu);
}

bool ppu_snapshot_check(SnapshotReader r, const gba::GbaPpu& running, std::string* error) {
  return check_fixed(r, "PPU0", kPpuSectionBytes, error, [&](Checker& v) { ppu_fields(v, running); });
}

void ppu_snapshot_read(SnapshotReader r, gba::GbaPpu& ppu) {
  Reader v(r, "PPU0", nullptr);
  ppu_fields(v, ppu);
}

}  // namespace tessarine
