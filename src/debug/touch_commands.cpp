/*
 * Answers one-line JSON requests that read or drive the shared touch context. A line passes a
 * cheap text test, then parsing, then a check of its cmd, and is looked up in a table of handlers.
 * Read commands write pages of the event, gesture and key sample rings while holding the context's
 * mutex. Input commands either push an event or gesture at once, or build a list of timed steps
 * and queue it as a script. Functions ending in _locked rely on the caller holding the mutex,
 * which lets the full dump combine them under one lock.
 */
#include "debug/touch_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "debug/debug_server.h"
#include "debug/json_reader.h"
#include "debug/json_writer.h"
#include "host/touch_context.h"

namespace tessarine {

namespace {

constexpr uint64_t kDefaultPageLimit = 512;
constexpr uint64_t kDefaultKeyLimit = 1024;

const char* phase_name(uint8_t phase) {
  static constexpr const char* kNames[] = {"down", "move", "up", "cancel"};
  return phase < 4 ? kNames[phase] : "unknown";
}

const char* source_name(uint8_t source) {
  static constexpr const char* kNames[] = {"finger", "mouse", "tcp"};
  return source < 3 ? kNames[source] : "unknown";
}

// The enumerator's value is the table index, so the names must stay in the order of GestureKind,
// and the bound 10 must grow with the table.
const char* kind_name(GestureKind kind) {
  static constexpr const char* kNames[] = {"tap",      "long_press", "drag_begin",     "drag_move",
                                           "drag_end", "swipe",      "two_finger_tap", "three_finger_tap",
                                           "back",     "cancel"};
  const auto k = static_cast<uint8_t>(kind);
  return k < 10 ? kNames[k] : "unknown";
}

// An out-of-range direction reads "none" here, not "unknown" as in the other name tables, so a
// reader can't tell it from a gesture without a swipe.
const char* swipe_name(uint8_t direction) {
  static constexpr const char* kNames[] = {"none", "left", "right", "up", "down"};
  return direction < 5 ? kNames[direction] : "none";
}

void int_list(JsonWriter& w, const char* key, std::initializer_list<int64_t> values) {
  w.key(key).array();
  for (int64_t value : values) w.i64(value);
  w.end_array();
}

// Writes a complete object, so it serves both as a whole reply and as the value after a key in the
// dump. The caller must hold the context's mutex.
void status_locked(const TouchContext& c, JsonWriter& w) {
  const ViewGeometry& v = c.view;
  w.object()
      .boolean("ok", true)
      .u64("claims", c.claims)
      .u64("active_pointers", static_cast<uint64_t>(gesture_active_pointers(c.recognizer)))
      .u64("script_pending", c.script.size())
      .boolean("script_clock", c.script_clock_running != 0)
      .u64("events", c.events_recorded)
      .u64("gestures", c.gestures_recorded)
      .u64("synth_frames", c.key_samples_recorded);
  int_list(w, "drawable", {v.drawable_w, v.drawable_h});
  int_list(w, "layout", {v.layout_x, v.layout_y, v.layout_w, v.layout_h});
  int_list(w, "view", {v.logical_w, v.logical_h});
  int_list(w, "margins",
           {static_cast<uint32_t>(v.margin_left), static_cast<uint32_t>(v.margin_right),
            static_cast<uint32_t>(v.margin_top), static_cast<uint32_t>(v.margin_bottom)});
  w.fixed("px_per_mm", v.px_per_mm, 3);
  int_list(w, "insets", {v.inset_left, v.inset_top, v.inset_right, v.inset_bottom});
  w.end_object();
}

struct PageRange {
  uint64_t oldest = 0, newest = 0, first = 0, last = 0;  // items first .. last - 1
};

// Turns "everything after since" into a half-open range of sequence numbers, which start at 1.
// With a ring of 512, next_seq 601, since 0 and limit 100, newest is 600, oldest is 89, and the
// page covers 89 to 188. A client sees that items were overwritten when oldest is greater than its
// since + 1.
PageRange page_range(uint64_t next_seq, size_t ring, uint64_t since, uint64_t limit) {
  PageRange p;
  p.newest = next_seq - 1;
  p.oldest = p.newest == 0 ? 0 : std::max<uint64_t>(1, p.newest >= ring ? p.newest - ring + 1 : 1);
  if (limit == 0) limit = kDefaultPageLimit;
  // The largest since is kept as it is, because adding 1 would wrap to 0 and restart the page at
  // the oldest item.
  p.first = std::max(since == std::numeric_limits<uint64_t>::max() ? since : since + 1, p.oldest);
  if (p.first == 0) p.first = 1;
  // When since is at or past the newest item, first equals last and the page is empty, though the
  // totals are still written. Capping the limit at the ring size also keeps the sum from
  // overflowing.
  p.last = p.first > p.newest ? p.first : std::min(p.newest + 1, p.first + std::min<uint64_t>(limit, ring));
  return p;
}

// The opening of a page: ok, the totals, and the list's key; the caller writes the items and closes both.
void page_head(JsonWriter& w, uint64_t total, const PageRange* range, const char* list) {
  w.object().boolean("ok", true).u64("total", total);
  if (range) w.u64("oldest", range->oldest).u64("newest", range->newest);
  w.key(list).array();
}

// The items of a ring whose sequence numbers fall in the page, oldest first.
template <typename Item, typename WriteItem>
void ring_page(JsonWriter& w, const Item* ring, size_t ring_size, uint64_t next_seq, uint64_t total,
               uint64_t since, uint64_t limit, const char* list, const WriteItem& write_item) {
  const PageRange p = page_range(next_seq, ring_size, since, limit);
  page_head(w, total, &p, list);
  // Sequence number s lives in slot (s - 1) % ring_size: in a ring of 4, item 5 takes the slot of
  // item 1. Code that fills the ring must use the same mapping.
  for (uint64_t s = p.first; s < p.last; ++s) write_item(ring[(s - 1) % ring_size]);
  w.end_array().end_object();
}

void events_locked(const TouchContext& c, uint64_t since, uint64_t limit, JsonWriter& w) {
  ring_page(w, c.event_ring.data(), kTouchEventRing, c.next_event_seq, c.events_recorded, since, limit,
            "events", [&w](const TouchEvent& e) {
              w.object()
                  .u64("seq", e.seq)
                  .u64("t_ms", e.t_ms)
                  .u64("frame", e.frame)
                  .i64("pointer", e.pointer)
                  .text("phase", phase_name(e.phase))
                  .text("source", source_name(e.source))
                  .fixed("dx", e.drawable_x, 1)
                  .fixed("dy", e.drawable_y, 1)
                  .fixed("vx", e.game_x, 2)
                  .fixed("vy", e.game_y, 2)
                  .boolean("in_view", e.in_view != 0)
                  .end_object();
            });
}

void gestures_locked(const TouchContext& c, uint64_t since, uint64_t limit, JsonWriter& w) {
  ring_page(w, c.gesture_ring.data(), kTouchGestureRing, c.next_gesture_seq, c.gestures_recorded, since,
            limit, "gestures", [&w](const TouchGesture& g) {
              w.object()
                  .u64("seq", g.seq)
                  .text("kind", kind_name(g.kind))
                  .u64("t_ms", g.t_ms)
                  .u64("frame", g.frame)
                  .i64("pointer", g.pointer)
                  .fixed("x", g.x, 2)
                  .fixed("y", g.y, 2)
                  .fixed("start_x", g.start_x, 2)
                  .fixed("start_y", g.start_y, 2)
                  .fixed("velocity_x", g.velocity_x, 1)
                  .fixed("velocity_y", g.velocity_y, 1)
                  .u64("duration_ms", g.duration)
                  .text("swipe", swipe_name(g.direction))
                  .u64("fingers", g.fingers)
                  .boolean("start_in_view", g.start_in_view != 0)
                  .text("source", source_name(g.source))
                  .end_object();
            });
}

// Key samples have no sequence numbers, so the page is selected by frame. since_frame is
// inclusive, whereas since in the event and gesture pages is exclusive.
void key_samples_locked(const TouchContext& c, uint64_t since_frame, uint64_t limit, JsonWriter& w) {
  if (limit == 0) limit = kDefaultKeyLimit;
  const uint64_t total = c.key_samples_recorded;
  page_head(w, total, nullptr, "samples");
  uint64_t emitted = 0;
  // Starts at the oldest sample still held: with a ring of 4 and a total of 10, n runs from 6 to 9
  // through slots 2, 3, 0 and 1. The limit counts samples written, not those skipped, so when it
  // cuts the page the newest matches are left out.
  for (uint64_t n = total - std::min<uint64_t>(total, kTouchKeySynthRing); n < total && emitted < limit;
       ++n) {
    const KeySynthSample& s = c.key_synth_ring[n % kTouchKeySynthRing];
    if (s.frame < since_frame) continue;
    ++emitted;
    w.object()
        .u64("frame", s.frame)
        .u64("host", s.host_keys)
        .u64("synth", s.synth_keys)
        .u64("composed", s.composed)
        .end_object();
  }
  w.end_array().end_object();
}

// A non-negative count: missing, not finite or not a number gives the default; then 1 .. 2^32 - 1.
uint32_t frame_count(const JsonValue& doc, const char* key, int64_t fallback) {
  // Zero and negative counts become 1, so a release timed by this value comes at least one frame
  // after the step before it.
  const int64_t v = json_member_int(doc, key, fallback);
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 1, std::numeric_limits<uint32_t>::max()));
}

