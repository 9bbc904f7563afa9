// BIOS call emulation: the BIOS mode switch, the software-interrupt hook that serves SWIs 6-25 and 31 on
// g_cpu through the guest memory entry points, and the CPU state the BIOS leaves at the cartridge entry.
#pragma once

#include <cstdint>

enum BiosMode : uint32_t {
  kBiosModeTranslated = 0,  // every SWI runs the BIOS's own code
  kBiosModeHle = 1,         // SWIs 6-25 and 31 emulated, the rest on the BIOS's code
};

// Stores the mode and installs bios_hle_swi in g_runtime_swi_hook for mode 1, empties the slot otherwise.
void set_bios_mode(uint32_t mode);
uint32_t bios_hle_mode();
// "LLE (recompiled BIOS)", "HLE (with LLE fallback)" or "unknown".
const char* bios_mode_name(uint32_t mode);

// Emulates BIOS call `number` on g_cpu; 1 when it did (cycles charged through runtime_tick once, after the
// register results), 0 for the numbers left to the BIOS's code.
extern "C" uint32_t bios_hle_swi(uint8_t number);

// The state the BIOS's reset leaves for the cartridge: System mode, ARM, interrupts unmasked, the three
// stacks set, R0-R12 and the link registers cleared, the user interrupt handler pointer cleared.
void reset_cpu_for_entry(uint32_t pc);
