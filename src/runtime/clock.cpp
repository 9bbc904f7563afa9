#include "runtime/clock.h"
#include "runtime/memory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "debug/diagnostics.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"
#include "runtime/irq.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

uint64_t g_runtime_cycles = 0;
uint64_t g_runtime_pending_cycles = 0;
int64_t g_runtime_event_countdown = 0;
uint64_t g_runtime_event_count = 0;
uint64_t vblank_starts = 0;
uint64_t g_runtime_vblank_irqs_raised = 0;
bool g_runtime_catching_up = false;
bool g_runtime_lockstep = false;
uint32_t g_runtime_detached = 0;
uint64_t g_runtime_detached_cycles = 0;
uint64_t g_scanline_prof_ns = 0;
uint64_t g_scanline_prof_lines = 0;

namespace {

const bool kNotHalted = false;
const uint32_t kNothingOwed = 0;
const uint8_t kNoIrqRegs[16] = {};

}  // namespace

const bool* g_runtime_halt_flag = &kNotHalted;
const uint32_t* g_runtime_dma_owed = &kNothingOwed;
const uint8_t* g_runtime_irq_regs = kNoIrqRegs;
uint32_t g_runtime_tick_gate = TICK_GATE_NO_MACHINE | TICK_GATE_PROBE;
gba::GbaBus* g_runtime_plain_bus = nullptr;

