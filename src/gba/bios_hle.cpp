/*
 * Serves BIOS software interrupts from host code instead of the guest BIOS. set_bios_mode decides
 * whether bios_hle_swi sits in the runtime's hook slot. Once installed, it uses the SWI number as
 * an index into kSwiCalls, runs the entry on g_cpu and charges the cycles the entry returns. A
 * null entry or a number past the table makes it decline the call. reset_cpu_for_entry stands
 * apart and sets the registers for a cartridge start.
 */
#include "gba/bios_hle.h"

#include <iterator>

#include "gba/bios_hle_calls.h"
#include "gba/bios_sine_table.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"

using namespace gba::bios_calls;

namespace {

uint32_t s_bios_mode = kBiosModeTranslated;

constexpr uint32_t kSoundBias = 0x04000088;
constexpr uint16_t kSoundBiasLevelMask = 0x03FF;  // bits 10-15 hold the resolution
// Midpoint of the 10-bit level field, which runs from 0 to 0x3FF.
constexpr uint16_t kSoundBiasCentre = 0x0200;
constexpr uint32_t kUserIrqHandler = 0x03007FFC;

// Answers with constants; no BIOS image is read or summed.
uint32_t swi_get_bios_checksum() {
  g_cpu.R[0] = 0xBAAE187F;
  g_cpu.R[1] = 1;
  g_cpu.R[3] = 0x4000;
  return 45;
}

uint32_t swi_sound_bias() {
  const uint32_t old = bus_read_u16(kSoundBias);
  const uint16_t level = g_cpu.R[0] != 0 ? kSoundBiasCentre : 0;
  // Only the level field changes: 0xC200 with R0 = 0 becomes 0xC000, keeping the top bits.
  bus_write_u16(kSoundBias, (old & ~kSoundBiasLevelMask & 0xFFFFu) | level);
  return 45;
}

uint32_t swi_midi_key_2_freq() {
  const uint32_t w = bus_read_u32(g_cpu.R[0] + 4);
  g_cpu.R[0] = bios_midi_key_freq(w, g_cpu.R[1], g_cpu.R[2]);
  return 45;
}

using SwiCall = uint32_t (*)();

// Indexed by SWI number; null entries fall back to the BIOS's code.
constexpr SwiCall kSwiCalls[32] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [] { return swi_div(false); },
    [] { return swi_div(true); },
    swi_sqrt,
    swi_arctan,
    swi_arctan2,
    swi_cpu_set,
    swi_cpu_fast_set,
    swi_get_bios_checksum,
    swi_bg_affine_set,
    swi_obj_affine_set,
    swi_bit_unpack,
    [] { return swi_lz77(false); },
    [] { return swi_lz77(true); },
    swi_huffman,
    [] { return swi_run_length(false); },
    [] { return swi_run_length(true); },
    [] { return swi_diff8(false); },
    [] { return swi_diff8(true); },
    swi_diff16,
    swi_sound_bias,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    swi_midi_key_2_freq,
};

}  // namespace

void set_bios_mode(uint32_t mode) {
  // An unknown mode is stored as given, but it clears the hook just as mode 0 does.
  s_bios_mode = mode;
  g_runtime_swi_hook = mode == kBiosModeHle ? bios_hle_swi : nullptr;
}

uint32_t bios_hle_mode() { return s_bios_mode; }

const char* bios_mode_name(uint32_t mode) {
  switch (mode) {
    case kBiosModeTranslated:
      return "LLE (recompiled BIOS)";
    case kBiosModeHle:
      return "HLE (with LLE fallback)";
    default:
      return "unknown";
  }
}

extern "C" uint32_t bios_hle_swi(uint8_t number) {
  // The range test must come first, since number can reach 255 and the table has 32 entries.
  // Declining leaves g_cpu untouched.
  if (number >= std::size(kSwiCalls) || !kSwiCalls[number]) return 0;
  runtime_tick(kSwiCalls[number]());
  return 1;
}

// Written field by field: a mode switch through the bank helpers would store the current R13 over the
// Supervisor stack pointer on the way to System mode.
void reset_cpu_for_entry(uint32_t pc) {
  for (int i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0;
  g_cpu.R[15] = pc;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
  g_cpu.r14_bank[0] = 0;
  g_cpu.r14_bank[2] = 0;
  g_cpu.r14_bank[3] = 0;
  g_cpu.cpsr = MODE_SYSTEM;
  bus_write_u32(kUserIrqHandler, 0);
}
