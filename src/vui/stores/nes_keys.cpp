// The NES title's keybinds.ini: four players' keys, the Zapper options and the 3D-camera keys. Written
// whole only when missing; every later change is one line through the INI writer.
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Players count from 0 in the calls and from 1 in the file, so player 0 is [player1].
constexpr int32_t kPlayers = 4;
constexpr int32_t kButtons = 8;
// The position is the button index used by the key table, the defaults and the public calls. Names
// stay in lower case because read_file lowers a key before comparing it.
constexpr const char* kButtonNames[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// There are two rows, so code that indexes this by player must first check that the player is
// below 2.
constexpr int32_t kKeyDefaults[2][kButtons] = {{82, 81, 80, 79, 29, 27, 40, 49},
                                               {26, 22, 4, 7, 14, 15, 49, 229}};
constexpr const char* kCameraNames[kVuiCameraKeys] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle",
};
// Runs parallel to kCameraNames: look_left is entry 2 and so defaults to 92. Reordering one table
// without the other gives actions the wrong defaults.
constexpr int32_t kCameraDefaults[kVuiCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// A new file lists a player's keys in this order.
constexpr int32_t kNewFileOrder[kButtons] = {4, 5, 7, 6, 0, 1, 2, 3};
constexpr size_t kMaxLine = 255;

// In-memory copy of the file. Getters answer from it; setters change it first and then hand the
// matching line to the INI writer.
struct Store {
  int32_t keys[kPlayers][kButtons];
  bool zapper_mouse;
  bool zapper_crosshair;
  int32_t camera[kVuiCameraKeys];
  // Set for each camera key that read_file met, so vui_nes_keys_init knows which ones to add to
  // the file.
  bool camera_mentioned[kVuiCameraKeys];
  bool loaded;
  std::string path;
};

Store g_nes = {};

// Leaves path and loaded alone. It must run before read_file, which overwrites just the entries
// the file names.
void set_defaults() {
  // Players 3 and 4 have no row in the table and start with 0 for each button.
  for (int32_t p = 0; p < kPlayers; ++p)
    for (int32_t b = 0; b < kButtons; ++b) g_nes.keys[p][b] = p < 2 ? kKeyDefaults[p][b] : 0;
  g_nes.zapper_mouse = g_nes.zapper_crosshair = true;
  std::memcpy(g_nes.camera, kCameraDefaults, sizeof kCameraDefaults);
  std::memset(g_nes.camera_mentioned, 0, sizeof g_nes.camera_mentioned);
}

// A code without a name becomes None, so the written line still has a value.
std::string key_name(int32_t code) {
  const std::string name = vui_scancode_name(code);
  return name.empty() ? "None" : name;
}

const char* flag_text(bool on) {
  return on ? "true" : "false";
}

// Writes what g_nes holds at that moment, so the defaults must be in place before the call.
void write_new_file() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  // Players 3 and 4 get no section here, yet read_file accepts [player3] and [player4], and
  // vui_nes_keys_set can write to them.
  for (int32_t p = 0; p < 2; ++p) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (const int32_t b : kNewFileOrder)
      t += std::string(kButtonNames[b]) + " = " + key_name(g_nes.keys[p][b]) + "\n";
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + flag_text(g_nes.zapper_mouse) + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + flag_text(g_nes.zapper_crosshair) + "\n\n";
  t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int32_t i = 0; i < kVuiCameraKeys; ++i)
    t += std::string(kCameraNames[i]) + " = " + key_name(g_nes.camera[i]) + "\n";
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
       "\n";
  // These sections are not read back here: read_file knows no [gamepad1] header and skips the
  // lines below it.
  for (int32_t pad = 1; pad <= 2; ++pad) {
    t += "[gamepad" + std::to_string(pad) + "]\n";
    t += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  write_text(g_nes.path, t);
}

void read_file(const std::vector<std::string>& lines) {
  // Values 0 to 3 of section are player indexes, so the other states must lie outside that range.
  enum { kNoSection = -1, kZapper = 10, kCamera = 11 };
  int32_t section = kNoSection;
  for (const std::string& raw : lines) {
    const std::string line = trim(cut_line(raw, kMaxLine));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Dropping the old section first keeps keys under an unknown header from landing in the
      // section before it.
      section = kNoSection;
      // A header must match exactly, case included, whereas keys are compared in lower case.
      for (int32_t p = 0; p < kPlayers; ++p)
        if (line == "[player" + std::to_string(p + 1) + "]") section = p;
      if (line == "[zapper]") section = kZapper;
      if (line == "[camera]") section = kCamera;
      continue;
    }
    const size_t eq = line.find('=');
    if (section == kNoSection || eq == std::string::npos) continue;
    const std::string key = lower_ascii(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    if (section == kZapper) {
      const std::string v = lower_ascii(value);
      // Other text, an empty value included, turns the option off.
      const bool on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") g_nes.zapper_mouse = on;
      if (key == "crosshair") g_nes.zapper_crosshair = on;
    } else if (section == kCamera) {
      for (int32_t i = 0; i < kVuiCameraKeys; ++i) {
        if (key != kCameraNames[i]) continue;
        g_nes.camera[i] = vui_keybinds_parse_key(value.c_str());
        // Marked whatever the parse returned, so vui_nes_keys_init does not replace a line the
        // user wrote.
        g_nes.camera_mentioned[i] = true;
      }
    } else {
      for (int32_t b = 0; b < kButtons; ++b)
        if (key == kButtonNames[b]) g_nes.keys[section][b] = vui_keybinds_parse_key(value.c_str());
    }
  }
}

