// Cycle classes of the ARM7TDMI's operations and the internal cycles of its multiplies.
#pragma once

#include <cstdint>

namespace armv4t {

// Base cycle class of an operation kind: 1, 2 or 3.
uint32_t insn_cycle_class(uint32_t kind);

// `base` + m internal cycles of a multiply, m in 1-4 from the multiplier's significant bytes.
// Under the signed rule a leading run of ones counts like a run of zeros.
uint32_t mul_internal_cycles(uint32_t multiplier, bool signed_rule, uint32_t base);

}  // namespace armv4t
