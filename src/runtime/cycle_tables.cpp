/*
 * Prices code fetches from a fixed wait table: a refill costs one non-sequential and one
 * sequential fetch in the target's region, and the credit offsets fetches made during a data
 * access.
 */
#include "runtime/cycle_tables.h"

#include <algorithm>

#include "runtime/cpu_state.h"

extern "C" {

const uint8_t kRegionCycleTables[4][16] = {
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},  // N16
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},  // S16
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},  // N32
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},  // S32
};

uint32_t g_prefetch_switch = 0;
uint32_t g_prefetch_head = 0;

uint32_t branch_refill_cycles(uint32_t target, uint32_t thumb) {
  // The rows have 16 columns, so a higher address would index past the end.
  if (target > 0x0FFFFFFFu) return 0;
  const uint32_t region = target >> 24;
  return thumb ? kRegionCycleTables[REGION_N16][region] + kRegionCycleTables[REGION_S16][region]
               : kRegionCycleTables[REGION_N32][region] + kRegionCycleTables[REGION_S32][region];
}

uint32_t fetch_wait_cycles(uint32_t address) {
  const uint32_t mode = g_cpu.cpsr & CPSR_MODE_MASK;
  const uint32_t restored = (mode == MODE_USER || mode == MODE_SYSTEM) ? g_cpu.cpsr : g_cpu.spsr[bank_index(mode)];
  return branch_refill_cycles(address, (restored & CPSR_T) ? 1u : 0u);
}

int32_t prefetch_credit(uint32_t access_cycles, uint32_t pc, uint32_t thumb) {
  const uint32_t region = pc >> 24;
  if (region < 0x8 || region > 0xD || g_prefetch_switch == 0) return 0;
  const uint32_t fetch = pc + (thumb ? 4u : 8u);
  // A head behind the fetch address wraps to a huge value, fails the test below and counts as an
  // empty buffer.
  uint32_t d = g_prefetch_head - fetch;
  uint32_t limit = 8;
  if (d < 16) {
    d /= 2;
    limit = 8 - d;
  } else {
    d = 0;
  }
  const uint32_t s = kRegionCycleTables[REGION_S16][region];
  const uint32_t n = kRegionCycleTables[REGION_N16][region];
  uint32_t e = s + 1;
  uint32_t i = 1;
  // With s = 2, n = 4, an access of 6 and d = 0, e goes 3, 5, 7 and i ends at 3: the head becomes
  // fetch + 4 and the result is 2 - 4 - 6 = -8.
  while (e < access_cycles && i < limit) {
    e += s;
    ++i;
  }
  g_prefetch_head = fetch - 2 + 2 * (i + d);
  return static_cast<int32_t>(s) - static_cast<int32_t>(n) - static_cast<int32_t>(std::min(access_cycles, e));
}

}  // extern "C"
