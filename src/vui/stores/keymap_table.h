// The config.ini [KeyMap] hotkey names and their default chords, shared by the launcher, which writes the
// section, and the game window, which reads it. Header only: the game window links no launcher code.
#pragma once

#include <string>

namespace tessarine::keymap {

struct KeymapEntry {
  const char* name;
  const char* default_chord;  // "" unbound
};

inline constexpr KeymapEntry kKeymapTable[18] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},        {"Pause", "Shift+P"},
    {"PauseDimmed", "P"},         {"Turbo", "Tab"},           {"WindowBigger", ""},
    {"WindowSmaller", ""},        {"VolumeUp", "Keypad +"},   {"VolumeDown", "Keypad -"},
    {"DisplayPerf", "F"},         {"ToggleRenderer", "R"},    {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},          {"Rewind", "F8"},
    {"SaveStateMenu", "F7"},      {"OpenLauncher", "Ctrl+L"}, {"TurboToggle", "F9"},
};

// The default chord of a name ("" for a name the table does not hold).
inline const char* keymap_default(const char* name) {
  for (const KeymapEntry& e : kKeymapTable) {
    const char* a = e.name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return e.default_chord;
  }
  return "";
}

// A value after '=': blanks trimmed and cut at a '#' comment, except the key "#" itself ("x = #",
// "Shift+#"), which the launcher writes as a value. Both readers of the key files use it.
inline std::string keymap_value(const std::string& raw) {
  const size_t start = raw.find_first_not_of(" \t");
  const std::string value = start == std::string::npos ? std::string() : raw.substr(start);
  size_t end = value.size();
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '#') continue;
    const bool key_position = i == 0 || value[i - 1] == '+';
    const bool key_ends = i + 1 == value.size() || value[i + 1] == ' ' || value[i + 1] == '\t';
    end = key_position && key_ends ? i + 1 : i;
    break;
  }
  const size_t last = value.find_last_not_of(" \t", end == 0 ? std::string::npos : end - 1);
  return end == 0 || last == std::string::npos ? std::string() : value.substr(0, last + 1);
}

}  // namespace tessarine::keymap
