// config.ini [GamepadMap] (the Super Nintendo pad layout of two players) and [Controller.<GUID>] lookups.
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Indexed by list position. The face buttons look swapped because SDL names them by the Xbox
// layout, where the right button is B, while on a Super Nintendo pad the right button is A.
constexpr const char* kDefaults[kVuiGamepadMapCount] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Launcher button order (Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select) -> list position.
constexpr int32_t kPositionOfButton[kVuiGamepadMapCount] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// The index is SDL's controller button number, so the order must not change.
constexpr const char* kButtonNames[15] = {"A",     "B",      "X",        "Y",        "Back",
                                          "Guide", "Start",  "L3",       "R3",       "Lb",
                                          "Rb",    "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
constexpr size_t kMaxName = 47;
// Twelve names of 47 characters and eleven ", " separators make 586, so a list built from loaded
// names always fits.
constexpr size_t kMaxList = 767;

struct NameLabel {
  const char* name;
  const char* label;
};

constexpr NameLabel kLabels[] = {
    {"DpadUp", "D-Pad Up"},
    {"DpadDown", "D-Pad Down"},
    {"DpadLeft", "D-Pad Left"},
    {"DpadRight", "D-Pad Right"},
    {"Back", "Back"},
    {"Guide", "Guide"},
    {"Start", "Start"},
    {"L1", "L1"},
    {"Lb", "L1"},
    {"R1", "R1"},
    {"Rb", "R1"},
    {"L2", "L2"},
    {"R2", "R2"},
    {"L3", "L3"},
    {"R3", "R3"},
};

// Any player but 1 reads the first player's key; the functions that write check for 0..1 first.
const char* key_of(int32_t player) {
  return player == 1 ? "ControlsP2" : "Controls";
}

const char* config_of(const vui_model* m) {
  return m->binds.config_path[0] ? m->binds.config_path : "config.ini";
}

std::string cut_name(const std::string& name) {
  char out[kMaxName + 1];
  copy_text_cut(out, sizeof out, name.c_str());
  return out;
}

// The value of key in the first section named, ignoring case; comment lines start with the given bytes.
bool section_value(const char* path, const std::string& section, const char* key, const char* comments,
                   std::string* value) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return false;
  bool in_section = false;
  for (const std::string& raw : lines) {
    const std::string line = trim(raw, " \t\r");
    // Empty lines go first so that line[0] is a real character. The callers differ here:
    // [GamepadMap] treats only '#' as a comment, the controller lookup ';' as well.
    if (line.empty() || std::strchr(comments, line[0])) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      // The flag is set anew at each header, so a repeated section of the same name is searched
      // too. A header without ']' counts with the rest of its line as the name.
      in_section = equals_ignoring_case(name.c_str(), section.c_str());
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    if (!equals_ignoring_case(trim(line.substr(0, eq), " \t").c_str(), key)) continue;
    *value = trim(line.substr(eq + 1), " \t\r");
    // The first match ends the search even when its value is empty, so true does not promise any
    // text.
    return true;
  }
  return false;
}

}  // namespace

vui_gamepad_map vui_gamepadmap_load(const vui_model* m, int32_t player) {
  vui_gamepad_map map;
  // Defaults go in first and the list overwrites them by position. "Lb, Rb" changes only positions
  // 0 and 1; the other ten keep their defaults.
  for (int32_t i = 0; i < kVuiGamepadMapCount; ++i) map.names[i] = kDefaults[i];
  std::string value;
  if (!m || !section_value(config_of(m), "GamepadMap", key_of(player), "#", &value)) return map;
  value = value.substr(0, value.find('#'));
  size_t start = 0;
  // An empty item is kept as an empty name, which means unbound: "A,,B" unbinds position 1. A
  // start equal to the size is valid for substr and covers a trailing comma.
  for (int32_t i = 0; i < kVuiGamepadMapCount && start <= value.size(); ++i) {
    const size_t comma = value.find(',', start);
    map.names[i] = cut_name(
        trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start), " \t\r"));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return map;
}

void vui_gamepadmap_save(vui_model* m, int32_t player, const vui_gamepad_map& map) {
  if (!m || player < 0 || player > 1) return;
  std::string list;
  for (int32_t i = 0; i < kVuiGamepadMapCount; ++i) list += (i ? ", " : "") + map.names[i];
  if (list.size() > kMaxList) list.resize(kMaxList);
  vui_ini_set(config_of(m), "GamepadMap", key_of(player), list.c_str());
}

void vui_gamepadmap_set(vui_model* m, int32_t player, int32_t button, int32_t kind, int32_t index,
                        int32_t direction) {
  if (!m || player < 0 || player > 1 || button < 0 || button >= kVuiGamepadMapCount) return;
  std::string name;
  if (kind == 1) {
    if (index < 0 || index >= 15) return;
    name = kButtonNames[index];
  } else if (kind == 2) {
    // Axes 4 and 5 are SDL's triggers, which only travel in the positive direction. The list has
    // no names for stick directions, so those leave the layout as it was.
    if (direction <= 0 || (index != 4 && index != 5)) return;
    name = index == 4 ? "L2" : "R2";
  } else if (kind != 0) {
    return;
  }
  // The file holds one list per player, so a single change rewrites all twelve names, writing out
  // defaults for positions it lacked. Kind 0 arrives here with an empty name and unbinds the
  // button.
  vui_gamepad_map map = vui_gamepadmap_load(m, player);
  // The list and the labels are ordered differently: Start is button 10 but position 5. The label
  // cell below therefore uses button untranslated.
  map.names[kPositionOfButton[button]] = name;
  vui_gamepadmap_save(m, player, map);
  copy_text_cut(m->binds.pad_labels[player][button], kVuiLabelChars, vui_gamepadmap_label(name).c_str());
}

// Leaves the label cells alone; the bridge refreshes the player afterwards. A null model or a
// wrong player is turned away by the save.
void vui_gamepadmap_reset(vui_model* m, int32_t player) {
  vui_gamepad_map map;
  for (int32_t i = 0; i < kVuiGamepadMapCount; ++i) map.names[i] = kDefaults[i];
  vui_gamepadmap_save(m, player, map);
}

vui_gamepad_map vui_gamepadmap_in_button_order(const vui_model* m, int32_t player) {
  const vui_gamepad_map map = vui_gamepadmap_load(m, player);
  vui_gamepad_map ordered;
  for (int32_t b = 0; b < kVuiGamepadMapCount; ++b) ordered.names[b] = map.names[kPositionOfButton[b]];
  return ordered;
}

std::string vui_gamepadmap_label(const std::string& name) {
  if (name.empty()) return "(unbound)";
  // Names without an entry, such as "A" or a hand-written one, are shown as they stand.
  for (const NameLabel& l : kLabels)
    if (equals_ignoring_case(name.c_str(), l.name)) return l.label;
  return name;
}

int vui_ini_controller_get(const char* config_path, const char* guid, const char* key, char* out,
                           size_t capacity) {
  if (!out || capacity == 0) return 0;
  // Cleared before the lookup, so on every failure past this point the caller holds an empty
  // string.
  out[0] = '\0';
  std::string value;
  if (!section_value(config_path, std::string("Controller.") + vui_str_or_empty(guid), key, "#;", &value) ||
      value.empty())
    return 0;
  copy_text_cut(out, capacity, value.c_str());
  return 1;
}
