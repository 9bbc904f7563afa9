// The touch and key-synthesis automation commands over the process-wide touch context.
#include "debug/touch_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "debug/json_reader.h"
#include "host/touch_context.h"

namespace {

using namespace tessarine;

// Gives the handler's reply, or "declined" when the handler returns false. The return value
// decides, so text the handler may have put in the reply before refusing is not seen by the tests.
std::string touch(const std::string& line) {
  std::string reply = "declined";
  if (!handle_touch_command(line, reply)) return "declined";
  return reply;
}

// Runs collections until every queued step has come due; returns the gestures seen.
std::vector<TouchGesture> collect(uint64_t& frame, int frames) {
  std::vector<TouchGesture> out;
  for (int i = 0; i < frames; ++i) {
    // The caller's frame counter is advanced through the reference, so a second collect carries on
    // at the next frame number. Tests that queue a new command between two calls rely on this.
    TouchFrame f = touch_advance_script(touch_context(), frame++, 1000);
    out.insert(out.end(), f.gestures.begin(), f.gestures.end());
  }
  return out;
}

// The touch context outlives each test, so the fixture empties its queue and sets a known view. It
// does not reset the sequence numbers and totals, which is why the tests read them first and
// compare differences.
class TouchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drain whatever an earlier test left queued.
    uint64_t frame = 1u << 20;
    collect(frame, 200);
    // Pointers may still be down after the drain. The cancel releases them, and the single
    // collection that follows discards any gestures this produces, so they do not show up in the
    // test's own results.
    touch_cancel_all(touch_context(), 0);
    collect(frame, 1);
    ViewGeometry v;
    v.drawable_w = v.layout_w = 960;
    v.drawable_h = v.layout_h = 640;
    // Scale 4 makes the 960x640 layout exactly 240x160 view pixels with no margin left over. The
    // expected replies depend on it: view point (1,2) is reported at drawable (4.0,8.0).
    v.integer_scale = 4;
    v.px_per_mm = 16.0f;
    touch_set_view(touch_context(), v);
  }
};

TEST_F(TouchCommands, Declines) {
  // Apart from the plain ping, each line contains the text touch_ somewhere other than as the
  // value of cmd: in another member, after an escaped quote, or outside a JSON object. Finding the
  // text alone must not be enough to claim a line.
  const char* lines[] = {
      "{\"cmd\":\"ping\"}",
      "{\"cmd\":\"ping\",\"note\":\"touch_tap\"}",
      "{\"cmd\":\"ping\",\"x\":\"\\\"touch_\"}",
      "\"touch_tap\" not json",
      "[\"touch_tap\"]",
  };
  for (const char* line : lines) EXPECT_EQ(touch(line), "declined") << line;
}

TEST_F(TouchCommands, ErrorsQueueNothing) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"{\"cmd\":\"touch_foo\"}", "unknown touch command"},
      {"{\"cmd\":\"touch_drag\",\"points\":[[1,2]]}", "touch_drag needs points:[[x,y],...] (>=2)"},
      {"{\"cmd\":\"touch_drag\"}", "touch_drag needs points:[[x,y],...] (>=2)"},
      {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1]]}", "touch_drag point must be [x,y]"},
      {"{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,\"a\"]]}", "touch_drag point must be [x,y]"},
      {"{\"cmd\":\"touch_script\"}", "touch_script needs steps:[{f,phase,pointer,x,y}]"},
      {"{\"cmd\":\"touch_script\",\"steps\":[{\"phase\":\"hover\"}]}",
       "touch_script step needs phase down|move|up|cancel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(touch(c.line), std::string("{\"ok\":false,\"error\":\"") + c.error + "\"}") << c.line;
  }
  // Nothing in this test advances the script, so one check at the end covers every case. It
  // includes the drags whose first point is valid and whose second is not: the good point must not
  // stay queued.
  EXPECT_TRUE(touch_context().script.empty());
}

