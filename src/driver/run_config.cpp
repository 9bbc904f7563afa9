/*
 * Turns command-line text into RunConfig fields through one table, kRunOptions, whose rows pair an
 * option's name with the way it takes its value and the handler that stores it. find_config_arg
 * scans the arguments first and extracts just the configuration path; parse_run_args later applies
 * them in order, so the last setting of a field wins. Both rely on find_run_option, which keeps
 * them agreed on which argument is a value. append_run_option goes the other way and builds
 * arguments the parser can read.
 */
#include "driver/run_config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/game_profile.h"

namespace tessarine {

namespace {

// 240 + 2 * 1073741703 is 2147483646, one below INT32_MAX; one more column would overflow the
// signed width that --widescreen computes.
constexpr int32_t kMaxWidescreenColumns = 1073741703;  // 240 + 2n stays inside 32 bits

int32_t saturate(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RunConfig::RunConfig() : bios_sha1(kRetailBiosSha1) {}

std::string to_lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Base 0 reads 0x10 as 16 and 010 as 8. Leading white space and a sign are accepted, but text
// without digits or with anything after them is refused. A number that is too large still
// succeeds: 5000000000 gives 2147483647.
bool parse_int_strict(const char* text, int32_t* out) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end != '\0') return false;
  *out = saturate(v);  // strtoll itself saturates beyond 64 bits
  return true;
}

uint32_t parse_hex_u32_or_zero(const std::string& text) {
  size_t at = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) at = 2;
  if (at == text.size()) return 0;
  uint64_t v = 0;
  for (; at < text.size(); ++at) {
    const int d = hex_digit(text[at]);
    if (d < 0) return 0;
    v = (v << 4) | static_cast<uint64_t>(d);
    // Checked after each digit, so v is at most 32 bits wide before a shift and cannot overflow
    // however long the text is. 100000000 gives 0 at its ninth digit, while 00000000FF gives 255.
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(v);
}

int32_t parse_decimal_saturating(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // The cap is 2147483648, one above INT32_MAX, so that negating it gives INT32_MIN exactly and
    // saturate trims the positive case. Capping inside the loop also keeps v * 10 within 64 bits
    // for a digit string of any length.
    if (v > static_cast<long long>(INT32_MAX) + 1) v = static_cast<long long>(INT32_MAX) + 1;
  }
  return saturate(negative ? -v : v);
}

namespace {

// The whole text as an integer in lo..hi (automatic base), else false with the field untouched.
bool int_in(const char* text, int32_t lo, int32_t hi, int32_t* field) {
  int32_t v = 0;
  // The range is tested on the saturated number, so 5000000000 is refused for 0..100 but stored as
  // 2147483647 when the upper bound is INT32_MAX.
  if (!parse_int_strict(text, &v) || v < lo || v > hi) return false;
  *field = v;
  return true;
}

bool bit(const char* text, bool* field) {
  int32_t v = 0;
  if (!int_in(text, 0, 1, &v)) return false;
  *field = v != 0;
  return true;
}

// Sets a field and reports success: the form of the table's plain options.
template <class Field, class Value>
bool set(Field* field, Value value) {
  *field = value;
  return true;
}

// With these bounds int_in refuses malformed text alone, since parsed numbers are already
// saturated to this range.
constexpr int32_t kAny[2] = {INT32_MIN, INT32_MAX};

using C = RunConfig;
using V = const char*;

}  // namespace

