/*
 * Drains completed heals, then advances the guest by one of three paths and measures the step from
 * the global cycle counter.
 */
#include "driver/core_step.h"

#include <algorithm>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "heal/heal.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace tessarine {

uint64_t core_step(gba::GbaBus& bus) {
  drain_completed_heals();
  const uint64_t before = g_runtime_cycles;
  if (bus.io.halt_requested) {
    // The lower bound keeps time moving when the countdown is zero or negative.
    const int64_t to_event = std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame);
    runtime_tick(static_cast<uint32_t>(to_event));
  } else if (g_force_interp) {
    force_interp_step();
  } else {
    runtime_dispatch(g_cpu.R[15]);
  }
  return g_runtime_cycles - before;
}

}  // namespace tessarine
