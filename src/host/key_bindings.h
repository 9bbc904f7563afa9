// The game window's keyboard map, hotkey chords and assist keys, read from keybinds.ini [player1] and
// config.ini [KeyMap] and [Launcher] over built-in defaults.
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

inline constexpr uint16_t kHotkeyCtrl = 0xC0;
inline constexpr uint16_t kHotkeyAlt = 0x300;
inline constexpr uint16_t kHotkeyShift = 0x3;

struct HotkeyChord {
  int32_t keycode = 0;  // SDL keycode, 0 unbound
  uint16_t mods = 0;
};

enum HostHotkey : int {
  kHotkeyFullscreen = 0,
  kHotkeyPause,
  kHotkeyTurbo,
  kHotkeyWindowBigger,
  kHotkeyWindowSmaller,
  kHotkeyVolumeUp,
  kHotkeyVolumeDown,
  kHotkeyDisplayPerf,
  kHotkeySolarBrighter,
  kHotkeySolarDimmer,
  kHotkeySolarLive,
  kHostHotkeyCount,
};

extern const char* const kHostHotkeyNames[kHostHotkeyCount];

// Keys of [player1] by GBA key bit, and the default scancodes.
extern const char* const kGbaKeyNames[10];
extern const int32_t kGbaKeyDefaultScancodes[10];

struct KeyBindings {
  int32_t key_map[10];
  HotkeyChord hotkeys[kHostHotkeyCount];
  int32_t rewind_key = 30;
  int32_t fast_forward_key = 31;
  int32_t rewind_pad = 109;
  int32_t fast_forward_pad = 111;
  bool assist_tools = true;
  int32_t fast_forward_multiplier = 4;
};

// The one place that decides where keybinds.ini and config.ini live: the names (a descriptor's overrides, or
// the defaults) beside the executable unless absolute. The launcher and the game window use the same paths.
struct BindingPaths {
  std::string keybinds;
  std::string config;
};
BindingPaths resolve_binding_paths(const std::string& exe_folder, const char* keybinds_name,
                                   const char* config_name);

KeyBindings default_key_bindings();
HotkeyChord parse_hotkey(const char* text);
// The [player1] value of one key: SDL's scancode name or one of the aliases; anything else unbinds.
int32_t parse_key_name(const std::string& value);
// The default chord of a game-window hotkey: the launcher's [KeyMap] table.
const char* host_hotkey_default(int hotkey);
void load_key_bindings(KeyBindings& b, const BindingPaths& paths, bool assist_tools_default,
                       int multiplier_default);

}  // namespace tessarine
