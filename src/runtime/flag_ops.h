/* Condition tests, flag updates and register shifts over g_cpu.cpsr, as translated code calls them. */
#pragma once

#include <stdint.h>

#include "runtime/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }

uint32_t arm_cond_passes(uint32_t cond);
void arm_set_nz(uint32_t result);
uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);

/* Shifts by a register amount (its low byte); C is written only when set_carry is nonzero. */
uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry);
uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry);

#ifdef __cplusplus
}
#endif
