#include "debug/touch_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "debug/debug_server.h"
#include "debug/json_reader.h"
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

const char* kind_name(GestureKind kind) {
  static constexpr const char* kNames[] = {"tap",      "long_press", "drag_begin",     "drag_move",
                                           "drag_end", "swipe",      "two_finger_tap", "three_finger_tap",
                                           "back",     "cancel"};
  const auto k = static_cast<uint8_t>(kind);
  return k < 10 ? kNames[k] : "unknown";
}

const char* swipe_name(uint8_t direction) {
  static constexpr const char* kNames[] = {"none", "left", "right", "up", "down"};
  return direction < 5 ? kNames[direction] : "none";
}

// Fixed-point text of a float; a value that is not finite is written as 0 so that the reply stays JSON.
void append_fixed(std::string& out, double value, int precision) {
  if (!std::isfinite(value)) value = 0.0;
  char digits[64];
  const auto r = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(digits, r.ptr);
}

// "key": — the member name; the value follows.
void append_key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void key_u(std::string& out, const char* key, uint64_t v) {
  append_key(out, key);
  append_u64(out, v);
}

void key_i(std::string& out, const char* key, int64_t v) {
  append_key(out, key);
  append_i64(out, v);
}

void key_f(std::string& out, const char* key, double v, int precision) {
  append_key(out, key);
  append_fixed(out, v, precision);
}

void key_s(std::string& out, const char* key, const char* text) {
  append_key(out, key);
  out += '"';
  out += text;
  out += '"';
}

void key_b(std::string& out, const char* key, bool v) {
  append_key(out, key);
  out += v ? "true" : "false";
}

void status_locked(const TouchContext& c, std::string& out) {
  const ViewGeometry& v = c.view;
  out += "{\"ok\":true,";
  key_u(out, "claims", c.claims);
  out += ',';
  key_u(out, "active_pointers", static_cast<uint64_t>(gesture_active_pointers(c.recognizer)));
  out += ',';
  key_u(out, "script_pending", c.script.size());
  out += ',';
  key_b(out, "script_clock", c.script_clock_running != 0);
  out += ',';
  key_u(out, "events", c.events_recorded);
  out += ',';
  key_u(out, "gestures", c.gestures_recorded);
  out += ',';
  key_u(out, "synth_frames", c.key_samples_recorded);
  const auto list = [&out](const char* key, std::initializer_list<int64_t> values) {
    out += ",\"";
    out += key;
    out += "\":[";
    bool first = true;
    for (int64_t value : values) {
      if (!first) out += ',';
      first = false;
      append_i64(out, value);
    }
    out += ']';
  };
  list("drawable", {v.drawable_w, v.drawable_h});
  list("layout", {v.layout_x, v.layout_y, v.layout_w, v.layout_h});
  list("view", {v.logical_w, v.logical_h});
  list("margins", {static_cast<uint32_t>(v.margin_left), static_cast<uint32_t>(v.margin_right),
                   static_cast<uint32_t>(v.margin_top), static_cast<uint32_t>(v.margin_bottom)});
  out += ',';
  key_f(out, "px_per_mm", v.px_per_mm, 3);
  list("insets", {v.inset_left, v.inset_top, v.inset_right, v.inset_bottom});
  out += '}';
}

struct PageRange {
  uint64_t oldest = 0, newest = 0, first = 0, last = 0;  // items first .. last - 1
};

PageRange page_range(uint64_t next_seq, size_t ring, uint64_t since, uint64_t limit) {
  PageRange p;
  p.newest = next_seq - 1;
  p.oldest = p.newest == 0 ? 0 : std::max<uint64_t>(1, p.newest >= ring ? p.newest - ring + 1 : 1);
  if (limit == 0) limit = kDefaultPageLimit;
  p.first = std::max(since == std::numeric_limits<uint64_t>::max() ? since : since + 1, p.oldest);
  if (p.first == 0) p.first = 1;
  p.last = p.first > p.newest ? p.first : std::min(p.newest + 1, p.first + std::min<uint64_t>(limit, ring));
  return p;
}

