// The config.ini [KeyMap] hotkey names and their default chords, shared by the launcher, which writes the
// section, and the game window, which reads it. Header only: the game window links no launcher code.
#pragma once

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

}  // namespace tessarine::keymap
