#include "debug/json_writer.h"

#include <charconv>
#include <cmath>

namespace tessarine {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
}

void append_u64(std::string& out, uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void append_i64(std::string& out, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void append_fixed(std::string& out, double value, int precision) {
  if (!std::isfinite(value)) value = 0.0;
  char digits[64];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(digits, r.ptr);
}

void append_hex_bytes(std::string& out, const uint8_t* bytes, size_t count) {
  const size_t at = out.size();
  out.resize(at + 2 + 2 * count);
  char* p = out.data() + at;
  *p++ = '"';
  for (size_t i = 0; i < count; ++i) {
    *p++ = kHexDigits[bytes[i] >> 4];
    *p++ = kHexDigits[bytes[i] & 15];
  }
  *p = '"';
}

void JsonWriter::separate() {
  if (after_value_) out_ += ',';
  after_value_ = false;
}

JsonWriter& JsonWriter::object() {
  separate();
  out_ += '{';
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::array() {
  separate();
  out_ += '[';
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += "\":";
  return *this;
}

JsonWriter& JsonWriter::u64(uint64_t value) {
  separate();
  append_u64(out_, value);
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::i64(int64_t value) {
  separate();
  append_i64(out_, value);
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  return raw(value ? "true" : "false");
}

JsonWriter& JsonWriter::null() {
  return raw("null");
}

JsonWriter& JsonWriter::fixed(double value, int precision) {
  separate();
  append_fixed(out_, value, precision);
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  separate();
  out_ += '"';
  append_json_escaped(out_, value);
  out_ += '"';
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::hex(const uint8_t* bytes, size_t count) {
  separate();
  append_hex_bytes(out_, bytes, count);
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::hex64(uint64_t value) {
  separate();
  out_ += '"';
  for (int shift = 60; shift >= 0; shift -= 4) out_ += kHexDigits[(value >> shift) & 15];
  out_ += '"';
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  after_value_ = true;
  return *this;
}

JsonWriter begin_reply(std::string& reply, bool ok) {
  reply.clear();
  JsonWriter w(reply);
  w.object().boolean("ok", ok);
  return w;
}

void set_error_reply(std::string& reply, std::string_view text) {
  begin_reply(reply, false).text("error", text).end_object();
}

}  // namespace tessarine
