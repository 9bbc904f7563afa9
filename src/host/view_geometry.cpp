/*
 * Chooses the size of the game view around the 240x160 base picture and applies it to the renderer
 * and the window. update_resize_view is the driver: it asks the hook, measures the drawable, lets
 * resize_view_size pick a size by density or by aspect ratio, and passes it to apply_view_margins.
 * That step replaces the texture first and then updates the PPU margins, from which the window,
 * the published geometry and the frame copy are brought into line. Nothing is rebuilt when the
 * size is unchanged.
 */
#include "host/view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gba/ppu.h"
#include "gba/ppu/extended_renderer.h"
#include "host/host_window_impl.h"
#include "runtime/env.h"

namespace tessarine {

bool widescreen_view_width(uint32_t extra_columns_per_side, int32_t* width) {
  // The largest accepted count gives 240 + 2 * 1073741703 = 2147483646, which still fits int32_t;
  // one more would overflow. A null width just checks the range.
  if (extra_columns_per_side > 1073741703u) return false;
  if (width) *width = static_cast<int32_t>(240 + 2 * extra_columns_per_side);
  return true;
}

ViewSize clamp_extended_view(int32_t requested_width, int32_t game_max_width, bool lift_limit,
                             int32_t absolute_max) {
  // absolute_max must be at least 240, or the clamp range is invalid. Asking for 400 with a game
  // maximum of 320 gives 320 and margins of 40 and 40, unless the limit is lifted.
  const int32_t limit = lift_limit ? absolute_max : std::clamp(game_max_width, 240, absolute_max);
  ViewSize v;
  v.width = std::min(limit, std::max(requested_width, 240));
  v.left = (v.width - 240) / 2;
  v.right = v.width - 240 - v.left;
  return v;
}

namespace {

// Margins of a size: the left and top halves rounded down.
void split_margins(ViewSize& v) {
  v.left = (v.width - 240) / 2;
  // Taken as the remainder, so the margins plus 240 always add up to the width: 285 splits into 22
  // and 23.
  v.right = v.width - 240 - v.left;
  v.top = (v.height - 160) / 2;
  v.bottom = v.height - 160 - v.top;
}

ViewSize density_view_size(int32_t w, int32_t h, const ResizeViewRule& rule, int32_t wmax, int32_t hmax) {
  ViewSize v;
  // Drawable pixels wanted per logical pixel. The lower bounds keep a zero or tiny setting from
  // blowing up the view.
  const double s = std::max(static_cast<double>(rule.view_density), 0.05) *
                   std::max(static_cast<double>(rule.px_per_mm), 0.25) *
                   std::max(static_cast<double>(rule.view_zoom), 0.25);
  if (w <= 0 || h <= 0) return v;
  const double dw = w, dh = h;
  // The scale is raised until the view fits wmax and hmax, then capped so that at least 240x160
  // remains visible. For 1920x1080 with limits of 480x320, s = 4 gives a 480x270 view; s = 10 is
  // capped at 6.75 and gives 284x160.
  const double m = std::min(std::min(dh / 160.0, dw / 240.0), std::max({s, dw / wmax, dh / hmax}));
  if (m <= 0) return v;
  v.width = std::clamp(static_cast<int32_t>(std::floor(dw / m + 0.5)), 240, wmax);
  v.height = std::clamp(static_cast<int32_t>(std::floor(dh / m + 0.5)), 160, hmax);
  split_margins(v);
  return v;
}

ViewSize aspect_view_size(int32_t w, int32_t h, int32_t wmax, int32_t hmax) {
  ViewSize v;
  const bool positive = w > 0 && h > 0;
  const uint64_t uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  // Height stays at the base while the width follows the aspect ratio, rounded to nearest:
  // 1920x1080 gives 284. The 64-bit operands keep the products from overflowing.
  const uint64_t width = positive ? (uw * 160 + uh / 2) / uh : 240;
  v.width = static_cast<int32_t>(std::clamp<uint64_t>(width, 240, static_cast<uint64_t>(wmax)));
  // The drawable is no wider than the base shape, so the height grows instead: 1080x1920 gives
  // 240x427 if hmax allows it.
  if (positive && v.width == 240) {
    const uint64_t height = (uh * 240 + uw / 2) / uw;
    v.height = static_cast<int32_t>(std::clamp<uint64_t>(height, 160, static_cast<uint64_t>(hmax)));
  }
  split_margins(v);
  return v;
}

struct ForcedDrawable {
  bool set = false;
  int w = 0, h = 0;
};

const ForcedDrawable& forced_drawable() {
  // Parsed on first use and kept, so later changes to the variable have no effect. A value such as
  // 1280x720 counts only if both numbers are at least 1.
  static const ForcedDrawable forced = [] {
    ForcedDrawable f;
    const char* text = env_value("TESSARINE_FORCE_DRAWABLE");
    if (text && std::sscanf(text, "%dx%d", &f.w, &f.h) == 2 && f.w >= 1 && f.h >= 1) f.set = true;
    return f;
  }();
  return forced;
}

}  // namespace

ViewSize resize_view_size(int32_t drawable_w, int32_t drawable_h, const ResizeViewRule& rule) {
  // Bounding the limits here guarantees that the clamps in both sizing functions get a valid
  // range.
  const int32_t wmax = std::clamp(rule.max_width, 240, kViewMaxWidth);
  const int32_t hmax = std::clamp(rule.max_height, 160, kViewMaxHeight);
  return rule.density ? density_view_size(drawable_w, drawable_h, rule, wmax, hmax)
                      : aspect_view_size(drawable_w, drawable_h, wmax, hmax);
}

size_t frame_buffer_bytes(const gba::GbaPpu& ppu) {
  // Three bytes per pixel; without margins this is 240 * 160 * 3 = 115200.
  return size_t{240 + ppu.margin_left + ppu.margin_right} * (160 + ppu.margin_top + ppu.margin_bottom) * 3;
}

bool apply_view_margins(ViewContext& view, const ViewSize& size) {
  gba::GbaPpu& ppu = *view.ppu;
  if (static_cast<uint32_t>(size.width) == 240 + ppu.margin_left + ppu.margin_right &&
      static_cast<uint32_t>(size.height) == 160 + ppu.margin_top + ppu.margin_bottom)
    return false;
  // Done first because it can fail, in which case the PPU margins still match the old texture.
  if (!host_window_resize_texture(*view.window, size.width, size.height)) return false;
  ppu.ppu_set_margins(static_cast<uint32_t>(size.left), static_cast<uint32_t>(size.right),
                      static_cast<uint32_t>(size.top), static_cast<uint32_t>(size.bottom));
  // From here on the margins are read back from the PPU, so the later steps follow what it
  // actually holds rather than what was requested.
  host_window_set_view_margins(*view.window, static_cast<int>(ppu.margin_left),
                               static_cast<int>(ppu.margin_right), static_cast<int>(ppu.margin_top),
                               static_cast<int>(ppu.margin_bottom));
  if (view.refresh_touch_layout) view.refresh_touch_layout();
  if (view.view_width) *view.view_width = static_cast<int32_t>(240 + ppu.margin_left + ppu.margin_right);
  gba::ppu_publish_view(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
  const bool any = (ppu.margin_left | ppu.margin_right | ppu.margin_top | ppu.margin_bottom) != 0;
  if (any && view.on_first_margins && !view.first_margins_told) {
    view.on_first_margins(ppu.margin_left, ppu.margin_right);
    view.first_margins_told = true;
  }
  if (view.publish_geometry) view.publish_geometry();
  // Has to follow the margin change, since the byte count is computed from the PPU. The old
  // picture is dropped and the copy starts out black.
  if (view.frame_copy) view.frame_copy->assign(frame_buffer_bytes(ppu), 0);
  return true;
}

bool update_resize_view(ViewContext& view) {
  if (!view.window || !view.window->ok || !view.ppu) return false;
  bool native = false, top_anchor = false;
  // The hook runs even when resizing is inactive, so the top anchor is still updated.
  if (view.view_hook) {
    view.view_hook(&native, &top_anchor);
    host_window_set_top_anchor(*view.window, top_anchor);
  }
  if (!view.resize_active) return false;
  int w = 0, h = 0;
  if (!host_window_drawable_size(*view.window, &w, &h)) return false;
  ResizeViewRule rule = view.rule;
  // Set on a copy, so the density is fresh on each call and view.rule is left alone.
  rule.px_per_mm = host_window_px_per_mm(*view.window);
  const ViewSize size = native ? ViewSize() : resize_view_size(w, h, rule);
  if (!apply_view_margins(view, size)) return false;
  if (!view.quiet) {
    const gba::GbaPpu& ppu = *view.ppu;
    std::printf("[tessarine:runtime] resize-driven view: drawable=%dx%d logical=%ux%u margins=%u/%u\n", w, h,
                240 + ppu.margin_left + ppu.margin_right, 160 + ppu.margin_top + ppu.margin_bottom,
                ppu.margin_left, ppu.margin_right);
  }
  return true;
}

bool host_window_drawable_size(HostWindow& w, int* width, int* height) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return false;
  int dw = 0, dh = 0;
  if (forced_drawable().set) {
    dw = forced_drawable().w;
    dh = forced_drawable().h;
  } else {
    SDL_GetWindowSize(impl->window, &dw, &dh);
    // The renderer's output size is only a fallback for a window that reports no usable size. If
    // that fails too, the caller's width and height are left untouched.
    if ((dw < 1 || dh < 1) && (SDL_GetRendererOutputSize(impl->renderer, &dw, &dh) != 0 || dw < 1 || dh < 1))
      return false;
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
  // The new texture is created before the old one is destroyed, so a failure leaves the window
  // with a working texture and its old size.
  SDL_Texture* texture =
      SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) {
    std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(texture, impl->linear_texture ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_DestroyTexture(impl->texture);
  // The intermediate target belongs to the old size; clearing the pointer and its dimensions keeps
  // the destroyed texture from being used again.
  if (impl->sharp_target) SDL_DestroyTexture(impl->sharp_target);
  impl->sharp_target = nullptr;
  impl->sharp_w = impl->sharp_h = 0;
  impl->texture = texture;
  impl->logical_w = width;
  impl->logical_h = height;
  impl->extended = width != 240 || height != 160;
  // The scratch buffer is resized only when a colour table that changes something is set, and must
  // match the new texture at three bytes per pixel.
  if (impl->lut && !impl->lut->identity) impl->scratch.assign(static_cast<size_t>(width) * height * 3, 0);
  return true;
}

}  // namespace tessarine
