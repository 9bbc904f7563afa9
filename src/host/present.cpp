// Frame presentation: colour model, upload, layout, optional sharp scaling, overlays, present cadence and
// the fps title.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "host/host_window_impl.h"
#include "host/sdl_overlay.h"
#include "host/touch_context.h"
#include "host/touch_pad.h"
#include "platform/files.h"

namespace tessarine {
namespace {

// Gates both the overlay pass and the view geometry passed to the touch code, so the two stay in
// step.
bool touch_features_on(const HostWindowImpl& impl) {
  return impl.pad_available || impl.touch_policy_game || impl.touch_emulation;
}

// Asks the renderer for its output in pixels and falls back to the window size when that fails. On
// a high-density display the two can differ, so callers must not mix them.
void drawable_size(HostWindowImpl& impl, bool window_only, int* w, int* h) {
  if (window_only || SDL_GetRendererOutputSize(impl.renderer, w, h) != 0)
    SDL_GetWindowSize(impl.window, w, h);
}

uint32_t clamp_u32(uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Takes the vector by value so that sorting leaves the caller's order alone. The rank is rounded
// down: with 360 samples, p = 0.95 gives 341.05 and picks entry 341.
uint32_t percentile(std::vector<uint32_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::floor(p * static_cast<double>(v.size() - 1)))];
}

// Called only when the drawable or the layout rectangle changes, which keeps the log from growing
// with each frame.
void log_layout_change(HostWindowImpl& impl, int dw, int dh, const PresentationLayout& l) {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  SDL_GetRendererOutputSize(impl.renderer, &ow, &oh);
  SDL_GetWindowSize(impl.window, &ww, &wh);
  SDL_Rect vp{};
  SDL_RenderGetViewport(impl.renderer, &vp);
  std::fprintf(
      stderr,
      "host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d logical=%dx%d "
      "layout=%d,%d %dx%d\n",
      dw, dh, ow, oh, ww, wh, vp.x, vp.y, vp.w, vp.h, impl.logical_w, impl.logical_h, l.x, l.y, l.width,
      l.height);
  if (!impl.pad_available) return;
  const TouchPadLayout p = touch_pad_layout(impl);
  std::fprintf(stderr,
               "host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f "
               "select=%.0f,%.0f start=%.0f,%.0f\n",
               impl.inset_left, impl.inset_top, impl.inset_right, impl.inset_bottom, p.dpad_x, p.dpad_y,
               p.dpad_reach, p.a_x, p.a_y, p.b_x, p.b_y, p.a_r, p.select.x, p.select.y, p.start.x, p.start.y);
}

void draw_picture(HostWindowImpl& impl) {
  // In this mode the null destination leaves the placement to the renderer's logical size and
  // viewport; impl.layout isn't used for drawing.
  if (!impl.extended && !impl.adaptive) {
    SDL_RenderCopy(impl.renderer, impl.texture, nullptr, nullptr);
    return;
  }
  const PresentationLayout& l = impl.layout;
  if (l.width <= 0 || l.height <= 0) return;
  const SDL_Rect dst{l.x, l.y, l.width, l.height};
  // Sharp scaling takes two steps: the frame is enlarged by a whole factor k into an offscreen
  // target, which is then stretched with linear filtering to the final rectangle. A 240x160 frame
  // in a 1000x667 layout gets k = 4, a 960x640 target. A layout that is already a whole multiple
  // skips this, and so does k below 2, where the first step would enlarge nothing.
  if (impl.sharp) {
    int k = 0;
    if (impl.logical_w > 0 && impl.logical_h > 0 && l.integer_scale == 0)
      k = std::min(l.height / impl.logical_h, l.width / impl.logical_w);
    if (k < 2) k = 0;
    if (k > 0 && host_prepare_sharp_target(impl, k) &&
        SDL_SetRenderTarget(impl.renderer, impl.sharp_target) == 0) {
      const bool copied = SDL_RenderCopy(impl.renderer, impl.texture, nullptr, nullptr) == 0;
      // The window must become the target again even when the copy failed. If any of the three
      // steps fails, control falls through to the plain copy below.
      const bool back = SDL_SetRenderTarget(impl.renderer, nullptr) == 0;
      if (copied && back && SDL_RenderCopy(impl.renderer, impl.sharp_target, nullptr, &dst) == 0) return;
    }
    SDL_SetRenderTarget(impl.renderer, nullptr);
  }
  SDL_RenderCopy(impl.renderer, impl.texture, nullptr, &dst);
}

// Overlays place themselves in drawable pixels, so the renderer's logical size and viewport are
// saved, cleared for the drawing and put back afterwards. Without the restore the next frame would
// be drawn unscaled in the mode that relies on the logical size.
void draw_overlays(HostWindowImpl& impl) {
  if (!impl.overlay_callback && !touch_features_on(impl)) return;
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(impl.renderer, &lw, &lh);
  SDL_Rect viewport{};
  SDL_RenderGetViewport(impl.renderer, &viewport);
  SDL_RenderSetLogicalSize(impl.renderer, 0, 0);
  SDL_RenderSetViewport(impl.renderer, nullptr);
  {
    // The inner scope ends the overlay's life before the renderer state is restored.
    SdlOverlay overlay(&impl, static_cast<uint32_t>(touch_clock_ms()), impl.renderer);
    // The game's callback runs before the pad and its toggle, which are thus drawn later.
    if (impl.overlay_callback) impl.overlay_callback(overlay);
    touch_pad_draw(impl, overlay);
    touch_pad_draw_toggle(impl, overlay);
  }
  SDL_RenderSetLogicalSize(impl.renderer, lw, lh);
  // Has to follow the logical size, because setting that resets the viewport.
  SDL_RenderSetViewport(impl.renderer, &viewport);
  SDL_SetRenderDrawBlendMode(impl.renderer, SDL_BLENDMODE_NONE);
}

// Measures two times per frame: block_us is the time spent inside the present call, gap_us the
// distance from the previous call's start to this one's. At 10,000,000 ticks per second, starts
// 166,667 ticks apart give a gap of 16,666 microseconds.
void present_with_cadence(HostWindowImpl& impl) {
  PresentCadenceLog& log = impl.cadence;
  if (!log.enabled) {
    SDL_RenderPresent(impl.renderer);
    return;
  }
  const uint64_t before = SDL_GetPerformanceCounter();
  SDL_RenderPresent(impl.renderer);
  const uint64_t after = SDL_GetPerformanceCounter();
  PresentCadenceRecord rec;
  rec.counter = before;
  rec.block_us = log.frequency ? clamp_u32((after - before) * 1000000ull / log.frequency) : 0;
  // The first present has no predecessor; its gap of 0 means "not measured" and is left out of the
  // statistics.
  rec.gap_us = log.frequency && log.previous_start
                   ? clamp_u32((before - log.previous_start) * 1000000ull / log.frequency)
                   : 0;
  log.previous_start = before;
  rec.refresh_count = 0;  // no compositor timing on this platform
  rec.fullscreen = impl.fullscreen_mode != 0;
  // `presents` counts on without wrapping and the remainder picks the slot, so a full ring
  // overwrites its oldest record. Both readers rely on record i lying in slot i % kCadenceRing.
  log.ring[log.presents % kCadenceRing] = rec;
  ++log.presents;
  if (log.presents % 360 == 0) cadence_print_stats(log);
}

void update_title(HostWindowImpl& impl) {
  if (!impl.show_fps) return;
  ++impl.fps_frames;
  const uint32_t now = host_ticks(impl);
  // 0 stands for "not started", so the first frame only opens the window.
  if (impl.fps_window_start == 0) impl.fps_window_start = now;
  // Unsigned subtraction stays right when the tick counter wraps.
  const uint32_t elapsed = now - impl.fps_window_start;
  if (elapsed < 500) return;
  // Averages over the real elapsed time, which is at least 500 ms: 30 frames in 500 ms show as
  // 60.0.
  const std::string title = fps_title(impl.base_title, impl.fps_frames * 1000.0 / elapsed);
  host_set_window_title(impl, title.c_str());
  impl.fps_window_start = now;
  impl.fps_frames = 0;
}

}  // namespace

