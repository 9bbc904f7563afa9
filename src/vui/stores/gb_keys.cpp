// runtime_prefs.ini "keyboard.<button>.<slot>" lines: one player, eight buttons, two keys each.
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Holds two key codes for each of eight buttons in g_gb, loads them from a text file over the
// defaults and merges changes back into that file. load ends with drop_duplicates, so a nonzero
// key sits in at most one cell, and vui_gb_keys_set keeps it that way by clearing a key before
// assigning it. Getter, setter and reset go through ensure_loaded, so the first load fixes the
// path for later calls.
constexpr int32_t kButtons = 8;
constexpr const char* kNames[kButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Indexed by slot first, then by button in kNames order. 0 means unbound, as for the second key of
// "start".
constexpr int32_t kDefaults[2][kButtons] = {{82, 81, 80, 79, 29, 27, 40, 42}, {26, 22, 4, 7, 13, 14, 0, 229}};
constexpr size_t kMaxLine = 255;

struct Store {
  int32_t keys[2][kButtons];
  bool loaded;
  std::string path;
};

Store g_gb = {};

std::string entry_key(int32_t button, int32_t slot) {
  return std::string("keyboard.") + kNames[button] + "." + std::to_string(slot);
}

// "<key>" then optional blanks and '=' (after leading blanks): the line's key, exactly.
bool line_sets(const std::string& line, const std::string& key) {
  const std::string rest = trim_left(line, " \t");
  if (rest.compare(0, key.size(), key) != 0) return false;
  const std::string after = trim_left(rest.substr(key.size()), " \t");
  return !after.empty() && after[0] == '=';
}

// One holder per key: a non-default holder beats a default one; among equals the first in slot-major order.
void drop_duplicates() {
  for (int32_t slot = 0; slot < 2; ++slot) {
    for (int32_t b = 0; b < kButtons; ++b) {
      const int32_t key = g_gb.keys[slot][b];
      if (key == 0) continue;
      int32_t keep_slot = slot;
      int32_t keep_button = b;
      // Say the file sets "a" slot 1 to 82, which is also the default of "up" slot 0. The scan
      // meets "up" first with keep_default true, then finds "a", whose own default is 13, so "a"
      // keeps 82 and "up" drops to 0.
      bool keep_default = key == kDefaults[slot][b];
      for (int32_t s2 = 0; s2 < 2; ++s2) {
        for (int32_t b2 = 0; b2 < kButtons; ++b2) {
          if (g_gb.keys[s2][b2] != key || (s2 == slot && b2 == b)) continue;
          const bool is_default = key == kDefaults[s2][b2];
          if (keep_default && !is_default) {
            keep_slot = s2;
            keep_button = b2;
            keep_default = false;
          }
        }
      }
      for (int32_t s2 = 0; s2 < 2; ++s2)
        for (int32_t b2 = 0; b2 < kButtons; ++b2)
          if (g_gb.keys[s2][b2] == key && !(s2 == keep_slot && b2 == keep_button)) g_gb.keys[s2][b2] = 0;
    }
  }
}

void load(const char* path) {
  g_gb.path = path && *path ? path : "runtime_prefs.ini";
  std::memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
  // Set before the read, so a file that can't be read leaves the defaults in force and isn't tried
  // again on the next access.
  g_gb.loaded = true;
  std::vector<std::string> lines;
  if (read_lines(g_gb.path, &lines)) {
    for (const std::string& raw : lines) {
      const std::string line = trim_left(cut_line(raw, kMaxLine), " \t");
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trim_right(line.substr(0, eq), " \t");
      const std::string value = trim(line.substr(eq + 1));
      for (int32_t slot = 0; slot < 2; ++slot) {
        for (int32_t b = 0; b < kButtons; ++b) {
          if (key != entry_key(b, slot)) continue;
          if (value == "none") {
            // Values other than "none" and "key:" with one to four digits leave the cell as it
            // was. The length limit of 8 also keeps std::stoi far from overflow: the largest
            // accepted text is "key:9999".
            g_gb.keys[slot][b] = 0;
          } else if (value.rfind("key:", 0) == 0 && value.size() > 4 &&
                     value.find_first_not_of("0123456789", 4) == std::string::npos && value.size() <= 8) {
            g_gb.keys[slot][b] = std::stoi(value.substr(4));
          }
        }
      }
    }
  }
  drop_duplicates();
}

// The path counts only while nothing is loaded. A getter passes null, so vui_gb_keys_init must run
// first when the file isn't runtime_prefs.ini.
void ensure_loaded(const char* path) {
  if (!g_gb.loaded) load(path);
}

void write() {
  std::vector<std::string> lines;
  if (!read_lines(g_gb.path, &lines)) return;
  for (int32_t b = 0; b < kButtons; ++b) {
    for (int32_t slot = 0; slot < 2; ++slot) {
      const std::string key = entry_key(b, slot);
      const int32_t code = g_gb.keys[slot][b];
      // An unbound cell is written as "none" rather than left out, since a missing line would
      // bring its default back on the next load.
      const std::string line = key + "=" + (code ? "key:" + std::to_string(code) : std::string("none"));
      bool replaced = false;
      for (std::string& old : lines) {
        if (!line_sets(old, key)) continue;
        old = line;
        replaced = true;
        break;
      }
      if (!replaced) lines.push_back(line);
    }
  }
  write_lines(g_gb.path, lines);
}

}  // namespace

void vui_gb_keys_init(const char* path) {
  load(path);
}

int32_t vui_gb_keys_get(int32_t button, int32_t slot) {
  if (button < 0 || button >= kButtons || slot < 0 || slot > 1) return 0;
  ensure_loaded(nullptr);
  return g_gb.keys[slot][button];
}

void vui_gb_keys_set(const char* path, int32_t button, int32_t slot, int32_t key) {
  if (button < 0 || button >= kButtons || slot < 0 || slot > 1 || key < 0 || key >= kVuiMouseCodeBase) return;
  ensure_loaded(path);
  if (key != 0) {
    // Take the key from its old holder before assigning it; sweeping afterwards would erase the
    // new binding too.
    for (auto& row : g_gb.keys)
      for (int32_t& held : row)
        if (held == key) held = 0;
  }
  g_gb.keys[slot][button] = key;
  write();
}

void vui_gb_keys_reset(const char* path) {
  ensure_loaded(path);
  std::memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
  write();
}

namespace tessarine::vui {

void gb_keys_reset_for_tests() {
  g_gb = {};
}

}  // namespace tessarine::vui
