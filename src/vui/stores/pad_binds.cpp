// The pad-binding engine: per-controller-model pad layouts of a sibling console in its input.ini, one
// default mapping and per-device overrides keyed by the SDL joystick GUID.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/stores/store_files.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Each store holds at most 16 controllers; claim_device returns null for a further one.
constexpr int32_t kSlots = 16;
constexpr size_t kMaxSource = 47;
constexpr size_t kMaxGuid = 39;
constexpr size_t kMaxName = 63;
constexpr size_t kMaxLine = 255;
// Leaves room for the longest device header: "mapping." takes 8 characters and a GUID at most 39,
// which makes 47.
constexpr size_t kMaxHeader = 95;

// One controller's layout. It is a full copy of the mapping, not a set of differences, so later
// changes to the store's defaults do not reach it.
struct Device {
  bool used;
  std::string guid;
  std::string name;
  // True when the name was chosen rather than reported; vui_pad_binds_remember then leaves the
  // name alone.
  bool custom;
  // A percentage from 0 to 100.
  int32_t deadzone;
  // An empty string means unbound and is written as none. A spec's action_count must not exceed
  // this array's size.
  std::string sources[VUI_PLAYER_BUTTONS];
};

struct Store {
  // The address of the spec identifies the store, and null marks a free one. The spec must
  // therefore outlive the store.
  const vui_pad_bind_spec* spec;
  std::string defaults[VUI_PLAYER_BUTTONS];
  Device devices[kSlots];
  bool loaded;
  std::string path;
};

Store g_stores[VUI_PAD_MAX_STORES] = {};

std::string cut(const std::string& text, size_t max_bytes) {
  std::string buffer(max_bytes + 1, '\0');
  copy_text_cut(buffer.data(), buffer.size(), text.c_str());
  // Returning through c_str drops the unused zero bytes at the end of the buffer.
  return buffer.c_str();
}

// GUIDs become section names and keys: only letters and digits are kept, at most 39 of them.
std::string clean_guid(const char* guid) {
  std::string out;
  // The cast matters because isalnum is undefined for negative char values. A header written as
  // [mapping.0300-ab] yields the GUID 0300ab.
  for (const char* c = vui_str_or_empty(guid); *c && out.size() < kMaxGuid; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) out.push_back(*c);
  return out;
}

// Cleans first and cuts last, so the 63-byte limit applies to the text that is stored.
std::string clean_name(const char* name) {
  return cut(vui_ini_clean(name), kMaxName);
}

int32_t clamp_percent(int32_t v) {
  return std::clamp(v, 0, 100);
}

// Finds the spec's store or takes the first free one. The whole table is searched before a slot is
// taken, so one spec does not end up with two stores. Callers must handle null when the table is
// full.
Store* store_of(const vui_pad_bind_spec* spec) {
  for (Store& s : g_stores)
    if (s.spec == spec) return &s;
  for (Store& s : g_stores) {
    if (s.spec) continue;
    s = {};
    s.spec = spec;
    return &s;
  }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise VUI_PAD_MAX_STORES\n",
               static_cast<const void*>(spec));
  return nullptr;
}

void clear_device(Store& s, Device& d) {
  d = {};
}

// Looks up without creating, for calls that must not add a device to the file.
Device* find_device(Store& s, const std::string& guid) {
  if (guid.empty()) return nullptr;
  for (Device& d : s.devices)
    if (d.used && d.guid == guid) return &d;
  return nullptr;
}

// Finds or creates. Returns null for a GUID that is empty after cleaning or when all slots are
// used.
Device* claim_device(Store& s, const std::string& guid) {
  if (guid.empty()) return nullptr;
  if (Device* d = find_device(s, guid)) return d;
  for (Device& d : s.devices) {
    if (d.used) continue;
    clear_device(s, d);
    d.used = true;
    d.deadzone = s.spec->default_deadzone;
    d.guid = guid;
    // An action unbound in the defaults falls back to the spec's built-in source, so a new device
    // starts with the built-in there and not with none.
    for (int32_t a = 0; a < s.spec->action_count; ++a)
      d.sources[a] = s.defaults[a].empty() ? s.spec->default_sources[a] : s.defaults[a];
    return &d;
  }
  return nullptr;
}

// Compares exactly, so callers pass a name already in lower case. An unknown name gives -1.
int32_t action_index(const vui_pad_bind_spec* spec, const std::string& name) {
  for (int32_t a = 0; a < spec->action_count; ++a)
    if (name == spec->actions[a]) return a;
  return -1;
}

