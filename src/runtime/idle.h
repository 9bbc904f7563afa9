/* Idle-loop elision at the back-edges that the translator marks. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_idle_iterations;
extern uint64_t g_idle_cycles;
extern uint64_t g_idle_skip_ops;
extern uint64_t g_idle_vcount_skips;

void runtime_idle_backedge(uint32_t loop_head);
size_t idle_site_count(void);
/* Forgets every site (tests; the run never shrinks the table). */
void idle_clear_sites(void);

#ifdef __cplusplus
}
#endif
