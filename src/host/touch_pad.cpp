/*
 * Works out where the on-screen controls sit, tests touches against them, draws them and keeps the
 * player's choices in the config file. touch_pad_layout is the single source of geometry, in
 * drawable pixels: both draw functions call it afresh, and the hit tests take its result, so what
 * is seen and what is touched agree. Pressed highlights come from the masks stored in the window's
 * touch slots. Loading the config sets the folder that saving needs, and a saved visibility takes
 * precedence over the default passed with the touch policy.
 */
#include "host/touch_pad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "host/host_window_impl.h"
#include "host/ini_reader.h"
#include "host/ini_writer.h"
#include "host/overlay.h"
#include "host/touch_context.h"

namespace tessarine {
namespace {

constexpr uint32_t kBodyColour = overlay_rgba(12, 16, 28, 150);
constexpr uint32_t kPressedColour = overlay_rgba(255, 214, 74, 230);
constexpr uint32_t kAColour = overlay_rgba(196, 52, 64, 190);
constexpr uint32_t kBColour = overlay_rgba(40, 120, 200, 190);
constexpr uint32_t kOutlineColour = overlay_rgba(240, 244, 252, 210);
constexpr uint32_t kLabelColour = overlay_rgba(255, 255, 255, 235);
constexpr uint32_t kToggleHeldColour = overlay_rgba(80, 210, 255, 170);
constexpr uint32_t kToggleVisibleColour = overlay_rgba(255, 214, 74, 120);
constexpr uint32_t kToggleHiddenColour = overlay_rgba(20, 26, 38, 110);
constexpr uint32_t kToggleOutlineColour = overlay_rgba(230, 238, 248, 150);
constexpr uint32_t kToggleIconColour = overlay_rgba(230, 238, 248, 190);

// One bit per button, so several fingers can be combined with OR. A set bit means pressed here.
enum : uint16_t {
  kPadA = 1u << 0,
  kPadB = 1u << 1,
  kPadSelect = 1u << 2,
  kPadStart = 1u << 3,
  kPadRight = 1u << 4,
  kPadLeft = 1u << 5,
  kPadUp = 1u << 6,
  kPadDown = 1u << 7,
  kPadR = 1u << 8,
  kPadL = 1u << 9,
};

// Edges are inclusive, and a grow of 0 tests the bare rectangle.
bool in_grown_rect(const TouchPadRect& r, float x, float y, float grow) {
  return x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;
}

void draw_button_rect(HostOverlay& o, const TouchPadRect& r, float radius, bool pressed, float t, float p,
                      const char* label) {
  o.fill_rect(r.x, r.y, r.w, r.h, radius, pressed ? kPressedColour : kBodyColour, true);
  o.rect(r.x, r.y, r.w, r.h, radius, t, kOutlineColour, true);
  if (!o.supports_text()) return;
  // The label is 3.4 mm high but at most 62% of the button. At 10 px per mm and a height of 45 px,
  // that is min(34, 27.9) = 27.9, starting 8.55 px below the top edge.
  const float c = std::min(3.4f * p, 0.62f * r.h);
  o.text(r.x + r.w / 2, r.y + (r.h - c) / 2, c, kLabelColour, label, true, true);
}

void draw_round_button(HostOverlay& o, float x, float y, float radius, bool pressed, uint32_t colour, float t, float p,
                       const char* label) {
  o.fill_circle(x, y, radius, pressed ? kPressedColour : colour, true);
  o.ring(x, y, radius, t, kOutlineColour, true);
  if (o.supports_text()) o.text(x, y - 2.6f * p, 5.2f * p, kLabelColour, label, true, true);
}

}  // namespace

TouchPadLayout touch_pad_layout(const HostWindowImpl& impl) {
  TouchPadLayout L;
  // The floor of 1 keeps a zero density from collapsing the pad and from dividing by zero below.
  const float m = std::max(impl.touch_px_per_mm, 1.0f);
  const float left = static_cast<float>(impl.inset_left), top = static_cast<float>(impl.inset_top);
  const float right = static_cast<float>(impl.drawable_w - impl.inset_right);
  const float bottom = static_cast<float>(impl.drawable_h - impl.inset_bottom);
  const bool portrait = impl.drawable_w < impl.drawable_h;
  const float vx = static_cast<float>(impl.layout.x), vy = static_cast<float>(impl.layout.y);
  const float vw = static_cast<float>(impl.layout.width), vh = static_cast<float>(impl.layout.height);

  // Only portrait scales the pad; in landscape s stays 1, so sm equals m there.
  float s = 1.0f;
  if (portrait) {
    // A safe width of 60 mm gives 60 / 63.95 = 0.94. Narrow screens shrink the pad no further than
    // 0.65.
    const float k = std::clamp(((right - left) / m) / 63.95f, 0.65f, 1.0f);
    const float below = (bottom - (vy + vh)) / m;
    // With enough room under the view, the pad shrinks to fit it: 40 mm gives at most 0.8. At the
    // 32.5 mm threshold the ratio is 0.65, the same floor as above. With less room the pad keeps
    // its width-based size and overlaps the view.
    s = below >= 32.5f ? std::min(k, below / 50.0f) : k;
  }
  const float sm = s * m;
  L.dpad_reach = 11.5f * sm;
  L.dpad_arm = 9.0f * sm;
  const float r = 6.5f * sm;
  L.a_r = L.b_r = r;
  const float sw = 18.0f * sm, sh = 7.5f * sm;
  const float bw = 11.0f * sm, bh = 4.5f * sm;
  const float g = 4.0f * sm;
  float row_y = 0;

  if (portrait) {
    float ys = vy + vh;
    // Too little space under the view: the block is anchored to the bottom edge instead and rises
    // over the picture.
    if (bottom - ys < 50.0f * sm) ys = bottom - 50.0f * sm;
    L.l = {left + g, ys, sw, sh};
    L.r = {right - g - sw, ys, sw, sh};
    row_y = bottom - 0.75f * g - 4.5f * sm;
    // Centres the d-pad and the A/B pair between the lower edge of the shoulders and the top of
    // the Select/Start row.
    const float cy = (ys + 7.5f * sm + row_y) / 2;
    L.dpad_x = left + g + L.dpad_reach;
    L.dpad_y = cy;
    L.a_x = right - g - r;
    L.a_y = cy - 0.9f * r;
    // A and B lie 2.3 r apart across and 1.8 r down, about 2.92 r in all. The hit circles reach
    // 1.3 r each, 2.6 r together, so one point cannot press both. Landscape keeps the same
    // spacing; changing either factor needs this checked again.
    L.b_x = L.a_x - 2.3f * r;
    L.b_y = cy + 0.9f * r;
  } else {
    const float gl = std::max(0.0f, vx - left);
    const float gr = std::max(0.0f, right - (vx + vw));
    // Centred in the gap beside the view if it fits with its margins, otherwise held against the
    // safe edge and over the view. At 10 px per mm it needs 310 px: a gap of 400 puts the centre
    // at left + 200, a gap of 100 at left + 155.
    L.dpad_x = gl < 2 * (g + L.dpad_reach) ? left + g + L.dpad_reach : left + gl / 2;
    // 13.975 mm is the half width of the A/B pair, 1.15 r + r with r at 6.5 mm, so it must follow
    // any change to the button radius or spacing.
    const float pair_x = gr < 2 * (g + 13.975f * m) ? right - g - 13.975f * m : right - gr / 2;
    L.dpad_y = bottom - g - L.dpad_reach - 6.0f * m;
    L.a_x = pair_x + 1.15f * r;
    L.a_y = L.dpad_y - 0.9f * r;
    L.b_x = pair_x - 1.15f * r;
    L.b_y = L.dpad_y + 0.9f * r;
    L.l = {left + g, top + g, sw, sh};
    L.r = {right - g - sw, top + g, sw, sh};
    row_y = bottom - g - 4.5f * sm;
  }
  const float mid = (left + right) / 2;
  // The two buttons keep 3 mm each side of the middle whatever the scale, because that gap uses m
  // and not sm.
  L.select = {mid - 11.0f * sm - 3.0f * m, row_y, bw, bh};
  L.start = {mid + 3.0f * m, row_y, bw, bh};

  // The toggle is not scaled with the pad. Its centre defaults to the lower right corner, 3 mm
  // from the safe edges.
  const float tw = 8.0f * m, th = 5.76f * m;
  float cx = right - 3.0f * m - 4.0f * m, cy = bottom - 3.0f * m - 2.88f * m;
  if (impl.toggle_custom) {
    // A moved toggle is stored as fractions of the safe area, so its place carries over when the
    // window is resized or rotated.
    cx = left + (right - left) * impl.toggle_x;
    cy = top + (bottom - top) * impl.toggle_y;
  }
  // The inner max keeps the upper bound from dropping below the lower one when the safe area is
  // smaller than the toggle; std::clamp is undefined for such a range.
  cx = std::clamp(cx, left + 4.0f * m, std::max(left + 4.0f * m, right - 4.0f * m));
  cy = std::clamp(cy, top + 2.88f * m, std::max(top + 2.88f * m, bottom - 2.88f * m));
  L.toggle = {cx - tw / 2, cy - th / 2, tw, th};
  return L;
}

uint16_t touch_pad_hit_test(const TouchPadLayout& L, float x, float y, float slop) {
  uint16_t mask = 0;
  const float dx = x - L.dpad_x, dy = y - L.dpad_y;
  // The d-pad accepts a square 1.35 times its reach and reports one direction, never a diagonal.
  // The larger offset wins and a tie goes to vertical. With a reach of 100, (30, -60) gives Up,
  // while (10, -15) lies inside the dead zone of 18 and gives nothing.
  if (std::fabs(dx) <= 1.35f * L.dpad_reach && std::fabs(dy) <= 1.35f * L.dpad_reach) {
    const float dead = 0.18f * L.dpad_reach;
    if (std::fabs(dx) <= std::fabs(dy)) {
      if (dy < -dead) mask |= kPadUp;
      if (dy > dead) mask |= kPadDown;
    } else {
      if (dx > dead) mask |= kPadRight;
      if (dx < -dead) mask |= kPadLeft;
    }
  }
  if (std::hypot(x - L.a_x, y - L.a_y) <= 1.3f * L.a_r) mask |= kPadA;
  if (std::hypot(x - L.b_x, y - L.b_y) <= 1.3f * L.b_r) mask |= kPadB;
  // Each control is tested separately, so a point within several grown areas sets several bits.
  if (in_grown_rect(L.select, x, y, 2 * slop)) mask |= kPadSelect;
  if (in_grown_rect(L.start, x, y, 2 * slop)) mask |= kPadStart;
  if (in_grown_rect(L.r, x, y, 2 * slop)) mask |= kPadR;
  if (in_grown_rect(L.l, x, y, 2 * slop)) mask |= kPadL;
  return mask;
}

bool touch_pad_in_toggle(const TouchPadLayout& L, float x, float y, float grow) {
  return in_grown_rect(L.toggle, x, y, grow);
}

void touch_pad_draw(const HostWindowImpl& impl, HostOverlay& o) {
  if (!impl.pad_available || !impl.pad_shown) return;
  const TouchPadLayout L = touch_pad_layout(impl);
  // Merges the fingers that are down on the pad, so buttons held by different fingers light up
  // together.
  uint16_t pressed = 0;
  for (const TouchPointerSlot& s : impl.touch_slots)
    if (s.down && s.on_pad) pressed |= s.pad_mask;
  const float p = impl.touch_px_per_mm;
  const float t = std::max(0.45f * p, 2.0f);

  const float x = L.dpad_x, y = L.dpad_y, reach = L.dpad_reach, arm = L.dpad_arm, h = arm / 2;
  const float corner = 0.2f * arm;
  o.fill_rect(x - h, y - reach, arm, 2 * reach, corner, kBodyColour, true);
  o.fill_rect(x - reach, y - h, 2 * reach, arm, corner, kBodyColour, true);
  // A highlight runs from the tip of the arm to the edge of the centre square, hence the length
  // reach - h. Outlines are drawn afterwards so that highlights do not cover them.
  if (pressed & kPadUp) o.fill_rect(x - h, y - reach, arm, reach - h, corner, kPressedColour, true);
  if (pressed & kPadDown) o.fill_rect(x - h, y + h, arm, reach - h, corner, kPressedColour, true);
  if (pressed & kPadLeft) o.fill_rect(x - reach, y - h, reach - h, arm, corner, kPressedColour, true);
  if (pressed & kPadRight) o.fill_rect(x + h, y - h, reach - h, arm, corner, kPressedColour, true);
  o.rect(x - h, y - reach, arm, 2 * reach, corner, t, kOutlineColour, true);
  o.rect(x - reach, y - h, 2 * reach, arm, corner, t, kOutlineColour, true);

  draw_round_button(o, L.a_x, L.a_y, L.a_r, pressed & kPadA, kAColour, t, p, "A");
  draw_round_button(o, L.b_x, L.b_y, L.b_r, pressed & kPadB, kBColour, t, p, "B");
  draw_button_rect(o, L.l, 2 * p, pressed & kPadL, t, p, "L");
  draw_button_rect(o, L.r, 2 * p, pressed & kPadR, t, p, "R");
  draw_button_rect(o, L.select, L.select.h / 2, pressed & kPadSelect, t, p, "SELECT");
  draw_button_rect(o, L.start, L.start.h / 2, pressed & kPadStart, t, p, "START");
}

void touch_pad_draw_toggle(const HostWindowImpl& impl, HostOverlay& o) {
  // Unlike touch_pad_draw, this does not require pad_shown: the toggle has to stay on screen to
  // bring a hidden pad back.
  if (!impl.touch_policy_game || !(impl.pad_available || impl.touch_emulation)) return;
  const TouchPadRect r = touch_pad_layout(impl).toggle;
  bool held = false;
  for (const TouchPointerSlot& s : impl.touch_slots) held = held || (s.down && s.on_toggle);
  const uint32_t fill = held ? kToggleHeldColour : impl.pad_shown ? kToggleVisibleColour : kToggleHiddenColour;
  o.fill_rect(r.x, r.y, r.w, r.h, 0.3f * r.h, fill, true);
  o.rect(r.x, r.y, r.w, r.h, 0.3f * r.h, 1.5f, kToggleOutlineColour, true);
  const float s = 0.18f * r.h, cx = r.x + 0.32f * r.w, cy = r.y + r.h / 2;
  o.fill_rect(cx - 0.4f * s, cy - 1.2f * s, 0.8f * s, 2.4f * s, 0, kToggleIconColour, true);
  o.fill_rect(cx - 1.2f * s, cy - 0.4f * s, 2.4f * s, 0.8f * s, 0, kToggleIconColour, true);
  o.fill_circle(r.x + 0.68f * r.w, cy - 0.5f * s, 0.55f * s, kToggleIconColour, true);
  o.fill_circle(r.x + 0.8f * r.w, cy + 0.5f * s, 0.55f * s, kToggleIconColour, true);
}

void read_touch_config(HostWindowImpl& impl, const std::string& path) {
  ini_read_section(path, "Touch", [&](const std::string& key, const std::string& value) {
    if (ini_equal_nocase(key, "pad_visible")) {
      // pad_available must be settled before the config is read. Without it a saved 1 becomes
      // hidden, and visibility_saved then stops host_window_set_touch_policy from applying its
      // default.
      impl.pad_shown = impl.pad_available && ini_atoi(value) != 0;
      impl.visibility_saved = true;
    } else if (ini_equal_nocase(key, "toggle_x")) {
      impl.toggle_x = std::clamp(static_cast<float>(std::atof(value.c_str())), 0.0f, 1.0f);
      // Either key alone makes the position custom; the other coordinate keeps the value it had.
      // Text that is not a number reads as 0.
      impl.toggle_custom = true;
    } else if (ini_equal_nocase(key, "toggle_y")) {
      impl.toggle_y = std::clamp(static_cast<float>(std::atof(value.c_str())), 0.0f, 1.0f);
      impl.toggle_custom = true;
    }
  });
}

bool save_touch_config(HostWindowImpl& impl) {
  if (impl.config_folder.empty()) return false;
  std::vector<std::string> lines;
  // Only choices that were loaded or made are written, so an untouched default is not frozen into
  // the file.
  if (impl.visibility_saved) lines.push_back(std::string("pad_visible = ") + (impl.pad_shown ? "1" : "0"));
  if (impl.toggle_custom) {
    std::ostringstream x, y;
    x << "toggle_x = " << impl.toggle_x;
    y << "toggle_y = " << impl.toggle_y;
    lines.push_back(x.str());
    lines.push_back(y.str());
  }
  return ini_replace_section(impl.config_folder + "/config.ini", "[Touch]", lines);
}

void host_window_set_touch_policy(HostWindow& w, bool game_policy, uint32_t claims, int default_pad, bool emulation) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return;
  impl->touch_policy_game = game_policy;
  impl->touch_claims = claims;
  impl->touch_emulation = emulation;
  // Must come before the visibility default below, which depends on pad_available.
  if (emulation) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
    impl->pad_available = true;
  }
  if (!impl->visibility_saved) impl->pad_shown = impl->pad_available && default_pad > 0;
  // The claims take effect only under the game policy, though the raw value is kept in
  // touch_claims.
  touch_set_claims(touch_context(), game_policy ? claims : 0);
  // The last value depends on claim bit 0x2 under the game policy: claims 0x3 give 450, claims 0x5
  // give 650.
  touch_set_gesture_timing(touch_context(), 350, game_policy && (claims & 0x2u) ? 450 : 650);
  std::fprintf(stderr,
               "host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f insets=%d,%d,%d,%d\n",
               game_policy ? "game" : "none", claims, impl->pad_shown ? "visible" : "hidden",
               impl->visibility_saved ? "saved" : "default", emulation ? "on" : "off", impl->touch_px_per_mm,
               impl->inset_left, impl->inset_top, impl->inset_right, impl->inset_bottom);
}

void host_window_load_touch_config(HostWindow& w, const char* folder) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl || !folder) return;
  // Remembered because save_touch_config returns false while the folder is empty.
  impl->config_folder = folder;
  read_touch_config(*impl, impl->config_folder + "/config.ini");
}

}  // namespace tessarine