namespace {

gba::GbaBus* s_bus = nullptr;
gba::GbaPpu* s_ppu = nullptr;

// The inline views follow the attached machine; the tick runs in full until both halves are attached.
void publish_machine() {
  g_runtime_halt_flag = s_bus ? &s_bus->io.halt_requested : &kNotHalted;
  g_runtime_dma_owed = s_bus ? &s_bus->io.dma_cycles_owed : &kNothingOwed;
  g_runtime_irq_regs = s_bus ? s_bus->io.regs + 0x200 : kNoIrqRegs;
  if (s_bus && s_ppu) {
    g_runtime_tick_gate &= ~static_cast<uint32_t>(TICK_GATE_NO_MACHINE);
  } else {
    g_runtime_tick_gate |= TICK_GATE_NO_MACHINE;
  }
}

// Whether cycle_probe can print anything: the same variable it reads, on the first full tick.
bool cycle_probe_armed() {
  static const bool armed = [] {
    const char* v = tessarine::env_nonempty_text("TESSARINE_CYC_HI");
    return v && std::strtoull(v, nullptr, 10) != 0;
  }();
  return armed;
}

// Set and not exactly "0".
const bool s_scanline_prof =
    tessarine::env_is_set("TESSARINE_PHASE_PROF") && tessarine::env_flag_default_on("TESSARINE_PHASE_PROF");

constexpr uint32_t kPeriodicTickMask = 0x3FFF;
constexpr int64_t kPeriodicMinNs = 8'000'000;
uint32_t s_periodic_ticks = 0;
bool s_periodic_started = false;
std::chrono::steady_clock::time_point s_periodic_last;

constexpr uint32_t kIrqHaltWakeCycles = 7;

constexpr uint32_t kNoEvent = 0xFFFFFFFF;

// Cycles from the hardware's present to the next event of the blocks whose distance takes more than a
// field to find: the PPU's dot event, the overflow of a prescaled timer and the end of a local serial
// transfer. Advancing a block by less than its distance shortens the distance by exactly that much, so
// the distances are kept across chunks and catch-ups and asked again only for a block whose event has
// just passed, after a register write that may move a timer or serial event (GbaIo::events_moved), and
// after anything that may have replaced the machine (attach, load, host hooks).
//
// The events are kept as points on the hardware's own cycle count, so a chunk adds to one count and
// compares it with the earliest point instead of shortening three distances.
struct EventSchedule {
  enum : uint8_t { kPpu = 1, kTimers = 2, kSerial = 4, kAll = 7 };
  static constexpr uint64_t kNever = UINT64_MAX;
  uint8_t stale = kAll;
  uint64_t now = 0;  // cycles the blocks have advanced through catch-ups
  uint64_t ppu_at = 0;
  uint64_t timers_at = kNever;
  uint64_t serial_at = kNever;
  uint64_t next_at = 0;  // the earliest of the three
  // The timers' overflow after the one at timers_at, which timers overflow there, and whether those show
  // whatever the FIFOs hold (the countdown asks about the FIFOs each time).
  uint64_t timers_then_at = kNever;
  uint8_t timers_due = 0;
  bool timers_show = false;
  // Whether chunks may pass the PPU events that do nothing, and what of DISPSTAT decides which those are
  // (see ppu_cycles_to_chunk_event); asked with every block, after a register write that may change them
  // or anything that may have replaced the machine.
  bool chunks_pass_ppu = false;
  bool hblank_irq = false;
  uint32_t vcount_line = 0;
};
EventSchedule s_schedule;

// The first HBlank of a picture line that the countdown passes, on the same count as the schedule's
// points; kNever while the countdown stops at every picture line's HBlank.
uint64_t s_undrawn_line_at = EventSchedule::kNever;

// Asks every block again at the next refresh, with the chunk rule.
void schedule_forget() {
  s_schedule.stale = EventSchedule::kAll;
  if (s_bus) s_bus->io.events_moved = true;
}

uint64_t event_point(uint32_t distance) {
  return distance == kNoEvent ? EventSchedule::kNever : s_schedule.now + distance;
}

constexpr uint16_t kDispstatHBlankIrq = 0x0010;
constexpr uint16_t kDispstatVCountIrq = 0x0020;

// Where the PPU's next events lie, from its present: the next line's start, the start of line m.
struct PpuAhead {
  uint32_t line;
  uint32_t to_next_line;
  uint32_t to_line(uint32_t m) const {
    using namespace gba;
    return to_next_line + ((m + kLinesPerFrame - line - 1) % kLinesPerFrame) * kCyclesPerLine;
  }
};

// Whether a catch-up's chunks may pass the PPU events that do nothing: with no DMA channel enabled, the
// CPU running and no link device, nothing in a chunk reads the PPU's line or dot. Whatever changes one of
// those sets GbaIo::events_moved (a wake only makes it ask later).
void schedule_chunk_rule(EventSchedule& e, const gba::GbaIo& io) {
  const uint16_t dispstat = io.io_dispstat();
  e.chunks_pass_ppu = !io.halt_requested && io.serial_device == nullptr && !io.io_dma_any_enabled();
  e.hblank_irq = (dispstat & kDispstatHBlankIrq) != 0;
  e.vcount_line = (dispstat & kDispstatVCountIrq) ? dispstat >> 8 : gba::kLinesPerFrame;
}

// Cycles from the PPU's present to the event that a catch-up's chunk ends at. Where the rule allows, a
// chunk goes on over the PPU events that do nothing: the ends of lines other than VBlank's start, the wrap
// and the line of an enabled VCount interrupt, and the HBlank starts below the picture while the HBlank
// interrupt is off. It still ends at every picture line's HBlank, which draws the line.
[[gnu::always_inline]] inline uint32_t ppu_cycles_to_chunk_event(const EventSchedule& e, const gba::GbaPpu& ppu) {
  using namespace gba;
  if (__builtin_expect(!e.chunks_pass_ppu, 1)) return ppu.ppu_cycles_to_event();
  const uint32_t line = ppu.line;
  if ((ppu.dot < kHBlankDot && (line < kVisibleLines || e.hblank_irq)) || ppu.dot >= kDotsPerLine) {
    return ppu.ppu_cycles_to_event();
  }
  const PpuAhead ahead{line, (kDotsPerLine - ppu.dot) * kCyclesPerDot - ppu.cycle_remainder};
  const uint32_t next = line + 1 == kLinesPerFrame ? 0 : line + 1;
  if (next == 0 || next == kVisibleLines || next == e.vcount_line) return ahead.to_next_line;
  if (next < kVisibleLines || e.hblank_irq) return ahead.to_next_line + kHBlankDot * kCyclesPerDot;
  uint32_t to = ahead.to_line(0);
  if (e.vcount_line < kLinesPerFrame) to = std::min(to, ahead.to_line(e.vcount_line));
  return to;
}

// Asks the blocks whose kept event is stale.
[[gnu::always_inline]] inline void schedule_refresh(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  EventSchedule& e = s_schedule;
  if (bus->io.events_moved) {
    bus->io.events_moved = false;
    e.stale = EventSchedule::kAll;
    schedule_chunk_rule(e, bus->io);
  }
  if (e.stale & EventSchedule::kPpu) e.ppu_at = e.now + ppu_cycles_to_chunk_event(e, *ppu);
  if (e.stale & EventSchedule::kTimers) {
    const gba::TimerOverflows t = bus->io.io_timer_overflows();
    e.timers_at = event_point(t.first);
    e.timers_then_at = event_point(t.second);
    e.timers_due = t.due;
    e.timers_show = t.shows;
  }
  if (e.stale & EventSchedule::kSerial) {
    e.serial_at = bus->io.serial_device ? EventSchedule::kNever : event_point(bus->io.io_serial_cycles_to_event());
  }
  e.next_at = std::min(std::min(e.ppu_at, e.timers_at), e.serial_at);
  e.stale = 0;
}

// A kept event gone stale, or a link-cable device, which keeps its own time and is asked at every chunk.
[[gnu::noinline]] uint32_t block_event_asked(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const EventSchedule& e = s_schedule;
  if (bus->io.events_moved | (e.stale != 0)) schedule_refresh(bus, ppu);
  uint32_t next = static_cast<uint32_t>(e.next_at - e.now);
  if (bus->io.serial_device != nullptr) next = std::min(next, bus->io.io_serial_cycles_to_event());
  return next == 0 ? 1 : next;
}

// The next event of the PPU, the timers or the serial port. Inlined into the catch-up loop, which asks it
// for every chunk; only a stale event or a serial device costs a call.
[[gnu::always_inline]] inline uint32_t cycles_to_block_event(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const EventSchedule& e = s_schedule;
  if (__builtin_expect(bus->io.events_moved | (e.stale != 0) | (bus->io.serial_device != nullptr), 0)) {
    return block_event_asked(bus, ppu);
  }
  // The PPU always has an event within a line, so the earliest point is near; a point reached marks the
  // schedule stale, so a fresh one lies ahead.
  const uint32_t next = static_cast<uint32_t>(e.next_at - e.now);
  return next == 0 ? 1 : next;
}

// Whether the end of a sound batch stops the countdown. A batch is made from sound state that changes
// only inside catch-ups and at I/O writes, which catch the hardware up first, so a batch made at the next
// catch-up comes out the same. Two things see when it is made: the halted CPU's steps, which run from one
// countdown to the next (the halt flag changes only at an I/O write or a wake, and a new countdown follows
// each), and the shadow mixer, which reads guest memory as it mixes.
[[gnu::always_inline]] inline bool batch_is_event(const gba::GbaBus* bus) {
  return bus->io.halt_requested | (bus->apu.shadow_armed != 0);
}

constexpr uint16_t kDispForcedBlank = 0x0080;
constexpr uint16_t kDispLayersAndWindows = 0xFF00;

// Whether a picture line's HBlank may wait for the next catch-up: the line is drawn from DISPCNT alone
// (forced blank) or from the display registers and palette colour 0 (no layer or window on), no hook
// watches the lines, no margins widen them, and no HBlank DMA starts there. The registers catch the
// hardware up before every write, and so does a palette write while such a line is owed (see
// runtime_catch_up_for_palette_write), so the line comes out as it would have at its HBlank.
inline bool picture_lines_unseen(const gba::GbaBus& bus, const gba::GbaPpu& ppu) {
  const uint16_t dispcnt = bus.io.reg16(0x000);
  const bool from_registers = (dispcnt & kDispForcedBlank) != 0 || (dispcnt & kDispLayersAndWindows) == 0;
  return from_registers && ppu.hook == nullptr &&
         (ppu.margin_left | ppu.margin_right | ppu.margin_top | ppu.margin_bottom) == 0 &&
         !bus.io.io_dma_timing_enabled(gba::kDmaHBlank);
}

// Cycles from the PPU's present to its next event that a running CPU sees before the next catch-up: the
// HBlank start of a picture line (it renders the line and starts HBlank DMA) unless `lines_seen` is false,
// VBlank's start, the frame's wrap (the host's frame hook), and the HBlank starts and the VCount line whose
// interrupts DISPSTAT enables. The other line ends and HBlank starts move only what a read of DISPSTAT or
// VCOUNT returns, and such a read catches up first. 0 for a dot counter set past the line from outside.
[[gnu::always_inline]] inline uint32_t ppu_cycles_to_seen_event(const gba::GbaPpu& ppu, uint16_t dispstat,
                                                                  bool lines_seen) {
  using namespace gba;
  if (ppu.dot >= kDotsPerLine) return 0;
  const uint32_t line = ppu.line;
  const PpuAhead ahead{line, (kDotsPerLine - ppu.dot) * kCyclesPerDot - ppu.cycle_remainder};
  uint32_t next = ahead.to_line(0);
  if (line < kVisibleLines) next = std::min(next, ahead.to_line(kVisibleLines));
  const bool hblank_irq = (dispstat & kDispstatHBlankIrq) != 0;
  if (ppu.dot < kHBlankDot && ((line < kVisibleLines && lines_seen) || hblank_irq)) {
    next = std::min(next, (kHBlankDot - ppu.dot) * kCyclesPerDot - ppu.cycle_remainder);
  } else if ((line + 1 < kVisibleLines && lines_seen) || hblank_irq) {
    next = std::min(next, ahead.to_next_line + kHBlankDot * kCyclesPerDot);
  }
  if (dispstat & kDispstatVCountIrq) {
    const uint32_t setting = dispstat >> 8;
    if (setting < kLinesPerFrame) next = std::min(next, ahead.to_line(setting));
  }
  return next;
}

// Cycles from the PPU's present to the next HBlank start of a picture line, for a dot within the line.
[[gnu::noinline]] uint32_t ppu_cycles_to_picture_hblank(const gba::GbaPpu& ppu) {
  using namespace gba;
  const PpuAhead ahead{ppu.line, (kDotsPerLine - ppu.dot) * kCyclesPerDot - ppu.cycle_remainder};
  if (ppu.dot < kHBlankDot && ppu.line < kVisibleLines) return (kHBlankDot - ppu.dot) * kCyclesPerDot - ppu.cycle_remainder;
  const uint32_t first = ppu.line + 1 < kVisibleLines ? ppu.line + 1 : 0;
  return ahead.to_line(first) + kHBlankDot * kCyclesPerDot;
}

// The next hardware event that the countdown stops at: PPU dot event, timer overflow, serial step, and
// the sound batch where it counts as one. While the CPU runs, the PPU's events that nothing sees give way
// to the next one seen, and a timer overflow that raises no interrupt and starts no sound DMA to the next
// overflow. The catch-up still stops at all of them, and finds nothing there that the guest could have
// seen earlier: what they change it reaches only through I/O accesses, which catch up first, and what
// decides whether they show changes only at I/O writes, wakes and catch-ups, each followed by a new
// countdown. The halted CPU's steps run from one countdown to the next, so there every event stays.
//
// Only this running countdown passes a picture line's HBlank, so only it sets the point where a palette
// write must catch up; a point left from before a halt or a link device costs at most a catch-up.
[[gnu::noinline]] uint32_t running_cycles_to_next_event(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t block) {
  const EventSchedule& e = s_schedule;
  const bool lines_seen = !picture_lines_unseen(*bus, *ppu);
  const uint32_t ppu_seen = ppu_cycles_to_seen_event(*ppu, bus->io.io_dispstat(), lines_seen);
  s_undrawn_line_at =
      lines_seen || ppu_seen == 0 ? EventSchedule::kNever : e.now + ppu_cycles_to_picture_hblank(*ppu);
  const uint64_t ppu_at = ppu_seen != 0 ? e.now + ppu_seen : e.ppu_at;
  const uint64_t others = std::min(ppu_at, e.serial_at);
  uint64_t timers_at = e.timers_at;
  if (timers_at < others && !bus->io.io_timer_overflow_seen(e.timers_show, e.timers_due)) {
    timers_at = e.timers_then_at;
  }
  const uint64_t next = std::min(others, timers_at);
  return next != e.next_at ? static_cast<uint32_t>(next - e.now) : block;
}

[[gnu::always_inline]] inline uint32_t cycles_to_next_event(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  uint32_t block = cycles_to_block_event(bus, ppu);
  if (!bus->io.halt_requested && bus->io.serial_device == nullptr) block = running_cycles_to_next_event(bus, ppu, block);
  return batch_is_event(bus) ? std::min(block, bus->apu.apu_cycles_to_batch()) : block;
}

// The blocks have advanced by `chunk`, which crossed none of their events; an event whose point is
// reached has just passed.
[[gnu::always_inline]] inline void schedule_advanced(uint32_t chunk) {
  EventSchedule& e = s_schedule;
  e.now += chunk;
  if (__builtin_expect(e.now < e.next_at, 1)) return;
  e.stale |= static_cast<uint8_t>((e.ppu_at <= e.now ? EventSchedule::kPpu : 0) |
                                  (e.timers_at <= e.now ? EventSchedule::kTimers : 0) |
                                  (e.serial_at <= e.now ? EventSchedule::kSerial : 0));
}

// The countdown counts from the clock, so cycles still pending are already spent towards the event.
[[gnu::always_inline]] inline void schedule_countdown(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  g_runtime_event_countdown =
      static_cast<int64_t>(cycles_to_next_event(bus, ppu)) - static_cast<int64_t>(g_runtime_pending_cycles);
}

// The four flags of a PPU step in one test.
inline bool any_event(const gba::PpuEvents& events) {
  static_assert(sizeof events == sizeof(uint32_t));
  uint32_t flags;
  std::memcpy(&flags, &events, sizeof flags);
  return flags != 0;
}

struct CatchingUpScope {
  bool saved = g_runtime_catching_up;
  CatchingUpScope() { g_runtime_catching_up = true; }
  ~CatchingUpScope() { g_runtime_catching_up = saved; }
};

// Runs `draw`, which draws `lines` lines; with the scanline profile on, its time and lines are counted.
template <typename Draw>
[[gnu::always_inline]] inline void draw_lines(uint32_t lines, Draw draw) {
  if (!s_scanline_prof) return draw();
  const auto start = std::chrono::steady_clock::now();
  draw();
  const auto spent = std::chrono::steady_clock::now() - start;
  g_scanline_prof_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
  g_scanline_prof_lines += lines;
}

void render_line(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const uint16_t dispcnt = bus->io.reg16(0x000);
  draw_lines(1, [&] { ppu->ppu_render_line(ppu->line, dispcnt, bus->io.regs, bus->vram, bus->oam, bus->palette); });
}

// The `lines` lines after the PPU's own, stepped to and drawn in order as render_line draws each.
void render_picture_lines(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t lines) {
  const uint16_t dispcnt = bus->io.reg16(0x000);
  draw_lines(lines, [&] {
    ppu->ppu_advance_picture_lines(lines, dispcnt, bus->io.regs, bus->vram, bus->oam, bus->palette);
  });
}

void run_periodic_hook() {
  if (!(g_runtime_tick_gate & TICK_GATE_PERIODIC)) return;
  if ((++s_periodic_ticks & kPeriodicTickMask) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!s_periodic_started) {
    s_periodic_started = true;
    s_periodic_last = now;
  }
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(now - s_periodic_last).count() < kPeriodicMinNs) return;
  runtime_run_periodic_hook();
  s_periodic_last = now;
}

