/*
 * Loads and saves two sections of the settings file through tables that tie each key name to a
 * field and a value format. Reading and writing walk the same tables, so a new setting needs one
 * row to work both ways. Reading overwrites only the fields whose keys appear, so the caller's
 * defaults stand for the rest; the launcher values are then brought into range. Writing hands a
 * full set of lines to the section replacer.
 */
#include "driver/launcher_config.h"

#include <cstdlib>
#include <locale>
#include <sstream>
#include <vector>

#include "driver/run_config.h"
#include "host/ini_writer.h"
#include "host/lcd_color.h"
#include "platform/files.h"

namespace tessarine {

namespace {

constexpr uint64_t kMaxConfigBytes = 64ull << 20;

// The kind selects both the conversion and the field pointer that is used: kFraction takes
// `fraction`, kText takes `text`, the others `integer`. A row whose kind and pointer disagree
// would go through a null member pointer.
enum class KeyKind : uint8_t {
  kDecimal,   // like atoi
  kFraction,  // like strtof
  kScreen,    // one of the screen colour model names, else "raw"
  kSource,    // "manual" 1, any other text 0; written "manual" or "live"
  kText,
};

// One key of a section and the field it fills; exactly one of the three field pointers is set.
template <class Record>
struct SectionKey {
  // Compared exactly, including case.
  const char* name;
  KeyKind kind;
  int32_t Record::*integer;
  float Record::*fraction;
  std::string Record::*text;
};

// Fills in the two null pointers for rows with an integer field; rows of other types spell them
// out.
template <class Record>
constexpr SectionKey<Record> integer_key(const char* name, int32_t Record::*field,
                                         KeyKind kind = KeyKind::kDecimal) {
  return {name, kind, field, nullptr, nullptr};
}

using L = LauncherOptions;
using S = SolarOptions;

// In the order the writer lists them.
constexpr SectionKey<L> kLauncherKeys[] = {
    integer_key<L>("scale", &L::scale),
    integer_key<L>("fullscreen", &L::fullscreen),
    integer_key<L>("linear_filter", &L::linear_filter),
    integer_key<L>("sharp_filter", &L::sharp_filter),
    integer_key<L>("affine_filter", &L::affine_filter),
    integer_key<L>("screen", &L::screen, KeyKind::kScreen),
    integer_key<L>("volume", &L::volume),
    integer_key<L>("skip_launcher", &L::skip_launcher),
    integer_key<L>("widescreen", &L::widescreen),
    integer_key<L>("aspect_index", &L::aspect_index),
    integer_key<L>("adaptive_view", &L::adaptive_view),
    integer_key<L>("netplay_view", &L::netplay_view),
    {"gyro_sensitivity", KeyKind::kFraction, nullptr, &L::gyro_sensitivity, nullptr},
    integer_key<L>("assist_tools", &L::assist_tools),
    integer_key<L>("assist_fast_forward_multiplier", &L::assist_fast_forward_multiplier),
    integer_key<L>("assist_rewind_key", &L::assist_rewind_key),
    integer_key<L>("assist_fast_key", &L::assist_fast_key),
    integer_key<L>("assist_rewind_pad", &L::assist_rewind_pad),
    integer_key<L>("assist_fast_pad", &L::assist_fast_pad),
    integer_key<L>("rom_patch_enabled", &L::rom_patch_enabled),
    {"rom_patch_path", KeyKind::kText, nullptr, nullptr, &L::rom_patch_path},
};

constexpr SectionKey<S> kSolarKeys[] = {
    {"zip", KeyKind::kText, nullptr, nullptr, &S::zip},
    {"country", KeyKind::kText, nullptr, nullptr, &S::country},
    integer_key<S>("source", &S::source, KeyKind::kSource),
    integer_key<S>("manual_step", &S::manual_step),
    integer_key<S>("full_sun", &S::full_sun),
};

// The array reference carries the table's length, so no separate count can fall out of step. Null
// means the key is unknown.
template <class Record, size_t N>
const SectionKey<Record>* find_key(const SectionKey<Record> (&keys)[N], const std::string& name) {
  for (const SectionKey<Record>& key : keys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// Stores one value as text gives it; range checks wait until the whole section has been read.
template <class Record>
void take_value(const SectionKey<Record>& key, const std::string& value, Record& record) {
  switch (key.kind) {
    case KeyKind::kDecimal:
      record.*key.integer = parse_decimal_saturating(value.c_str());
      return;
    case KeyKind::kFraction:
      // Text that does not start with a number gives 0, and "nan" is accepted as a value, so the
      // caller has to check the range.
      record.*key.fraction = std::strtof(value.c_str(), nullptr);
      return;
    case KeyKind::kScreen: {
      const auto model = parse_screen_model(value.data(), value.size());
      record.*key.integer = static_cast<int32_t>(model.value_or(ScreenModel::raw));
      return;
    }
    case KeyKind::kSource:
      record.*key.integer = value == "manual" ? 1 : 0;
      return;
    case KeyKind::kText:
      record.*key.text = value;
      return;
  }
}

// The counterpart of take_value: what it writes for a kind must be readable there.
template <class Record>
std::string value_text(const SectionKey<Record>& key, const Record& record) {
  std::ostringstream out;
  // Keeps the file independent of the global C++ locale, which could write 1.5 as "1,5" or group
  // the digits of large numbers.
  out.imbue(std::locale::classic());
  switch (key.kind) {
    case KeyKind::kDecimal:
      out << record.*key.integer;
      break;
    case KeyKind::kFraction:
      out << record.*key.fraction;  // six significant digits, no trailing zeros
      break;
    case KeyKind::kScreen:
      out << screen_model_name(static_cast<ScreenModel>(record.*key.integer));
      break;
    case KeyKind::kSource:
      out << (record.*key.integer == 1 ? "manual" : "live");
      break;
    case KeyKind::kText:
      out << record.*key.text;
      break;
  }
  return out.str();
}

// Trims a raw line, including the CR that getline leaves at the end of a CRLF line. A line holding
// only "\r" has a first character but no last one, which the npos test turns into an empty line.
std::string strip_line(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = line.find_last_not_of(" \t\r\n");
  return last == std::string::npos || last < first ? std::string() : line.substr(first, last - first + 1);
}

// Every key line of the sections that begin with `header`, in file order; false when the file cannot be
// read.
template <class Record, size_t N>
bool read_section(const std::string& path, const std::string& header, const SectionKey<Record> (&keys)[N],
                  Record& record) {
  platform::FileRead file;
  // The call can succeed without reading anything, so `read` is tested as well. On failure the
  // record is unchanged.
  if (!platform::read_file_bounded(path, kMaxConfigBytes, &file, nullptr) || !file.read) return false;
  std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
  bool in_section = false;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = strip_line(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Only the start of the line is compared, so text after the closing bracket does no harm.
      // Any other header ends the section; if the section appears again, its keys are read too and
      // the later value wins.
      in_section = line.compare(0, header.size(), header) == 0;
      continue;
    }
    if (!in_section) continue;
    // Splits at the first '=', so a path may contain more of them: "zip = a=b.zip" gives
    // "a=b.zip".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Unknown keys are passed over without an error. A ';' after a value does not start a comment;
    // it stays part of the value.
    const SectionKey<Record>* key = find_key(keys, trim_blanks(line.substr(0, equals)));
    if (key) take_value(*key, trim_blanks(line.substr(equals + 1)), record);
  }
  return true;
}

// Lists every key of the table, so settings that the file lacked are written out with their
// current values.
template <class Record, size_t N>
std::vector<std::string> section_lines(const SectionKey<Record> (&keys)[N], const Record& record) {
  std::vector<std::string> lines;
  for (const SectionKey<Record>& key : keys)
    lines.push_back(std::string(key.name) + " = " + value_text(key, record));
  return lines;
}

template <class T>
T clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace

std::string trim_blanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // The last search cannot fail, because a non-blank character was found above.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void read_launcher_section(const std::string& config_path, LauncherOptions& options) {
  // An unreadable file returns before the range checks, leaving the caller's options exactly as
  // they were.
  if (!read_section(config_path, "[Launcher]", kLauncherKeys, options)) return;
  LauncherOptions& o = options;
  // Amounts move to the nearest limit: a scale of 12 becomes 8 and a volume of -5 becomes 0.
  o.scale = clamp(o.scale, 1, 8);
  o.volume = clamp(o.volume, 0, 100);
  // Modes have no meaningful nearest value, so an unknown one falls back to 0 instead of the
  // highest.
  if (o.screen < 0 || o.screen > 4) o.screen = 0;
  if (o.fullscreen < 0 || o.fullscreen > 2) o.fullscreen = 0;
  // Written so that a value that is no number ("nan") reads as the lowest sensitivity.
  if (!(o.gyro_sensitivity >= 0.25f)) o.gyro_sensitivity = 0.25f;
  if (o.gyro_sensitivity > 4.0f) o.gyro_sensitivity = 4.0f;
  o.assist_tools = clamp(o.assist_tools, -1, 1);
  // Reduces the switch to 0 or 1 and turns it off without a path. This has to follow the whole
  // read, since the path may stand after the switch in the file.
  o.rom_patch_enabled = o.rom_patch_enabled != 0 && !o.rom_patch_path.empty() ? 1 : 0;
}

// The result of the read is dropped: without a readable file the options keep the caller's values.
// No ranges are applied here.
void read_solar_section(const std::string& config_path, SolarOptions& options) {
  read_section(config_path, "[Solar]", kSolarKeys, options);
}

bool write_launcher_section(const std::string& config_path, const LauncherOptions& options) {
  return ini_replace_section(config_path, "[Launcher]", section_lines(kLauncherKeys, options));
}

bool write_solar_section(const std::string& config_path, const SolarOptions& options) {
  // A line of the old section with a key of its own is carried over; comments and known keys are not.
  const auto foreign_key = [](const std::string& line) {
    const size_t equals = line.find('=');
    // Without an '=' there is no key to carry over.
    if (equals == std::string::npos) return false;
    return !find_key(kSolarKeys, trim_blanks(line.substr(0, equals)));
  };
  // The predicate picks the old lines to keep, so keys outside the table can survive a save; the
  // launcher section is written without one.
  return ini_replace_section(config_path, "[Solar]", section_lines(kSolarKeys, options), foreign_key);
}

}  // namespace tessarine
