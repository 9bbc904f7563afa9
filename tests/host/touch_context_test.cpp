/*
 * Drives the touch code at two levels, with times and positions supplied by the tests. The lower
 * level feeds single events to a gesture recognizer and compares the kinds it appends. The upper
 * level pushes events into a context, which numbers them, keeps rings and per-frame lists, queues
 * gestures for pickup and replays scripted touches. Gestures are judged against the place and time
 * of the pointer's down event, so their sequences start with one.
 */
#include "host/touch_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessarine {
namespace {

TouchEvent ev(uint8_t phase, int32_t pointer, uint32_t t, float x, float y) {
  TouchEvent e;
  e.phase = phase;
  e.pointer = pointer;
  e.t_ms = t;
  e.drawable_x = x;
  e.drawable_y = y;
  e.game_x = x / 4;
  e.game_y = y / 4;
  e.in_view = 1;
  return e;
}

std::vector<GestureKind> kinds(const std::vector<TouchGesture>& g) {
  std::vector<GestureKind> k;
  for (const TouchGesture& x : g) k.push_back(x.kind);
  return k;
}

// 6 px per mm: the slop is 15 px, a swipe needs 48 px and 720 px/s.
struct Recognizer {
  GestureRecognizer r;
  std::vector<TouchGesture> out;
  void feed(const TouchEvent& e) { recognize_gestures(r, e, out); }
};

TEST(GestureRecognizer, TapLongPressAndDrag) {
  {
    Recognizer g;
    g.feed(ev(kTouchDown, 1, 1000, 100, 100));
    g.feed(ev(kTouchUp, 1, 1300, 102, 100));
    ASSERT_EQ(kinds(g.out), std::vector<GestureKind>{GestureKind::tap});
    EXPECT_EQ(g.out[0].duration, 300u);
  }
  {
    Recognizer g;
    g.feed(ev(kTouchDown, 1, 1000, 100, 100));
    // A long press comes from a scan while the finger rests, not from an event; the release at
    // 1500 must add no tap.
    gesture_long_press_scan(g.r, 1460, g.out);
    g.feed(ev(kTouchUp, 1, 1500, 100, 100));
    ASSERT_EQ(kinds(g.out), std::vector<GestureKind>{GestureKind::long_press});
    EXPECT_EQ(g.out[0].duration, 460u);
  }
  {
    Recognizer g;
    g.feed(ev(kTouchDown, 1, 1000, 100, 100));
    g.feed(ev(kTouchMove, 1, 1010, 110, 100));  // within the slop
    g.feed(ev(kTouchMove, 1, 1020, 118, 100));  // 18 px: moved
    g.feed(ev(kTouchMove, 1, 1030, 125, 100));
    g.feed(ev(kTouchUp, 1, 1400, 125, 100));
    EXPECT_EQ(kinds(g.out), (std::vector<GestureKind>{GestureKind::drag_begin, GestureKind::drag_move,
                                                      GestureKind::drag_end}));
  }
}

TEST(GestureRecognizer, SwipeNeedsSpeed) {
  const struct {
    uint32_t span_ms;
    bool swipe;
  } cases[] = {{50, true}, {100, false}};
  for (const auto& c : cases) {
    Recognizer g;
    g.feed(ev(kTouchDown, 3, 1000, 200, 100));
    // Five steps of 12 px make 60 px, enough distance in both cases. Over 50 ms that is 1200 px/s,
    // over 100 ms 600 px/s, below the 720 needed.
    for (int i = 1; i <= 5; ++i) g.feed(ev(kTouchMove, 3, 1000 + c.span_ms * i / 5, 200 - 12.0f * i, 100));
    g.feed(ev(kTouchUp, 3, 1000 + c.span_ms, 140, 100));
    const auto k = kinds(g.out);
    // A swipe follows drag_end, which is then second from last; the size check keeps the index
    // below from wrapping.
    ASSERT_GE(k.size(), 2u);
    EXPECT_EQ(k[k.size() - (c.swipe ? 2 : 1)], GestureKind::drag_end) << c.span_ms;
    if (c.swipe) {
      EXPECT_EQ(k.back(), GestureKind::swipe);
      EXPECT_EQ(g.out.back().direction, 1);  // left
      EXPECT_LT(g.out.back().velocity_x, 0);
    } else {
      EXPECT_NE(k.back(), GestureKind::swipe);
    }
  }
}

TEST(GestureRecognizer, MultiFingerTapsAndSlots) {
  // A second finger 150 ms after the first still makes one tap, timed from the first down to the
  // last up; at 250 ms nothing comes, not even single taps.
  const struct {
    uint32_t second_down;
    bool tap;
  } cases[] = {{150, true}, {250, false}};
  for (const auto& c : cases) {
    Recognizer g;
    g.feed(ev(kTouchDown, 1, 1000, 100, 100));
    g.feed(ev(kTouchDown, 2, 1000 + c.second_down, 300, 100));
    g.feed(ev(kTouchUp, 1, 1300, 100, 100));
    g.feed(ev(kTouchUp, 2, 1400, 300, 100));
    if (c.tap) {
      ASSERT_EQ(kinds(g.out), std::vector<GestureKind>{GestureKind::two_finger_tap});
      EXPECT_EQ(g.out[0].fingers, 2);
      EXPECT_EQ(g.out[0].duration, 400u);
    } else {
      EXPECT_TRUE(g.out.empty());
    }
  }
  Recognizer g;
  for (int i = 0; i < 11; ++i) g.feed(ev(kTouchDown, i, 1000, 10.0f * i, 0));
  EXPECT_EQ(gesture_active_pointers(g.r), 10);
  Recognizer d;
  d.feed(ev(kTouchDown, 1, 0, 0, 0));
  d.feed(ev(kTouchMove, 1, 10, 40, 0));
  // Drops drag_begin, so the list shows that a cancelled drag gives cancel without drag_end.
  d.out.clear();
  d.feed(ev(kTouchCancel, 1, 20, 40, 0));
  EXPECT_EQ(kinds(d.out), std::vector<GestureKind>{GestureKind::cancel});
}

TEST(TouchContext, RingsNumberEventsAndKeepNewest) {
  auto c = std::make_unique<TouchContext>();
  // The ring has 8192 slots and numbers start at 1, so event 8193 lands on slot 0 over event 1,
  // and slot 1 still holds event 2. The frame list drops its oldest in the same way.
  for (int i = 0; i < 8193; ++i) touch_push_event(*c, ev(kTouchMove, 99, i, 0, 0));
  EXPECT_EQ(c->events_recorded, 8193u);
  EXPECT_EQ(c->event_ring[0].seq, 8193u);
  EXPECT_EQ(c->event_ring[1].seq, 2u);
  EXPECT_EQ(c->frame_events.size(), 8192u);
  EXPECT_EQ(c->frame_events.front().seq, 2u);
}

TEST(TouchContext, PendingGesturesFollowClaims) {
  const struct {
    // With claims 0x2 the long press is not queued, while the three-finger tap is queued either
    // way; taking the queue empties it.
    uint32_t claims;
    size_t long_press_pending;
  } cases[] = {{0, 1}, {0x2, 0}};
  for (const auto& cs : cases) {
    auto c = std::make_unique<TouchContext>();
    touch_set_claims(*c, cs.claims);
    touch_push_event(*c, ev(kTouchDown, 1, 1000, 10, 10));
    touch_tick(*c, 1500);
    EXPECT_EQ(touch_take_pending(*c).size(), cs.long_press_pending) << cs.claims;
    TouchGesture three;
    three.kind = GestureKind::three_finger_tap;
    touch_push_gesture(*c, three);
    EXPECT_EQ(touch_take_pending(*c).size(), 1u);
    EXPECT_TRUE(touch_take_pending(*c).empty());
  }
}

TEST(TouchContext, ScriptRunsOnGuestFrameClock) {
  auto c = std::make_unique<TouchContext>();
  TouchFrame idle = touch_advance_script(*c, 5, 777);
  EXPECT_TRUE(idle.events.empty());
  EXPECT_EQ(idle.t_ms, 777u);

  // Offsets count from the frame of the first advance, here 100, and entries may be queued out of
  // order: the down at 0 runs first, the up at 4 runs at frame 104.
  touch_queue_script(*c, {{4, kTouchUp, 7, 120, 80, 0}, {0, kTouchDown, 7, 120, 80, 0}});
  TouchFrame f100 = touch_advance_script(*c, 100, 5000);
  ASSERT_EQ(f100.events.size(), 1u);
  EXPECT_EQ(f100.events[0].t_ms, 5000u);
  EXPECT_EQ(f100.events[0].phase, kTouchDown);
  EXPECT_EQ(f100.events[0].frame, 100u);
  EXPECT_EQ(f100.events[0].source, kTouchTcp);
  // Default view: 240x160 game pixels in a 960x640 layout.
  EXPECT_FLOAT_EQ(f100.events[0].drawable_x, 480);
  EXPECT_EQ(f100.pointers.size(), 1u);
  EXPECT_TRUE(touch_advance_script(*c, 101, 9999).events.empty());
  TouchFrame f104 = touch_advance_script(*c, 104, 9999);
  ASSERT_EQ(f104.events.size(), 1u);
  // While the script runs, time follows the guest frames from the start at 5000, so four frames
  // give 67 ms and the host's 9999 is ignored.
  EXPECT_EQ(f104.events[0].t_ms, 5067u);
  ASSERT_EQ(f104.gestures.size(), 1u);
  EXPECT_EQ(f104.gestures[0].kind, GestureKind::tap);
  EXPECT_EQ(c->gesture_ring[0].frame, 104u);
  // Drained, no pointer down: one more 17 ms step and the clock stops.
  EXPECT_EQ(touch_advance_script(*c, 105, 9999).t_ms, 5084u);
  EXPECT_EQ(touch_advance_script(*c, 106, 9999).t_ms, 9999u);
}

TEST(TouchContext, ViewMappingAndSdlConversion) {
  auto c = std::make_unique<TouchContext>();
  ViewGeometry v;
  // A view without width falls back to 240 / 960 = 0.25, and the density is raised to a floor of
  // 0.5.
  v.layout_w = 0;
  v.px_per_mm = 0.1f;
  touch_set_view(*c, v);
  EXPECT_FLOAT_EQ(c->recognizer.params.game_per_drawable, 0.25f);
  EXPECT_FLOAT_EQ(c->recognizer.params.px_per_mm, 0.5f);

  TouchSdlInput in;
  // The top bit of the 32-bit id is dropped, which leaves pointer 5 instead of a negative number.
  in.finger_id = static_cast<int64_t>(0x80000005);
  in.drawable_x = 260;
  in.drawable_y = 40;
  in.layout_x = 100;
  in.layout_y = 0;
  in.layout_w = 480;
  in.layout_h = 320;
  in.view_w = 240;
  in.view_h = 160;
  touch_from_sdl_event(*c, in, kTouchDown);
  const TouchEvent& e = c->event_ring[0];
  EXPECT_EQ(e.pointer, 5);
  EXPECT_FLOAT_EQ(e.game_x, 80);
  EXPECT_FLOAT_EQ(e.game_y, 20);
  EXPECT_EQ(e.in_view, 1);
  // An empty layout must not be divided by: the event is still recorded, outside the view and at
  // game x 0.
  in.layout_w = 0;
  in.finger_id = 6;
  touch_from_sdl_event(*c, in, kTouchDown);
  EXPECT_EQ(c->event_ring[1].in_view, 0);
  EXPECT_FLOAT_EQ(c->event_ring[1].game_x, 0);
}

}  // namespace
}  // namespace tessarine