// A halted CPU wakes on IE AND IF like the hardware, whatever IME and CPSR I say; the wake costs 7 cycles
// that the hardware sees before anything else happens.
bool wake_from_halt(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  if (!bus->io.halt_requested) return false;
  if ((bus->io.reg16(0x200) & bus->io.reg16(0x202)) == 0) return false;
  bus->io.halt_requested = false;
  runtime_flush_pending(bus, ppu);
  if (cycle_probe_armed()) cycle_probe("irq_wake", kIrqHaltWakeCycles);
  g_runtime_cycles += kIrqHaltWakeCycles;
  catch_up_hardware(bus, ppu, kIrqHaltWakeCycles);
  schedule_countdown(bus, ppu);
  return true;
}

void start_sampler_once() {
  static const bool wanted = tessarine::env_is_set("TESSARINE_SAMPLE");
  if (!wanted) return;
  bool expected = false;
  if (!g_sampler_running.compare_exchange_strong(expected, true)) return;
  g_sampler_worker = std::thread([] { sampler_thread(); });
  std::atexit(sampler_stop);
}

}  // namespace

namespace {

// What the PPU reported for a chunk: rendering, presenting, timed DMA, host hooks and interrupt requests.
// DISPSTAT is the value after the chunk's steps.
[[gnu::noinline]] void run_ppu_events(gba::GbaBus* bus, gba::GbaPpu* ppu, gba::PpuEvents events, uint16_t dispstat) {
  gba::GbaIo& io = bus->io;
  // A chunk that ends at a line's start may have passed HBlanks below the picture, which draw nothing.
  if (events.hblank_start && ppu->line < gba::kVisibleLines && ppu->dot >= gba::kHBlankDot) {
    render_line(bus, ppu);
    io.io_dma_timed(gba::kDmaHBlank);
  }
  if (events.vblank_start) {
    ppu->ppu_present();
    ++vblank_starts;
    io.io_dma_timed(gba::kDmaVBlank);
    if (!g_runtime_lockstep) {
      runtime_run_vblank_hook();
      schedule_forget();
    }
  }
  if (events.frame_wrap && !g_runtime_lockstep) {
    runtime_run_frame_hook();
    schedule_forget();
  }

  if (events.vblank_start && (dispstat & 0x0008)) {
    io.io_raise_irq(gba::kIrqVBlank);
    ++g_runtime_vblank_irqs_raised;
  }
  if (events.hblank_start && (dispstat & kDispstatHBlankIrq)) io.io_raise_irq(gba::kIrqHBlank);
  if (events.vcount_match && (dispstat & 0x0020)) io.io_raise_irq(gba::kIrqVCount);
}

// One chunk of every block, in their order, and what the PPU reports. `quiet`: the chunk ends before the
// earliest kept event, so no point is reached.
template <bool quiet>
[[gnu::always_inline]] inline void advance_blocks(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t chunk) {
  gba::GbaIo& io = bus->io;
  bus->apu.apu_advance(chunk);
  io.io_timers_tick(chunk);
  io.io_serial_tick(chunk);
  if (quiet && __builtin_expect(ppu->dot < gba::kDotsPerLine, 1)) {
    // Short of every kept point, the step meets only PPU events that do nothing; as a rule it stays in
    // the line.
    const uint32_t total = ppu->cycle_remainder + chunk;
    if (__builtin_expect(ppu->dot + total / gba::kCyclesPerDot < gba::kDotsPerLine, 1)) {
      ppu->cycle_remainder = total % gba::kCyclesPerDot;
      ppu->dot += total / gba::kCyclesPerDot;
    } else {
      ppu->ppu_advance(chunk, UINT16_MAX);
    }
    s_schedule.now += chunk;
    return;
  }
  // ppu_advance touches no register, so DISPSTAT before it is also DISPSTAT after it.
  const uint16_t dispstat = io.io_dispstat();
  const gba::PpuEvents events = ppu->ppu_advance(chunk, static_cast<uint16_t>(dispstat >> 8));
  schedule_advanced(chunk);
  if (any_event(events)) run_ppu_events(bus, ppu, events, dispstat);
  // An event point just reached is asked again at once, after what the event has done, so that the next
  // chunk, or the countdown after the last one, finds the schedule fresh.
  if (s_schedule.stale != 0) schedule_refresh(bus, ppu);
}

}  // namespace

