// The touch context: event, gesture and key-sample rings, the per-frame lists, the scripted steps and
// their clock, all behind one mutex.
#include "host/touch_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tessarine {
namespace {

// Drops entries from the front, where the oldest are: 5 entries with a bound of 3 lose the first
// 2. The size test keeps the end iterator arithmetic inside the list.
template <typename T>
void keep_newest(std::vector<T>& list, size_t bound) {
  if (list.size() > bound) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(bound));
}

// Derives the recogniser's scales from the view, so it must run after each change to c.view. A
// logical width of 240 in a layout 960 wide gives 0.25 game pixels per drawable pixel.
void update_mapping(TouchContext& c) {
  // The floor keeps distances given in millimetres from shrinking to nothing when the density is
  // zero or negative.
  c.recognizer.params.px_per_mm = std::max(c.view.px_per_mm, 0.5f);
  c.recognizer.params.game_per_drawable =
      c.view.layout_w > 0 ? static_cast<float>(c.view.logical_w) / static_cast<float>(c.view.layout_w) : 0.25f;
}

// A three-finger tap goes to the host whatever the game claims. Long press and back go there while
// their claim bit is clear: claims of 0x20 withhold back but still let long press through.
bool pending_for_host(const TouchContext& c, GestureKind kind) {
  if (kind == GestureKind::three_finger_tap) return true;
  if (kind == GestureKind::long_press) return (c.claims & 0x2u) == 0;
  if (kind == GestureKind::back) return (c.claims & 0x20u) == 0;
  return false;
}

// Needs the mutex held. Claims are tested at this moment, so a later change of claims leaves
// gestures already pending in place.
void commit_locked(TouchContext& c, const std::vector<TouchGesture>& gestures) {
  for (TouchGesture g : gestures) {
    g.seq = c.next_gesture_seq++;
    // Numbers start at 1, so gesture 1 uses slot 0 and gesture 4097 overwrites it.
    c.gesture_ring[(g.seq - 1) % kTouchGestureRing] = g;
    ++c.gestures_recorded;
    c.frame_gestures.push_back(g);
    if (pending_for_host(c, g.kind)) c.pending.push_back(g);
  }
  keep_newest(c.frame_gestures, kTouchGestureRing);
  keep_newest(c.pending, kTouchPendingMax);
}

// Needs the mutex held. The event is numbered and recorded before recognition, and its gestures
// are committed in the same locked step. Its frame is filled in later by touch_advance_script.
void push_event_locked(TouchContext& c, TouchEvent e) {
  e.seq = c.next_event_seq++;
  c.event_ring[(e.seq - 1) % kTouchEventRing] = e;
  ++c.events_recorded;
  c.frame_events.push_back(e);
  keep_newest(c.frame_events, kTouchEventRing);
  std::vector<TouchGesture> out;
  recognize_gestures(c.recognizer, e, out);
  commit_locked(c, out);
}

TouchEvent event_from_step(const TouchContext& c, const TouchScriptStep& s, uint32_t t) {
  TouchEvent e;
  e.t_ms = t;
  e.pointer = s.pointer;
  e.phase = s.phase;
  e.source = kTouchTcp;
  const ViewGeometry& v = c.view;
  // The flag tells which coordinates the step carries; the other pair is computed from the current
  // view.
  if (s.drawable) {
    e.drawable_x = s.x;
    e.drawable_y = s.y;
    bool in_view = false;
    touch_drawable_to_game(s.x, s.y, v.layout_x, v.layout_y, v.layout_w, v.layout_h, v.logical_w, v.logical_h,
                           &e.game_x, &e.game_y, &in_view);
    e.in_view = in_view;
    return e;
  }
  e.game_x = s.x;
  e.game_y = s.y;
  if (v.logical_w > 0 && v.logical_h > 0) {
    e.drawable_x = static_cast<float>(v.layout_w) * s.x / static_cast<float>(v.logical_w) + static_cast<float>(v.layout_x);
    e.drawable_y = static_cast<float>(v.layout_h) * s.y / static_cast<float>(v.logical_h) + static_cast<float>(v.layout_y);
  }
  // The far edges are outside: with a logical width of 240, x 239.5 is in view and 240 is not.
  e.in_view = s.x >= 0 && s.y >= 0 && s.x < static_cast<float>(v.logical_w) && s.y < static_cast<float>(v.logical_h);
  return e;
}

}  // namespace

