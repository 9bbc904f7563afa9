// The Super Nintendo host's config.ini: its settings read before the model is built and the changed ones
// written back at close, every other line kept.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vui/vui_internal.h"

namespace {

// The loader skips a line longer than this and goes on with the next one.
constexpr size_t kMaxLineChars = 2048;
// Section names are cut to this length before they are compared with the table's.
constexpr size_t kMaxSectionChars = 63;

// This and the predicates after it fill the `offered` column of the table. A row whose predicate
// says no is neither read nor written, so a key the host doesn't offer stays in the file
// untouched.
bool shader_presets(const vui_host_desc& d) {
  return d.offer_custom_shader != 0;
}
// A host can offer aspects by bit mask or by its own list of names; either one is enough.
bool aspect_choice(const vui_host_desc& d) {
  return d.aspect_mask != 0 || (d.aspect_names && d.aspect_count > 0);
}
bool frame_blend(const vui_host_desc& d) {
  return d.offer_frame_blend != 0;
}
bool vsync(const vui_host_desc& d) {
  return d.offer_vsync != 0;
}
bool renderer_list(const vui_host_desc& d) {
  return d.renderer_ids && d.renderer_id_count > 0;
}
bool msu1(const vui_host_desc& d) {
  return d.offer_msu1 != 0;
}
bool run_ahead(const vui_host_desc& d) {
  return d.offer_run_ahead != 0;
}
bool rewind(const vui_host_desc& d) {
  return d.offer_rewind != 0;
}

// Expands to two initialisers, byte offset and byte size, so a row's `field` and `size` come from
// the same member. The size is the capacity check for text rows.
#define FIELD(name) offsetof(vui_settings, name), sizeof(vui_settings::name)
// The same pair for one array element: index 1 adds one element's size to the array's offset.
#define FIELD_AT(name, index) \
  offsetof(vui_settings, name) + (index) * sizeof(vui_settings::name[0]), sizeof(vui_settings::name[0])

// Words of the word kinds, by value.
constexpr const char* kOutputMethods[] = {"SDL", "SDL-Software", "OpenGL"};
// Indexed by the stored value, so the order here must match the values in kAspectNames.
constexpr const char* kAspectWords[] = {"4:3", "8:7", "1:1"};

struct Word {
  const char* text;
  int32_t value;
};
// Reading goes through these words and writing through kOutputMethods; both must give a word the
// same value.
constexpr Word kOutputMethodWords[] = {{"SDL", 0}, {"SDL-Software", 1}, {"OpenGL", 2}};
// Several spellings share a value: "0" and "false" both read as 2, and value_text writes 2 back as
// "0".
constexpr Word kVsyncWords[] = {{"adaptive", 3}, {"0", 2}, {"false", 2}, {"1", 1}, {"true", 1}};
// The digits are values, not ratios: "1" means 8:7, while "1:1" is value 2. "CRT" reads as 0 and
// would be written as "4:3".
constexpr Word kAspectNames[] = {{"4:3", 0}, {"CRT", 0}, {"0", 0},           {"8:7", 1}, {"SquarePixels", 1},
                                 {"1", 1},   {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};

// Takes the first word that matches, ignoring case. Without a match it returns false and leaves
// *value alone.
template <size_t N>
bool word_value(const Word (&words)[N], const char* text, int32_t* value) {
  for (const Word& w : words) {
    if (vui_str_iequals(w.text, text)) {
      *value = w.value;
      return true;
    }
  }
  return false;
}

// Accepts a whole decimal number and nothing else: "12" gives 12, while "12x" and an empty text
// are refused. *value is written only on success.
bool parse_decimal(const char* text, int32_t* value) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // Where long has 32 bits, an overflow shows in errno; where it has 64, the two comparisons catch
  // it.
  if (errno != 0 || *end != '\0' || end == text || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  // strtol takes leading blanks; the value has been trimmed, so anything left is not a number.
  if (*text == ' ' || *text == '\t') return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// The row's byte offset is applied to the settings struct, so this is meant for rows that name an
// int32_t member, never for VUI_INI_TEXT rows.
int32_t* int_field(const vui_ini_row* row, vui_settings* s) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + row->field);
}
const int32_t* int_field(const vui_ini_row* row, const vui_settings* s) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + row->field);
}
const char* text_field(const vui_ini_row* row, const vui_settings* s) {
  return reinterpret_cast<const char*>(s) + row->field;
}

