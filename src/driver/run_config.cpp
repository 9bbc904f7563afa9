#include "driver/run_config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "driver/game_profile.h"

namespace tessarine {

namespace {

constexpr int32_t kMaxWidescreenColumns = 1073741703;  // 240 + 2n stays inside 32 bits

bool is(const char* arg, const char* option) {
  return std::strcmp(arg, option) == 0;
}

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

const CliValueFlag kCliValueFlags[kCliValueFlagCount] = {
    {"--config", 8},
    {"--bios", 6},
    {"--rom", 5},
    {"--bios-sha1", 11},
    {"--rom-sha1", 10},
    {"--rom-crc32", 11},
    {"--steps", 7},
    {"--frames", 8},
    {"--scale", 7},
    {"--tcp", 5},
    {"--tcp-observe", 13},
    {"--dump-bmp", 10},
    {"--dump-png", 10},
    {"--load-state", 12},
    {"--view-width", 12},
    {"--widescreen", 12},
    {"--save", 6},
    {"--save-path", 11},
    {"--gyro-sensitivity", 18},
    {"--sharp-filter", 14},
    {"--linear-filter", 15},
    {"--affine-filter", 15},
    {"--screen", 8},
    {"--volume", 8},
};

RunConfig::RunConfig() : bios_sha1(kRetailBiosSha1) {}

std::string to_lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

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
    if (v > static_cast<long long>(INT32_MAX) + 1) v = static_cast<long long>(INT32_MAX) + 1;
  }
  return saturate(negative ? -v : v);
}

void find_config_arg(int argc, const char* const* argv, std::string& config_path) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is(arg, "--config") && i + 1 < argc) {
      config_path = argv[++i];
      continue;
    }
    bool value_flag = false;
    for (const CliValueFlag& flag : kCliValueFlags) value_flag = value_flag || is(arg, flag.text);
    if (value_flag && i + 1 < argc) {
      ++i;
      continue;
    }
    if (arg[0] != '\0' && arg[0] != '-') config_path = arg;
  }
}

