// The heal pipeline: missed guest functions built into overlay libraries on a worker and called natively.
//
// heal.cpp owns the pipeline's one state record. Only the emulation thread installs into or removes from
// the registry and its in-flight and failed sets; the debug server's thread reads them under the
// registry's lock.
#pragma once

#include <cstdint>
#include <string>

#include "heal/overlay_cache.h"

namespace gba {
class GbaBios;
}

extern "C" {
// Runs the healed function of (pc, thumb) and returns 1; 0 without side effects when there is none.
uint32_t call_healed_native(uint32_t pc, uint32_t thumb);
// 1 when the address now has a healed function (already installed, or just built synchronously).
uint8_t request_heal(uint32_t pc, uint8_t thumb);
}

namespace tessarine {

void self_heal_init(const std::string& cache_root, const std::string& cart_sha1, const gba::GbaBios* bios);
void self_heal_shutdown();
// The run driver's set-up call: coverage identity and init ("vantor_cache"). At the end the driver stops
// the worker with self_heal_shutdown before the exit dumps write the miss proposal and coverage report.
void self_heal_start_run(const std::string& title, const std::string& game_code, const std::string& cart_sha1,
                         const gba::GbaBios* bios);
// Installs finished heals; emulation thread only, once per core step.
void drain_completed_heals();
void install_healed_function(uint64_t key, const HealResult& result);
void heal_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed);
bool healed_native_calls(uint32_t pc, uint8_t thumb, uint64_t* calls);
uint8_t self_heal_enabled();
// The backend chosen at the last init.
int32_t heal_backend();

// Installs a function outside the pipeline and switches calls of healed functions on; for tests and tools.
void register_healed_function(uint32_t pc, bool thumb, HealedFunctionEntry function);
// Forgets every healed function, request and failure and switches healing off.
void clear_healed_functions();
uint64_t healed_call_count(uint32_t pc, bool thumb);

}  // namespace tessarine
