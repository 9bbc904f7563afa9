/*
 * Converts the system clock to local calendar fields, resetting the result first so that a failed
 * step leaves the defaults.
 */
#include "platform/local_time.h"

#include <time.h>

namespace tessarine::platform {

bool local_date_time_now(LocalDateTime* out) {
  if (!out) return false;
  *out = LocalDateTime();
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  struct tm local;
  if (!localtime_r(&now, &local)) return false;
  // tm_year counts from 1900 and tm_mon from 0: 125 and 0 become 2025 and 1.
  out->year = local.tm_year + 1900;
  out->month = static_cast<uint32_t>(local.tm_mon + 1);
  out->day = static_cast<uint32_t>(local.tm_mday);
  out->hour = static_cast<uint32_t>(local.tm_hour);
  out->minute = static_cast<uint32_t>(local.tm_min);
  out->second = static_cast<uint32_t>(local.tm_sec);
  return true;
}

}  // namespace tessarine::platform
