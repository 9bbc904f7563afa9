// The launcher's one INI writer: one "key = value" line in one section, every other line kept.
#include <cctype>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Edits one setting in an INI file by reading the lines, changing or adding one and writing them
// back. Section, key and value are cleaned first, so the new text stays on a single line. Within
// the matching section vui_ini_set tries an active line for the key, then a commented-out one,
// then an insert at the section's end; a missing section is appended to the file.
constexpr size_t kMaxLine = 767;

// at must not exceed text.size(), or the unsigned subtraction wraps. Callers pass the result of
// skip_blanks, which stops at the end.
bool starts_with_nocase(const std::string& text, size_t at, const std::string& prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

size_t skip_blanks(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// "<key> =" after blanks, from position at.
bool assigns_key(const std::string& line, size_t at, const std::string& key) {
  at = skip_blanks(line, at);
  if (!starts_with_nocase(line, at, key)) return false;
  at = skip_blanks(line, at + key.size());
  // Requiring '=' right after the key keeps "Pause" from matching a "PauseDimmed = P" line.
  return at < line.size() && line[at] == '=';
}

// Text after ']' is ignored, and a header without ']' takes the rest of the line as its name. name
// is written only when the result is true.
bool is_header(const std::string& line, std::string* name) {
  const size_t at = skip_blanks(line, 0);
  if (at >= line.size() || line[at] != '[') return false;
  const size_t close = line.find(']', at + 1);
  *name = line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
  return true;
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

std::string vui_ini_clean(const char* text) {
  std::string out;
  for (const char* c = vui_str_or_empty(text); *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    // Dropping line breaks stops a value from starting a second line. Tabs go as well, while bytes
    // from 0x80 up stay, so UTF-8 text survives.
    if (byte < 0x20 || byte == 0x7F) continue;
    out.push_back(*c);
  }
  return out;
}

void vui_ini_set(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !*path || !section || !key) return;
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return;  // unreadable: rewriting it would lose what it holds
  const std::string name = vui_ini_clean(section);
  const std::string k = vui_ini_clean(key);
  // Section names lose their brackets too, so no name can close its header early.
  std::string header_name;
  for (const char c : name)
    if (c != '[' && c != ']') header_name.push_back(c);
  std::string line = k + " = " + vui_ini_clean(value);
  if (line.size() > kMaxLine) {
    char cut[kMaxLine + 1];
    copy_text_cut(cut, sizeof cut, line.c_str());
    line = cut;
  }

  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string found;
    if (is_header(lines[i], &found) && found.size() == header_name.size() &&
        equals_ignoring_case(found.c_str(), header_name.c_str())) {
      open = i;
      break;
    }
  }
  if (open == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + header_name + "]");
    lines.push_back(line);
    write_lines(path, lines);
    return;
  }
  size_t end = open + 1;
  std::string ignored;
  while (end < lines.size() && !is_header(lines[end], &ignored)) ++end;

  for (size_t i = open + 1; i < end; ++i) {
    const size_t at = skip_blanks(lines[i], 0);
    // Commented lines wait for the second pass. Otherwise a "# Pause = P" above an active "Pause =
    // F8" would be overwritten and the active line left with its old value.
    if (at < lines[i].size() && lines[i][at] == '#') continue;
    if (assigns_key(lines[i], at, k)) {
      lines[i] = line;
      write_lines(path, lines);
      return;
    }
  }
  for (size_t i = open + 1; i < end; ++i) {
    const size_t at = skip_blanks(lines[i], 0);
    // Turns a commented sample into the live setting at the same place: "# Pause = P" becomes
    // "Pause = F8".
    if (at < lines[i].size() && lines[i][at] == '#' && assigns_key(lines[i], at + 1, k)) {
      lines[i] = line;
      write_lines(path, lines);
      return;
    }
  }
  // Insert below the last nonblank line, so blank lines before the next section stay where they
  // separate the two.
  size_t insert = open + 1;
  for (size_t i = open + 1; i < end; ++i)
    if (!is_blank(lines[i])) insert = i + 1;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), line);
  write_lines(path, lines);
}
