/*
 * Measures light by counting: a reset samples the brightness, later clock pulses raise the
 * counter, and the output pin reads 1 once it reaches 255 minus that brightness.
 */
#include "gba/solar.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"

namespace gba {

void GbaSolarSensor::write_pins(uint8_t pins) {
  driving = (pins & 4) == 0;
  if (!driving) return;
  if (pins & 2) {
    // Armed here, a reset written with pin 0 high counts at once, to 1.
    clock_armed = true;
    counter = 0;
    const uint8_t brightness = fixed ? fixed_brightness : level_provider ? level_provider(*this) : 0;
    level = static_cast<uint8_t>(255 - brightness);
  }
  if ((pins & 1) && clock_armed) counter = (counter + 1) & 0xFFF;
  // Pin 0 must be written low while selected before the next count, so holding it high counts
  // once.
  clock_armed = (pins & 1) == 0;
}

int GbaSolarSensor::read_pin(int pin) {
  if (pin != 3 || !driving) return -1;
  return counter >= level ? 1 : 0;
}

void solar_enable(GbaSolarSensor& sensor, bool wanted) {
  sensor.enabled_flag = wanted && !tessarine::env_is_set("VANTOR_SOLAR_OFF");
  sensor.counter = 0;
  sensor.level = 255;
  sensor.clock_armed = false;
  sensor.driving = false;
  sensor.fixed = false;
  if (const char* text = tessarine::env_text("VANTOR_SOLAR_FIXED")) {
    char* end = nullptr;
    // Base 0 also takes hex such as 0x80; 300 is out of range and leaves the sensor unpinned.
    const long v = std::strtol(text, &end, 0);
    if (end != text && v >= 0 && v <= 255) {
      sensor.fixed = true;
      sensor.fixed_brightness = static_cast<uint8_t>(v);
    }
  }
  if (sensor.enabled_flag)
    std::printf("solar_sensor=ENABLED%s\n", sensor.fixed ? " (VANTOR_SOLAR_FIXED pinned)" : "");
}

}  // namespace gba
