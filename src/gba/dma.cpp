#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "armv4t/bus.h"
#include "gba/bus.h"
#include "gba/io.h"
#include "runtime/clock.h"
#include "runtime/env.h"

namespace gba {

namespace {

constexpr uint32_t kChannelCount = 4;

// Registers of channel c at 0xB0 + 12c: SAD, DAD, CNT_L (unit count), CNT_H (control).
constexpr uint32_t sad_reg(uint32_t c) {
  return 0x0B0 + 12 * c;
}
constexpr uint32_t dad_reg(uint32_t c) {
  return 0x0B4 + 12 * c;
}
constexpr uint32_t count_reg(uint32_t c) {
  return 0x0B8 + 12 * c;
}

constexpr uint16_t kDmaRepeat = 1u << 9;
constexpr uint16_t kDma32 = 1u << 10;
constexpr uint16_t kDmaIrqEnable = 1u << 14;
static_assert(kDmaSoundSetup == (kDmaEnable | kDmaSoundFifo << 12 | kDma32));

constexpr uint32_t kDestReload = 3;
constexpr uint32_t kSourceAddressMask = 0x0FFFFFFF;
constexpr uint32_t kFifoUnits = 4;

uint32_t dest_control(uint16_t cnt_h) {
  return (cnt_h >> 5) & 3;
}
uint32_t source_control(uint16_t cnt_h) {
  return (cnt_h >> 7) & 3;
}
uint32_t start_timing(uint16_t cnt_h) {
  return (cnt_h >> 12) & 3;
}

// Address step in units per control value (increment, decrement, fixed, and the fourth setting). The
// fourth source setting increments in immediate and sound transfers but holds in timed ones; the fourth
// destination setting increments everywhere (timed repeats also reload it).
constexpr int kSourceStepImmediate[4] = {1, -1, 0, 1};
constexpr int kSourceStepTimed[4] = {1, -1, 0, 0};
constexpr int kDestStep[4] = {1, -1, 0, 1};

// A count of 0 is the largest count: 0x10000 units on channel 3, 0x4000 on the others.
uint32_t unit_count(const GbaIo& io, uint32_t c) {
  const uint32_t count = io.reg16(count_reg(c));
  if (count != 0) return count;
  return c == 3 ? 0x10000 : 0x4000;
}

// TESSARINE_DMA_WATCH_ADDR as a signed number; negative (or unset) is off.
int64_t read_watch_setting() {
  const char* v = tessarine::env_text("TESSARINE_DMA_WATCH_ADDR");
  if (!v) return -1;
  return static_cast<int64_t>(std::strtoull(v, nullptr, 0));
}

bool watch_hit(int64_t watch, uint32_t destination) {
  return watch >= 0 && destination == static_cast<uint32_t>(watch);
}

struct Copy {
  uint32_t source;
  uint32_t destination;
  uint32_t count;
  uint32_t unit;  // bytes
  int source_step;
  int dest_step;
};

// Marks a channel busy for the length of its transfer.
struct BusyChannel {
  GbaIo& io;
  uint8_t bit;
  BusyChannel(GbaIo& io_, uint32_t c) : io(io_), bit(static_cast<uint8_t>(1u << c)) { io.dma_busy |= bit; }
  ~BusyChannel() { io.dma_busy &= static_cast<uint8_t>(~bit); }
};

// Moves the units one by one through the bus, so a destination in the I/O area sees ordinary register
// writes of that width; `report(destination, source, value, index)` is called on a watch hit with the
// unit read back from the destination. Leaves `copy` at the final addresses.
template <typename Report>
void copy_units(armv4t::Bus& bus, Copy& copy, int64_t watch, Report report) {
  const uint32_t source_delta = static_cast<uint32_t>(copy.source_step * static_cast<int>(copy.unit));
  const uint32_t dest_delta = static_cast<uint32_t>(copy.dest_step * static_cast<int>(copy.unit));
  for (uint32_t i = 0; i < copy.count; ++i) {
    if (copy.unit == 4) {
      bus.write32(copy.destination, bus.read32(copy.source));
    } else {
      bus.write16(copy.destination, bus.read16(copy.source));
    }
    if (watch_hit(watch, copy.destination)) {
      const uint32_t back = copy.unit == 4 ? bus.read32(copy.destination) : bus.read16(copy.destination);
      report(copy.destination, copy.source, back, i);
    }
    copy.source += source_delta;
    copy.destination += dest_delta;
  }
}

// The console's own bus, when nothing watches a transfer's accesses (no write observer, no watch address):
// its accesses can then be made without the bus's region dispatch. Null for any other bus.
inline GbaBus* unwatched_plain_bus(armv4t::Bus* bus, int64_t watch) {
  if (watch >= 0) return nullptr;
  GbaBus* plain = bus == static_cast<armv4t::Bus*>(runtime_plain_bus()) ? runtime_plain_bus()
                  : typeid(*bus) == typeid(GbaBus)                      ? static_cast<GbaBus*>(bus)
                                                                        : nullptr;
  return plain && !plain->write_observer ? plain : nullptr;
}

// A unit read or write of the plain bus with no observer: work RAM from its array (a unit-aligned access
// never crosses a mirror's end) and the I/O block through its register writes; anything else through the
// bus's own access, which is what the bus would do for the address.
template <typename Unit>
Unit plain_read(GbaBus& bus, uint32_t address) {
  uint32_t mask;
  if (const uint8_t* ram = bus.work_ram(address, mask)) {
    Unit value;
    std::memcpy(&value, ram + (address & mask), sizeof value);
    return value;
  }
  if constexpr (sizeof(Unit) == 4)
    return bus.GbaBus::read32(address);
  else
    return bus.GbaBus::read16(address);
}

template <typename Unit>
void plain_write(GbaBus& bus, uint32_t address, Unit value) {
  uint32_t mask;
  if (uint8_t* ram = bus.work_ram(address, mask)) {
    std::memcpy(ram + (address & mask), &value, sizeof value);
    return;
  }
  if constexpr (sizeof(Unit) == 4) {
    if ((address >> 24) == 0x04) return bus.io.io_write32(address - 0x04000000, value);
    bus.GbaBus::write32(address, value);
  } else {
    if ((address >> 24) == 0x04) return bus.io.io_write16(address - 0x04000000, value);
    bus.GbaBus::write16(address, value);
  }
}

template <typename Unit>
[[gnu::always_inline]] inline void copy_plain_units(GbaBus& bus, Copy& copy) {
  const uint32_t source_delta = static_cast<uint32_t>(copy.source_step * static_cast<int>(sizeof(Unit)));
  const uint32_t dest_delta = static_cast<uint32_t>(copy.dest_step * static_cast<int>(sizeof(Unit)));
  // The addresses in locals: a unit's write may reach anything the compiler cannot see past.
  uint32_t source = copy.source, destination = copy.destination;
  for (uint32_t i = 0, count = copy.count; i < count; ++i) {
    plain_write<Unit>(bus, destination, plain_read<Unit>(bus, source));
    source += source_delta;
    destination += dest_delta;
  }
  copy.source = source;
  copy.destination = destination;
}

[[gnu::always_inline]] inline void copy_plain(GbaBus& bus, Copy& copy) {
  if (copy.unit == 4)
    copy_plain_units<uint32_t>(bus, copy);
  else
    copy_plain_units<uint16_t>(bus, copy);
}

// copy_units, on the direct accesses of `plain` (unwatched_plain_bus of the bus, or null).
template <typename Report>
void move_units(armv4t::Bus& bus, GbaBus* plain, Copy& copy, int64_t watch, Report report) {
  if (plain) return copy_plain(*plain, copy);
  copy_units(bus, copy, watch, report);
}

// What a transfer of `count` units costs on the console's own bus: both first accesses non-sequential, the
// rest sequential, and 2 cycles of set-up.
inline uint32_t plain_transfer_cycles(uint32_t source, uint32_t destination, bool unit32, uint32_t count) {
  const uint8_t width = unit32 ? 4 : 2;
  const uint32_t first = bus_access_cycles(source, width, false) + bus_access_cycles(destination, width, false);
  if (count == 1) return first + 2;
  return first + (count - 1) * (bus_access_cycles(source, width, true) + bus_access_cycles(destination, width, true)) +
         2;
}

}  // namespace

uint32_t GbaIo::io_dma_cycles(uint32_t source, uint32_t destination, bool unit32, uint32_t count) {
  if (!dma_bus || count == 0) return 0;
  // The console's own bus answers from its fixed table; any other bus is asked. The bus the runtime runs
  // on is known plain already.
  if (dma_bus == static_cast<armv4t::Bus*>(runtime_plain_bus()) || typeid(*dma_bus) == typeid(GbaBus))
    return plain_transfer_cycles(source, destination, unit32, count);
  const uint8_t width = unit32 ? 4 : 2;
  auto cost = [&](uint32_t address, bool sequential) { return dma_bus->access_cycles(address, width, sequential); };
  const uint32_t first = cost(source, false) + cost(destination, false);
  if (count == 1) return first + 2;
  return first + (count - 1) * (cost(source, true) + cost(destination, true)) + 2;
}

// Only the enabling edge latches the addresses; a write to an enabled channel just stores the bits.
void GbaIo::io_dma_write_control(uint32_t channel, uint16_t value) {
  const bool was_enabled = reg16(dma_control_reg(channel)) & kDmaEnable;
  set_reg16(dma_control_reg(channel), value);
  // An enabled channel may read the PPU's registers in the middle of a catch-up's chunk.
  events_moved = true;
  if (was_enabled || !(value & kDmaEnable)) return;
  dma_src[channel] = reg32(sad_reg(channel)) & kSourceAddressMask;
  dma_dst[channel] = reg32(dad_reg(channel));
  if (start_timing(value) == kDmaImmediate) io_dma_run(channel);
}

// Immediate transfers start from SAD and DAD as written every time and leave the internal addresses alone.
void GbaIo::io_dma_run(uint32_t channel) {
  if (!dma_bus || channel >= kChannelCount || (dma_busy & (1u << channel))) return;
  const BusyChannel busy(*this, channel);
  const uint16_t cnt_h = reg16(dma_control_reg(channel));
  const uint32_t count = unit_count(*this, channel);
  const bool unit32 = cnt_h & kDma32;
  const uint32_t mask = unit32 ? 0x0FFFFFFC : 0x0FFFFFFE;
  Copy copy{reg32(sad_reg(channel)) & mask,
            reg32(dad_reg(channel)) & mask,
            count,
            unit32 ? 4u : 2u,
            kSourceStepImmediate[source_control(cnt_h)],
            kDestStep[dest_control(cnt_h)]};
  const uint32_t start_source = copy.source;
  const uint32_t start_dest = copy.destination;
  ++dma_runs[channel];
  dma_units[channel] += count;

  static const int64_t watch = read_watch_setting();
  GbaBus* const plain = unwatched_plain_bus(dma_bus, watch);
  move_units(*dma_bus, plain, copy, watch, [&](uint32_t dest, uint32_t source, uint32_t value, uint32_t index) {
    std::fprintf(
        stderr,
        "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u word=%u/%u cnt_h=0x%04X\n",
        static_cast<int>(channel), start_dest, dest, source, value, copy.unit, index, count,
        static_cast<unsigned>(cnt_h));
  });
  dma_cycles_owed += io_dma_cycles(start_source, start_dest, unit32, count);
  // A repeating immediate channel stays enabled, but nothing triggers timing 0 again.
  if (!(cnt_h & kDmaRepeat)) set_reg16(dma_control_reg(channel), reg16(dma_control_reg(channel)) & ~kDmaEnable);
  if (cnt_h & kDmaIrqEnable) io_raise_irq(static_cast<uint16_t>(kIrqDma0 << channel));
}

namespace {

// A timed transfer of channel c as its control and internal addresses set it up.
[[gnu::always_inline]] inline Copy timed_copy(const GbaIo& io, uint32_t c, uint16_t cnt_h) {
  const bool unit32 = cnt_h & kDma32;
  const uint32_t mask = unit32 ? 0xFFFFFFFC : 0xFFFFFFFE;
  return Copy{io.dma_src[c] & mask,
              io.dma_dst[c] & mask,
              unit_count(io, c),
              unit32 ? 4u : 2u,
              kSourceStepTimed[source_control(cnt_h)],
              kDestStep[dest_control(cnt_h)]};
}

// After a timed transfer: its counts, the internal addresses it leaves, the enable bit of a channel that does
// not repeat, and the interrupt. A repeat with destination control 3 restarts the destination from DAD.
[[gnu::always_inline]] inline void finish_timed(GbaIo& io, uint32_t c, uint16_t cnt_h, const Copy& copy) {
  ++io.dma_runs[c];
  io.dma_units[c] += copy.count;
  io.dma_src[c] = copy.source;
  if (cnt_h & kDmaRepeat) {
    io.dma_dst[c] = dest_control(cnt_h) == kDestReload ? io.reg32(dad_reg(c)) & kSourceAddressMask : copy.destination;
  } else {
    io.dma_dst[c] = copy.destination;
    io.set_reg16(dma_control_reg(c), io.reg16(dma_control_reg(c)) & ~kDmaEnable);
  }
  if (cnt_h & kDmaIrqEnable) io.io_raise_irq(static_cast<uint16_t>(kIrqDma0 << c));
}

// A timed transfer on the console's own bus with nothing watching.
[[gnu::noinline]] void timed_transfer_plain(GbaIo& io, GbaBus& bus, uint32_t c, uint16_t cnt_h) {
  const BusyChannel busy(io, c);
  Copy copy = timed_copy(io, c, cnt_h);
  io.dma_cycles_owed += plain_transfer_cycles(copy.source, copy.destination, copy.unit == 4, copy.count);
  copy_plain(bus, copy);
  finish_timed(io, c, cnt_h, copy);
}

[[gnu::noinline]] void timed_transfer(GbaIo& io, uint32_t c, uint16_t cnt_h, uint32_t timing, int64_t watch) {
  const BusyChannel busy(io, c);
  Copy copy = timed_copy(io, c, cnt_h);
  io.dma_cycles_owed += io.io_dma_cycles(copy.source, copy.destination, copy.unit == 4, copy.count);
  copy_units(*io.dma_bus, copy, watch, [&](uint32_t dest, uint32_t source, uint32_t value, uint32_t index) {
    std::fprintf(stderr,
                 "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u word=%u/%u "
                 "cnt_h=0x%04X\n",
                 static_cast<int>(timing), static_cast<int>(c), dest, source, value, copy.unit, index, copy.count,
                 static_cast<unsigned>(cnt_h));
  });
  finish_timed(io, c, cnt_h, copy);
}

}  // namespace

// VBlank and HBlank transfers continue from the internal addresses.
void GbaIo::io_dma_timed_channels(uint32_t timing) {
  if (!dma_bus) return;
  static const int64_t watch = read_watch_setting();
  GbaBus* const plain = unwatched_plain_bus(dma_bus, watch);
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    const uint16_t cnt_h = reg16(dma_control_reg(c));
    if (!(cnt_h & kDmaEnable) || start_timing(cnt_h) != timing || (dma_busy & (1u << c))) continue;
    if (plain)
      timed_transfer_plain(*this, *plain, c, cnt_h);
    else
      timed_transfer(*this, c, cnt_h, timing, watch);
  }
}

