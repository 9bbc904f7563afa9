/*
 * Checks the two cycle rules against tables of expected values: the class insn_cycle_class gives
 * each decoded kind, and the count mul_internal_cycles derives from a multiplier, a signedness
 * flag and a base.
 */
#include "armv4t/cycles.h"

#include <gtest/gtest.h>

#include "armv4t/decoded_insn.h"

namespace {

using armv4t::insn_cycle_class;
using armv4t::mul_internal_cycles;

TEST(InsnCycleClass, EveryKind) {
  // Kinds not listed are class 1: data processing, stores, multiplies, PSR transfers, bl.hi.
  const uint32_t class3[] = {17, 18, 19, 20, 22, 33, 34, 41};
  const uint32_t class2[] = {23, 25, 27, 29, 30, 31};
  uint32_t expected[armv4t::kOpLastKind + 1];
  for (uint32_t& e : expected) e = 1;
  for (uint32_t k : class3) expected[k] = 3;
  for (uint32_t k : class2) expected[k] = 2;
  for (uint32_t kind = 0; kind <= armv4t::kOpLastKind; ++kind) {
    EXPECT_EQ(insn_cycle_class(kind), expected[kind]) << "kind " << kind;
  }
  EXPECT_EQ(insn_cycle_class(44), 1u);
  // A number far beyond the last kind must still come back as class 1.
  EXPECT_EQ(insn_cycle_class(0xFFFF), 1u);
}

TEST(MulInternalCycles, SignificantBytesOfTheMultiplier) {
  struct Case {
    uint32_t multiplier;
    bool signed_rule;
    uint32_t base;
    uint32_t cycles;
  };
  // The count is the base plus the significant bytes of the multiplier, with a minimum of one
  // byte. 0x00000100 needs two, so 0 + 2 = 2; 0xFFFFFFFF unsigned needs four, so 1 + 4 = 5.
  // Boundary pairs such as 0xFF and 0x100 pin where the count steps up.
  const Case cases[] = {
      {0x00000000, false, 0, 1},
      {0x000000FF, false, 0, 1},
      {0x00000100, false, 0, 2},
      {0x0000FFFF, false, 0, 2},
      {0x00010000, false, 0, 3},
      {0x00FFFFFF, false, 0, 3},
      {0x01000000, false, 0, 4},
      {0xFFFFFF80, false, 0, 4},
      {0xFFFFFFFF, false, 1, 5},
      // Signed: leading ones end the multiply as early as leading zeros.
      {0xFFFFFF80, true, 0, 1},
      {0xFFFFFFFF, true, 0, 1},
      {0xFFFF8000, true, 0, 2},
      {0xFF800000, true, 0, 3},
      {0xFF000000, true, 1, 4},
      {0x80000000, true, 0, 4},
      {0x7FFFFFFF, true, 0, 4},
      {0x000000FF, true, 2, 3},
      {0xFFFFFEFF, true, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mul_internal_cycles(c.multiplier, c.signed_rule, c.base), c.cycles)
        << std::hex << c.multiplier << " signed " << c.signed_rule << " base " << c.base;
  }
}

}  // namespace
