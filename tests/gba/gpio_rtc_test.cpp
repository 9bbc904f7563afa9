/*
 * Checks the cartridge's GPIO port and the real-time clock behind it, from single pins up to a
 * guest program. Fake devices show how the port chooses its inputs and when the bus lets it
 * replace ROM; RtcWire then clocks commands and data into a GbaRtc bit by bit, without the port.
 * Where exact times are expected, an environment variable pins the clock so that it stands still.
 * The final test joins the layers by letting a program set the clock through the bus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cart_test_support.h"
#include "gba/bus.h"
#include "gba/gpio.h"
#include "gba/rtc.h"
#include "io_guest_harness.h"

namespace gba {
namespace {

using test_support::ScopedEnv;

// A device with fixed answers, recording what it was sent.
class FakeDevice : public GpioDevice {
 public:
  // A pin value of -1 means that the device doesn't drive that pin. read_pin indexes the list
  // unchecked, so it needs an entry for each of the four pins.
  explicit FakeDevice(bool on, std::vector<int> pins = {-1, -1, -1, -1}) : on_(on), pins_(std::move(pins)) {}
  bool enabled() const override { return on_; }
  void write_pins(uint8_t pins) override { written.push_back(pins); }
  int read_pin(int pin) override { return pins_[pin]; }
  std::vector<uint8_t> written;

 private:
  bool on_;
  std::vector<int> pins_;
};

TEST(GpioPort, AddsUpToFourDistinctDevices) {
  GpioPort port;
  FakeDevice devices[5] = {FakeDevice(true), FakeDevice(true), FakeDevice(true), FakeDevice(true),
                           FakeDevice(true)};
  gpio_add_device(port, nullptr);
  gpio_add_device(port, &devices[0]);
  gpio_add_device(port, &devices[0]);
  // Offers the first device a third time and a fifth device for which no slot is left. Null and
  // duplicates take no slot, so four devices remain, in the order they were added.
  for (FakeDevice& d : devices) gpio_add_device(port, &d);
  EXPECT_EQ(port.device_count, 4);
  EXPECT_EQ(port.devices[3], &devices[3]);
}

TEST(GpioPort, InputsComeFromTheFirstEnabledDeviceThatDrivesThePin) {
  GpioPort port;
  FakeDevice off(false, {1, 1, 1, 1});
  FakeDevice first(true, {-1, 1, 0, -1});
  FakeDevice second(true, {1, 0, 1, -1});
  gpio_add_device(port, &off);
  gpio_add_device(port, &first);
  gpio_add_device(port, &second);
  gpio_write(port, kGpioDirection, 0x0);
  // Pin 0 from the second device, 1 and 2 from the first, 3 undriven.
  EXPECT_EQ(port.inputs, 0b0011);
  gpio_write(port, kGpioDirection, 0xF5);  // pins 0 and 2 are outputs; upper bits dropped
  EXPECT_EQ(port.direction, 0x5);
  EXPECT_EQ(port.inputs, 0b0010);
  // Reading back mixes two sources: 0b0101 from the output pins and 0b0010 from the driven input
  // pin 1. Pin 3 is an input that nothing drives and reads 0, although a 1 was written to it.
  gpio_write(port, kGpioData, 0xFF);
  EXPECT_EQ(gpio_read(port, kGpioData), 0b0111);
  EXPECT_TRUE(off.written.empty());
  // The two direction writes never reached write_pins; the data write did, with all four bits,
  // including those of input pins.
  EXPECT_EQ(first.written, std::vector<uint8_t>{0xF});
  EXPECT_EQ(gpio_read(port, kGpioDirection), 0x5);
  EXPECT_EQ(gpio_read(port, kGpioControl), 1);
  EXPECT_EQ(gpio_read(port, 0xC5), 0);
}

TEST(GpioBus, PortOnlyAnswersWithAnEnabledDeviceAndReadEnable) {
  auto bus = std::make_unique<GbaBus>();
  std::vector<uint8_t> rom(0x100);
  // Each ROM byte equals its offset, so reading 0xC5C4 at 0xC4 proves that ROM answered and not
  // the port.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  FakeDevice idle(false, {1, 1, 1, 1});
  gpio_add_device(bus->gpio, &idle);
  bus->write16(0x080000C8, 1);
  EXPECT_EQ(bus->read16(0x080000C4), 0xC5C4);  // no enabled device: header bytes
  EXPECT_EQ(bus->unmapped_count, 1u);          // and the write went nowhere

  FakeDevice sensor(true, {1, 0, 1, 0});
  gpio_add_device(bus->gpio, &sensor);
  EXPECT_EQ(bus->read16(0x080000C4), 0xC5C4);  // enabled, not yet readable
  bus->write16(0x080000C8, 1);
  // Direction 0 turns all pins into inputs, so the sensor's 1, 0, 1, 0 for pins 0 to 3 reads as
  // 0b0101.
  bus->write16(0x080000C6, 0);
  EXPECT_EQ(bus->read8(0x080000C4), 0b0101);
  EXPECT_EQ(bus->read16(0x0A0000C4), 0x0005);  // every ROM mirror
  EXPECT_EQ(bus->read32(0x080000C4), 0x00000005u);
  EXPECT_EQ(bus->read8(0x080000C8), 1);
  EXPECT_EQ(bus->read16(0x080000C8), 1);
  EXPECT_EQ(bus->read8(0x080000CA), 0xCA);     // past the window
  EXPECT_EQ(bus->read32(0x080000C8), 0xCBCAC9C8u);  // a word that runs past the window is ROM
  bus->write32(0x080000C4, 0x0006000Bu);       // a word write reaches only the data register
  // The high half of that word, 0x0006, would have landed here had the write been split over both
  // registers.
  EXPECT_EQ(bus->gpio.direction, 0);
  EXPECT_EQ(sensor.written.back(), 0xB);
  bus->write16(0x080000C8, 0);
  EXPECT_EQ(bus->read16(0x080000C4), 0xC5C4);
}

// ---- Calendar ----

TEST(RtcCalendar, CivilConversionRoundTripsAndHandlesNegativeTimes) {
  struct Case {
    int64_t seconds;
    int64_t year;
    uint32_t month, day, weekday, hour, minute, second;
  };
  // Weekdays count from Sunday as 0. The time -1 has to round down to the day before, giving
  // 1969-12-31 23:59:59; rounding towards zero would stay in 1970. The year 2000 row is a leap day
  // in a century year.
  const Case cases[] = {
      {0, 1970, 1, 1, 4, 0, 0, 0},
      {-1, 1969, 12, 31, 3, 23, 59, 59},
      {951782400, 2000, 2, 29, 2, 0, 0, 0},
      {1709251198, 2024, 2, 29, 4, 23, 59, 58},
      {4107542399, 2100, 2, 28, 0, 23, 59, 59},
      {-62135596800, 1, 1, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The argument is in seconds since 1970, despite the function's name, and the result includes
    // the time of day.
    const CivilTime t = civil_from_days(c.seconds);
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
    EXPECT_EQ(seconds_from_civil(t), c.seconds);
  }
  // A day past the end of its month is carried over and not refused.
  CivilTime feb30;
  feb30.year = 2024;
  feb30.month = 2;
  feb30.day = 30;
  const CivilTime normalised = civil_from_days(seconds_from_civil(feb30));
  EXPECT_EQ(normalised.month, 3u);
  EXPECT_EQ(normalised.day, 1u);
}

// ---- Clock protocol ----

constexpr uint8_t kSck = 1, kSio = 2, kCs = 4;

// Drives the clock's pins directly, as the port would.
class RtcWire {
 public:
  explicit RtcWire(GbaRtc& rtc) : rtc_(rtc) {}
  // A transfer begins when chip select rises while the clock line is high, and ends when it drops
  // again.
  void begin() {
    rtc_.write_pins(kSck);
    rtc_.write_pins(kSck | kCs);
  }
  void end() { rtc_.write_pins(kSck); }
  // The data bit is put on the line while the clock is low and held through the rise, so one bit
  // takes two writes.
  void send_bits(const std::vector<int>& bits) {
    for (int b : bits) {
      const uint8_t sio = b ? kSio : 0;
      rtc_.write_pins(kCs | sio);
      rtc_.write_pins(kCs | sio | kSck);
    }
  }
  void send_byte(uint8_t v, bool lsb_first) {
    std::vector<int> bits;
    for (int i = 0; i < 8; ++i) bits.push_back((v >> (lsb_first ? i : 7 - i)) & 1);
    send_bits(bits);
  }
  // Each low-high cycle of the clock line yields one bit, read after the rise. With the least
  // significant bit first, bit i goes to position i, otherwise to 7 - i.
  uint8_t receive_byte(bool lsb_first) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
      rtc_.write_pins(kCs);
      rtc_.write_pins(kCs | kSck);
      v |= static_cast<uint32_t>(rtc_.read_pin(1)) << (lsb_first ? i : 7 - i);
    }
    return static_cast<uint8_t>(v);
  }
  // The command byte leaves most significant bit first whatever lsb_first says, which covers the
  // data alone. To send a command the other way round, a caller passes it reversed.
  std::vector<uint8_t> read_register(uint8_t command_as_sent, size_t count, bool lsb_first) {
    begin();
    send_byte(command_as_sent, false);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(receive_byte(lsb_first));
    end();
    return out;
  }
  void write_register(uint8_t command_as_sent, const std::vector<uint8_t>& bytes, bool lsb_first) {
    begin();
    send_byte(command_as_sent, false);
    for (uint8_t b : bytes) send_byte(b, lsb_first);
    end();
  }

 private:
  GbaRtc& rtc_;
};

const uint8_t kSignedImage[] = "....SIIRTC_V001....";

// The clock is built and enabled while the variable is set. The variable is gone on return, yet
// the clock stays pinned.
std::unique_ptr<GbaRtc> pinned_clock(const char* epoch) {
  ScopedEnv env("VANTOR_RTC_EPOCH", epoch);
  auto rtc = std::make_unique<GbaRtc>();
  rtc_enable(*rtc, kSignedImage, sizeof kSignedImage);
  return rtc;
}

TEST(GbaRtc, EnabledOnlyByTheLibrarySignature) {
  GbaRtc rtc;
  // This text stops before the V, so the start of the signature alone must not be enough. The call
  // after the next cuts the full text to 7 bytes, which must fail as well.
  const uint8_t plain[] = "....SIIRTC_....";
  rtc_enable(rtc, plain, sizeof plain);
  EXPECT_FALSE(rtc.enabled());
  rtc_enable(rtc, kSignedImage, 7);
  EXPECT_FALSE(rtc.enabled());
  rtc_enable(rtc, kSignedImage, sizeof kSignedImage);
  EXPECT_TRUE(rtc.enabled());
  {
    ScopedEnv off("VANTOR_RTC_OFF", "");
    GbaRtc other;
    rtc_enable(other, kSignedImage, sizeof kSignedImage);
    EXPECT_FALSE(other.enabled());
  }
}

TEST(GbaRtc, PinnedEpochStandsStill) {
  auto rtc = pinned_clock("0");
  RtcWire wire(*rtc);
  // 0,1,1,0,0,1,0,1 = read date and time, data least significant bit first.
  const std::vector<uint8_t> t = wire.read_register(0x65, 7, true);
  // The fields are BCD: year within the century, month, day, weekday, hour, minute, second. The
  // hour is 0x12 because the clock starts in 12-hour mode, where midnight is 12 AM.
  EXPECT_EQ(t, (std::vector<uint8_t>{0x70, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00}));
  EXPECT_EQ(rtc_now_seconds(*rtc), 0);
  EXPECT_TRUE(rtc->command_msb_first);
}

TEST(GbaRtc, CommandSentReversedSelectsTheSameRegisterWithDataMsbFirst) {
  auto rtc = pinned_clock("1709251198");  // 2024-02-29 23:59:58, Thursday
  RtcWire wire(*rtc);
  // 0x65 bit-reversed is 0xA6.
  std::vector<uint8_t> t = wire.read_register(0xA6, 7, false);
  EXPECT_FALSE(rtc->command_msb_first);
  // 23 o'clock is 11 PM, so the hour byte is 0x11 with the PM bit 0x80 added.
  EXPECT_EQ(t, (std::vector<uint8_t>{0x24, 0x02, 0x29, 0x04, 0x91, 0x59, 0x58}));
}

TEST(GbaRtc, HourByteIn12And24HourModes) {
  struct Case {
    int64_t seconds;
    bool mode24;
    uint8_t hour;
  };
  const Case cases[] = {
      {30 * 60, false, 0x12},          {13 * 3600 + 5 * 60, false, 0x81}, {12 * 3600, false, 0x92},
      {11 * 3600, false, 0x11},        {13 * 3600, true, 0x13},           {0, true, 0x00},
      {23 * 3600 + 59 * 60, true, 0x23},
  };
  for (const Case& c : cases) {
    auto rtc = pinned_clock(std::to_string(c.seconds).c_str());
    RtcWire wire(*rtc);
    // Bit 0 of the command chooses reading, so 0x62 writes the control register and 0x63 reads it.
    // The mode has to be set before the time is read, as it changes the hour byte: 13 o'clock is
    // 0x81 in 12-hour mode and 0x13 in 24-hour mode.
    wire.write_register(0x62, {static_cast<uint8_t>(c.mode24 ? kRtcControl24Hour : 0)}, true);
    EXPECT_EQ(wire.read_register(0x63, 1, true)[0], c.mode24 ? kRtcControl24Hour : 0);
    EXPECT_EQ(wire.read_register(0x67, 3, true)[0], c.hour) << c.seconds << (c.mode24 ? " 24h" : " 12h");
  }
}

TEST(GbaRtc, WritingTheDateMovesTheClockAndClampsFields) {
  struct Case {
    std::vector<uint8_t> bytes;  // year, month, day, weekday, hour, minute, second
    bool mode24;
    int64_t year;
    uint32_t month, day, hour, minute, second;
  };
  // Fields are clamped one by one, without regard to the length of the month: month 0 becomes 1
  // and 13 becomes 12, day 32 becomes 31, hour 29 becomes 23. Day 30 is within range, so in
  // February it runs over.
  const Case cases[] = {
      {{0x31, 0x07, 0x04, 0x05, 0x81, 0x05, 0x07}, false, 2031, 7, 4, 13, 5, 7},
      {{0x24, 0x02, 0x30, 0x00, 0x10, 0x00, 0x00}, true, 2024, 3, 1, 10, 0, 0},  // Feb 30 runs into March
      {{0x99, 0x00, 0x00, 0x00, 0x29, 0x99, 0x99}, true, 2099, 1, 1, 23, 59, 59},
      {{0x05, 0x13, 0x32, 0x00, 0x12, 0x00, 0x00}, false, 2005, 12, 31, 0, 0, 0},  // 12 AM is midnight
  };
  for (const Case& c : cases) {
    auto rtc = pinned_clock("1000");
    RtcWire wire(*rtc);
    wire.write_register(0x62, {static_cast<uint8_t>(c.mode24 ? kRtcControl24Hour : 0)}, true);
    wire.write_register(0x64, c.bytes, true);
    const CivilTime t = civil_from_days(rtc_now_seconds(*rtc));
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
  }
}

TEST(GbaRtc, TimeWriteKeepsTheDateAndResetClearsTheAdjustment) {
  auto rtc = pinned_clock("1709251198");
  RtcWire wire(*rtc);
  wire.write_register(0x62, {kRtcControl24Hour}, true);
  // Command 0x66 carries just hour, minute and second; the date stays that of the pinned epoch, 29
  // February.
  wire.write_register(0x66, {0x08, 0x30, 0x15}, true);
  CivilTime t = civil_from_days(rtc_now_seconds(*rtc));
  EXPECT_EQ(t.day, 29u);
  EXPECT_EQ(t.hour, 8u);
  EXPECT_EQ(t.minute, 30u);
  EXPECT_EQ(t.second, 15u);
  wire.begin();
  wire.send_byte(0x60, false);  // reset
  wire.end();
  // The reset needs no data bytes. It clears the 24-hour mode along with the adjustment, so the
  // clock shows its pinned epoch again.
  EXPECT_EQ(rtc->control, 0);
  EXPECT_EQ(rtc_now_seconds(*rtc), 1709251198);
}

TEST(GbaRtc, UnpinnedClockFollowsTheHostsLocalTime) {
  GbaRtc rtc;
  rtc_enable(rtc, kSignedImage, sizeof kSignedImage);
  ASSERT_TRUE(rtc.started);
  const int64_t now = rtc_now_seconds(rtc);
  // Local time read as universal time lies within a day of 2020 onwards.
  EXPECT_GT(now, 1577836800);
  CivilTime t;
  t.year = 2030;
  rtc_set_clock(rtc, t);
  // The host's clock runs on between setting and reading, hence the tolerance of two seconds.
  EXPECT_NEAR(static_cast<double>(rtc_now_seconds(rtc)), static_cast<double>(seconds_from_civil(t)), 2.0);
}

TEST(GbaRtc, ExtraClocksAndShortTransfersAreIgnored) {
  auto rtc = pinned_clock("0");
  RtcWire wire(*rtc);
  wire.begin();
  wire.send_byte(0x63, false);  // read control: one byte
  wire.receive_byte(true);
  EXPECT_EQ(rtc->byte_index, 1u);
  wire.receive_byte(true);  // beyond the length
  EXPECT_EQ(rtc->byte_index, 1u);
  wire.end();
  EXPECT_EQ(rtc->phase, kRtcIdle);
  wire.begin();
  // Bits 1-3 of the command hold the register number: 0x69 selects 4, as 0x63 above selects 1.
  wire.send_byte(0x68 | 1, false);  // register 4: nothing to transfer
  EXPECT_EQ(rtc->length, 0u);
  wire.end();
}

// ---- The clock driven by cartridge code through the port ----

class RtcGuestTest : public test_support::IoGuestTest {};

TEST_F(RtcGuestTest, ClockProgramReadsThePinnedTimeAndSetsANewOne) {
  ScopedEnv epoch("VANTOR_RTC_EPOCH", "1709251198");
  // The clock reads its switches when built: rebuild the bus's device under the pinned epoch.
  bus->rtc = GbaRtc();
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(test_support::load_guest_image("cart_rtc", image, error)) << error;
  rtc_enable(bus->rtc, image.data(), image.size());
  ASSERT_TRUE(bus->rtc.enabled());
  // The port keeps a pointer to the device, so it is given the bus's own clock, which was rebuilt
  // in place above.
  gpio_add_device(bus->gpio, &bus->rtc);
  test_support::expect_passed(run_cart("cart_rtc"));
  // The pinned clock doesn't advance, so the time set by the program can be checked to the second
  // however long the program ran.
  const CivilTime t = civil_from_days(rtc_now_seconds(bus->rtc));
  EXPECT_EQ(t.year, 2031);
  EXPECT_EQ(t.month, 7u);
  EXPECT_EQ(t.day, 4u);
  EXPECT_EQ(t.hour, 13u);
  EXPECT_EQ(t.minute, 5u);
  EXPECT_EQ(t.second, 7u);
}

}  // namespace
}  // namespace gba
