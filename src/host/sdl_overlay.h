// HostOverlay over the SDL renderer, built on the stack for one present.
#pragma once

#include <SDL.h>

#include "host/overlay.h"

namespace tessarine {

// A forward declaration is enough because the class holds just a pointer, which keeps the window's
// internals out of this header.
struct HostWindowImpl;

// Holds borrowed pointers and releases neither, so the window state and the renderer must outlive
// the object.
class SdlOverlay final : public OverlayBase {
 public:
  SdlOverlay(const HostWindowImpl* impl, uint32_t clock_ms, SDL_Renderer* renderer)
      : impl_(impl), clock_ms_(clock_ms), renderer_(renderer) {}

  int drawable_width() const override;
  int drawable_height() const override;
  OverlayRect view_rect() const override;
  int game_width() const override;
  int game_height() const override;
  float px_per_mm() const override;
  OverlayInsets safe_insets() const override;
  // The time is fixed at construction, so everything drawn through one object sees the same clock
  // and animations stay in step.
  uint32_t time_ms() const override { return clock_ms_; }
  void to_screen(float x, float y, bool screen_space, float* out_x, float* out_y) const override;
  void line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen_space) override;
  void polyline(const OverlayPoint* points, int count, float thickness, uint32_t colour, bool screen_space) override;
  void fill_rect(float x, float y, float w, float h, float radius, uint32_t colour, bool screen_space) override;
  void rect(float x, float y, float w, float h, float radius, float thickness, uint32_t colour,
            bool screen_space) override;
  void fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) override;
  void ring(float cx, float cy, float radius, float thickness, uint32_t colour, bool screen_space) override;
  void arc(float cx, float cy, float radius, float thickness, float start, float end, uint32_t colour,
           bool screen_space) override;
  // Goes with the empty text() and the zero sizes from measure_text: a caller that checks this can
  // skip text layout altogether.
  bool supports_text() const override { return false; }
  void text(float, float, float, uint32_t, const char*, bool, bool) override {}
  void measure_text(const char*, float, float* width, float* height) const override;

  // Segment counts of the round shapes for a pixel radius, and the drawn width of a line.
  static int circle_segments(float pixel_radius);
  static int arc_segments(float sweep_turns, float pixel_radius);
  float length_scale(bool screen_space) const;

 private:
  // Takes drawable pixels, so callers apply to_screen and length_scale first. It sets no minimum
  // width itself.
  void thick_line_px(float x0, float y0, float x1, float y1, float width, uint32_t colour);

  // Read through at each call, not copied, so a layout change during this object's life affects
  // the shapes drawn after it.
  const HostWindowImpl* impl_;
  uint32_t clock_ms_;
  SDL_Renderer* renderer_;
};

}  // namespace tessarine
