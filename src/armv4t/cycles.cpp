#include "armv4t/cycles.h"

#include "armv4t/decoded_insn.h"

namespace armv4t {

namespace {

// Base cycles by kind: branches (not the long-branch prefix), swaps and SWI refill the pipeline
// or do two accesses; loads pay an internal cycle for the write-back of the loaded value.
constexpr uint8_t kCycleClass[kOpLastKind + 1] = {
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

}  // namespace

uint32_t insn_cycle_class(uint32_t kind) {
  return kind <= kOpLastKind ? kCycleClass[kind] : 1;
}

uint32_t mul_internal_cycles(uint32_t multiplier, bool signed_rule, uint32_t base) {
  // The multiplier array retires 8 bits per cycle and stops early once the remaining
  // bits are all zero (or, for signed operands, all ones).
  auto rest_is_trivial = [&](unsigned shift) {
    const uint32_t rest = multiplier >> shift;
    return rest == 0 || (signed_rule && rest == (0xFFFFFFFFu >> shift));
  };
  if (rest_is_trivial(8)) return base + 1;
  if (rest_is_trivial(16)) return base + 2;
  if (rest_is_trivial(24)) return base + 3;
  return base + 4;
}

}  // namespace armv4t
