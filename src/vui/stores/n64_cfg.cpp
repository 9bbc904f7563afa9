// input.cfg of the Nintendo 64 sibling: keyboard bindings and one shared pad layout, two per input.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Keeps two bindings per input for a keyboard and a pad in g_n64 and stores them as
// "<dev>.<input>.<idx>=<field>" lines. load sets the defaults and passes each line to read_line,
// which overrides single cells. Setters change a cell or a device's defaults, then write rebuilds
// the whole file from the table. The path isn't remembered: it is used for reading only on the
// first access, and each change writes to the path passed with it.
constexpr const char* kDevices[2] = {"kb", "pad"};
// The order is the input index for both default tables, and set_defaults relies on "Z" being 2 and
// "START" being 3.
constexpr const char* kInputs[kVuiN64Inputs] = {
    "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
// Field names of kinds 1..7.
constexpr const char* kKinds[8] = {"none",  "key",    "button",   "axis+",
                                   "axis-", "joybtn", "joyaxis+", "joyaxis-"};
constexpr size_t kMaxLine = 255;

// kind indexes kKinds; value is the number after the colon. An empty binding is kNone, with value
// -1.
struct Entry {
  int32_t kind;
  int32_t value;
};

using Table = Entry[2][kVuiN64Inputs][2];

constexpr Entry kNone = {0, -1};

// Defaults: index 0 of every input, and the few second bindings.
constexpr Entry kKeyDefaults[kVuiN64Inputs] = {
    {1, 27}, {1, 29}, {1, 225}, {1, 40}, {1, 82}, {1, 81}, {1, 80}, {1, 79}, {1, 20},
    {1, 8},  {1, 12}, {1, 14},  {1, 13}, {1, 15}, {1, 26}, {1, 22}, {1, 4},  {1, 7},
};
// Kind 2 is a button, 3 and 4 are the two directions of an axis. The entry {4, 3} for "C_UP"
// appears in the file as "pad.C_UP.0=axis-:3".
constexpr Entry kPadDefaults[kVuiN64Inputs] = {
    {2, 0},  {2, 1}, {3, 4}, {2, 6}, {2, 11}, {2, 12}, {2, 13}, {2, 14}, {2, 9},
    {2, 10}, {4, 3}, {3, 3}, {4, 2}, {3, 2},  {4, 1},  {3, 1},  {4, 0},  {3, 0},
};

constexpr const char* kHeader[] = {
    "# Glassmoor input bindings - managed by the launcher's",
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>",
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)",
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none",
};

struct Store {
  Table table;
  bool loaded;
};

Store g_n64 = {};

void set_defaults(int32_t device) {
  for (int32_t i = 0; i < kVuiN64Inputs; ++i) {
    g_n64.table[device][i][0] = device == 0 ? kKeyDefaults[i] : kPadDefaults[i];
    g_n64.table[device][i][1] = kNone;
  }
  // The second bindings must be set after the loop, which empties index 1 of every input.
  if (device == 0) {
    g_n64.table[0][2][1] = {1, 44};  // Z: Space
    g_n64.table[0][3][1] = {1, 88};  // START: Keypad Enter
  } else {
    g_n64.table[1][2][1] = {3, 5};  // Z: the right trigger too
  }
}

bool parse_decimal(const std::string& text, int32_t* out) {
  // Nine digits reach 999999999 at most, which fits in int32_t, so std::stoi can't throw. A minus
  // sign is refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::stoi(text);
  return true;
}

void read_line(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string key = line.substr(0, eq);
  // In "kb.Z.1=key:44" the first dot is at 2 and the last at 4, giving "kb", "Z" and "1". Nothing
  // is trimmed, so "kb.Z.1 = key:44" yields the index "1 " and is ignored.
  const size_t dot1 = key.find('.');
  const size_t dot2 = key.rfind('.');
  if (dot1 == std::string::npos || dot1 == dot2) return;
  const std::string device = key.substr(0, dot1);
  const std::string input = key.substr(dot1 + 1, dot2 - dot1 - 1);
  const std::string index_text = key.substr(dot2 + 1);
  int32_t d = -1, in = -1;
  for (int32_t i = 0; i < 2; ++i)
    if (device == kDevices[i]) d = i;
  for (int32_t i = 0; i < kVuiN64Inputs; ++i)
    if (input == kInputs[i]) in = i;
  if (d < 0 || in < 0 || (index_text != "0" && index_text != "1")) return;
  const int32_t index = index_text[0] - '0';
  const std::string field = line.substr(eq + 1);
  Entry entry = kNone;
  if (field != "none") {
    const size_t colon = field.find(':');
    // A field that can't be parsed leaves the cell untouched, so a typo keeps the binding already
    // there.
    if (colon == std::string::npos) return;
    int32_t kind = -1;
    // Starts at 1 because "none" stands alone, without a colon or number, and was handled above.
    for (int32_t k = 1; k < 8; ++k)
      if (field.compare(0, colon, kKinds[k]) == 0 && colon == std::strlen(kKinds[k])) kind = k;
    int32_t value = 0;
    if (kind < 0 || !parse_decimal(field.substr(colon + 1), &value)) return;
    entry = {kind, value};
  }
  g_n64.table[d][in][index] = entry;
  // A line for the first binding drops the default second one.
  if (index == 0) g_n64.table[d][in][1] = kNone;
}

