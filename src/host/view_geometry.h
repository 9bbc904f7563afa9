// Presentation geometry shared by the host window, touch input and the run driver, and the sizing of
// extended views (columns and rows the PPU renders around the central 240x160 picture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gba {
class GbaPpu;
}

namespace tessarine {

struct HostWindow;

struct ViewGeometry {
  int32_t drawable_w = 0;
  int32_t drawable_h = 0;
  int32_t layout_x = 0;
  int32_t layout_y = 0;
  int32_t layout_w = 0;
  int32_t layout_h = 0;
  int32_t integer_scale = 0;
  int32_t logical_w = 240;
  int32_t logical_h = 160;
  int32_t margin_left = 0;
  int32_t margin_right = 0;
  int32_t margin_top = 0;
  int32_t margin_bottom = 0;
  float px_per_mm = 0.0f;
  int32_t inset_left = 0;
  int32_t inset_top = 0;
  int32_t inset_right = 0;
  int32_t inset_bottom = 0;
};

struct ViewSize {
  int32_t width = 240;
  int32_t left = 0;
  int32_t right = 0;
  int32_t height = 160;
  int32_t top = 0;
  int32_t bottom = 0;
};

// The PPU's buffers hold 576x864.
inline constexpr int32_t kViewMaxWidth = 576;
inline constexpr int32_t kViewMaxHeight = 864;

// 240 + 2n; false when the width would reach 2^31.
bool widescreen_view_width(uint32_t extra_columns_per_side, int32_t* width);

// Requested width clamped by the game's validated maximum (or by 576 when the limit is lifted), split into
// left and right margins.
ViewSize clamp_extended_view(int32_t requested_width, int32_t game_max_width, bool lift_limit,
                             int32_t absolute_max = kViewMaxWidth);

// How a resize-driven view sizes itself from the drawable.
struct ResizeViewRule {
  int32_t max_width = 240;  // the game's widest and tallest resize-driven view
  int32_t max_height = 160;
  bool density = false;       // density mode: a game pixel covers about the same size on every display
  float view_density = 0.3f;  // the game's view density
  float px_per_mm = 3.7795277f;
  float view_zoom = 1.0f;
};

// Density mode: one game pixel covers the density scale in drawable pixels, unless the view would then
// exceed its maximum, and never more than the scale at which 240x160 fills the drawable. Aspect mode: the
// view grows sideways for a drawable wider than 3:2, downwards for one taller.
ViewSize resize_view_size(int32_t drawable_w, int32_t drawable_h, const ResizeViewRule& rule);

// What the resize-driven view reads and changes of a run.
struct ViewContext {
  HostWindow* window = nullptr;
  gba::GbaPpu* ppu = nullptr;
  bool resize_active = false;
  ResizeViewRule rule;  // px_per_mm is the window's, taken at every update
  bool quiet = false;
  int32_t* view_width = nullptr;               // the run configuration's view width
  std::vector<uint8_t>* frame_copy = nullptr;  // the presented-frame copy the run keeps
  // The game's view hook: a native 240x160 view asked for, and whether the picture is anchored at the top.
  void (*view_hook)(bool* native_view, bool* top_anchor) = nullptr;
  // Told once, when the margins first become non-zero.
  void (*on_first_margins)(uint32_t left, uint32_t right) = nullptr;
  bool first_margins_told = false;
  std::function<void()> refresh_touch_layout;  // empty: the game has no touch layout
  std::function<void()> publish_geometry;      // the view geometry to the game
};

// The size of the presented-frame copy: (240 + left + right) x (160 + top + bottom) x 3.
size_t frame_buffer_bytes(const gba::GbaPpu& ppu);

// New margins to the window's texture, the PPU, the window, the run and the game; false when the size is
// the PPU's already or the texture cannot follow.
bool apply_view_margins(ViewContext& view, const ViewSize& size);

// Once per rendered frame and once at set-up: the view follows the drawable. True when new margins were
// applied, so the frame must be rendered afresh.
bool update_resize_view(ViewContext& view);

}  // namespace tessarine
