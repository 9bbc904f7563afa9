// The serial port's link-cable side: a peer plugged into the I/O block takes over the serial registers.
#pragma once

#include <cstdint>

namespace gba {

class GbaIo;

// Offsets routed to an attached device: SIODATA32/SIOMULTI0-3, SIOCNT, SIODATA8 and RCNT. KEYINPUT and
// KEYCNT at 0x130-0x133 sit between them and stay with the register file.
inline bool serial_routed(uint32_t offset) {
  return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
}

// A link-cable peer. The I/O block never destroys one through this interface; the owner of the device
// does, after detaching it.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual uint16_t read16(uint32_t offset) = 0;
  // Writes the bits of `value` selected by `mask` into the register at the even `offset`.
  virtual void write16(uint32_t offset, uint16_t value, uint16_t mask) = 0;
  virtual void tick(uint32_t cycles, GbaIo& io) = 0;
  // Cycles to the device's next event; 0xFFFFFFFF for none.
  virtual uint32_t cycles_to_event() = 0;
  // Sent right after `owner` has been set or cleared.
  virtual void owner_changed() = 0;

  // Set and cleared only by io_attach_serial.
  GbaIo* owner = nullptr;
};

// Attaches `device` (none detaches). Throws std::logic_error when the device belongs to another I/O block.
void io_attach_serial(GbaIo& io, SerialDevice* device);

}  // namespace gba
