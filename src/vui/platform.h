// The launcher window's platform: the SDL window with its OpenGL context, scale, textures, the ImGui
// backends and the frame read-back. platform.cpp is the only launcher file that calls SDL video or GL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vui/vui_internal.h"

struct SDL_Window;

struct vui_platform {
  SDL_Window* window;
  void* gl_context;
  int32_t logical_width;
  int32_t logical_height;
  int32_t drawable_width;
  int32_t drawable_height;
  float content_scale;
  float pixel_scale;  // window pixels per logical unit: 1 unless the launcher scales by itself
};

// Opens the window (GL 3.3 core, double buffered) at the size fitted to the usable bounds. False with the
// message printed when SDL, the window or the context fails.
bool vui_platform_open(vui_platform* platform, const char* title, int32_t width, int32_t height);
void vui_platform_close(vui_platform* platform);
void vui_platform_swap(vui_platform* platform);
void vui_platform_set_icon(vui_platform* platform, const char* path);
void vui_platform_update_scale(vui_platform* platform);
void vui_platform_set_size(vui_platform* platform, int32_t width, int32_t height);

// Window fitting, as numbers: the size a window of width x height gets on usable bounds of the given size.
void vui_fit_to_bounds(int32_t bounds_width, int32_t bounds_height, int32_t* width, int32_t* height);
// The content scale and logical size of a window of the given window and drawable sizes. dpi_scale is the
// display's DPI / 96 (0 unknown); forced is KLX_FORCE_SCALE as read (0 unset).
struct vui_scale {
  float content_scale;
  int32_t logical_width;
  int32_t logical_height;
  float pixel_scale;
};
vui_scale vui_scale_for(int32_t window_width, int32_t window_height, int32_t drawable_width,
                        int32_t drawable_height, float dpi_scale, float forced);
// KLX_FORCE_SCALE when it is a number above 1 and at most 4; 0 otherwise.
float vui_forced_scale();
// KLX_FORCE_USABLE_BOUNDS read as "<w>x<h>" with both above 0. False when unset or malformed.
bool vui_forced_bounds(int32_t* width, int32_t* height);

void vui_boot_timing_mark(const char* label);

// Images decoded to RGBA (stb_image); none for an empty path, a failed decode or a side of 0.
uint8_t* vui_image_load_rgba(const char* path, int32_t* width, int32_t* height);
void vui_image_free(uint8_t* pixels);
// Makes every pixel within the tolerance of the top-left pixel's colour transparent.
void vui_image_color_key(uint8_t* rgba, int32_t width, int32_t height, int32_t tolerance);
vui_texture vui_texture_load_plain(const char* path);
vui_texture vui_texture_load_keyed(const char* path, int32_t tolerance);
void vui_texture_free(vui_texture* texture);

// ImGui's SDL2 and OpenGL 3 backends over the window.
bool vui_platform_imgui_init(vui_platform* platform);
void vui_platform_imgui_shutdown();
// Feeds one SDL event (type-erased) to ImGui's SDL backend.
void vui_platform_imgui_event(const void* sdl_event);
// The backends' new frame; the logical size replaces the window size when the launcher scales itself.
void vui_platform_new_frame(vui_platform* platform);
// Clears to the colour, draws ImGui's draw data. The buffers are not swapped.
void vui_platform_render(vui_platform* platform, const float clear_rgba[4]);
// The font atlas changed: upload it again.
void vui_platform_fonts_changed();
// The back buffer as RGB rows from the top, before the swap. False when the window has no size.
bool vui_platform_read_rgb(vui_platform* platform, std::vector<uint8_t>* rgb, int32_t* width,
                           int32_t* height);
