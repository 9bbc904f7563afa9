/*
 * Computes unattended key presses purely from a frame number, so the same variant, strategy and
 * frame give the same mask. A step skips a frame it has just handled, then picks a pattern by
 * variant; campaign variants first walk the table for 9000 frames and then run their pattern on a
 * clock restarted at zero. Patterns collect pressed keys as set bits and invert them once at the
 * end.
 */
#include "driver/input/demo_input.h"

#include <iterator>

namespace tessarine {

namespace {

enum Key : uint16_t {
  kA = 1u << 0,
  kB = 1u << 1,
  kStart = 1u << 3,
  kRight = 1u << 4,
  kLeft = 1u << 5,
  kUp = 1u << 6,
  kDown = 1u << 7,
  kR = 1u << 8,
  kL = 1u << 9,
};

// Turns set-means-pressed bits into the active-low form: no key gives 0x3FF, kA alone 0x3FE.
uint16_t mask(uint32_t pressed) { return static_cast<uint16_t>(0x3FF & ~pressed); }

// A held from 18 to 49 of every 120 frames.
bool jump_window(uint64_t u) { return u >= 18 && u < 50; }

constexpr uint16_t kWalkTable[] = {kStart, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};
constexpr uint16_t kWalkDirections[] = {kRight, kDown, kLeft, kUp};

// A fixed timeline of phases split at 5500, 5554, 6200, 9700 and 9820; the last one has no end.
// The result is already masked.
uint16_t golem_attempt(uint64_t t) {
  const uint64_t u = t % 120;
  uint32_t keys = 0;
  if (t < 5500) {
    if (u >= 30 && u <= 37) keys |= kR;
    if (jump_window(u)) keys |= kA;
  } else if (t < 5554) {
    keys = kRight;
  } else if (t < 6200) {
    if ((t - 5554) % 12 < 4) keys |= kA;
  } else if (t < 9700) {
    // Restarts the 120-frame cycle at the phase start; t % 120 would enter it at 80, since 6200 %
    // 120 is 80.
    const uint64_t w = (t - 6200) % 120;
    if (w >= 30 && w <= 37) keys |= kR;
    if (jump_window(w)) keys |= kA;
  } else if (t < 9820) {
    if ((t - 9700) % 12 < 4) keys |= kA;
  } else {
    const uint64_t x = t - 9820;
    if (x < 70) keys |= kRight;
    // The 12-frame rhythm counts from x = 0, so the first press is cut to frames 50 and 51 and the
    // next runs from 60 to 63.
    if (x >= 50 && x % 12 < 4) keys |= kB;
    if (jump_window(x % 120)) keys |= kA;
  }
  return mask(keys);
}

}  // namespace

uint16_t demo_keys_table_walk(uint64_t t) {
  // Every key is down for 6 frames and up for 6, so that a repeated entry counts as a new press.
  // At t = 36 entry 3 (kDown) is pressed; at t = 42 nothing is.
  if ((t / 6) % 2 == 1) return mask(0);
  return mask(kWalkTable[(t / 12) % std::size(kWalkTable)]);
}

uint16_t demo_keys_walk(uint64_t t) {
  uint32_t keys = kWalkDirections[(t / 180) % 4];
  if (t % 60 < 2) keys |= kA;
  return mask(keys);
}

uint16_t demo_keys_combat(uint64_t t) {
  const uint64_t w = t % 180;
  uint32_t keys = t % 12 < 3 ? kB : 0;
  if (w >= 50) {
    keys |= kRight;
  } else {
    keys |= kRight | kL;
    if (w >= 30 && w < 40) keys |= kA;
  }
  return mask(keys);
}

uint16_t demo_keys_traverse(uint64_t t) {
  const uint64_t u = t % 120;
  uint32_t keys = t % 10 < 3 ? kB : 0;
  if (u >= 75) {
    keys |= kRight;
  } else {
    keys |= kRight | kL;
    if (u >= 18 && u < 50) keys |= kA;
  }
  return mask(keys);
}

uint16_t demo_keys_safe(uint64_t t) {
  uint32_t keys = kRight;
  if (t % 10 < 3) keys |= kB;
  if (jump_window(t % 120)) keys |= kA;
  return mask(keys);
}

uint16_t demo_keys_boss(const std::string& strategy, uint64_t t) {
  const uint64_t u = t % 120;
  const bool fire = t % 10 < 3;
  uint32_t keys = 0;
  // Returned as it is, because a second mask() would invert the keys again.
  if (strategy == "golem_attempt") return golem_attempt(t);
  if (strategy == "stand_fire") {
    if (fire) keys |= kB;
  } else if (strategy == "jump_fire") {
    if (fire) keys |= kB;
    if (jump_window(u)) keys |= kA;
  } else if (strategy == "retreat_jump_fire") {
    if (t < 180) keys |= kLeft;
    if (fire) keys |= kB;
    if (jump_window(u)) keys |= kA;
  } else if (strategy == "jump_slash") {
    if (jump_window(u)) keys |= kA;
    if (u >= 30 && u < 36) keys |= kB;
  } else if (strategy == "charge_jump") {
    if (u < 72) keys |= kB;
    if (u >= 30 && u < 66) keys |= kA;
  } else if (strategy == "saber_jump") {
    if (u >= 30 && u <= 37) keys |= kR;
    if (jump_window(u)) keys |= kA;
  } else if (strategy == "saber_charge_jump") {
    if (u < 72) keys |= kR;
    if (u >= 30 && u < 66) keys |= kA;
  } else {
    return demo_keys_safe(t);
  }
  return mask(keys);
}

uint16_t demo_keys_for(const std::string& variant, const std::string& strategy, uint64_t f) {
  if (variant == "walk") return demo_keys_walk(f);
  if (f < 9000) return demo_keys_table_walk(f);
  const uint64_t t = f - 9000;
  if (variant == "campaign") return demo_keys_walk(t);
  if (variant == "campaign-combat") return demo_keys_combat(t);
  if (variant == "campaign-traverse") return demo_keys_traverse(t);
  if (variant == "campaign-safe") return demo_keys_safe(t);
  // The boss clock starts at 0 on frame 14500, after 5500 frames of the safe pattern.
  if (variant == "campaign-clear") return f < 14500 ? demo_keys_safe(t) : demo_keys_boss(strategy, f - 14500);
  // Uses f, not t, so the table walk goes on without a jump at frame 9000.
  return demo_keys_table_walk(f);
}

void demo_input_setup(DemoInput& demo, const char* variant, const char* strategy, bool window) {
  demo = DemoInput{};
  demo.active = variant != nullptr && !window;
  if (variant) demo.variant = variant;
  if (strategy) demo.strategy = strategy;
}

bool demo_input_step(DemoInput& demo, uint64_t frame, uint16_t* keys) {
  // The flag lets frame 0 through the first time, though last_frame also starts at 0.
  if (!demo.active || (demo.has_last_frame && demo.last_frame == frame)) return false;
  demo.has_last_frame = true;
  demo.last_frame = frame;
  *keys = demo_keys_for(demo.variant, demo.strategy, frame);
  return true;
}

}  // namespace tessarine
