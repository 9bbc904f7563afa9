// The cartridge's 4-pin general-purpose port inside the ROM address space, and the devices wired to it.
#pragma once

#include <cstdint>

namespace gba {

class GpioDevice {
 public:
  virtual ~GpioDevice() = default;
  virtual bool enabled() const = 0;
  // The 4-bit pin value the game wrote to the data register.
  virtual void write_pins(uint8_t pins) = 0;
  // 0 or 1 when the device drives the pin, -1 when it leaves it alone.
  virtual int read_pin(int pin) = 0;
};

inline constexpr int kGpioMaxDevices = 4;

// Register offsets in the cartridge ROM space.
inline constexpr uint32_t kGpioData = 0xC4;
inline constexpr uint32_t kGpioDirection = 0xC6;
inline constexpr uint32_t kGpioControl = 0xC8;

struct GpioPort {
  uint8_t data = 0;         // last value written to the data register
  uint8_t inputs = 0;       // pin levels the devices drove at the last sample
  uint8_t direction = 0;    // 1 = the console drives the pin
  uint8_t read_enable = 0;  // 1 once the game made the port readable
  GpioDevice* devices[kGpioMaxDevices] = {};  // not owned
  int32_t device_count = 0;
};

// Ignores null, a fifth device and a device already present.
void gpio_add_device(GpioPort& port, GpioDevice* device);
bool gpio_any_enabled(const GpioPort& port);
// Whether an access of `width` bytes at ROM offset `offset` touches the port's window.
bool gpio_in_window(uint32_t offset, uint32_t width);
void gpio_write(GpioPort& port, uint32_t offset, uint8_t value);
uint8_t gpio_read(const GpioPort& port, uint32_t offset);

}  // namespace gba
