// The heal pipeline: missed guest functions built into overlay libraries and called natively.
//
// Only the emulation thread installs into or removes from the registry; the registry, the in-flight and
// failed sets and the miss log share one mutex so that the debug server's thread may read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define OVERLAY_RUNTIME_TYPES_ONLY
#include "runtime/overlay_runtime_arm.h"
#undef OVERLAY_RUNTIME_TYPES_ONLY

namespace gba {
class GbaBios;
}

typedef void (*HealedFunctionEntry)(void);

inline constexpr uint32_t kOverlayAbiVersion = OVERLAY_ABI_VERSION;

// (address with bit 0 cleared) * 2 + Thumb.
inline uint64_t heal_key(uint32_t pc, bool thumb) { return uint64_t{pc & ~1u} * 2 + (thumb ? 1 : 0); }

struct HealRequest {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  const uint8_t* image = nullptr;  // ROM or BIOS copy; null for RAM heals
  uint64_t image_size = 0;
  uint32_t image_base = 0;
  std::vector<uint8_t> ram_copy;  // when not empty, the code image
};

struct HealResult {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  uint32_t crc = 0;  // of the code bytes [pc, end)
  uint32_t end = 0;  // exclusive
  void* module = nullptr;
  HealedFunctionEntry function = nullptr;
};

struct HealedFunction {
  HealResult result;
  uint64_t native_calls = 0;
};

struct CompletedHeal {
  uint64_t key = 0;
  bool ok = false;
  HealResult result;
};

extern "C" {
// Runs the healed function of (pc, thumb) and returns 1; 0 without side effects when there is none.
uint32_t call_healed_native(uint32_t pc, uint32_t thumb);
// 1 when the address now has a healed function (already installed, or just built synchronously).
uint8_t request_heal(uint32_t pc, uint8_t thumb);
uint32_t overlay_should_yield(void);
}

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
const char* heal_backend_name(int32_t backend);

// The record handed to every overlay, filled on first use.
const GbaOverlayCallbacks* overlay_callbacks();
// Whether the overlay interface's layout holds in this build (the resume PC after the trace switch).
bool overlay_layout_ok();

// The backend and cache folder chosen at init.
int32_t heal_backend();
// The configured cache root, and below it the root of this cartridge (joined with its SHA-1).
const std::string& heal_cache_base();
const std::string& heal_cache_root();
const std::string& heal_cache_dir();
// The BIOS copy taken at init (empty without a loaded BIOS).
const std::vector<uint8_t>& heal_bios_copy();

// Installs a function outside the pipeline and switches calls of healed functions on; for tests and tools.
void register_healed_function(uint32_t pc, bool thumb, HealedFunctionEntry function);
// Forgets every healed function, request and failure and switches healing off.
void clear_healed_functions();
uint64_t healed_call_count(uint32_t pc, bool thumb);