void events_locked(const TouchContext& c, uint64_t since, uint64_t limit, std::string& out) {
  const PageRange p = page_range(c.next_event_seq, kTouchEventRing, since, limit);
  out += "{\"ok\":true,";
  key_u(out, "total", c.events_recorded);
  out += ',';
  key_u(out, "oldest", p.oldest);
  out += ',';
  key_u(out, "newest", p.newest);
  out += ",\"events\":[";
  for (uint64_t s = p.first; s < p.last; ++s) {
    const TouchEvent& e = c.event_ring[(s - 1) % kTouchEventRing];
    out += s == p.first ? "{" : ",{";
    key_u(out, "seq", e.seq);
    out += ',';
    key_u(out, "t_ms", e.t_ms);
    out += ',';
    key_u(out, "frame", e.frame);
    out += ',';
    key_i(out, "pointer", e.pointer);
    out += ',';
    key_s(out, "phase", phase_name(e.phase));
    out += ',';
    key_s(out, "source", source_name(e.source));
    out += ',';
    key_f(out, "dx", e.drawable_x, 1);
    out += ',';
    key_f(out, "dy", e.drawable_y, 1);
    out += ',';
    key_f(out, "vx", e.game_x, 2);
    out += ',';
    key_f(out, "vy", e.game_y, 2);
    out += ',';
    key_b(out, "in_view", e.in_view != 0);
    out += '}';
  }
  out += "]}";
}

void gestures_locked(const TouchContext& c, uint64_t since, uint64_t limit, std::string& out) {
  const PageRange p = page_range(c.next_gesture_seq, kTouchGestureRing, since, limit);
  out += "{\"ok\":true,";
  key_u(out, "total", c.gestures_recorded);
  out += ',';
  key_u(out, "oldest", p.oldest);
  out += ',';
  key_u(out, "newest", p.newest);
  out += ",\"gestures\":[";
  for (uint64_t s = p.first; s < p.last; ++s) {
    const TouchGesture& g = c.gesture_ring[(s - 1) % kTouchGestureRing];
    out += s == p.first ? "{" : ",{";
    key_u(out, "seq", g.seq);
    out += ',';
    key_s(out, "kind", kind_name(g.kind));
    out += ',';
    key_u(out, "t_ms", g.t_ms);
    out += ',';
    key_u(out, "frame", g.frame);
    out += ',';
    key_i(out, "pointer", g.pointer);
    out += ',';
    key_f(out, "x", g.x, 2);
    out += ',';
    key_f(out, "y", g.y, 2);
    out += ',';
    key_f(out, "start_x", g.start_x, 2);
    out += ',';
    key_f(out, "start_y", g.start_y, 2);
    out += ',';
    key_f(out, "velocity_x", g.velocity_x, 1);
    out += ',';
    key_f(out, "velocity_y", g.velocity_y, 1);
    out += ',';
    key_u(out, "duration_ms", g.duration);
    out += ',';
    key_s(out, "swipe", swipe_name(g.direction));
    out += ',';
    key_u(out, "fingers", g.fingers);
    out += ',';
    key_b(out, "start_in_view", g.start_in_view != 0);
    out += ',';
    key_s(out, "source", source_name(g.source));
    out += '}';
  }
  out += "]}";
}

void key_samples_locked(const TouchContext& c, uint64_t since_frame, uint64_t limit, std::string& out) {
  if (limit == 0) limit = kDefaultKeyLimit;
  const uint64_t total = c.key_samples_recorded;
  out += "{\"ok\":true,";
  key_u(out, "total", total);
  out += ",\"samples\":[";
  uint64_t emitted = 0;
  for (uint64_t n = total - std::min<uint64_t>(total, kTouchKeySynthRing); n < total && emitted < limit;
       ++n) {
    const KeySynthSample& s = c.key_synth_ring[n % kTouchKeySynthRing];
    if (s.frame < since_frame) continue;
    out += emitted ? ",{" : "{";
    ++emitted;
    key_u(out, "frame", s.frame);
    out += ',';
    key_u(out, "host", s.host_keys);
    out += ',';
    key_u(out, "synth", s.synth_keys);
    out += ',';
    key_u(out, "composed", s.composed);
    out += '}';
  }
  out += "]}";
}

