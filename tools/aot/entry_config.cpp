#include "entry_config.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace aot {

namespace {

struct Value {
  enum Kind { kInteger, kString, kArray, kBool } kind = kInteger;
  uint64_t integer = 0;
  std::string text;
  std::vector<uint64_t> items;
};

void skip_space(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool parse_integer(const std::string& s, size_t& i, uint64_t& out) {
  std::string digits;
  int base = 10;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  while (i < s.size() && (std::isxdigit(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
    if (s[i] != '_') digits.push_back(s[i]);
    ++i;
  }
  if (digits.empty() || digits.size() > 16) return false;
  for (char c : digits) {
    if (base == 10 && !std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  out = std::stoull(digits, nullptr, base);
  return true;
}

bool parse_string(const std::string& s, size_t& i, std::string& out) {
  ++i;  // opening quote
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c == '\\') {
      if (i >= s.size()) return false;
      const char e = s[i++];
      c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    out.push_back(c);
  }
  if (i >= s.size()) return false;
  ++i;
  return true;
}

bool parse_value(const std::string& s, size_t& i, Value& v) {
  skip_space(s, i);
  if (i >= s.size()) return false;
  if (s[i] == '"') {
    v.kind = Value::kString;
    return parse_string(s, i, v.text);
  }
  if (s[i] == '[') {
    v.kind = Value::kArray;
    ++i;
    for (;;) {
      skip_space(s, i);
      if (i < s.size() && s[i] == ']') return ++i, true;
      uint64_t item = 0;
      if (!parse_integer(s, i, item)) return false;
      v.items.push_back(item);
      skip_space(s, i);
      if (i < s.size() && s[i] == ',') ++i;
    }
  }
  if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
    v.kind = Value::kBool;
    v.integer = s[i] == 't';
    i += s[i] == 't' ? 4 : 5;
    return true;
  }
  return parse_integer(s, i, v.integer);
}

bool parse_mode(const Value& v, uint8_t& thumb) {
  if (v.kind != Value::kString) return false;
  if (v.text == "thumb") return thumb = 1, true;
  if (v.text == "arm") return thumb = 0, true;
  return false;
}

bool fits_u32(const Value& v) { return v.kind == Value::kInteger && v.integer <= 0xFFFFFFFFu; }

enum class Section { kOther, kExtraFunc, kJumpTable, kRamCode };

// One key of the current entry; returns an empty text on success, else the fault.
std::string apply_key(Section section, EntryConfig& cfg, const std::string& key, const Value& v) {
  if (key == "note") return v.kind == Value::kString ? "" : "note must be a string";
  if (section == Section::kExtraFunc) {
    ExtraFunc& e = cfg.extra_funcs.back();
    if (key == "addr") return fits_u32(v) ? (e.addr = static_cast<uint32_t>(v.integer), "") : "bad addr";
    if (key == "mode") return parse_mode(v, e.thumb) ? "" : "mode must be \"thumb\" or \"arm\"";
    if (key == "name") {
      if (v.kind != Value::kString || !is_c_identifier(v.text)) return "name must be a C identifier";
      e.name = v.text;
      return "";
    }
  } else if (section == Section::kJumpTable) {
    JumpTableEntry& e = cfg.jump_tables.back();
    if (key == "addr") return fits_u32(v) ? (e.addr = static_cast<uint32_t>(v.integer), "") : "bad addr";
    if (key == "stride") {
      if (!fits_u32(v) || v.integer != 4) return "only stride = 4 is supported";
      return "";
    }
    if (key == "count") {
      if (!fits_u32(v) || v.integer == 0 || v.integer > 4096) return "count must be 1-4096";
      e.count = static_cast<uint32_t>(v.integer);
      return "";
    }
    if (key == "format") return v.kind == Value::kString && v.text == "abs32" ? "" : "only format = \"abs32\" is supported";
    if (key == "entries_mode") {
      if (v.kind == Value::kString && v.text == "auto") return e.entries_mode = EntriesMode::kAuto, "";
      if (v.kind == Value::kString && v.text == "thumb") return e.entries_mode = EntriesMode::kThumb, "";
      if (v.kind == Value::kString && v.text == "arm") return e.entries_mode = EntriesMode::kArm, "";
      return "entries_mode must be \"auto\", \"thumb\" or \"arm\"";
    }
  } else if (section == Section::kRamCode) {
    RamCodeEntry& e = cfg.ram_code.back();
    if (key == "source") return fits_u32(v) ? (e.source = static_cast<uint32_t>(v.integer), "") : "bad source";
    if (key == "length") {
      if (!fits_u32(v) || v.integer < 2 || v.integer > 64) return "length must be 2-64";
      e.length = static_cast<uint32_t>(v.integer);
      return "";
    }
    if (key == "mode") return parse_mode(v, e.thumb) ? "" : "mode must be \"thumb\" or \"arm\"";
    if (key == "name") {
      if (v.kind != Value::kString || !is_c_identifier(v.text)) return "name must be a C identifier";
      e.name = v.text;
      return "";
    }
    if (key == "runtime_imms") {
      if (v.kind != Value::kArray) return "runtime_imms must be an array of offsets";
      for (uint64_t item : v.items) e.runtime_imms.push_back(static_cast<uint32_t>(item));
      return "";
    }
  }
  return "unknown key " + key;
}

std::string check_entry(Section section, const EntryConfig& cfg, const std::vector<std::string>& keys) {
  const auto has = [&](const char* k) {
    for (const std::string& key : keys)
      if (key == k) return true;
    return false;
  };
  if (section == Section::kExtraFunc && !(has("addr") && has("mode"))) return "[[extra_func]] needs addr and mode";
  if (section == Section::kJumpTable && !(has("addr") && has("count"))) return "[[jump_table]] needs addr and count";
  if (section == Section::kRamCode) {
    if (!(has("source") && has("length") && has("mode"))) return "[[ram_code]] needs source, length and mode";
    const RamCodeEntry& e = cfg.ram_code.back();
    const uint32_t unit = e.thumb ? 2 : 4;
    if (e.length % unit != 0 || e.source % unit != 0) return "[[ram_code]] source and length must be aligned";
    for (uint32_t o : e.runtime_imms) {
      if (e.thumb || o % 4 != 0 || o >= e.length) return "runtime_imms must be word offsets inside an ARM block";
    }
  }
  return "";
}

}  // namespace

bool is_c_identifier(const std::string& name) {
  if (name.empty() || name.size() > 128 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

bool parse_entry_config(const std::string& text, EntryConfig& out, std::string& error) {
  out = EntryConfig{};
  Section section = Section::kOther;
  std::vector<std::string> keys;
  int section_line = 0;
  const auto fail = [&](int line, const std::string& message) {
    error = std::to_string(line) + ": " + message;
    return false;
  };
  const auto close_entry = [&]() -> std::string {
    if (section == Section::kOther) return "";
    return check_entry(section, out, keys);
  };

  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    size_t i = 0;
    skip_space(raw, i);
    if (i >= raw.size() || raw[i] == '#' || raw[i] == '\r') continue;
    if (raw[i] == '[') {
      if (const std::string fault = close_entry(); !fault.empty()) return fail(section_line, fault);
      const size_t close = raw.find(']', i);
      if (close == std::string::npos) return fail(line, "unterminated table header");
      std::string header = raw.substr(i, raw.find_last_of(']') + 1 - i);
      keys.clear();
      section_line = line;
      if (header == "[[extra_func]]") {
        section = Section::kExtraFunc;
        out.extra_funcs.push_back({});
        out.extra_funcs.back().line = line;
      } else if (header == "[[jump_table]]") {
        section = Section::kJumpTable;
        out.jump_tables.push_back({});
        out.jump_tables.back().line = line;
      } else if (header == "[[ram_code]]") {
        section = Section::kRamCode;
        out.ram_code.push_back({});
        out.ram_code.back().line = line;
      } else {
        section = Section::kOther;
      }
      continue;
    }
    const size_t key_start = i;
    while (i < raw.size() && (std::isalnum(static_cast<unsigned char>(raw[i])) || raw[i] == '_' || raw[i] == '-')) ++i;
    const std::string key = raw.substr(key_start, i - key_start);
    skip_space(raw, i);
    if (key.empty() || i >= raw.size() || raw[i] != '=') return fail(line, "expected key = value");
    ++i;
    Value v;
    if (!parse_value(raw, i, v)) return fail(line, "bad value for " + key);
    skip_space(raw, i);
    if (i < raw.size() && raw[i] != '#' && raw[i] != '\r') return fail(line, "unexpected text after the value");
    if (section == Section::kOther) continue;
    for (const std::string& k : keys) {
      if (k == key) return fail(line, "duplicate key " + key);
    }
    keys.push_back(key);
    if (const std::string fault = apply_key(section, out, key, v); !fault.empty()) return fail(line, fault);
  }
  if (const std::string fault = close_entry(); !fault.empty()) return fail(section_line, fault);
  return true;
}

bool read_entry_config(const std::string& path, EntryConfig& out, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "configuration " + path + " cannot be opened";
    return false;
  }
  std::ostringstream text;
  text << f.rdbuf();
  if (!parse_entry_config(text.str(), out, error)) {
    error = path + ":" + error;
    return false;
  }
  return true;
}

}  // namespace aot