// A null predicate means the row is there for every host.
bool row_offered(const vui_ini_row& row, const vui_host_desc& desc) {
  return !row.offered || row.offered(desc);
}

// An empty path counts as no path. Load and save both ask here, so they work on the same file.
const char* config_path(const vui_host_desc* desc) {
  return desc->config_ini_path && *desc->config_ini_path ? desc->config_ini_path : "config.ini";
}

// A value inside its field: its terminator lies within the field's bytes.
bool text_ends_inside(const char* text, size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// Handles one line and cuts it up in place, so the caller must pass a writable buffer. The section
// and in_section belong to the caller because they carry over from line to line.
void apply_line(char* line, std::string* section, bool* in_section, vui_settings* settings,
                const vui_host_desc& desc) {
  char* text = vui_str_trim(line);
  if (!*text || *text == '#' || *text == ';') return;
  const size_t length = std::strlen(text);
  // A header such as "[ Sound ]" loses its closing bracket and then its blanks, which leaves
  // "Sound".
  if (text[0] == '[' && text[length - 1] == ']') {
    text[length - 1] = '\0';
    *section = std::string(vui_str_trim(text + 1)).substr(0, kMaxSectionChars);
    *in_section = true;
    return;
  }
  char* equals = std::strchr(text, '=');
  // Keys above the first section header are ignored, as are lines without an equals sign.
  if (!equals || !*in_section) return;
  *equals = '\0';
  const char* key = vui_str_trim(text);
  char* value = vui_str_trim(equals + 1);
  // A key unknown in this section, or not offered by the host, matches no row and the line has no
  // effect.
  for (size_t i = 0; i < vui_snes_cfg_row_count; ++i) {
    const vui_ini_row& row = vui_snes_cfg_rows[i];
    if (!vui_str_iequals(row.section, section->c_str()) || !vui_str_iequals(row.key, key) ||
        !row_offered(row, desc)) {
      continue;
    }
    // Numbers and words may be followed by a comment: "3 ; big" becomes "3". Text rows keep '#'
    // and ';', since a path can contain them.
    if (row.kind != VUI_INI_TEXT) {
      value[std::strcspn(value, "#;")] = '\0';
      value = vui_str_trim(value);
    }
    // A refused value leaves the setting as it was, so when a key appears twice the last
    // acceptable value stands.
    vui_ini_apply_value(&row, value, settings);
    return;
  }
}

// The word or number a changed value is written as.
std::string value_text(const vui_ini_row& row, int32_t value) {
  // The value indexes the word arrays directly, so it must already lie within the row's range;
  // vui_snes_cfg_save checks that before it calls.
  switch (row.kind) {
    case VUI_INI_OUTPUT_METHOD:
      return kOutputMethods[value];
    case VUI_INI_ASPECT:
      return kAspectWords[value];
    case VUI_INI_VSYNC:
      // The row's range is 1 to 3, so the final "1" stands for value 1 only.
      return value == 2 ? "0" : value == 3 ? "adaptive" : "1";
    default:
      return std::to_string(value);
  }
}

}  // namespace