void load(const char* path) {
  g_nes.path = path && *path ? path : "keybinds.ini";
  set_defaults();
  // Set before the read, so after a failed read the defaults stay in use and ensure_loaded does
  // not try again on each call.
  g_nes.loaded = true;
  std::vector<std::string> lines;
  bool exists = false;
  if (!read_lines(g_nes.path, &lines, &exists)) return;
  if (!exists) {
    write_new_file();
    return;
  }
  read_file(lines);
}

// A getter or setter called before vui_nes_keys_init thus works on keybinds.ini in the working
// directory.
void ensure_loaded() {
  if (!g_nes.loaded) load(nullptr);
}

void set_line(const std::string& section, const char* key, const std::string& value) {
  vui_ini_set(g_nes.path.c_str(), section.c_str(), key, value.c_str());
}

std::string player_section(int32_t p) {
  return "player" + std::to_string(p + 1);
}

}  // namespace

// Loads even when a file is already loaded, so a second call can switch to another path and drops
// the values held before.
void vui_nes_keys_init(const char* path) {
  load(path);
  for (int32_t i = 0; i < kVuiCameraKeys; ++i) {
    // A file that lacks a camera key gains a line with its default, while lines already present
    // keep their text.
    if (g_nes.camera_mentioned[i]) continue;
    set_line("camera", kCameraNames[i], key_name(g_nes.camera[i]));
    g_nes.camera_mentioned[i] = true;
  }
}

// The indexes are checked before loading, so a bad one returns 0 without touching the file. A key
// stored as 0 looks the same to the caller.
int32_t vui_nes_keys_get(int32_t player, int32_t button) {
  if (player < 0 || player >= kPlayers || button < 0 || button >= kButtons) return 0;
  ensure_loaded();
  return g_nes.keys[player][button];
}

// Does not look for the key elsewhere, so one key may sit on several buttons or players.
void vui_nes_keys_set(int32_t player, int32_t button, int32_t key) {
  if (player < 0 || player >= kPlayers || button < 0 || button >= kButtons) return;
  ensure_loaded();
  g_nes.keys[player][button] = key;
  set_line(player_section(player), kButtonNames[button], key_name(key));
}

void vui_nes_keys_reset_player(int32_t player) {
  if (player < 0 || player >= kPlayers) return;
  ensure_loaded();
  for (int32_t b = 0; b < kButtons; ++b) {
    g_nes.keys[player][b] = player < 2 ? kKeyDefaults[player][b] : 0;
    set_line(player_section(player), kButtonNames[b], key_name(g_nes.keys[player][b]));
  }
}

int32_t vui_nes_camera_get(int32_t index) {
  if (index < 0 || index >= kVuiCameraKeys) return 0;
  ensure_loaded();
  return g_nes.camera[index];
}

void vui_nes_camera_set(int32_t index, int32_t key) {
  if (index < 0 || index >= kVuiCameraKeys) return;
  ensure_loaded();
  g_nes.camera[index] = key;
  set_line("camera", kCameraNames[index], key_name(key));
}

void vui_nes_camera_reset() {
  ensure_loaded();
  // Going through the setter changes memory and file together, one line per key.
  for (int32_t i = 0; i < kVuiCameraKeys; ++i) vui_nes_camera_set(i, kCameraDefaults[i]);
}

// Either pointer may be null when the caller wants just one of the values.
void vui_nes_zapper_get(bool* mouse, bool* crosshair) {
  ensure_loaded();
  if (mouse) *mouse = g_nes.zapper_mouse;
  if (crosshair) *crosshair = g_nes.zapper_crosshair;
}

void vui_nes_zapper_set(bool mouse, bool crosshair) {
  ensure_loaded();
  g_nes.zapper_mouse = mouse;
  g_nes.zapper_crosshair = crosshair;
  set_line("zapper", "mouse", flag_text(mouse));
  set_line("zapper", "crosshair", flag_text(crosshair));
}

namespace tessarine::vui {

// Also clears path and loaded, so the next call loads again. The file on disk is left alone.
void nes_keys_reset_for_tests() {
  g_nes = {};
}

}  // namespace tessarine::vui
