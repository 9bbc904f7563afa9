/* One word that says whether the per-instruction yield test and tick of translated routines may have more
 * to do than their common case. It is zero only while every switch and machine condition those two look
 * at is idle: no gate, lockstep, detach, present stop or interpret predicate, no halt, no DMA cycles owed,
 * no interrupt both enabled and flagged, no VBlank that the yield test has not seen. Any other state sets
 * it; the runtime recomputes it wherever such a condition can change before translated code runs on
 * (its entry points from the host, the I/O accesses, interrupts, software interrupts, PSR writes and every
 * tick or yield test that took the full path). A stale nonzero word only costs a full test. */
#pragma once

#include <stdint.h>

#include "runtime/clock.h"
#include "runtime/yield.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_runtime_attention;
void runtime_refresh_attention(void);

/* The full forms behind the gate: the yield test and tick as they were before the gate, then a refresh. */
uint8_t runtime_should_yield_attended(void);
void runtime_tick_attended(uint32_t cycles);
void runtime_tick_settle_attended(void);

static inline __attribute__((always_inline)) uint8_t runtime_should_yield_gated(void) {
  const uint32_t pc = g_cpu.R[15];
  if (__builtin_expect((g_runtime_attention != 0) | (pc < 0x4000u) | (pc == g_runtime_break_pc), 0)) {
    return runtime_should_yield_attended();
  }
  return 0;
}

/* Whether a tick of `cycles` just put on the clock, with the attention word clear, must settle: only on an
 * expired countdown. A tick of 0 does nothing, as the full tick does nothing with it. */
static inline __attribute__((always_inline)) uint8_t runtime_tick_must_settle(uint32_t cycles) {
  return g_runtime_event_countdown <= 0 && cycles != 0;
}

/* The tick while the attention word is clear, when the full tick could only settle on an expired
 * countdown; nonzero when the settle ran. */
static inline __attribute__((always_inline)) uint8_t runtime_tick_unattended(uint32_t cycles) {
  runtime_clock_add(cycles);
  if (__builtin_expect(!runtime_tick_must_settle(cycles), 1)) return 0;
  runtime_tick_settle_attended();
  return 1;
}

static inline __attribute__((always_inline)) void runtime_tick_gated(uint32_t cycles) {
  if (__builtin_expect(g_runtime_attention != 0, 0)) {
    runtime_tick_attended(cycles);
    return;
  }
  runtime_tick_unattended(cycles);
}

#ifdef __cplusplus
}
#endif