bool parse_run_args(int argc, const char* const* argv, RunConfig& config, std::string* error) {
  if (argc < 2) return true;
  std::string message;
  int i = 1;
  // The value of a value option, or null after writing the error.
  const auto cli_flag_value = [&](const char* option) -> const char* {
    const size_t length = std::strlen(option);
    bool known = false;
    for (const CliValueFlag& flag : kCliValueFlags) {
      known = known || (flag.length == length && std::memcmp(flag.text, option, length) == 0);
    }
    if (!known) {
      message = std::string("internal: value flag ") + option + " is missing from kCliValueFlags";
      return nullptr;
    }
    if (i + 1 < argc) return argv[++i];
    message = std::string("missing value for ") + option;
    return nullptr;
  };
  // An integer option: the value parses and passes the check, else the option's error text.
  const auto int_value = [&](const char* option, const char* bad, const std::function<bool(int32_t)>& ok,
                             int32_t* out) {
    const char* value = cli_flag_value(option);
    if (!value) return false;
    int32_t v = 0;
    if (!parse_int_strict(value, &v) || !ok(v)) {
      message = bad;
      return false;
    }
    *out = v;
    return true;
  };
  const auto any = [](int32_t) { return true; };
  const auto bit = [](int32_t v) { return v == 0 || v == 1; };

  const auto fail = [&] {
    if (error) *error = message;
    return false;
  };

  for (; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    int32_t n = 0;
    if (is(arg, "--config")) {
      if (!cli_flag_value(arg)) return fail();
    } else if (is(arg, "--bios") || is(arg, "--rom") || is(arg, "--dump-bmp") || is(arg, "--dump-png") ||
               is(arg, "--load-state") || is(arg, "--save") || is(arg, "--save-path") ||
               is(arg, "--screen") || is(arg, "--bios-sha1") || is(arg, "--rom-sha1") ||
               is(arg, "--rom-crc32")) {
      if (!(value = cli_flag_value(arg))) return fail();
      if (is(arg, "--bios")) config.bios_path = value;
      if (is(arg, "--rom")) config.rom_path = value;
      if (is(arg, "--dump-bmp")) config.dump_bmp_path = value;
      if (is(arg, "--dump-png")) config.dump_png_path = value;
      if (is(arg, "--load-state")) config.load_state_path = value;
      if (is(arg, "--save") || is(arg, "--save-path")) config.save_path = value;
      if (is(arg, "--screen")) config.screen = value;
      if (is(arg, "--bios-sha1")) config.bios_sha1 = to_lower_ascii(value);
      if (is(arg, "--rom-sha1")) config.rom_sha1 = to_lower_ascii(value);
      if (is(arg, "--rom-crc32")) config.rom_crc32 = parse_hex_u32_or_zero(value);
    } else if (is(arg, "--steps")) {
      if (!int_value(arg, "invalid --steps value", any, &config.steps)) return fail();
      config.steps_given = true;
    } else if (is(arg, "--frames")) {
      if (!int_value(arg, "invalid --frames value", any, &config.frames)) return fail();
      config.frames_given = true;
    } else if (is(arg, "--scale")) {
      if (!int_value(arg, "invalid --scale value", any, &config.scale)) return fail();
    } else if (is(arg, "--tcp")) {
      const auto port = [](int32_t v) { return v >= 0 && v <= 65535; };
      if (!int_value(arg, "invalid --tcp value", port, &config.tcp_port)) return fail();
      config.tcp_given = config.tcp_port > 0;  // port 0: no debug server
      config.quiet = true;
    } else if (is(arg, "--view-width")) {
      const auto wide = [](int32_t v) { return v >= 240; };
      if (!int_value(arg, "invalid --view-width value (expected >= 240)", wide, &config.view_width))
        return fail();
    } else if (is(arg, "--resize-view")) {
      config.resize_view = true;
    } else if (is(arg, "--touch-emulation")) {
      config.touch_emulation = true;
    } else if (is(arg, "--view-density")) {
      config.view_density = true;
    } else if (is(arg, "--tcp-observe")) {
      const auto port = [](int32_t v) { return v >= 1 && v <= 65535; };
      if (!int_value(arg, "invalid --tcp-observe port", port, &config.tcp_observe_port)) return fail();
    } else if (is(arg, "--widescreen")) {
      const auto columns = [](int32_t v) { return v >= 0 && v <= kMaxWidescreenColumns; };
      if (!int_value(arg, "invalid --widescreen value (expected >= 0)", columns, &n)) return fail();
      config.view_width = 240 + 2 * n;
    } else if (is(arg, "--fullscreen")) {
      config.fullscreen = 1;
    } else if (std::strncmp(arg, "--fullscreen=", 13) == 0) {
      if (!parse_int_strict(arg + 13, &n)) {
        message = "invalid --fullscreen value (expected 0..2)";
        return fail();
      }
      config.fullscreen = n < 0 ? 0 : n > 2 ? 2 : n;
    } else if (is(arg, "--volume")) {
      const auto percent = [](int32_t v) { return v >= 0 && v <= 100; };
      if (!int_value(arg, "invalid --volume value (expected 0..100)", percent, &config.volume)) return fail();
    } else if (is(arg, "--linear-filter")) {
      if (!int_value(arg, "invalid --linear-filter value (expected 0 or 1)", bit, &n)) return fail();
      config.linear_filter = n != 0;
    } else if (is(arg, "--sharp-filter")) {
      if (!int_value(arg, "invalid --sharp-filter value (expected 0 or 1)", bit, &n)) return fail();
      config.sharp_filter = n != 0;
    } else if (is(arg, "--affine-filter")) {
      if (!int_value(arg, "invalid --affine-filter value (expected 0 or 1)", bit, &n)) return fail();
      config.affine_filter = n != 0;
    } else if (is(arg, "--gyro-sensitivity")) {
      value = i + 1 < argc ? argv[++i] : nullptr;
      char* end = nullptr;
      const float v = value ? std::strtof(value, &end) : 0.0f;
      if (!value || end == value || *end != '\0' || !std::isfinite(v) || v < 0.25f || v > 4.0f) {
        message = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
        return fail();
      }
      config.gyro_sensitivity = v;
    } else if (is(arg, "--quiet")) {
      config.quiet = true;
    } else if (is(arg, "--bios-hle") || is(arg, "--no-bios-hle")) {
      config.bios_hle = is(arg, "--bios-hle");
    } else if (is(arg, "--bios-hle-keep-intro")) {
      config.bios_hle_keep_intro = true;
    } else if (is(arg, "--bios-skip-intro") || is(arg, "--no-bios-skip-intro")) {
      config.bios_skip_intro = is(arg, "--bios-skip-intro") ? 1 : 0;
    } else if (is(arg, "--window")) {
      config.window = config.quiet = config.display_chosen = true;
    } else if (is(arg, "--no-window")) {
      config.window = false;
      config.display_chosen = true;
    } else if (is(arg, "--help") || is(arg, "-h")) {
      // answered by main before the run
    } else if (arg[0] == '\0' || arg[0] == '-') {
      message = std::string("unknown argument ") + arg;
      return fail();
    }
  }
  return true;
}

}  // namespace tessarine
