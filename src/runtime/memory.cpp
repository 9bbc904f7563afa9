/*
 * Guest loads and stores enter through the bus_ functions or the slow halves of translated
 * transfers, and all end in guest_read or guest_write. These try work RAM directly first and
 * otherwise go through the attached bus, bringing the hardware up to date before an I/O access.
 * They also maintain the event counter, which other runtime parts share, and take the program
 * counter from R15, so a caller must set R15 before the access. runtime_memory_attach publishes
 * the bus's pointers and cycle table for inline access, and the remaining functions price accesses
 * and multiplies.
 */
#include "runtime/memory.h"

#include <bit>

#include "gba/bus.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/cycle_tables.h"
#include "runtime/trace.h"

// Null pointers here switch the inline paths off, which is the state until runtime_memory_attach
// accepts a bus.
RuntimeWorkRam g_runtime_work_ram = {};
// These hold the addresses of the hook variables, not their values, so a hook set or cleared later
// is seen without another attach. Index 0 is the 16-bit hook, index 1 the 32-bit one.
void* const* const g_runtime_rom_read_hooks[2] = {reinterpret_cast<void* const*>(&gba::g_rom_read16_hook),
                                                  reinterpret_cast<void* const*>(&gba::g_rom_read32_hook)};
// Address, width and R15 of the latest I/O read; guest_write leaves all three alone.
uint32_t g_last_io_addr = 0;
uint32_t g_last_io_width = 0;
uint32_t g_last_io_pc = 0;

