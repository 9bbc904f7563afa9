// The light sensor of the solar cartridges: a counter clocked by the game and compared against the light.
#pragma once

#include <cstdint>

#include "gba/gpio.h"

namespace gba {

class GbaSolarSensor;

// Current brightness 0-255 (0 dark).
using SolarLevelProvider = uint8_t (*)(GbaSolarSensor& sensor);

class GbaSolarSensor : public GpioDevice {
 public:
  bool enabled() const override { return enabled_flag; }
  // Pin 0 clocks the counter, pin 1 resets it and samples the light, pin 2 low selects the chip.
  void write_pins(uint8_t pins) override;
  // Pin 3: 1 once the counter has reached the level.
  int read_pin(int pin) override;

  bool enabled_flag = false;
  SolarLevelProvider level_provider = nullptr;
  uint16_t counter = 0;  // 12 bits
  uint8_t level = 255;   // 255 - brightness at the last reset
  bool clock_armed = false;
  bool driving = false;
  bool fixed = false;  // VANTOR_SOLAR_FIXED
  uint8_t fixed_brightness = 0;
};

// Enabled when wanted and VANTOR_SOLAR_OFF is not set.
void solar_enable(GbaSolarSensor& sensor, bool wanted);

}  // namespace gba