// run_option indexes this table by id, so a new row must sit at its RunOptionId position. The
// handlers capture nothing, which lets them convert to plain function pointers. Those that take a
// value read it without a null test, so the caller must supply one; the kNone handlers ignore it.
// An empty error text goes with a handler that accepts whatever it is given.
constexpr RunOption kRunOptions[kRunOptionCount] = {
    {RunOptionId::kConfig, "--config", OptionValue::kNext, [](C&, V) { return true; }, ""},
    {RunOptionId::kBios, "--bios", OptionValue::kNext, [](C& c, V v) { return set(&c.bios_path, v); }, ""},
    {RunOptionId::kRom, "--rom", OptionValue::kNext, [](C& c, V v) { return set(&c.rom_path, v); }, ""},
    {RunOptionId::kBiosSha1, "--bios-sha1", OptionValue::kNext,
     [](C& c, V v) { return set(&c.bios_sha1, to_lower_ascii(v)); }, ""},
    {RunOptionId::kRomSha1, "--rom-sha1", OptionValue::kNext,
     [](C& c, V v) { return set(&c.rom_sha1, to_lower_ascii(v)); }, ""},
    // A bad value means none was given: 0.
    {RunOptionId::kRomCrc32, "--rom-crc32", OptionValue::kNext,
     [](C& c, V v) { return set(&c.rom_crc32, parse_hex_u32_or_zero(v)); }, ""},
    {RunOptionId::kSteps, "--steps", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, kAny[0], kAny[1], &c.steps) && (c.steps_given = true); },
     "invalid --steps value"},
    {RunOptionId::kFrames, "--frames", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, kAny[0], kAny[1], &c.frames) && (c.frames_given = true); },
     "invalid --frames value"},
    {RunOptionId::kScale, "--scale", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, kAny[0], kAny[1], &c.scale); }, "invalid --scale value"},
    // Port 0 binds a free port; the run is quiet either way.
    {RunOptionId::kTcp, "--tcp", OptionValue::kNext,
     [](C& c, V v) {
       if (!int_in(v, 0, 65535, &c.tcp_port)) return false;
       c.tcp_given = c.tcp_port > 0;  // port 0: no debug server
       c.quiet = true;
       return true;
     },
     "invalid --tcp value"},
    {RunOptionId::kTcpObserve, "--tcp-observe", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, 1, 65535, &c.tcp_observe_port); }, "invalid --tcp-observe port"},
    {RunOptionId::kDumpBmp, "--dump-bmp", OptionValue::kNext,
     [](C& c, V v) { return set(&c.dump_bmp_path, v); }, ""},
    {RunOptionId::kDumpPng, "--dump-png", OptionValue::kNext,
     [](C& c, V v) { return set(&c.dump_png_path, v); }, ""},
    {RunOptionId::kLoadState, "--load-state", OptionValue::kNext,
     [](C& c, V v) { return set(&c.load_state_path, v); }, ""},
    {RunOptionId::kViewWidth, "--view-width", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, 240, kAny[1], &c.view_width); },
     "invalid --view-width value (expected >= 240)"},
    {RunOptionId::kWidescreen, "--widescreen", OptionValue::kNext,
     [](C& c, V v) {
       int32_t n = 0;
       if (!int_in(v, 0, kMaxWidescreenColumns, &n)) return false;
       // n columns are added on each side: 40 gives a width of 320. This is the field --view-width
       // also sets, so the later of the two options wins.
       c.view_width = 240 + 2 * n;
       return true;
     },
     "invalid --widescreen value (expected >= 0)"},
    {RunOptionId::kSave, "--save", OptionValue::kNext, [](C& c, V v) { return set(&c.save_path, v); }, ""},
    {RunOptionId::kSavePath, "--save-path", OptionValue::kNext,
     [](C& c, V v) { return set(&c.save_path, v); }, ""},
    {RunOptionId::kGyroSensitivity, "--gyro-sensitivity", OptionValue::kReal,
     [](C& c, V v) {
       char* end = nullptr;
       const float f = std::strtof(v, &end);
       // Refuses empty text, trailing characters as in 1.5x, and values out of range. NaN compares
       // false with both bounds, so the range test alone would let it through; isfinite stops it.
       if (end == v || *end != '\0' || !std::isfinite(f) || f < 0.25f || f > 4.0f) return false;
       c.gyro_sensitivity = f;
       return true;
     },
     "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
    {RunOptionId::kSharpFilter, "--sharp-filter", OptionValue::kNext,
     [](C& c, V v) { return bit(v, &c.sharp_filter); }, "invalid --sharp-filter value (expected 0 or 1)"},
    {RunOptionId::kLinearFilter, "--linear-filter", OptionValue::kNext,
     [](C& c, V v) { return bit(v, &c.linear_filter); }, "invalid --linear-filter value (expected 0 or 1)"},
    {RunOptionId::kAffineFilter, "--affine-filter", OptionValue::kNext,
     [](C& c, V v) { return bit(v, &c.affine_filter); }, "invalid --affine-filter value (expected 0 or 1)"},
    // The colour model's name is checked by its own parser later.
    {RunOptionId::kScreen, "--screen", OptionValue::kNext, [](C& c, V v) { return set(&c.screen, v); }, ""},
    {RunOptionId::kVolume, "--volume", OptionValue::kNext,
     [](C& c, V v) { return int_in(v, 0, 100, &c.volume); }, "invalid --volume value (expected 0..100)"},

    {RunOptionId::kResizeView, "--resize-view", OptionValue::kNone,
     [](C& c, V) { return set(&c.resize_view, true); }, ""},
    {RunOptionId::kTouchEmulation, "--touch-emulation", OptionValue::kNone,
     [](C& c, V) { return set(&c.touch_emulation, true); }, ""},
    {RunOptionId::kViewDensity, "--view-density", OptionValue::kNone,
     [](C& c, V) { return set(&c.view_density, true); }, ""},
    {RunOptionId::kFullscreen, "--fullscreen", OptionValue::kNone,
     [](C& c, V) { return set(&c.fullscreen, 1); }, ""},
    // Any whole number, taken into 0..2.
    {RunOptionId::kFullscreenMode, "--fullscreen=", OptionValue::kJoined,
     [](C& c, V v) {
       int32_t n = 0;
       if (!parse_int_strict(v, &n)) return false;
       // -3 becomes 0 and 7 becomes 2; only text that is not a whole number is refused.
       c.fullscreen = n < 0 ? 0 : n > 2 ? 2 : n;
       return true;
     },
     "invalid --fullscreen value (expected 0..2)"},
    {RunOptionId::kQuiet, "--quiet", OptionValue::kNone, [](C& c, V) { return set(&c.quiet, true); }, ""},
    {RunOptionId::kBiosHle, "--bios-hle", OptionValue::kNone, [](C& c, V) { return set(&c.bios_hle, true); },
     ""},
    {RunOptionId::kNoBiosHle, "--no-bios-hle", OptionValue::kNone,
     [](C& c, V) { return set(&c.bios_hle, false); }, ""},
    {RunOptionId::kBiosHleKeepIntro, "--bios-hle-keep-intro", OptionValue::kNone,
     [](C& c, V) { return set(&c.bios_hle_keep_intro, true); }, ""},
    {RunOptionId::kBiosSkipIntro, "--bios-skip-intro", OptionValue::kNone,
     [](C& c, V) { return set(&c.bios_skip_intro, 1); }, ""},
    {RunOptionId::kNoBiosSkipIntro, "--no-bios-skip-intro", OptionValue::kNone,
     [](C& c, V) { return set(&c.bios_skip_intro, 0); }, ""},
    {RunOptionId::kWindow, "--window", OptionValue::kNone,
     [](C& c, V) { return c.window = c.quiet = c.display_chosen = true; }, ""},
    {RunOptionId::kNoWindow, "--no-window", OptionValue::kNone,
     [](C& c, V) {
       // quiet is left alone, so --window followed by --no-window still gives a quiet run.
       c.window = false;
       return c.display_chosen = true;
     },
     ""},
    // Answered by main before the run.
    {RunOptionId::kHelp, "--help", OptionValue::kNone, [](C&, V) { return true; }, ""},
    {RunOptionId::kHelpShort, "-h", OptionValue::kNone, [](C&, V) { return true; }, ""},
};

