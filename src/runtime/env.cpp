#include "runtime/env.h"

#include <cerrno>
#include <cstdlib>

namespace tessarine {

const char* env_value(const char* name) {
  return std::getenv(name);
}

bool env_is_set(const char* name) {
  return std::getenv(name) != nullptr;
}

bool env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0';
}

bool env_flag_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

bool env_flag_default_on(const char* name) {
  const char* v = std::getenv(name);
  return !(v && v[0] == '0' && v[1] == '\0');
}

uint64_t env_u64(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(v, &end, 0);
  if (errno != 0 || *end != '\0' || v[0] == '-') return fallback;
  return parsed;
}

int64_t env_i64(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(v, &end, 10);
  if (errno != 0 || *end != '\0') return fallback;
  return parsed;
}

const char* env_text(const char* name) { return std::getenv(name); }

const char* env_nonempty_text(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace tessarine
