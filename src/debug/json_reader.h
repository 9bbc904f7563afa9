// A small recursive-descent JSON reader for request lines of the debug protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessarine {

enum class JsonType : int32_t { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

struct JsonValue {
  JsonType type = JsonType::null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> elements;
  std::map<std::string, JsonValue> members;  // byte-wise key order
};

// Parses text[0..length) as one JSON document. On failure the first error goes to `error` ("invalid
// JSON" when none was recorded). Nesting is bounded: at most 64 containers around a value.
bool parse_json(const char* text, size_t length, JsonValue& result, std::string* error = nullptr);

// The member of an object, or null when `value` is no object or lacks the key.
const JsonValue* json_member(const JsonValue& value, const std::string& key);
// A number member, else 0.
double json_member_number(const JsonValue& value, const std::string& key);
// A number member truncated toward zero, or a string member read as a signed integer in automatic base;
// the default for anything else, and for numbers that are not finite or do not fit 64 bits.
int64_t json_member_int(const JsonValue& value, const std::string& key, int64_t fallback);
std::string json_member_string(const JsonValue& value, const std::string& key, const std::string& fallback);

// A signed integer in automatic base (decimal, 0x hexadecimal, leading-0 octal) with an optional sign;
// consumed counts the characters read (0 when no digit was read). Saturates instead of overflowing.
int64_t parse_auto_base_i64(const std::string& text, size_t* consumed);

}  // namespace tessarine
