// The memory bus of the ARMv4T core. The slot order of the virtual operations is fixed:
// destructor, read8, read16, read32, write8, write16, write32, access_cycles.
#pragma once

#include <cstdint>

namespace armv4t {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual uint16_t read16(uint32_t address) = 0;
  virtual uint32_t read32(uint32_t address) = 0;
  virtual void write8(uint32_t address, uint8_t value) = 0;
  virtual void write16(uint32_t address, uint16_t value) = 0;
  virtual void write32(uint32_t address, uint32_t value) = 0;
  // Wait cycles of one access; width in bytes (1, 2 or 4).
  virtual uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) = 0;
};

}  // namespace armv4t