namespace {

// Where the chunk rule passes the PPU's other events, the chunks from a picture line's HBlank on are whole
// lines, each ending at the next line's HBlank, which draws it and (with its interrupt on) requests the
// HBlank interrupt again. A run of such lines that meets no other event (VBlank's start, a VCount line
// whose interrupt is on, the timers' and the serial port's next points) and that no hook watches is taken
// in one step: the blocks advanced over the run at once, then its lines drawn in order. Nothing in the
// run reads what another block does in it. Returns the cycles taken, 0 for no run.
[[gnu::noinline]] uint32_t advance_picture_run(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles) {
  using namespace gba;
  EventSchedule& e = s_schedule;
  // At a picture line's HBlank, the next event a chunk would end at is the next line's HBlank.
  if (cycles_to_block_event(bus, ppu) != kCyclesPerLine || ppu->dot != kHBlankDot || !e.chunks_pass_ppu) return 0;
  const uint32_t line = ppu->line;
  if (ppu->hook != nullptr || line + 1 >= kVisibleLines) return 0;
  uint32_t lines = std::min(cycles / kCyclesPerLine, kVisibleLines - 1 - line);
  if (e.vcount_line > line && e.vcount_line - line <= lines) lines = e.vcount_line - line - 1;
  const uint64_t others = std::min(e.timers_at, e.serial_at);
  if (others <= e.now) return 0;
  lines = static_cast<uint32_t>(std::min<uint64_t>(lines, (others - e.now - 1) / kCyclesPerLine));
  if (lines == 0) return 0;
  const uint32_t span = lines * kCyclesPerLine;
  GbaIo& io = bus->io;
  bus->apu.apu_advance(span);
  io.io_timers_tick(span);
  io.io_serial_tick(span);
  render_picture_lines(bus, ppu, lines);
  if (e.hblank_irq) io.io_raise_irq(kIrqHBlank);
  e.now += span;
  e.stale |= EventSchedule::kPpu;
  schedule_refresh(bus, ppu);
  return span;
}

// The DMA cycles owed, taken onto the clock; 0 when none were owed.
[[gnu::always_inline]] inline uint32_t take_owed(gba::GbaBus* bus) {
  const uint32_t owed = bus->io.dma_cycles_owed;
  bus->io.dma_cycles_owed = 0;
  if (owed == 0) return 0;
  if (cycle_probe_armed()) cycle_probe("dma_steal", owed);
  g_runtime_cycles += owed;
  return owed;
}

// The catch-up over `cycles`. With `charge_owed`, the DMA cycles that its events charged follow in the
// same catch-up, as the tick's DMA charge takes them next (only when nothing else is pending, which the
// charge would take first); true when it took them.
[[gnu::noinline]] bool catch_up_chunks(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles, bool charge_owed) {
  CatchingUpScope scope;
  ++g_runtime_event_count;
  bool charged = false;
  for (;;) {
    while (cycles != 0) {
      // A sound batch needs no chunk of its own: it reads only sound state, which nothing changes between
      // the other events, and the sound step runs first in each chunk.
      const uint32_t chunk = std::min(cycles, cycles_to_block_event(bus, ppu));
      // A chunk that meets no event and crosses no batch (as a rule the last of a catch-up) has a copy of
      // the steps of its own: the tests inside each copy then nearly always go the same way.
      if (s_schedule.now + chunk < s_schedule.next_at && chunk < bus->apu.apu_cycles_to_batch()) {
        advance_blocks<true>(bus, ppu, chunk);
        cycles -= chunk;
        continue;
      }
      advance_blocks<false>(bus, ppu, chunk);
      cycles -= chunk;
      // A chunk that ends at a picture line's HBlank may be followed by a run of lines.
      if (__builtin_expect(cycles >= 2 * gba::kCyclesPerLine, 0)) cycles -= advance_picture_run(bus, ppu, cycles);
    }
    if (charged || !charge_owed || bus->io.dma_cycles_owed == 0 || g_runtime_pending_cycles != 0) return charged;
    charged = true;
    cycles = take_owed(bus);
  }
}

}  // namespace