TEST_F(TouchCommands, TapTwoFingerTapAndDrag) {
  const uint64_t gestures_before = touch_context().gestures_recorded;
  EXPECT_EQ(touch("{\"cmd\":\"touch_tap\",\"x\":10,\"y\":20}"), "{\"ok\":true,\"queued_steps\":2}");
  uint64_t frame = 100;
  std::vector<TouchGesture> g = collect(frame, 6);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].kind, GestureKind::tap);
  // Script time starts at the first collection after queueing, here frame 100. The default hold of
  // 4 frames then puts the release, and with it the tap, at 104.
  EXPECT_EQ(g[0].frame, 104u);
  EXPECT_FLOAT_EQ(g[0].x, 10.0f);

  EXPECT_EQ(touch("{\"cmd\":\"touch_two_finger_tap\",\"x\":50,\"y\":50}"),
            "{\"ok\":true,\"queued_steps\":4}");
  g = collect(frame, 6);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].kind, GestureKind::two_finger_tap);
  EXPECT_EQ(g[0].fingers, 2);

  // Three points make four steps, one more than the number of points, because the release is a
  // step of its own.
  EXPECT_EQ(touch("{\"cmd\":\"touch_drag\",\"points\":[[10,10],[40,10],[80,10]]}"),
            "{\"ok\":true,\"queued_steps\":4}");
  g = collect(frame, 8);
  ASSERT_GE(g.size(), 2u);
  EXPECT_EQ(g.front().kind, GestureKind::drag_begin);
  // The 2 stands for the tap and the two-finger tap; g now holds the drag's gestures alone.
  EXPECT_EQ(touch_context().gestures_recorded - gestures_before, 2 + g.size());

  const std::string status = touch("{\"cmd\":\"touch_status\"}");
  // rfind with position 0 can match only at the start, so this tests a prefix. The fields between
  // this prefix and the tail checked below are left unchecked.
  EXPECT_EQ(status.rfind("{\"ok\":true,\"claims\":0,\"active_pointers\":0,\"script_pending\":0,", 0), 0u)
      << status;
  EXPECT_NE(
      status.find("\"drawable\":[960,640],\"layout\":[0,0,960,640],\"view\":[240,160],\"margins\":[0,0,0,0],"
                  "\"px_per_mm\":16.000,\"insets\":[0,0,0,0]}"),
      std::string::npos)
      << status;
}

TEST_F(TouchCommands, HugeAndBadCountsAreClamped) {
  // A frame count that is not finite takes the default, a negative one is raised to 1, and a huge step
  // length does not wrap to an early frame.
  EXPECT_EQ(touch("{\"cmd\":\"touch_tap\",\"x\":1,\"y\":1,\"hold_frames\":1e999}"),
            "{\"ok\":true,\"queued_steps\":2}");
  EXPECT_EQ(touch_context().script.back().f, 4u);
  uint64_t frame = 5000;
  // Six frames run past the release at 4, so the queue is empty and back() below belongs to the
  // next tap.
  collect(frame, 6);
  EXPECT_EQ(touch("{\"cmd\":\"touch_tap\",\"x\":1,\"y\":1,\"hold_frames\":-5}"),
            "{\"ok\":true,\"queued_steps\":2}");
  EXPECT_EQ(touch_context().script.back().f, 1u);
  collect(frame, 3);
  EXPECT_EQ(touch("{\"cmd\":\"touch_drag\",\"points\":[[0,0],[1,1],[2,2]],\"frames_per_point\":4294967295}"),
            "{\"ok\":true,\"queued_steps\":4}");
  EXPECT_EQ(touch_context().script.back().f, 4294967295u);
  // Two intervals of 4294967295 would wrap in 32 bits to 4294967294, earlier than the step before.
  // Both late steps must stay at the maximum instead.
  EXPECT_EQ(touch_context().script[2].f, 4294967295u);
  std::lock_guard<std::mutex> lock(touch_context().mutex);
  // These steps are due billions of frames ahead, so collecting cannot drain them, nor can the
  // next SetUp. The queue is cleared directly, with the context's mutex held.
  touch_context().script.clear();
}

