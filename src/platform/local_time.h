// The host's local wall-clock time, broken down.
#pragma once

#include <cstdint>

namespace tessarine::platform {

struct LocalDateTime {
  int32_t year = 1970;
  uint32_t month = 1;  // 1-12
  uint32_t day = 1;    // 1-31
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;  // 0-60 (a leap second shows as 60)
};

// False when the host cannot tell its local time; the result then stays at 1970-01-01 00:00:00.
bool local_date_time_now(LocalDateTime* out);

}  // namespace tessarine::platform
