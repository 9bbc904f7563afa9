// Presentation geometry shared by the host window, touch input and the run driver, and the sizing of
// extended views (columns and rows the PPU renders around the central 240x160 picture).
#pragma once

#include <cstdint>

namespace tessarine {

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

}  // namespace tessarine
