// One request line as the commands read it: members of the parsed object when the line is one, else the
// substring parsers over the raw line. Internal to the debug server.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "debug/debug_server.h"
#include "debug/json_reader.h"

namespace tessarine {

struct DebugRequest {
  const std::string& line;
  const JsonValue* doc = nullptr;  // the object, when the line parsed as one

  // Unsigned integer: a JSON number (finite, not negative, below 2^64) or a string of decimal or 0x
  // hexadecimal digits; anything else, and overflow, counts as missing.
  bool find_u64(const char* key, uint64_t& value) const;
  bool find_string(const char* key, std::string& text) const;
};

// The first present key wins; clamped to the maximum; the default when none is present.
uint64_t request_count(const DebugRequest& request, std::initializer_list<const char*> keys,
                       uint64_t fallback, uint64_t maximum);

uint64_t debug_frame_number(const DebugHandlers& handlers);

// The read-only commands; false when `command` is not one of them.
bool answer_inspection(const std::string& command, const DebugHandlers& handlers, const DebugRequest& request,
                       std::string& reply);

// State hash pieces, shared with the tests: FNV-1a 64 from the run's basis.
uint64_t state_hash_bytes(const uint8_t* bytes, size_t size, uint64_t hash);
inline constexpr uint64_t kStateHashBasis = 0x14650fb0739d0383ull;

}  // namespace tessarine
