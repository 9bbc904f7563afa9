/*
 * Draws overlay shapes as blended SDL geometry in drawable pixels. Each shape maps its position
 * through to_screen and its sizes through length_scale, so one call works for game coordinates and
 * for screen coordinates. Outlines, polylines, rings and arcs break down into segments that end in
 * thick_line_px, while filled shapes go to the renderer directly. Layout, logical size and insets
 * are read from the window state at each call, so nothing is cached here.
 */
#include "host/sdl_overlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/host_window_impl.h"

namespace tessarine {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

// Red sits in the lowest byte and alpha in the highest: 0x80FF0000 gives r 0, g 0, b 255, a 128.
SDL_Color colour_of(uint32_t c) {
  return SDL_Color{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF), static_cast<Uint8>((c >> 16) & 0xFF),
                   static_cast<Uint8>((c >> 24) & 0xFF)};
}

// The texture coordinate stays zero because the geometry calls here pass no texture.
SDL_Vertex vertex(float x, float y, SDL_Color c) { return SDL_Vertex{SDL_FPoint{x, y}, c, SDL_FPoint{0, 0}}; }

}  // namespace

int SdlOverlay::drawable_width() const { return impl_->drawable_w; }
int SdlOverlay::drawable_height() const { return impl_->drawable_h; }

OverlayRect SdlOverlay::view_rect() const {
  const PresentationLayout& l = impl_->layout;
  return OverlayRect{l.x, l.y, l.width, l.height, l.integer_scale};
}

int SdlOverlay::game_width() const { return impl_->logical_w; }
int SdlOverlay::game_height() const { return impl_->logical_h; }
float SdlOverlay::px_per_mm() const { return impl_->touch_px_per_mm; }

OverlayInsets SdlOverlay::safe_insets() const {
  return OverlayInsets{impl_->inset_left, impl_->inset_top, impl_->inset_right, impl_->inset_bottom};
}

// Either output pointer may be null. Screen-space points pass through unchanged; game points are
// scaled to the layout and then offset. With a layout 960 wide at x 10 and a logical width of 240,
// game x 100 becomes 960 * 100 / 240 + 10 = 410.
void SdlOverlay::to_screen(float x, float y, bool screen_space, float* out_x, float* out_y) const {
  if (screen_space) {
    if (out_x) *out_x = x;
    if (out_y) *out_y = y;
    return;
  }
  const PresentationLayout& l = impl_->layout;
  float sx = 0, sy = 0;
  // Guards the divisions; with any size not positive, each game point lands on (0, 0).
  if (l.width > 0 && l.height > 0 && impl_->logical_w > 0 && impl_->logical_h > 0) {
    sx = static_cast<float>(l.width) * x / static_cast<float>(impl_->logical_w) + static_cast<float>(l.x);
    sy = static_cast<float>(l.height) * y / static_cast<float>(impl_->logical_h) + static_cast<float>(l.y);
  }
  if (out_x) *out_x = sx;
  if (out_y) *out_y = sy;
}

// The horizontal ratio serves for lengths in both directions, so a circle stays round. A layout
// width of 960 over a logical width of 240 gives 4.
float SdlOverlay::length_scale(bool screen_space) const {
  if (screen_space || impl_->logical_w <= 0) return 1.0f;
  return static_cast<float>(impl_->layout.width) / static_cast<float>(impl_->logical_w);
}

// Radius 10 gives 8, raised to 12; radius 50 gives 40. The upper bound of 64 must match the vertex
// array in fill_circle.
int SdlOverlay::circle_segments(float pixel_radius) {
  return std::clamp(static_cast<int>(0.8f * pixel_radius), 12, 64);
}

// The sweep is in turns: a quarter turn at radius 50 gives 12 segments. A negative sweep falls to
// the minimum of 8.
int SdlOverlay::arc_segments(float sweep_turns, float pixel_radius) {
  return std::clamp(static_cast<int>(sweep_turns * pixel_radius), 8, 96);
}

void SdlOverlay::thick_line_px(float x0, float y0, float x1, float y1, float width, uint32_t colour) {
  const float len = std::hypot(x1 - x0, y1 - y0);
  // Written as a negation so that a NaN length returns here too, along with the zero length that
  // would divide by zero below.
  if (!(len > 0)) return;
  // (ox, oy) is the line's unit normal times half the width. A line running right with width 4
  // gives (0, 2), so the quad reaches 2 pixels to each side.
  const float ox = -(y1 - y0) / len * width / 2;
  const float oy = (x1 - x0) / len * width / 2;
  const SDL_Color c = colour_of(colour);
  const SDL_Vertex v[4] = {vertex(x0 + ox, y0 + oy, c), vertex(x1 + ox, y1 + oy, c), vertex(x1 - ox, y1 - oy, c),
                           vertex(x0 - ox, y0 - oy, c)};
  // The two triangles share the diagonal from corner 0 to corner 2 without overlapping, so a
  // translucent colour is blended once.
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(renderer_, nullptr, v, 4, indices, 6);
}

