// The drawing interface for on-screen controls and game overlays over the presented frame. Coordinates
// are game space (the guest's logical frame) unless the last argument asks for screen space (drawable
// pixels). Colours pack red in the low byte, then green, blue and alpha.
#pragma once

#include <cstdint>

namespace tessarine {

struct OverlayRect {
  int x = 0, y = 0, width = 0, height = 0, integer_scale = 0;
};

struct OverlayInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct OverlayPoint {
  float x = 0, y = 0;
};

constexpr uint32_t overlay_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

class HostOverlay {
 public:
  virtual ~HostOverlay() = default;
  virtual int drawable_width() const = 0;
  virtual int drawable_height() const = 0;
  virtual OverlayRect view_rect() const = 0;
  virtual int game_width() const = 0;
  virtual int game_height() const = 0;
  virtual float px_per_mm() const = 0;
  virtual OverlayInsets safe_insets() const = 0;
  virtual uint32_t time_ms() const = 0;
  virtual void to_screen(float x, float y, bool screen_space, float* out_x, float* out_y) const = 0;
  virtual void line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen_space) = 0;
  virtual void polyline(const OverlayPoint* points, int count, float thickness, uint32_t colour, bool screen_space) = 0;
  virtual void fill_rect(float x, float y, float w, float h, float radius, uint32_t colour, bool screen_space) = 0;
  virtual void rect(float x, float y, float w, float h, float radius, float thickness, uint32_t colour,
                    bool screen_space) = 0;
  virtual void fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) = 0;
  virtual void ring(float cx, float cy, float radius, float thickness, uint32_t colour, bool screen_space) = 0;
  virtual void arc(float cx, float cy, float radius, float thickness, float start, float end, uint32_t colour,
                   bool screen_space) = 0;
  virtual bool supports_text() const = 0;
  virtual void text(float x, float y, float size, uint32_t colour, const char* text, bool centred,
                    bool screen_space) = 0;
  virtual void measure_text(const char* text, float size, float* width, float* height) const = 0;
};

class OverlayBase : public HostOverlay {};

}  // namespace tessarine