void catch_up_hardware(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles) {
  catch_up_chunks(bus, ppu, cycles, false);
}

// From the blocks themselves, whatever the kept distances say: for callers that have changed the machine
// behind the clock's back.
void reschedule_events(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  schedule_forget();
  schedule_countdown(bus, ppu);
}

// The count is taken and zeroed before the catch-up: cycles that a DMA charges meanwhile land in the pending
// count again and must not be wiped out afterwards.
void runtime_flush_pending(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  uint64_t left = g_runtime_pending_cycles;
  g_runtime_pending_cycles = 0;
  while (left != 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
    catch_up_hardware(bus, ppu, chunk);
    left -= chunk;
  }
}

namespace {

// dma_steal with a bus and a PPU attached.
[[gnu::always_inline]] inline void steal_owed(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const uint32_t owed = take_owed(bus);
  if (owed == 0) return;
  if (g_runtime_catching_up) {
    g_runtime_pending_cycles += owed;
    g_runtime_event_countdown -= owed;
    return;
  }
  runtime_flush_pending(bus, ppu);
  catch_up_hardware(bus, ppu, owed);
  schedule_countdown(bus, ppu);
}

// runtime_flush_pending for the count that fits one catch-up, as the settle nearly always has it, with the
// DMA cycles that the catch-up charged taken in the same catch-up; true when those were taken, and the
// countdown set after them.
[[gnu::always_inline]] inline bool flush_pending_charging_owed(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const uint64_t left = g_runtime_pending_cycles;
  if (__builtin_expect(left > UINT32_MAX, 0)) {
    runtime_flush_pending(bus, ppu);
    return false;
  }
  g_runtime_pending_cycles = 0;
  if (left == 0 || !catch_up_chunks(bus, ppu, static_cast<uint32_t>(left), true)) return false;
  schedule_countdown(bus, ppu);
  return true;
}

}  // namespace

