// settings.ini [input.p1]..[input.p4] of the Genesis sibling: a key and a pad source per button.
#include <cstdlib>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Stores a key and a pad source per button for four players in g_genesis, read from one section
// per player in an INI file. load puts defaults in place and lets the file override them. The
// setters and vui_genesis_reset_player change the table in memory, then write_player merges that
// one player's section into the file and keeps unrelated lines. Range checks come before
// ensure_loaded, so a bad index neither loads nor writes anything.
constexpr int32_t kPlayers = 4;
constexpr const char* kButtons[kVuiGenesisButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                                      "C",  "Start", "X",    "Y",     "Z", "Mode"};
constexpr int32_t kKeyDefaults[2][kVuiGenesisButtons] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// Button indices shared by every player's defaults; set_player_defaults stores them as kind 1
// sources.
constexpr int32_t kPadDefaults[kVuiGenesisButtons] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
constexpr size_t kMaxLine = 511;

struct Player {
  int32_t keys[kVuiGenesisButtons];
  vui_pad_source pads[kVuiGenesisButtons];
};

struct Store {
  Player players[kPlayers];
  bool loaded;
  std::string path;
};

Store g_genesis = {};

void set_player_defaults(int32_t p) {
  Player& player = g_genesis.players[p];
  for (int32_t b = 0; b < kVuiGenesisButtons; ++b) {
    // kKeyDefaults has rows for the first two players only, so the third and fourth start with no
    // keys but with the same pad buttons.
    player.keys[b] = p < 2 ? kKeyDefaults[p][b] : 0;
    player.pads[b] = {1, kPadDefaults[b], 0};
  }
}

std::string header_of(int32_t p) {
  return "[input.p" + std::to_string(p + 1) + "]";
}

// The inverse of parse_source: {1, 11, 0} gives "button:11" and {2, 4, -1} gives "axis:4:-". A
// direction of 0 is written as "+".
std::string source_text(const vui_pad_source& s) {
  if (s.kind == 1) return "button:" + std::to_string(s.index);
  if (s.kind == 2) return "axis:" + std::to_string(s.index) + ":" + (s.direction < 0 ? "-" : "+");
  return "none";
}

vui_pad_source parse_source(const std::string& text) {
  const auto number = [](const std::string& digits, int32_t* out) {
    // At most six digits are accepted, so the atoi result always fits in int32_t. Signs and blanks
    // are refused.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *out = std::atoi(digits.c_str());
    return true;
  };
  vui_pad_source s = {0, 0, 0};
  int32_t index = 0;
  if (text.rfind("button:", 0) == 0 && number(text.substr(7), &index)) return {1, index, 0};
  if (text.rfind("axis:", 0) == 0) {
    const std::string rest = text.substr(5);
    if (number(rest.substr(0, rest.find(':')), &index)) {
      const size_t last = text.rfind(':');
      // For "axis:4:-" the last colon is at 6 and the character after it is '-', giving {2, 4,
      // -1}. For "axis:4" the last colon is the one after "axis", the next character is '4', and
      // the direction falls back to 1.
      return {2, index, last + 1 < text.size() && text[last + 1] == '-' ? -1 : 1};
    }
  }
  // Text in neither form becomes kind 0, so a malformed pad line unbinds the button instead of
  // keeping its default.
  return s;
}

int32_t parse_decimal(const std::string& text) {
  return std::atoi(text.c_str());
}

void load(const char* path) {
  g_genesis.path = path && *path ? path : "settings.ini";
  for (int32_t p = 0; p < kPlayers; ++p) set_player_defaults(p);
  // Marked loaded before the read, so the defaults stand and the read isn't repeated if the file
  // can't be opened.
  g_genesis.loaded = true;
  std::vector<std::string> lines;
  if (!read_lines(g_genesis.path, &lines)) return;
  int32_t player = -1;
  for (const std::string& raw : lines) {
    const std::string line = trim_right(trim_left(cut_line(raw, kMaxLine), " "), "\t\n\r ");
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      // Cleared at every header, so "key." and "pad." lines under a foreign section can't change
      // the last player seen. Header names are matched with their exact case.
      player = -1;
      for (int32_t p = 0; p < kPlayers; ++p)
        if (line == header_of(p)) player = p;
      continue;
    }
    const size_t eq = line.find('=');
    if (player < 0 || eq == std::string::npos) continue;
    const std::string key = trim_right(line.substr(0, eq), " \t");
    const std::string value = trim_left(line.substr(eq + 1), " \t");
    for (int32_t b = 0; b < kVuiGenesisButtons; ++b) {
      if (key == std::string("key.") + kButtons[b]) g_genesis.players[player].keys[b] = parse_decimal(value);
      if (key == std::string("pad.") + kButtons[b]) g_genesis.players[player].pads[b] = parse_source(value);
    }
  }
}

