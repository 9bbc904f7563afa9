// The process-wide touch state: pointers that are down, rings of pointer events, gestures and per-frame key
// samples, the queue of scripted touch steps with its clock, the game's claims mask and the current view
// geometry. One mutex guards all of it; the host window, the run driver's VBlank hook, the debug server's
// thread and the diagnostics share it.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "host/view_geometry.h"

namespace tessarine {

enum class GestureKind : uint8_t {
  tap = 0,
  long_press = 1,
  drag_begin = 2,
  drag_move = 3,
  drag_end = 4,
  swipe = 5,
  two_finger_tap = 6,
  three_finger_tap = 7,
  back = 8,
  cancel = 9,
};

enum TouchPhase : uint8_t { kTouchDown = 0, kTouchMove = 1, kTouchUp = 2, kTouchCancel = 3 };
enum TouchSource : uint8_t { kTouchFinger = 0, kTouchMouse = 1, kTouchTcp = 2 };

struct TouchEvent {
  uint64_t seq = 0;
  uint32_t t_ms = 0;
  uint64_t frame = 0;
  int32_t pointer = 0;
  uint8_t phase = 0;
  uint8_t source = 0;
  float drawable_x = 0, drawable_y = 0;
  float game_x = 0, game_y = 0;
  uint8_t in_view = 0;
};

struct TouchGesture {
  uint64_t seq = 0;
  GestureKind kind = GestureKind::tap;
  int32_t pointer = 0;
  uint32_t t_ms = 0;
  uint64_t frame = 0;
  float x = 0, y = 0;
  float start_x = 0, start_y = 0;
  float drawable_x = 0, drawable_y = 0;
  float start_drawable_x = 0, start_drawable_y = 0;
  float velocity_x = 0, velocity_y = 0;
  uint32_t duration = 0;
  uint8_t direction = 0;  // 0 none, 1 left, 2 right, 3 up, 4 down
  uint8_t fingers = 1;
  uint8_t start_in_view = 0;
  uint8_t source = 0;
};

struct KeySynthSample {
  uint64_t frame = 0;
  uint16_t host_keys = 0x3FF;
  uint16_t synth_keys = 0x3FF;
  uint32_t composed = 0x3FF;
};

struct TouchScriptStep {
  uint32_t f = 0;
  uint8_t phase = 0;
  int32_t pointer = 0;
  float x = 0, y = 0;
  uint8_t drawable = 0;
};

struct TouchPointerState {
  int32_t pointer = 0;
  float game_x = 0, game_y = 0;
  float drawable_x = 0, drawable_y = 0;
  float start_game_x = 0, start_game_y = 0;
  uint32_t down_ms = 0;
  uint8_t moved = 0;
  uint8_t long_pressed = 0;
};

struct TouchFrame {
  std::vector<TouchEvent> events;
  std::vector<TouchGesture> gestures;
  std::vector<TouchPointerState> pointers;
  uint32_t t_ms = 0;
};

struct GestureParams {
  float px_per_mm = 6.0f;
  float game_per_drawable = 0.25f;
  float slop_mm = 2.5f;
  uint32_t first_threshold_ms = 350;
  uint32_t long_press_ms = 450;
  float swipe_mm = 8.0f;
  float swipe_mm_per_s = 120.0f;
  uint32_t second_finger_ms = 200;
  uint32_t multi_tap_ms = 450;
};

inline constexpr int kTouchPointerSlots = 10;
inline constexpr int kTouchHistory = 6;

struct TouchPointer {
  uint8_t active = 0;
  int32_t id = 0;
  uint8_t source = 0;
  float start_dx = 0, start_dy = 0;
  float start_gx = 0, start_gy = 0;
  float dx = 0, dy = 0;
  float gx = 0, gy = 0;
  uint8_t start_in_view = 0;
  uint32_t down_ms = 0;
  uint32_t last_ms = 0;
  uint8_t moved = 0;
  uint8_t dragging = 0;
  uint8_t long_pressed = 0;
  float hist_x[kTouchHistory] = {};
  float hist_y[kTouchHistory] = {};
  uint32_t hist_t[kTouchHistory] = {};
  int32_t hist_count = 0;
  int32_t hist_newest = 0;
};

// The gesture recogniser's state; called with the context's mutex held.
struct GestureRecognizer {
  GestureParams params;
  TouchPointer pointers[kTouchPointerSlots];
  uint8_t group_active = 0;
  uint32_t group_first_down_ms = 0;
  int32_t group_most_down = 0;
  uint8_t multi_tap_spoiled = 0;
  uint8_t multi_finger = 0;
};

void recognize_gestures(GestureRecognizer& r, const TouchEvent& e, std::vector<TouchGesture>& out);
void gesture_long_press_scan(GestureRecognizer& r, uint32_t now_ms, std::vector<TouchGesture>& out);
void gesture_cancel_all(GestureRecognizer& r, uint32_t now_ms, std::vector<TouchGesture>& out);
int gesture_active_pointers(const GestureRecognizer& r);

inline constexpr size_t kTouchEventRing = 8192;
inline constexpr size_t kTouchGestureRing = 4096;
inline constexpr size_t kTouchKeySynthRing = 16384;
inline constexpr size_t kTouchPendingMax = 64;

struct TouchContext {
  TouchContext();