namespace {

// Proves at compile time that indexing by id finds the right row. Swapped rows fail, and so does a
// row too few, because the zero-filled last element would carry id 0 instead of its own index.
constexpr bool table_in_id_order() {
  for (size_t i = 0; i < kRunOptionCount; ++i) {
    if (static_cast<size_t>(kRunOptions[i].id) != i) return false;
  }
  return true;
}
static_assert(table_in_id_order(), "kRunOptions lists the options in the order of RunOptionId");

}  // namespace

const RunOption& run_option(RunOptionId id) {
  return kRunOptions[static_cast<size_t>(id)];
}

const RunOption* find_run_option(std::string_view argument) {
  for (const RunOption& option : kRunOptions) {
    const std::string_view name = option.name;
    // Joined options match by prefix and the rest by the whole argument, so --fullscreen=2 matches
    // on its first 13 characters and plain --fullscreen finds its own row. substr shortens itself
    // to the argument's length, so a short argument simply fails to match.
    if (option.value == OptionValue::kJoined ? argument.substr(0, name.size()) == name : argument == name)
      return &option;
  }
  return nullptr;
}

bool takes_next_value(std::string_view argument) {
  const RunOption* option = find_run_option(argument);
  return option && (option->value == OptionValue::kNext || option->value == OptionValue::kReal);
}

void append_run_option(std::vector<std::string>& args, RunOptionId id, std::string_view value) {
  const RunOption& option = run_option(id);
  switch (option.value) {
    case OptionValue::kNone:
      args.emplace_back(option.name);
      return;
    case OptionValue::kJoined:
      args.push_back(std::string(option.name) + std::string(value));
      return;
    case OptionValue::kNext:
    case OptionValue::kReal:
      args.emplace_back(option.name);
      args.emplace_back(value);
      return;
  }
}

void find_config_arg(int argc, const char* const* argv, std::string& config_path) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The value has to be stepped over with its option: in "--scale 3 my.toml" the 3 would
    // otherwise count as a bare argument. An option that lacks its value falls through and is
    // passed over, as unknown options are; parse_run_args reports both.
    if (takes_next_value(arg) && i + 1 < argc) {
      ++i;
      if (run_option(RunOptionId::kConfig).name == std::string_view(arg)) config_path = argv[i];
      continue;
    }
    if (arg[0] != '\0' && arg[0] != '-') config_path = arg;
  }
}

// Handlers write straight into config, so settings applied before the first error remain after a
// false return. The next argument is taken as a value even if it looks like an option: "--rom
// --quiet" sets the path to --quiet.
bool parse_run_args(int argc, const char* const* argv, RunConfig& config, std::string* error) {
  const auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const RunOption* option = find_run_option(arg);
    if (!option) {
      // A bare name is the configuration file, which the early scan took.
      if (arg[0] == '\0' || arg[0] == '-') return fail(std::string("unknown argument ") + arg);
      continue;
    }
    const char* value = nullptr;
    switch (option->value) {
      case OptionValue::kNone:
        break;
      case OptionValue::kJoined:
        // Points into the argument itself just past the name; a bare "--fullscreen=" yields an
        // empty string, which its handler refuses.
        value = arg + std::strlen(option->name);
        break;
      case OptionValue::kNext:
      case OptionValue::kReal:
        if (i + 1 >= argc) {
          return fail(option->value == OptionValue::kReal ? std::string(option->refused)
                                                          : std::string("missing value for ") + arg);
        }
        value = argv[++i];
        break;
    }
    if (!option->apply(config, value)) return fail(option->refused);
  }
  return true;
}

}  // namespace tessarine