// Columns are section, key, field offset, field size, predicate, kind, minimum and maximum. Text
// rows don't use the last two. A new row must keep its range within its word array, and the count
// asserted below changes with it.
const vui_ini_row vui_snes_cfg_rows[] = {
    {"Graphics", "WindowScale", FIELD(scale), nullptr, VUI_INI_INT, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), nullptr, VUI_INI_INT, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(reserved0), nullptr, VUI_INI_BOOL, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), nullptr, VUI_INI_BOOL, 0, 1},
    {"Graphics", "OutputMethod", FIELD(renderer), nullptr, VUI_INI_OUTPUT_METHOD, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), shader_presets, VUI_INI_TEXT, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(aspect_index), aspect_choice, VUI_INI_ASPECT, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), frame_blend, VUI_INI_BOOL, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), vsync, VUI_INI_VSYNC, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_id), renderer_list, VUI_INI_TEXT, 0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), nullptr, VUI_INI_BOOL, 0, 1},
    {"Sound", "AudioFreq", FIELD(sample_rate), nullptr, VUI_INI_INT, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), nullptr, VUI_INI_INT, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), msu1, VUI_INI_BOOL, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), msu1, VUI_INI_TEXT, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), nullptr, VUI_INI_BOOL, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), run_ahead, VUI_INI_INT, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), rewind, VUI_INI_BOOL, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), rewind, VUI_INI_INT, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), rewind, VUI_INI_INT, 1, 60},
    {"Controller", "SourceP1", FIELD_AT(input_source, 0), nullptr, VUI_INI_INT, 0, 2},
    {"Controller", "SourceP2", FIELD_AT(input_source, 1), nullptr, VUI_INI_INT, 0, 2},
    {"GamepadMap", "Deadzone", FIELD_AT(deadzone, 0), nullptr, VUI_INI_INT, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD_AT(deadzone, 1), nullptr, VUI_INI_INT, 0, 100},
    {"Controller", "GuidP1", FIELD_AT(pad_guid, 0), nullptr, VUI_INI_TEXT, 0, 0},
    {"Controller", "GuidP2", FIELD_AT(pad_guid, 1), nullptr, VUI_INI_TEXT, 0, 0},
};
const size_t vui_snes_cfg_row_count = sizeof vui_snes_cfg_rows / sizeof vui_snes_cfg_rows[0];
static_assert(sizeof vui_snes_cfg_rows / sizeof vui_snes_cfg_rows[0] == 26, "26 config.ini rows");

bool vui_str_iequals(const char* a, const char* b) {
  return tessarine::vui::equals_ignoring_case(a, b);
}

// Trims in place: the end is cut with a terminator and the result may point past the start of the
// buffer. A caller that owns the memory must keep its original pointer.
char* vui_str_trim(char* text) {
  if (!text) return text;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  while (blank(*text)) ++text;
  // Measured after the leading blanks are skipped, so a text of blanks only gives length 0 and
  // comes back empty.
  size_t length = std::strlen(text);
  while (length > 0 && blank(text[length - 1])) text[--length] = '\0';
  return text;
}

// The host is recognised by its display name, ignoring case. Load and save do nothing for any
// other host.
bool vui_is_snes_host(const vui_host_desc* desc) {
  return desc && vui_str_iequals(desc->system_display_name, "SUPER NINTENDO");
}

// Converts a value by the row's kind and stores it. On false the settings are unchanged.
bool vui_ini_apply_value(const vui_ini_row* row, const char* value, vui_settings* settings) {
  if (!row || !value || !settings) return false;
  int32_t parsed = 0;
  bool ok = false;
  switch (row->kind) {
    case VUI_INI_TEXT: {
      // The terminator needs a byte too, so a 64-byte field takes at most 63 characters. A longer
      // text is refused whole, because a shortened path would name a different file.
      if (std::strlen(value) >= row->size) return false;
      std::memcpy(reinterpret_cast<char*>(settings) + row->field, value, std::strlen(value) + 1);
      return true;
    }
    case VUI_INI_BOOL:
      // The words come first, then a number: "1" works like "true", while "2" parses but fails the
      // range check below.
      ok = vui_str_iequals(value, "true")    ? (parsed = 1, true)
           : vui_str_iequals(value, "false") ? (parsed = 0, true)
                                             : parse_decimal(value, &parsed);
      break;
    case VUI_INI_INT:
      ok = parse_decimal(value, &parsed);
      break;
    case VUI_INI_OUTPUT_METHOD:
      ok = word_value(kOutputMethodWords, value, &parsed);
      break;
    case VUI_INI_VSYNC:
      ok = word_value(kVsyncWords, value, &parsed);
      break;
    case VUI_INI_ASPECT:
      ok = word_value(kAspectNames, value, &parsed);
      break;
    default:
      return false;
  }
  // Out-of-range numbers are refused, not clamped: WindowScale=9 keeps the earlier scale instead
  // of becoming 8.
  if (!ok || parsed < row->minimum || parsed > row->maximum) return false;
  *int_field(row, settings) = parsed;
  return true;
}

