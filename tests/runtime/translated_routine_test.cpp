// The inline forms that translated routines compile against, bit for bit against the runtime's own.
#include "runtime/translated_routine.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t kValues[] = {0u,          1u,          2u,          0x7FFFFFFFu, 0x80000000u,
                                0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu};
constexpr uint32_t kPsrs[] = {0x0000001Fu, 0xF000001Fu, 0x6000003Fu, 0x90000010u, 0x30000013u};

// Runs `op` on a copy of each PSR and returns the resulting CPSR.
template <typename Op>
uint32_t cpsr_after(uint32_t psr, Op op) {
  g_cpu.cpsr = psr;
  op();
  return g_cpu.cpsr;
}

// The routine forms work on a routine's copy of the CPSR and write it through.
#define ROUTINE_FORM(statement) \
  [&] {                         \
    uint32_t _psr = g_cpu.cpsr; \
    statement;                  \
  }

TEST(TranslatedRoutineInline, FlagUpdatesMatchTheRuntime) {
  for (const uint32_t psr : kPsrs) {
    for (const uint32_t a : kValues) {
      for (const uint32_t b : kValues) {
        SCOPED_TRACE(testing::Message() << std::hex << "psr " << psr << " a " << a << " b " << b);
        for (const uint32_t carry : {0u, 1u}) {
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_adc(a, b, carry, a + b + carry))),
                    cpsr_after(psr, [&] { (arm_set_nzcv_adc)(a, b, carry, a + b + carry); }));
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_sbc(a, b, carry, a - b - (carry ^ 1u)))),
                    cpsr_after(psr, [&] { (arm_set_nzcv_sbc)(a, b, carry, a - b - (carry ^ 1u)); }));
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzc_logic(a & b, carry))),
                    cpsr_after(psr, [&] { (arm_set_nzc_logic)(a & b, carry); }));
        }
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_add(a, b, a + b))),
                  cpsr_after(psr, [&] { (arm_set_nzcv_add)(a, b, a + b); }));
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_sub(a, b, a - b))),
                  cpsr_after(psr, [&] { (arm_set_nzcv_sub)(a, b, a - b); }));
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nz(a ^ b))), cpsr_after(psr, [&] { (arm_set_nz)(a ^ b); }));
      }
    }
  }
  uint32_t _psr = 0;
  EXPECT_EQ(arm_set_nzc_logic(0x1234u, 1u), 0x1234u);
  EXPECT_EQ(_psr, g_cpu.cpsr);
}

TEST(TranslatedRoutineInline, RegionWaitsAreTheRuntimeTables) {
  for (int row = 0; row < 4; ++row) {
    for (int region = 0; region < 16; ++region) {
      EXPECT_EQ(kRoutineRegionWaits[row][region], kRegionCycleTables[row][region]) << row << " " << region;
    }
  }
}

// Register-specified shifts against the ARM rules for amounts 0, 1-31, 32 and above, C in and out.
TEST(TranslatedRoutineInline, ShiftsByRegister) {
  struct Case {
    uint32_t type, value, amount, carry_in, result, carry;
  };
  const Case cases[] = {
      {0, 0x80000001u, 0x100u, 1, 0x80000001u, 1},  // amount 0 (low byte): value and C unchanged
      {0, 0x80000001u, 1, 0, 0x00000002u, 1},        {0, 0x80000001u, 31, 0, 0x80000000u, 0},
      {0, 0x00000001u, 32, 0, 0u, 1},                {0, 0xFFFFFFFFu, 33, 1, 0u, 0},
      {1, 0x80000001u, 1, 0, 0x40000000u, 1},        {1, 0x80000000u, 32, 0, 0u, 1},
      {1, 0x80000000u, 40, 1, 0u, 0},                {2, 0x80000000u, 4, 0, 0xF8000000u, 0},
      {2, 0x80000000u, 32, 0, 0xFFFFFFFFu, 1},       {2, 0x40000000u, 200, 1, 0u, 0},
      {3, 0x00000003u, 1, 0, 0x80000001u, 1},        {3, 0x80000000u, 32, 0, 0x80000000u, 1},
      {3, 0x00000001u, 33, 0, 0x80000000u, 1},       {3, 0x00000002u, 0, 0, 0x00000002u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << std::hex << c.value << " by " << c.amount);
    g_cpu.cpsr = c.carry_in ? CPSR_C : 0u;
    uint32_t carry = 7;
    EXPECT_EQ(tr_shift_by_register(c.type, c.value, c.amount, &carry), c.result);
    EXPECT_EQ(carry, c.carry);
  }
}

TEST(TranslatedRoutineInline, ConditionTestsMatchTheRuntime) {
  for (uint32_t flags = 0; flags < 16; ++flags) {
    g_cpu.cpsr = (flags << 28) | 0x1Fu;
    for (uint32_t cond = 0; cond < 16; ++cond) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " cond " << cond);
      const uint32_t _psr = g_cpu.cpsr;
      EXPECT_EQ(arm_cond_passes(cond), (arm_cond_passes)(cond));
    }
  }
}

TEST(TranslatedRoutineInline, MultiplyCyclesMatchTheRuntime) {
  for (const uint32_t operand :
       {0x00000000u, 0x000000FFu, 0x00000100u, 0x0000FFFFu, 0x00010000u, 0x00FFFFFFu, 0x01000000u,
        0x7FFFFFFFu, 0x80000000u, 0xFF800000u, 0xFFFF8000u, 0xFFFFFF80u, 0xFFFFFFFFu, 0x12345678u}) {
    for (const uint32_t signed_rule : {0u, 1u}) {
      for (const uint32_t extra : {0u, 1u, 2u}) {
        EXPECT_EQ(runtime_mul_cycles(operand, signed_rule, extra),
                  (runtime_mul_cycles)(operand, signed_rule, extra))
            << std::hex << operand << " signed " << signed_rule << " extra " << extra;
      }
    }
  }
}

}  // namespace

// Flags that a later instruction sets again are computed when a tick up to that instruction may take its
// slow path, which the owed cycles, this instruction's and those of the register work in between tell.
TEST(TranslatedRoutineInline, FlagsAreSeenWhenATickUpToTheirSetterMayStop) {
  struct Case {
    uint64_t owed;
    uint32_t cycles, between;
    int64_t limit;
    uint32_t next;
    bool seen;
  };
  const Case cases[] = {
      {0, 1, 0, 5, 0x08000002u, false}, {3, 1, 0, 5, 0x08000002u, false}, {4, 1, 0, 5, 0x08000002u, true},
      {1, 1, 2, 5, 0x08000002u, false}, {2, 1, 2, 5, 0x08000002u, true},  {0, 1, 9, 5, 0x08000002u, true},
      {0, 1, 0, 0, 0x08000002u, true},  {0, 1, 2, 100, 0x00000102u, true},  // a limit of 0; the BIOS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owed " << c.owed << " cycles " << c.cycles << " between " << c.between
                                    << " limit " << c.limit);
    const uint64_t _t = c.owed;
    const uint32_t _c = c.cycles;
    const int64_t _lim = c.limit;
    EXPECT_EQ(TR_FLAGS_SEEN_BY(c.next, c.between) != 0, c.seen);
    if (c.between == 0) EXPECT_EQ(TR_FLAGS_SEEN(c.next) != 0, c.seen);
  }
}
