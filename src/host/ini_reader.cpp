/*
 * Streams a file once and hands the key lines of one section to a callback as they are met,
 * storing nothing. A key or section that occurs twice therefore calls the handler again, in file
 * order. Values are cleaned by the keymap code behind ini_value.
 */
#include "host/ini_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_stdinc.h>

#include "vui/stores/keymap_table.h"

namespace tessarine {
namespace {

std::string trim_right(std::string s, const char* chars) {
  const size_t end = s.find_last_not_of(chars);
  // A string made up only of `chars` has no last other character and is erased whole.
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

std::string trim_left(const std::string& s, const char* chars) {
  const size_t start = s.find_first_not_of(chars);
  return start == std::string::npos ? std::string() : s.substr(start);
}

}  // namespace

std::string ini_value(const std::string& raw) { return keymap::keymap_value(raw); }

bool ini_equal_nocase(const std::string& a, const char* b) { return SDL_strcasecmp(a.c_str(), b) == 0; }

int ini_atoi(const std::string& value) { return std::atoi(value.c_str()); }

bool ini_read_section(const std::string& path, const char* section, const IniHandler& handler) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  // 512-byte lines: a longer line is cut and its remainder read as a further line.
  char buffer[512];
  bool in_section = false;
  while (std::fgets(buffer, sizeof buffer, f)) {
    // fgets keeps the line ending, so it is trimmed here too: "\t a = b \r\n" becomes "a = b".
    std::string line = trim_right(trim_left(buffer, " \t"), " \t\r\n");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[Touch]" `close` is 6 and the name 5 characters long; without a ']' the rest of the
      // line is the name.
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_section = ini_equal_nocase(name, section);
      continue;
    }
    if (!in_section) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_right(line.substr(0, eq), " \t");
    handler(key, ini_value(line.substr(eq + 1)));
  }
  std::fclose(f);
  return true;
}

}  // namespace tessarine
