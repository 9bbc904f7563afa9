#include "armv4t/cycles.h"

namespace armv4t {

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