TEST_F(TouchCommands, ScriptTimeRestartsAfterTheFrameCountMovesBack) {
  EXPECT_EQ(
      touch("{\"cmd\":\"touch_script\",\"steps\":[{\"f\":0,\"phase\":\"down\",\"pointer\":3,\"x\":5,\"y\":5},"
            "{\"f\":10,\"phase\":\"up\",\"pointer\":3,\"x\":5,\"y\":5}]}"),
      "{\"ok\":true,\"queued_steps\":2}");
  uint64_t frame = 900;
  collect(frame, 3);
  // A load takes the frame count back to 200: the pending up is due 10 frames after the restart, not
  // 700 frames late or at once.
  frame = 200;
  std::vector<TouchGesture> g = collect(frame, 10);
  // Frames 200 to 209 have run and the up is due at 210, so it must still be queued. The next two
  // frames, 210 and 211, must release it.
  EXPECT_EQ(touch_context().script.size(), 1u);
  g = collect(frame, 2);
  EXPECT_TRUE(touch_context().script.empty());
}

TEST_F(TouchCommands, PagesAndKeySamples) {
  // The since argument is exclusive: passing newest returns the down (newest + 1) and the cancel
  // (newest + 2), while passing newest + 2 returns an empty page.
  const uint64_t newest = touch_context().next_event_seq - 1;
  EXPECT_EQ(touch("{\"cmd\":\"touch_down\",\"x\":1,\"y\":2,\"pointer\":7}"), "{\"ok\":true}");
  EXPECT_EQ(touch("{\"cmd\":\"touch_cancel\",\"x\":1,\"y\":2,\"pointer\":7}"), "{\"ok\":true}");
  const std::string page = touch("{\"cmd\":\"touch_events\",\"since\":" + std::to_string(newest) + "}");
  EXPECT_NE(
      page.find(
          "\"pointer\":7,\"phase\":\"down\",\"source\":\"tcp\",\"dx\":4.0,\"dy\":8.0,\"vx\":1.00,\"vy\":2.00,"
          "\"in_view\":true}"),
      std::string::npos)
      << page;
  const std::string empty = touch("{\"cmd\":\"touch_events\",\"since\":" + std::to_string(newest + 2) + "}");
  EXPECT_NE(empty.find("\"events\":[]}"), std::string::npos) << empty;
  JsonValue doc;
  ASSERT_TRUE(parse_json(page.data(), page.size(), doc));

  touch_push_key_synth(touch_context(), KeySynthSample{77, 0x3FE, 0x3FF, 0x3FE});
  // Unlike since, since_frame includes its own frame: the sample of frame 77 is returned for 77.
  const std::string keys = touch("{\"cmd\":\"key_synth\",\"since_frame\":77,\"limit\":1}");
  EXPECT_NE(keys.find("\"samples\":[{\"frame\":77,\"host\":1022,\"synth\":1023,\"composed\":1022}]}"),
            std::string::npos)
      << keys;
  EXPECT_EQ(touch("{\"cmd\":\"touch_back\"}"), "{\"ok\":true}");
  const std::string dump = touch_dump_json();
  ASSERT_TRUE(parse_json(dump.data(), dump.size(), doc)) << dump.substr(0, 200);
  EXPECT_NE(json_member(doc, "status"), nullptr);
}

}  // namespace