// One FIFO refill: four words to the same FIFO address, whatever CNT_L and the destination control say.
void GbaIo::io_dma_fifo_transfer(uint32_t channel) {
  if (!dma_bus || (channel != 1 && channel != 2) || (dma_busy & (1u << channel))) return;
  const uint16_t cnt_h = reg16(dma_control_reg(channel));
  if ((cnt_h & kDmaSoundSetup) != kDmaSoundSetup) return;
  const BusyChannel busy(*this, channel);
  uint32_t source = dma_src[channel] ? dma_src[channel] : reg32(sad_reg(channel)) & kSourceAddressMask;
  uint32_t destination = dma_dst[channel] ? dma_dst[channel] : reg32(dad_reg(channel));
  ++dma_runs[channel];
  dma_units[channel] += kFifoUnits;
  source &= ~3u;
  destination &= ~3u;
  GbaBus* const plain = unwatched_plain_bus(dma_bus, -1);
  dma_cycles_owed += io_dma_cycles(source, destination, true, kFifoUnits);
  Copy copy{source, destination, kFifoUnits, 4, kSourceStepImmediate[source_control(cnt_h)], 0};
  move_units(*dma_bus, plain, copy, -1, [](uint32_t, uint32_t, uint32_t, uint32_t) {});
  dma_src[channel] = copy.source;
  dma_dst[channel] = destination;
  if (cnt_h & kDmaIrqEnable) io_raise_irq(static_cast<uint16_t>(kIrqDma0 << channel));
}

}  // namespace gba