void dma_steal(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  if (!bus || !ppu) return;
  steal_owed(bus, ppu);
}

namespace {

// The tick's first steps when a periodic hook is installed or the cycle probe may print.
[[gnu::noinline]] void run_tick_hooks(uint32_t cycles) {
  const bool probe = cycle_probe_armed();
  if (!probe) g_runtime_tick_gate &= ~static_cast<uint32_t>(TICK_GATE_PROBE);
  run_periodic_hook();
  if (probe) cycle_probe("tick", cycles);
}

// The clock additions, and the rest of the tick only when it has something to do, as in the inline tick;
// true when the settle ran.
inline bool add_cycles(const gba::GbaIo& io, uint32_t cycles) {
  runtime_clock_add(cycles);
  const bool requested = (io.reg16(0x200) & io.reg16(0x202)) != 0;
  if (g_runtime_event_countdown <= 0 || io.dma_cycles_owed != 0 ||
      (requested && (io.halt_requested || ((io.regs[0x208] & 1u) && !(g_cpu.cpsr & CPSR_I))))) {
    runtime_tick_settle();
    return true;
  }
  return false;
}

// The full tick; true when it ran more than the clock additions (tick hooks or the settle).
inline bool full_tick(uint32_t cycles) {
  // The gate is clear only with a bus and a PPU attached and no hook or probe to serve.
  if ((g_runtime_tick_gate | g_runtime_detached | static_cast<uint32_t>(g_runtime_lockstep) |
       static_cast<uint32_t>(cycles == 0)) == 0) {
    return add_cycles(s_bus->io, cycles);
  }
  if (g_runtime_lockstep) {
    g_runtime_cycles += cycles;
    return false;
  }
  if (g_runtime_detached) {
    g_runtime_detached_cycles += cycles;
    return false;
  }
  if (!s_bus || !s_ppu || cycles == 0) return false;
  const bool hooks = (g_runtime_tick_gate & (TICK_GATE_PERIODIC | TICK_GATE_PROBE)) != 0;
  if (hooks) run_tick_hooks(cycles);
  return add_cycles(s_bus->io, cycles) || hooks;
}

}  // namespace

