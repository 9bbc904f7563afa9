// Cycle classes of the ARM7TDMI's operations and the internal cycles of its multiplies.
#pragma once

#include <cstdint>

#include "armv4t/decoded_insn.h"

namespace armv4t {

// Base cycles by kind: branches (not the long-branch prefix), swaps and SWI refill the pipeline
// or do two accesses; loads pay an internal cycle for the write-back of the loaded value.
inline constexpr uint8_t kCycleClass[kOpLastKind + 1] = {
    1,                                               // UND
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // data processing
    3, 3, 3, 3,                                      // b, bl, bx, blx
    1, 3,                                            // bl.hi, bl.lo
    2, 1, 2, 1, 2, 1, 2, 2,                          // ldr str ldrb strb ldrh strh ldrsb ldrsh
    2, 1,                                            // ldm, stm
    3, 3,                                            // swp, swpb
    1, 1, 1, 1, 1, 1,                                // multiplies
    3,                                               // swi
    1, 1,                                            // mrs, msr
};

// Base cycle class of an operation kind: 1, 2 or 3.
inline uint32_t insn_cycle_class(uint32_t kind) { return kind <= kOpLastKind ? kCycleClass[kind] : 1; }

// `base` + m internal cycles of a multiply, m in 1-4 from the multiplier's significant bytes.
// Under the signed rule a leading run of ones counts like a run of zeros.
uint32_t mul_internal_cycles(uint32_t multiplier, bool signed_rule, uint32_t base);

}  // namespace armv4t
