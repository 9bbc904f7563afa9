/*
 * Drives two cartridge sensors as a game would, by writing pin levels and reading one pin back.
 * The gyro latches its value as a 16-bit sample and shifts it out on pin 2; the light sensor
 * counts clock pulses and raises pin 3 once the count reaches a level that depends on the
 * brightness. A device answers -1 for a pin it is not driving. The environment switches are set
 * before the enable call, because that call reads them. The last test repeats the light reading
 * through the cartridge port on the bus.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cart_test_support.h"
#include "gba/bus.h"
#include "gba/gyro.h"
#include "gba/solar.h"

namespace gba {
namespace {

using test_support::ScopedEnv;

std::vector<uint8_t> image_with_code(const char* code, size_t size = 0x200) {
  std::vector<uint8_t> image(size, 0);
  if (size >= 0xB0) std::memcpy(&image[0xAC], code, 4);
  return image;
}

// ---- Gyro ----

TEST(GbaGyro, EnabledForTheThreeGameCodesOnly) {
  struct Case {
    const char* code;
    size_t size;
    bool enabled;
  };
  const Case cases[] = {{"RZWE", 0x200, true},  {"RZWJ", 176, true},   {"RZWP", 0x200, true},
                        {"RZWJ", 175, false},   {"RZWX", 0x200, false}, {"AZWJ", 0x200, false},
                        {"rzwj", 0x200, false}};
  for (const Case& c : cases) {
    GbaGyro gyro;
    // The code fills bytes 0xAC to 0xAF, so 176 bytes is the smallest image that holds it. The
    // image is built large enough for the copy and then cut, which leaves the 175-byte case with
    // three of the four letters.
    std::vector<uint8_t> image = image_with_code(c.code, std::max<size_t>(c.size, 0xB0));
    image.resize(c.size);
    gyro_enable(gyro, image.data(), image.size());
    EXPECT_EQ(gyro.enabled(), c.enabled) << c.code << " " << c.size;
  }
  GbaGyro gyro;
  // The size alone would pass here, so the null pointer itself has to be refused.
  gyro_enable(gyro, nullptr, 0x1000);
  EXPECT_FALSE(gyro.enabled());
}

std::vector<int> shift_out_sample(GbaGyro& gyro) {
  std::vector<int> bits;
  gyro.write_pins(0b0001);  // latch
  // The top bit can be read right after the latch, so 15 clock pulses are enough for all 16 bits.
  bits.push_back(gyro.read_pin(2));
  for (int i = 0; i < 15; ++i) {
    gyro.write_pins(0b0010);
    gyro.write_pins(0b0000);  // falling clock edge
    bits.push_back(gyro.read_pin(2));
  }
  return bits;
}

TEST(GbaGyro, LatchedSampleShiftsOutMostSignificantBitFirst) {
  GbaGyro gyro;
  EXPECT_EQ(gyro.read_pin(2), -1);  // nothing latched yet
  gyro_set_value(gyro, 0);
  // These bits are 0x0700 = 1792: the sample is the value plus 1792, which puts the lowest value,
  // -1792, at sample 0.
  EXPECT_EQ(shift_out_sample(gyro), (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gyro.read_pin(0), -1);
  EXPECT_EQ(gyro.read_pin(1), -1);
  gyro.write_pins(0b0010);
  gyro.write_pins(0b0010);  // high stays high: no edge, no shift
  EXPECT_EQ(gyro.sample, 0);
}

TEST(GbaGyro, ValuesAreClampedToTheSensorRange) {
  GbaGyro gyro;
  struct Case {
    int32_t in, out;
  };
  for (const Case& c : {Case{5000, 2303}, Case{-5000, -1792}, Case{2303, 2303}, Case{-1792, -1792}, Case{7, 7}}) {
    gyro_set_value(gyro, c.in);
    EXPECT_EQ(gyro.value, c.out);
  }
  gyro_set_value(gyro, -1792);
  const std::vector<int> bits = shift_out_sample(gyro);
  EXPECT_EQ(std::count(bits.begin(), bits.end(), 1), 0);  // the bottom of the range is sample 0
}

TEST(GbaGyro, TestSwitchPinsTheValueOrSweeps) {
  const std::vector<uint8_t> image = image_with_code("RZWE");
  {
    ScopedEnv env("TESSARINE_GYRO_TEST", "5000");
    GbaGyro gyro;
    gyro_enable(gyro, image.data(), image.size());
    EXPECT_EQ(gyro.value, 2303);
  }
  {
    ScopedEnv env("TESSARINE_GYRO_TEST", "0x10");
    GbaGyro gyro;
    gyro_enable(gyro, image.data(), image.size());
    EXPECT_EQ(gyro.value, 16);
  }
  {
    ScopedEnv env("TESSARINE_GYRO_TEST", "sweep");
    GbaGyro gyro;
    gyro_enable(gyro, image.data(), image.size());
    ASSERT_TRUE(gyro.sweep);
    std::vector<int32_t> values;
    // The sweep goes from -1280 to 1280 in 120 latches and back in the next 120. Both end values
    // come twice in a row, at 119 and 120 and at 239 and 240, where the next round begins.
    for (int i = 0; i < 241; ++i) {
      gyro.write_pins(1);
      values.push_back(gyro.value);
    }
    EXPECT_EQ(values[0], -1280);
    EXPECT_EQ(values[119], 1280);
    EXPECT_EQ(values[120], 1280);
    EXPECT_EQ(values[239], -1280);
    EXPECT_EQ(values[240], -1280);
  }
  {
    ScopedEnv env("TESSARINE_GYRO_TEST", "5000");
    const std::vector<uint8_t> other = image_with_code("BZPE");
    GbaGyro gyro;
    gyro_enable(gyro, other.data(), other.size());
    EXPECT_EQ(gyro.value, 0);  // the switch is read only for a gyro cartridge
  }
}

// ---- Solar sensor ----

// Pulses the clock until pin 3 reads 1; the count of pulses that took.
int pulses_until_set(GbaSolarSensor& s, int limit = 5000) {
  s.write_pins(0b0010);  // reset, CS low
  s.write_pins(0b0000);
  // The pin is read before the first pulse, so full brightness counts as 0 pulses. The limit ends
  // the loop with -1 if the pin never rises.
  for (int n = 0; n < limit; ++n) {
    if (s.read_pin(3) == 1) return n;
    s.write_pins(0b0001);
    s.write_pins(0b0000);
  }
  return -1;
}

// Shared by the tests below; each one that installs test_provider sets it before counting pulses.
uint8_t g_brightness = 0;
uint8_t test_provider(GbaSolarSensor&) { return g_brightness; }

TEST(GbaSolarSensor, BrighterLightNeedsFewerPulses) {
  GbaSolarSensor s;
  solar_enable(s, true);
  EXPECT_EQ(pulses_until_set(s), 255);  // no provider: dark
  s.level_provider = test_provider;
  struct Case {
    uint8_t brightness;
    int pulses;
  };
  for (const Case& c : {Case{0, 255}, Case{255, 0}, Case{100, 155}, Case{254, 1}}) {
    g_brightness = c.brightness;
    EXPECT_EQ(pulses_until_set(s), c.pulses) << int{c.brightness};
  }
}

TEST(GbaSolarSensor, FixedBrightnessSwitchWinsOverTheProvider) {
  struct Case {
    const char* value;
    bool fixed;
    int pulses;
  };
  // The count is 255 minus the brightness: "0x80" is 128 and takes 127 pulses. "256" does not fit
  // a byte and "dark" is not a number, so neither pins the level, and the provider's 200 gives 55.
  for (const Case& c : {Case{"0", true, 255}, Case{"255", true, 0}, Case{"0x80", true, 127}, Case{"256", false, 55},
                        Case{"dark", false, 55}}) {
    ScopedEnv env("VANTOR_SOLAR_FIXED", c.value);
    GbaSolarSensor s;
    testing::internal::CaptureStdout();
    solar_enable(s, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("solar_sensor=ENABLED") + (c.fixed ? " (VANTOR_SOLAR_FIXED pinned)" : "") + "\n");
    s.level_provider = test_provider;
    g_brightness = 200;
    EXPECT_EQ(s.fixed, c.fixed) << c.value;
    EXPECT_EQ(pulses_until_set(s), c.pulses) << c.value;
  }
}

TEST(GbaSolarSensor, ChipSelectHighLeavesPin3UndrivenAndFreezesTheCounter) {
  GbaSolarSensor s;
  solar_enable(s, true);
  s.write_pins(0b0010);
  s.write_pins(0b0000);
  s.write_pins(0b0001);
  EXPECT_EQ(s.counter, 1);
  s.write_pins(0b0100);
  EXPECT_EQ(s.read_pin(3), -1);
  // The clock rises again, but with chip select (bit 2) high the count has to stay at 1.
  s.write_pins(0b0101);
  EXPECT_EQ(s.counter, 1);
  EXPECT_EQ(s.read_pin(0), -1);
}

TEST(GbaSolarSensor, OffSwitchAndUnwantedLeaveItDisabled) {
  GbaSolarSensor s;
  solar_enable(s, false);
  EXPECT_FALSE(s.enabled());
  // Even the value "0" switches the sensor off.
  ScopedEnv off("VANTOR_SOLAR_OFF", "0");
  solar_enable(s, true);
  EXPECT_FALSE(s.enabled());
}

TEST(GbaSolarSensor, GameReadsTheLightThroughThePort) {
  auto bus = std::make_unique<GbaBus>();
  std::vector<uint8_t> rom(0x200, 0);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  testing::internal::CaptureStdout();
  solar_enable(bus->solar, true);
  testing::internal::GetCapturedStdout();
  bus->solar.level_provider = test_provider;
  g_brightness = 250;  // level 5
  gpio_add_device(bus->gpio, &bus->rtc);  // disabled devices are skipped
  gpio_add_device(bus->gpio, &bus->gyro);
  gpio_add_device(bus->gpio, &bus->solar);
  // Makes the port readable. Without it the reads would return the zero bytes of the ROM, and the
  // loop below would run to its limit of 100.
  bus->write16(0x080000C8, 1);
  bus->write16(0x080000C6, 0b0111);  // pins 0-2 out, pin 3 in
  bus->write16(0x080000C4, 0b0010);
  bus->write16(0x080000C4, 0b0000);
  int pulses = 0;
  while ((bus->read16(0x080000C4) & 0b1000) == 0 && pulses < 100) {
    bus->write16(0x080000C4, 0b0001);
    bus->write16(0x080000C4, 0b0000);
    ++pulses;
  }
  EXPECT_EQ(pulses, 5);
}

}  // namespace
}  // namespace gba