void load(const char* path) {
  // Both devices get their defaults before the path is looked at, so a null or unreadable path
  // still leaves a usable table.
  set_defaults(0);
  set_defaults(1);
  g_n64.loaded = true;
  std::vector<std::string> lines;
  if (!path || !read_lines(path, &lines)) return;
  for (const std::string& raw : lines) {
    const std::string line = trim_right(cut_line(raw, kMaxLine), "\r\n");
    if (line.empty() || line[0] == '#') continue;
    read_line(line);
  }
}

void write(const char* path) {
  // Without a path the change stays in memory.
  if (!path || !*path) return;
  std::string text;
  for (const char* line : kHeader) text += std::string(line) + '\n';
  for (int32_t d = 0; d < 2; ++d) {
    for (int32_t in = 0; in < kVuiN64Inputs; ++in) {
      // Index 0 has to be written before index 1: read_line clears the second binding whenever it
      // meets a first one, so the other order would lose it on the next load.
      for (int32_t index = 0; index < 2; ++index) {
        const Entry& e = g_n64.table[d][in][index];
        if (e.kind <= 0 || e.kind > 7) continue;
        // The longest line, a "pad.STICK_RIGHT" entry with a joyaxis field and an eleven-character
        // number, takes 39 characters.
        char line[96];
        std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[in], index, kKinds[e.kind],
                      e.value);
        text += line;
      }
    }
  }
  write_text(path, text);
}

bool in_range(int32_t device, int32_t input, int32_t index) {
  return device >= 0 && device < 2 && input >= 0 && input < kVuiN64Inputs && index >= 0 && index < 2;
}

}  // namespace

void vui_n64_cfg_init(const char* path) {
  load(path);
}

// kind and value must not be null. They are set to the empty binding first, so an out-of-range
// request returns 0 and -1.
void vui_n64_cfg_get(const char* path, int32_t device, int32_t input, int32_t index, int32_t* kind,
                     int32_t* value) {
  *kind = 0;
  *value = -1;
  if (!in_range(device, input, index)) return;
  if (!g_n64.loaded) load(path);
  *kind = g_n64.table[device][input][index].kind;
  *value = g_n64.table[device][input][index].value;
}

void vui_n64_cfg_set(const char* path, int32_t device, int32_t input, int32_t index, int32_t kind,
                     int32_t value) {
  if (!in_range(device, input, index) || kind < 0 || kind > 7) return;
  if (!g_n64.loaded) load(path);
  // Kind 0 drops the caller's value, so an empty cell always carries -1. The input's other binding
  // and any other holder of the same key stay as they are.
  g_n64.table[device][input][index] = kind == 0 ? kNone : Entry{kind, value};
  write(path);
}

// Resets one device but writes the file with both, so the other device's bindings are kept.
void vui_n64_cfg_reset(const char* path, int32_t device) {
  if (device < 0 || device > 1) return;
  if (!g_n64.loaded) load(path);
  set_defaults(device);
  write(path);
}

// Builds display text, not the file's form: kind 4 with value 3 gives "R-Stick Up", and an unnamed
// scancode 200 gives "Key 200".
void vui_n64_cfg_label(int32_t kind, int32_t value, char* out, size_t capacity) {
  static constexpr const char* kButtons[15] = {
      "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
      "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static constexpr const char* kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                           "R-Stick Down",  "LT",           "RT"};
  // The last two names match kPlus, so a trigger reads "LT" or "RT" whichever direction is bound.
  static constexpr const char* kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                            "R-Stick Up",   "LT",         "RT"};
  std::string text;
  switch (kind) {
    case 1: {
      const std::string name = vui_scancode_name(value);
      text = name.empty() ? "Key " + std::to_string(value) : name;
      break;
    }
    case 2:
      // The range check keeps a number read from the file from indexing past the names; such a
      // value gets a generic label.
      text = value >= 0 && value < 15 ? kButtons[value] : "Button";
      break;
    case 3:
      text = value >= 0 && value < 6 ? kPlus[value] : "Axis+";
      break;
    case 4:
      text = value >= 0 && value < 6 ? kMinus[value] : "Axis-";
      break;
    case 5:
      text = "Btn " + std::to_string(value);
      break;
    case 6:
      text = "Axis " + std::to_string(value) + "+";
      break;
    case 7:
      text = "Axis " + std::to_string(value) + "-";
      break;
    default:
      text = "\xE2\x80\x94";  // an em dash
      break;
  }
  copy_text_cut(out, capacity, text.c_str());
}

namespace tessarine::vui {

// Clears the loaded flag too, so the next get, set or reset loads again from the path it is given.
void n64_cfg_reset_for_tests() {
  g_n64 = {};
}

}  // namespace tessarine::vui