std::string fps_title(const std::string& base, double fps) {
  char tail[64];
  std::snprintf(tail, sizeof tail, " \xE2\x80\x94 %.1f fps", fps);
  std::string title = base + tail;
  constexpr size_t kMax = 191;
  if (title.size() <= kMax) return title;
  // Limits the title to 191 bytes without splitting a UTF-8 character: while the first byte to be
  // dropped is a continuation byte, the cut moves back to that character's lead byte.
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
  title.resize(cut);
  return title;
}

// Fits an lw x lh picture into W x H in one of three ways: plain (float aspect), adaptive (rounded
// to the nearest pixel) or extended (exact aspect only); adaptive wins if both flags are set.
// Sizes that aren't positive give the default layout. integer_scale is nonzero only when the
// picture is a whole multiple of the logical size.
PresentationLayout layout_for_drawable(int W, int H, int lw, int lh, bool extended, bool adaptive,
                                       bool top_anchor, int inset_top) {
  PresentationLayout l;
  if (!extended && !adaptive) {
    if (W <= 0 || H <= 0 || lw <= 0 || lh <= 0) return l;
    const float a = static_cast<float>(lw) / static_cast<float>(lh);
    const float d = static_cast<float>(W) / static_cast<float>(H);
    // Nearly equal aspects fill the drawable, which avoids a one-pixel bar caused by float
    // rounding.
    if (std::fabs(a - d) < 0.0001f) {
      l = {0, 0, W, H, 0};
    } else if (a > d) {
      l.width = W;
      l.height = static_cast<int>(std::floor(static_cast<float>(W) / lw * lh));
      l.y = (H - l.height) / 2;
    } else {
      l.height = H;
      l.width = static_cast<int>(std::floor(static_cast<float>(H) / lh * lw));
      l.x = (W - l.width) / 2;
    }
    return l;
  }
  if (adaptive) {
    if (W < 1 || H < 1 || lw < 1 || lh < 1) return l;
    // Compares the aspects by cross-multiplying in 64 bits, without division or overflow. For
    // 240x160 in 1920x1080, 307200 > 259200, so the height is the limit and the width becomes
    // (259200 + 80) / 160 = 1620. Adding half the divisor rounds to nearest.
    if (static_cast<int64_t>(W) * lh > static_cast<int64_t>(H) * lw) {
      l.height = H;
      l.width = std::max<int64_t>(1, (static_cast<int64_t>(H) * lw + lh / 2) / lh);
    } else {
      l.width = W;
      l.height = std::max<int64_t>(1, (static_cast<int64_t>(W) * lh + lw / 2) / lw);
    }
    // Both axes must be the same whole multiple: 960x640 for 240x160 gives 4, while 1620x1080
    // leaves it 0.
    if (l.width % lw == 0 && l.height % lh == 0 && l.width / lw == l.height / lh)
      l.integer_scale = l.width / lw;
    l.x = (W - l.width) / 2;
    l.y = (H - l.height) / 2;
  } else {
    if (W <= 0 || H <= 0 || lw <= 0 || lh <= 0) return l;
    // Grows in steps of the reduced aspect so that the ratio stays exact: 240x160 has g = 80 and a
    // 3x2 unit, and 1920x1080 holds k = 540 units, or 1620x1080. A drawable smaller than one unit
    // gets the empty layout.
    const int g = std::gcd(lw, lh);
    const int rw = lw / g, rh = lh / g;
    const int k = std::min(H / rh, W / rw);
    if (k < 1) return l;
    l.width = k * rw;
    l.height = k * rh;
    l.x = (W - l.width) / 2;
    l.y = (H - l.height) / 2;
    // g units make one logical picture, so k = 320 is scale 4 and k = 540 is no whole scale.
    l.integer_scale = k % g == 0 ? k / g : 0;
  }
  // In portrait the picture moves up to the top inset: 1080x720 in 1080x2400 with an inset of 90
  // gets y = 90 instead of 840. The minimum keeps its lower edge inside the drawable. Plain mode
  // has returned before this point.
  if (top_anchor && H > W && l.height > 0 && l.height < H) l.y = std::min(H - l.height, inset_top);
  return l;
}

