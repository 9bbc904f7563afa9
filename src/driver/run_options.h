// The per-game description of the title that main builds and every later stage reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/view_geometry.h"

namespace gba {
class GbaPpu;
class GbaSolarSensor;
}  // namespace gba

namespace tessarine {

class HostOverlay;
struct RunOptions;
struct TouchEvent;
struct TouchGesture;
struct TouchPointerState;

// What the game's per-frame view hook is told: the frame, the view with its margins, the I/O registers and
// the count of snapshot loads so far.
struct GameViewGeometry {
  uint64_t frame = 0;
  int32_t view_width = 240;
  int32_t margin_left = 0;
  int32_t margin_right = 0;
  int32_t view_height = 160;
  int32_t margin_top = 0;
  int32_t margin_bottom = 0;
  const uint8_t* io = nullptr;
  size_t io_size = 0;
  uint64_t load_epoch = 0;
};

// What the game's touch policy sees at each VBlank: the host's keys, the touch view and what the touch
// context holds for the frame.
struct GameTouchInput {
  uint64_t frame = 0;
  uint16_t host_keys = 0x3FF;
  ViewGeometry view;
  bool pad_visible = false;
  const TouchPointerState* pointers = nullptr;
  size_t pointer_count = 0;
  const TouchEvent* events = nullptr;
  size_t event_count = 0;
  const TouchGesture* gestures = nullptr;
  size_t gesture_count = 0;
};

// How a game command adds text to its reply.
using GameCommandAppend = void (*)(void* context, const char* text, size_t length);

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
  // Every frame, with the view geometry; on_frame_context is handed back to it.
  void (*on_frame)(const GameViewGeometry& view, gba::GbaPpu& ppu, void* context,
                   const RunOptions& options) = nullptr;
  void* on_frame_context = nullptr;
  // The game's touch policy: the 10-bit active-low key overlay for `count` inputs (one per VBlank).
  uint16_t (*touch_provider)(const GameTouchInput* inputs, uint32_t count) = nullptr;
  uint32_t touch_claims = 0;
  int32_t default_pad_count = -1;
  // Draws over every presented frame.
  void (*overlay_callback)(HostOverlay& overlay) = nullptr;
  // A debug-server request line the touch commands did not take; true when the game answered it with
  // the text it appended.
  bool (*game_command)(const char* line, GameCommandAppend append, void* append_context) = nullptr;
  uint8_t has_solar_sensor = 0;
  // The light level 0-255, asked with the sensor that reads it.
  uint8_t (*solar_provider)(gba::GbaSolarSensor& sensor) = nullptr;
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
