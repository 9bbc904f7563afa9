// Line-based INI reading for the window's settings files: case-insensitive section and key names, "#" and
// ";" comment lines, values cut at a "#" comment. A missing or unreadable file is skipped silently.
#pragma once

#include <functional>
#include <string>

namespace tessarine {

using IniHandler = std::function<void(const std::string& key, const std::string& value)>;

// Calls `handler` for every key line of `section`; returns false when the file could not be opened.
bool ini_read_section(const std::string& path, const char* section, const IniHandler& handler);
bool ini_equal_nocase(const std::string& a, const char* b);
// The value after '=': blanks trimmed, cut at a '#' comment, except the key "#" itself ("#", "Shift+#"),
// which the launcher writes as a value.
std::string ini_value(const std::string& raw);
// C atoi: optional blanks and sign, leading digits, 0 when there are none.
int ini_atoi(const std::string& value);

}  // namespace tessarine