  std::mutex mutex;
  GestureRecognizer recognizer;
  ViewGeometry view;
  uint32_t claims = 0;
  uint64_t next_event_seq = 1;
  uint64_t next_gesture_seq = 1;
  uint64_t events_recorded = 0;
  uint64_t gestures_recorded = 0;
  uint64_t key_samples_recorded = 0;
  std::vector<TouchEvent> event_ring;
  std::vector<TouchGesture> gesture_ring;
  std::vector<KeySynthSample> key_synth_ring;
  std::vector<TouchEvent> frame_events;
  std::vector<TouchGesture> frame_gestures;
  std::vector<TouchGesture> pending;
  std::deque<TouchScriptStep> script;
  uint8_t script_started = 0;
  uint64_t script_start_frame = 0;
  uint32_t script_base_ms = 0;
  uint8_t script_clock_running = 0;
  uint32_t script_clock_ms = 0;
};

TouchContext& touch_context();
// Milliseconds since the first call in this process, from a steady clock.
uint64_t touch_clock_ms();

void touch_set_view(TouchContext& c, const ViewGeometry& view);
ViewGeometry touch_get_view(TouchContext& c);
void touch_set_claims(TouchContext& c, uint32_t claims);
void touch_set_gesture_timing(TouchContext& c, int first_ms, int long_press_ms);
void touch_push_event(TouchContext& c, const TouchEvent& e);
void touch_push_gesture(TouchContext& c, const TouchGesture& g);
std::vector<TouchGesture> touch_take_pending(TouchContext& c);
void touch_push_key_synth(TouchContext& c, const KeySynthSample& s);
void touch_tick(TouchContext& c, uint32_t now_ms);
void touch_cancel_all(TouchContext& c, uint32_t now_ms);
TouchFrame touch_advance_script(TouchContext& c, uint64_t frame, uint32_t host_now_ms);
void touch_queue_script(TouchContext& c, std::vector<TouchScriptStep> steps);

// One mouse or finger event as the host window sees it: drawable position, its cached layout rectangle and
// the logical view size.
struct TouchSdlInput {
  int64_t finger_id = 0;
  float drawable_x = 0, drawable_y = 0;
  bool from_mouse = false;
  int32_t layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
  int32_t view_w = 0, view_h = 0;
};
void touch_from_sdl_event(TouchContext& c, const TouchSdlInput& in, uint8_t phase);

// Game position of a drawable point; (0, 0) and outside the view when any size is not positive.
void touch_drawable_to_game(float dx, float dy, int32_t layout_x, int32_t layout_y, int32_t layout_w,
                            int32_t layout_h, int32_t view_w, int32_t view_h, float* gx, float* gy, bool* in_view);

}  // namespace tessarine