extern "C" void runtime_tick(uint32_t cycles) {
  full_tick(cycles);
}

extern "C" uint8_t runtime_tick_noting(uint32_t cycles) {
  return full_tick(cycles) ? 1 : 0;
}

extern "C" void runtime_tick_settle(void) {
  gba::GbaBus* bus = s_bus;
  gba::GbaPpu* ppu = s_ppu;
  // A DMA that the catch-up started is charged next, in the same catch-up where it can be, and the
  // countdown is set after that.
  const bool due = g_runtime_event_countdown <= 0;
  if (!due || !flush_pending_charging_owed(bus, ppu)) {
    if (due && bus->io.dma_cycles_owed == 0) schedule_countdown(bus, ppu);
    if (bus->io.dma_cycles_owed != 0) steal_owed(bus, ppu);
  }

  const bool woke = wake_from_halt(bus, ppu);
  if (bus->io.io_irq_pending() && (g_cpu.cpsr & CPSR_I) == 0) {
    g_runtime_irq_woke_from_halt = woke ? 1 : 0;
    runtime_irq(g_cpu.R[15]);
  }
}

extern "C" void runtime_tick_irq_test(void) {
  if (g_runtime_lockstep || g_runtime_detached || !s_bus || !s_ppu) return;
  if (!s_bus->io.io_irq_pending() || (g_cpu.cpsr & CPSR_I) != 0) return;
  g_runtime_irq_woke_from_halt = 0;
  runtime_irq(g_cpu.R[15]);
}