// A long press held for its default 40 frames: one long_press once 450 ms of script time have passed
// (frame 27 at the guest's frame period), no tap at the release; the gestures page lists it.
TEST_F(TouchCommands, LongPressAndTheGesturesPage) {
  // One gesture before it, for the paging.
  EXPECT_EQ(touch("{\"cmd\":\"touch_back\"}"), "{\"ok\":true}");
  uint64_t frame = 2999;
  // Runs frame 2999, so the long press starts at 3000 and the back gesture is already counted in
  // newest_before.
  collect(frame, 1);
  const uint64_t newest_before = touch_context().next_gesture_seq - 1;
  EXPECT_EQ(touch("{\"cmd\":\"touch_long_press\",\"x\":30,\"y\":40,\"pointer\":2}"),
            "{\"ok\":true,\"queued_steps\":2}");
  EXPECT_EQ(touch_context().script.back().f, 40u);
  const std::vector<TouchGesture> g = collect(frame, 45);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].kind, GestureKind::long_press);
  // At about 16.74 ms a frame, 26 frames give 435 ms and 27 give 452, so the 450 ms mark is first
  // passed at 3000 + 27.
  EXPECT_EQ(g[0].frame, 3027u);
  EXPECT_EQ(g[0].pointer, 2);
  EXPECT_GE(g[0].duration, 450u);

  const uint64_t seq = newest_before + 1;
  const std::string page =
      touch("{\"cmd\":\"touch_gestures\",\"since\":" + std::to_string(newest_before) + "}");
  JsonValue doc;
  ASSERT_TRUE(parse_json(page.data(), page.size(), doc)) << page;
  EXPECT_EQ(json_member_int(doc, "total", -1), static_cast<int64_t>(touch_context().gestures_recorded));
  EXPECT_EQ(json_member_int(doc, "newest", -1), static_cast<int64_t>(seq));
  EXPECT_EQ(page.rfind("{\"ok\":true,\"total\":", 0), 0u) << page;
  const std::string item = "{\"seq\":" + std::to_string(seq) + ",\"kind\":\"long_press\",\"t_ms\":";
  const size_t at = page.find(item);
  ASSERT_NE(at, std::string::npos) << page;
  // Skips the t_ms value, which the test does not predict, and keeps everything to the end of the
  // reply. The comparison therefore also proves that this is the last item in the page.
  const std::string rest = page.substr(page.find(",\"frame\":", at));
  EXPECT_EQ(rest,
            ",\"frame\":3027,\"pointer\":2,\"x\":30.00,\"y\":40.00,\"start_x\":30.00,\"start_y\":40.00,"
            "\"velocity_x\":0.0,\"velocity_y\":0.0,\"duration_ms\":" +
                std::to_string(g[0].duration) +
                ",\"swipe\":\"none\",\"fingers\":1,\"start_in_view\":true,\"source\":\"tcp\"}]}");
  // Paging: nothing after the newest; a limit of 1 from further back gives the first of them alone.
  const std::string none = touch("{\"cmd\":\"touch_gestures\",\"since\":" + std::to_string(seq) + "}");
  EXPECT_NE(none.find("\"gestures\":[]}"), std::string::npos) << none;
  const std::string one =
      touch("{\"cmd\":\"touch_gestures\",\"since\":" + std::to_string(seq - 2) + ",\"limit\":1}");
  EXPECT_NE(one.find("\"gestures\":[{\"seq\":" + std::to_string(seq - 1) + ","), std::string::npos) << one;
  // The trailing comma keeps a sequence number from matching a longer one that begins with the
  // same digits.
  EXPECT_EQ(one.find("\"seq\":" + std::to_string(seq) + ","), std::string::npos) << one;

  // Held for fewer frames than the long-press time, it is a tap.
  EXPECT_EQ(touch("{\"cmd\":\"touch_long_press\",\"x\":30,\"y\":40,\"hold_frames\":10}"),
            "{\"ok\":true,\"queued_steps\":2}");
  const std::vector<TouchGesture> tap = collect(frame, 12);
  ASSERT_EQ(tap.size(), 1u);
  EXPECT_EQ(tap[0].kind, GestureKind::tap);
}
