// The rotation sensor of one publisher's gyro cartridge: a 12-bit sample shifted out on GPIO pin 2.
#pragma once

#include <cstdint>

#include "gba/gpio.h"

namespace gba {

inline constexpr int32_t kGyroMin = -1792;
inline constexpr int32_t kGyroMax = 2303;

class GbaGyro : public GpioDevice {
 public:
  bool enabled() const override { return enabled_flag; }
  // Pin 0 latches a sample, a falling edge on pin 1 shifts the next bit out.
  void write_pins(uint8_t pins) override;
  int read_pin(int pin) override;

  bool enabled_flag = false;
  bool prev_clock = false;
  bool driving = false;  // a sample has been latched; pin 2 is ours from then on
  uint8_t output_bit = 0;
  bool pin3_latch = false;
  bool sweep = false;  // TESSARINE_GYRO_TEST=sweep
  int32_t value = 0;
  uint16_t sample = 0;
  uint32_t sweep_counter = 0;

 private:
  void shift_out();
};

// Enabled for the three game codes of the gyro cartridge.
void gyro_enable(GbaGyro& gyro, const uint8_t* image, uint64_t size);
void gyro_set_value(GbaGyro& gyro, int32_t value);

}  // namespace gba
