#include "runtime/idle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"
#include "runtime/memory.h"

uint64_t g_idle_iterations = 0;
uint64_t g_idle_cycles = 0;
uint64_t g_idle_skip_ops = 0;
uint64_t g_idle_vcount_skips = 0;

namespace {

constexpr uint32_t kDispstatAddress = 0x04000004;
constexpr uint32_t kVcountAddress = 0x04000006;

struct IdleSite {
  uint32_t regs[15] = {};
  uint32_t cpsr = 0;
  uint64_t cycles = 0;
  uint64_t events = 0;
  uint64_t period = 0;
  int32_t repeats = 0;
  bool period_valid = false;
  bool seen = false;
};

// Never destroyed: the exit report reads it after static destructors may have run.
std::unordered_map<uint32_t, IdleSite>& sites() {
  static auto* table = new std::unordered_map<uint32_t, IdleSite>();
  return *table;
}

void idle_elision_report() {
  if (g_idle_cycles == 0) return;
  std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
               static_cast<unsigned long long>(g_idle_iterations), static_cast<unsigned long long>(g_idle_cycles),
               static_cast<unsigned long long>(g_idle_skip_ops), sites().size());
}

const bool s_idle_enabled = [] {
  const bool on = tessarine::env_flag_default_on("TESSARINE_IDLE_ELISION");
  if (on) std::atexit(idle_elision_report);
  return on;
}();

bool vcount_spin_enabled() {
  static const bool on = tessarine::env_flag_default_on("TESSARINE_VCOUNT_SPIN_ELISION");
  return on;
}

// The loop head itself read VCOUNT: such a pass carries exactly one counted event, the read.
bool polls_vcount_at(uint32_t head) {
  if (!vcount_spin_enabled() || g_last_io_pc != head || g_last_io_width == 0) return false;
  return g_last_io_addr <= kVcountAddress && kVcountAddress < g_last_io_addr + g_last_io_width;
}

// Whether the last I/O read, at the loop head, covered DISPSTAT's flags as well as VCOUNT.
bool read_dispstat_flags() {
  return g_last_io_addr <= kDispstatAddress && kDispstatAddress < g_last_io_addr + g_last_io_width;
}

// The cycles a skip may reach into: the countdown, and for a poll of VCOUNT the PPU's next change of what
// the read returns, which the countdown passes over where nothing but such a read sees it: the line's end,
// and with DISPSTAT's flags read too, the PPU's next event of any kind.
int64_t skip_room(bool polls_vcount, bool reads_flags) {
  int64_t room = g_runtime_event_countdown;
  const gba::GbaPpu* ppu = runtime_ppu();
  if (!polls_vcount || !ppu) return room;
  int64_t change = ppu->ppu_cycles_to_event();
  if (!reads_flags && ppu->dot < gba::kDotsPerLine) {
    change = static_cast<int64_t>((gba::kDotsPerLine - ppu->dot) * gba::kCyclesPerDot) - ppu->cycle_remainder;
  }
  return std::min(room, change - static_cast<int64_t>(g_runtime_pending_cycles));
}

}  // namespace

extern "C" void runtime_idle_backedge(uint32_t loop_head) {
  if (g_runtime_lockstep || !s_idle_enabled || g_runtime_detached) return;
  const uint64_t events = g_runtime_event_count;
  const uint64_t cycles = g_runtime_cycles;
  IdleSite& site = sites()[loop_head];

  const bool vcount_ok = polls_vcount_at(loop_head) && site.seen && events == site.events + 1;
  const bool same_state =
      site.seen && site.cpsr == g_cpu.cpsr && std::memcmp(site.regs, g_cpu.R, sizeof(site.regs)) == 0;
  const bool quiet = site.seen && (events == site.events || vcount_ok);
  const uint64_t delta = site.seen ? cycles - site.cycles : 0;

  if (same_state && quiet && delta != 0) {
    if (site.period_valid && delta == site.period) {
      ++site.repeats;
      const int64_t room = skip_room(vcount_ok, read_dispstat_flags());
      if (site.repeats >= 1 && site.period != 0 && room > static_cast<int64_t>(site.period)) {
        // Whole periods only, and at least one cycle short of the event, so the event fires on the loop's
        // own next ticks at the cycle it would have fired anyway.
        const uint64_t periods = (static_cast<uint64_t>(room) - 1) / site.period;
        const uint64_t skip = periods * site.period;
        g_idle_iterations += periods;
        runtime_clock_add(skip);
        g_idle_cycles += skip;
        ++g_idle_skip_ops;
        if (vcount_ok) ++g_idle_vcount_skips;
      }
    } else {
      site.period = delta;
      site.period_valid = true;
      site.repeats = 0;
    }
  } else {
    site.period_valid = false;
    site.repeats = 0;
  }

  std::memcpy(site.regs, g_cpu.R, sizeof(site.regs));
  site.cpsr = g_cpu.cpsr;
  site.cycles = g_runtime_cycles;
  site.events = g_runtime_event_count;
  site.seen = true;
}

extern "C" size_t idle_site_count(void) { return sites().size(); }

extern "C" void idle_clear_sites(void) { sites().clear(); }
