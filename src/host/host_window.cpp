// The window's creation, teardown and small setters.
#include "host/host_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_window_impl.h"
#include "runtime/env.h"

namespace tessarine {

// Constructor and destructor are defined here because the header only forward-declares
// HostWindowImpl, and the unique_ptr needs the complete type to delete it.
HostWindow::HostWindow() = default;
HostWindow::~HostWindow() {
  host_window_destroy(*this);
}

namespace {

constexpr int kMaxScale = 8;

// Only a video failure stops the window from opening; without audio, controllers or sensors the
// failure is logged and start-up goes on.
bool start_subsystems() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
    return false;
  }
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
  const Uint32 pads = SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;
  // SDL_WasInit returns the subset of the mask that is running, so comparing with the whole mask
  // catches the case where just one of the two is up.
  if (SDL_WasInit(pads) != pads) {
    // The hints have to be in place before the controller subsystem starts. Default priority lets
    // a value set elsewhere, such as in the environment, win.
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(pads) != 0)
      std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
  }
  return true;
}

void read_environment(HostWindowImpl& impl) {
  impl.pad_available = env_flag_on("TESSARINE_TOUCH_CONTROLS");
  impl.pad_shown = impl.pad_available;
  const char* insets = env_value("TESSARINE_SAFE_INSETS");
  int l = 0, t = 0, r = 0, b = 0;
  // All four numbers are needed: "0,24,0,12" sets top 24 and bottom 12, while "0,24" changes
  // nothing. Negative values become 0.
  if (insets && std::sscanf(insets, "%d,%d,%d,%d", &l, &t, &r, &b) == 4) {
    impl.inset_left = std::max(l, 0);
    impl.inset_top = std::max(t, 0);
    impl.inset_right = std::max(r, 0);
    impl.inset_bottom = std::max(b, 0);
    impl.insets_forced = true;
  }
}

// Derives two densities from the display's DPI. The environment override changes the touch density
// alone; the display density stays with what SDL reported.
void read_metrics(HostWindowImpl& impl) {
  const int display = SDL_GetWindowDisplayIndex(impl.window);
  float dpi = 0;
  // A failed query or a value under 40 falls back to 96 DPI, which is 96 / 25.4, about 3.78 pixels
  // per millimetre.
  if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi < 40) dpi = 96;
  impl.display_px_per_mm = dpi / 25.4f;
  float touch_dpi = dpi;
  if (const char* forced = env_value("TESSARINE_TOUCH_DPI")) {
    char* end = nullptr;
    const double v = std::strtod(forced, &end);
    // Text without a leading number leaves end at the start and is ignored, as is a value under
    // 40. "160" gives about 6.3 pixels per millimetre.
    if (end != forced && v >= 40) {
      touch_dpi = static_cast<float>(v);
      impl.touch_dpi_forced = true;
    }
  }
  impl.touch_px_per_mm = touch_dpi / 25.4f;
}

