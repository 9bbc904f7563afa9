/*
 * Builds the window's bindings in two steps: default_key_bindings fills the tables, then
 * load_key_bindings overwrites single entries from the two ini files. A name missing from the
 * files keeps what the struct already held, and key_map has no initialiser, so the defaults come
 * first. Pad keys are stored as scancodes and hotkeys as keycodes with a modifier mask, which is
 * why each has its own parser.
 */
#include "host/key_bindings.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "host/ini_reader.h"
#include "vui/stores/keymap_table.h"

namespace tessarine {

const char* const kHostHotkeyNames[kHostHotkeyCount] = {
    "Fullscreen", "Pause",       "Turbo",       "WindowBigger",  "WindowSmaller", "VolumeUp",
    "VolumeDown", "DisplayPerf", "SolarBrighter", "SolarDimmer", "SolarLive",
};
// The index is the key bit and has to match the scancode table below: "start" is entry 3 in both
// and defaults to 40, the number the alias table gives "enter".
const char* const kGbaKeyNames[10] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
const int32_t kGbaKeyDefaultScancodes[10] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};

namespace {

struct KeyAlias {
  const char* name;
  int32_t scancode;
};

// Names must be lower case, because parse_key_name lowers its input before comparing.
constexpr KeyAlias kKeyAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},   {"space", 44},   {"lshift", 225},     {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"lalt", 226}, {"ralt", 230},   {"backslash", 49},   {"escape", 41},
    {"esc", 41},    {"backspace", 42},
};

// Text without digits reads as 0 and so becomes 2; 99 becomes 10.
int clamp_multiplier(int m) { return std::clamp(m, 2, 10); }

}  // namespace

BindingPaths resolve_binding_paths(const std::string& exe_folder, const char* keybinds_name,
                                   const char* config_name) {
  namespace fs = std::filesystem;
  // A null or empty name selects the fallback; an absolute one ignores the executable's folder.
  const auto resolve = [&](const char* name, const char* fallback) {
    const fs::path file = name && *name ? name : fallback;
    const fs::path full = file.is_absolute() ? file : fs::path(exe_folder.empty() ? "." : exe_folder) / file;
    std::error_code ec;
    const fs::path absolute = fs::absolute(full, ec);
    // If the absolute path can't be formed, the joined path is used. Normalising works on the text
    // alone and needs no existing file.
    return (ec ? full : absolute).lexically_normal().string();
  };
  return {resolve(keybinds_name, "keybinds.ini"), resolve(config_name, "config.ini")};
}

const char* host_hotkey_default(int hotkey) {
  if (hotkey < 0 || hotkey >= kHostHotkeyCount) return "";
  return keymap::keymap_default(kHostHotkeyNames[hotkey]);
}

KeyBindings default_key_bindings() {
  KeyBindings b;
  std::copy(std::begin(kGbaKeyDefaultScancodes), std::end(kGbaKeyDefaultScancodes), b.key_map);
  for (int i = 0; i < kHostHotkeyCount; ++i) b.hotkeys[i] = parse_hotkey(host_hotkey_default(i));
  return b;
}

HotkeyChord parse_hotkey(const char* text) {
  if (!text || !*text) return {};
  static constexpr struct {
    const char* prefix;
    uint16_t mask;
  } kPrefixes[] = {{"Ctrl+", kHotkeyCtrl}, {"Alt+", kHotkeyAlt}, {"Shift+", kHotkeyShift}};
  uint16_t mods = 0;
  const char* rest = text;
  // Strips one prefix per round until none matches, so modifiers may come in any order:
  // "Ctrl+Shift+F5" collects 0xC0, then 0x3, giving 0xC3 with "F5" left. Splitting at '+' instead
  // would lose a chord on the '+' key itself.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto& p : kPrefixes) {
      const size_t n = std::strlen(p.prefix);
      if (std::strncmp(rest, p.prefix, n) != 0) continue;
      mods |= p.mask;
      rest += n;
      stripped = true;
      break;
    }
  }
  const SDL_Keycode key = SDL_GetKeyFromName(rest);
  // An unknown key discards the modifiers too, so the chord is wholly unbound.
  if (key == SDLK_UNKNOWN) return {};
  return {static_cast<int32_t>(key), mods};
}

int32_t parse_key_name(const std::string& value) {
  if (value.empty()) return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(value.c_str());
  // SDL's own names win; the aliases are searched only when SDL knows no such name.
  if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(sc);
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KeyAlias& a : kKeyAliases)
    if (lower == a.name) return a.scancode;
  return 0;
}

void load_key_bindings(KeyBindings& b, const BindingPaths& paths, bool assist_tools_default,
                       int multiplier_default) {
  b.assist_tools = assist_tools_default;
  b.fast_forward_multiplier = clamp_multiplier(multiplier_default);
  // An empty or unknown key name stores 0, replacing the default instead of keeping it.
  ini_read_section(paths.keybinds, "player1", [&](const std::string& key, const std::string& value) {
    for (int bit = 0; bit < 10; ++bit)
      if (ini_equal_nocase(key, kGbaKeyNames[bit])) b.key_map[bit] = parse_key_name(value);
  });
  ini_read_section(paths.config, "KeyMap", [&](const std::string& key, const std::string& value) {
    for (int i = 0; i < kHostHotkeyCount; ++i)
      if (ini_equal_nocase(key, kHostHotkeyNames[i])) b.hotkeys[i] = parse_hotkey(value.c_str());
  });
  ini_read_section(paths.config, "Launcher", [&](const std::string& key, const std::string& value) {
    if (ini_equal_nocase(key, "assist_tools")) b.assist_tools = ini_atoi(value) != 0;
    if (ini_equal_nocase(key, "assist_fast_forward_multiplier")) b.fast_forward_multiplier = clamp_multiplier(ini_atoi(value));
    if (ini_equal_nocase(key, "assist_rewind_key")) b.rewind_key = ini_atoi(value);
    if (ini_equal_nocase(key, "assist_fast_key")) b.fast_forward_key = ini_atoi(value);
    if (ini_equal_nocase(key, "assist_rewind_pad")) b.rewind_pad = ini_atoi(value);
    if (ini_equal_nocase(key, "assist_fast_pad")) b.fast_forward_pad = ini_atoi(value);
  });
}

}  // namespace tessarine
