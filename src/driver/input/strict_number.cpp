/*
 * Builds the value digit by digit and stores it only once the whole text has passed, so a failed
 * parse leaves the caller's number unchanged.
 */
#include "driver/input/strict_number.h"

namespace tessarine {

namespace {

int digit_value(char c, uint32_t base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < static_cast<int>(base) ? v : -1;
}

bool parse_unsigned(std::string_view text, uint32_t base, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c, base);
    if (d < 0) return false;
    // Tests before multiplying, as unsigned overflow would wrap silently: after
    // 1844674407370955161 a decimal 5 still fits, a 6 does not.
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / base) return false;
    value = value * base + static_cast<uint64_t>(d);
  }
  *out = value;
  return true;
}

}  // namespace

bool parse_decimal_u64(std::string_view text, uint64_t* out) { return parse_unsigned(text, 10, out); }
bool parse_hex_u64(std::string_view text, uint64_t* out) { return parse_unsigned(text, 16, out); }

}  // namespace tessarine