// Tries up to three renderers in turn: accelerated with vsync if requested, accelerated without
// it, then software. TESSARINE_NO_VSYNC overrides TESSARINE_VSYNC.
bool create_renderer(HostWindowImpl& impl) {
  const bool vsync = env_flag_on("TESSARINE_VSYNC") && !env_flag_on("TESSARINE_NO_VSYNC");
  impl.renderer =
      SDL_CreateRenderer(impl.window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
  if (!impl.renderer && vsync) {
    std::fprintf(
        stderr,
        "host_window: synchronized renderer unavailable; falling back to unsynchronized presentation: %s\n",
        SDL_GetError());
    impl.renderer = SDL_CreateRenderer(impl.window, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!impl.renderer) impl.renderer = SDL_CreateRenderer(impl.window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl.renderer) {
    std::fprintf(stderr, "host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
    return false;
  }
  // The flags are read back from the renderer, so the log shows whether vsync was granted, not
  // whether it was requested.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl.renderer, &info);
  std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n",
               info.name ? info.name : "unknown", info.flags,
               (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no", impl.adaptive ? " (adaptive)" : "",
               impl.sharp            ? "sharp"
               : impl.linear_texture ? "linear"
                                     : "nearest");
  host_log_display_mode(impl, "open");
  return true;
}

void open_device_gyro(HostWindowImpl& impl) {
  const int n = SDL_NumSensors();
  for (int i = 0; i < n; ++i) {
    // The first gyro in the list is the only one tried; if it does not open, gyro_sensor stays
    // null and the readers return false.
    if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
    impl.gyro_sensor = SDL_SensorOpen(i);
    if (impl.gyro_sensor) {
      const char* name = SDL_SensorGetName(impl.gyro_sensor);
      std::fprintf(stderr, "host_window: device gyro=%s\n", name ? name : "available");
    }
    return;
  }
}

// Later choices override earlier ones: raw, then the caller's name, then TESSARINE_SCREEN. A name
// that does not parse leaves the previous choice standing.
void choose_screen_model(HostWindowImpl& impl, const char* name) {
  ScreenModel model = ScreenModel::raw;
  if (name)
    if (auto m = parse_screen_model(name, std::strlen(name))) model = *m;
  if (const char* env = env_value("TESSARINE_SCREEN"))
    if (auto m = parse_screen_model(env, std::strlen(env))) model = *m;
  impl.lut = std::make_unique<LcdColorLut>(build_lcd_lut({model, -1.0, ColorTarget::srgb}));
  // An identity table needs no converted copy of the frame, so the buffer stays empty. Otherwise
  // it holds three bytes per pixel, 115,200 for 240x160. Logical width and height must be set
  // before this runs.
  if (!impl.lut->identity) impl.scratch.assign(static_cast<size_t>(impl.logical_w) * impl.logical_h * 3, 0);
}

// Without the flag the ring stays unallocated and enabled stays false, which also keeps
// host_window_destroy from writing a CSV.
void enable_cadence(HostWindowImpl& impl) {
  if (!env_flag_on("TESSARINE_PRESENT_CADENCE")) return;
  PresentCadenceLog& log = impl.cadence;
  log.enabled = true;
  log.ring.assign(kCadenceRing, PresentCadenceRecord{});
  log.frequency = SDL_GetPerformanceFrequency();
  const char* path = env_value("TESSARINE_PRESENT_CADENCE_DUMP");
  log.csv_path = path && *path ? path : "_present_cadence.csv";
}

// Runs from dependents to owners: destroying a renderer frees its textures, so they must go first,
// and the window goes last. The null checks let it clean up after a half-finished init.
void release(HostWindowImpl& impl) {
  if (impl.sharp_target) SDL_DestroyTexture(impl.sharp_target);
  if (impl.texture) SDL_DestroyTexture(impl.texture);
  if (impl.renderer) SDL_DestroyRenderer(impl.renderer);
  if (impl.window) SDL_DestroyWindow(impl.window);
  impl.sharp_target = impl.texture = nullptr;
  impl.renderer = nullptr;
  impl.window = nullptr;
}

}  // namespace

uint32_t host_ticks(const HostWindowImpl& impl) {
  return impl.clock ? impl.clock(impl.clock_user) : SDL_GetTicks();
}

void host_log_display_mode(HostWindowImpl& impl, const char* label) {
  const int display = SDL_GetWindowDisplayIndex(impl.window);
  SDL_DisplayMode mode{};
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
  std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", label, display, mode.w, mode.h,
               mode.refresh_rate);
}

void host_open_controller(HostWindowImpl& impl, int device_index) {
  // A negative index scans all joysticks; index 2 gives the range 2 to 3 and so tries that device
  // alone.
  const int first = device_index < 0 ? 0 : device_index;
  const int last = device_index < 0 ? SDL_NumJoysticks() : device_index + 1;
  for (int i = first; i < last; ++i) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(i);
    if (!pad) continue;
    // The handle is overwritten, not closed, so an earlier controller has to be closed with
    // host_close_controller first.
    impl.controller = pad;
    // SDL's removal events name a controller by instance id, whereas the device index can shift as
    // pads come and go.
    impl.controller_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // True only if the pad has a gyro and SDL agreed to switch it on.
    impl.controller_gyro = SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) &&
                           SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown",
                 static_cast<int>(impl.controller_id), impl.controller_gyro ? "enabled" : "unavailable");
    return;
  }
}

