#include "gba/serial.h"

#include <stdexcept>

#include "gba/io.h"

namespace gba {

namespace {

constexpr uint32_t kSiodata32 = 0x120;
constexpr uint32_t kSiocnt = 0x128;
constexpr uint32_t kIf = 0x202;

constexpr uint16_t kSiocntInternalClock = 1u << 0;
constexpr uint16_t kSiocntStart = 1u << 7;
constexpr uint16_t kSiocntIrqEnable = 1u << 14;

// Transfer length by SIOCNT bit 1 (clock: 256 KHz, 2 MHz) + 2 x bit 12 (8 or 32 bits): 64 or 8 cycles a bit.
constexpr uint32_t kTransferCycles[4] = {512, 64, 2048, 256};

uint32_t transfer_cycles(uint16_t siocnt) {
  return kTransferCycles[((siocnt >> 1) & 1) | (((siocnt >> 12) & 1) << 1)];
}

}  // namespace

void io_attach_serial(GbaIo& io, SerialDevice* device) {
  if (device == io.serial_device) return;
  if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
  if (SerialDevice* old = io.serial_device) {
    io.serial_device = nullptr;
    old->owner = nullptr;
    old->owner_changed();
  }
  // The local transfer just stops: SIOCNT keeps its busy bit and no interrupt comes.
  io.serial_active = false;
  io.serial_cycles_left = 0;
  io.serial_device = device;
  io.events_moved = true;
  if (device) {
    device->owner = &io;
    device->owner_changed();
  }
}

// Only a start edge with the internal clock begins a transfer; with the external clock no partner ever
// clocks the bits, so the busy bit just stays set.
void GbaIo::io_serial_write_control(uint16_t value) {
  const bool was_busy = reg16(kSiocnt) & kSiocntStart;
  set_reg16(kSiocnt, value);
  events_moved = true;
  if (was_busy || !(value & kSiocntStart) || !(value & kSiocntInternalClock) || serial_active) return;
  serial_active = true;
  serial_cycles_left = transfer_cycles(value);
}

// Without a partner the received bits are all ones.
void GbaIo::io_serial_step(uint32_t cycles) {
  if (serial_device) {
    serial_device->tick(cycles, *this);
    return;
  }
  if (!serial_active) return;
  if (cycles < serial_cycles_left) {
    serial_cycles_left -= cycles;
    return;
  }
  serial_active = false;
  serial_cycles_left = 0;
  const uint16_t siocnt = reg16(kSiocnt) & static_cast<uint16_t>(~kSiocntStart);
  set_reg16(kSiocnt, siocnt);
  set_reg16(kSiodata32, 0xFFFF);
  set_reg16(kSiodata32 + 2, 0xFFFF);
  if (siocnt & kSiocntIrqEnable) set_reg16(kIf, reg16(kIf) | kIrqSerial);
}

uint32_t GbaIo::io_serial_cycles_to_event() const {
  if (serial_device) return serial_device->cycles_to_event();
  if (!serial_active) return 0xFFFFFFFF;
  return serial_cycles_left == 0 ? 1 : serial_cycles_left;
}

}  // namespace gba