PresentationLayout compute_presentation_layout(HostWindowImpl& impl, int* dw, int* dh) {
  drawable_size(impl, impl.adaptive, dw, dh);
  return layout_for_drawable(*dw, *dh, impl.logical_w, impl.logical_h, impl.extended, impl.adaptive,
                             impl.top_anchor, impl.inset_top);
}

// Makes sharp_target match k times the logical size and reuses it while that size holds, so a
// texture is created only on a change. On false the caller draws without it.
bool host_prepare_sharp_target(HostWindowImpl& impl, int k) {
  if (!impl.renderer || k <= 1) return false;
  const int w = k * impl.logical_w, h = k * impl.logical_h;
  if (impl.sharp_target && impl.sharp_w == w && impl.sharp_h == h) return true;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl.renderer, &info);
  // A limit of 0 means that the renderer reports none.
  if ((info.max_texture_width > 0 && info.max_texture_width < w) ||
      (info.max_texture_height > 0 && info.max_texture_height < h)) {
    if (!impl.sharp_fallback_reported)
      std::fprintf(
          stderr,
          "host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest fallback\n", w,
          h, info.max_texture_width, info.max_texture_height);
    // Silences the message on later frames; a target created successfully arms it again.
    impl.sharp_fallback_reported = true;
    if (impl.sharp_target) SDL_DestroyTexture(impl.sharp_target);
    // Must be cleared with the texture destroyed, or the reuse test above could accept the dead
    // pointer.
    impl.sharp_target = nullptr;
    return false;
  }
  if (impl.sharp_target) SDL_DestroyTexture(impl.sharp_target);
  impl.sharp_target =
      SDL_CreateTexture(impl.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!impl.sharp_target) {
    if (!impl.sharp_fallback_reported)
      std::fprintf(stderr, "host_window: sharp scaler target creation failed: %s; using nearest fallback\n",
                   SDL_GetError());
    impl.sharp_fallback_reported = true;
    return false;
  }
  impl.sharp_w = w;
  impl.sharp_h = h;
  impl.sharp_fallback_reported = false;
  SDL_SetTextureBlendMode(impl.sharp_target, SDL_BLENDMODE_NONE);
  // Linear filtering applies to the second step only, the stretch from this target to the window.
  SDL_SetTextureScaleMode(impl.sharp_target, SDL_ScaleModeLinear);
  return true;
}

