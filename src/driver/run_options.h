// The per-game description of the title that main builds and every later stage reads.
#pragma once

#include <cstdint>
#include <memory>

namespace tessarine {

// A netplay session: only its active flag is read; no host of this build creates one.
struct NetplaySession {
  uint8_t active = 0;
};

// Texts are constant C strings (null or empty: not given); hooks are plain function pointers (null: absent).
struct RunOptions {
  std::shared_ptr<NetplaySession> netplay_session;
  const char* title = nullptr;
  const char* rom_sha1 = nullptr;  // 40 hexadecimal digits, any case
  uint32_t rom_crc32 = 0;
  // The BIOS digest this build accepts; the run configuration's default when non-empty.
  const char* bios_sha1 = nullptr;
  uint16_t max_view_width = 240;
  uint16_t max_resize_width = 240;
  uint16_t max_resize_height = 160;
  uint8_t resize_view_opt_in = 0;
  uint8_t view_density_default = 0;
  float view_density = 0.3f;  // density mode: millimetres of the display per game pixel, before the zoom
  uint8_t resume_suspend = 0;
  uint8_t resizable_window = 1;
  uint8_t show_fps_default = 0;
  uint8_t assist_offered = 1;
  uint8_t assist_tools_default = 1;
  uint8_t fast_forward_default = 4;
  uint8_t rewind_seconds = 0;
  uint8_t rewind_interval = 15;
  void (*on_view_margins)(uint32_t left, uint32_t right) = nullptr;  // told once, when margins first appear
  // Asked at every resize-driven view update: a native 240x160 view, and a picture anchored at the top.
  void (*view_hook)(bool* native_view, bool* top_anchor) = nullptr;
  uint32_t touch_claims = 0;
  int32_t default_pad_count = -1;
  uint8_t has_solar_sensor = 0;
  uint8_t (*solar_provider)() = nullptr;  // light level 0-255
  float gyro_calibration = 1.0f;
  const char* region = nullptr;
  const char* config_file = "game.toml";
  const char* config_ini_name = nullptr;
  const char* keybinds_ini_name = nullptr;
  const char* rom_cfg_name = nullptr;
  const char* bios_cfg_name = nullptr;
  const char* save_path = nullptr;
  uint8_t rom_patch_offered = 0;
  const char* rom_patch_help = nullptr;
  const char* launcher_digest_text = nullptr;
  const char* patched_rom_sha1 = nullptr;
  uint8_t widescreen_offered = 0;
  uint8_t adaptive_view_offered = 0;
  uint8_t gyro_offered = 0;
  uint8_t sharp_filter_offered = 1;
  uint8_t sharp_filter_default = 1;
  uint8_t affine_filter_offered = 0;
  uint8_t affine_filter_default = 0;
  uint16_t widescreen_width = 0;
  const char* const* aspect_labels = nullptr;
  const uint16_t* aspect_widths = nullptr;
  int32_t aspect_count = 0;
};

}  // namespace tessarine