// Keeps just the first entry of a comma list: "DPUP, a" becomes dpup. The words none and disabled
// become the empty string that stands for unbound.
std::string parse_source(const std::string& value) {
  const std::string first = lower_ascii(trim(value.substr(0, value.find(','))));
  return first == "none" || first == "disabled" ? std::string() : cut(first, kMaxSource);
}

// Within the D-pad run, a direction moved onto another's default while that one still holds it goes back.
bool repair(const vui_pad_bind_spec* spec, std::string* sources) {
  bool changed = false;
  const int32_t first = spec->dpad_first;
  for (int32_t a = first; a < first + spec->dpad_count; ++a) {
    // An unbound direction or one on its own default needs no repair.
    if (sources[a].empty() || sources[a] == spec->default_sources[a]) continue;
    for (int32_t other = first; other < first + spec->dpad_count; ++other) {
      // With up and down both on dpdown, up returns to dpup because down still holds its own
      // default. A full swap, up on dpdown and down on dpup, is left as the user set it.
      if (other == a || sources[a] != spec->default_sources[other] || sources[other] != sources[a]) continue;
      sources[a] = spec->default_sources[a];
      changed = true;
      break;
    }
  }
  return changed;
}

// Names the sections that save regenerates from memory. The argument is in lower case with its
// brackets.
bool is_managed_header(const std::string& lower) {
  return lower == "[mapping]" || lower == "[gamepads]" || lower.rfind("[mapping.", 0) == 0;
}

int32_t key_width(const vui_pad_bind_spec* spec) {
  if (spec->key_width > 0) return spec->key_width;
  // The start value leaves room for name_custom, an 11-character key that save writes for each
  // device, so the equals signs line up.
  size_t width = 11;
  for (int32_t a = 0; a < spec->action_count; ++a) width = std::max(width, std::strlen(spec->actions[a]));
  return static_cast<int32_t>(width);
}

// The width is a minimum: a shorter key is filled with spaces on the right and a longer one is not
// cut.
std::string padded(const vui_pad_bind_spec* spec, const std::string& key, const std::string& value) {
  char line[512];
  std::snprintf(line, sizeof line, "%-*s = %s", key_width(spec), key.c_str(), value.c_str());
  return line;
}

// Rewrites the whole file from two sources: lines outside the managed sections are carried over
// from disk, and the managed sections are built anew from the store. Comments and unknown keys
// inside a managed section are therefore not kept.
void save(Store& s) {
  std::vector<std::string> old;
  // If the old text cannot be read there is nothing to carry over, so the file is left as it is.
  // The change stays in memory.
  if (!read_lines(s.path, &old)) return;
  std::vector<std::string> lines;
  bool managed = false;
  for (const std::string& raw : old) {
    const std::string line = trim(raw);
    if (!line.empty() && line[0] == '[') {
      // The header is cut after its bracket, so text behind it does not hide a managed section.
      managed = is_managed_header(lower_ascii(line.substr(0, line.find(']') + 1)));
      if (managed) continue;
    }
    // Blank lines are dropped here; save puts its own after each section it builds.
    if (!managed && !line.empty()) lines.push_back(raw);
  }
  std::string text;
  // The spec's header text is used when nothing is carried over, as with a new file. Otherwise it
  // would be repeated on each save.
  if (lines.empty()) {
    text = s.spec->header;
  } else {
    for (const std::string& line : lines) text += line + '\n';
  }
  std::string gamepads;
  // A device without a name gets no line here but still has its own mapping section below.
  for (const Device& d : s.devices)
    if (d.used && !d.name.empty()) gamepads += d.guid + " = " + d.name + "\n";
  if (!gamepads.empty()) text += "[gamepads]\n" + gamepads + "\n";
  text += "[mapping]\n";
  for (int32_t a = 0; a < s.spec->action_count; ++a)
    text += padded(s.spec, s.spec->actions[a], s.defaults[a].empty() ? "none" : s.defaults[a]) + "\n";
  text += "\n";
  for (const Device& d : s.devices) {
    if (!d.used) continue;
    text += "[mapping." + d.guid + "]\n";
    text += padded(s.spec, "deadzone", std::to_string(d.deadzone)) + "\n";
    text += padded(s.spec, "name_custom", d.custom ? "1" : "0") + "\n";
    for (int32_t a = 0; a < s.spec->action_count; ++a)
      text += padded(s.spec, s.spec->actions[a], d.sources[a].empty() ? "none" : d.sources[a]) + "\n";
    text += "\n";
  }
  write_text(s.path, text);
}

