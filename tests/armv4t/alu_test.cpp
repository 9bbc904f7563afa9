// The shared barrel shifter and ALU, as the interpreter and the function finder use them.
#include "armv4t/alu.h"

#include <gtest/gtest.h>

namespace {

using namespace armv4t;

// Checks the four functions barrel_shift, shift_reads_carry, alu_operation and alu_reads_carry
// against tables of hand-written results. Each table row is one independent call, and the EXPECT
// macros let the remaining rows run after a failure, with the inputs or the row's name in the
// message. Two carries must be kept apart: the one the shifter puts out, which logical operations
// pass on, and the carry flag coming in, which RRX and the add and subtract with carry operations
// consume.
TEST(Alu, ShifterTypesAndAmounts) {
  struct Case {
    uint8_t type;
    uint32_t amount;
    // Separates an encoded shift of #0 from a register amount of 0. The register form leaves value
    // and carry alone, while the encoded form means 32 for LSR and ASR.
    bool immediate_zero;
    uint32_t value;
    uint32_t carry_in;
    uint32_t result;
    uint32_t carry;
  };
  constexpr uint32_t v = 0x80000002;  // bit 31 and bit 1 set, bits 30 and 0 clear
  // Amounts 31, 32 and 33 surround the word size, where LSL and LSR by 32 still put out a last bit
  // but by 33 give carry 0, and ROR by 33 acts like 1. In rows that really shift, carry_in is the
  // opposite of the expected carry, so a carry merely passed through fails.
  const Case cases[] = {
      {kShiftLsl, 0, false, v, 1, v, 1},
      {kShiftLsl, 0, true, v, 0, v, 0},
      {kShiftLsl, 1, false, v, 0, 0x00000004, 1},
      {kShiftLsl, 31, false, v, 0, 0x00000000, 1},
      {kShiftLsl, 32, false, v, 1, 0, 0},
      {kShiftLsl, 32, false, 0x00000001, 0, 0, 1},
      {kShiftLsl, 33, false, 0xFFFFFFFF, 1, 0, 0},
      {kShiftLsr, 0, false, v, 0, v, 0},
      {kShiftLsr, 0, true, v, 0, 0, 1},  // LSR #0 is LSR #32
      {kShiftLsr, 1, false, v, 1, 0x40000001, 0},
      {kShiftLsr, 31, false, v, 1, 0x00000001, 0},
      {kShiftLsr, 32, false, v, 0, 0, 1},
      {kShiftLsr, 33, false, 0xFFFFFFFF, 1, 0, 0},
      {kShiftAsr, 0, false, v, 1, v, 1},
      {kShiftAsr, 0, true, v, 0, 0xFFFFFFFF, 1},  // ASR #0 is ASR #32
      {kShiftAsr, 0, true, 0x40000000, 1, 0, 0},
      {kShiftAsr, 1, false, v, 1, 0xC0000001, 0},
      {kShiftAsr, 31, false, v, 1, 0xFFFFFFFF, 0},
      {kShiftAsr, 32, false, v, 0, 0xFFFFFFFF, 1},
      {kShiftAsr, 33, false, v, 0, 0xFFFFFFFF, 1},
      {kShiftAsr, 33, false, 0x7FFFFFFF, 1, 0, 0},
      {kShiftRor, 0, false, v, 1, v, 1},
      {kShiftRor, 1, false, v, 1, 0x40000001, 0},
      {kShiftRor, 1, false, 0x00000001, 0, 0x80000000, 1},
      {kShiftRor, 31, false, v, 1, 0x00000005, 0},
      {kShiftRor, 32, false, v, 0, v, 1},
      {kShiftRor, 33, false, v, 1, 0x40000001, 0},
      {kShiftRrx, 0, false, v, 1, 0xC0000001, 0},
      {kShiftRrx, 0, false, 0x00000003, 0, 0x00000001, 1},
  };
  for (const Case& c : cases) {
    const ShiftResult r = barrel_shift(c.value, c.type, c.amount, c.immediate_zero, c.carry_in);
    // The cast to int makes the stream print a number; a uint8_t would print as a character.
    EXPECT_EQ(r.value, c.result) << "type " << int(c.type) << " amount " << c.amount << " imm0 "
                                 << c.immediate_zero;
    EXPECT_EQ(r.carry, c.carry) << "type " << int(c.type) << " amount " << c.amount << " imm0 "
                                << c.immediate_zero;
  }
}

TEST(Alu, ShiftsThatReadTheCarry) {
  struct Case {
    uint8_t type;
    uint32_t amount;
    bool immediate_zero;
    bool reads_carry;
  };
  // Only the shifted value counts here. LSL #0 also hands the old carry on as its carry out, yet
  // expects false, whereas ROR #0 encodes RRX, which moves the carry into bit 31.
  const Case cases[] = {
      {kShiftRrx, 0, false, true},  {kShiftRor, 0, true, true},    {kShiftRor, 0, false, false},
      {kShiftRor, 1, false, false}, {kShiftLsl, 0, true, false},   {kShiftLsr, 0, true, false},
      {kShiftAsr, 0, true, false},  {kShiftLsl, 32, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shift_reads_carry(c.type, c.amount, c.immediate_zero), c.reads_carry)
        << "type " << int(c.type) << " amount " << c.amount << " imm0 " << c.immediate_zero;
  }
}

TEST(Alu, OperationsValueCarryAndOverflow) {
  struct Case {
    const char* name;
    uint16_t kind;
    uint32_t a, b;
    uint32_t carry_in;
    uint32_t value, carry, overflow;
  };
  // Logical operations pass the shifter's carry (1 here) and the old overflow (1 here) through.
  const Case cases[] = {
      {"and", kOpAnd, 0xF0F0, 0xFF00, 0, 0xF000, 1, 1},
      {"tst", kOpTst, 0xF0F0, 0x0F0F, 0, 0, 1, 1},
      {"eor", kOpEor, 0xF0F0, 0xFF00, 0, 0x0FF0, 1, 1},
      {"teq", kOpTeq, 5, 5, 0, 0, 1, 1},
      {"orr", kOpOrr, 0xF0F0, 0xFF00, 0, 0xFFF0, 1, 1},
      {"mov", kOpMov, 0x1234, 0xFF00, 0, 0xFF00, 1, 1},
      {"bic", kOpBic, 0xF0F0, 0xFF00, 0, 0x00F0, 1, 1},
      {"mvn", kOpMvn, 0x1234, 0xFF00, 0, 0xFFFF00FF, 1, 1},
      {"add carries out", kOpAdd, 0xFFFFFFFF, 1, 0, 0, 1, 0},
      {"add overflows", kOpAdd, 0x7FFFFFFF, 1, 0, 0x80000000, 0, 1},
      {"cmn", kOpCmn, 0xFFFFFFFF, 1, 0, 0, 1, 0},
      {"sub without borrow", kOpSub, 5, 3, 0, 2, 1, 0},
      {"sub with borrow", kOpSub, 3, 5, 0, 0xFFFFFFFE, 0, 0},
      {"sub overflows", kOpSub, 0x80000000, 1, 0, 0x7FFFFFFF, 1, 1},
      {"cmp equal", kOpCmp, 3, 3, 0, 0, 1, 0},
      {"rsb", kOpRsb, 3, 5, 0, 2, 1, 0},
      {"adc adds the carry", kOpAdc, 1, 1, 1, 3, 0, 0},
      {"adc carries out", kOpAdc, 0xFFFFFFFF, 0, 1, 0, 1, 0},
      {"sbc subtracts not-carry", kOpSbc, 5, 3, 0, 1, 1, 0},
      {"sbc with carry", kOpSbc, 5, 3, 1, 2, 1, 0},
      {"rsc", kOpRsc, 3, 5, 0, 1, 1, 0},
      {"not an alu kind", kOpB, 3, 5, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The shifter's carry and the old overflow are both 1, so arithmetic rows expecting 0 prove
    // that the flag was computed and not passed through.
    const AluResult r = alu_operation(c.kind, c.a, c.b, 1, c.carry_in, 1);
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_EQ(r.carry, c.carry) << c.name;
    EXPECT_EQ(r.overflow, c.overflow) << c.name;
  }
}

TEST(Alu, OnlyTheCarryOperationsReadTheCarry) {
  // Relies on the kinds being numbered consecutively from kOpAnd to kOpMvn; a kind added between
  // them is expected not to read the carry.
  for (uint16_t kind = kOpAnd; kind <= kOpMvn; ++kind) {
    EXPECT_EQ(alu_reads_carry(kind), kind == kOpAdc || kind == kOpSbc || kind == kOpRsc) << kind;
  }
}

}  // namespace
