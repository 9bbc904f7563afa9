// Environment switches. Each caller caches its own result; these only parse.
#pragma once

#include <cstdint>

namespace tessarine {

// The value as it stands, null when unset.
const char* env_value(const char* name);
// Set at all, even empty.
bool env_is_set(const char* name);
// Set and not empty.
bool env_nonempty(const char* name);
// Set, non-empty and not starting with "0".
bool env_flag_on(const char* name);
// On unless the value is exactly "0".
bool env_flag_default_on(const char* name);
// Unsigned number in base 0 ("0x" hex, leading-zero octal, else decimal); `fallback` when unset or not a
// whole number.
uint64_t env_u64(const char* name, uint64_t fallback);
// Signed decimal; `fallback` when unset or not a whole number.
int64_t env_i64(const char* name, int64_t fallback);
// The text itself: null when unset; env_nonempty_text also null when empty.
const char* env_text(const char* name);
const char* env_nonempty_text(const char* name);

}  // namespace tessarine