void SdlOverlay::line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour, bool screen_space) {
  float ax, ay, bx, by;
  to_screen(x0, y0, screen_space, &ax, &ay);
  to_screen(x1, y1, screen_space, &bx, &by);
  // The one-pixel minimum applies after scaling, which keeps thin lines visible when the view is
  // shrunk.
  thick_line_px(ax, ay, bx, by, std::max(thickness * length_scale(screen_space), 1.0f), colour);
}

void SdlOverlay::polyline(const OverlayPoint* points, int count, float thickness, uint32_t colour, bool screen_space) {
  if (!points || count < 2) return;
  for (int i = 1; i < count; ++i)
    line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, thickness, colour, screen_space);
  // Discs at the inner points fill the wedge left open where two segments meet at an angle; the
  // two end points stay square.
  for (int i = 1; i < count - 1; ++i) fill_circle(points[i].x, points[i].y, thickness / 2, colour, screen_space);
}

// The unnamed parameter is the corner radius, which has no effect: corners are square.
void SdlOverlay::fill_rect(float x, float y, float w, float h, float, uint32_t colour, bool screen_space) {
  float sx, sy;
  to_screen(x, y, screen_space, &sx, &sy);
  const float k = length_scale(screen_space);
  const SDL_FRect r{sx, sy, w * k, h * k};
  const SDL_Color c = colour_of(colour);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  SDL_RenderFillRectF(renderer_, &r);
}

// Each side is a line centred on the edge, so a screen-space thickness of 4 reaches 2 pixels
// outside the rectangle.
void SdlOverlay::rect(float x, float y, float w, float h, float, float thickness, uint32_t colour, bool screen_space) {
  line(x, y, x + w, y, thickness, colour, screen_space);
  line(x + w, y, x + w, y + h, thickness, colour, screen_space);
  line(x + w, y + h, x, y + h, thickness, colour, screen_space);
  line(x, y + h, x, y, thickness, colour, screen_space);
}

void SdlOverlay::fill_circle(float cx, float cy, float radius, uint32_t colour, bool screen_space) {
  float sx, sy;
  to_screen(cx, cy, screen_space, &sx, &sy);
  const float r = radius * length_scale(screen_space);
  const int n = circle_segments(r);
  const SDL_Color c = colour_of(colour);
  // Room for the most triangles circle_segments can return, three vertices each; raise both limits
  // together.
  SDL_Vertex v[64 * 3];
  for (int k = 0; k < n; ++k) {
    const float a0 = kTwoPi * static_cast<float>(k) / static_cast<float>(n);
    // For the last k this is a full turn, which closes the disc.
    const float a1 = kTwoPi * static_cast<float>(k + 1) / static_cast<float>(n);
    v[k * 3 + 0] = vertex(sx, sy, c);
    v[k * 3 + 1] = vertex(sx + r * std::cos(a0), sy + r * std::sin(a0), c);
    v[k * 3 + 2] = vertex(sx + r * std::cos(a1), sy + r * std::sin(a1), c);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(renderer_, nullptr, v, n * 3, nullptr, 0);
}

void SdlOverlay::ring(float cx, float cy, float radius, float thickness, uint32_t colour, bool screen_space) {
  arc(cx, cy, radius, thickness, 0.0f, 1.0f, colour, screen_space);
}

// start and end are in turns: 0 to 0.25 runs from the top to the right-hand side.
void SdlOverlay::arc(float cx, float cy, float radius, float thickness, float start, float end, uint32_t colour,
                     bool screen_space) {
  float sx, sy;
  to_screen(cx, cy, screen_space, &sx, &sy);
  // Centre, radius and width are converted once here, so the segments go to thick_line_px; line
  // would scale them a second time.
  const float k = length_scale(screen_space);
  const float r = radius * k;
  const float sweep = end - start;
  const int n = arc_segments(sweep, r);
  const float width = std::max(thickness * k, 1.0f);
  float px = 0, py = 0;
  // n segments need n + 1 points; the first pass just sets the starting point.
  for (int i = 0; i <= n; ++i) {
    // 0 turns points straight up; angles grow clockwise on screen.
    const float a = (sweep * static_cast<float>(i) / static_cast<float>(n) + start) * kTwoPi - kHalfPi;
    const float x = sx + r * std::cos(a), y = sy + r * std::sin(a);
    if (i > 0) thick_line_px(px, py, x, y, width, colour);
    px = x;
    py = y;
  }
}

void SdlOverlay::measure_text(const char*, float, float* width, float* height) const {
  if (width) *width = 0;
  if (height) *height = 0;
}

}  // namespace tessarine
