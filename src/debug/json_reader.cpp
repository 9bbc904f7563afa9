#include "debug/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tessarine {

namespace {

constexpr int kMaxDepth = 65;

struct JsonParser {
  JsonParser(const char* bytes, size_t length) : text(bytes), size(length) {}

  const char* text;
  size_t size;
  size_t pos = 0;
  std::string error;

  bool at_end() const { return pos >= size; }
  char peek() const { return text[pos]; }

  bool fail(const char* message, size_t at) {
    if (error.empty()) error = std::string(message) + " at offset " + std::to_string(at);
    return false;
  }

  void skip_space() {
    while (pos < size && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
      ++pos;
  }

  bool literal(const char* word, size_t length) {
    const size_t start = pos;
    if (size - pos < length) return fail("bad literal", start);
    for (size_t i = 0; i < length; ++i) {
      if (text[pos + i] != word[i]) return fail("bad literal", start);
    }
    pos += length;
    return true;
  }

  bool number(JsonValue& out) {
    const size_t start = pos;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) ++pos;
    while (pos < size) {
      const char c = text[pos];
      if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E') {
        ++pos;
      } else {
        break;
      }
    }
    if (pos == start) return fail("expected value", pos);
    out.type = JsonType::number;
    // from_chars takes no leading plus sign; the run is otherwise the same decimal form.
    size_t first = start;
    if (text[first] == '+') ++first;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text + first, text + pos, value);
    if (ec == std::errc::result_out_of_range) {
      // Overflow gives infinity with the sign, underflow zero: never a garbage value.
      const bool negative = text[first] == '-';
      bool tiny = false;
      for (size_t i = first; i < pos; ++i) {
        if (text[i] == 'e' || text[i] == 'E') tiny = i + 1 < pos && text[i + 1] == '-';
      }
      value = tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    out.number = value;
    if ((ec != std::errc() && ec != std::errc::result_out_of_range) || end != text + pos || first == pos) {
      return fail("bad number", pos);
    }
    return true;
  }

  bool hex4(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[pos++];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return fail("bad unicode escape", pos);
      }
      value = value * 16 + digit;
    }
    return true;
  }

  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp <= 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string& out) {
    ++pos;
    out.clear();
    for (;;) {
      if (at_end()) return fail("unterminated string", pos);
      const char c = text[pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail("unterminated string", pos);
      const char e = text[pos++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '/':
          out += '/';
          break;
        case '\\':
          out += '\\';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (size - pos < 4) return fail("short unicode escape", pos);
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && size - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u') {
            pos += 2;
            uint32_t low;
            if (!hex4(low)) return false;
            // The second half is taken whatever it is; the arithmetic stays in 32 bits.
            cp = (cp - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            if (cp > 0x10FFFF) cp &= 0x1FFFFF;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail("bad escape", pos);
      }
    }
  }

  bool value(JsonValue& out, int depth) {
    if (depth >= kMaxDepth) return fail("nesting too deep", pos);
    skip_space();
    if (at_end()) return fail("unexpected end", pos);
    const char c = peek();
    switch (c) {
      case '"':
        out.type = JsonType::string;
        return string(out.string);
      case '[':
        return array(out, depth);
      case '{':
        return object(out, depth);
      case 't':
        out.type = JsonType::boolean;
        out.boolean = true;
        return literal("true", 4);
      case 'f':
        out.type = JsonType::boolean;
        out.boolean = false;
        return literal("false", 5);
      case 'n':
        out.type = JsonType::null;
        return literal("null", 4);
      default:
        return number(out);
    }
  }

  bool array(JsonValue& out, int depth) {
    ++pos;
    out.type = JsonType::array;
    skip_space();
    if (!at_end() && peek() == ']') {
      ++pos;
      return true;
    }
    for (;;) {
      out.elements.emplace_back();
      if (!value(out.elements.back(), depth + 1)) return false;
      skip_space();
      if (at_end() || (peek() != ',' && peek() != ']')) return fail("expected , or ]", pos);
      if (text[pos++] == ']') return true;
    }
  }

  bool object(JsonValue& out, int depth) {
    ++pos;
    out.type = JsonType::object;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_end() || peek() != '"') return fail("expected key", pos);
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (at_end() || peek() != ':') return fail("expected :", pos);
      ++pos;
      JsonValue member;
      if (!value(member, depth + 1)) return false;
      out.members[key] = std::move(member);
      skip_space();
      if (at_end() || (peek() != ',' && peek() != '}')) return fail("expected , or }", pos);
      if (text[pos++] == '}') return true;
    }
  }
};

}  // namespace

bool parse_json(const char* text, size_t length, JsonValue& result, std::string* error) {
  JsonParser p(text ? text : "", text ? length : 0);
  result = JsonValue();
  bool ok = p.value(result, 0);
  if (ok) {
    p.skip_space();
    if (!p.at_end()) {
      ok = false;
      if (p.error.empty()) p.error = "trailing characters after JSON value";
    }
  }
  if (!ok && error) *error = p.error.empty() ? "invalid JSON" : p.error;
  return ok;
}

const JsonValue* json_member(const JsonValue& value, const std::string& key) {
  if (value.type != JsonType::object) return nullptr;
  const auto it = value.members.find(key);
  return it == value.members.end() ? nullptr : &it->second;
}

double json_member_number(const JsonValue& value, const std::string& key) {
  const JsonValue* m = json_member(value, key);
  return m && m->type == JsonType::number ? m->number : 0.0;
}

int64_t parse_auto_base_i64(const std::string& text, size_t* consumed) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    const char d = i + 2 < text.size() ? text[i + 2] : '\0';
    if ((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')) {
      base = 16;
      i += 2;
    }
  } else if (i < text.size() && text[i] == '0') {
    base = 8;
  }
  uint64_t magnitude = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, magnitude, base);
  if (end == first) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (consumed) *consumed = static_cast<size_t>(end - text.data());
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (ec == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (negative)
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                         : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

int64_t json_member_int(const JsonValue& value, const std::string& key, int64_t fallback) {
  const JsonValue* m = json_member(value, key);
  if (!m) return fallback;
  if (m->type == JsonType::number) {
    const double t = std::trunc(m->number);
    // 2^63 itself does not fit; every double below it in magnitude does.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0) return fallback;
    return static_cast<int64_t>(t);
  }
  if (m->type == JsonType::string) {
    size_t consumed = 0;
    const int64_t v = parse_auto_base_i64(m->string, &consumed);
    return consumed > 0 ? v : fallback;
  }
  return fallback;
}

std::string json_member_string(const JsonValue& value, const std::string& key, const std::string& fallback) {
  const JsonValue* m = json_member(value, key);
  return m && m->type == JsonType::string ? m->string : fallback;
}

}  // namespace tessarine