namespace {

constexpr uint32_t kIoTop = 0x04;
constexpr uint32_t kTraceReadsFrom = 0x0E000000;

bool is_io(uint32_t address) { return (address >> 24) == kIoTop; }

// BIOS code, the work RAMs and plain cartridge ROM have no side effects; the GPIO window inside the ROM
// regions and everything else do.
bool is_side_effecting(uint32_t address) {
  if (address < 0x4000) return false;
  const uint32_t top = address >> 24;
  if (top == 0x02 || top == 0x03) return false;
  if (top >= 0x08 && top <= 0x0D) {
    // The mask folds the 32 MB mirrors together but keeps bit 24: 0x0A0000C4 gives 0xC4 and is in
    // the window, while 0x090000C4 gives 0x10000C4 and is not.
    const uint32_t offset = address & 0x1FFFFFF;
    return offset >= 0xC0 && offset <= 0xCB;
  }
  return true;
}

// Brings the hardware up to date before an I/O access. Flushing cycles that are still short of the
// countdown crosses no hardware event, so it is not counted: a loop that polls a register must see one
// counted event per pass, the access itself.
void catch_up_for_io(uint32_t address) {
  if (!is_io(address) || g_runtime_lockstep || g_runtime_detached) return;
  gba::GbaBus* bus = runtime_bus();
  gba::GbaPpu* ppu = runtime_ppu();
  if (!bus || !ppu || g_runtime_pending_cycles == 0) return;
  // Must be sampled before the flush, which can move both the countdown and the event count.
  const bool event_due = g_runtime_event_countdown <= 0;
  const uint64_t events = g_runtime_event_count;
  runtime_flush_pending(bus, ppu);
  if (!event_due) g_runtime_event_count = events;
}

// Little-endian value of `width` bytes at offset of a mirrored memory, wrapping at the mirror's end as the
// bus's own accessors do.
template <uint32_t kWidth>
uint32_t load_work_ram(const uint8_t* memory, uint32_t mask, uint32_t offset) {
  uint32_t v = 0;
  // The straight copy needs the whole value to lie before the mirror's end. With a mask of 0x7FFF,
  // a 4-byte access at 0x7FFE would end at 0x8002, past 0x8000, so the loop below takes bytes
  // 0x7FFE, 0x7FFF, 0 and 1.
  if ((offset & mask) + kWidth <= mask + 1) {
    const uint8_t* p = memory + (offset & mask);
    for (uint32_t i = 0; i < kWidth; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
  }
  for (uint32_t i = 0; i < kWidth; ++i) v |= static_cast<uint32_t>(memory[(offset + i) & mask]) << (8 * i);
  return v;
}

// The counterpart of load_work_ram, with the same wrap; value bits above kWidth bytes are dropped.
template <uint32_t kWidth>
void store_work_ram(uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t value) {
  if ((offset & mask) + kWidth <= mask + 1) {
    uint8_t* p = memory + (offset & mask);
    for (uint32_t i = 0; i < kWidth; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    return;
  }
  for (uint32_t i = 0; i < kWidth; ++i) memory[(offset + i) & mask] = static_cast<uint8_t>(value >> (8 * i));
}

// EWRAM and IWRAM reads: no catch-up, not counted, no I/O record; the latches as for every read, then the
// memory itself instead of the bus's region switch.
template <typename Value>
[[gnu::always_inline]] inline bool read_work_ram(uint32_t address, uint32_t& value) {
  gba::GbaBus* bus = runtime_plain_bus();
  if (!bus) return false;
  uint32_t mask = 0;
  const uint8_t* memory = bus->work_ram(address, mask);
  // A false return comes before any latch is touched and leaves value unset, so guest_read can
  // start the access afresh on the bus.
  if (!memory) return false;
  bus->bios_readable = g_cpu.R[15] < 0x4000;
  bus->pc_latch = g_cpu.R[15];
  bus->thumb_latch = (g_cpu.cpsr & CPSR_T) ? 1 : 0;
  value = load_work_ram<sizeof(Value)>(memory, mask, address);
  return true;
}

// The last step of both read paths. The hook may replace the value by returning nonzero, and it
// runs before the trace, so the trace records what the guest receives.
template <typename Value>
[[gnu::always_inline]] inline Value finish_read(uint32_t address, uint32_t value) {
  constexpr uint32_t width = sizeof(Value);
  if (g_runtime_bus_read_hook) {
    uint32_t replacement = value;
    if (g_runtime_bus_read_hook(g_cpu.R[15], address, width, value, &replacement)) value = replacement;
  }
  if (runtime_trace_enabled() && address >= kTraceReadsFrom) {
    runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
  }
  return static_cast<Value>(value);
}

template <typename Value>
Value guest_read(uint32_t address) {
  constexpr uint32_t width = sizeof(Value);
  uint32_t ram_value = 0;
  if (read_work_ram<Value>(address, ram_value)) return finish_read<Value>(address, ram_value);
  catch_up_for_io(address);
  if (is_side_effecting(address)) ++g_runtime_event_count;
  if (is_io(address)) {
    g_last_io_addr = address;
    g_last_io_width = width;
    g_last_io_pc = g_cpu.R[15];
  }
  uint32_t value = 0;
  // Without a bus the read yields 0, yet it still passes through the hook and trace in
  // finish_read.
  if (gba::GbaBus* bus = runtime_bus()) {
    // The latches are set before the read so that the bus sees the current instruction's state:
    // BIOS is marked readable while R15 is itself below 0x4000.
    bus->bios_readable = g_cpu.R[15] < 0x4000;
    bus->pc_latch = g_cpu.R[15];
    bus->thumb_latch = (g_cpu.cpsr & CPSR_T) ? 1 : 0;
    if constexpr (width == 1) value = bus->read8(address);
    if constexpr (width == 2) value = bus->read16(address);
    if constexpr (width == 4) value = bus->read32(address);
  }
  // The catch-up before an I/O read may have raised interrupts or started a VBlank.
  if (is_io(address)) runtime_refresh_attention();
  return finish_read<Value>(address, value);
}

// EWRAM and IWRAM writes without a write observer: straight into the memory, counted like every write.
template <typename Value>
[[gnu::always_inline]] inline bool write_work_ram(uint32_t address, uint32_t value) {
  gba::GbaBus* bus = runtime_plain_bus();
  // An observer has to see each write, and the direct store would bypass it, so its presence sends
  // the write through the bus.
  if (!bus || bus->write_observer) return false;
  uint32_t mask = 0;
  uint8_t* memory = bus->work_ram(address, mask);
  if (!memory) return false;
  store_work_ram<sizeof(Value)>(memory, mask, address, value);
  ++g_runtime_event_count;
  return true;
}

template <typename Value>
void guest_write(uint32_t address, uint32_t value) {
  if (write_work_ram<Value>(address, value)) return;
  catch_up_for_io(address);
  // Runs before the new colour reaches the bus, while the palette still holds its old contents.
  if ((address >> 24) == 0x05) runtime_catch_up_for_palette_write();
  if (gba::GbaBus* bus = runtime_bus()) {
    if constexpr (sizeof(Value) == 1) bus->write8(address, static_cast<uint8_t>(value));
    if constexpr (sizeof(Value) == 2) bus->write16(address, static_cast<uint16_t>(value));
    if constexpr (sizeof(Value) == 4) bus->write32(address, value);
  }
  // Counted even when no bus is attached; work-RAM writes returned above and were counted in
  // write_work_ram.
  ++g_runtime_event_count;
  // A timer, DMA, DISPSTAT or sound-rate write moves the next event; DMA it started is charged now.
  if (is_io(address)) {
    runtime_resync();
    runtime_refresh_attention();
  }
}

}  // namespace

void runtime_memory_attach(gba::GbaBus* bus) {
  // Cleared first, so that a null or non-plain bus leaves no pointer into the previous one.
  g_runtime_work_ram = RuntimeWorkRam{};
  // The bus must already be the one runtime_plain_bus returns; attaching it here before that is so
  // leaves the inline paths off.
  gba::GbaBus* plain = bus && bus == runtime_plain_bus() ? bus : nullptr;
  if (!plain) return;
  static_assert(sizeof(bool) == 1, "the latch is read as a byte");
  RuntimeWorkRam& w = g_runtime_work_ram;
  w.ewram = plain->ewram;
  w.iwram = plain->iwram;
  // Inline code reaches the other two latches by fixed offsets from this one, so the real layout
  // is checked before the pointer is published.
  uint8_t* latches = reinterpret_cast<uint8_t*>(&plain->bios_readable);
  if (reinterpret_cast<uint8_t*>(&plain->pc_latch) != latches + RUNTIME_PC_LATCH_OFFSET ||
      &plain->thumb_latch != latches + RUNTIME_THUMB_LATCH_OFFSET) {
    w.ewram = nullptr;
    w.iwram = nullptr;
    return;
  }
  w.read_latches = latches;
  // The slot's address is kept rather than its content, so an observer installed after the attach
  // is noticed.
  w.write_observer = reinterpret_cast<void* const*>(&plain->write_observer);
  static_assert(sizeof plain->mapper.enabled == 1, "the mapper's switch is read as a byte");
  w.rom = &plain->rom;
  w.rom_size = &plain->rom_size;
  w.rom_mapper_enabled = reinterpret_cast<const uint8_t*>(&plain->mapper.enabled);
  // Each region is priced by its base address: entry [1][3][1] is the cost of a sequential 32-bit
  // access at 0x03000000. The qualified call bypasses virtual dispatch.
  for (uint32_t sequential = 0; sequential < 2; ++sequential) {
    for (uint32_t region = 0; region < 16; ++region) {
      for (uint32_t wide = 0; wide < 2; ++wide) {
        w.access_cycles[sequential][region][wide] = static_cast<uint8_t>(
            plain->gba::GbaBus::access_cycles(region << 24, wide ? 4 : 2, sequential != 0));
      }
    }
  }
}

extern "C" {

// Narrow reads come back zero-extended to 32 bits; sign extension is left to runtime_load_slow.
uint32_t bus_read_u8(uint32_t address) { return guest_read<uint8_t>(address); }
uint32_t bus_read_u16(uint32_t address) { return guest_read<uint16_t>(address); }
uint32_t bus_read_u32(uint32_t address) { return guest_read<uint32_t>(address); }
void bus_write_u8(uint32_t address, uint32_t value) { guest_write<uint8_t>(address, value); }
void bus_write_u16(uint32_t address, uint32_t value) { guest_write<uint16_t>(address, value); }
void bus_write_u32(uint32_t address, uint32_t value) { guest_write<uint32_t>(address, value); }

uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential) {
  // A plain bus's own table, without the virtual call.
  if (gba::GbaBus* plain = runtime_plain_bus()) {
    return plain->gba::GbaBus::access_cycles(address, static_cast<uint8_t>(width), sequential != 0);
  }
  gba::GbaBus* bus = runtime_bus();
  // With no bus an access costs one cycle, so time still advances.
  if (!bus) return 1;
  return bus->access_cycles(address, static_cast<uint8_t>(width), sequential != 0);
}

uint64_t runtime_load_slow(uint64_t owed, uint32_t address, uint32_t kind, uint32_t pc, uint32_t thumb) {
  // R15 goes first because guest_read copies it into the latches and the I/O record, and the owed
  // cycles go on the clock before the access so that an I/O catch-up includes them.
  g_cpu.R[15] = pc;
  runtime_clock_add(owed);
  // The low three bits of the kind are the width: 9 (S8) gives 1 and 10 (S16) gives 2.
  const uint32_t width = kind & 7u;
  uint32_t cycles = runtime_mem_cycles(address, width, 0);
  // The credit applies below the cartridge regions only. The load passes one cycle more than
  // runtime_store_slow does, and the addition is modulo 2^32, so a negative credit would lower the
  // cost.
  if (g_prefetch_switch && address < 0x08000000u) cycles += static_cast<uint32_t>(prefetch_credit(cycles + 1, pc, thumb));
  uint32_t value = 0;
  switch (kind) {
    case RUNTIME_LOAD_U32: {
      const uint32_t word = bus_read_u32(address & ~3u);
      // The aligned word is rotated so that the addressed byte ends up lowest: 0x44332211 read at
      // an address ending in 1 becomes 0x11443322.
      value = std::rotr(word, static_cast<int>((address & 3u) * 8u));
      break;
    }
    case RUNTIME_LOAD_U16:
      // The rotation covers all 32 bits, not 16: halfword 0xBBAA at an odd address becomes
      // 0xAA0000BB.
      value = std::rotr(bus_read_u16(address & ~1u), static_cast<int>((address & 1u) * 8u));
      break;
    case RUNTIME_LOAD_U8:
      value = bus_read_u8(address);
      break;
    case RUNTIME_LOAD_S8:
      value = static_cast<uint32_t>(static_cast<int8_t>(bus_read_u8(address)));
      break;
    default:
      // An odd address reads just its own byte, so 0x80 there gives 0xFFFFFF80; an even one
      // extends bit 15.
      value = (address & 1u) ? static_cast<uint32_t>(static_cast<int8_t>(bus_read_u8(address)))
                             : static_cast<uint32_t>(static_cast<int16_t>(bus_read_u16(address)));
      break;
  }
  return (static_cast<uint64_t>(cycles) << 32) | value;
}

uint32_t runtime_store_slow(uint64_t owed, uint32_t address, uint32_t value, uint32_t width, uint32_t pc,
                            uint32_t thumb) {
  g_cpu.R[15] = pc;
  runtime_clock_add(owed);
  uint32_t cycles = runtime_mem_cycles(address, width, 0);
  if (g_prefetch_switch && address < 0x08000000u) cycles += static_cast<uint32_t>(prefetch_credit(cycles, pc, thumb));
  // Recorded before the write, so it precedes whatever the write sets off, such as DMA.
  if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, address, value, width);
  if (width == 4) {
    bus_write_u32(address, value);
  } else if (width == 2) {
    bus_write_u16(address, value);
  } else {
    bus_write_u8(address, value);
  }
  return cycles;
}

// One word of a block transfer. The caller says whether it is sequential, no prefetch credit is
// applied, and the address is neither aligned nor rotated here.
uint64_t runtime_block_load_slow(uint64_t owed, uint32_t address, uint32_t sequential, uint32_t pc) {
  g_cpu.R[15] = pc;
  runtime_clock_add(owed);
  const uint32_t cycles = runtime_mem_cycles(address, 4, sequential);
  return (static_cast<uint64_t>(cycles) << 32) | bus_read_u32(address);
}

// Follows runtime_store_slow's order of R15, clock, cost, trace and write, for one word and
// without the credit.
uint32_t runtime_block_store_slow(uint64_t owed, uint32_t address, uint32_t value, uint32_t sequential,
                                  uint32_t pc) {
  g_cpu.R[15] = pc;
  runtime_clock_add(owed);
  const uint32_t cycles = runtime_mem_cycles(address, 4, sequential);
  if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, address, value, 4);
  bus_write_u32(address, value);
  return cycles;
}

// The base count is the number of low bytes that matter, at least 1 even for operand 0: unsigned
// 0x12345 gives 3, and extra is added on top.
uint32_t runtime_mul_cycles(uint32_t operand, uint32_t signed_rule, uint32_t extra) {
  uint32_t m = 4;
  if (signed_rule) {
    // True when all bits from from_bit upward are equal. 0xFFFFFF80 shifted by 8 is 0xFFFFFF, all
    // ones, so the signed count is 1, whereas the unsigned rule gives 4.
    const auto all_same = [operand](unsigned from_bit) {
      const uint32_t high = operand >> from_bit;
      return high == 0 || high == (0xFFFFFFFFu >> from_bit);
    };
    if (all_same(8)) {
      m = 1;
    } else if (all_same(16)) {
      m = 2;
    } else if (all_same(24)) {
      m = 3;
    }
  } else if (operand < 0x100) {
    m = 1;
  } else if (operand < 0x10000) {
    m = 2;
  } else if (operand < 0x1000000) {
    m = 3;
  }
  return m + extra;
}

}  // extern "C"