// Negative values become 0. For a limit, 0 then selects the default page size, so a limit of -5
// gives 512 events. The fallback is capped before its cast so that it can't turn negative.
uint64_t unsigned_member(const JsonValue& doc, const char* key, uint64_t fallback) {
  const int64_t v = json_member_int(doc, key, static_cast<int64_t>(std::min<uint64_t>(fallback, INT64_MAX)));
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// Non-finite values become 0 and the rest are held to ±1e9, because converting a double beyond
// float's range is undefined.
float coordinate(const JsonValue& doc, const char* key) {
  const double v = json_member_number(doc, key);
  return std::isfinite(v) ? static_cast<float>(std::clamp(v, -1.0e9, 1.0e9)) : 0.0f;
}

// Reads the number without looking at the value's type, so the caller must have checked that it is
// a number, as drag does for each point.
float coordinate_of(const JsonValue& v) {
  return std::isfinite(v.number) ? static_cast<float>(std::clamp(v.number, -1.0e9, 1.0e9)) : 0.0f;
}

int32_t pointer_of(const JsonValue& doc) {
  return static_cast<int32_t>(std::clamp<int64_t>(json_member_int(doc, "pointer", 0), INT32_MIN, INT32_MAX));
}

// Saturates instead of wrapping: 2^32 + 5 becomes 2^32 - 1, where a plain cast would give 5.
uint32_t clamp_u32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// Fills both coordinate pairs of the event from the one pair in the request, then pushes it
// immediately without going through the script queue. It runs without the context's mutex held by
// this code.
void direct_event(TouchContext& c, uint8_t phase, const JsonValue& doc, bool drawable) {
  const float x = coordinate(doc, "x");
  const float y = coordinate(doc, "y");
  TouchEvent e;
  e.t_ms = static_cast<uint32_t>(touch_clock_ms());
  e.pointer = pointer_of(doc);
  e.phase = phase;
  e.source = kTouchTcp;
  // A local copy, so the conversion and the bounds test below use the same geometry.
  const ViewGeometry v = touch_get_view(c);
  if (drawable) {
    e.drawable_x = x;
    e.drawable_y = y;
    bool in_view = false;
    touch_drawable_to_game(x, y, v.layout_x, v.layout_y, v.layout_w, v.layout_h, v.logical_w, v.logical_h,
                           &e.game_x, &e.game_y, &in_view);
    e.in_view = in_view;
  } else {
    e.game_x = x;
    e.game_y = y;
    // Scales view coordinates up to the layout rectangle and adds its origin. For a 240-wide view
    // laid out 960 wide at x 100, view x 60 becomes 960 * 60 / 240 + 100 = 340. A view with no
    // size would divide by zero, so the drawable pair then keeps its defaults.
    if (v.logical_w > 0 && v.logical_h > 0) {
      e.drawable_x = static_cast<float>(v.layout_w) * x / static_cast<float>(v.logical_w) +
                     static_cast<float>(v.layout_x);
      e.drawable_y = static_cast<float>(v.layout_h) * y / static_cast<float>(v.logical_h) +
                     static_cast<float>(v.layout_y);
    }
    // The right and bottom edges are exclusive: in a 240-wide view, x 239.5 is inside and x 240 is
    // outside.
    e.in_view =
        x >= 0 && y >= 0 && x < static_cast<float>(v.logical_w) && y < static_cast<float>(v.logical_h);
  }
  touch_push_event(c, e);
}

// The index of the matching word becomes the phase value, so the order must agree with phase_name.
// Matching is case-sensitive, and phase is left unchanged on failure.
bool parse_phase(const std::string& word, uint8_t& phase) {
  static constexpr const char* kWords[] = {"down", "move", "up", "cancel"};
  for (uint8_t i = 0; i < 4; ++i) {
    if (word == kWords[i]) {
      phase = i;
      return true;
    }
  }
  return false;
}

// One touch request: the context, the parsed line and the members every command shares.
struct TouchCall {
  TouchContext& c;
  const JsonValue& doc;
  std::string& reply;
  bool drawable;
  int32_t pointer;
  float x, y;
};

void queue_steps(const TouchCall& t, std::vector<TouchScriptStep> steps) {
  // The count is taken before the move, after which the vector's contents can't be relied on.
  const size_t queued = steps.size();
  touch_queue_script(t.c, std::move(steps));
  t.reply = "{\"ok\":true,\"queued_steps\":";
  append_u64(t.reply, queued);
  t.reply += '}';
}

// Coordinates go into the step unconverted, along with a flag for the space they are in.
TouchScriptStep script_step(const TouchCall& t, uint32_t f, uint8_t phase, int32_t pointer, float x,
                            float y) {
  return TouchScriptStep{f, phase, pointer, x, y, static_cast<uint8_t>(t.drawable ? 1 : 0)};
}

// A page of recorded state, written under the context's lock.
void page(const TouchCall& t, void (*write)(const TouchContext&, const JsonValue&, JsonWriter&)) {
  // std::mutex is not recursive, so the writers passed in must not lock it again, and code that
  // already holds it must not call page.
  std::lock_guard<std::mutex> lock(t.c.mutex);
  t.reply.clear();
  JsonWriter w(t.reply);
  write(t.c, t.doc, w);
}

void status(const TouchCall& t) {
  page(t, [](const TouchContext& c, const JsonValue&, JsonWriter& w) { status_locked(c, w); });
}

void events(const TouchCall& t) {
  page(t, [](const TouchContext& c, const JsonValue& doc, JsonWriter& w) {
    events_locked(c, unsigned_member(doc, "since", 0), unsigned_member(doc, "limit", kDefaultPageLimit), w);
  });
}

void gestures(const TouchCall& t) {
  page(t, [](const TouchContext& c, const JsonValue& doc, JsonWriter& w) {
    gestures_locked(c, unsigned_member(doc, "since", 0), unsigned_member(doc, "limit", kDefaultPageLimit), w);
  });
}

void key_samples(const TouchCall& t) {
  page(t, [](const TouchContext& c, const JsonValue& doc, JsonWriter& w) {
    key_samples_locked(c, unsigned_member(doc, "since_frame", 0),
                       unsigned_member(doc, "limit", kDefaultKeyLimit), w);
  });
}

template <uint8_t kPhase>
void direct(const TouchCall& t) {
  direct_event(t.c, kPhase, t.doc, t.drawable);
  t.reply = "{\"ok\":true}";
}

// Pushes a finished gesture directly, with no touch events behind it. Pointer and position in the
// request are not used.
void back(const TouchCall& t) {
  TouchGesture g;
  g.kind = GestureKind::back;
  g.t_ms = static_cast<uint32_t>(touch_clock_ms());
  g.fingers = 1;
  g.source = kTouchTcp;
  touch_push_gesture(t.c, g);
  t.reply = "{\"ok\":true}";
}

// A press and a release at the same point. Tap and long press differ only in the default hold, so
// touch_tap with hold_frames 40 queues the same steps as a default touch_long_press.
template <uint32_t kDefaultHold>
void press(const TouchCall& t) {
  const uint32_t hold = frame_count(t.doc, "hold_frames", kDefaultHold);
  queue_steps(t, {script_step(t, 0, kTouchDown, t.pointer, t.x, t.y),
                  script_step(t, hold, kTouchUp, t.pointer, t.x, t.y)});
}

// Uses fixed pointers from 100 up and ignores the request's pointer. Fingers sit 12 units apart in
// the chosen space: three fingers at x 50 land at 50, 62 and 74.
template <int kFingers>
void finger_tap(const TouchCall& t) {
  std::vector<TouchScriptStep> steps;
  // Every press is queued at frame 0 before any release at frame 4, so all the fingers are down
  // together.
  for (int j = 0; j < kFingers; ++j) {
    steps.push_back(script_step(t, 0, kTouchDown, 100 + j, t.x + 12.0f * static_cast<float>(j), t.y));
  }
  for (int j = 0; j < kFingers; ++j) {
    steps.push_back(script_step(t, 4, kTouchUp, 100 + j, t.x + 12.0f * static_cast<float>(j), t.y));
  }
  queue_steps(t, std::move(steps));
}

// Three points with the defaults give down at frame 0, moves at 2 and 4, and up at 5 on the last
// point. Steps are queued after every point has passed its check, so a bad point leaves nothing
// half queued.
void drag(const TouchCall& t) {
  const JsonValue* points = json_member(t.doc, "points");
  if (!points || points->type != JsonType::array || points->elements.size() < 2) {
    return set_error_reply(t.reply, "touch_drag needs points:[[x,y],...] (>=2)");
  }
  const uint64_t per_point = frame_count(t.doc, "frames_per_point", 2);
  const uint64_t hold_end = frame_count(t.doc, "hold_end_frames", 1);
  const size_t k = points->elements.size();
  std::vector<TouchScriptStep> steps;
  for (size_t i = 0; i < k; ++i) {
    const JsonValue& p = points->elements[i];
    if (p.type != JsonType::array || p.elements.size() < 2 || p.elements[0].type != JsonType::number ||
        p.elements[1].type != JsonType::number) {
      return set_error_reply(t.reply, "touch_drag point must be [x,y]");
    }
    // The products stay in 64 bits and are clamped: a huge step length must not wrap to an early frame.
    steps.push_back(script_step(t, clamp_u32(uint64_t{i} * per_point), i == 0 ? kTouchDown : kTouchMove,
                                t.pointer, coordinate_of(p.elements[0]), coordinate_of(p.elements[1])));
  }
  // The size check above guarantees at least two points, so k - 1 can't underflow, and the loop
  // has already validated this element.
  const JsonValue& last = points->elements[k - 1];
  steps.push_back(script_step(t, clamp_u32(uint64_t{k - 1} * per_point + hold_end), kTouchUp, t.pointer,
                              coordinate_of(last.elements[0]), coordinate_of(last.elements[1])));
  queue_steps(t, std::move(steps));
}

// Steps keep the order of the request and are not sorted by f. One bad phase rejects the whole
// script, while an empty list is accepted and reports 0 queued steps. The request's space applies
// to every step.
void script(const TouchCall& t) {
  const JsonValue* list = json_member(t.doc, "steps");
  if (!list || list->type != JsonType::array)
    return set_error_reply(t.reply, "touch_script needs steps:[{f,phase,pointer,x,y}]");
  std::vector<TouchScriptStep> steps;
  for (const JsonValue& s : list->elements) {
    uint8_t phase = 0;
    if (s.type != JsonType::object || !parse_phase(json_member_string(s, "phase", ""), phase)) {
      return set_error_reply(t.reply, "touch_script step needs phase down|move|up|cancel");
    }
    const int64_t f = json_member_int(s, "f", 0);
    steps.push_back(
        script_step(t, static_cast<uint32_t>(std::clamp<int64_t>(f, 0, std::numeric_limits<uint32_t>::max())),
                    phase, pointer_of(s), coordinate(s, "x"), coordinate(s, "y")));
  }
  queue_steps(t, std::move(steps));
}

struct TouchCommand {
  const char* name;
  void (*answer)(const TouchCall& call);
};

// A new name must begin with "touch_" or be "key_synth", or handle_touch_command declines the line
// before this table is searched. Each handler has to fill the reply itself.
constexpr TouchCommand kTouchCommands[] = {
    {"touch_status", status},
    {"touch_events", events},
    {"touch_gestures", gestures},
    {"key_synth", key_samples},
    {"touch_back", back},
    {"touch_down", direct<kTouchDown>},
    {"touch_move", direct<kTouchMove>},
    {"touch_up", direct<kTouchUp>},
    {"touch_cancel", direct<kTouchCancel>},
    {"touch_tap", press<4>},
    {"touch_long_press", press<40>},
    {"touch_two_finger_tap", finger_tap<2>},
    {"touch_three_finger_tap", finger_tap<3>},
    {"touch_drag", drag},
    {"touch_script", script},
};

// Any space other than exactly "drawable" means view coordinates. An unknown touch_ name gets an
// error reply and still counts as handled.
void run_touch_command(TouchContext& c, const std::string& cmd, const JsonValue& doc, std::string& reply) {
  const TouchCall call{c,
                       doc,
                       reply,
                       json_member_string(doc, "space", "view") == "drawable",
                       pointer_of(doc),
                       coordinate(doc, "x"),
                       coordinate(doc, "y")};
  for (const TouchCommand& command : kTouchCommands) {
    if (cmd == command.name) return command.answer(call);
  }
  set_error_reply(reply, "unknown touch command");
}

}  // namespace

