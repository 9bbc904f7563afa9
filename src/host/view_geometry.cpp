#include "host/view_geometry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/host_window_impl.h"

namespace tessarine {

bool widescreen_view_width(uint32_t extra_columns_per_side, int32_t* width) {
  if (extra_columns_per_side > 1073741703u) return false;
  if (width) *width = static_cast<int32_t>(240 + 2 * extra_columns_per_side);
  return true;
}

ViewSize clamp_extended_view(int32_t requested_width, int32_t game_max_width, bool lift_limit, int32_t absolute_max) {
  const int32_t limit = lift_limit ? absolute_max : std::clamp(game_max_width, 240, absolute_max);
  ViewSize v;
  v.width = std::min(limit, std::max(requested_width, 240));
  v.left = (v.width - 240) / 2;
  v.right = v.width - 240 - v.left;
  return v;
}

namespace {

struct ForcedDrawable {
  bool set = false;
  int w = 0, h = 0;
};

const ForcedDrawable& forced_drawable() {
  static const ForcedDrawable forced = [] {
    ForcedDrawable f;
    const char* text = std::getenv("TESSARINE_FORCE_DRAWABLE");
    if (text && std::sscanf(text, "%dx%d", &f.w, &f.h) == 2 && f.w >= 1 && f.h >= 1) f.set = true;
    return f;
  }();
  return forced;
}

}  // namespace

bool host_window_drawable_size(HostWindow& w, int* width, int* height) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return false;
  int dw = 0, dh = 0;
  if (forced_drawable().set) {
    dw = forced_drawable().w;
    dh = forced_drawable().h;
  } else {
    SDL_GetWindowSize(impl->window, &dw, &dh);
    if ((dw < 1 || dh < 1) && (SDL_GetRendererOutputSize(impl->renderer, &dw, &dh) != 0 || dw < 1 || dh < 1)) return false;
  }
  if (width) *width = dw;
  if (height) *height = dh;
  return true;
}

bool host_window_resize_texture(HostWindow& w, int width, int height) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl || width <= 0 || height <= 0) return false;
  if (width == impl->logical_w && height == impl->logical_h) return true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, impl->linear_texture ? "linear" : "nearest");
  SDL_Texture* texture =
      SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) {
    std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(texture, impl->linear_texture ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_DestroyTexture(impl->texture);
  if (impl->sharp_target) SDL_DestroyTexture(impl->sharp_target);
  impl->sharp_target = nullptr;
  impl->sharp_w = impl->sharp_h = 0;
  impl->texture = texture;
  impl->logical_w = width;
  impl->logical_h = height;
  impl->extended = width != 240 || height != 160;
  if (impl->lut && !impl->lut->identity) impl->scratch.assign(static_cast<size_t>(width) * height * 3, 0);
  return true;
}

}  // namespace tessarine