// Overwrites only settings with a usable line in the file, so the caller's values remain as
// defaults for the rest. A file that can't be read changes nothing.
void vui_snes_cfg_load(vui_settings* settings, const vui_host_desc* desc) {
  if (!settings || !vui_is_snes_host(desc)) return;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!vui_read_file(config_path(desc), &data, &size)) return;
  std::string section;
  bool in_section = false;
  size_t at = 0;
  while (at < size) {
    const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
    // The last line may lack a newline and then runs to the end of the data; `at` goes past `size`
    // and the loop stops.
    const size_t end = newline ? static_cast<size_t>(newline - data) : size;
    std::string line(reinterpret_cast<const char*>(data) + at, end - at);
    at = end + 1;
    // Files with CRLF line ends leave a '\r' here, which must not count towards the line length.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A NUL inside a line would end it early for every reader: such a line is not ours.
    if (line.size() > kMaxLineChars || line.find('\0') != std::string::npos) continue;
    // Each line is its own copy, so the terminators apply_line writes never reach the file data.
    apply_line(line.data(), &section, &in_section, settings, *desc);
  }
  std::free(data);
}

// Compares each setting with the copy taken at load and writes only the differences, so an
// unchanged value keeps its spelling in the file.
void vui_snes_cfg_save(const vui_settings* settings, const vui_settings* loaded, const vui_host_desc* desc) {
  if (!settings || !loaded || !vui_is_snes_host(desc)) return;
  const char* file = config_path(desc);
  for (size_t i = 0; i < vui_snes_cfg_row_count; ++i) {
    const vui_ini_row& row = vui_snes_cfg_rows[i];
    if (!row_offered(row, *desc)) continue;
    if (row.kind == VUI_INI_TEXT) {
      const char* now = text_field(&row, settings);
      const char* before = text_field(&row, loaded);
      // strcmp and strpbrk below need a terminator within the field; a row lacking one in either
      // copy is skipped.
      if (!text_ends_inside(now, row.size) || !text_ends_inside(before, row.size)) continue;
      // A line break inside the value would split it into two lines of the file, so such a text
      // isn't written.
      if (std::strcmp(now, before) == 0 || std::strpbrk(now, "\r\n")) continue;
      vui_ini_set(file, row.section, row.key, now);
      continue;
    }
    const int32_t now = *int_field(&row, settings);
    // The range check also protects value_text, which uses the number as an array index.
    if (now == *int_field(&row, loaded) || now < row.minimum || now > row.maximum) continue;
    vui_ini_set(file, row.section, row.key, value_text(row, now).c_str());
  }
  // These two keys have no row in the table, so loading ignores them. They follow from the input
  // source: 2 writes "true", 0 or 1 writes "false".
  const char* const gamepad_keys[] = {"EnableGamepad1", "EnableGamepad2"};
  for (int32_t player = 0; player < 2; ++player) {
    if (settings->input_source[player] == loaded->input_source[player]) continue;
    vui_ini_set(file, "GamepadMap", gamepad_keys[player],
                settings->input_source[player] == 2 ? "true" : "false");
  }
}