// Starts from the built-in sources with no devices, then lets the lines override them in file
// order. With no lines the store simply holds the built-ins.
void parse(Store& s, const std::vector<std::string>& lines) {
  for (int32_t a = 0; a < s.spec->action_count; ++a) s.defaults[a] = s.spec->default_sources[a];
  for (Device& d : s.devices) clear_device(s, d);
  enum class Section { kNone, kMapping, kDevice, kGamepads } section = Section::kNone;
  Device* device = nullptr;
  for (const std::string& raw : lines) {
    const std::string line = trim(cut_line(raw, kMaxLine));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[mapping.0300ab]" the bracket is at position 15, so 14 characters from position 1
      // give mapping.0300ab.
      const std::string header = lower_ascii(line.substr(1, line.find(']') - 1)).substr(0, kMaxHeader);
      section = Section::kNone;
      device = nullptr;
      if (header == "mapping") section = Section::kMapping;
      if (header == "gamepads") section = Section::kGamepads;
      if (header.rfind("mapping.", 0) == 0) {
        // A repeated section for one GUID returns the same slot, so its later lines win. If no
        // slot is available the section stays kNone and its lines are skipped.
        device = claim_device(s, clean_guid(header.substr(8).c_str()));
        if (device) section = Section::kDevice;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim_left(line.substr(eq + 1));
    const std::string lower = lower_ascii(key);
    if (section == Section::kGamepads) {
      // A GUID listed here takes a slot even when it has no mapping section of its own.
      if (Device* d = claim_device(s, clean_guid(lower.c_str()))) d->name = clean_name(trim(value).c_str());
      continue;
    }
    if (section == Section::kDevice) {
      if (lower == "deadzone") {
        // Text that is not a number reads as 0, and 130 becomes 100.
        device->deadzone = clamp_percent(std::atoi(value.c_str()));
        continue;
      }
      if (lower == "name_custom") {
        device->custom = std::atoi(value.c_str()) != 0;
        continue;
      }
      if (lower == "name") {
        // Fills just an empty name, so a name given in [gamepads] wins whichever section comes
        // first.
        if (device->name.empty()) device->name = clean_name(trim(value).c_str());
        continue;
      }
    }
    // Skips foreign sections, such as the [controller] one in the PSX header, whose deadzone of
    // 3277 is not a device percentage.
    if (section != Section::kMapping && section != Section::kDevice) continue;
    const int32_t a = action_index(s.spec, lower);
    if (a < 0) continue;
    (section == Section::kMapping ? s.defaults[a] : device->sources[a]) = parse_source(value);
  }
}

// Returns the spec's store, reading the file the first time or when the path changes. The pointer
// refers to a static table, so callers may change the store in place and then call save.
Store* load(const vui_pad_bind_spec* spec, const char* path) {
  Store* s = store_of(spec);
  if (!s) return nullptr;
  const std::string file = path && *path ? path : "input.ini";
  // Edits made to the file by others are not seen while this holds; vui_pad_binds_reload forces a
  // new read.
  if (s->loaded && s->path == file) return s;
  s->path = file;
  s->loaded = true;
  std::vector<std::string> lines;
  bool exists = false;
  const bool readable = read_lines(file, &lines, &exists);
  parse(*s, lines);
  bool rewrite = !exists;
  // The compound assignment does not short-circuit, so each repair runs even when a rewrite is
  // already due.
  rewrite |= repair(spec, s->defaults);
  for (Device& d : s->devices)
    if (d.used) rewrite |= repair(spec, d.sources);
  // If no line starts with one of the prefixes, the file lacks those actions and is rewritten with
  // the full list. That adds the missing lines, so the next load finds them.
  if (spec->prefix_count > 0) {
    bool found = false;
    for (const std::string& line : lines)
      for (int32_t i = 0; i < spec->prefix_count; ++i)
        found |= trim_left(line).rfind(spec->prefixes[i], 0) == 0;
    rewrite |= !found;
  }
  // A file that exists but could not be read is not overwritten.
  if (rewrite && (readable || !exists)) save(*s);
  return s;
}

}  // namespace

void vui_pad_binds_reload(const vui_pad_bind_spec* spec, const char* path) {
  // Clearing the flag makes load read again even for the same path; what the store held is
  // replaced by the file.
  if (Store* s = store_of(spec)) s->loaded = false;
  load(spec, path);
}