void host_close_controller(HostWindowImpl& impl) {
  if (!impl.controller) return;
  // The sensor is switched off while the handle is still valid; afterwards the fields return to
  // their defaults, so a second call does nothing.
  if (impl.controller_gyro) SDL_GameControllerSetSensorEnabled(impl.controller, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(impl.controller);
  impl.controller = nullptr;
  impl.controller_id = -1;
  impl.controller_gyro = false;
}

// Builds the record in a local pointer and hands it to w only at the end, so a failed start leaves
// w unchanged. Order matters: the window comes before its metrics and renderer, and the renderer
// before the texture.
bool host_window_init(HostWindow& w, int scale, int width, int height, const char* title,
                      const char* screen_model, bool linear_filter, bool sharp_filter, bool adaptive,
                      bool resizable) {
  // A window that is already open is kept as it is, and the new arguments are ignored.
  if (w.ok) return true;
  // Bounded like the scale-step setter, so a large "--scale" cannot overflow the window size.
  scale = std::clamp(scale, 1, kMaxScale);
  if (width < 1) width = 240;
  if (height < 1) height = 160;
  if (!start_subsystems()) return false;

  auto impl = std::make_unique<HostWindowImpl>();
  impl->logical_w = width;
  impl->logical_h = height;
  // Any size other than 240x160 counts as extended, which makes the window resizable and turns off
  // SDL's logical scaling below.
  impl->extended = width != 240 || height != 160;
  impl->adaptive = adaptive;
  impl->resizable = resizable;
  // Sharp takes precedence when both filters are requested.
  impl->linear_texture = linear_filter && !sharp_filter;
  impl->sharp = sharp_filter;
  impl->scale = scale;
  impl->base_title = title && *title ? title : "tessarine";
  read_environment(*impl);
  impl->bindings = default_key_bindings();

  // SDL applies this hint to textures as they are created, so it is set before the first one.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear_filter ? "linear" : "nearest");
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (impl->extended || adaptive || resizable) flags |= SDL_WINDOW_RESIZABLE;
  impl->window = SDL_CreateWindow(impl->base_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  scale * width, scale * height, flags);
  if (!impl->window) {
    std::fprintf(stderr, "host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  read_metrics(*impl);
  if (!create_renderer(*impl)) {
    release(*impl);
    return false;
  }
  enable_cadence(*impl);
  // Extended and adaptive views draw in real output pixels with black as the clear colour. The
  // fixed view lets SDL scale and letterbox the logical size.
  if (impl->extended || impl->adaptive)
    SDL_SetRenderDrawColor(impl->renderer, 0, 0, 0, 255);
  else
    SDL_RenderSetLogicalSize(impl->renderer, width, height);

  impl->texture =
      SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!impl->texture) {
    std::fprintf(stderr, "host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
    release(*impl);
    return false;
  }
  SDL_SetTextureScaleMode(impl->texture, impl->linear_texture ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);

  host_open_controller(*impl, -1);
  open_device_gyro(*impl);
  impl->audio_direct = env_flag_on("TESSARINE_AUDIO_DIRECT");
  host_open_audio(*impl);
  choose_screen_model(*impl, screen_model);

  // After the renderer, which may have recreated the window.
  host_set_window_title(*impl, impl->base_title.c_str());
  // Moving the pointer does not move the record, so the address its sdl_input took at
  // construction, and the input pointer to that member, stay valid. Until ok is set, host_impl
  // returns null.
  w.impl = std::move(impl);
  w.ok = true;
  return true;
}

// Looks at w.impl directly, not through host_impl. A repeated call, such as the destructor's after
// an explicit destroy, finds no record and just clears ok.
void host_window_destroy(HostWindow& w) {
  HostWindowImpl* impl = w.impl.get();
  if (!impl) {
    w.ok = false;
    return;
  }
  // The log lives in the record, so it is written out before anything is torn down.
  if (impl->cadence.enabled) cadence_write_csv(impl->cadence);
  host_close_audio(*impl);
  host_close_controller(*impl);
  if (impl->gyro_sensor) SDL_SensorClose(impl->gyro_sensor);
  impl->gyro_sensor = nullptr;
  release(*impl);
  w.impl.reset();
  w.ok = false;
}

void host_window_load_bindings(HostWindow& w, const BindingPaths& paths, bool assist_tools_default,
                               int fast_forward_multiplier_default) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  load_key_bindings(impl->bindings, paths, assist_tools_default, fast_forward_multiplier_default);
}

void host_window_step_scale(HostWindow& w, int delta) {
  HostWindowImpl* impl = host_impl(w);
  // Fullscreen ignores scale steps, so the stored scale still describes the windowed size.
  if (!impl || impl->fullscreen_mode != 0) return;
  // Scale 3 at 240x160 gives a 720x480 window. At the limit, 8 plus 1 clamps back to 8 and the
  // window is neither resized nor recentred.
  const int scale = std::clamp(impl->scale + delta, 1, kMaxScale);
  if (scale == impl->scale) return;
  impl->scale = scale;
  SDL_SetWindowSize(impl->window, scale * impl->logical_w, scale * impl->logical_h);
  SDL_SetWindowPosition(impl->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void host_window_set_fullscreen(HostWindow& w, int mode) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  // The clamp also keeps the index inside the two tables: 0 windowed, 1 borderless desktop, 2
  // exclusive.
  mode = std::clamp(mode, 0, 2);
  if (mode == impl->fullscreen_mode) return;
  static constexpr Uint32 kFlags[3] = {0, SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN};
  static constexpr const char* kLabels[3] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};
  // The mode is stored only after SDL accepts the switch, so a refusal keeps reporting the old
  // mode and can be tried again.
  if (SDL_SetWindowFullscreen(impl->window, kFlags[mode]) != 0) return;
  impl->fullscreen_mode = mode;
  host_log_display_mode(*impl, kLabels[mode]);
}

int host_window_fullscreen_mode(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->fullscreen_mode : 0;
}

void host_window_set_show_fps(HostWindow& w, bool show) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  impl->show_fps = show;
  // Clearing both counters drops frames counted under the earlier setting. Hiding the figure also
  // puts the plain title back.
  impl->fps_window_start = 0;
  impl->fps_frames = 0;
  if (!show) host_set_window_title(*impl, impl->base_title.c_str());
}

bool host_window_show_fps(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->show_fps : false;
}

void host_window_set_volume(HostWindow& w, int volume) {
  if (HostWindowImpl* impl = host_impl(w)) impl->volume = std::clamp(volume, 0, 100);
}

int host_window_volume(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  // Without a window the getters return fixed fallbacks; 100 here matches the record's own
  // default.
  return impl ? impl->volume : 100;
}

int host_window_fast_forward_multiplier(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->bindings.fast_forward_multiplier : 4;
}

bool host_window_assist_tools_enabled(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->bindings.assist_tools : true;
}

bool host_window_touch_pad_visible(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->pad_shown : false;
}

float host_window_px_per_mm(const HostWindow& w) {
  const HostWindowImpl* impl = host_impl(w);
  return impl ? impl->touch_px_per_mm : kDefaultPxPerMm;
}

void host_window_set_overlay_callback(HostWindow& w, HostOverlayCallback callback) {
  if (HostWindowImpl* impl = host_impl(w)) impl->overlay_callback = std::move(callback);
}

void host_window_set_top_anchor(HostWindow& w, bool top_anchor) {
  if (HostWindowImpl* impl = host_impl(w)) impl->top_anchor = top_anchor;
}

void host_window_set_view_margins(HostWindow& w, int left, int right, int top, int bottom) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  // Margins are stored as given, with no clamping, unlike the insets from the environment.
  impl->margin_left = left;
  impl->margin_right = right;
  impl->margin_top = top;
  impl->margin_bottom = bottom;
}