extern "C" void runtime_resync(void) {
  if (g_runtime_lockstep || g_runtime_detached || !s_bus || !s_ppu) return;
  if (cycle_probe_armed()) cycle_probe("resync", 0);
  if (s_bus->io.dma_cycles_owed != 0) dma_steal(s_bus, s_ppu);
  schedule_countdown(s_bus, s_ppu);
}

void runtime_clock_after_load() {
  g_runtime_cycles = 0;
  g_runtime_pending_cycles = 0;
  schedule_forget();
  if (s_bus && s_ppu) {
    schedule_countdown(s_bus, s_ppu);
  } else {
    g_runtime_event_countdown = 0;
    s_undrawn_line_at = EventSchedule::kNever;
  }
}

// The clock has reached a picture line's HBlank that the countdown passed, and the hardware has not: the
// line, drawn at the next catch-up, would take the colour about to be written.
void runtime_catch_up_for_palette_write() {
  if (__builtin_expect(s_schedule.now + g_runtime_pending_cycles < s_undrawn_line_at, 1)) return;
  if (g_runtime_lockstep || g_runtime_detached || !s_bus || !s_ppu) return;
  // As at an I/O access: the catch-up is not an event of the guest's own.
  const uint64_t events = g_runtime_event_count;
  runtime_flush_pending(s_bus, s_ppu);
  g_runtime_event_count = events;
  if (s_bus->io.dma_cycles_owed != 0) steal_owed(s_bus, s_ppu);
  schedule_countdown(s_bus, s_ppu);
}

void attach_runtime(gba::GbaBus* bus) {
  s_bus = bus;
  g_runtime_plain_bus = bus && typeid(*bus) == typeid(gba::GbaBus) ? bus : nullptr;
  runtime_memory_attach(bus);
  schedule_forget();
  publish_machine();
  start_sampler_once();
}

gba::GbaBus* runtime_bus() { return s_bus; }

void attach_ppu(gba::GbaPpu* ppu) {
  s_ppu = ppu;
  schedule_forget();
  publish_machine();
}

gba::GbaPpu* runtime_ppu() { return s_ppu; }