int32_t vui_pad_binds_deadzone(const vui_pad_bind_spec* spec, const char* path, const char* guid) {
  Store* s = load(spec, path);
  if (!s) return spec->default_deadzone;
  const Device* d = find_device(*s, clean_guid(guid));
  // A controller not in the store gets the spec's value and is not added.
  return d ? clamp_percent(d->deadzone) : spec->default_deadzone;
}

std::string vui_pad_binds_name(const vui_pad_bind_spec* spec, const char* path, const char* guid) {
  Store* s = load(spec, path);
  const Device* d = s ? find_device(*s, clean_guid(guid)) : nullptr;
  return d ? d->name : std::string();
}

bool vui_pad_binds_name_is_custom(const vui_pad_bind_spec* spec, const char* path, const char* guid) {
  Store* s = load(spec, path);
  const Device* d = s ? find_device(*s, clean_guid(guid)) : nullptr;
  return d && d->custom;
}

int32_t vui_pad_binds_device_count(const vui_pad_bind_spec* spec, const char* path) {
  Store* s = load(spec, path);
  if (!s) return 0;
  return static_cast<int32_t>(
      std::count_if(std::begin(s->devices), std::end(s->devices), [](const Device& d) { return d.used; }));
}

// Counts used slots in table order. After a device is forgotten its slot may be reused, so an
// index should not be kept across changes. The outputs are left untouched on false.
bool vui_pad_binds_device_at(const vui_pad_bind_spec* spec, const char* path, int32_t n, std::string* guid,
                             std::string* label) {
  Store* s = load(spec, path);
  if (!s || n < 0) return false;
  for (const Device& d : s->devices) {
    // The order of the tests matters: a free slot must not use up n. With slots 0 and 2 in use, n
    // = 1 passes slot 0, skips slot 1 and returns slot 2.
    if (!d.used || n-- > 0) continue;
    *guid = d.guid;
    // Gamepad counts as no name, since it cannot tell two controllers apart; the last 8 characters
    // of the GUID serve instead.
    if (!d.name.empty() && d.name != "Gamepad") {
      *label = d.name;
    } else {
      *label =
          d.guid.size() < 8 ? "Controller" : "Controller \xE2\x80\xA6" + d.guid.substr(d.guid.size() - 8);
    }
    return true;
  }
  return false;
}

std::string vui_pad_binds_text(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                               int32_t action) {
  Store* s = load(spec, path);
  if (!s || action < 0 || action >= spec->action_count) return "(unbound)";
  // A known device answers for itself, so its unbound action shows as unbound and does not fall
  // back to the defaults.
  if (const Device* d = find_device(*s, clean_guid(guid)))
    return d->sources[action].empty() ? "(unbound)" : d->sources[action];
  if (!s->defaults[action].empty()) return s->defaults[action];
  return spec->default_sources[action] && *spec->default_sources[action] ? spec->default_sources[action]
                                                                         : "(unbound)";
}

// The controller then falls back to the store's defaults. The file is saved even if the GUID was
// not known.
void vui_pad_binds_forget(const vui_pad_bind_spec* spec, const char* path, const char* guid) {
  Store* s = load(spec, path);
  if (!s) return;
  if (Device* d = find_device(*s, clean_guid(guid))) clear_device(*s, *d);
  save(*s);
}

void vui_pad_binds_remember(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                            const char* name, int32_t deadzone) {
  Store* s = load(spec, path);
  Device* d = s ? claim_device(*s, clean_guid(guid)) : nullptr;
  if (!d) return;
  const std::string reported = clean_name(name);
  // Neither a blank nor a generic reported name replaces the one stored.
  if (!d->custom && !reported.empty() && reported != "Gamepad") d->name = reported;
  // A negative value keeps the current deadzone.
  if (deadzone >= 0) d->deadzone = std::min(deadzone, 100);
  save(*s);
}

void vui_pad_binds_set_custom_name(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                                   const char* name) {
  Store* s = load(spec, path);
  Device* d = s ? claim_device(*s, clean_guid(guid)) : nullptr;
  if (!d) return;
  d->name = clean_name(name);
  // An empty name is stored as well, and this flag then stops vui_pad_binds_remember from filling
  // it in.
  d->custom = true;
  save(*s);
}

void vui_pad_binds_reset_device(const vui_pad_bind_spec* spec, const char* path, const char* guid) {
  Store* s = load(spec, path);
  Device* d = s ? claim_device(*s, clean_guid(guid)) : nullptr;
  if (!d) return;
  // Takes the spec's built-in sources, not the file's [mapping] defaults. Name and deadzone stay
  // as they are.
  for (int32_t a = 0; a < spec->action_count; ++a) d->sources[a] = spec->default_sources[a];
  save(*s);
}

