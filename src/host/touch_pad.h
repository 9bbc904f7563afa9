// The on-screen pad: a d-pad, A and B, the shoulders, Select and Start, sized in millimetres and placed
// inside the safe area beside the game view in landscape and below it in portrait; and the toggle that
// shows, hides and moves it, persisted in config.ini [Touch].
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

class HostOverlay;
struct HostWindowImpl;

struct TouchPadRect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct TouchPadLayout {
  float dpad_x = 0, dpad_y = 0, dpad_reach = 0, dpad_arm = 0;
  float a_x = 0, a_y = 0, a_r = 0;
  float b_x = 0, b_y = 0, b_r = 0;
  TouchPadRect l, r, select, start, toggle;
};

TouchPadLayout touch_pad_layout(const HostWindowImpl& impl);
// Buttons under the point in key-input bit positions; rectangles grow by 2 x slop on every side.
uint16_t touch_pad_hit_test(const TouchPadLayout& layout, float x, float y, float slop);
bool touch_pad_in_toggle(const TouchPadLayout& layout, float x, float y, float grow);
void touch_pad_draw(const HostWindowImpl& impl, HostOverlay& overlay);
void touch_pad_draw_toggle(const HostWindowImpl& impl, HostOverlay& overlay);

void read_touch_config(HostWindowImpl& impl, const std::string& path);
// Rewrites [Touch] of the folder's config.ini through "config.ini.tmp"; false when skipped or failed.
bool save_touch_config(HostWindowImpl& impl);

}  // namespace tessarine
