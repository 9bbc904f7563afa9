// The guest cycle clock, the countdown to the next hardware event and the hardware catch-up.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

extern "C" {
#endif

extern uint64_t g_runtime_cycles;
extern uint64_t g_runtime_pending_cycles;
extern int64_t g_runtime_event_countdown;
extern uint64_t g_runtime_event_count;
extern uint64_t vblank_starts;
extern bool g_runtime_catching_up;
extern bool g_runtime_lockstep;
extern uint32_t g_runtime_detached;
extern uint64_t g_runtime_detached_cycles;
extern uint64_t g_scanline_prof_ns;
extern uint64_t g_scanline_prof_lines;

void runtime_tick(uint32_t cycles);
void runtime_resync(void);

#ifdef __cplusplus
}

void catch_up_hardware(gba::GbaBus* bus, gba::GbaPpu* ppu, uint32_t cycles);
void reschedule_events(gba::GbaBus* bus, gba::GbaPpu* ppu);
void dma_steal(gba::GbaBus* bus, gba::GbaPpu* ppu);
// Runs pending cycles into the hardware: takes the count and zeroes it first, so DMA cycles charged during
// the catch-up stay pending instead of being lost.
void runtime_flush_pending(gba::GbaBus* bus, gba::GbaPpu* ppu);
// After a snapshot load: clock 0, nothing pending, countdown computed from the loaded hardware, so the
// loaded run does not depend on what was pending before.
void runtime_clock_after_load();

void attach_runtime(gba::GbaBus* bus);
gba::GbaBus* runtime_bus();
void attach_ppu(gba::GbaPpu* ppu);
gba::GbaPpu* runtime_ppu();
#endif