void vui_pad_binds_set_profile(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                               const char* name, bool custom, int32_t deadzone) {
  Store* s = load(spec, path);
  Device* d = s ? claim_device(*s, clean_guid(guid)) : nullptr;
  if (!d) return;
  const std::string clean = clean_name(name);
  if (!clean.empty()) d->name = clean;
  d->custom = custom;
  // Here a negative value selects the spec's default, unlike in vui_pad_binds_remember, where it
  // changes nothing.
  d->deadzone = clamp_percent(deadzone < 0 ? spec->default_deadzone : deadzone);
  save(*s);
}

// Kind 1 takes a controller button by its SDL name and kind 2 a label built from index and
// direction. Other kinds, and a button without a name, leave the source empty and so unbind the
// action.
void vui_pad_binds_bind(const vui_pad_bind_spec* spec, const char* path, const char* guid, int32_t action,
                        int32_t kind, int32_t index, int32_t direction) {
  Store* s = load(spec, path);
  if (!s || action < 0 || action >= spec->action_count) return;
  Device* d = claim_device(*s, clean_guid(guid));
  if (!d) return;
  std::string source;
  if (kind == 1) {
    const char* name =
        index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index))
            : nullptr;
    source = name ? name : "";
  } else if (kind == 2) {
    char label[kMaxSource + 1];
    vui_bind_source_label(2, index, direction, label, sizeof label);
    source = label;
  }
  d->sources[action] = source;
  save(*s);
}

// Keeps the folder of path, slash included, and swaps the file name: "games/a/input.cfg" with
// "input.ini" gives "games/a/input.ini". Without a slash the result is the file name alone.
void vui_sibling_path(const char* path, const char* file_name, char* out, size_t capacity) {
  const std::string p = vui_str_or_empty(path);
  const size_t slash = p.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  copy_text_cut(out, capacity, (folder + vui_str_or_empty(file_name)).c_str());
}

namespace tessarine::vui {

// Sets each spec pointer to null, which frees all stores for new specs. Files are not touched.
void pad_binds_reset_for_tests() {
  for (Store& s : g_stores) s = {};
}

}  // namespace tessarine::vui

// ---- the two specs this program carries ----

namespace {

// The position is the action index that callers pass to bind and text. Names must be in lower case
// to match what action_index receives.
constexpr const char* kPsxActions[] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                       "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                       "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                       "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Runs parallel to kPsxActions: entry 4 makes y the default for triangle. Both arrays and the
// count of 24 in the spec must change together.
constexpr const char* kPsxSources[] = {"dpup",
                                       "dpdown",
                                       "dpleft",
                                       "dpright",
                                       "y",
                                       "b",
                                       "a",
                                       "x",
                                       "leftshoulder",
                                       "lefttrigger",
                                       "rightshoulder",
                                       "righttrigger",
                                       "leftstick",
                                       "rightstick",
                                       "start",
                                       "back",
                                       "lefty-",
                                       "lefty+",
                                       "leftx-",
                                       "leftx+",
                                       "righty-",
                                       "righty+",
                                       "rightx-",
                                       "rightx+"};
constexpr const char* kPsxPrefixes[] = {"ls_", "rs_"};
constexpr const char* kN64Actions[] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
constexpr const char* kN64Sources[] = {"a",       "b",       "lefttrigger+", "start",        "dpup",
                                       "dpdown",  "dpleft",  "dpright",      "leftshoulder", "rightshoulder",
                                       "righty-", "righty+", "rightx-",      "rightx+",      "lefty-",
                                       "lefty+",  "leftx-",  "leftx+"};

}  // namespace

// Fields are set by position and must follow the order in vui_pad_bind_spec. The [controller] part
// of the header is not a managed section, so later saves carry it over.
const vui_pad_bind_spec vui_pad_spec_psx = {
    kPsxActions,
    kPsxSources,
    24,
    4,
    0,
    10,
    9,
    "; Ferrovane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n",
    kPsxPrefixes,
    2,
};

// With no prefixes listed, load skips its search for missing action lines for this spec.
const vui_pad_bind_spec vui_pad_spec_n64 = {
    kN64Actions,
    kN64Sources,
    18,
    4,
    4,
    15,
    0,
    "; runnel input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n",
    nullptr,
    0,
};
