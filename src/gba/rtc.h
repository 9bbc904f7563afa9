// The cartridge's serial real-time clock on GPIO pins 0 (SCK), 1 (SIO) and 2 (CS).
#pragma once

#include <cstdint>

#include "gba/gpio.h"

namespace gba {

// A date and time of the proleptic Gregorian calendar.
struct CivilTime {
  int64_t year = 1970;
  uint32_t month = 1;    // 1-12
  uint32_t day = 1;      // 1-31
  uint32_t weekday = 4;  // 0-6, Sunday 0
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
};

// Seconds since 1970 (negative before) to a civil date and time.
CivilTime civil_from_days(int64_t seconds);
// The inverse; days past the end of the month run on into the next one.
int64_t seconds_from_civil(const CivilTime& t);
// Whole seconds of the host's monotonic clock.
int64_t steady_seconds();

enum RtcPhase : uint32_t {
  kRtcIdle = 0,
  kRtcCommand = 1,
  kRtcSending = 2,
  kRtcReceiving = 3,
};

inline constexpr uint8_t kRtcControl24Hour = 0x40;

class GbaRtc : public GpioDevice {
 public:
  GbaRtc();
  bool enabled() const override { return enabled_flag; }
  void write_pins(uint8_t pins) override;
  int read_pin(int pin) override;

  bool guest_clock_mode = false;  // count guest cycles (2^24 per second) instead of host time
  uint64_t guest_cycles = 0;
  bool enabled_flag = false;
  uint8_t prev_sck = 0;
  uint8_t prev_cs = 0;
  uint8_t output_bit = 0;
  uint32_t phase = kRtcIdle;
  uint8_t command = 0;
  uint8_t bit_counter = 0;
  uint64_t byte_index = 0;
  uint64_t length = 0;
  uint8_t data[7] = {};
  uint8_t reg = 0;
  bool command_msb_first = false;  // command byte arrived as sent (upper nibble 0110); data then go LSB first
  uint8_t control = 0;
  int64_t offset_seconds = 0;  // added to the host-derived time by a game's clock set
  bool started = false;
  int64_t base_time = 0;
  int64_t steady_start = 0;
  bool fixed_epoch_set = false;  // VANTOR_RTC_EPOCH: the clock stands still at this time
  int64_t fixed_epoch = 0;
  bool trace = false;  // VANTOR_TRACE_RTC

 private:
  void select_register();
  void apply_write();
};

// Enables the clock when the image links the clock library (and VANTOR_RTC_OFF is not set), and starts it.
void rtc_enable(GbaRtc& rtc, const uint8_t* image, uint64_t size);
int64_t rtc_now_seconds(const GbaRtc& rtc);
// Moves the clock so that it now reads `t` (weekday ignored).
void rtc_set_clock(GbaRtc& rtc, const CivilTime& t);

}  // namespace gba