// Copies the values by hand into a separate struct, so the result is a snapshot. It has to be
// taken after drawable and layout are updated, as host_window_present does.
ViewGeometry host_view_geometry(const HostWindowImpl& impl) {
  ViewGeometry g;
  g.drawable_w = impl.drawable_w;
  g.drawable_h = impl.drawable_h;
  g.layout_x = impl.layout.x;
  g.layout_y = impl.layout.y;
  g.layout_w = impl.layout.width;
  g.layout_h = impl.layout.height;
  g.integer_scale = impl.layout.integer_scale;
  g.logical_w = impl.logical_w;
  g.logical_h = impl.logical_h;
  g.margin_left = impl.margin_left;
  g.margin_right = impl.margin_right;
  g.margin_top = impl.margin_top;
  g.margin_bottom = impl.margin_bottom;
  g.px_per_mm = impl.touch_px_per_mm;
  g.inset_left = impl.inset_left;
  g.inset_top = impl.inset_top;
  g.inset_right = impl.inset_right;
  g.inset_bottom = impl.inset_bottom;
  return g;
}

void host_window_present(HostWindow& w, const uint8_t* rgb) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl || !rgb) return;
  const uint8_t* frame = rgb;
  const size_t bytes = static_cast<size_t>(impl->logical_w) * impl->logical_h * 3;
  // The table is used only when the scratch buffer fits the current logical size; otherwise the
  // frame is uploaded unchanged. The caller's pixels are const, so the result needs that buffer.
  if (impl->lut && !impl->lut->identity && impl->scratch.size() == bytes) {
    apply_lcd_lut(impl->lut.get(), rgb, impl->scratch.data(), impl->logical_w, impl->logical_h);
    frame = impl->scratch.data();
  }
  // The pitch is three bytes per pixel with no padding between rows.
  SDL_UpdateTexture(impl->texture, nullptr, frame, impl->logical_w * 3);
  SDL_SetRenderDrawColor(impl->renderer, 7, 11, 20, 255);
  SDL_RenderClear(impl->renderer);

  int dw = 0, dh = 0;
  const PresentationLayout l = compute_presentation_layout(*impl, &dw, &dh);
  // A reference to the stored layout, so all comparisons must come before it is overwritten.
  const PresentationLayout& old = impl->layout;
  if (dw != impl->drawable_w || dh != impl->drawable_h || l.x != old.x || l.y != old.y ||
      l.width != old.width || l.height != old.height) {
    impl->drawable_w = dw;
    impl->drawable_h = dh;
    impl->layout = l;
    log_layout_change(*impl, dw, dh, l);
  }
  impl->drawable_w = dw;
  impl->drawable_h = dh;
  // Stored outside the test as well, because integer_scale isn't compared and can change while the
  // rectangle stays the same.
  impl->layout = l;
  // Passed on before drawing, so that the touch code works with the geometry of this frame.
  if (touch_features_on(*impl)) touch_set_view(touch_context(), host_view_geometry(*impl));

  draw_picture(*impl);
  draw_overlays(*impl);
  present_with_cadence(*impl);
  update_title(*impl);
}