void error_reply(std::string& reply, const char* message) {
  set_error_reply(reply, message);
}

// A non-negative count: missing, not finite or not a number gives the default; then 1 .. 2^32 - 1.
uint32_t frame_count(const JsonValue& doc, const char* key, int64_t fallback) {
  const int64_t v = json_member_int(doc, key, fallback);
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 1, std::numeric_limits<uint32_t>::max()));
}

uint64_t unsigned_member(const JsonValue& doc, const char* key, uint64_t fallback) {
  const int64_t v = json_member_int(doc, key, static_cast<int64_t>(std::min<uint64_t>(fallback, INT64_MAX)));
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

float coordinate(const JsonValue& doc, const char* key) {
  const double v = json_member_number(doc, key);
  return std::isfinite(v) ? static_cast<float>(std::clamp(v, -1.0e9, 1.0e9)) : 0.0f;
}

float coordinate_of(const JsonValue& v) {
  return std::isfinite(v.number) ? static_cast<float>(std::clamp(v.number, -1.0e9, 1.0e9)) : 0.0f;
}

int32_t pointer_of(const JsonValue& doc) {
  return static_cast<int32_t>(std::clamp<int64_t>(json_member_int(doc, "pointer", 0), INT32_MIN, INT32_MAX));
}

uint32_t clamp_u32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

void queued_reply(std::string& reply, size_t steps) {
  reply = "{\"ok\":true,\"queued_steps\":";
  append_u64(reply, steps);
  reply += '}';
}

void direct_event(TouchContext& c, uint8_t phase, const JsonValue& doc, bool drawable) {
  const float x = coordinate(doc, "x");
  const float y = coordinate(doc, "y");
  TouchEvent e;
  e.t_ms = static_cast<uint32_t>(touch_clock_ms());
  e.pointer = pointer_of(doc);
  e.phase = phase;
  e.source = kTouchTcp;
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
    if (v.logical_w > 0 && v.logical_h > 0) {
      e.drawable_x = static_cast<float>(v.layout_w) * x / static_cast<float>(v.logical_w) +
                     static_cast<float>(v.layout_x);
      e.drawable_y = static_cast<float>(v.layout_h) * y / static_cast<float>(v.logical_h) +
                     static_cast<float>(v.layout_y);
    }
    e.in_view =
        x >= 0 && y >= 0 && x < static_cast<float>(v.logical_w) && y < static_cast<float>(v.logical_h);
  }
  touch_push_event(c, e);
}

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