// The rings get their full length here because writers index slots directly and never append.
TouchContext::TouchContext()
    : event_ring(kTouchEventRing), gesture_ring(kTouchGestureRing), key_synth_ring(kTouchKeySynthRing) {
  view.drawable_w = 960;
  view.drawable_h = 640;
  view.layout_w = 960;
  view.layout_h = 640;
  view.integer_scale = 4;
  view.px_per_mm = 6.0f;
  update_mapping(*this);
}

// Built on the first call; the language makes that initialisation thread-safe.
TouchContext& touch_context() {
  static TouchContext context;
  return context;
}

uint64_t touch_clock_ms() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point origin = clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - origin).count());
}

// The three outputs must not be null. With a layout 960 wide at x 10 and a view 240 wide, dx 490
// gives 480 * 240 / 960 = 120.
void touch_drawable_to_game(float dx, float dy, int32_t layout_x, int32_t layout_y, int32_t layout_w,
                            int32_t layout_h, int32_t view_w, int32_t view_h, float* gx, float* gy, bool* in_view) {
  if (layout_w <= 0 || layout_h <= 0 || view_w <= 0 || view_h <= 0) {
    *gx = *gy = 0;
    *in_view = false;
    return;
  }
  *gx = (dx - static_cast<float>(layout_x)) * static_cast<float>(view_w) / static_cast<float>(layout_w);
  *gy = (dy - static_cast<float>(layout_y)) * static_cast<float>(view_h) / static_cast<float>(layout_h);
  *in_view = *gx >= 0 && *gy >= 0 && *gx < static_cast<float>(view_w) && *gy < static_cast<float>(view_h);
}

void touch_set_view(TouchContext& c, const ViewGeometry& view) {
  std::lock_guard<std::mutex> lock(c.mutex);
  c.view = view;
  update_mapping(c);
}

ViewGeometry touch_get_view(TouchContext& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.view;
}

void touch_set_claims(TouchContext& c, uint32_t claims) {
  std::lock_guard<std::mutex> lock(c.mutex);
  c.claims = claims;
}

void touch_set_gesture_timing(TouchContext& c, int first_ms, int long_press_ms) {
  std::lock_guard<std::mutex> lock(c.mutex);
  c.recognizer.params.first_threshold_ms = static_cast<uint32_t>(first_ms);
  c.recognizer.params.long_press_ms = static_cast<uint32_t>(long_press_ms);
  update_mapping(c);
}

void touch_push_event(TouchContext& c, const TouchEvent& e) {
  std::lock_guard<std::mutex> lock(c.mutex);
  push_event_locked(c, e);
}

// Skips the recogniser: the gesture is numbered and queued as if it had been recognised.
void touch_push_gesture(TouchContext& c, const TouchGesture& g) {
  std::lock_guard<std::mutex> lock(c.mutex);
  commit_locked(c, {g});
}

// The swap empties the queue under the lock, so each pending gesture is handed out once.
std::vector<TouchGesture> touch_take_pending(TouchContext& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  std::vector<TouchGesture> out;
  out.swap(c.pending);
  return out;
}

void touch_push_key_synth(TouchContext& c, const KeySynthSample& s) {
  std::lock_guard<std::mutex> lock(c.mutex);
  // The running total doubles as the write position, so a reader must apply the same modulo to
  // find a sample.
  c.key_synth_ring[c.key_samples_recorded % kTouchKeySynthRing] = s;
  ++c.key_samples_recorded;
}

void touch_tick(TouchContext& c, uint32_t now_ms) {
  std::lock_guard<std::mutex> lock(c.mutex);
  // While the script clock runs, touch_advance_script does this scan with script time; host time
  // here would measure presses against the wrong clock.
  if (c.script_clock_running) return;
  std::vector<TouchGesture> out;
  gesture_long_press_scan(c.recognizer, now_ms, out);
  commit_locked(c, out);
}

void touch_cancel_all(TouchContext& c, uint32_t now_ms) {
  std::lock_guard<std::mutex> lock(c.mutex);
  std::vector<TouchGesture> out;
  gesture_cancel_all(c.recognizer, now_ms, out);
  commit_locked(c, out);
}

void touch_queue_script(TouchContext& c, std::vector<TouchScriptStep> steps) {
  // Stability matters: a down and an up queued for the same frame must keep their order.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.f < b.f; });
  std::lock_guard<std::mutex> lock(c.mutex);
  for (const TouchScriptStep& s : steps) c.script.push_back(s);
  // Makes the next advance take its own frame as frame zero for the step offsets.
  c.script_started = 0;
}

