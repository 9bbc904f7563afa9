// The healed-function registry and heal requests, as the miss path uses them.
#pragma once

#include <cstdint>

typedef void (*HealedFunction)(void);

extern "C" {
// Runs a healed native function registered for (pc, thumb) and returns 1; 0 without side effects otherwise.
uint32_t call_healed_native(uint32_t pc, uint32_t thumb);
// Asks for a heal of the function at pc; nonzero when a healed function is ready for it.
uint32_t request_heal(uint32_t pc, uint32_t thumb);
}

// Registry changes belong to the emulation thread.
void register_healed_function(uint32_t pc, bool thumb, HealedFunction function);
void clear_healed_functions();
uint64_t healed_call_count(uint32_t pc, bool thumb);