void run_touch_command(TouchContext& c, const std::string& cmd, const JsonValue& doc, std::string& reply) {
  const bool drawable = json_member_string(doc, "space", "view") == "drawable";
  const uint8_t space = drawable ? 1 : 0;
  const int32_t pointer = pointer_of(doc);
  const float x = coordinate(doc, "x");
  const float y = coordinate(doc, "y");

  if (cmd == "touch_status" || cmd == "touch_events" || cmd == "touch_gestures" || cmd == "key_synth") {
    std::lock_guard<std::mutex> lock(c.mutex);
    reply.clear();
    if (cmd == "touch_status") {
      status_locked(c, reply);
    } else if (cmd == "touch_events") {
      events_locked(c, unsigned_member(doc, "since", 0), unsigned_member(doc, "limit", kDefaultPageLimit),
                    reply);
    } else if (cmd == "touch_gestures") {
      gestures_locked(c, unsigned_member(doc, "since", 0), unsigned_member(doc, "limit", kDefaultPageLimit),
                      reply);
    } else {
      key_samples_locked(c, unsigned_member(doc, "since_frame", 0),
                         unsigned_member(doc, "limit", kDefaultKeyLimit), reply);
    }
    return;
  }
  static constexpr const char* kDirect[] = {"touch_down", "touch_move", "touch_up", "touch_cancel"};
  for (uint8_t phase = 0; phase < 4; ++phase) {
    if (cmd != kDirect[phase]) continue;
    direct_event(c, phase, doc, drawable);
    reply = "{\"ok\":true}";
    return;
  }
  if (cmd == "touch_back") {
    TouchGesture g;
    g.kind = GestureKind::back;
    g.t_ms = static_cast<uint32_t>(touch_clock_ms());
    g.fingers = 1;
    g.source = kTouchTcp;
    touch_push_gesture(c, g);
    reply = "{\"ok\":true}";
    return;
  }
  std::vector<TouchScriptStep> steps;
  const auto step = [&](uint32_t f, uint8_t phase, int32_t id, float sx, float sy) {
    steps.push_back(TouchScriptStep{f, phase, id, sx, sy, space});
  };
  if (cmd == "touch_tap" || cmd == "touch_long_press") {
    const uint32_t hold = frame_count(doc, "hold_frames", cmd == "touch_tap" ? 4 : 40);
    step(0, kTouchDown, pointer, x, y);
    step(hold, kTouchUp, pointer, x, y);
  } else if (cmd == "touch_two_finger_tap" || cmd == "touch_three_finger_tap") {
    const int n = cmd == "touch_two_finger_tap" ? 2 : 3;
    for (int j = 0; j < n; ++j) step(0, kTouchDown, 100 + j, x + 12.0f * static_cast<float>(j), y);
    for (int j = 0; j < n; ++j) step(4, kTouchUp, 100 + j, x + 12.0f * static_cast<float>(j), y);
  } else if (cmd == "touch_drag") {
    const JsonValue* points = json_member(doc, "points");
    if (!points || points->type != JsonType::array || points->elements.size() < 2) {
      return error_reply(reply, "touch_drag needs points:[[x,y],...] (>=2)");
    }
    const uint64_t per_point = frame_count(doc, "frames_per_point", 2);
    const uint64_t hold_end = frame_count(doc, "hold_end_frames", 1);
    const size_t k = points->elements.size();
    for (size_t i = 0; i < k; ++i) {
      const JsonValue& p = points->elements[i];
      if (p.type != JsonType::array || p.elements.size() < 2 || p.elements[0].type != JsonType::number ||
          p.elements[1].type != JsonType::number) {
        return error_reply(reply, "touch_drag point must be [x,y]");
      }
      // The products stay in 64 bits and are clamped: a huge step length must not wrap to an early frame.
      step(clamp_u32(uint64_t{i} * per_point), i == 0 ? kTouchDown : kTouchMove, pointer,
           coordinate_of(p.elements[0]), coordinate_of(p.elements[1]));
    }
    const JsonValue& last = points->elements[k - 1];
    step(clamp_u32(uint64_t{k - 1} * per_point + hold_end), kTouchUp, pointer,
         coordinate_of(last.elements[0]), coordinate_of(last.elements[1]));
  } else if (cmd == "touch_script") {
    const JsonValue* list = json_member(doc, "steps");
    if (!list || list->type != JsonType::array)
      return error_reply(reply, "touch_script needs steps:[{f,phase,pointer,x,y}]");
    for (const JsonValue& s : list->elements) {
      uint8_t phase = 0;
      if (s.type != JsonType::object || !parse_phase(json_member_string(s, "phase", ""), phase)) {
        return error_reply(reply, "touch_script step needs phase down|move|up|cancel");
      }
      const int64_t f = json_member_int(s, "f", 0);
      step(static_cast<uint32_t>(std::clamp<int64_t>(f, 0, std::numeric_limits<uint32_t>::max())), phase,
           pointer_of(s), coordinate(s, "x"), coordinate(s, "y"));
    }
  } else {
    return error_reply(reply, "unknown touch command");
  }
  const size_t queued = steps.size();
  touch_queue_script(c, std::move(steps));
  queued_reply(reply, queued);
}

}  // namespace

bool handle_touch_command(const std::string& line, std::string& reply) {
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
  std::lock_guard<std::mutex> lock(c.mutex);
  std::string out = "{\"status\":";
  status_locked(c, out);
  out += ",\"events\":";
  events_locked(c, 0, kTouchEventRing, out);
  out += ",\"gestures\":";
  gestures_locked(c, 0, kTouchGestureRing, out);
  out += ",\"key_synth\":";
  key_samples_locked(c, 0, kTouchKeySynthRing, out);
  out += '}';
  return out;
}

}  // namespace tessarine
