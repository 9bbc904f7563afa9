// The emulated BIOS calls, one per SWI number. Each reads its arguments from g_cpu.R, stores its results
// there and returns the cycles the call costs; the dispatcher charges them.
#pragma once

#include <cstdint>

namespace gba::bios_calls {

// Division and the elementary functions.
uint32_t swi_div(bool arm_order);
uint32_t swi_sqrt();
uint32_t swi_arctan();
uint32_t swi_arctan2();

// Block copies and fills, and the bit unpacker.
uint32_t swi_cpu_set();
uint32_t swi_cpu_fast_set();
uint32_t swi_bit_unpack();

// Affine parameter set-ups.
uint32_t swi_bg_affine_set();
uint32_t swi_obj_affine_set();

// Decompressors and difference filters.
uint32_t swi_lz77(bool vram);
uint32_t swi_huffman();
uint32_t swi_run_length(bool vram);
uint32_t swi_diff8(bool vram);
uint32_t swi_diff16();

// The ArcTan polynomial, shared by ArcTan2: r0 (sign-extended 16-bit angle), r1 and r3 results and cost.
struct ArcTanResult {
  uint32_t angle;
  uint32_t s;
  uint32_t r3;
  uint32_t cycles;
};
ArcTanResult arctan_poly(int32_t a);

}  // namespace gba::bios_calls
