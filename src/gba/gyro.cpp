/*
 * Emulates a serial sensor on the GPIO port. A write with pin 0 high latches the value, and later
 * falling edges of pin 1 move it out, highest bit first, for read_pin to report on pin 2.
 * gyro_enable clears all state and enables the device only for a matching game code.
 */
#include "gba/gyro.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"

namespace gba {

namespace {

constexpr const char* kGyroGameCodes[] = {"RZWE", "RZWJ", "RZWP"};

// Centre of the sensor's range as the game reads it.
constexpr int32_t kGyroZero = 1792;

// Keeps value + kGyroZero within 0 to 4095, so the first four of the 16 bits shifted out are zero.
int32_t clamp_value(long long v) {
  return static_cast<int32_t>(std::clamp<long long>(v, kGyroMin, kGyroMax));
}

// Test sweep: -1280 to +1280 over 120 latches and back over the next 120.
int32_t sweep_value(uint32_t t) {
  const uint32_t phase = t % 240;
  const uint32_t s = phase < 120 ? phase : 239 - phase;
  return static_cast<int32_t>(2560 * s / 119) - 1280;
}

}  // namespace

void GbaGyro::shift_out() {
  driving = true;
  output_bit = (sample >> 15) & 1;
  sample = static_cast<uint16_t>(sample << 1);
}

void GbaGyro::write_pins(uint8_t pins) {
  const bool clock = (pins >> 1) & 1;
  if (pins & 1) {
    if (sweep) value = sweep_value(sweep_counter++);
    sample = static_cast<uint16_t>(value + kGyroZero);
    // The latch itself puts out bit 15; fifteen falling edges bring the rest.
    shift_out();
  } else if (prev_clock && !clock) {
    shift_out();
  }
  prev_clock = clock;
  pin3_latch = (pins >> 3) & 1;
}

int GbaGyro::read_pin(int pin) {
  return pin == 2 && driving ? output_bit : -1;
}

void gyro_enable(GbaGyro& gyro, const uint8_t* image, uint64_t size) {
  gyro.enabled_flag = false;
  gyro.prev_clock = false;
  gyro.driving = false;
  gyro.output_bit = 0;
  gyro.pin3_latch = false;
  gyro.sweep = false;
  gyro.value = 0;
  gyro.sample = 0;
  gyro.sweep_counter = 0;
  // 176 is 0xAC + 4, so the code comparison stays inside the image.
  if (!image || size < 176) return;
  for (const char* code : kGyroGameCodes)
    if (std::memcmp(image + 0xAC, code, 4) == 0) gyro.enabled_flag = true;
  if (!gyro.enabled_flag) return;
  const char* test = tessarine::env_nonempty_text("TESSARINE_GYRO_TEST");
  if (!test) return;
  if (std::strcmp(test, "sweep") == 0) {
    gyro.sweep = true;
    return;
  }
  gyro.value = clamp_value(std::strtoll(test, nullptr, 0));
}

void gyro_set_value(GbaGyro& gyro, int32_t value) {
  // During a sweep the next latch overwrites this value.
  gyro.value = clamp_value(value);
}

}  // namespace gba