// Falls back to settings.ini; another file is used only if vui_genesis_input_init ran before the
// first access.
void ensure_loaded() {
  if (!g_genesis.loaded) load(nullptr);
}

// "<key>" after leading blanks, then optional blanks and '='.
bool line_sets(const std::string& line, const std::string& key) {
  const std::string rest = trim_left(line, " \t");
  if (rest.compare(0, key.size(), key) != 0) return false;
  const std::string after = trim_left(rest.substr(key.size()), " \t");
  return !after.empty() && after[0] == '=';
}

void write_player(int32_t p) {
  std::vector<std::string> lines;
  if (!read_lines(g_genesis.path, &lines)) return;
  std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
  const Player& player = g_genesis.players[p];
  for (int32_t b = 0; b < kVuiGenesisButtons; ++b) {
    const std::string key = std::string("key.") + kButtons[b];
    entries.emplace_back(key, key + " = " + std::to_string(player.keys[b]));
  }
  for (int32_t b = 0; b < kVuiGenesisButtons; ++b) {
    const std::string key = std::string("pad.") + kButtons[b];
    entries.emplace_back(key, key + " = " + source_text(player.pads[b]));
  }
  const std::string header = header_of(p);
  // lines.size() stands for "section not found". In that case the whole section is appended, after
  // an empty line if the file doesn't already end in one.
  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (trim_left(lines[i], " \t").compare(0, header.size(), header) == 0) {
      open = i;
      break;
    }
  }
  if (open == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    for (const auto& entry : entries) lines.push_back(entry.second);
    write_lines(g_genesis.path, lines);
    return;
  }
  for (const auto& [key, line] : entries) {
    // Searched again for every entry, because an insert for the previous one moves the next
    // section down by a line.
    size_t end = open + 1;
    while (end < lines.size() && trim_left(lines[end], " \t").rfind('[', 0) != 0) ++end;
    bool replaced = false;
    // Starting at the header lets an empty section take its first entry directly below it. With a
    // header at 4, entries at 5 and 6 and a blank line at 7, a missing entry goes in at 7 and the
    // blank moves to 8, so the gap before the next section stays. Several missing entries keep the
    // order of the entries list.
    size_t last_filled = open;
    for (size_t i = open + 1; i < end; ++i) {
      if (!replaced && line_sets(lines[i], key)) {
        lines[i] = line;
        replaced = true;
      }
      if (lines[i].find_first_not_of(" \t") != std::string::npos) last_filled = i;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_filled + 1), line);
  }
  write_lines(g_genesis.path, lines);
}

bool in_range(int32_t player, int32_t button) {
  return player >= 0 && player < kPlayers && button >= 0 && button < kVuiGenesisButtons;
}

}  // namespace

void vui_genesis_input_init(const char* path) {
  load(path);
}

int32_t vui_genesis_key_get(int32_t player, int32_t button) {
  if (!in_range(player, button)) return 0;
  ensure_loaded();
  return g_genesis.players[player].keys[button];
}

vui_pad_source vui_genesis_pad_get(int32_t player, int32_t button) {
  if (!in_range(player, button)) return {0, 0, 0};
  ensure_loaded();
  return g_genesis.players[player].pads[button];
}

// Other buttons and players that hold the same key are left alone; this store allows shared keys.
void vui_genesis_key_set(int32_t player, int32_t button, int32_t key) {
  if (!in_range(player, button)) return;
  ensure_loaded();
  g_genesis.players[player].keys[button] = key;
  write_player(player);
}

void vui_genesis_pad_set(int32_t player, int32_t button, int32_t kind, int32_t index, int32_t direction) {
  if (!in_range(player, button)) return;
  ensure_loaded();
  // Input is normalized to the shapes parse_source returns. Kind 2, index 4, direction 0 becomes
  // {2, 4, 1}; an unknown kind 5 becomes {0, 0, 0}; a button always gets direction 0.
  const int32_t k = kind == 1 || kind == 2 ? kind : 0;
  g_genesis.players[player].pads[button] = {k, k ? index : 0, k == 2 ? (direction < 0 ? -1 : 1) : 0};
  write_player(player);
}

void vui_genesis_reset_player(int32_t player) {
  if (player < 0 || player >= kPlayers) return;
  ensure_loaded();
  set_player_defaults(player);
  write_player(player);
}

// Case-sensitive; a null or unknown name gives -1, which the range checks of the getters and
// setters then reject.
int32_t vui_genesis_button_index(const char* name) {
  for (int32_t b = 0; b < kVuiGenesisButtons; ++b)
    if (name && std::strcmp(name, kButtons[b]) == 0) return b;
  return -1;
}

namespace tessarine::vui {

// Also clears the loaded flag, so the next access reads settings.ini unless init names another
// file.
void genesis_input_reset_for_tests() {
  g_genesis = {};
}

}  // namespace tessarine::vui
