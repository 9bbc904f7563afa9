// config.ini's [Launcher] and [Solar] sections: the launcher settings of the game and the solar sensor's,
// their case-sensitive readers and their in-place writers.
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

// One field per [Launcher] key, in the order the writer lists them; the values are the defaults.
struct LauncherOptions {
  int32_t scale = 3;       // 1..8
  int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
  int32_t linear_filter = 0;
  int32_t sharp_filter = -1;  // negative: unset, the game's default applies
  int32_t affine_filter = -1;
  int32_t screen = 0;    // ScreenModel, written by name
  int32_t volume = 100;  // percent
  int32_t skip_launcher = 0;
  int32_t widescreen = 0;
  int32_t aspect_index = 0;
  int32_t adaptive_view = 0;
  int32_t netplay_view = 0;                    // kept, never shown
  float gyro_sensitivity = 1.0f;               // 0.25..4.0
  int32_t assist_tools = -1;                   // -1: unset
  int32_t assist_fast_forward_multiplier = 0;  // outside 2..10: unset
  int32_t assist_rewind_key = 30;              // keyboard codes: SDL scancodes, 30 is the key "1"
  int32_t assist_fast_key = 31;                // the key "2"
  int32_t assist_rewind_pad = 109;             // pad codes: the left trigger axis, positive
  int32_t assist_fast_pad = 111;               // the right trigger axis, positive
  int32_t rom_patch_enabled = 0;
  std::string rom_patch_path;
};

struct SolarOptions {
  std::string zip;
  std::string country = "us";
  int32_t source = 0;  // 1 a fixed (manual) level, 0 the live level
  int32_t manual_step = 0;
  int32_t full_sun = 900;
};

// Fills the fields whose keys [Launcher] holds, then clamps. A file that cannot be read leaves the record
// as it was, without clamping.
void read_launcher_section(const std::string& config_path, LauncherOptions& options);
// Fills the fields whose keys [Solar] holds; no clamping.
void read_solar_section(const std::string& config_path, SolarOptions& options);

// Rewrite the file with the section regenerated at its end, every other line kept. A file that exists but
// cannot be read, or cannot be written, is left as it was; false then.
bool write_launcher_section(const std::string& config_path, const LauncherOptions& options);
bool write_solar_section(const std::string& config_path, const SolarOptions& options);

// The text without leading and trailing spaces and tabs.
std::string trim_blanks(const std::string& text);

}  // namespace tessarine
