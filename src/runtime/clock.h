/* The guest cycle clock, the countdown to the next hardware event and the hardware catch-up. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/cpu_state.h"

#ifdef __cplusplus
namespace gba {
class GbaBus;
class GbaPpu;
} /* namespace gba */

extern "C" {
#endif

extern uint64_t g_runtime_cycles;
extern uint64_t g_runtime_pending_cycles;
extern int64_t g_runtime_event_countdown;
extern uint64_t g_runtime_event_count;
extern uint64_t vblank_starts;
extern uint64_t g_runtime_vblank_irqs_raised;
extern bool g_runtime_catching_up;
extern bool g_runtime_lockstep;
extern uint32_t g_runtime_detached;
extern uint64_t g_runtime_detached_cycles;
extern uint64_t g_scanline_prof_ns;
extern uint64_t g_scanline_prof_lines;

/* Cycles onto the clock: the count, the hardware's pending share and the countdown to the next event. */
static inline __attribute__((always_inline)) void runtime_clock_add(uint64_t cycles) {
  g_runtime_cycles += cycles;
  g_runtime_pending_cycles += cycles;
  g_runtime_event_countdown -= (int64_t)cycles;
}

void runtime_tick(uint32_t cycles);
/* The same tick; nonzero when it ran more than the clock additions (tick hooks, catch-up, DMA, an
 * interrupt), any of which may have changed g_cpu. */
uint8_t runtime_tick_noting(uint32_t cycles);
void runtime_resync(void);

/* Views of the attached machine for the inline tick and yield test; without a machine they point at
 * constants (not halted, nothing owed, no interrupt request). */
extern const bool* g_runtime_halt_flag;
extern const uint32_t* g_runtime_dma_owed;
extern const uint8_t* g_runtime_irq_regs; /* IE at 0, IF at 2, IME at 8 (offset 0x200 of the I/O block) */

/* Conditions under which the tick must run in full from its first step. Bit set: full tick. */
enum {
  TICK_GATE_NO_MACHINE = 1u, /* no bus or no PPU attached */
  TICK_GATE_PERIODIC = 2u,   /* periodic host hook installed */
  TICK_GATE_PROBE = 4u,      /* cycle probe armed, or not yet known */
};
extern uint32_t g_runtime_tick_gate;

/* The tick from the catch-up at expiry on: the cycles are already on the clock. */
void runtime_tick_settle(void);

/* The interrupt test of the tick alone, for a boundary whose tick ran before the CPSR changed: takes an
 * interrupt that is pending and no longer masked. */
void runtime_tick_irq_test(void);

/* The tick as translated routines run it: the clock additions inline, the rest of the full tick only when
 * the countdown expired, DMA cycles are owed or an interrupt may be taken or wake the CPU. */
static inline void runtime_tick_inline(uint32_t cycles) {
  if (__builtin_expect((g_runtime_tick_gate | g_runtime_detached | (uint32_t)g_runtime_lockstep | (cycles == 0)) != 0,
                       0)) {
    runtime_tick(cycles);
    return;
  }
  runtime_clock_add(cycles);
  const uint8_t* irq = g_runtime_irq_regs;
  uint32_t ie_if;
  __builtin_memcpy(&ie_if, irq, sizeof ie_if);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const bool requested = (ie_if & (ie_if >> 16) & 0xFFFFu) != 0;
#else
  const bool requested = ((irq[0] & irq[2]) | (irq[1] & irq[3])) != 0;
#endif
  if (__builtin_expect((g_runtime_event_countdown <= 0) | (*g_runtime_dma_owed != 0) | requested, 0)) {
    if (g_runtime_event_countdown <= 0 || *g_runtime_dma_owed != 0 || *g_runtime_halt_flag ||
        ((irq[8] & 1u) && !(g_cpu.cpsr & CPSR_I))) {
      runtime_tick_settle();
    }
  }
}

#ifdef __cplusplus
}

void catch_up_hardware(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles);
void reschedule_events(gba::GbaBus* bus, gba::GbaPpu* ppu);
void dma_steal(gba::GbaBus* bus, gba::GbaPpu* ppu);
/* Runs pending cycles into the hardware: takes the count and zeroes it first, so DMA cycles charged during
 * the catch-up stay pending instead of being lost. */
void runtime_flush_pending(gba::GbaBus* bus, gba::GbaPpu* ppu);
/* After a snapshot load: clock 0, nothing pending, countdown computed from the loaded hardware, so the
 * loaded run does not depend on what was pending before. */
void runtime_clock_after_load();
/* Before a write into palette RAM: catches the hardware up when a picture line that the countdown passed
 * has begun its HBlank on the clock, so that the line is drawn with the colours it had there. */
void runtime_catch_up_for_palette_write();

void attach_runtime(gba::GbaBus* bus);
gba::GbaBus* runtime_bus();
/* The attached bus when it is a plain gba::GbaBus (no subclass overrides its accessors), else null: only
 * then may the memory entry points reach its work RAM directly. */
extern gba::GbaBus* g_runtime_plain_bus;
inline gba::GbaBus* runtime_plain_bus() { return g_runtime_plain_bus; }
void attach_ppu(gba::GbaPpu* ppu);
gba::GbaPpu* runtime_ppu();
#endif
