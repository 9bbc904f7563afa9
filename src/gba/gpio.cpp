/*
 * Passes register writes on to the enabled devices and keeps the levels they drive back in the
 * port for later reads. A data write reaches the devices before the inputs are sampled; a
 * direction write only samples again. Reads call no device and change nothing.
 */
#include "gba/gpio.h"

namespace gba {

namespace {

// Inputs are latched at register writes only, as the devices answer then.
void sample_inputs(GpioPort& port) {
  uint8_t inputs = 0;
  for (int pin = 0; pin < 4; ++pin) {
    if (port.direction & (1u << pin)) continue;
    for (int i = 0; i < port.device_count; ++i) {
      GpioDevice* d = port.devices[i];
      if (!d->enabled()) continue;
      const int level = d->read_pin(pin);
      // The first device added that answers 0 or 1 decides the pin; -1 passes it on, and a pin
      // nobody drives samples as 0.
      if (level == 0 || level == 1) {
        inputs |= static_cast<uint8_t>(level << pin);
        break;
      }
    }
  }
  port.inputs = inputs;
}

}  // namespace

void gpio_add_device(GpioPort& port, GpioDevice* device) {
  if (!device || port.device_count >= kGpioMaxDevices) return;
  for (int i = 0; i < port.device_count; ++i)
    if (port.devices[i] == device) return;
  port.devices[port.device_count++] = device;
}

bool gpio_any_enabled(const GpioPort& port) {
  for (int i = 0; i < port.device_count; ++i)
    if (port.devices[i]->enabled()) return true;
  return false;
}

bool gpio_in_window(uint32_t offset, uint32_t width) {
  // The whole access inside the port's six bytes 0xC4-0xC9.
  return offset >= kGpioData && offset + width <= kGpioControl + 2;
}

void gpio_write(GpioPort& port, uint32_t offset, uint8_t value) {
  switch (offset) {
    case kGpioData:
      port.data = value & 0xF;
      for (int i = 0; i < port.device_count; ++i)
        if (port.devices[i]->enabled()) port.devices[i]->write_pins(port.data);
      // Sampled after write_pins, so the next read returns a bit shifted out by this very write.
      sample_inputs(port);
      return;
    case kGpioDirection:
      port.direction = value & 0xF;
      sample_inputs(port);
      return;
    case kGpioControl:
      port.read_enable = value & 1;
      return;
    default:
      return;
  }
}

uint8_t gpio_read(const GpioPort& port, uint32_t offset) {
  switch (offset) {
    case kGpioData:
      // Output pins read back the written data, input pins the sample: direction 0b1011, data
      // 0b0011 and inputs 0b0100 give 0b0111.
      return (port.data & port.direction) | (port.inputs & ~port.direction & 0xF);
    case kGpioDirection:
      return port.direction;
    case kGpioControl:
      return 1;
    default:
      return 0;
  }
}

}  // namespace gba
