// keybinds.ini: the keyboard keys of two players for every console without a store of its own.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

// Keeps two players' key tables in g_store, which holds the defaults from program start, and
// converts them to and from SDL key names in a text file. vui_keybinds_init picks the file's
// folder and vui_keybinds_open then loads the file or creates it. Changes through set and reset
// stay in memory until vui_keybinds_save. These names are also the keys in the file, and their
// order is the action index used by the tables.
const char* const vui_keybinds_action_names[kVuiKeybindActions] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};

namespace {

// Scancodes in the order of vui_keybinds_action_names, used for both players. The trailing zeros
// leave "l3" and "r3" unbound.
constexpr int32_t kDefaults[kVuiKeybindActions] = {27, 29, 22, 4,  6,  25, 40, 229,
                                                   82, 81, 80, 79, 20, 8,  0,  0};
constexpr size_t kMaxPath = 511;
constexpr size_t kMaxLine = 255;

struct KeyAlias {
  const char* name;
  int32_t scancode;
};

// Names must be lower case here, because vui_keybinds_parse_key lowers the user's text before
// comparing.
constexpr KeyAlias kAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225}, {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},     {"backspace", 42},
};

constexpr const char* kHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
};

struct Store {
  int32_t keys[2][kVuiKeybindActions];
  std::string path;
};

Store make_store() {
  Store s;
  for (auto& player : s.keys) std::memcpy(player, kDefaults, sizeof kDefaults);
  return s;
}

Store g_store = make_store();

// Callers count players from 1. Any number other than 2, including 0, selects the first player's
// row.
int32_t player_slot(int32_t player) {
  return player == 2 ? 1 : 0;
}

// A key without a name is written as "None", which vui_keybinds_parse_key turns back into 0.
std::string key_name(int32_t scancode) {
  const std::string name = vui_scancode_name(scancode);
  return name.empty() ? "None" : name;
}

}  // namespace

int32_t vui_keybinds_parse_key(const char* text) {
  if (!text || !*text) return 0;
  // SDL's own names go first, so what key_name wrote is read back by the same library; aliases
  // such as "lshift" are tried only if SDL doesn't know the text. A name unknown to both gives 0,
  // which unbinds the action.
  const SDL_Scancode sc = SDL_GetScancodeFromName(text);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  const std::string lower = lower_ascii(std::string(text).substr(0, 31));
  for (const KeyAlias& alias : kAliases)
    if (lower == alias.name) return alias.scancode;
  return 0;
}

// Only actions named in the file are changed. The rest keep what g_store already holds, so a
// partial file works on top of the defaults.
bool vui_keybinds_load(const char* path) {
  std::vector<std::string> lines;
  bool exists = false;
  if (!path || !read_lines(path, &lines, &exists) || !exists) return false;
  int32_t player = -1;
  for (const std::string& raw : lines) {
    const std::string line = trim(cut_line(raw, kMaxLine));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Without a ']' find returns npos and adding 1 wraps to 0, so the name is empty and the
      // lines below are skipped. Text after the bracket is dropped.
      const std::string name = line.substr(0, line.find(']') + 1);
      player = name == "[player1]" ? 0 : name == "[player2]" ? 1 : -1;
      continue;
    }
    const size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    const std::string key = lower_ascii(trim(line.substr(0, eq)));
    for (int32_t a = 0; a < kVuiKeybindActions; ++a) {
      if (key == vui_keybinds_action_names[a])
        g_store.keys[player][a] = vui_keybinds_parse_key(trim(line.substr(eq + 1)).c_str());
    }
  }
  std::printf("[Keybinds] Loaded %s\n", path);
  return true;
}

// Rebuilds the whole file from kHeader and g_store, so lines a user added by hand aren't carried
// over.
bool vui_keybinds_write(const char* path) {
  if (!path || !*path) return false;
  std::string text;
  for (const char* line : kHeader) text += std::string(line) + '\n';
  text += '\n';
  for (int32_t p = 0; p < 2; ++p) {
    text += "[player" + std::to_string(p + 1) + "]\n";
    for (int32_t a = 0; a < kVuiKeybindActions; ++a) {
      char line[160];
      // Padding names to seven characters lines up the equals signs; the load trims the padding
      // away again.
      std::snprintf(line, sizeof line, "%-7s = %s\n", vui_keybinds_action_names[a],
                    key_name(g_store.keys[p][a]).c_str());
      text += line;
    }
    text += '\n';
  }
  if (!write_text(path, text)) return false;
  std::printf("[Keybinds] Wrote %s\n", path);
  return true;
}

void vui_keybinds_open(const char* file) {
  g_store.path = file && *file && std::strlen(file) <= kMaxPath ? file : "keybinds.ini";
  std::vector<std::string> lines;
  bool exists = false;
  const bool readable = read_lines(g_store.path, &lines, &exists);
  // Three cases: a missing file is created from the current keys, a readable one is loaded, and
  // one that exists but can't be read is left untouched.
  if (!exists) {
    vui_keybinds_write(g_store.path.c_str());
  } else if (readable) {
    vui_keybinds_load(g_store.path.c_str());
  }
}

void vui_keybinds_init(const char* path) {
  std::string folder;
  if (path) {
    const std::string p = path;
    // Only the folder of path is used: "data/config.ini" leads to "data/keybinds.ini". Both slash
    // styles count, and a path without one means the working directory.
    const size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) folder = p.substr(0, slash + 1);
  }
  // A folder of 498 or more characters is dropped. The longest one kept, 497, makes a path of 509,
  // which passes the kMaxPath check in vui_keybinds_open.
  if (folder.size() + 14 >= kMaxPath + 1) folder.clear();
  vui_keybinds_open((folder + "keybinds.ini").c_str());
}

int32_t vui_keybinds_get(int32_t player, int32_t action) {
  if (action < 0 || action >= kVuiKeybindActions) return 0;
  return g_store.keys[player_slot(player)][action];
}

void vui_keybinds_set(int32_t player, int32_t action, int32_t scancode) {
  if (action < 0 || action >= kVuiKeybindActions) return;
  g_store.keys[player_slot(player)][action] = scancode;
}

void vui_keybinds_reset_player(int32_t player) {
  std::memcpy(g_store.keys[player_slot(player)], kDefaults, sizeof kDefaults);
}

void vui_keybinds_save() {
  // The path is empty until vui_keybinds_open has run, hence the fallback name.
  vui_keybinds_write(g_store.path.empty() ? "keybinds.ini" : g_store.path.c_str());
}

// The pointer belongs to g_store.path and can go stale once the store is reopened or reset.
const char* vui_keybinds_path() {
  return g_store.path.c_str();
}

namespace tessarine::vui {

void keybinds_reset_for_tests() {
  g_store = make_store();
}

}  // namespace tessarine::vui
