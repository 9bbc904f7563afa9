// The host window's record; shared by the window's own files and its tests.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_resampler.h"
#include "host/host_window.h"
#include "host/key_bindings.h"
#include "host/lcd_color.h"

namespace tessarine {

inline constexpr float kDefaultPxPerMm = 3.7795277f;  // 96 DPI
inline constexpr int kHostTouchSlots = 10;
inline constexpr size_t kCadenceRing = 16384;
// The APU's rate after reset, and the fastest rate SOUNDBIAS can select.
inline constexpr uint32_t kGuestAudioResetRate = 32768;
inline constexpr uint32_t kGuestAudioMaxRate = 262144;

struct TouchPointerSlot {
  int64_t finger_id = 0;
  float x = 0, y = 0;
  uint16_t pad_mask = 0;
  bool down = false;
  bool on_pad = false;
  bool on_toggle = false;
  bool dragging = false;
  float start_x = 0, start_y = 0;
  float grab_dx = 0, grab_dy = 0;
  bool routed = false;
};

struct PresentationLayout {
  int x = 0, y = 0, width = 0, height = 0;
  int integer_scale = 0;
};

struct PresentCadenceRecord {
  uint64_t counter = 0;
  uint64_t refresh_count = 0;
  uint32_t block_us = 0;
  uint32_t gap_us = 0;
  uint8_t fullscreen = 0;
};

struct PresentCadenceLog {
  bool enabled = false;
  std::vector<PresentCadenceRecord> ring;
  uint64_t presents = 0;
  uint64_t frequency = 0;
  uint64_t previous_start = 0;
  std::string csv_path;
};

struct AudioProbeStats {
  uint64_t pushes = 0;
  uint64_t samples_pushed = 0;
  uint64_t underruns = 0;
  uint32_t min_queued = UINT32_MAX;
  uint32_t max_queued = 0;
  double sum_squares = 0;
  int peak = 0;
  size_t nonzero = 0;
  size_t window_samples = 0;
};

struct HostWindowImpl {
  // SDL objects
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Texture* sharp_target = nullptr;
  int sharp_w = 0, sharp_h = 0;
  bool sharp_fallback_reported = false;
  // audio
  SDL_AudioDeviceID audio_device = 0;
  std::string audio_device_name;
  // controller
  SDL_GameController* controller = nullptr;
  SDL_JoystickID controller_id = -1;
  bool controller_gyro = false;
  // device gyro
  SDL_Sensor* gyro_sensor = nullptr;
  bool gyro_reported = false;
  // touch pointers
  TouchPointerSlot touch_slots[kHostTouchSlots];
  // touch pad settings
  bool pad_available = false;
  bool pad_shown = false;
  bool visibility_saved = false;
  bool toggle_custom = false;
  float toggle_x = 0, toggle_y = 0;
  std::string config_folder;
  // touch policy
  bool touch_policy_game = false;
  uint32_t touch_claims = 0;
  bool touch_emulation = false;
  // metrics
  float touch_px_per_mm = kDefaultPxPerMm;
  float display_px_per_mm = kDefaultPxPerMm;
  bool touch_dpi_forced = false;
  int inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
  int margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  // layout cache
  int drawable_w = 0, drawable_h = 0;
  PresentationLayout layout;
  // overlay
  HostOverlayCallback overlay_callback;
  // view flags
  bool top_anchor = false;
  bool insets_forced = false;
  bool background = false;
  // audio output state
  AudioResampler resampler;
  bool resampler_ready = false;
  SDL_mutex* audio_mutex = nullptr;
  bool audio_direct = false;
  bool direct_playing = false;
  int device_rate = 65536;
  uint32_t input_rate = kGuestAudioResetRate;  // rate of the blocks the device or resampler is fed at
  AudioProbeStats audio_stats;
  std::vector<int16_t> audio_scratch;
  bool queue_failure_reported = false;
  // colour
  std::unique_ptr<LcdColorLut> lut;
  std::vector<uint8_t> scratch;
  // logical view
  int logical_w = 240, logical_h = 160;
  bool extended = false;
  bool adaptive = false;
  bool resizable = false;
  bool linear_texture = false;
  bool sharp = false;
  // key map, hotkeys, assist
  KeyBindings bindings = default_key_bindings();
  // rewind repeat
  bool rewind_held = false;
  uint32_t rewind_next_ms = 0;
  // window settings
  int scale = 1;
  int fullscreen_mode = 0;
  int volume = 100;
  // title
  bool show_fps = false;
  std::string base_title;
  uint32_t fps_window_start = 0;
  uint32_t fps_frames = 0;
  // cadence
  PresentCadenceLog cadence;
  // seams
  SdlInputSource sdl_input{this};
  HostInputSource* input = &sdl_input;
  HostClock clock = nullptr;
  void* clock_user = nullptr;
};

inline HostWindowImpl* host_impl(HostWindow& w) {
  return w.ok ? w.impl.get() : nullptr;
}
inline const HostWindowImpl* host_impl(const HostWindow& w) {
  return w.ok ? w.impl.get() : nullptr;
}

uint32_t host_ticks(const HostWindowImpl& impl);
// Opens the controller at `device_index`, or the first one that opens when it is negative.
void host_open_controller(HostWindowImpl& impl, int device_index);
void host_close_controller(HostWindowImpl& impl);
void host_log_display_mode(HostWindowImpl& impl, const char* label);

PresentationLayout compute_presentation_layout(HostWindowImpl& impl, int* drawable_w, int* drawable_h);
// The layout rules on their own, for a drawable of w x h.
PresentationLayout layout_for_drawable(int w, int h, int logical_w, int logical_h, bool extended,
                                       bool adaptive, bool top_anchor, int inset_top);
bool host_prepare_sharp_target(HostWindowImpl& impl, int k);
ViewGeometry host_view_geometry(const HostWindowImpl& impl);

// "%s — %.1f fps" within 191 bytes, cut at a character boundary of the UTF-8 base title.
std::string fps_title(const std::string& base, double fps);
// The whole title as UTF-8, in every name the window system keeps.
void host_set_window_title(HostWindowImpl& impl, const char* title);

void cadence_print_stats(const PresentCadenceLog& log);
bool cadence_write_csv(const PresentCadenceLog& log);

// Opens the audio device for `impl.audio_direct`'s mode; false leaves the run silent.
bool host_open_audio(HostWindowImpl& impl);
void host_close_audio(HostWindowImpl& impl);

}  // namespace tessarine
