/* Everything a translated routine's source needs: the runtime entry points, the tail macros and the
 * region cycle tables. Routine sources are C (C99 or later); the header is also valid C++. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/cycle_tables.h"
#include "runtime/dispatch.h"
#include "runtime/flag_ops.h"
#include "runtime/idle.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

#ifdef __cplusplus
#include "heal/bridge.h"
extern "C" {
#else
__attribute__((noreturn)) void runtime_unimplemented_op(const char* op, uint32_t pc);
#endif

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_T_BIT 0x00000020u

/* Each leaves the routine; R15 already holds where the guest goes on. */
#define TESSARINE_TAIL_CALL(routine) \
  do {                               \
    routine();                       \
    return;                          \
  } while (0)
#define TESSARINE_TAIL_DISPATCH(target) \
  do {                                  \
    runtime_dispatch(target);           \
    return;                             \
  } while (0)
#define TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(target) \
  do {                                                \
    runtime_dispatch_exchange(target);                \
    return;                                           \
  } while (0)
#define TESSARINE_TAIL_SWI(comment) \
  do {                              \
    runtime_swi(comment);           \
    return;                         \
  } while (0)

/* Emitted only for the functions a caller names in the mod-entry set or the run-time immediate set. */
uint32_t gba_mod_function_entry(uint32_t entry, uint32_t thumb, GbaCpuState* cpu);
uint32_t runtime_thumb_alu_immediate(uint32_t address, uint32_t immediate);

#ifdef __cplusplus
}
#endif
