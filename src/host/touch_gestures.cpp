// Gesture recogniser: turns pointer events into taps, long presses, drags, swipes, multi-finger taps and
// cancels. Distances are measured in millimetres through the view's pixel density.
#include <cmath>
#include <cstdlib>

#include "host/touch_context.h"

namespace tessarine {
namespace {

// The result points into r.pointers, so it is valid only as long as the recogniser. Lifted or
// cancelled pointers keep their old id in the slot, which is why the active test is needed.
TouchPointer* find_active(GestureRecognizer& r, int32_t id) {
  for (TouchPointer& p : r.pointers)
    if (p.active && p.id == id) return &p;
  return nullptr;
}

// Copies the pointer's start and current positions in both coordinate spaces. The duration is an
// unsigned difference, so it stays right when the millisecond counter wraps.
TouchGesture gesture_from(const TouchPointer& p, GestureKind kind, uint32_t t) {
  TouchGesture g;
  g.kind = kind;
  g.pointer = p.id;
  g.t_ms = t;
  g.x = p.gx;
  g.y = p.gy;
  g.start_x = p.start_gx;
  g.start_y = p.start_gy;
  g.drawable_x = p.dx;
  g.drawable_y = p.dy;
  g.start_drawable_x = p.start_dx;
  g.start_drawable_y = p.start_dy;
  g.duration = t - p.down_ms;
  g.fingers = 1;
  g.start_in_view = p.start_in_view;
  g.source = p.source;
  return g;
}

// Runs once no finger is left down. The other group fields may stay stale, because on_down seeds
// them again when group_active is 0.
void end_group(GestureRecognizer& r) {
  r.group_active = 0;
  r.multi_finger = 0;
}

// Drawable pixels per second over the last 100 ms of history.
void release_velocity(const TouchPointer& p, uint32_t t, float* vx, float* vy) {
  // Walks back from the newest sample and keeps the oldest one still within 100 ms. With samples
  // at 0, 40, 90 and 160 ms and a release at 160, the one at 90 is chosen, so dt is 70. Adding
  // kTouchHistory keeps the index from going negative.
  int chosen = p.hist_newest;
  for (int back = 1; back < p.hist_count; ++back) {
    const int idx = (p.hist_newest - back + kTouchHistory) % kTouchHistory;
    if (t - p.hist_t[idx] > 100) break;
    chosen = idx;
  }
  const uint32_t dt = t - p.hist_t[chosen];
  // A lone sample, or several with one timestamp, gives no time span; the early return avoids
  // dividing by zero.
  if (dt == 0) {
    *vx = *vy = 0;
    return;
  }
  *vx = (p.dx - p.hist_x[chosen]) * 1000.0f / static_cast<float>(dt);
  *vy = (p.dy - p.hist_y[chosen]) * 1000.0f / static_cast<float>(dt);
}

void on_down(GestureRecognizer& r, const TouchEvent& e, std::vector<TouchGesture>& out) {
  TouchPointer* p = find_active(r, e.pointer);
  if (!p) {
    for (TouchPointer& slot : r.pointers) {
      if (slot.active) continue;
      slot = TouchPointer{};
      slot.active = 1;
      slot.id = e.pointer;
      p = &slot;
      break;
    }
  }
  // With each slot taken, the extra finger is ignored, and its later moves and lift find no slot
  // either.
  if (!p) return;
  p->source = e.source;
  p->start_dx = p->dx = e.drawable_x;
  p->start_dy = p->dy = e.drawable_y;
  p->start_gx = p->gx = e.game_x;
  p->start_gy = p->gy = e.game_y;
  p->start_in_view = e.in_view;
  p->down_ms = p->last_ms = e.t_ms;
  p->hist_x[0] = e.drawable_x;
  p->hist_y[0] = e.drawable_y;
  p->hist_t[0] = e.t_ms;
  p->hist_count = 1;
  p->hist_newest = 0;

  // The count already includes the new finger, since its slot was marked active above.
  const int n = gesture_active_pointers(r);
  if (!r.group_active) {
    r.group_active = 1;
    r.group_first_down_ms = e.t_ms;
    r.group_most_down = 1;
    r.multi_tap_spoiled = 0;
    r.multi_finger = 0;
  } else if (n >= 2) {
    // Entering multi-finger mode closes a drag or long press already reported for another finger.
    // This happens once per group, and the mode holds until the last finger lifts, so a remaining
    // finger cannot start a drag.
    if (!r.multi_finger) {
      for (TouchPointer& other : r.pointers) {
        if (!other.active || &other == p) continue;
        if (other.dragging || other.long_pressed) out.push_back(gesture_from(other, GestureKind::cancel, e.t_ms));
        other.dragging = 0;
      }
      r.multi_finger = 1;
    }
    // A later finger must land within second_finger_ms of the first one, or the group can no
    // longer end as a multi-finger tap.
    if (e.t_ms - r.group_first_down_ms > r.params.second_finger_ms) r.multi_tap_spoiled = 1;
  }
  if (n > r.group_most_down) r.group_most_down = n;
}

// Lifts share the move path so that the final position counts towards slop, history and velocity
// before the gesture is closed.
void on_move_or_up(GestureRecognizer& r, const TouchEvent& e, std::vector<TouchGesture>& out) {
  TouchPointer* p = find_active(r, e.pointer);
  if (!p) return;
  p->dx = e.drawable_x;
  p->dy = e.drawable_y;
  p->gx = e.game_x;
  p->gy = e.game_y;
  p->last_ms = e.t_ms;
  p->hist_newest = (p->hist_newest + 1) % kTouchHistory;
  p->hist_x[p->hist_newest] = e.drawable_x;
  p->hist_y[p->hist_newest] = e.drawable_y;
  p->hist_t[p->hist_newest] = e.t_ms;
  if (p->hist_count < kTouchHistory) ++p->hist_count;

  const float mdx = p->dx - p->start_dx;
  const float mdy = p->dy - p->start_dy;
  const float slop_px = r.params.slop_mm * r.params.px_per_mm;
  // Squares are compared to avoid a root. With a slop of 20 px, an offset of (12, 16) is exactly
  // 20 and still counts as resting. The flag is sticky: moving back to the start does not make a
  // tap possible again.
  if (!p->moved && mdx * mdx + mdy * mdy > slop_px * slop_px) {
    p->moved = 1;
    r.multi_tap_spoiled = 1;
  }
  const bool up = e.phase == kTouchUp;
  if (!r.multi_finger && p->moved && !p->long_pressed) {
    // If the lift itself is the first event beyond the slop, drag_begin is sent here and drag_end
    // follows below, so the two stay paired.
    if (!p->dragging) {
      p->dragging = 1;
      out.push_back(gesture_from(*p, GestureKind::drag_begin, e.t_ms));
    } else if (!up) {
      out.push_back(gesture_from(*p, GestureKind::drag_move, e.t_ms));
    }
  }
  if (!up) return;

  if (!r.multi_finger) {
    if (p->dragging) {
      float vx = 0, vy = 0;
      release_velocity(*p, e.t_ms, &vx, &vy);
      TouchGesture end = gesture_from(*p, GestureKind::drag_end, e.t_ms);
      // Only the reported velocity is converted to game units; vx and vy stay in drawable pixels
      // because the swipe limits are built from millimetres.
      end.velocity_x = vx * r.params.game_per_drawable;
      end.velocity_y = vy * r.params.game_per_drawable;
      out.push_back(end);
      const float dist = std::sqrt(mdx * mdx + mdy * mdy);
      const float speed = std::sqrt(vx * vx + vy * vy);
      // One axis must be at least twice the other. An offset of (60, -25) passes and gives
      // direction 2, while (60, 40) fails. A swipe is sent in addition to drag_end, after it.
      const bool axis = std::fabs(mdx) >= 2 * std::fabs(mdy) || std::fabs(mdy) >= 2 * std::fabs(mdx);
      if (dist >= r.params.swipe_mm * r.params.px_per_mm && speed >= r.params.swipe_mm_per_s * r.params.px_per_mm &&
          axis) {
        TouchGesture swipe = end;
        swipe.kind = GestureKind::swipe;
        if (std::fabs(mdx) > std::fabs(mdy))
          swipe.direction = mdx < 0 ? 1 : 2;
        else
          swipe.direction = mdy < 0 ? 3 : 4;
        out.push_back(swipe);
      }
    } else if (!p->moved && !p->long_pressed) {
      out.push_back(gesture_from(*p, GestureKind::tap, e.t_ms));
    }
  }

  const TouchPointer released = *p;
  // Cleared before counting, so that the count covers only the fingers still down.
  p->active = 0;
  if (gesture_active_pointers(r) > 0) return;
  // Judged only when the last finger lifts. The peak finger count picks the kind, and the duration
  // is measured from the group's first down instead of this finger's own.
  if (r.multi_finger && !r.multi_tap_spoiled && e.t_ms - r.group_first_down_ms <= r.params.multi_tap_ms) {
    TouchGesture g = gesture_from(released, r.group_most_down == 2 ? GestureKind::two_finger_tap
                                                                  : GestureKind::three_finger_tap,
                                  e.t_ms);
    g.fingers = static_cast<uint8_t>(r.group_most_down);
    g.duration = e.t_ms - r.group_first_down_ms;
    out.push_back(g);
  }
  end_group(r);
}

void on_cancel(GestureRecognizer& r, const TouchEvent& e, std::vector<TouchGesture>& out) {
  TouchPointer* p = find_active(r, e.pointer);
  if (!p) return;
  // In multi-finger mode the cancel was already sent when the second finger landed.
  if (!r.multi_finger && (p->dragging || p->long_pressed)) out.push_back(gesture_from(*p, GestureKind::cancel, e.t_ms));
  p->active = 0;
  if (gesture_active_pointers(r) == 0) end_group(r);
}

}  // namespace

int gesture_active_pointers(const GestureRecognizer& r) {
  int n = 0;
  for (const TouchPointer& p : r.pointers) n += p.active ? 1 : 0;
  return n;
}

void recognize_gestures(GestureRecognizer& r, const TouchEvent& e, std::vector<TouchGesture>& out) {
  switch (e.phase) {
    case kTouchDown:
      on_down(r, e, out);
      break;
    case kTouchMove:
    case kTouchUp:
      on_move_or_up(r, e, out);
      break;
    case kTouchCancel:
      on_cancel(r, e, out);
      break;
    default:
      break;
  }
}

// A resting finger may produce no events, so long presses depend on this being called with the
// current time.
void gesture_long_press_scan(GestureRecognizer& r, uint32_t now_ms, std::vector<TouchGesture>& out) {
  if (r.multi_finger) return;
  for (TouchPointer& p : r.pointers) {
    if (!p.active || p.moved || p.long_pressed) continue;
    const uint32_t d = now_ms - p.down_ms;
    // The signed test rejects a now_ms slightly before the down time: 1000 - 1005 wraps to a huge
    // unsigned value but reads as -5.
    if (d < r.params.long_press_ms || static_cast<int32_t>(d) < 0) continue;
    p.long_pressed = 1;
    TouchGesture g = gesture_from(p, GestureKind::long_press, now_ms);
    g.duration = d;
    out.push_back(g);
  }
}

void gesture_cancel_all(GestureRecognizer& r, uint32_t now_ms, std::vector<TouchGesture>& out) {
  for (TouchPointer& p : r.pointers) {
    if (!p.active) continue;
    if (!r.multi_finger && (p.dragging || p.long_pressed)) out.push_back(gesture_from(p, GestureKind::cancel, now_ms));
    p.active = 0;
  }
  end_group(r);
}

}  // namespace tessarine
