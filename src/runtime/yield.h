/* The yield test that translated routines run before every instruction, and the host hooks. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/clock.h"
#include "runtime/cpu_state.h"

#ifdef __cplusplus
#include <functional>

extern "C" {
#endif

extern uint32_t g_runtime_break_pc;
extern bool g_present_stop;
extern uint64_t g_last_yield_vblank;
/* Bumped whenever the guest state is replaced wholesale (snapshot load, rewind), so that code still on the
 * host stack notices that it runs on a state that is no longer its own. */
extern uint64_t g_runtime_state_generation;

uint8_t runtime_should_yield(void);
void runtime_note_state_replaced(void);

/* Switches of the yield test that are known only after their first use; until then the gate keeps the
 * inline test on the full one. Bit set: the full test must run. */
enum { YIELD_GATE_WATCHDOG = 1u };
extern uint32_t g_runtime_yield_gate;
/* 1 until the full test has found TESSARINE_YIELD_ON_VBLANK off. */
extern uint8_t g_runtime_vblank_yield_armed;

/* The yield test as translated routines run it: 0 at once when none of the conditions that make the full
 * test do anything holds (BIOS latch below 0x4000, break address, a VBlank yield due, lockstep, interpret
 * predicate, present stop, halt, watchdog), else the full test. */
static inline uint8_t runtime_should_yield_inline(void) {
  const uint32_t pc = g_cpu.R[15];
  const bool sticky = (g_runtime_yield_gate != 0) | g_runtime_lockstep | g_present_stop |
                      (g_runtime_interpret_pred != 0) | *g_runtime_halt_flag;
  if (__builtin_expect(sticky | (pc < 0x4000u) | (pc == g_runtime_break_pc), 0)) return runtime_should_yield();
  if (__builtin_expect(vblank_starts != g_last_yield_vblank, 0) && g_runtime_vblank_yield_armed &&
      g_runtime_irq_depth == 0) {
    const uint32_t mode = g_cpu.cpsr & CPSR_MODE_MASK;
    if (mode == MODE_USER || mode == MODE_SYSTEM) return runtime_should_yield();
  }
  return 0;
}

#ifdef __cplusplus
}

void set_yield_hook(std::function<bool()> hook);
void set_vblank_hook(std::function<void()> hook);
void set_frame_hook(std::function<void()> hook);
void set_periodic_hook(std::function<void()> hook);
/* Clears all four hooks (start and end of a run). */
void runtime_clear_hooks();

/* Hook runners for the clock. */
bool runtime_has_periodic_hook();
void runtime_run_vblank_hook();
void runtime_run_frame_hook();
void runtime_run_periodic_hook();

/* The cached switches of the yield test. */
bool runtime_yield_on_vblank_enabled();
uint32_t runtime_present_depth_limit();
int64_t runtime_hang_seconds();
#endif
