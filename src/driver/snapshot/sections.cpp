#include "driver/snapshot/sections.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "runtime/dispatch.h"

namespace tessarine {

namespace {

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool wrong_size(std::string* error, const char* tag) {
  return fail(error, std::string("snapshot: ") + tag + " section has the wrong size");
}

bool out_of_range(std::string* error, const char* tag, const char* field) {
  return fail(error, std::string("snapshot: ") + tag + " field out of range: " + field);
}

// A field check of a section reader: the first failed one names the field.
struct FieldCheck {
  const char* tag;
  std::string* error;
  bool ok = true;
  void require(bool condition, const char* field) {
    if (ok && !condition) ok = out_of_range(error, tag, field);
  }
};

bool valid_mode(uint32_t cpsr) {
  switch (cpsr & CPSR_MODE_MASK) {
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
  return std::clamp<uint32_t>(gba::kApuBatchCycles / cycles_per_sample, 1, gba::kApuMaxBatchSamples);
}

// ---- tone channels ----

void put_square(std::vector<uint8_t>& out, const gba::SquareChannel& ch, bool with_sweep) {
  snapshot_put_bool(out, ch.enabled);
  snapshot_put_u8(out, ch.duty);
  snapshot_put_u8(out, ch.length);
  snapshot_put_bool(out, ch.length_enable);
  snapshot_put_u8(out, ch.env_initial);
  snapshot_put_bool(out, ch.env_increase);
  snapshot_put_u8(out, ch.env_period);
  snapshot_put_u8(out, ch.volume);
  snapshot_put_u16(out, ch.frequency);
  snapshot_put_u16(out, 0);
  snapshot_put_u32(out, ch.phase);
  snapshot_put_u8(out, ch.duty_position);
  snapshot_put_bytes(out, "\0\0\0", 3);
  snapshot_put_u32(out, ch.env_counter);
  snapshot_put_u32(out, ch.length_counter);
  if (!with_sweep) return;
  snapshot_put_u8(out, ch.sweep_shift);
  snapshot_put_bool(out, ch.sweep_decrease);
  snapshot_put_u8(out, ch.sweep_period);
  snapshot_put_u8(out, 0);
  snapshot_put_u32(out, ch.sweep_counter);
}

void read_square(SnapshotReader& r, gba::SquareChannel& ch, bool with_sweep, FieldCheck& check) {
  ch.enabled = snapshot_read_bool(r);
  ch.duty = snapshot_read_u8(r);
  ch.length = snapshot_read_u8(r);
  ch.length_enable = snapshot_read_bool(r);
  ch.env_initial = snapshot_read_u8(r);
  ch.env_increase = snapshot_read_bool(r);
  ch.env_period = snapshot_read_u8(r);
  ch.volume = snapshot_read_u8(r);
  ch.frequency = snapshot_read_u16(r);
  snapshot_read_u16(r);
  ch.phase = snapshot_read_u32(r);
  ch.duty_position = snapshot_read_u8(r);
  snapshot_read_view(r, 3);
  ch.env_counter = snapshot_read_u32(r);
  ch.length_counter = snapshot_read_u32(r);
  check.require(ch.duty <= 3, "tone duty");
  check.require(ch.length <= 64, "tone length");
  check.require(ch.env_initial <= 15 && ch.volume <= 15, "tone volume");
  check.require(ch.env_period <= 7, "tone envelope step");
  check.require(ch.frequency <= 0x7FF, "tone frequency");
  check.require(ch.duty_position <= 7, "tone duty step");
  if (!with_sweep) return;
  ch.sweep_shift = snapshot_read_u8(r);
  ch.sweep_decrease = snapshot_read_bool(r);
  ch.sweep_period = snapshot_read_u8(r);
  snapshot_read_u8(r);
  ch.sweep_counter = snapshot_read_u32(r);
  check.require(ch.sweep_shift <= 7 && ch.sweep_period <= 7, "tone sweep");
}

// ---- channels 3 and 4 ----

void put_wave(std::vector<uint8_t>& out, const gba::WaveChannel& ch) {
  snapshot_put_bool(out, ch.enabled);
  snapshot_put_bool(out, ch.dac_enable);
  snapshot_put_bool(out, ch.two_banks);
  snapshot_put_u8(out, ch.bank_select);
  snapshot_put_u16(out, ch.length);
  snapshot_put_bool(out, ch.length_enable);
  snapshot_put_u8(out, ch.volume_code);
  snapshot_put_bool(out, ch.force_75);
  snapshot_put_u8(out, 0);
  snapshot_put_u16(out, ch.frequency);
  snapshot_put_u32(out, ch.phase);
  snapshot_put_u8(out, ch.position);
  snapshot_put_bytes(out, "\0\0\0", 3);
  snapshot_put_u32(out, ch.length_counter);
  snapshot_put_bytes(out, ch.wave_ram, sizeof ch.wave_ram);
}

void read_wave(SnapshotReader& r, gba::WaveChannel& ch, FieldCheck& check) {
  ch.enabled = snapshot_read_bool(r);
  ch.dac_enable = snapshot_read_bool(r);
  ch.two_banks = snapshot_read_bool(r);
  ch.bank_select = snapshot_read_u8(r);
  ch.length = snapshot_read_u16(r);
  ch.length_enable = snapshot_read_bool(r);
  ch.volume_code = snapshot_read_u8(r);
  ch.force_75 = snapshot_read_bool(r);
  snapshot_read_u8(r);
  ch.frequency = snapshot_read_u16(r);
  ch.phase = snapshot_read_u32(r);
  ch.position = snapshot_read_u8(r);
  snapshot_read_view(r, 3);
  ch.length_counter = snapshot_read_u32(r);
  snapshot_read_bytes(r, ch.wave_ram, sizeof ch.wave_ram);
  check.require(ch.bank_select <= 1, "wave bank");
  check.require(ch.length <= 256, "wave length");
  check.require(ch.volume_code <= 3, "wave volume");
  check.require(ch.frequency <= 0x7FF, "wave frequency");
  check.require(ch.position < 64, "wave position");
}

void put_noise(std::vector<uint8_t>& out, const gba::NoiseChannel& ch) {
  snapshot_put_bool(out, ch.enabled);
  snapshot_put_u8(out, ch.length);
  snapshot_put_bool(out, ch.length_enable);
  snapshot_put_u8(out, ch.env_initial);
  snapshot_put_bool(out, ch.env_increase);
  snapshot_put_u8(out, ch.env_period);
  snapshot_put_u8(out, ch.volume);
  snapshot_put_u8(out, ch.divide_ratio);
  snapshot_put_bool(out, ch.width7);
  snapshot_put_u8(out, ch.shift);
  snapshot_put_u16(out, ch.lfsr);
  snapshot_put_u32(out, ch.phase);
  snapshot_put_u32(out, ch.env_counter);
  snapshot_put_u32(out, ch.length_counter);
}

void read_noise(SnapshotReader& r, gba::NoiseChannel& ch, FieldCheck& check) {
  ch.enabled = snapshot_read_bool(r);
  ch.length = snapshot_read_u8(r);
  ch.length_enable = snapshot_read_bool(r);
  ch.env_initial = snapshot_read_u8(r);
  ch.env_increase = snapshot_read_bool(r);
  ch.env_period = snapshot_read_u8(r);
  ch.volume = snapshot_read_u8(r);
  ch.divide_ratio = snapshot_read_u8(r);
  ch.width7 = snapshot_read_bool(r);
  ch.shift = snapshot_read_u8(r);
  ch.lfsr = snapshot_read_u16(r);
  ch.phase = snapshot_read_u32(r);
  ch.env_counter = snapshot_read_u32(r);
  ch.length_counter = snapshot_read_u32(r);
  check.require(ch.length <= 64, "noise length");
  check.require(ch.env_initial <= 15 && ch.volume <= 15, "noise volume");
  check.require(ch.env_period <= 7, "noise envelope step");
  check.require(ch.divide_ratio <= 7, "noise divider");
  check.require(ch.shift <= 15, "noise shift");
  check.require(ch.lfsr <= 0x7FFF, "noise shift register");
}

// ---- direct sound ----

void put_fifo(std::vector<uint8_t>& out, const gba::DirectSoundFifo& f) {
  for (uint32_t w : f.words) snapshot_put_u32(out, w);
  snapshot_put_u8(out, f.write_index);
  snapshot_put_u8(out, f.read_index);
  snapshot_put_u8(out, f.count);
  snapshot_put_u8(out, 0);
  snapshot_put_u32(out, f.current_word);
  snapshot_put_u8(out, f.bytes_left);
  snapshot_put_bytes(out, f.batch_samples, sizeof f.batch_samples);
  snapshot_put_bytes(out, "\0\0\0", 3);
}

void read_fifo(SnapshotReader& r, gba::DirectSoundFifo& f, FieldCheck& check) {
  for (uint32_t& w : f.words) w = snapshot_read_u32(r);
  f.write_index = snapshot_read_u8(r);
  f.read_index = snapshot_read_u8(r);
  f.count = snapshot_read_u8(r);
  snapshot_read_u8(r);
  f.current_word = snapshot_read_u32(r);
  f.bytes_left = snapshot_read_u8(r);
  snapshot_read_bytes(r, f.batch_samples, sizeof f.batch_samples);
  snapshot_read_view(r, 3);
  check.require(f.write_index <= 7 && f.read_index <= 7 && f.count <= 8, "FIFO index");
  check.require(((f.read_index + f.count) & 7) == f.write_index, "FIFO count");
  check.require(f.bytes_left <= 4, "FIFO bytes left");
}

}  // namespace

// ---- CPU0 ----

void write_cpu_section(std::vector<uint8_t>& out) {
  static_assert(sizeof(GbaCpuState) == kCpuRecordBytes);
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&g_cpu);
  for (size_t i = 0; i < kCpuRecordBytes / 4; ++i) snapshot_put_u32(out, words[i]);
  const uint32_t depth = runtime_call_stack_depth();
  const uint32_t* items = runtime_call_stack_items();
  snapshot_put_u32(out, depth);
  for (uint32_t i = 0; i < depth; ++i) snapshot_put_u32(out, items[i]);
}

bool read_cpu_section(SnapshotReader& r, const gba::GbaBus& running, CpuSnapshot& s, std::string* error) {
  if (r.remaining() < kCpuRecordBytes + 4) return wrong_size(error, "CPU0");
  uint32_t* words = reinterpret_cast<uint32_t*>(&s.cpu);
  for (size_t i = 0; i < kCpuRecordBytes / 4; ++i) words[i] = snapshot_read_u32(r);
  const uint32_t depth = snapshot_read_u32(r);
  if (depth > CALL_RETURN_STACK_CAPACITY) return out_of_range(error, "CPU0", "call-return stack depth");
  if (r.remaining() != size_t{depth} * 4) return wrong_size(error, "CPU0");
  FieldCheck check{"CPU0", error};
  check.require(valid_mode(s.cpu.cpsr), "CPSR mode");
  check.require(valid_pc(running, s.cpu.R[15], s.cpu.cpsr), "PC");
  // Bank 0 (User and System) has no SPSR: only a load ever writes it, nothing restores it.
  for (size_t bank = 1; bank < 6; ++bank) check.require(valid_spsr(s.cpu.spsr[bank]), "SPSR mode");
  if (!check.ok) return false;
  s.call_stack.resize(depth);
  for (uint32_t& entry : s.call_stack) entry = snapshot_read_u32(r);
  return true;
}

void apply_cpu_section(const CpuSnapshot& s) {
  g_cpu = s.cpu;
  runtime_call_stack_restore(s.call_stack.data(), static_cast<uint32_t>(s.call_stack.size()));
  // Loads happen between frames, outside every interrupt handler.
  runtime_call_stack_set_floor(0);
}

// ---- BUS0 ----

void rtc_snapshot_write(const gba::GbaRtc& rtc, std::vector<uint8_t>& out) {
  snapshot_put_bool(out, rtc.enabled_flag);
  snapshot_put_bool(out, rtc.prev_sck);
  snapshot_put_bool(out, rtc.prev_cs);
  snapshot_put_bool(out, rtc.output_bit);
  snapshot_put_u8(out, static_cast<uint8_t>(rtc.phase));
  snapshot_put_u8(out, rtc.command);
  snapshot_put_u8(out, rtc.bit_counter);
  snapshot_put_u64(out, rtc.byte_index);
  snapshot_put_u64(out, rtc.length);
  snapshot_put_bytes(out, rtc.data, sizeof rtc.data);
  snapshot_put_u8(out, rtc.reg);
  snapshot_put_bool(out, rtc.command_msb_first);
  snapshot_put_u8(out, rtc.control);
  snapshot_put_u64(out, static_cast<uint64_t>(gba::rtc_now_seconds(rtc)));
  snapshot_put_bool(out, rtc.started);
}

void mapper_snapshot_write(const gba::RomPageMapper& m, std::vector<uint8_t>& out) {
  snapshot_put_bool(out, m.enabled);
  snapshot_put_u64(out, m.image_size);
  snapshot_put_u32(out, m.command);
  snapshot_put_u32(out, m.physical);
  snapshot_put_u32(out, m.virtual_base);
  snapshot_put_u32(out, m.size);
  snapshot_put_u32(out, m.remap_count);
  snapshot_put_u32(out, m.highest_physical_end);
  for (uint32_t page : m.pages) snapshot_put_u32(out, page);
}

void bus_snapshot_write(const gba::GbaBus& bus, std::vector<uint8_t>& out) {
  snapshot_put_bytes(out, bus.ewram, sizeof bus.ewram);
  snapshot_put_bytes(out, bus.iwram, sizeof bus.iwram);
  snapshot_put_bytes(out, bus.palette, sizeof bus.palette);
  snapshot_put_bytes(out, bus.vram, sizeof bus.vram);
  snapshot_put_bytes(out, bus.oam, sizeof bus.oam);
  snapshot_put_u32(out, bus.last_bios_word);
  snapshot_put_bool(out, bus.bios_readable);
  snapshot_put_u64(out, bus.unmapped_count);
  rtc_snapshot_write(bus.rtc, out);
  mapper_snapshot_write(bus.mapper, out);
  snapshot_put_u32(out, bus.bios_latch);
  snapshot_put_u8(out, bus.gpio.data);
  snapshot_put_u8(out, bus.gpio.inputs);
  snapshot_put_u8(out, bus.gpio.direction);
  snapshot_put_u8(out, bus.gpio.read_enable);
}

bool bus_snapshot_read(SnapshotReader& r, const gba::GbaBus& running, BusSnapshot& s, std::string* error) {
  if (r.remaining() != kBusSectionBytes) return wrong_size(error, "BUS0");
  s.ewram = snapshot_read_view(r, gba::kEwramSize);
  s.iwram = snapshot_read_view(r, gba::kIwramSize);
  s.palette = snapshot_read_view(r, gba::kPaletteSize);
  s.vram = snapshot_read_view(r, gba::kVramSize);
  s.oam = snapshot_read_view(r, gba::kOamSize);
  s.last_bios_word = snapshot_read_u32(r);
  s.bios_readable = snapshot_read_bool(r);
  s.unmapped_count = snapshot_read_u64(r);

  RtcSnapshot& c = s.rtc;
  c.enabled = snapshot_read_bool(r);
  c.prev_sck = snapshot_read_bool(r);
  c.prev_cs = snapshot_read_bool(r);
  c.output_bit = snapshot_read_bool(r);
  c.phase = snapshot_read_u8(r);
  c.command = snapshot_read_u8(r);
  c.bit_counter = snapshot_read_u8(r);
  c.byte_index = snapshot_read_u64(r);
  c.length = snapshot_read_u64(r);
  snapshot_read_bytes(r, c.data, sizeof c.data);
  c.reg = snapshot_read_u8(r);
  c.command_msb_first = snapshot_read_bool(r);
  c.control = snapshot_read_u8(r);
  c.time = static_cast<int64_t>(snapshot_read_u64(r));
  c.anchored = snapshot_read_bool(r);

  gba::RomPageMapper& m = s.mapper;
  const bool window = snapshot_read_bool(r);
  m.image_size = snapshot_read_u64(r);
  m.command = snapshot_read_u32(r);
  m.physical = snapshot_read_u32(r);
  m.virtual_base = snapshot_read_u32(r);
  m.size = snapshot_read_u32(r);
  m.remap_count = snapshot_read_u32(r);
  m.highest_physical_end = snapshot_read_u32(r);
  for (uint32_t& page : m.pages) page = snapshot_read_u32(r);

  s.bios_latch = snapshot_read_u32(r);
  s.gpio_data = snapshot_read_u8(r);
  s.gpio_inputs = snapshot_read_u8(r);
  s.gpio_direction = snapshot_read_u8(r);
  s.gpio_read_enable = snapshot_read_u8(r);

  FieldCheck check{"BUS0", error};
  check.require(c.phase <= gba::kRtcReceiving, "clock transfer state");
  check.require(c.bit_counter <= 7, "clock bit count");
  check.require(c.length <= 7 && c.byte_index <= 7, "clock register data index");
  check.require(c.reg <= 7, "clock register");
  check.require(m.physical <= 0x03FFFFFF && m.virtual_base <= 0x007FFFFF, "mapper registers");
  check.require(m.size % gba::kMapperPageSize == 0, "mapper length");
  for (uint32_t page : m.pages) check.require(page <= 0x03FFFFFFu + gba::kMapperAperture, "mapper page");
  check.require(
      s.gpio_data <= 0xF && s.gpio_inputs <= 0xF && s.gpio_direction <= 0xF && s.gpio_read_enable <= 1,
      "GPIO port");
  if (!check.ok) return false;
  // A window saved for another image, or for one without the window, gives way to the identity layout.
  s.mapper_window =
      window && running.mapper.enabled && m.image_size == running.rom_size && m.image_size > 0x2000000;
  return r.ok;
}

void bus_snapshot_apply(const BusSnapshot& s, gba::GbaBus& bus) {
  std::memcpy(bus.ewram, s.ewram, sizeof bus.ewram);
  std::memcpy(bus.iwram, s.iwram, sizeof bus.iwram);
  std::memcpy(bus.palette, s.palette, sizeof bus.palette);
  std::memcpy(bus.vram, s.vram, sizeof bus.vram);
  std::memcpy(bus.oam, s.oam, sizeof bus.oam);
  bus.last_bios_word = s.last_bios_word;
  bus.bios_readable = s.bios_readable;
  bus.unmapped_count = s.unmapped_count;
  bus.bios_latch = s.bios_latch;
  bus.gpio.data = s.gpio_data;
  bus.gpio.inputs = s.gpio_inputs;
  bus.gpio.direction = s.gpio_direction;
  bus.gpio.read_enable = s.gpio_read_enable;

  // Whether the cartridge has a clock is the running cartridge's business, not the snapshot's.
  gba::GbaRtc& rtc = bus.rtc;
  const RtcSnapshot& c = s.rtc;
  rtc.prev_sck = c.prev_sck;
  rtc.prev_cs = c.prev_cs;
  rtc.output_bit = c.output_bit;
  rtc.phase = c.phase;
  rtc.command = c.command;
  rtc.bit_counter = c.bit_counter;
  rtc.byte_index = c.byte_index;
  rtc.length = c.length;
  std::memcpy(rtc.data, c.data, sizeof rtc.data);
  rtc.reg = c.reg;
  rtc.command_msb_first = c.command_msb_first;
  rtc.control = c.control;
  rtc.started = c.anchored;
  // The clock runs on from the moment the snapshot was written.
  rtc.base_time = c.time;
  rtc.offset_seconds = 0;
  rtc.steady_start = gba::steady_seconds();
  rtc.guest_cycles &= (uint64_t{1} << 24) - 1;

  if (s.mapper_window) {
    const bool enabled = bus.mapper.enabled;
    bus.mapper = s.mapper;
    bus.mapper.enabled = enabled;
  } else {
    gba::rom_mapper_reset(bus.mapper);
  }
}

// ---- IO_0 ----

void io_snapshot_write(const gba::GbaIo& io, std::vector<uint8_t>& out) {
  snapshot_put_bytes(out, io.regs, sizeof io.regs);
  snapshot_put_bool(out, io.halt_requested);
  snapshot_put_u64(out, io.io_unhandled);
  for (uint64_t v : io.dma_runs) snapshot_put_u64(out, v);
  for (uint64_t v : io.dma_units) snapshot_put_u64(out, v);
  for (uint16_t v : io.timer_reload) snapshot_put_u16(out, v);
  for (uint16_t v : io.timer_counter) snapshot_put_u16(out, v);
  for (uint16_t v : io.timer_control) snapshot_put_u16(out, v);
  for (uint32_t v : io.timer_prescale) snapshot_put_u32(out, v);
  for (uint32_t v : io.dma_src) snapshot_put_u32(out, v);
  for (uint32_t v : io.dma_dst) snapshot_put_u32(out, v);
  snapshot_put_bool(out, io.serial_active);
  snapshot_put_u32(out, io.serial_cycles_left);
}

bool io_snapshot_read(SnapshotReader& r, IoSnapshot& s, std::string* error) {
  if (r.remaining() != kIoSectionBytes) return wrong_size(error, "IO_0");
  s.regs = snapshot_read_view(r, 1024);
  s.halted = snapshot_read_bool(r);
  s.unhandled = snapshot_read_u64(r);
  for (uint64_t& v : s.dma_runs) v = snapshot_read_u64(r);
  for (uint64_t& v : s.dma_units) v = snapshot_read_u64(r);
  for (uint16_t& v : s.timer_reload) v = snapshot_read_u16(r);
  for (uint16_t& v : s.timer_counter) v = snapshot_read_u16(r);
  for (uint16_t& v : s.timer_control) v = snapshot_read_u16(r);
  for (uint32_t& v : s.timer_prescale) v = snapshot_read_u32(r);
  for (uint32_t& v : s.dma_src) v = snapshot_read_u32(r);
  for (uint32_t& v : s.dma_dst) v = snapshot_read_u32(r);
  s.serial_active = snapshot_read_bool(r);
  s.serial_cycles_left = snapshot_read_u32(r);
  FieldCheck check{"IO_0", error};
  // The largest prescaler divides by 1,024.
  for (uint32_t v : s.timer_prescale) check.require(v < 1024, "timer prescaler remainder");
  return check.ok && r.ok;
}

void io_snapshot_apply(const IoSnapshot& s, gba::GbaIo& io) {
  std::memcpy(io.regs, s.regs, sizeof io.regs);
  io.halt_requested = s.halted;
  io.io_unhandled = s.unhandled;
  std::copy(std::begin(s.dma_runs), std::end(s.dma_runs), io.dma_runs);
  std::copy(std::begin(s.dma_units), std::end(s.dma_units), io.dma_units);
  std::copy(std::begin(s.timer_reload), std::end(s.timer_reload), io.timer_reload);
  std::copy(std::begin(s.timer_counter), std::end(s.timer_counter), io.timer_counter);
  std::copy(std::begin(s.timer_control), std::end(s.timer_control), io.timer_control);
  std::copy(std::begin(s.timer_prescale), std::end(s.timer_prescale), io.timer_prescale);
  std::copy(std::begin(s.dma_src), std::end(s.dma_src), io.dma_src);
  std::copy(std::begin(s.dma_dst), std::end(s.dma_dst), io.dma_dst);
  io.serial_active = s.serial_active;
  io.serial_cycles_left = s.serial_cycles_left;
  // Cycles a DMA charged on the old timeline are not owed on the loaded one.
  io.dma_cycles_owed = 0;
  io.dma_busy = 0;
}

// ---- AUD0 ----

void apu_snapshot_write(const gba::GbaApu& apu, std::vector<uint8_t>& out) {
  put_square(out, apu.square1, true);
  put_square(out, apu.square2, false);
  snapshot_put_bool(out, apu.master_enable);
  snapshot_put_u8(out, apu.master_left);
  snapshot_put_u8(out, apu.master_right);
  snapshot_put_bool(out, apu.route_left[0]);
  snapshot_put_bool(out, apu.route_right[0]);
  snapshot_put_bool(out, apu.route_left[1]);
  snapshot_put_bool(out, apu.route_right[1]);
  snapshot_put_u8(out, apu.psg_volume_code);
  put_fifo(out, apu.fifo_a);
  put_fifo(out, apu.fifo_b);
  for (const gba::DirectSoundControl* d : {&apu.direct_a, &apu.direct_b}) {
    snapshot_put_bool(out, d->left);
    snapshot_put_bool(out, d->right);
    snapshot_put_bool(out, d->timer_select);
    snapshot_put_bool(out, d->full_volume);
  }
  snapshot_put_u16(out, apu.soundbias);
  snapshot_put_u32(out, apu.cycles_per_sample);
  snapshot_put_u32(out, apu.batch_clock);
  snapshot_put_u32(out, static_cast<uint32_t>(apu.ring.size()));
  const size_t ring_at = out.size();
  out.resize(ring_at + 2 * apu.ring.size());
  uint8_t* ring = out.data() + ring_at;
  for (int16_t v : apu.ring) {
    *ring++ = static_cast<uint8_t>(v);
    *ring++ = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  snapshot_put_u64(out, apu.ring_write);
  snapshot_put_u64(out, apu.ring_read);
  snapshot_put_u64(out, apu.total_samples);
  for (int16_t v : apu.batch_samples) snapshot_put_u16(out, static_cast<uint16_t>(v));
  snapshot_put_u32(out, apu.batch_position);

  put_wave(out, apu.wave);
  put_noise(out, apu.noise);
  snapshot_put_bool(out, apu.route_left[2]);
  snapshot_put_bool(out, apu.route_right[2]);
  snapshot_put_bool(out, apu.route_left[3]);
  snapshot_put_bool(out, apu.route_right[3]);
  for (int32_t v : apu.batch_psg) snapshot_put_u32(out, static_cast<uint32_t>(v));
  for (uint8_t v : apu.batch_master) snapshot_put_bool(out, v);
  for (const auto& position : apu.batch_channels)
    for (int16_t v : position) snapshot_put_u16(out, static_cast<uint16_t>(v));
}

bool apu_snapshot_read(SnapshotReader& r, AudioSnapshot& s, std::string* error) {
  if (r.remaining() != kAudioSectionBytes) return wrong_size(error, "AUD0");
  FieldCheck check{"AUD0", error};
  read_square(r, s.square1, true, check);
  read_square(r, s.square2, false, check);
  s.master_enable = snapshot_read_bool(r);
  s.master_left = snapshot_read_u8(r);
  s.master_right = snapshot_read_u8(r);
  s.route_left[0] = snapshot_read_bool(r);
  s.route_right[0] = snapshot_read_bool(r);
  s.route_left[1] = snapshot_read_bool(r);
  s.route_right[1] = snapshot_read_bool(r);
  s.psg_volume_code = snapshot_read_u8(r);
  read_fifo(r, s.fifo_a, check);
  read_fifo(r, s.fifo_b, check);
  for (gba::DirectSoundControl* d : {&s.direct_a, &s.direct_b}) {
    d->left = snapshot_read_bool(r);
    d->right = snapshot_read_bool(r);
    d->timer_select = snapshot_read_bool(r);
    d->full_volume = snapshot_read_bool(r);
  }
  s.soundbias = snapshot_read_u16(r);
  s.cycles_per_sample = snapshot_read_u32(r);
  s.batch_clock = snapshot_read_u32(r);
  const uint32_t ring_size = snapshot_read_u32(r);
  if (ring_size != gba::kApuRingSize) return out_of_range(error, "AUD0", "output ring size");
  s.ring = snapshot_read_view(r, size_t{ring_size} * 2);
  s.ring_write = snapshot_read_u64(r);
  s.ring_read = snapshot_read_u64(r);
  s.total_samples = snapshot_read_u64(r);
  for (int16_t& v : s.batch_samples) v = static_cast<int16_t>(snapshot_read_u16(r));
  s.batch_position = snapshot_read_u32(r);

  read_wave(r, s.wave, check);
  read_noise(r, s.noise, check);
  s.route_left[2] = snapshot_read_bool(r);
  s.route_right[2] = snapshot_read_bool(r);
  s.route_left[3] = snapshot_read_bool(r);
  s.route_right[3] = snapshot_read_bool(r);
  for (int32_t& v : s.batch_psg) v = static_cast<int32_t>(snapshot_read_u32(r));
  for (uint8_t& v : s.batch_master) v = snapshot_read_bool(r);
  for (auto& position : s.batch_channels)
    for (int16_t& v : position) v = static_cast<int16_t>(snapshot_read_u16(r));

  check.require(s.master_left <= 7 && s.master_right <= 7, "master volume");
  check.require(s.psg_volume_code <= 3, "PSG volume");
  // SOUNDBIAS bits 14-15 select the sample period; the stored period must be the one they select.
  check.require(s.cycles_per_sample == (512u >> (s.soundbias >> 14)), "cycles per sample");
  check.require(s.batch_clock <= gba::kApuBatchCycles, "batch cycle position");
  check.require(s.ring_write < ring_size && s.ring_read < ring_size, "output ring index");
  if (check.ok) check.require(s.batch_position <= samples_per_batch(s.cycles_per_sample), "batch position");
  return check.ok && r.ok;
}

void apu_snapshot_apply(const AudioSnapshot& s, gba::GbaApu& apu) {
  apu.square1 = s.square1;
  apu.square2 = s.square2;
  apu.wave = s.wave;
  apu.noise = s.noise;
  apu.master_enable = s.master_enable;
  apu.master_left = s.master_left;
  apu.master_right = s.master_right;
  std::copy(std::begin(s.route_left), std::end(s.route_left), apu.route_left);
  std::copy(std::begin(s.route_right), std::end(s.route_right), apu.route_right);
  apu.psg_volume_code = s.psg_volume_code;
  apu.fifo_a = s.fifo_a;
  apu.fifo_b = s.fifo_b;
  apu.direct_a = s.direct_a;
  apu.direct_b = s.direct_b;
  apu.soundbias = s.soundbias;
  apu.cycles_per_sample = s.cycles_per_sample;
  apu.batch_clock = s.batch_clock;
  apu.ring.resize(gba::kApuRingSize);
  for (size_t i = 0; i < apu.ring.size(); ++i)
    apu.ring[i] = static_cast<int16_t>(s.ring[2 * i] | (s.ring[2 * i + 1] << 8));
  apu.ring_write = s.ring_write;
  apu.ring_read = s.ring_read;
  apu.total_samples = s.total_samples;
  std::copy(std::begin(s.batch_samples), std::end(s.batch_samples), apu.batch_samples);
  apu.batch_position = s.batch_position;
  std::copy(std::begin(s.batch_psg), std::end(s.batch_psg), apu.batch_psg);
  std::copy(std::begin(s.batch_master), std::end(s.batch_master), apu.batch_master);
  std::memcpy(apu.batch_channels, s.batch_channels, sizeof apu.batch_channels);
}

// ---- SAV0 ----

void save_chips_snapshot_write(const gba::CartSave& save, std::vector<uint8_t>& out) {
  snapshot_put_bool(out, save.eeprom_present);
  snapshot_put_bool(out, save.dirty);
  snapshot_put_u64(out, save.eeprom_size);
  snapshot_put_u32(out, save.eeprom_addr_bits);
  snapshot_put_u32(out, save.eeprom_block_mask);
  snapshot_put_bytes(out, save.eeprom_data, sizeof save.eeprom_data);
  snapshot_put_u32(out, static_cast<uint32_t>(save.eeprom_bits.size()));
  snapshot_put_bytes(out, save.eeprom_bits.data(), save.eeprom_bits.size());
  snapshot_put_bool(out, save.eeprom_read_armed);
  snapshot_put_u32(out, save.eeprom_read_addr);
  snapshot_put_u32(out, save.eeprom_read_counter);

  snapshot_put_bool(out, save.flash_present);
  snapshot_put_u64(out, save.flash_size);
  snapshot_put_u32(out, save.flash_banks);
  snapshot_put_u8(out, save.flash_manufacturer_id);
  snapshot_put_u8(out, save.flash_device_id);
  snapshot_put_u8(out, save.flash_state);
  snapshot_put_bool(out, save.flash_id_mode);
  snapshot_put_u8(out, save.flash_bank);
  snapshot_put_u32(out, static_cast<uint32_t>(save.flash_data.size()));
  snapshot_put_bytes(out, save.flash_data.data(), save.flash_data.size());

  snapshot_put_bool(out, save.sram_present);
  snapshot_put_u64(out, save.sram_size);
  snapshot_put_u32(out, static_cast<uint32_t>(save.sram_data.size()));
  snapshot_put_bytes(out, save.sram_data.data(), save.sram_data.size());
}

bool save_chips_snapshot_read(SnapshotReader& r, const gba::CartSave& running, SaveChipSnapshot& s,
                              std::string* error) {
  // Every length is checked against what remains before anything is sized by it.
  auto need = [&](size_t n) { return r.remaining() >= n; };
  if (!need(18 + gba::kEepromCapacity + 4)) return wrong_size(error, "SAV0");
  s.eeprom_present = snapshot_read_bool(r);
  s.dirty = snapshot_read_bool(r);
  s.eeprom_size = snapshot_read_u64(r);
  s.eeprom_addr_bits = snapshot_read_u32(r);
  s.eeprom_block_mask = snapshot_read_u32(r);
  s.eeprom_data = snapshot_read_view(r, gba::kEepromCapacity);
  const uint32_t bits = snapshot_read_u32(r);
  if (!need(size_t{bits} + 9)) return wrong_size(error, "SAV0");
  const uint8_t* bit_bytes = snapshot_read_view(r, bits);
  s.eeprom_read_armed = snapshot_read_bool(r);
  s.eeprom_read_addr = snapshot_read_u32(r);
  s.eeprom_read_counter = snapshot_read_u32(r);

  if (!need(21)) return wrong_size(error, "SAV0");
  s.flash_present = snapshot_read_bool(r);
  s.flash_size = snapshot_read_u64(r);
  s.flash_banks = snapshot_read_u32(r);
  s.flash_manufacturer_id = snapshot_read_u8(r);
  s.flash_device_id = snapshot_read_u8(r);
  s.flash_state = snapshot_read_u8(r);
  s.flash_id_mode = snapshot_read_bool(r);
  s.flash_bank = snapshot_read_u8(r);
  const uint32_t flash_bytes = snapshot_read_u32(r);
  if (!need(size_t{flash_bytes} + 13)) return wrong_size(error, "SAV0");
  s.flash_data = snapshot_read_view(r, flash_bytes);
  s.flash_bytes = flash_bytes;

  s.sram_present = snapshot_read_bool(r);
  s.sram_size = snapshot_read_u64(r);
  const uint32_t sram_bytes = snapshot_read_u32(r);
  if (r.remaining() != sram_bytes) return wrong_size(error, "SAV0");
  s.sram_data = snapshot_read_view(r, sram_bytes);
  s.sram_bytes = sram_bytes;

  const bool same_chip = s.eeprom_present == running.eeprom_present &&
                         s.flash_present == running.flash_present && s.sram_present == running.sram_present &&
                         (!running.eeprom_present || (s.eeprom_size == running.eeprom_size &&
                                                      s.eeprom_addr_bits == running.eeprom_addr_bits &&
                                                      s.eeprom_block_mask == running.eeprom_block_mask)) &&
                         (!running.flash_present ||
                          (s.flash_size == running.flash_size && s.flash_banks == running.flash_banks &&
                           s.flash_manufacturer_id == running.flash_manufacturer_id &&
                           s.flash_device_id == running.flash_device_id)) &&
                         (!running.sram_present || s.sram_size == running.sram_size) &&
                         flash_bytes == running.flash_data.size() && sram_bytes == running.sram_data.size();
  if (!same_chip) return fail(error, "snapshot: save chip mismatch");

  FieldCheck check{"SAV0", error};
  // A write frame is complete, and consumed, at two kind bits + address + 64 data bits + a stop bit.
  check.require(bits <= 2 + running.eeprom_addr_bits + 64, "EEPROM bit buffer");
  for (uint32_t i = 0; i < bits; ++i) check.require(bit_bytes[i] <= 1, "EEPROM bit buffer");
  check.require(s.eeprom_read_counter < 68, "EEPROM read bit count");
  check.require(s.eeprom_read_addr <= (uint64_t{running.eeprom_block_mask}) * 8, "EEPROM read offset");
  check.require(s.flash_state <= 7, "Flash command state");
  check.require(s.flash_bank < std::max<uint32_t>(running.flash_banks, 1), "Flash bank");
  if (!check.ok) return false;
  s.eeprom_bits.assign(bit_bytes, bit_bytes + bits);
  return r.ok;
}

void save_chips_snapshot_apply(const SaveChipSnapshot& s, gba::CartSave& save) {
  save.dirty = s.dirty;
  std::memcpy(save.eeprom_data, s.eeprom_data, sizeof save.eeprom_data);
  save.eeprom_bits = s.eeprom_bits;
  save.eeprom_read_armed = s.eeprom_read_armed;
  save.eeprom_read_addr = s.eeprom_read_addr;
  save.eeprom_read_counter = s.eeprom_read_counter;
  save.flash_state = s.flash_state;
  save.flash_id_mode = s.flash_id_mode;
  save.flash_bank = s.flash_bank;
  std::copy(s.flash_data, s.flash_data + s.flash_bytes, save.flash_data.begin());
  std::copy(s.sram_data, s.sram_data + s.sram_bytes, save.sram_data.begin());
}

// ---- PPU0 ----

void ppu_snapshot_write(const gba::GbaPpu& ppu, std::vector<uint8_t>& out) {
  snapshot_put_u32(out, ppu.line);
  snapshot_put_u32(out, ppu.dot);
  snapshot_put_u32(out, ppu.cycle_remainder);
  snapshot_put_u16(out, ppu.line_copy);
  snapshot_put_u64(out, ppu.frame_counter);
  snapshot_put_bool(out, ppu.frame_ready);
  // With margins only the 240 x 160 core of the extended picture is kept.
  const size_t stride = (ppu.margin_left + 240 + ppu.margin_right) * 3;
  const size_t first = ppu.margin_top * stride + ppu.margin_left * 3;
  for (size_t row = 0; row < 160; ++row)
    snapshot_put_bytes(out, ppu.presented_frame.data() + first + row * stride, 240 * 3);
}

bool ppu_snapshot_read(SnapshotReader& r, PpuSnapshot& s, std::string* error) {
  if (r.remaining() != kPpuSectionBytes) return wrong_size(error, "PPU0");
  s.line = snapshot_read_u32(r);
  s.dot = snapshot_read_u32(r);
  s.cycle_remainder = snapshot_read_u32(r);
  s.vcount = snapshot_read_u16(r);
  s.frame_counter = snapshot_read_u64(r);
  s.frame_ready = snapshot_read_bool(r);
  s.frame = snapshot_read_view(r, kPpuFrameBytes);
  FieldCheck check{"PPU0", error};
  check.require(s.line < gba::kLinesPerFrame, "line");
  check.require(s.dot < gba::kDotsPerLine, "dot");
  check.require(s.cycle_remainder < gba::kCyclesPerDot, "leftover cycles");
  check.require(s.vcount < gba::kLinesPerFrame, "VCOUNT");
  return check.ok && r.ok;
}

void ppu_snapshot_apply(const PpuSnapshot& s, gba::GbaPpu& ppu) {
  ppu.hook = nullptr;
  ppu.line = s.line;
  ppu.dot = s.dot;
  ppu.cycle_remainder = s.cycle_remainder;
  ppu.line_copy = s.vcount;
  ppu.frame_counter = s.frame_counter;
  const bool margins = ppu.margin_left || ppu.margin_right || ppu.margin_top || ppu.margin_bottom;
  const size_t stride = (ppu.margin_left + 240 + ppu.margin_right) * 3;
  const size_t first = ppu.margin_top * stride + ppu.margin_left * 3;
  if (!margins) {
    std::memcpy(ppu.presented_frame.data(), s.frame, kPpuFrameBytes);
    std::memcpy(ppu.render_target.data(), s.frame, kPpuFrameBytes);
    ppu.frame_ready = s.frame_ready;
  } else {
    // The margins of the extended view were never saved: the next presented frame repaints them.
    for (size_t row = 0; row < 160; ++row)
      std::memcpy(ppu.render_target.data() + first + row * stride, s.frame + row * 240 * 3, 240 * 3);
    ppu.frame_ready = false;
  }
  ppu.bg2_ref_x = ppu.bg2_ref_y = ppu.bg3_ref_x = ppu.bg3_ref_y = 0;
  ppu.bg2_x_latched = ppu.bg2_y_latched = ppu.bg3_x_latched = ppu.bg3_y_latched = false;
  ppu.bg2_x_reload = ppu.bg2_y_reload = ppu.bg3_x_reload = ppu.bg3_y_reload = false;
}

}  // namespace tessarine
