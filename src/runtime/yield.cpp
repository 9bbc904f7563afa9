/*
 * Decides, on the slow path of the yield test, whether translated code must return to its caller
 * (1) or may keep running (0). At a new VBlank it calls the yield hook from inside the test, so
 * the routines on the host stack stay in place unless the hook asks to stop, the guest state was
 * replaced or the call depth reached its limit. The inline test in the header reads the same
 * globals to skip this code, so they must change in step with the conditions tested here.
 */
#include "runtime/yield.h"

#include <chrono>
#include <cstdio>

#include "debug/diagnostics.h"
#include "gba/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/idle.h"

uint32_t g_runtime_break_pc = 0;
bool g_present_stop = false;
uint64_t g_last_yield_vblank = 0;
uint64_t g_runtime_state_generation = 0;
uint32_t g_runtime_yield_gate = YIELD_GATE_WATCHDOG;
uint8_t g_runtime_vblank_yield_armed = 1;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::function<bool()> s_yield_hook;
std::function<void()> s_vblank_hook;
std::function<void()> s_frame_hook;
std::function<void()> s_periodic_hook;

uint64_t s_present_unwinds = 0;

constexpr uint32_t kDefaultPresentDepth = 512;
constexpr uint32_t kMaxPresentDepth = 1023;
constexpr int64_t kDefaultHangSeconds = 4;
// The mask must be a power of two minus one. With 2^20 - 1, elapsed time is checked on one in
// 1,048,576 counted calls, which keeps clock reads rare on this hot path.
constexpr uint64_t kWatchdogCheckMask = (1u << 20) - 1;
constexpr const char* kHangReason =
    "guest has not HALTed for several seconds \u2014 likely a busy-spin freeze (MC-HP-002 class)";

struct HangWatchdog {
  bool started = false;
  bool fired = false;
  SteadyClock::time_point last_progress;
  uint64_t saved_vblanks = 0;
  uint64_t saved_vcount_skips = 0;
  uint64_t calls = 0;
};
HangWatchdog s_watchdog;

bool is_user_or_system(uint32_t cpsr) {
  const uint32_t mode = cpsr & CPSR_MODE_MASK;
  return mode == MODE_USER || mode == MODE_SYSTEM;
}

// A power of two has a single bit set: 4 & 3 is 0, while 6 & 5 is 4.
bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

void watch_for_hang(bool halted) {
  static const bool enabled = tessarine::env_flag_on("TESSARINE_HANG_WATCHDOG");
  if (!enabled) {
    // Off for good: the inline test may skip the watchdog's calls from now on.
    g_runtime_yield_gate &= ~static_cast<uint32_t>(YIELD_GATE_WATCHDOG);
    return;
  }
  HangWatchdog& w = s_watchdog;
  // Time is measured from the first call, so whatever ran before the guest does not count towards
  // a hang.
  if (!w.started) {
    w.started = true;
    w.last_progress = SteadyClock::now();
    w.saved_vblanks = vblank_starts;
  }
  if (halted) {
    w.last_progress = SteadyClock::now();
    return;
  }
  // A VBlank-driven wait that idle elision serves keeps both counters moving without ever halting.
  if (g_idle_vcount_skips != w.saved_vcount_skips && vblank_starts != w.saved_vblanks) {
    w.saved_vcount_skips = g_idle_vcount_skips;
    w.saved_vblanks = vblank_starts;
    w.last_progress = SteadyClock::now();
    return;
  }
  // Nothing resets this flag, so the dump is made at most once per process, even if the guest
  // recovers and stalls again.
  if (w.fired) return;
  if ((++w.calls & kWatchdogCheckMask) != 0) return;
  const auto idle = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - w.last_progress);
  if (idle.count() < runtime_hang_seconds()) return;
  w.fired = true;
  hang_watchdog_dump(kHangReason);
}

// Present-in-place at a new VBlank. Returns 1 or 0 when the yield test is decided here, -1 to go on
// with the remaining tests.
int present_in_place() {
  if (!s_yield_hook) return 1;
  // Taken before the hook runs, because the hook may replace the guest state and thereby bump the
  // counter.
  const uint64_t generation = g_runtime_state_generation;
  if (s_yield_hook()) {
    g_present_stop = true;
    return 1;
  }
  // A snapshot load or rewind inside the hook: the routines on the host stack belong to the old state.
  if (g_runtime_state_generation != generation) return 1;
  const uint32_t depth = runtime_call_stack_depth();
  const uint32_t limit = runtime_present_depth_limit();
  // With the default limit, depth 511 goes on in place and depth 512 unwinds.
  if (depth < limit) return -1;
  ++s_present_unwinds;
  // Reports unwinds 1, 2, 4, 8 and so on, so a guest that unwinds at every VBlank does not flood
  // stderr.
  if (is_power_of_two(s_present_unwinds)) {
    std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                 depth, limit, static_cast<unsigned long long>(s_present_unwinds), g_cpu.R[15]);
  }
  return 1;
}

}  // namespace