// Runs the frame's steps in a fixed order: due script events, the long-press scan, frame stamping,
// then hand-over of the lists. Stamping must come last so that gestures from the scan get a frame
// number too.
TouchFrame touch_advance_script(TouchContext& c, uint64_t frame, uint32_t host_now_ms) {
  std::lock_guard<std::mutex> lock(c.mutex);
  uint32_t t = host_now_ms;
  if (!c.script.empty()) {
    // A load or rewind moves the frame count back: the pending steps are then timed from this frame.
    if (!c.script_started || frame < c.script_start_frame) {
      c.script_started = 1;
      c.script_start_frame = frame;
      // A clock still running from an earlier script is continued, so time does not jump for
      // pointers that are still down.
      c.script_base_ms = c.script_clock_running ? c.script_clock_ms : host_now_ms;
      c.script_clock_running = 1;
    }
    // The restart above ensures frame is not below the start, so this cannot wrap. Time is
    // computed from the whole span, which stops rounding errors adding up: 60 frames give
    // 1004.562, rounded to 1005 ms.
    const uint64_t elapsed = frame - c.script_start_frame;
    // The guest frame period, so scripted timing repeats exactly from run to run.
    c.script_clock_ms = c.script_base_ms + static_cast<uint32_t>(std::llround(static_cast<double>(elapsed) * 16.7427));
    t = c.script_clock_ms;
    // Steps for skipped frames are delivered together: at elapsed 5, steps with f 3 and 4 both get
    // the time of frame 5.
    while (!c.script.empty() && c.script.front().f <= elapsed) {
      const TouchScriptStep step = c.script.front();
      c.script.pop_front();
      push_event_locked(c, event_from_step(c, step, t));
    }
  } else if (c.script_clock_running) {
    // With the queue empty the clock goes on while a pointer is down, so a scripted hold can still
    // become a long press. It stops once no pointer is active.
    c.script_clock_ms += 17;
    t = c.script_clock_ms;
    if (gesture_active_pointers(c.recognizer) == 0) c.script_clock_running = 0;
  }

  std::vector<TouchGesture> scanned;
  gesture_long_press_scan(c.recognizer, t, scanned);
  commit_locked(c, scanned);

  for (TouchEvent& e : c.frame_events) {
    e.frame = frame;
    TouchEvent& ring = c.event_ring[(e.seq - 1) % kTouchEventRing];
    // The slot is stamped if it still holds this event, not another that shares the position.
    if (ring.seq == e.seq) ring.frame = frame;
  }
  for (TouchGesture& g : c.frame_gestures) {
    g.frame = frame;
    TouchGesture& ring = c.gesture_ring[(g.seq - 1) % kTouchGestureRing];
    if (ring.seq == g.seq) ring.frame = frame;
  }

  TouchFrame out;
  // Swapping leaves the context's lists empty for the next frame.
  out.events.swap(c.frame_events);
  out.gestures.swap(c.frame_gestures);
  for (const TouchPointer& p : c.recognizer.pointers) {
    if (!p.active) continue;
    TouchPointerState s;
    s.pointer = p.id;
    s.game_x = p.gx;
    s.game_y = p.gy;
    s.drawable_x = p.dx;
    s.drawable_y = p.dy;
    s.start_game_x = p.start_gx;
    s.start_game_y = p.start_gy;
    s.down_ms = p.down_ms;
    s.moved = p.moved;
    s.long_pressed = p.long_pressed;
    out.pointers.push_back(s);
  }
  out.t_ms = t;
  return out;
}

void touch_from_sdl_event(TouchContext& c, const TouchSdlInput& in, uint8_t phase) {
  TouchEvent e;
  e.t_ms = static_cast<uint32_t>(touch_clock_ms());
  // Keeps the low 31 bits, so the id is never negative: a finger id of -1 becomes 0x7FFFFFFF.
  e.pointer = static_cast<int32_t>(static_cast<uint64_t>(in.finger_id) & 0x7FFFFFFFu);
  e.phase = phase;
  e.source = in.from_mouse ? kTouchMouse : kTouchFinger;
  e.drawable_x = in.drawable_x;
  e.drawable_y = in.drawable_y;
  bool in_view = false;
  touch_drawable_to_game(in.drawable_x, in.drawable_y, in.layout_x, in.layout_y, in.layout_w, in.layout_h, in.view_w,
                         in.view_h, &e.game_x, &e.game_y, &in_view);
  e.in_view = in_view;
  // Takes the mutex itself, so this function must be called without holding it.
  touch_push_event(c, e);
}

}  // namespace tessarine
