// The launcher window: SDL video, the OpenGL context, textures and the ImGui backends.
#include "vui/platform.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "runtime/env.h"

namespace {

// Opens the launcher's window with an OpenGL 3.3 core context, fits and scales it to the display,
// and carries images and ImGui frames to it. The sizes and scales in vui_platform come from
// vui_platform_update_scale, and the frame, render and read-back functions use those stored
// values, so a resize must be followed by an update. Opening comes first, then the ImGui backends,
// which need the window and the context. Textures need the context too, so textures and backends
// are released before vui_platform_close.
constexpr int32_t kBoundsMargin = 64;  // usable bounds less this each way is the room for a new window
constexpr int32_t kMinFittedWidth = 820;
constexpr int32_t kMinFittedHeight = 600;

// A forced size replaces the real display's bounds and places them at the origin, whatever display
// was asked for.
bool usable_bounds(int display, SDL_Rect* bounds) {
  int32_t width = 0;
  int32_t height = 0;
  if (vui_forced_bounds(&width, &height)) {
    *bounds = {0, 0, width, height};
    return true;
  }
  return SDL_GetDisplayUsableBounds(display, bounds) == 0;
}

// 96 DPI counts as scale 1, so 144 gives 1.5. Zero means unknown, which vui_scale_for passes over
// because it is not above 1.
float display_dpi_scale(SDL_Window* window) {
  const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  float hdpi = 0.0f;
  if (SDL_GetDisplayDPI(display < 0 ? 0 : display, nullptr, &hdpi, nullptr) != 0 || hdpi <= 0.0f) return 0.0f;
  return hdpi / 96.0f;
}

void center_window(SDL_Window* window, const SDL_Rect& bounds, int32_t width, int32_t height, int top,
                   int left, int bottom, int right) {
  SDL_SetWindowSize(window, width, height);
  // The size excludes the borders, so they are counted separately: a 1280 px window with 1 px
  // borders in 1920 px starts at 1 + (1920 - 1280 - 2) / 2 = 320. The max keeps an oversized
  // window's top left corner inside the bounds.
  const int x = bounds.x + left + std::max(0, (bounds.w - width - left - right) / 2);
  const int y = bounds.y + top + std::max(0, (bounds.h - height - top - bottom) / 2);
  SDL_SetWindowPosition(window, x, y);
}

// Takes an unscaled size and multiplies it by content_scale, so 1280x720 at 1.5 asks for
// 1920x1080. The scale must have been updated beforehand.
void place_window(vui_platform* p, int32_t width, int32_t height) {
  const float scale = p->content_scale > 0.0f ? p->content_scale : 1.0f;
  const int32_t scaled_width = static_cast<int32_t>(std::lround(width * scale));
  const int32_t scaled_height = static_cast<int32_t>(std::lround(height * scale));
  SDL_Rect bounds = {};
  const int display = SDL_GetWindowDisplayIndex(p->window);
  if (!usable_bounds(display < 0 ? 0 : display, &bounds)) {
    // At scale 1 the window already has the size it was created with.
    if (scale != 1.0f) {
      SDL_SetWindowSize(p->window, scaled_width, scaled_height);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    vui_platform_update_scale(p);
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  // 16 px on each side, scaled: at 1.5 that is 24 px a side and 48 in total.
  const int margin = 2 * static_cast<int>(16.0f * scale);
  const int room_width = bounds.w - margin - left - right;
  const int room_height = bounds.h - margin - top - bottom;
  // A room of zero or less cannot be clamped to, so that case keeps the requested size.
  if ((scaled_width <= room_width && scaled_height <= room_height) || room_width <= 0 || room_height <= 0) {
    center_window(p->window, bounds, scaled_width, scaled_height, top, left, bottom, right);
  } else {
    // The reduced size is set before maximising, so the window also fits once it is restored.
    center_window(p->window, bounds, std::min(scaled_width, room_width), std::min(scaled_height, room_height),
                  top, left, bottom, right);
    SDL_MaximizeWindow(p->window);
  }
  vui_platform_update_scale(p);
}

}  // namespace

// Shrinks a size to fit, never enlarging one that already does. In 1366x768 the room is 1302x704,
// so 1600x900 is scaled by 704 / 900 to 1252x704. Sizes or bounds too small to work with leave the
// values unchanged.
void vui_fit_to_bounds(int32_t bounds_width, int32_t bounds_height, int32_t* width, int32_t* height) {
  if (bounds_width <= kBoundsMargin || bounds_height <= kBoundsMargin || *width <= 0 || *height <= 0) return;
  const int32_t room_width = bounds_width - kBoundsMargin;
  const int32_t room_height = bounds_height - kBoundsMargin;
  if (*width <= room_width && *height <= room_height) return;
  // The smaller ratio is the one that makes both sides fit while keeping the proportions.
  const double ratio =
      std::min(static_cast<double>(room_width) / *width, static_cast<double>(room_height) / *height);
  int32_t fitted_width = static_cast<int32_t>(std::lround(*width * ratio));
  int32_t fitted_height = static_cast<int32_t>(std::lround(*height * ratio));
  // The minimum size applies from bounds of 884x664 upwards, where it still leaves the margin. It
  // may change the proportions.
  if (bounds_width >= kMinFittedWidth + kBoundsMargin && bounds_height >= kMinFittedHeight + kBoundsMargin) {
    fitted_width = std::max(fitted_width, kMinFittedWidth);
    fitted_height = std::max(fitted_height, kMinFittedHeight);
  }
  *width = std::min(fitted_width, room_width);
  *height = std::min(fitted_height, room_height);
}

vui_scale vui_scale_for(int32_t window_width, int32_t window_height, int32_t drawable_width,
                        int32_t drawable_height, float dpi_scale, float forced) {
  vui_scale s = {1.0f, window_width, window_height, 1.0f};
  const float ratio = window_width > 0 ? static_cast<float>(drawable_width) / window_width : 1.0f;
  // The small tolerance keeps rounding noise from passing for a high-DPI drawable. A real ratio,
  // such as 2880 / 1440 = 2, goes before the reported DPI.
  if (ratio > 1.001f) {
    s.content_scale = ratio;
  } else if (dpi_scale > std::max(ratio, 1.0f)) {
    s.content_scale = dpi_scale;
  } else {
    s.content_scale = ratio > 0.0f ? ratio : 1.0f;
  }
  if (s.content_scale <= 0.0f) s.content_scale = 1.0f;
  // A forced scale overrides both measured ones; 0, meaning none, falls outside the range.
  if (forced > 1.0f && forced <= 4.0f) s.content_scale = forced;
  // The system scales a high-DPI window by itself unless window and drawable are the same size.
  if (s.content_scale > 1.0f && (window_width == drawable_width || forced > 1.0f)) {
    // A 1920x1080 window with an equal drawable at scale 1.5 is laid out as 1280x720 with
    // pixel_scale 1920 / 1280 = 1.5. The lower limit of 1 prevents a division by zero for an empty
    // window.
    s.logical_width = std::max(1, static_cast<int32_t>(drawable_width / s.content_scale));
    s.logical_height = std::max(1, static_cast<int32_t>(drawable_height / s.content_scale));
    s.pixel_scale = static_cast<float>(window_width) / s.logical_width;
  }
  return s;
}

// Returns 0 for no forced scale: unset, not a number, 1 or less, or above 4. Text after the number
// is ignored, so "1.5x" gives 1.5.
float vui_forced_scale() {
  const char* value = tessarine::env_nonempty_text("KLX_FORCE_SCALE");
  if (!value) return 0.0f;
  char* end = nullptr;
  const float scale = std::strtof(value, &end);
  if (end == value) return 0.0f;
  return scale > 1.0f && scale <= 4.0f ? scale : 0.0f;
}

// Expects the form "1280x720" with both numbers positive. On failure the outputs keep their old
// values.
bool vui_forced_bounds(int32_t* width, int32_t* height) {
  const char* value = tessarine::env_text("KLX_FORCE_USABLE_BOUNDS");
  int w = 0;
  int h = 0;
  if (!value || std::sscanf(value, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool vui_platform_open(vui_platform* p, const char* title, int32_t width, int32_t height) {
  *p = {};
  vui_boot_timing_mark("vui:platform_open:begin");
  // The hints come before SDL_Init because SDL consults them while starting its video and
  // controller parts.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "0");
  // Default priority lets an environment variable or a stronger hint keep its value.
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_version version;
  SDL_GetVersion(&version);
  std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", version.major, version.minor, version.patch,
               SDL_GetRevision());
  // These attributes take effect when the window and context are created, so they must be set
  // before that.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  SDL_Rect bounds = {};
  // Changes the local width and height, which place_window uses again after the window exists.
  if (usable_bounds(0, &bounds)) vui_fit_to_bounds(bounds.w, bounds.h, &width, &height);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (tessarine::env_nonempty("KLX_SCRIPT") && tessarine::env_nonempty("KLX_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  p->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    // vui_platform_close skips handles that are still null, so it can undo a half-finished
    // opening.
    vui_platform_close(p);
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    vui_platform_close(p);
    return false;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  SDL_RaiseWindow(p->window);
  // place_window reads content_scale, which is still zero from the reset until this call.
  vui_platform_update_scale(p);
  place_window(p, width, height);
  vui_boot_timing_mark("vui:platform_open:window+gl_ready");
  return true;
}

// Must run after each change of window size or display. Without a window the stored values stay as
// they are.
void vui_platform_update_scale(vui_platform* p) {
  if (!p->window) return;
  int window_width = 0, window_height = 0;
  SDL_GetWindowSize(p->window, &window_width, &window_height);
  SDL_GL_GetDrawableSize(p->window, &p->drawable_width, &p->drawable_height);
  const vui_scale s = vui_scale_for(window_width, window_height, p->drawable_width, p->drawable_height,
                                    display_dpi_scale(p->window), vui_forced_scale());
  p->content_scale = s.content_scale;
  p->logical_width = s.logical_width;
  p->logical_height = s.logical_height;
  p->pixel_scale = s.pixel_scale;
}

// The size is in SDL's window units and is not multiplied by content_scale, unlike in
// place_window.
void vui_platform_set_size(vui_platform* p, int32_t width, int32_t height) {
  if (!p->window || width <= 0 || height <= 0) return;
  SDL_SetWindowSize(p->window, width, height);
  vui_platform_update_scale(p);
}

void vui_platform_swap(vui_platform* p) {
  if (p->window) SDL_GL_SwapWindow(p->window);
}

void vui_platform_set_icon(vui_platform* p, const char* path) {
  if (!p->window || !path || !*path) return;
  int32_t width = 0, height = 0;
  uint8_t* pixels = vui_image_load_rgba(path, &width, &height);
  if (!pixels) return;
  // The surface borrows the pixels instead of copying them, so they are freed after it. The masks
  // match R, G, B, A byte order on a little-endian machine.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceFrom(pixels, width, height, 32, width * 4, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u);
  if (surface) {
    SDL_SetWindowIcon(p->window, surface);
    SDL_FreeSurface(surface);
  }
  vui_image_free(pixels);
}

void vui_platform_close(vui_platform* p) {
  // The context goes before the window it was made for. Clearing the handles keeps a second call
  // from deleting them twice.
  if (p->gl_context) {
    SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->window) {
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
  }
  SDL_GL_ResetAttributes();
  // Ends SDL for the whole process, controllers included.
  SDL_Quit();
}

void vui_boot_timing_mark(const char* label) {
  using clock = std::chrono::steady_clock;
  // Evaluated at the first call; later changes to the environment have no effect.
  static const bool enabled = [] {
    // The first variable wins whenever it is not empty, even if its value means off.
    const char* name = tessarine::env_nonempty("PSX_LAUNCHER_BOOT_TIMING") ? "PSX_LAUNCHER_BOOT_TIMING" : "KLX_BOOT_TIMING";
    return tessarine::env_flag_on(name);
  }();
  if (!enabled) return;
  static bool started = false;
  static clock::time_point first;
  static clock::time_point previous;
  const clock::time_point now = clock::now();
  if (!started) {
    started = true;
    // The first mark becomes the zero point. Marks at 0, 40 and 100 ms print +0, +40 and +60 with
    // totals 0, 40 and 100.
    first = previous = now;
  }
  const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms(now - previous), ms(now - first),
               label && *label ? label : "?");
  std::fflush(stderr);
  previous = now;
}

// ---- images and textures ----

uint8_t* vui_image_load_rgba(const char* path, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!path || !*path) return nullptr;
  int w = 0, h = 0, channels = 0;
  // Asking for 4 channels gives RGBA whatever the file holds, which the fixed 4-byte steps
  // elsewhere rely on. The caller releases the result with vui_image_free.
  uint8_t* pixels = stbi_load(path, &w, &h, &channels, 4);
  if (!pixels) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return nullptr;
  }
  *width = w;
  *height = h;
  return pixels;
}

void vui_image_free(uint8_t* pixels) {
  if (pixels) stbi_image_free(pixels);
}

// Makes pixels close to the top left one transparent, comparing channel by channel. With key
// 255,0,255 and tolerance 10, the pixel 250,8,246 goes and 240,0,255 stays. A negative tolerance
// changes nothing.
void vui_image_color_key(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance) {
  if (!rgba || width <= 0 || height <= 0 || tolerance < 0) return;
  const uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* px = rgba + i * 4;
    bool within = true;
    for (int c = 0; c < 3; ++c) within = within && std::abs(px[c] - key[c]) <= tolerance;
    if (within) px[3] = 0;
  }
}

namespace {

// Needs a current context. An image that cannot be loaded gives an all-zero texture, which
// vui_texture_free accepts.
vui_texture texture_load(const char* path, int32_t tolerance) {
  vui_texture texture = {};
  int32_t width = 0, height = 0;
  uint8_t* pixels = vui_image_load_rgba(path, &width, &height);
  if (!pixels) return texture;
  vui_image_color_key(pixels, width, height, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // OpenGL has copied the pixels by now, so the buffer can go.
  vui_image_free(pixels);
  texture = {id, width, height};
  return texture;
}

}  // namespace

vui_texture vui_texture_load_plain(const char* path) {
  // The negative tolerance turns the colour key off.
  return texture_load(path, -1);
}

vui_texture vui_texture_load_keyed(const char* path, int32_t tolerance) {
  // Raised to 0 because a negative value would skip keying; 0 still removes exact matches.
  return texture_load(path, tolerance < 0 ? 0 : tolerance);
}

void vui_texture_free(vui_texture* texture) {
  if (!texture) return;
  // Id 0 means no texture. The struct is zeroed afterwards, so freeing it again does nothing.
  if (texture->id) {
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
  }
  *texture = {};
}

// ---- ImGui backends and the frame ----

bool vui_platform_imgui_init(vui_platform* p) {
  if (!ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context)) return false;
  if (!ImGui_ImplOpenGL3_Init("#version 330")) {
    // Undoes the first backend, so a failed start leaves neither running.
    ImGui_ImplSDL2_Shutdown();
    return false;
  }
  return true;
}

void vui_platform_imgui_shutdown() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
}

void vui_platform_imgui_event(const void* sdl_event) {
  ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(sdl_event));
}