bool runtime_yield_on_vblank_enabled() {
  static const bool on = tessarine::env_flag_default_on("TESSARINE_YIELD_ON_VBLANK");
  return on;
}

uint32_t runtime_present_depth_limit() {
  static const uint32_t limit = [] {
    const uint64_t v = tessarine::env_u64("TESSARINE_PRESENT_IN_PLACE_CALL_DEPTH", kDefaultPresentDepth);
    // Out-of-range values fall back to the default instead of being clamped: 1023 is accepted, but
    // 0 and 1024 both give 512.
    return (v >= 1 && v <= kMaxPresentDepth) ? static_cast<uint32_t>(v) : kDefaultPresentDepth;
  }();
  return limit;
}

int64_t runtime_hang_seconds() {
  static const int64_t seconds = [] {
    const int64_t v = tessarine::env_i64("TESSARINE_HANG_SECONDS", kDefaultHangSeconds);
    return v < 1 ? kDefaultHangSeconds : v;
  }();
  return seconds;
}

extern "C" uint8_t runtime_should_yield(void) {
  gba::GbaBus* bus = runtime_bus();
  const uint32_t pc = g_cpu.R[15];
  const bool thumb = (g_cpu.cpsr & CPSR_T) != 0;
  // Done before the first return, so the latch is refreshed even when lockstep or the predicate
  // decides the result.
  if (bus && pc < 0x4000) bus->bios_latch = gba::bus_open_bus_value(*bus, pc, thumb);
  if (g_runtime_lockstep) return 0;
  if (g_runtime_interpret_pred && !g_runtime_interp_stepping && g_runtime_interpret_pred(pc & ~1u, thumb ? 1 : 0)) {
    return 1;
  }
  if (g_present_stop) return 1;
  const bool halted = bus && bus->io.halt_requested;

  const bool vblank_yield = runtime_yield_on_vblank_enabled();
  // With the switch off g_last_yield_vblank stops advancing, so the inline test would see a VBlank
  // due at nearly every instruction; disarming it avoids that.
  if (!vblank_yield) g_runtime_vblank_yield_armed = 0;
  if (vblank_yield && g_runtime_irq_depth == 0 && vblank_starts != g_last_yield_vblank &&
      is_user_or_system(g_cpu.cpsr)) {
    // Recorded before the hook runs, so one VBlank is handled once. While an IRQ or a privileged
    // mode holds the test back this line is not reached, so the VBlank stays due until the guest
    // is back in user or system mode.
    g_last_yield_vblank = vblank_starts;
    const int decided = present_in_place();
    if (decided >= 0) return static_cast<uint8_t>(decided);
  }

  watch_for_hang(halted);
  if (g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15]) return 1;
  return halted ? 1 : 0;
}

extern "C" void runtime_note_state_replaced(void) { ++g_runtime_state_generation; }

// A stop requested by the previous hook must not outlive it, or the test would keep returning 1
// under the new one.
void set_yield_hook(std::function<bool()> hook) {
  s_yield_hook = std::move(hook);
  g_present_stop = false;
}

void set_vblank_hook(std::function<void()> hook) { s_vblank_hook = std::move(hook); }
void set_frame_hook(std::function<void()> hook) { s_frame_hook = std::move(hook); }
void set_periodic_hook(std::function<void()> hook) {
  s_periodic_hook = std::move(hook);
  // The gate bit mirrors whether a hook is installed, so an empty function has to clear it.
  if (s_periodic_hook) {
    g_runtime_tick_gate |= TICK_GATE_PERIODIC;
  } else {
    g_runtime_tick_gate &= ~static_cast<uint32_t>(TICK_GATE_PERIODIC);
  }
}

void runtime_clear_hooks() {
  set_yield_hook({});
  set_vblank_hook({});
  set_frame_hook({});
  set_periodic_hook({});
}

bool runtime_has_periodic_hook() { return static_cast<bool>(s_periodic_hook); }

void runtime_run_vblank_hook() {
  if (s_vblank_hook) s_vblank_hook();
}

void runtime_run_frame_hook() {
  if (s_frame_hook) s_frame_hook();
}

void runtime_run_periodic_hook() {
  if (s_periodic_hook) s_periodic_hook();
}
