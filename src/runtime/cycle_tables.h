/* The region wait tables that translated routines read for their own fetch and the pipeline refill after a
 * transfer, and the prefetch credit (off in this program). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of kRegionCycleTables, each indexed by address bits 24-27. */
enum { REGION_N16 = 0, REGION_S16 = 1, REGION_N32 = 2, REGION_S32 = 3 };

/* Never written: WAITCNT changes no translated timing. */
extern const uint8_t kRegionCycleTables[4][16];

/* The prefetch switch is 0 and nothing sets it, so every prefetch credit is 0; the head is the address up to
 * which the prefetch buffer is taken to be filled. */
extern uint32_t g_prefetch_switch;
extern uint32_t g_prefetch_head;

/* Refill after an exception return to `address`, in the state the current mode's SPSR is about to restore
 * (CPSR itself in User or System mode). */
uint32_t fetch_wait_cycles(uint32_t address);
/* Refill after a transfer to a target known only at run time. */
uint32_t branch_refill_cycles(uint32_t target, uint32_t thumb);
/* A zero or negative adjustment for the code fetches that overlap a data access of `access_cycles`. */
int32_t prefetch_credit(uint32_t access_cycles, uint32_t pc, uint32_t thumb);

#ifdef __cplusplus
}
#endif
