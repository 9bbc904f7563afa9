// The game window of a windowed run: SDL2 window and renderer, presentation with LCD colour models and
// scaling, the event pump that condenses input into HostEvents, the on-screen touch pad and audio output.
// Every operation checks the handle and does nothing (or returns its default) without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/host_input.h"
#include "host/key_bindings.h"
#include "host/view_geometry.h"

namespace tessarine {

class HostOverlay;
struct HostWindowImpl;

struct HostWindow {
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool ok = false;
  std::unique_ptr<HostWindowImpl> impl;
};

// What one event poll reports to the run driver.
struct HostEvents {
  bool quit = false;
  uint16_t keyinput = 0x3FF;  // active low: A B Select Start Right Left Up Down R L
  int32_t save_slot = 0;
  int32_t load_slot = 0;
  bool solar_brighter = false;
  bool solar_dimmer = false;
  bool solar_live = false;
  bool fast_forward = false;
  bool rewind_step = false;
  bool toggle_fullscreen = false;
  bool pause = false;
  bool window_bigger = false;
  bool window_smaller = false;
  bool volume_up = false;
  bool volume_down = false;
  bool display_perf = false;
  int32_t mouse_dx = 0;
  bool mouse_drag = false;
  float gyro_z = 0.0f;
  bool background = false;
  bool terminating = false;
};

using HostOverlayCallback = std::function<void(HostOverlay&)>;

bool host_window_init(HostWindow& w, int scale, int width, int height, const char* title,
                      const char* screen_model, bool linear_filter, bool sharp_filter, bool adaptive,
                      bool resizable);
void host_window_destroy(HostWindow& w);

// Reads the key map, hotkeys and assist bindings from the resolved keybinds.ini and config.ini.
void host_window_load_bindings(HostWindow& w, const BindingPaths& paths, bool assist_tools_default,
                               int fast_forward_multiplier_default);
void host_window_set_touch_policy(HostWindow& w, bool game_policy, uint32_t claims, int default_pad,
                                  bool emulation);
void host_window_load_touch_config(HostWindow& w, const char* folder);

void host_window_step_scale(HostWindow& w, int delta);
void host_window_set_fullscreen(HostWindow& w, int mode);
int host_window_fullscreen_mode(const HostWindow& w);
void host_window_set_show_fps(HostWindow& w, bool show);
bool host_window_show_fps(const HostWindow& w);
void host_window_set_volume(HostWindow& w, int volume);
int host_window_volume(const HostWindow& w);
int host_window_fast_forward_multiplier(const HostWindow& w);
bool host_window_assist_tools_enabled(const HostWindow& w);
bool host_window_touch_pad_visible(const HostWindow& w);
float host_window_px_per_mm(const HostWindow& w);
void host_window_set_overlay_callback(HostWindow& w, HostOverlayCallback callback);
void host_window_set_top_anchor(HostWindow& w, bool top_anchor);
void host_window_set_view_margins(HostWindow& w, int left, int right, int top, int bottom);
bool host_window_resize_texture(HostWindow& w, int width, int height);
bool host_window_drawable_size(HostWindow& w, int* width, int* height);

// Takes the system's events in without consuming any, so the window keeps answering while the guest runs
// long stretches between frames.
void host_window_pump_system_events(HostWindow& w);

// One guest frame: logical width x height RGB888 pixels, rows packed.
void host_window_present(HostWindow& w, const uint8_t* rgb);
HostEvents host_window_pump_events(HostWindow& w);
bool host_window_suspend(HostWindow& w);

// One block of mono samples at `rate` Hz, the rate the APU handed over with the block.
void host_window_push_audio(HostWindow& w, const int16_t* samples, size_t count, uint32_t rate);
void host_window_audio_callback(void* user, uint8_t* stream, int length);
// How many samples the frame body pops from the APU per presented frame at `rate`: two frames' worth, so a
// backlog drains, but never more than 2,048.
size_t host_audio_pop_size(uint32_t rate);

// Replaces the held-input source (null: SDL's devices again). The source must outlive its use.
void host_window_set_input_source(HostWindow& w, HostInputSource* source);
// Replaces the millisecond clock of the rewind repeat and the fps title (null: SDL_GetTicks).
void host_window_set_clock(HostWindow& w, HostClock clock, void* user);
// The rendered picture as RGB888 rows, read back from the renderer after a present.
bool host_window_read_pixels(HostWindow& w, std::vector<uint8_t>* rgb, int* width, int* height);

}  // namespace tessarine