bool handle_touch_command(const std::string& line, std::string& reply) {
  // A text search spares unrelated lines the JSON parse. It can match a value in some other
  // member, so cmd is checked again after parsing.
  if (line.find("\"touch_") == std::string::npos && line.find("\"key_synth\"") == std::string::npos)
    return false;
  JsonValue doc;
  if (!parse_json(line.data(), line.size(), doc) || doc.type != JsonType::object) return false;
  const std::string cmd = json_member_string(doc, "cmd", "");
  if (cmd.rfind("touch_", 0) != 0 && cmd != "key_synth") return false;
  run_touch_command(touch_context(), cmd, doc, reply);
  return true;
}

std::string touch_dump_json() {
  TouchContext& c = touch_context();
  // One lock spans all four sections, so they describe the same moment. That is why the _locked
  // writers are called directly and not through page.
  std::lock_guard<std::mutex> lock(c.mutex);
  std::string out;
  JsonWriter w(out);
  w.object().key("status");
  status_locked(c, w);
  w.key("events");
  // Passing the ring size as the limit gets everything the ring still holds, whatever the default
  // page size.
  events_locked(c, 0, kTouchEventRing, w);
  w.key("gestures");
  gestures_locked(c, 0, kTouchGestureRing, w);
  w.key("key_synth");
  key_samples_locked(c, 0, kTouchKeySynthRing, w);
  w.end_object();
  return out;
}

}  // namespace tessarine
