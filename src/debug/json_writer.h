// The one writer of debug replies and dumps: JSON text appended to a string, commas and escapes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessarine {

// Value texts. The escape puts a backslash before quote and backslash, writes tab, LF and CR as \t, \n, \r
// and the other control bytes as \u00XX; every other byte stays as it is.
void append_json_escaped(std::string& out, std::string_view text);
void append_u64(std::string& out, uint64_t value);
void append_i64(std::string& out, int64_t value);
// Fixed-point with `precision` decimals; a value that is not finite is written as 0.
void append_fixed(std::string& out, double value, int precision);
// A quoted string of two lower-case hexadecimal digits per byte.
void append_hex_bytes(std::string& out, const uint8_t* bytes, size_t count);

// Appends to `out` (what is there stays): objects and arrays put their commas themselves, so a member or an
// element is one call.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& object();
  JsonWriter& end_object();
  JsonWriter& array();
  JsonWriter& end_array();
  // A member's name; its value is the next call.
  JsonWriter& key(std::string_view name);

  // Values: array elements, or member values after `key`.
  JsonWriter& u64(uint64_t value);
  JsonWriter& i64(int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& fixed(double value, int precision);
  JsonWriter& text(std::string_view value);
  JsonWriter& hex(const uint8_t* bytes, size_t count);
  // 16 lower-case hexadecimal digits in a string.
  JsonWriter& hex64(uint64_t value);
  // JSON text made elsewhere, taken as one value.
  JsonWriter& raw(std::string_view json);

  // Members.
  JsonWriter& u64(std::string_view name, uint64_t value) { return key(name).u64(value); }
  JsonWriter& i64(std::string_view name, int64_t value) { return key(name).i64(value); }
  JsonWriter& boolean(std::string_view name, bool value) { return key(name).boolean(value); }
  JsonWriter& fixed(std::string_view name, double value, int precision) {
    return key(name).fixed(value, precision);
  }
  JsonWriter& text(std::string_view name, std::string_view value) { return key(name).text(value); }
  JsonWriter& hex(std::string_view name, const uint8_t* bytes, size_t count) {
    return key(name).hex(bytes, count);
  }
  JsonWriter& hex64(std::string_view name, uint64_t value) { return key(name).hex64(value); }

 private:
  // A comma before a value or member that follows another.
  void separate();

  std::string& out_;
  bool after_value_ = false;
};

// Replaces the reply with an open object whose first member is "ok"; the caller adds members and closes it.
JsonWriter begin_reply(std::string& reply, bool ok = true);
// Replaces the reply with {"ok":false,"error":TEXT}.
void set_error_reply(std::string& reply, std::string_view text);

}  // namespace tessarine
