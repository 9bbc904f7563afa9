/*
 * Fills a RunConfig from simple "key = value" files and loads whole files into memory under a size
 * bound. load_game_config finds the main file, has read_game_toml parse it, then runs the same
 * parser over the overlay files that the region and short name select. Every pass writes straight
 * into the same record, so a later file or line replaces what an earlier one set. The reader goes
 * line by line: comment cut off, blanks trimmed, then either a section header or a key of the
 * current section. Unknown sections and keys are ignored without a message.
 */
#include "driver/game_toml.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "gba/cart_header.h"
#include "gba/save_file.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

// A per-game file is a few lines; anything larger is not one.
constexpr uint64_t kMaxConfigBytes = 1u << 20;

// The casts matter: std::isspace is undefined for a negative char, which a non-ASCII byte can be.
// A blank text gives an empty string.
std::string trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The first '#' outside double quotes ends the line; quotes have no escapes.
std::string strip_comment(const std::string& line) {
  // For example, name = "a#b" # note keeps the first '#' and is cut at the second. An unclosed
  // quote keeps the rest of the line, '#' included.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The match is exact: "True", "yes" and an empty value all count as false.
bool toml_bool(const std::string& value) {
  return value == "true" || value == "1";
}

// A path value relative to the folder of the file that holds it.
std::string resolve_path(const fs::path& folder, const std::string& value) {
  // Only the text of the path is worked on, so the target need not exist: "../a.bin" in a file
  // under /x/config becomes /x/a.bin.
  const fs::path p(value);
  if (p.is_absolute()) return p.lexically_normal().string();
  return (folder / p).lexically_normal().string();
}

// Digits only, with an optional 0x prefix for hexadecimal.
std::optional<uint64_t> parse_size(const std::string& text) {
  // A bare "0x" is not taken as hexadecimal; it fails below at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  if (start == text.size()) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint64_t d;
    if (std::isdigit(c)) {
      d = c - '0';
    } else if (hex && std::isxdigit(c)) {
      d = static_cast<uint64_t>(std::tolower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    const uint64_t base = hex ? 16 : 10;
    // Tests for overflow before it can happen: v * base + d fits exactly when v is at most
    // (UINT64_MAX - d) / base.
    if (v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// The sizes a save chip of the type can have; any chip's when the type is not known yet.
bool size_fits_type(uint64_t size, std::optional<uint32_t> type) {
  struct Rule {
    uint32_t type;
    uint64_t size;
  };
  // EEPROM has two rows because both of its sizes are accepted; each other type has one.
  static constexpr Rule kRules[] = {
      {gba::kSaveSram, 32768}, {gba::kSaveFlash64, 65536}, {gba::kSaveFlash128, 131072},
      {gba::kSaveEeprom, 512}, {gba::kSaveEeprom, 8192},
  };
  for (const Rule& r : kRules) {
    // With no type, 512 passes through the first EEPROM row; with the SRAM type it matches no row
    // and is refused.
    if (r.size == size && (!type || *type == r.type)) return true;
  }
  return false;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// What follows the path in a failed read's message: why, when the path is something other than a file.
std::string problem_suffix(const platform::FileRead& file) {
  return file.problem == platform::FileProblem::kNotRegular ? ": not a regular file" : "";
}

// Status of a path without throwing: true with `exists`, or false with the error text.
bool path_exists(const fs::path& path, bool* exists, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Tested before the error code, because a missing path may set that code too and must not count
  // as a failed query.
  if (st.type() == fs::file_type::not_found) {
    *exists = false;
    return true;
  }
  if (ec) {
    set_error(error, "could not query " + path.string() + ": " + ec.message());
    return false;
  }
  *exists = true;
  return true;
}

}  // namespace

bool read_game_toml(const std::string& path, RunConfig& config, std::string* region, std::string* error) {
  platform::FileRead file;
  if (!platform::read_file_bounded(path, kMaxConfigBytes, &file, nullptr) || !file.exists) {
    set_error(error, "could not open config " + path + problem_suffix(file));
    return false;
  }
  if (!file.read) {
    set_error(error, "could not open config " + path + ": larger than " + std::to_string(kMaxConfigBytes) +
                         " bytes");
    return false;
  }
  const fs::path folder = fs::path(path).parent_path();
  // A view into file.bytes, so `file` has to outlive the loop.
  const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  std::string section;
  // Kept apart from config.save_size, so that the check after the loop runs only when this file
  // gave a size.
  std::optional<uint64_t> size_given;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline; start then moves past the end and the loop stops. The '\r'
    // of a CRLF file goes with the trimming.
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(strip_comment(std::string(text.substr(start, end - start))));
    start = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trim(line.substr(1, line.size() - 2));
      continue;
    }
    // The first '=' splits the line, so a value may contain more of them. Lines without one are
    // skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // The length test keeps a lone quote character, which is both front and back, from making
    // size() - 2 wrap around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // TBD acts as an empty value: paths, save type and save size keep what they had, while
    // short_name and screen are overwritten with empty text.
    if (value == "TBD") value.clear();

    if (section == "game") {
      if (key == "short_name") config.short_name = value;
      // The region is null for overlays, so an overlay cannot select further overlays.
      if (key == "default_region" && region) *region = value;
    } else if (section == "bios" || section == "rom") {
      const bool bios = section == "bios";
      if (key == "path" && !value.empty())
        (bios ? config.bios_path : config.rom_path) = resolve_path(folder, value);
      if (key == "sha1") (bios ? config.bios_sha1 : config.rom_sha1) = to_lower_ascii(value);
      if (key == "crc32") (bios ? config.bios_crc32 : config.rom_crc32) = parse_hex_u32_or_zero(value);
      if (bios && key == "hle") config.bios_hle = toml_bool(value);
      if (bios && key == "hle_keep_intro") config.bios_hle_keep_intro = toml_bool(value);
      if (bios && key == "skip_intro") config.bios_skip_intro = toml_bool(value) ? 1 : 0;
    } else if (section == "save") {
      if (key == "path" && !value.empty()) config.save_path = resolve_path(folder, value);
      if (key == "type" && !value.empty()) {
        uint32_t type = 0;
        if (!gba::parse_save_type(value, &type)) {
          set_error(error, "invalid [save].type value \"" + value + "\" in " + path +
                               " (expected sram|eeprom|flash512|flash1m)");
          return false;
        }
        config.save_type = type;
      }
      if (key == "size" && !value.empty()) {
        size_given = parse_size(value);
        // Checked without a type, since that may still follow: 512 passes here, and the check
        // after the loop refuses it if the type turns out to be SRAM. That check also sees a type
        // set before this file was read.
        if (!size_given || !size_fits_type(*size_given, std::nullopt)) {
          set_error(error, "invalid [save].size value in " + path);
          return false;
        }
        config.save_size = *size_given;
      }
    } else if (section == "video") {
      int32_t n = 0;
      if (key == "screen") config.screen = value;
      // A width that is no integer or is below 240 is ignored and the earlier one stays.
      if (key == "view_width" && parse_int_strict(value.c_str(), &n) && n >= 240) config.view_width = n;
      // Each unit adds two columns to 240, so 60 gives 360. The upper limit gives 2147483646, the
      // last result that fits int32_t. This key and view_width set the same field, so the later
      // line wins.
      if (key == "widescreen" && parse_int_strict(value.c_str(), &n) && n >= 0 && n <= 1073741703) {
        config.view_width = 240 + 2 * n;
      }
      if (key == "resize_view") config.resize_view = toml_bool(value);
      if (key == "sharp_filter") config.sharp_filter = toml_bool(value);
      if (key == "affine_filter") config.affine_filter = toml_bool(value);
    } else if (section == "audio") {
      if (key == "shadow") config.audio_shadow = toml_bool(value);
    }
  }
  // The type may come after the size in the file.
  if (size_given && !size_fits_type(*size_given, config.save_type)) {
    set_error(error, "invalid [save].size value in " + path);
    return false;
  }
  return true;
}

bool RunConfig::load_game_config(std::string* error) {
  if (config_path.empty()) return true;
  bool exists = false;
  if (!path_exists(config_path, &exists, error)) return false;
  if (!exists) {
    // Only this exact name may be missing; any other path, even "./game.toml", has to exist.
    if (config_path == "game.toml") return true;
    set_error(error, "config file does not exist: " + config_path);
    return false;
  }
  std::error_code ec;
  // Made absolute so that the relative paths inside the file and the overlay folder resolve to
  // absolute ones too.
  fs::path main_file = fs::absolute(config_path, ec);
  if (ec) main_file = config_path;
  main_file = main_file.lexically_normal();

  std::string region;
  if (!read_game_toml(main_file.string(), *this, &region, error)) return false;
  if (region.empty()) return true;

  const fs::path folder = main_file.parent_path() / "config";
  // From general to specific, the later file winning. Short name "ab_cd" with region "us" gives
  // us.toml, ab_cd_us.toml, abcd_us.toml. The list is fixed before any overlay is read, so an
  // overlay's own short_name does not change it.
  std::vector<std::string> overlays = {region + ".toml"};
  if (!short_name.empty()) overlays.push_back(short_name + "_" + region + ".toml");
  if (short_name.find('_') != std::string::npos) {
    std::string joined;
    for (char c : short_name) {
      if (c != '_') joined += c;
    }
    overlays.push_back(joined + "_" + region + ".toml");
  }
  for (const std::string& name : overlays) {
    const fs::path overlay = folder / name;
    // A missing overlay is skipped, but one whose status cannot be queried fails the load.
    if (!path_exists(overlay, &exists, error)) return false;
    if (!exists) continue;
    if (!read_game_toml(overlay.string(), *this, nullptr, error)) return false;
  }
  return true;
}

bool read_binary_file(const std::string& path, std::vector<uint8_t>& out, std::string* error,
                      uint64_t max_bytes) {
  // Cleared first, so each failure leaves the caller with an empty buffer.
  out.clear();
  platform::FileRead file;
  if (!platform::read_file_bounded(path, max_bytes, &file, nullptr) || !file.exists) {
    set_error(error, (file.problem == platform::FileProblem::kRead ? "could not read " : "could not open ") +
                         path + problem_suffix(file));
    return false;
  }
  // The file was opened but not read, which means that it is larger than max_bytes.
  if (!file.read) {
    char text[64];
    std::snprintf(text, sizeof text, " (%llu bytes, at most %llu)",
                  static_cast<unsigned long long>(file.size), static_cast<unsigned long long>(max_bytes));
    set_error(error, "file too large: " + path + text);
    return false;
  }
  out = std::move(file.bytes);
  return true;
}

}  // namespace tessarine