void vui_platform_new_frame(vui_platform* p) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Replaces the sizes the SDL backend has just set, so it must follow that call and come before
  // ImGui::NewFrame. A 1920 px drawable with a logical width of 1280 gives a framebuffer scale of
  // 1.5.
  if (p->pixel_scale != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(p->drawable_width) / p->logical_width,
                                        static_cast<float>(p->drawable_height) / p->logical_height);
  }
}

// ImGui::Render must have run for this frame, since its draw data is used here. The viewport is in
// drawable pixels, not logical units.
void vui_platform_render(vui_platform* p, const float clear_rgba[4]) {
  glViewport(0, 0, p->drawable_width, p->drawable_height);
  glClearColor(clear_rgba[0], clear_rgba[1], clear_rgba[2], clear_rgba[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Call after the font atlas has changed, with the context current; the old texture would no longer
// match the glyph positions.
void vui_platform_fonts_changed() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

// Call after rendering and before the swap, because the back buffer's content is undefined once
// swapped. The width and height are written even when it returns false.
bool vui_platform_read_rgb(vui_platform* p, std::vector<uint8_t>* rgb, int32_t* width, int32_t* height) {
  *width = p->drawable_width;
  *height = p->drawable_height;
  rgb->clear();
  if (!p->window || *width <= 0 || *height <= 0) return false;
  const size_t w = static_cast<size_t>(*width);
  const size_t h = static_cast<size_t>(*height);
  std::vector<uint8_t> rgba(w * h * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, *width, *height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  rgb->resize(w * h * 3);
  // GL rows start at the bottom.
  for (size_t y = 0; y < h; ++y) {
    // Flips the image: with 3 rows, output row 0 comes from row 2. The alpha byte is dropped on
    // the way.
    const uint8_t* from = rgba.data() + (h - 1 - y) * w * 4;
    uint8_t* to = rgb->data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      to[x * 3 + 0] = from[x * 4 + 0];
      to[x * 3 + 1] = from[x * 4 + 1];
      to[x * 3 + 2] = from[x * 4 + 2];
    }
  }
  return true;
}
