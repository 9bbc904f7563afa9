// The yield test that translated routines run before every instruction, and the host hooks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <functional>

extern "C" {
#endif

extern uint32_t g_runtime_break_pc;
extern bool g_present_stop;
extern uint64_t g_last_yield_vblank;
// Bumped whenever the guest state is replaced wholesale (snapshot load, rewind), so that code still on the
// host stack notices that it runs on a state that is no longer its own.
extern uint64_t g_runtime_state_generation;

uint8_t runtime_should_yield(void);
void runtime_note_state_replaced(void);

#ifdef __cplusplus
}

void set_yield_hook(std::function<bool()> hook);
void set_vblank_hook(std::function<void()> hook);
void set_frame_hook(std::function<void()> hook);
void set_periodic_hook(std::function<void()> hook);
// Clears all four hooks (start and end of a run).
void runtime_clear_hooks();

// Hook runners for the clock.
bool runtime_has_periodic_hook();
void runtime_run_vblank_hook();
void runtime_run_frame_hook();
void runtime_run_periodic_hook();

// The cached switches of the yield test.
bool runtime_yield_on_vblank_enabled();
uint32_t runtime_present_depth_limit();
int64_t runtime_hang_seconds();
#endif
