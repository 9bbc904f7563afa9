// The settings of one run: defaults, then the per-game TOML file, then the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine {

// Every option of the command line, named in kRunOptions.
enum class RunOptionId : uint8_t {
  // Those that take a value, in the order the early scan knows them.
  kConfig,
  kBios,
  kRom,
  kBiosSha1,
  kRomSha1,
  kRomCrc32,
  kSteps,
  kFrames,
  kScale,
  kTcp,
  kTcpObserve,
  kDumpBmp,
  kDumpPng,
  kLoadState,
  kViewWidth,
  kWidescreen,
  kSave,
  kSavePath,
  kGyroSensitivity,
  kSharpFilter,
  kLinearFilter,
  kAffineFilter,
  kScreen,
  kVolume,
  // Those that take none, or carry it joined.
  kResizeView,
  kTouchEmulation,
  kViewDensity,
  kFullscreen,
  kFullscreenMode,
  kQuiet,
  kBiosHle,
  kNoBiosHle,
  kBiosHleKeepIntro,
  kBiosSkipIntro,
  kNoBiosSkipIntro,
  kWindow,
  kNoWindow,
  kHelp,
  kHelpShort,
};
inline constexpr size_t kRunOptionCount = static_cast<size_t>(RunOptionId::kHelpShort) + 1;

struct RunConfig {
  RunConfig();

  // Reads the file named by config_path and its overlays in the "config" folder beside it.
  bool load_game_config(std::string* error);

  std::string config_path = "game.toml";
  std::string short_name;
  std::string bios_path;
  std::string bios_sha1;
  uint32_t bios_crc32 = 0;
  std::string rom_path;
  std::string rom_sha1;
  uint32_t rom_crc32 = 0;
  std::string save_path;
  std::optional<uint32_t> save_type;
  uint64_t save_size = 0;
  int32_t steps = 16;
  int32_t frames = -1;
  int32_t scale = 3;
  int32_t tcp_port = 0;
  bool tcp_given = false;  // "--tcp" with a port above 0: TCP mode
  // Where debug requests may create and read files (savestates, fingerprints).
  std::string debug_folder = "debug";
  bool steps_given = false;
  bool frames_given = false;
  bool display_chosen = false;
  bool quiet = false;
  bool window = false;
  std::string dump_bmp_path;
  std::string dump_png_path;
  std::string load_state_path;
  std::string screen;
  int32_t fullscreen = 0;
  int32_t volume = 100;
  bool linear_filter = false;
  bool sharp_filter = false;
  bool affine_filter = false;
  float gyro_sensitivity = 0.25f;
  bool audio_shadow = false;
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  int32_t bios_skip_intro = -1;  // -1: skip under high-level emulation unless the intro is kept
  int32_t view_width = 240;
  bool resize_view = false;
  bool touch_emulation = false;
  bool view_density = false;
  float view_zoom = 1.0f;
  int32_t tcp_observe_port = 0;
};

// How an option of the command line takes its value.
enum class OptionValue : uint8_t {
  kNone,    // "--quiet"
  kNext,    // "--scale 3": the next argument, whatever it begins with
  kReal,    // "--gyro-sensitivity 0.5": as kNext, but a missing value is as bad as a malformed one
  kJoined,  // "--fullscreen=2": the rest of the argument
};

// One option of the run: its name, how it takes its value, and what it does with it.
struct RunOption {
  RunOptionId id;
  const char* name;
  OptionValue value;
  // Sets the option's fields; false when the value is refused (null for kNone). Never prints.
  bool (*apply)(RunConfig& config, const char* value);
  const char* refused;  // the error text of a refused value
};

// Every option of the run in one table, in id order: the parser, the early scan, the image stage's
// appended options and the launcher's settings-to-options writer all read it.
extern const RunOption kRunOptions[kRunOptionCount];

const RunOption& run_option(RunOptionId id);
// The option an argument names ("--fullscreen=2" names "--fullscreen="); null for anything else.
const RunOption* find_run_option(std::string_view argument);
// Whether the argument is an option whose value is the next argument.
bool takes_next_value(std::string_view argument);

// Appends an option as the parser reads it back: its name alone, its name and then the value as its own
// element, or name and value joined in one element.
void append_run_option(std::vector<std::string>& args, RunOptionId id, std::string_view value = {});

// The early scan: the last "--config" value or bare argument becomes config_path.
void find_config_arg(int argc, const char* const* argv, std::string& config_path);

// Fills the record from the arguments (index 1 on) by the option table; false with the first error.
// Never prints.
bool parse_run_args(int argc, const char* const* argv, RunConfig& config, std::string* error);

// The whole text as a signed 32-bit integer with automatic base (strtol rules); saturates at the range's
// ends. The out value changes only on success.
bool parse_int_strict(const char* text, int32_t* out);

// An optional 0x prefix, then hexadecimal digits of a value that fits 32 bits; anything else gives 0.
uint32_t parse_hex_u32_or_zero(const std::string& text);

// Like C atoi (white space, sign, digits up to the first other character, 0 without digits), but
// saturating at the 32-bit range instead of overflowing.
int32_t parse_decimal_saturating(const char* text);

std::string to_lower_ascii(std::string text);

}  // namespace tessarine
