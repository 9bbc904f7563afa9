#include "runtime/flag_ops.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t N = CPSR_N, Z = CPSR_Z, C = CPSR_C, V = CPSR_V;
constexpr uint32_t kFlags = N | Z | C | V;
constexpr uint32_t kLowBits = 0x0FFFFFFF;  // everything below the flags, set to show it is kept

class FlagOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_cpu.cpsr = 0; }
};

struct ArithCase {
  const char* name;
  uint32_t a, b, carry_in, result;
  uint32_t flags;  // expected N, Z, C, V
};

TEST_F(FlagOpsTest, AddAndSubtractFlags) {
  const ArithCase adds[] = {
      {"signed overflow", 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
      {"unsigned wrap to zero", 0xFFFFFFFF, 1, 0, 0, Z | C},
      {"plain", 2, 3, 0, 5, 0},
      {"negative plus negative overflows", 0x80000000, 0x80000000, 0, 0, Z | C | V},
  };
  for (const ArithCase& c : adds) {
    g_cpu.cpsr = kFlags | kLowBits;  // every old flag set: each must be rewritten
    arm_set_nzcv_add(c.a, c.b, c.result);
    EXPECT_EQ(g_cpu.cpsr, c.flags | kLowBits) << "add " << c.name;
  }

  const ArithCase subs[] = {
      {"equal", 5, 5, 0, 0, Z | C},
      {"borrow", 0, 1, 0, 0xFFFFFFFF, N},
      {"signed overflow", 0x80000000, 1, 0, 0x7FFFFFFF, C | V},
      {"positive minus negative overflows", 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, N | V},
  };
  for (const ArithCase& c : subs) {
    g_cpu.cpsr = kFlags | kLowBits;
    arm_set_nzcv_sub(c.a, c.b, c.result);
    EXPECT_EQ(g_cpu.cpsr, c.flags | kLowBits) << "sub " << c.name;
  }
}

TEST_F(FlagOpsTest, AddAndSubtractWithCarry) {
  const ArithCase adcs[] = {
      {"carry-in makes the wrap", 0xFFFFFFFF, 0, 1, 0, Z | C},
      {"no carry-in, no wrap", 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, N},
      {"both operands max", 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF, N | C},
      {"overflow through carry", 0x7FFFFFFF, 0, 1, 0x80000000, N | V},
  };
  for (const ArithCase& c : adcs) {
    g_cpu.cpsr = kFlags;
    arm_set_nzcv_adc(c.a, c.b, c.carry_in, c.result);
    EXPECT_EQ(g_cpu.cpsr, c.flags) << "adc " << c.name;
  }

  const ArithCase sbcs[] = {
      {"borrow in", 0, 0, 0, 0xFFFFFFFF, N},
      {"no borrow", 0, 0, 1, 0, Z | C},
      {"a - b - 1 exact", 5, 4, 0, 0, Z | C},
      {"signed overflow", 0x80000000, 0, 0, 0x7FFFFFFF, C | V},
  };
  for (const ArithCase& c : sbcs) {
    g_cpu.cpsr = kFlags;
    arm_set_nzcv_sbc(c.a, c.b, c.carry_in, c.result);
    EXPECT_EQ(g_cpu.cpsr, c.flags) << "sbc " << c.name;
  }
}

TEST_F(FlagOpsTest, LogicalFlagsKeepWhatTheyDoNotOwn) {
  g_cpu.cpsr = C | V | 0x1F;
  arm_set_nz(0);
  EXPECT_EQ(g_cpu.cpsr, Z | C | V | 0x1F);
  arm_set_nz(0x80000000);
  EXPECT_EQ(g_cpu.cpsr, N | C | V | 0x1F);

  g_cpu.cpsr = V | 0x1F;
  arm_set_nzc_logic(0, 2);  // any nonzero carry counts
  EXPECT_EQ(g_cpu.cpsr, Z | C | V | 0x1F);
  arm_set_nzc_logic(0x80000001, 0);
  EXPECT_EQ(g_cpu.cpsr, N | V | 0x1F);
}

TEST_F(FlagOpsTest, EveryConditionOverEveryFlagCombination) {
  for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
    g_cpu.cpsr = nzcv << 28;
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
    const bool expected[16] = {z,       !z,     c,      !c,           n,           !n,   v,    !v, c && !z,
                               !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
    for (uint32_t cond = 0; cond < 16; ++cond) {
      EXPECT_EQ(arm_cond_passes(cond) != 0, expected[cond]) << "cond " << cond << " nzcv " << nzcv;
      EXPECT_EQ(arm_cond_passes(cond | 0x10) != 0, expected[cond]) << "only the low four bits count";
    }
  }
}

struct ShiftCase {
  uint32_t (*shift)(uint32_t, uint32_t, uint32_t);
  const char* name;
  uint32_t value, amount;
  uint32_t result;
  int carry;  // -1: unchanged
};

TEST_F(FlagOpsTest, RegisterShifts) {
  const ShiftCase cases[] = {
      {arm_shift_lsl, "lsl 0", 0x80000001, 0, 0x80000001, -1},
      {arm_shift_lsl, "lsl 1", 0x80000001, 1, 0x00000002, 1},
      {arm_shift_lsl, "lsl 31", 0x00000003, 31, 0x80000000, 1},
      {arm_shift_lsl, "lsl 32", 0x00000001, 32, 0, 1},
      {arm_shift_lsl, "lsl 32 even", 0xFFFFFFFE, 32, 0, 0},
      {arm_shift_lsl, "lsl 33", 0x00000001, 33, 0, 0},
      {arm_shift_lsr, "lsr 0", 0x80000001, 0, 0x80000001, -1},
      {arm_shift_lsr, "lsr 1", 0x80000001, 1, 0x40000000, 1},
      {arm_shift_lsr, "lsr 4", 0x00000018, 4, 0x00000001, 1},
      {arm_shift_lsr, "lsr 32", 0x80000000, 32, 0, 1},
      {arm_shift_lsr, "lsr 33", 0x80000000, 33, 0, 0},
      {arm_shift_asr, "asr 0", 0x80000000, 0, 0x80000000, -1},
      {arm_shift_asr, "asr 4 negative", 0x80000008, 4, 0xF8000000, 1},
      {arm_shift_asr, "asr 4 positive", 0x70000007, 4, 0x07000000, 0},
      {arm_shift_asr, "asr 32", 0x80000000, 32, 0xFFFFFFFF, 1},
      {arm_shift_asr, "asr 40", 0x80000000, 40, 0xFFFFFFFF, 1},
      {arm_shift_asr, "asr 255 positive", 0x7FFFFFFF, 255, 0, 0},
      {arm_shift_ror, "ror 0", 0x80000001, 0, 0x80000001, -1},
      {arm_shift_ror, "ror 1", 0x00000001, 1, 0x80000000, 1},
      {arm_shift_ror, "ror 8", 0x000000F0, 8, 0xF0000000, 1},
      {arm_shift_ror, "ror 32", 0x80000001, 32, 0x80000001, 1},
      {arm_shift_ror, "ror 64", 0x40000000, 64, 0x40000000, 0},
      {arm_shift_ror, "ror 36", 0x00000010, 36, 0x00000001, 0},
      {arm_shift_ror, "ror 33", 0x00000001, 33, 0x80000000, 1},
  };
  for (const ShiftCase& c : cases) {
    for (uint32_t old_carry : {0u, 1u}) {
      const uint32_t old_cpsr = (old_carry ? C : 0u) | N | V | 0x1F;
      g_cpu.cpsr = old_cpsr;
      EXPECT_EQ(c.shift(c.value, c.amount, 1), c.result) << c.name;
      const uint32_t want_carry = c.carry < 0 ? old_carry : static_cast<uint32_t>(c.carry);
      EXPECT_EQ(g_cpu.cpsr, (old_cpsr & ~C) | (want_carry ? C : 0u)) << c.name << " with old C " << old_carry;

      g_cpu.cpsr = old_cpsr;
      EXPECT_EQ(c.shift(c.value, c.amount, 0), c.result) << c.name << " without set-carry";
      EXPECT_EQ(g_cpu.cpsr, old_cpsr) << c.name << " without set-carry";
    }
  }
}

TEST_F(FlagOpsTest, CarryReadsBit29) {
  g_cpu.cpsr = C;
  EXPECT_EQ(cpsr_c(), 1u);
  g_cpu.cpsr = ~C;
  EXPECT_EQ(cpsr_c(), 0u);
}

}  // namespace