void host_window_set_input_source(HostWindow& w, HostInputSource* source) {
  // The record only borrows the source; null points it back at its own sdl_input, so input is
  // never null.
  if (HostWindowImpl* impl = host_impl(w)) impl->input = source ? source : &impl->sdl_input;
}

void host_window_set_clock(HostWindow& w, HostClock clock, void* user) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  // host_ticks passes user to the clock on each call, so what it points to must last as long as
  // the clock is installed. A null clock makes user unused.
  impl->clock = clock;
  impl->clock_user = user;
}

bool host_window_read_pixels(HostWindow& w, std::vector<uint8_t>* rgb, int* width, int* height) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl || !rgb) return false;
  // The whole target, outside any logical size the renderer scales to.
  int lw = 0, lh = 0;
  // The logical size and viewport are saved first because both are changed for the read and must
  // be put back for the next present.
  SDL_RenderGetLogicalSize(impl->renderer, &lw, &lh);
  SDL_Rect viewport{};
  SDL_RenderGetViewport(impl->renderer, &viewport);
  SDL_RenderSetLogicalSize(impl->renderer, 0, 0);
  SDL_RenderSetViewport(impl->renderer, nullptr);
  int ow = 0, oh = 0;
  // A failed query or an empty output leaves rgb untouched.
  bool ok = SDL_GetRendererOutputSize(impl->renderer, &ow, &oh) == 0 && ow > 0 && oh > 0;
  if (ok) {
    // Rows are packed at three bytes per pixel: 720x480 needs 1,036,800 bytes with a pitch of
    // 2,160. The cast makes the product size_t from the start.
    rgb->assign(static_cast<size_t>(ow) * oh * 3, 0);
    ok = SDL_RenderReadPixels(impl->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(), ow * 3) == 0;
  }
  SDL_RenderSetLogicalSize(impl->renderer, lw, lh);
  // With a logical size in force SDL works out the viewport itself, so the saved one is put back
  // only when there was none.
  if (lw == 0) SDL_RenderSetViewport(impl->renderer, &viewport);
  // The size pointers are optional and are written even on failure, so the return value decides
  // whether the pixels count.
  if (width) *width = ow;
  if (height) *height = oh;
  return ok;
}

}  // namespace tessarine
