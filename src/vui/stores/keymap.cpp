// config.ini [KeyMap]: the hotkey chords the launcher edits and the game window reads.
#include <SDL.h>

#include "vui/stores/binds.h"
#include "vui/stores/keymap_table.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

using tessarine::keymap::kKeymapTable;

// Reads hotkey chords from the [KeyMap] section into the model's labels and writes a changed chord
// back through vui_ini_set. One index selects the same hotkey here, in vui_keymap_defaults and in
// hotkey_labels. vui_keymap_load fills the labels with defaults before the file overrides them;
// vui_keymap_set builds the text from a key press and updates both file and label.
const char* const vui_keymap_actions[kVuiKeymapCount] = {
    kKeymapTable[0].name,  kKeymapTable[1].name,  kKeymapTable[2].name,  kKeymapTable[3].name,
    kKeymapTable[4].name,  kKeymapTable[5].name,  kKeymapTable[6].name,  kKeymapTable[7].name,
    kKeymapTable[8].name,  kKeymapTable[9].name,  kKeymapTable[10].name, kKeymapTable[11].name,
    kKeymapTable[12].name, kKeymapTable[13].name, kKeymapTable[14].name, kKeymapTable[15].name,
    kKeymapTable[16].name, kKeymapTable[17].name};
// Must list the table rows in the same order as vui_keymap_actions, or hotkeys would show each
// other's defaults.
const char* const vui_keymap_defaults[kVuiKeymapCount] = {
    kKeymapTable[0].default_chord,  kKeymapTable[1].default_chord,  kKeymapTable[2].default_chord,
    kKeymapTable[3].default_chord,  kKeymapTable[4].default_chord,  kKeymapTable[5].default_chord,
    kKeymapTable[6].default_chord,  kKeymapTable[7].default_chord,  kKeymapTable[8].default_chord,
    kKeymapTable[9].default_chord,  kKeymapTable[10].default_chord, kKeymapTable[11].default_chord,
    kKeymapTable[12].default_chord, kKeymapTable[13].default_chord, kKeymapTable[14].default_chord,
    kKeymapTable[15].default_chord, kKeymapTable[16].default_chord, kKeymapTable[17].default_chord};

namespace {

constexpr size_t kMaxChord = 63;

// Load and set both ask here, so they agree on the file. m must not be null; both callers check
// that first.
const char* config_path(const vui_model* m) {
  return m->binds.config_path[0] ? m->binds.config_path : "config.ini";
}

void set_label(char* cell, const std::string& text) {
  copy_text_cut(cell, kVuiLabelChars, text.c_str());
}

}  // namespace

std::string vui_keymap_value(const std::string& raw) { return tessarine::keymap::keymap_value(raw); }

std::string vui_keymap_chord(int32_t keycode, uint16_t modifiers) {
  // An empty result means unbound, for keycode 0 as well as for a key SDL has no name for.
  if (keycode == 0) return {};
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
  if (!name || !*name) return {};
  std::string chord;
  // The fixed order gives one spelling per chord: Shift and Ctrl held with R always give
  // "Ctrl+Shift+R". The masks cover left and right keys alike, and other modifiers such as Num
  // Lock are ignored.
  if (modifiers & KMOD_CTRL) chord += "Ctrl+";
  if (modifiers & KMOD_ALT) chord += "Alt+";
  if (modifiers & KMOD_SHIFT) chord += "Shift+";
  chord += name;
  if (chord.size() > kMaxChord) {
    char cut[kMaxChord + 1];
    copy_text_cut(cut, sizeof cut, chord.c_str());
    chord = cut;
  }
  return chord;
}

void vui_keymap_load(vui_model* m) {
  if (!m) return;
  for (int32_t i = 0; i < kVuiKeymapCount; ++i) set_label(m->hotkey_labels[i], vui_keymap_defaults[i]);
  std::vector<std::string> lines;
  if (!read_lines(config_path(m), &lines)) return;
  bool in_section = false;
  for (const std::string& raw : lines) {
    const std::string line = trim_right(trim_left(raw, " \t"), "\t\n\r ");
    if (line.empty()) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[KeyMap]" close is 7, so six characters from position 1 give "KeyMap". A missing ']'
      // takes the rest of the line.
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      in_section = name.size() == 6 && equals_ignoring_case(name.c_str(), "KeyMap");
      continue;
    }
    if (line[0] == '#' || !in_section) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_right(line.substr(0, eq), " \t");
    for (int32_t i = 0; i < kVuiKeymapCount; ++i) {
      // The whole name: "PauseDimmed" is not "Pause".
      if (!equals_ignoring_case(key.c_str(), vui_keymap_actions[i])) continue;
      // The shared parser cuts comments but keeps a '#' that is the key itself: "P # note" gives
      // "P", while "Shift+#" stays whole.
      const std::string value = vui_keymap_value(line.substr(eq + 1));
      const bool unbound = value.empty() || equals_ignoring_case(value.c_str(), "None") ||
                           equals_ignoring_case(value.c_str(), "(unbound)");
      set_label(m->hotkey_labels[i], unbound ? "(unbound)" : value);
    }
  }
}

void vui_keymap_set(vui_model* m, int32_t hotkey, int32_t keycode, uint16_t modifiers) {
  if (!m || hotkey < 0 || hotkey >= kVuiKeymapCount) return;
  const std::string chord = vui_keymap_chord(keycode, modifiers);
  // Unbinding writes "None" instead of removing the line, because vui_keymap_load gives a hotkey
  // without a line its default.
  vui_ini_set(config_path(m), "KeyMap", vui_keymap_actions[hotkey], chord.empty() ? "None" : chord.c_str());
  set_label(m->hotkey_labels[hotkey], chord.empty() ? "(unbound)" : chord);
}