// Summarises the last 360 presents at most, which needs a ring of at least that many records. A
// single record has no gap to report.
void cadence_print_stats(const PresentCadenceLog& log) {
  const uint64_t n = std::min<uint64_t>(log.presents, 360);
  if (n <= 1) return;
  std::vector<uint32_t> blocks, gaps;
  uint64_t gap_sum = 0;
  int fullscreen = 0, na = 0;
  int buckets[6] = {};
  uint64_t previous = 0;
  for (uint64_t i = log.presents - n; i < log.presents; ++i) {
    const PresentCadenceRecord& r = log.ring[i % kCadenceRing];
    blocks.push_back(r.block_us);
    if (r.gap_us) {
      gaps.push_back(r.gap_us);
      gap_sum += r.gap_us;
    }
    fullscreen += r.fullscreen;
    if (r.refresh_count == 0) {
      ++na;
    } else if (previous != 0) {
      // Counts how many refreshes lie between neighbouring records that both have a refresh
      // number; the last bucket takes 5 and more. Records without a number go to `na`.
      ++buckets[std::min<uint64_t>(r.refresh_count - previous, 5)];
    }
    previous = r.refresh_count;
  }
  // The inverse of the mean gap: gaps of 16,667 microseconds give 60.00.
  const double fps =
      gap_sum ? static_cast<double>(gaps.size()) * 1000000.0 / static_cast<double>(gap_sum) : 0.0;
  std::fprintf(stderr,
               "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
               "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
               static_cast<unsigned long long>(log.presents), fps, percentile(blocks, 0.5),
               percentile(blocks, 0.95),
               blocks.empty() ? 0u : *std::max_element(blocks.begin(), blocks.end()), percentile(gaps, 0.5),
               buckets[0], buckets[1], buckets[2], buckets[3], buckets[4], buckets[5], na, 0.0, fullscreen,
               static_cast<int>(n));
}

bool cadence_write_csv(const PresentCadenceLog& log) {
  if (!log.enabled || log.presents == 0) return false;
  platform::StagedWriter f(log.csv_path);
  if (!f.ok()) {
    std::fprintf(stderr, "[present-cadence] cannot write %s\n", log.csv_path.c_str());
    return false;
  }
  f.print("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n");
  const uint64_t n = std::min<uint64_t>(log.presents, kCadenceRing);
  // The oldest record still in the ring. It also starts the idx column, so rows carry the absolute
  // present number even after the ring has wrapped.
  const uint64_t first = log.presents - n;
  const uint64_t origin = log.ring[first % kCadenceRing].counter;
  uint64_t last_refresh = 0;
  for (uint64_t i = first; i < log.presents; ++i) {
    const PresentCadenceRecord& r = log.ring[i % kCadenceRing];
    // Times are relative to that oldest record, so the first row is at 0.
    const double t_ms =
        log.frequency ? static_cast<double>(r.counter - origin) * 1000.0 / static_cast<double>(log.frequency)
                      : 0.0;
    // -1 marks a row without a refresh number of its own or an earlier one to subtract.
    const long long rdelta = r.refresh_count == 0 || last_refresh == 0
                                 ? -1
                                 : static_cast<long long>(r.refresh_count - last_refresh);
    if (r.refresh_count) last_refresh = r.refresh_count;
    f.print("%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(i), t_ms, r.gap_us, r.block_us,
            static_cast<unsigned long long>(r.refresh_count), rdelta, static_cast<unsigned>(r.fullscreen));
  }
  // Rows are only staged until the commit, so success is reported after it and not after the last
  // print.
  if (!f.commit()) {
    std::fprintf(stderr, "[present-cadence] cannot write %s\n", log.csv_path.c_str());
    return false;
  }
  std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n", static_cast<unsigned long long>(n),
               log.csv_path.c_str());
  return true;
}

}  // namespace tessarine
