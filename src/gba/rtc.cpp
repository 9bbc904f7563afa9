/*
 * Emulates a serial real-time clock driven by three pins. Rising clock edges shift in a command
 * byte, which selects a register and either fills a buffer to be sent out bit by bit or collects
 * bytes that take effect when the last one is complete. The time itself is a clock source plus an
 * offset in seconds: setting the clock changes only the offset, and the calendar functions convert
 * between seconds and date fields. Enabling looks for a library marker in the image and fixes the
 * starting time once.
 */
#include "gba/rtc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/local_time.h"
#include "runtime/env.h"

namespace gba {

namespace {

// Data bytes of each register; 4-7 transfer nothing.
constexpr uint64_t kRegisterLength[8] = {0, 1, 7, 3, 0, 0, 0, 0};

enum RtcRegister : uint8_t {
  kRegReset = 0,
  kRegControl = 1,
  kRegDateTime = 2,
  kRegTime = 3,
};

constexpr int64_t kSecondsPerDay = 86400;

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: second -1
// belongs to day -1, not day 0.
int64_t floor_div(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

uint8_t to_bcd(uint32_t v) {
  return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// Digits above 9 are not rejected: 0x1F reads as 25. The callers clamp months, days, minutes and
// seconds afterwards.
uint32_t from_bcd(uint8_t x) {
  return (x & 0xF) + 10u * (x >> 4);
}

uint8_t reverse_bits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
  return r;
}

// The host's local date and time read as if it were universal time: the game shows the wall clock.
int64_t host_local_seconds() {
  tessarine::platform::LocalDateTime local;
  tessarine::platform::local_date_time_now(&local);
  CivilTime t;
  t.year = local.year;
  t.month = local.month;
  t.day = local.day;
  t.hour = local.hour;
  t.minute = local.minute;
  t.second = local.second;
  return seconds_from_civil(t);
}

// The clock's reading before a game's adjustment.
int64_t unadjusted_seconds(const GbaRtc& rtc) {
  if (!rtc.started) return rtc.fixed_epoch_set ? rtc.fixed_epoch : host_local_seconds();
  // One second is 2^24 guest cycles, so in this mode time follows emulation speed rather than the
  // host.
  if (rtc.guest_clock_mode) return rtc.base_time + static_cast<int64_t>(rtc.guest_cycles >> 24);
  // A fixed epoch without the guest clock stands still, apart from the offset.
  if (rtc.fixed_epoch_set) return rtc.base_time;
  // The steady clock measures elapsed time, so changes to the host's wall clock after the start do
  // not move the game's.
  return rtc.base_time + (steady_seconds() - rtc.steady_start);
}

// In 12-hour mode bit 7 marks the afternoon: hour 0 gives 0x12, hour 12 gives 0x92 and hour 13
// gives 0x81.
uint8_t hour_byte(uint32_t hour, uint8_t control) {
  if (control & kRtcControl24Hour) return to_bcd(hour);
  const uint32_t h12 = hour % 12 == 0 ? 12 : hour % 12;
  return static_cast<uint8_t>(to_bcd(h12) | (hour >= 12 ? 0x80 : 0));
}

uint32_t hour_from_byte(uint8_t b, uint8_t control) {
  // The mask keeps the afternoon flag out of the tens digit. In 12-hour mode 0x92 becomes 12 % 12
  // + 12 = 12, and 0x12 becomes 0.
  const uint32_t h = (b & 0xF) + 10u * ((b >> 4) & 3);
  if (control & kRtcControl24Hour) return std::min(h, 23u);
  return h % 12 + ((b & 0x80) ? 12 : 0);
}

// Month and day fields: 0 reads as 1, anything past the top as the top.
uint32_t clamp_field(uint32_t v, uint32_t top) {
  return v == 0 ? 1 : std::min(v, top);
}

}  // namespace

// The argument is in seconds, and times before 1970 work too because both splits round down.
CivilTime civil_from_days(int64_t seconds) {
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const int64_t secs = seconds - days * kSecondsPerDay;
  // Eras of 400 years (146,097 days) counted from 0000-03-01.
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out leap days so that the result stays within 0 to 399. On the era's last
  // day, 146096, they give 145999 / 365 = 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, which puts the leap day at the end of the year and lets one formula
  // cover the uneven month lengths.
  const int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so their calendar year is one higher: day 0
  // yields year 1969 in month 1, hence 1970.
  t.year = yoe + era * 400 + (t.month <= 2);
  // Sunday is 0 and day 0 was a Thursday. The second modulo keeps days before 1970 from going
  // negative.
  t.weekday = static_cast<uint32_t>(((days + 4) % 7 + 7) % 7);
  t.hour = static_cast<uint32_t>(secs / 3600);
  t.minute = static_cast<uint32_t>(secs / 60 % 60);
  t.second = static_cast<uint32_t>(secs % 60);
  return t;
}

// Inverse of civil_from_days; the weekday is ignored. The day is simply added, so 31 February of a
// common year lands on 3 March.
int64_t seconds_from_civil(const CivilTime& t) {
  const int64_t y = t.year - (t.month <= 2);
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t m = t.month;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<int64_t>(t.day) - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

int64_t steady_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

GbaRtc::GbaRtc() {
  if (const char* epoch = tessarine::env_text("VANTOR_RTC_EPOCH")) {
    char* end = nullptr;
    const long long v = std::strtoll(epoch, &end, 10);
    // Text that does not start with a number leaves end at the beginning and sets no epoch.
    if (end != epoch) {
      fixed_epoch_set = true;
      fixed_epoch = v;
    }
  }
  trace = tessarine::env_is_set("VANTOR_TRACE_RTC");
}

void GbaRtc::select_register() {
  uint8_t cmd = command;
  // The clock library sends the command either way round; 0110 in the top nibble marks it as sent.
  command_msb_first = (cmd >> 4) == 0x6;
  if (!command_msb_first) cmd = reverse_bits(cmd);
  // Both orders meet here: 0x65 is used as it is, 0xA6 reverses to 0x65, and either reads register
  // 2.
  reg = (cmd >> 1) & 7;
  const bool read = cmd & 1;
  byte_index = 0;
  bit_counter = 0;
  std::memset(data, 0, sizeof data);
  length = kRegisterLength[reg];
  // The reset has no data bytes, so apply_write never runs for it and the command itself must do
  // the work. Clearing the offset discards any time the game has set.
  if (reg == kRegReset) {
    control = 0;
    offset_seconds = 0;
  }
  if (read) {
    // All bytes come from this one reading, so a second that passes during the transfer cannot mix
    // two times.
    const CivilTime now = civil_from_days(rtc_now_seconds(*this));
    if (reg == kRegControl) {
      data[0] = control;
    } else if (reg == kRegDateTime) {
      data[0] = to_bcd(static_cast<uint32_t>((now.year % 100 + 100) % 100));
      data[1] = to_bcd(now.month);
      data[2] = to_bcd(now.day);
      data[3] = to_bcd(now.weekday);
      data[4] = hour_byte(now.hour, control);
      data[5] = to_bcd(now.minute);
      data[6] = to_bcd(now.second);
    } else if (reg == kRegTime) {
      data[0] = hour_byte(now.hour, control);
      data[1] = to_bcd(now.minute);
      data[2] = to_bcd(now.second);
    }
  }
  phase = read ? kRtcSending : kRtcReceiving;
  if (trace)
    std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", static_cast<unsigned>(reg), read ? "read" : "write",
                 static_cast<size_t>(length), command_msb_first ? "msb" : "lsb");
}

void GbaRtc::apply_write() {
  if (reg == kRegControl) {
    control = data[0];
    return;
  }
  CivilTime t;
  const uint8_t* time_bytes = nullptr;
  if (reg == kRegDateTime) {
    // Two digits are stored, so the year counts from 2000. The weekday in data[3] is skipped, as
    // reads derive it from the date.
    t.year = 2000 + from_bcd(data[0]);
    t.month = clamp_field(from_bcd(data[1]), 12);
    t.day = clamp_field(from_bcd(data[2]), 31);
    time_bytes = data + 4;
  } else if (reg == kRegTime) {
    // A time-only write keeps the date the clock shows now.
    t = civil_from_days(rtc_now_seconds(*this));
    time_bytes = data;
  } else {
    return;
  }
  t.hour = hour_from_byte(time_bytes[0], control);
  t.minute = std::min(from_bcd(time_bytes[1]), 59u);
  t.second = std::min(from_bcd(time_bytes[2]), 59u);
  rtc_set_clock(*this, t);
}

void GbaRtc::write_pins(uint8_t pins) {
  const uint8_t sck = pins & 1;
  const uint8_t sio = (pins >> 1) & 1;
  const uint8_t cs = (pins >> 2) & 1;
  // Select is handled before the clock edge, so a call that raises both already takes the first
  // command bit.
  if (cs && !prev_cs) {
    phase = kRtcCommand;
    command = 0;
    bit_counter = 0;
  } else if (!cs && prev_cs) {
    // Dropping select midway abandons a write, since its bytes apply only once the last is
    // complete.
    phase = kRtcIdle;
  }
  if (cs && sck && !prev_sck) {
    // Data bits run from bit 0 upward if the command arrived with its high bit first, otherwise
    // from bit 7 down.
    const uint8_t p = command_msb_first ? bit_counter : static_cast<uint8_t>(7 - bit_counter);
    switch (phase) {
      case kRtcCommand:
        command = static_cast<uint8_t>(command * 2 + sio);
        if (++bit_counter == 8) select_register();
        break;
      case kRtcSending:
        // After the last byte the output pin keeps its last level.
        if (byte_index < length) {
          output_bit = (data[byte_index] >> p) & 1;
          if (++bit_counter == 8) {
            bit_counter = 0;
            ++byte_index;
          }
        }
        break;
      case kRtcReceiving:
        if (byte_index < length) {
          data[byte_index] = static_cast<uint8_t>((data[byte_index] & ~(1u << p)) | (sio << p));
          if (++bit_counter == 8) {
            bit_counter = 0;
            // The index now equals the length, so further clock edges neither store bits nor apply
            // the write again.
            if (++byte_index == length) apply_write();
          }
        }
        break;
      default:
        break;
    }
  }
  prev_sck = sck;
  prev_cs = cs;
}

int GbaRtc::read_pin(int pin) {
  return pin == 1 ? output_bit : -1;
}

void rtc_enable(GbaRtc& rtc, const uint8_t* image, uint64_t size) {
  rtc.enabled_flag = false;
  if (tessarine::env_is_set("VANTOR_RTC_OFF") || !image || size < 8) return;
  const std::string_view bytes(reinterpret_cast<const char*>(image), size);
  if (bytes.find("SIIRTC_V") == std::string_view::npos) return;
  rtc.enabled_flag = true;
  // Enabling again leaves a running clock and the game's adjustment untouched.
  if (rtc.started) return;
  rtc.base_time = rtc.fixed_epoch_set ? rtc.fixed_epoch : host_local_seconds();
  rtc.steady_start = steady_seconds();
  rtc.control &= 0x7F;
  rtc.offset_seconds = 0;
  rtc.started = true;
}

int64_t rtc_now_seconds(const GbaRtc& rtc) {
  return unadjusted_seconds(rtc) + rtc.offset_seconds;
}

void rtc_set_clock(GbaRtc& rtc, const CivilTime& t) {
  // Measured against the unadjusted source, so earlier offsets do not add up: a source at 1000 set
  // to 1600 gives 600, and ten seconds later the clock reads 1610.
  rtc.offset_seconds = seconds_from_civil(t) - unadjusted_seconds(rtc);
  if (rtc.trace)
    std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n",
                 static_cast<int>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                 static_cast<long long>(rtc.offset_seconds));
}

}  // namespace gba
