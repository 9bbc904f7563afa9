/*
 * Checks the interpreter one instruction at a time: a test sets registers, flags and memory,
 * decodes a word, executes it, then compares status, cycle count, registers and memory with values
 * worked out by hand. The fixture owns a CPU and a flat bus that reset() replaces together, so
 * reset comes first and any setup after it. The later tests add wait-state tables and check the
 * extra cycles they cause. The last ones run the same instruction through its selected handler and
 * through interp_execute from equal starting states, and demand the same status, cycles, state and
 * sequence of bus calls.
 */
#include "armv4t/interpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "armv4t/decoder.h"
#include "support/flat_bus.h"
#include "support/xorshift.h"

namespace {

using armv4t::DecodedInsn;
using armv4t::Interpreter;
using test_support::FlatBus;

constexpr uint32_t kCode = 0x03000000;  // IWRAM: one cycle per access
constexpr uint32_t kRam = 0x02000000;   // EWRAM: one cycle per access
constexpr uint32_t kRom = 0x08000000;   // cartridge: 8 (N32), 6 (S32), 5 (N16/N8)

// Shifted left by 28 these become the top four CPSR bits, so kZ << 28 is 0x40000000.
constexpr uint32_t kN = 8, kZ = 4, kC = 2, kV = 1;  // NZCV as a nibble, for tables

// The banked arrays in these tests are indexed 0 for User and System, 1 for FIQ, 2 for IRQ and 3
// for Supervisor. User and System share a bank and have no SPSR to return through.
constexpr uint32_t kUser = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kSystem = 0x1F;
constexpr uint32_t kT = 0x20;

// What one executed instruction reports; its effects on registers and memory are read from the
// fixture.
struct Outcome {
  int status;
  uint32_t cycles;
};

uint32_t nzcv(const Interpreter& cpu) {
  return cpu.cpsr() >> 28;
}

// Compares field by field, not the whole object, so padding cannot cause a false difference and
// the routine_timing pointer stays out of it. The T flag inside flags and the separate thumb field
// are both compared, because they must not drift apart.
bool same_state(const Interpreter& a, const Interpreter& b) {
  return std::memcmp(a.r, b.r, sizeof a.r) == 0 && a.flags == b.flags && a.mode == b.mode &&
         std::memcmp(a.bank_r13, b.bank_r13, sizeof a.bank_r13) == 0 &&
         std::memcmp(a.bank_r14, b.bank_r14, sizeof a.bank_r14) == 0 &&
         std::memcmp(a.spsr, b.spsr, sizeof a.spsr) == 0 &&
         std::memcmp(a.r8_r12_other, b.r8_r12_other, sizeof a.r8_r12_other) == 0 &&
         std::memcmp(a.r8_r12_fiq, b.r8_r12_fiq, sizeof a.r8_r12_fiq) == 0 && a.thumb == b.thumb;
}

class InterpreterTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }

  // Replaces the CPU and the bus as a whole, which discards registers, memory and the access
  // counters. Whatever a test needs must therefore be set after this call. The default is ARM
  // state in System mode at the start of IWRAM.
  void reset(uint32_t cpsr = kSystem, uint32_t pc = kCode) {
    cpu = Interpreter{};
    bus = FlatBus{};
    cpu.set_cpsr(cpsr);
    cpu.r[15] = pc;
  }

  // The cycle count starts as a conspicuous value, so an instruction that forgets to report its
  // cost cannot pass by leaving a plausible number behind.
  Outcome run(const DecodedInsn& insn) {
    uint32_t cycles = 0xDEADBEEF;
    const int status = cpu.interp_execute(bus, insn, &cycles);
    return {status, cycles};
  }
  // Decodes for the address now in R15, so PC-relative operands and branch targets come out right
  // only if R15 was set before the call.
  Outcome arm(uint32_t word) { return run(armv4t::decode_arm(word, cpu.r[15])); }
  Outcome thumb(uint16_t halfword) { return run(armv4t::decode_thumb(halfword, cpu.r[15])); }

  Interpreter cpu;
  FlatBus bus;
};

// --- condition codes and status codes -------------------------------------------------------------

TEST(InterpreterCondition, EveryConditionAgainstTheFlags) {
  struct Case {
    uint8_t cond;
    uint32_t flags;  // NZCV nibble
    bool passes;
  };
  // Conditions come in pairs with opposite meaning. 0x8 needs C set and Z clear, and 0x9 is its
  // complement, so it passes with C and Z both set and fails with C alone. 0xA passes when N
  // equals V, hence also when both are clear. 0xE ignores the flags, and 0xF fails whatever they
  // are.
  const Case cases[] = {
      {0x0, kZ, true},
      {0x0, 0, false},
      {0x1, 0, true},
      {0x1, kZ, false},
      {0x2, kC, true},
      {0x2, 0, false},
      {0x3, 0, true},
      {0x3, kC, false},
      {0x4, kN, true},
      {0x4, 0, false},
      {0x5, 0, true},
      {0x5, kN, false},
      {0x6, kV, true},
      {0x6, 0, false},
      {0x7, 0, true},
      {0x7, kV, false},
      {0x8, kC, true},
      {0x8, kC | kZ, false},
      {0x8, 0, false},
      {0x9, kC | kZ, true},
      {0x9, 0, true},
      {0x9, kC, false},
      {0xA, kN | kV, true},
      {0xA, 0, true},
      {0xA, kN, false},
      {0xB, kV, true},
      {0xB, kN | kV, false},
      {0xC, kN | kV, true},
      {0xC, kN | kV | kZ, false},
      {0xC, kN, false},
      {0xD, kZ, true},
      {0xD, kN, true},
      {0xD, kN | kV, false},
      {0xE, 0, true},
      {0xE, kN | kZ | kC | kV, true},
      {0xF, 0, false},
      {0xF, kN | kZ | kC | kV, false},
  };
  for (const Case& c : cases) {
    Interpreter cpu;
    cpu.set_cpsr(c.flags << 28 | kSystem);
    EXPECT_EQ(cpu.condition_passed(c.cond), c.passes) << "cond " << int(c.cond) << " flags " << c.flags;
  }
}

// Every flag bit lands on its own CPSR bit, whatever the others and the mode; bit 7 of the flags byte and
// the mode byte's upper bits never reach the CPSR, and the CPSR scatters back to the same bits.
TEST(InterpreterPsr, CpsrHoldsEachFlagAtItsBit) {
  // Pairs a bit of the packed flags byte with its place in the CPSR. The two layouts differ, so
  // the conversion has to move bits one by one and cannot simply shift the byte.
  const struct {
    uint8_t flag;
    uint32_t cpsr_bit;
  } kBits[] = {
      {Interpreter::kFlagN, 1u << 31}, {Interpreter::kFlagZ, 1u << 30}, {Interpreter::kFlagC, 1u << 29},
      {Interpreter::kFlagV, 1u << 28}, {Interpreter::kFlagI, 1u << 7},  {Interpreter::kFlagF, 1u << 6},
      {Interpreter::kFlagT, 1u << 5},
  };
  // 0xFF is no real mode; it is there to prove the masking, since only 0xFF & 0x1F = 0x1F may show
  // up in the CPSR.
  for (const uint32_t mode : {kUser, kFiq, kIrq, kSvc, kSystem, 0xFFu}) {
    // Covers the whole byte, so each flag is tried alone and together with the others.
    for (uint32_t f = 0; f < 256; ++f) {
      Interpreter cpu;
      cpu.flags = static_cast<uint8_t>(f);
      cpu.mode = static_cast<uint8_t>(mode);
      uint32_t expected = mode & 0x1Fu;
      for (const auto& b : kBits) expected |= (f & b.flag) ? b.cpsr_bit : 0u;
      // Stops at the first mismatch because the round trip below starts from this CPSR value.
      ASSERT_EQ(cpu.cpsr(), expected) << "flags 0x" << std::hex << f << " mode 0x" << mode;
      Interpreter back;
      back.set_cpsr(cpu.cpsr());
      // Bit 7 has no CPSR bit to travel in, so it is lost on the way: flags 0x80 come back as 0.
      EXPECT_EQ(back.flags, f & 0x7Fu);
      EXPECT_EQ(back.mode, mode & 0x1Fu);
      // The thumb field is a copy of the T flag and has to follow it when the CPSR is written.
      EXPECT_EQ(back.thumb, (f & Interpreter::kFlagT) ? 1 : 0);
    }
  }
}

// Z is set throughout, so the NE instructions fail. Skipping must come before anything else is
// judged: a failed SWI or undefined word is neither reported nor executed, and costs the single
// cycle of a skipped instruction.
TEST_F(InterpreterTest, FailedConditionFallsThroughInOneCycle) {
  struct Case {
    bool thumb;
    uint32_t bits;
  };
  const Case cases[] = {
      {false, 0x13A00001},  // MOVNE r0, #1
      {false, 0x1AFFFFFE},  // BNE .
      {false, 0x1F000012},  // SWINE: a failed SWI is not reported
      {false, 0x17F000F0},  // undefined encoding under NE: still just skipped
      {false, 0x03A00001},  // EQ passes: control row below checks it runs
      {true, 0xD1FE},       // Thumb BNE .
  };
  for (const Case& c : cases) {
    reset(kZ << 28 | kSystem | (c.thumb ? kT : 0), kCode + 8);
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(o.status, armv4t::kInterpNext) << std::hex << c.bits;
    EXPECT_EQ(o.cycles, 1u) << std::hex << c.bits;
    // Even a skipped instruction moves R15 on by its own width, two bytes in Thumb and four in
    // ARM.
    EXPECT_EQ(cpu.r[15], kCode + 8 + (c.thumb ? 2 : 4)) << std::hex << c.bits;
    // Only the EQ control row may write R0. Without it, an interpreter that skipped everything
    // would pass this test.
    EXPECT_EQ(cpu.r[0], (c.bits == 0x03A00001) ? 1u : 0u) << std::hex << c.bits;
  }
}

// A status that hands the instruction back to the caller must leave R15, the banks and memory as
// they were, because the caller decides what happens next and needs the address of the instruction
// that stopped.
TEST_F(InterpreterTest, ReportedStopsChangeNoState) {
  struct Case {
    bool thumb;
    uint32_t bits;
    // Lets a row present a decoded instruction whose kind does not match its word, to reach the
    // not-implemented path that ordinary decoding of these words would not take.
    uint16_t kind_override;  // 0xFFFF: keep the decoded kind
    int status;
    uint32_t cycles;
  };
  const Case cases[] = {
      {false, 0xEF000012, 0xFFFF, armv4t::kInterpSwi, 3},
      {true, 0xDF05, 0xFFFF, armv4t::kInterpSwi, 3},
      {false, 0xE7F000F0, 0xFFFF, armv4t::kInterpUndefined, 1},
      {false, 0xEE000010, 0xFFFF, armv4t::kInterpUndefined, 1},  // coprocessor
      {true, 0xE800, 0xFFFF, armv4t::kInterpUndefined, 1},
      {false, 0xE12FFF10, armv4t::kOpBlx, armv4t::kInterpNotImplemented, 1},
      {false, 0xE1A00000, 44, armv4t::kInterpNotImplemented, 1},
      {false, 0xE1A00000, armv4t::kOpUnd, armv4t::kInterpNotImplemented, 1},  // kind 0 without `undefined`
  };
  for (const Case& c : cases) {
    reset(kSvc | (c.thumb ? kT : 0), kRam + 0x100);
    // Gives the registers different nonzero values, so that a stray write or a swapped bank cannot
    // go unnoticed.
    for (int i = 0; i < 15; ++i) cpu.r[i] = 0x1000 * i + 3;
    cpu.spsr[3] = 0xF000001F;
    DecodedInsn insn = c.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(c.bits), cpu.r[15])
                               : armv4t::decode_arm(c.bits, cpu.r[15]);
    if (c.kind_override != 0xFFFF) insn.kind = c.kind_override;
    // Taken after all the setup, so the comparison below covers exactly what the instruction did.
    const Interpreter before = cpu;
    const Outcome o = run(insn);
    EXPECT_EQ(o.status, c.status) << std::hex << c.bits;
    EXPECT_EQ(o.cycles, c.cycles) << std::hex << c.bits;
    EXPECT_TRUE(same_state(before, cpu)) << std::hex << c.bits;
    // Neither data written nor an access charged: the SWI's three cycles do not come from the bus.
    EXPECT_EQ(bus.writes, 0u);
    EXPECT_EQ(bus.accesses, 0u);
  }
}

TEST_F(InterpreterTest, CyclesOutIsOptional) {
  const DecodedInsn insn = armv4t::decode_arm(0xE3A00005, cpu.r[15]);  // MOV r0, #5
  // Calls the interpreter directly because run() always passes a pointer. A null cycle pointer
  // must only drop the count; the move and the advance of R15 still happen.
  EXPECT_EQ(cpu.interp_execute(bus, insn, nullptr), armv4t::kInterpNext);
  EXPECT_EQ(cpu.r[0], 5u);
  EXPECT_EQ(cpu.r[15], kCode + 4);
}

// MOVS r0, r1 with an immediate shift: the amount goes into bits 7-11 and the type into bits 5-6,
// where 0 is LSL, 1 LSR, 2 ASR and 3 ROR. The amount must be below 32 or it would spill into the
// next field.
constexpr uint32_t movs_imm(uint32_t type, uint32_t amount) {
  return 0xE1B00001 | amount << 7 | type << 5;
}
// Bit 4 is set in this base word, which makes the shift amount come from a register, here R2 in
// bits 8-11.
constexpr uint32_t movs_reg(uint32_t type) {
  return 0xE1B00211 | type << 5;
}  // MOVS r0, r1, <type> r2

TEST_F(InterpreterTest, ShiftedOperandsSetTheCarry) {
  struct Case {
    uint32_t word;
    uint32_t r2;
    uint32_t carry_in;
    uint32_t r0;
    uint32_t carry;
  };
  // Only bits 31 and 1 are set, so the last bit shifted out is easy to follow. LSL #1 pushes out
  // bit 31 and gives 4 with carry 1; LSR #1 pushes out bit 0 and gives 0x40000001 with carry 0.
  // ROR #31 equals a left rotation by one and gives 5.
  constexpr uint32_t v = 0x80000002;
  const Case cases[] = {
      // Immediate amounts; 0 keeps LSL's carry, means 32 for LSR and ASR, and RRX for ROR.
      {movs_imm(0, 0), 0, 0, v, 0},
      {movs_imm(0, 0), 0, 1, v, 1},
      {movs_imm(0, 1), 0, 0, 0x00000004, 1},
      {movs_imm(0, 31), 0, 0, 0x00000000, 1},
      {movs_imm(1, 0), 0, 0, 0, 1},
      {movs_imm(1, 1), 0, 1, 0x40000001, 0},
      {movs_imm(1, 31), 0, 1, 0x00000001, 0},
      {movs_imm(2, 0), 0, 0, 0xFFFFFFFF, 1},
      {movs_imm(2, 1), 0, 1, 0xC0000001, 0},
      {movs_imm(2, 31), 0, 1, 0xFFFFFFFF, 0},
      {movs_imm(3, 0), 0, 1, 0xC0000001, 0},  // RRX
      {movs_imm(3, 0), 0, 0, 0x40000001, 0},
      {movs_imm(3, 1), 0, 1, 0x40000001, 0},
      {movs_imm(3, 31), 0, 1, 0x00000005, 0},
      // Register amounts: 0 keeps value and carry for every type; only the low byte counts.
      {movs_reg(0), 0, 1, v, 1},
      {movs_reg(0), 1, 0, 0x00000004, 1},
      {movs_reg(0), 31, 0, 0x00000000, 1},
      {movs_reg(0), 32, 1, 0, 0},
      {movs_reg(0), 33, 1, 0, 0},
      {movs_reg(1), 0, 0, v, 0},
      {movs_reg(1), 1, 1, 0x40000001, 0},
      {movs_reg(1), 31, 1, 0x00000001, 0},
      {movs_reg(1), 32, 0, 0, 1},
      {movs_reg(1), 33, 1, 0, 0},
      {movs_reg(1), 0x101, 1, 0x40000001, 0},
      {movs_reg(2), 0, 1, v, 1},
      {movs_reg(2), 1, 1, 0xC0000001, 0},
      {movs_reg(2), 31, 1, 0xFFFFFFFF, 0},
      {movs_reg(2), 32, 0, 0xFFFFFFFF, 1},
      {movs_reg(2), 33, 0, 0xFFFFFFFF, 1},
      {movs_reg(3), 0, 0, v, 0},
      {movs_reg(3), 1, 1, 0x40000001, 0},
      {movs_reg(3), 31, 1, 0x00000005, 0},
      {movs_reg(3), 32, 0, v, 1},
      {movs_reg(3), 33, 1, 0x40000001, 0},
      {movs_reg(3), 0x100, 0, v, 0},
  };
  for (const Case& c : cases) {
    // V starts set although no row changes it, so a logical operation that clears it is caught.
    reset(c.carry_in << 29 | kV << 28 | kSystem);
    cpu.r[1] = v;
    cpu.r[2] = c.r2;
    const Outcome o = arm(c.word);
    EXPECT_EQ(cpu.r[0], c.r0) << std::hex << c.word << " r2 " << c.r2;
    EXPECT_EQ((nzcv(cpu) & kC) ? 1u : 0u, c.carry) << std::hex << c.word << " r2 " << c.r2;
    EXPECT_TRUE(nzcv(cpu) & kV) << "logical operations keep V";
    // Bit 4 of the word tells a register amount from an immediate one. The extra cycle is charged
    // even when the amount in R2 is 0.
    EXPECT_EQ(o.cycles, (c.word & 0x10) ? 2u : 1u) << "a register-specified shift costs a cycle";
  }
}

// --- data processing ------------------------------------------------------------------------------

TEST_F(InterpreterTest, ArithmeticAndLogicalFlags) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t r1, r2, flags_in;
    uint32_t r0, flags_out;
  };
  // Compare instructions must leave R0 alone, which only shows if it holds a value that no result
  // produces.
  constexpr uint32_t kUntouched = 0xCAFEBABE;
  // After a subtraction C means that no borrow occurred: 0 - 1 clears it and 5 - 5 sets it. The
  // carry forms subtract one more when C is clear, so 5 - 3 gives 1 without carry and 2 with it.
  // Logical operations take C from the shifter: 0xFF rotated right by 8 becomes 0xFF000000 and
  // carries its bit 31, while an unrotated immediate keeps the old C.
  const Case cases[] = {
      {"adds overflow", 0xE0910002, 0x7FFFFFFF, 1, 0, 0x80000000, kN | kV},
      {"adds carry", 0xE0910002, 0xFFFFFFFF, 1, 0, 0, kZ | kC},
      {"subs borrow", 0xE0510002, 0, 1, kC, 0xFFFFFFFF, kN},
      {"subs equal", 0xE0510002, 5, 5, 0, 0, kZ | kC},
      {"subs overflow", 0xE0510002, 0x80000000, 1, 0, 0x7FFFFFFF, kC | kV},
      {"adcs carry in", 0xE0B10002, 0xFFFFFFFF, 0, kC, 0, kZ | kC},
      {"sbcs not carry", 0xE0D10002, 5, 3, 0, 1, kC},
      {"sbcs carry", 0xE0D10002, 5, 3, kC, 2, kC},
      {"rscs", 0xE0F10002, 1, 0, kC, 0xFFFFFFFF, kN},
      {"rsbs", 0xE0710002, 1, 3, 0, 2, kC},
      {"ands keeps C and V", 0xE0110002, 0xF0, 0x0F, kC | kV, 0, kZ | kC | kV},
      {"cmp writes nothing", 0xE1510002, 1, 2, kC, kUntouched, kN},
      {"cmn", 0xE1710002, 0xFFFFFFFF, 1, 0, kUntouched, kZ | kC},
      {"add without S keeps flags", 0xE0810002, 0xFFFFFFFF, 1, kN | kV, 0, kN | kV},
      {"movs #0xFF000000 carries bit 31", 0xE3B004FF, 0, 0, 0, 0xFF000000, kN | kC},
      {"movs #0xFF keeps the carry", 0xE3B000FF, 0, 0, kC, 0xFF, kC},
      {"teq", 0xE1310002, 0x80000001, 1, 0, kUntouched, kN},
  };
  for (const Case& c : cases) {
    reset(c.flags_in << 28 | kSystem);
    cpu.r[0] = kUntouched;
    cpu.r[1] = c.r1;
    cpu.r[2] = c.r2;
    const Outcome o = arm(c.word);
    EXPECT_EQ(cpu.r[0], c.r0) << c.name;
    EXPECT_EQ(nzcv(cpu), c.flags_out) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
    EXPECT_EQ(o.cycles, 1u) << c.name;
    EXPECT_EQ(cpu.r[15], kCode + 4) << c.name;
  }
}

// How far ahead R15 reads depends on the form. An ARM operand reads the address + 8, or + 12 when
// the shift amount comes from a register, because that form takes a cycle more. Thumb reads the
// address + 4, and its PC-relative load and add with an immediate first clear bit 1.
TEST_F(InterpreterTest, ProgramCounterAsOperand) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t address;
    uint32_t bits;
    uint32_t r0;
    uint32_t cycles;
  };
  // The Thumb rows start at kCode + 2 so that the clearing of bit 1 matters. The immediate add
  // computes ((kCode + 6) & ~2) + 4 = kCode + 8, while the plain register add uses kCode + 6
  // unaligned and adds R0's 0x100.
  const Case cases[] = {
      {"add r0, pc, #0", false, kCode, 0xE28F0000, kCode + 8, 1},
      {"add r0, pc, r1, lsl r2", false, kCode, 0xE08F0211, kCode + 12 + 4, 2},
      {"add r0, r1, pc, lsl r2", false, kCode, 0xE081021F, 1 + ((kCode + 12) << 2), 2},
      {"ldr r0, [pc, #4]", false, kCode, 0xE59F0004, 0x55667788, 3},
      {"thumb add r0, pc, #4", true, kCode + 2, 0xA001, kCode + 8, 1},
      {"thumb add r0, pc", true, kCode + 2, 0x4478, 0x100 + kCode + 6, 1},
      {"thumb ldr r0, [pc, #4]", true, kCode + 2, 0x4801, 0x11223344, 3},
  };
  for (const Case& c : cases) {
    reset(kSystem | (c.thumb ? kT : 0), c.address);
    cpu.r[0] = 0x100;
    cpu.r[1] = 1;
    cpu.r[2] = 2;
    // Two different words sit at the two possible literal addresses, so a load that is off by four
    // returns the other one.
    const uint32_t w08 = 0x11223344, w0c = 0x55667788;
    bus.load(kCode + 8, &w08, 4);
    bus.load(kCode + 12, &w0c, 4);
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(cpu.r[0], c.r0) << c.name;
    EXPECT_EQ(o.cycles, c.cycles) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
  }
}

// Writing R15 through data processing does not change state on ARMv4T. Low bits of the value are
// dropped instead: two in ARM state, one in Thumb. Bit 0 of 0x08000203 therefore selects nothing.
TEST_F(InterpreterTest, DataProcessingWriteToPc) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t bits;
    uint32_t source;
    uint32_t pc;
  };
  const Case cases[] = {
      {"mov pc, r0 aligns to a word", false, 0xE1A0F000, 0x08000107, 0x08000104},
      {"thumb mov pc, lr aligns to a halfword", true, 0x46F7, 0x08000203, 0x08000202},
  };
  for (const Case& c : cases) {
    reset(kSystem | (c.thumb ? kT : 0));
    // One row reads R0 and the other R14, so both get the source and the loop needs no special
    // case.
    cpu.r[0] = cpu.r[14] = c.source;
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(o.status, armv4t::kInterpPcWritten) << c.name;
    EXPECT_EQ(cpu.r[15], c.pc) << c.name;
    // One cycle for the move and two for refilling the pipeline.
    EXPECT_EQ(o.cycles, 3u) << c.name;
    EXPECT_EQ(cpu.thumb, c.thumb) << c.name;
  }
}

// MOVS with R15 as destination is an exception return in a mode that has an SPSR: the result goes
// to R15, and the CPSR comes from the SPSR along with the register bank of the restored mode. In
// System mode there is no SPSR, so the same word just moves and sets flags.
TEST_F(InterpreterTest, MovsPcLrReturnsFromIrqWithBanks) {
  reset(kIrq | 0xC0);
  cpu.r[13] = 0x03007FA0;  // IRQ stack
  cpu.r[14] = 0x08000101;
  cpu.bank_r13[0] = 0x03007F00;
  cpu.bank_r14[0] = 0x08001235;
  cpu.spsr[2] = (kZ << 28) | kT | kSystem;
  const Outcome o = arm(0xE1B0F00E);
  EXPECT_EQ(o.status, armv4t::kInterpExceptionReturn);
  EXPECT_EQ(o.cycles, 3u);
  // Only bit 0 is cleared, because the restored state is Thumb.
  EXPECT_EQ(cpu.r[15], 0x08000100u);
  EXPECT_EQ(cpu.mode, kSystem);
  EXPECT_EQ(cpu.thumb, 1);
  EXPECT_EQ(cpu.cpsr(), (kZ << 28) | kT | kSystem) << "flags come from the SPSR, not the result";
  EXPECT_EQ(cpu.r[13], 0x03007F00u);
  EXPECT_EQ(cpu.r[14], 0x08001235u);
  // The return has to store the IRQ values back into their bank before the System ones replace
  // them; otherwise the next IRQ would start with a lost stack pointer.
  EXPECT_EQ(cpu.bank_r13[2], 0x03007FA0u);
  EXPECT_EQ(cpu.bank_r14[2], 0x08000101u);

  // Without an SPSR the same instruction is an ordinary flag-setting move.
  reset(kSystem);
  // Bit 31 is set to make N visible, and bit 1 to show that an ARM target is aligned to a word.
  cpu.r[14] = 0x88000006;
  const Outcome plain = arm(0xE1B0F00E);
  EXPECT_EQ(plain.status, armv4t::kInterpPcWritten);
  EXPECT_EQ(plain.cycles, 3u);
  EXPECT_EQ(cpu.r[15], 0x88000004u);
  EXPECT_EQ(nzcv(cpu), kN);
  EXPECT_EQ(cpu.mode, kSystem);
}

// The alignment has to follow the T bit in the SPSR, not the state the return instruction ran in.
// 0x08000007 - 4 is 0x08000003, which becomes 0x08000000 for an ARM return and 0x08000002 for a
// Thumb one.
TEST_F(InterpreterTest, ExceptionReturnAlignsForTheRestoredState) {
  struct Case {
    uint32_t spsr;
    uint32_t lr;
    uint32_t pc;
  };
  // SUBS pc, lr, #4 from Supervisor.
  const Case cases[] = {
      {kSystem, 0x08000007, 0x08000000},
      {kSystem | kT, 0x08000007, 0x08000002},
      {kUser, 0x08000104, 0x08000100},
  };
  for (const Case& c : cases) {
    reset(kSvc);
    cpu.r[14] = c.lr;
    cpu.spsr[3] = c.spsr;
    const Outcome o = arm(0xE25EF004);
    EXPECT_EQ(o.status, armv4t::kInterpExceptionReturn);
    EXPECT_EQ(cpu.r[15], c.pc) << std::hex << c.spsr << " " << c.lr;
    // Compares the whole register, so the subtraction's own flags must not show up in it.
    EXPECT_EQ(cpu.cpsr(), c.spsr);
  }
}

// A compare has no result to write, so Rd = 15 serves in ARM state as a request to restore the
// CPSR. It applies only in a mode with an SPSR, and only to ARM encodings, which the three parts
// of this test separate.
TEST_F(InterpreterTest, CompareWithRd15) {
  // ARM TEQ r0, r0 with Rd = 15 in IRQ mode: the SPSR is copied into the CPSR (TEQP).
  reset(kIrq);
  // R0 TEQ R0 would set Z, whereas the SPSR holds only C, so the flags tell which of the two
  // reached the CPSR.
  cpu.r[0] = 1;
  cpu.r[13] = 0x03007FA0;
  cpu.bank_r13[0] = 0x03007F00;
  cpu.spsr[2] = (kC << 28) | kSystem;
  Outcome o = arm(0xE130F000);
  EXPECT_EQ(o.status, armv4t::kInterpExceptionReturn);
  // The status says exception return, yet R15 is not reloaded and no refill is charged.
  EXPECT_EQ(o.cycles, 1u);
  EXPECT_EQ(cpu.cpsr(), (kC << 28) | kSystem);
  EXPECT_EQ(cpu.r[13], 0x03007F00u);
  EXPECT_EQ(cpu.r[15], kCode + 4) << "execution goes on with the next instruction";

  // In System mode it is an ordinary compare.
  reset(kSystem);
  cpu.r[0] = 1;
  o = arm(0xE130F000);
  EXPECT_EQ(o.status, armv4t::kInterpNext);
  EXPECT_EQ(nzcv(cpu), kZ);
  EXPECT_EQ(cpu.r[15], kCode + 4);

  // Thumb CMP pc, lr has rd 15 by construction and stays a compare, even in IRQ mode.
  reset(kIrq | kT, kCode + 2);
  // At kCode + 2 Thumb reads R15 as kCode + 6, so the operands are equal and give Z and C.
  cpu.r[14] = kCode + 6;
  // N is set here only as a trap: a wrongly taken restore would bring in N and System mode.
  cpu.spsr[2] = (kN << 28) | kSystem;
  o = thumb(0x45F7);
  EXPECT_EQ(o.status, armv4t::kInterpNext);
  EXPECT_EQ(nzcv(cpu), kZ | kC);
  EXPECT_EQ(cpu.mode, kIrq);
  EXPECT_EQ(cpu.r[15], kCode + 4);
}

// --- branches -------------------------------------------------------------------------------------

TEST_F(InterpreterTest, Branches) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t bits;
    uint32_t r0;
    uint32_t pc;
    bool thumb_after;
    uint32_t lr;  // expected R14
  };
  constexpr uint32_t kLr = 0x08000200;
  // An ARM offset counts from the address + 8, so B with an offset of -8 lands on itself and BL
  // with offset 0 on kCode + 8. BX takes the new state from bit 0 of its target: 0x08000101 enters
  // Thumb at 0x08000100. Thumb BX PC reads kCode + 4, whose bit 0 is clear, and so arrives in ARM
  // state.
  const Case cases[] = {
      {"b .", false, 0xEAFFFFFE, 0, kCode, false, kLr},
      {"bl .+8", false, 0xEB000000, 0, kCode + 8, false, kCode + 4},
      {"bx r0 to thumb", false, 0xE12FFF10, 0x08000101, 0x08000100, true, kLr},
      {"bx r0 to arm clears both low bits", false, 0xE12FFF10, 0x08000106, 0x08000104, false, kLr},
      {"thumb bx lr to arm", true, 0x4770, 0, kLr, false, kLr},
      {"thumb bx pc", true, 0x4778, 0, kCode + 4, false, kLr},
      {"thumb b .", true, 0xE7FE, 0, kCode, true, kLr},
  };
  for (const Case& c : cases) {
    reset(kSystem | (c.thumb ? kT : 0));
    cpu.r[0] = c.r0;
    // Preloaded so that the rows without a link can show that R14 is left alone.
    cpu.r[14] = kLr;
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(o.status, armv4t::kInterpPcWritten) << c.name;
    EXPECT_EQ(o.cycles, 3u) << c.name;
    EXPECT_EQ(cpu.r[15], c.pc) << c.name;
    EXPECT_EQ(cpu.thumb, c.thumb_after) << c.name;
    // The state is kept both in a field and in the T flag; an interworking branch has to change
    // the two together.
    EXPECT_EQ((cpu.cpsr() & kT) != 0, c.thumb_after) << c.name;
    EXPECT_EQ(cpu.r[14], c.lr) << c.name;
  }
}

// Thumb BL is two separate instructions that pass their state through R14. The first puts a
// partial target there and the second completes it, then replaces R14 with the return address. An
// interrupt may fall between them, so each half has to be correct on its own.
TEST_F(InterpreterTest, ThumbLongBranchPair) {
  reset(kSystem | kT, kRom);
  // BL to kRom + 4 + 0x123456: prefix carries offset bits 12-22, suffix bits 1-11.
  Outcome o = thumb(0xF123);
  EXPECT_EQ(o.status, armv4t::kInterpNext);
  EXPECT_EQ(o.cycles, 1u);
  EXPECT_EQ(cpu.r[15], kRom + 2);
  // 0x123 is the low eleven bits of the prefix; shifted by 12 it gives 0x123000, added to the
  // address + 4.
  EXPECT_EQ(cpu.r[14], kRom + 4 + 0x123000);
  // The suffix's low eleven bits are 0x22B, which doubled give the missing 0x456.
  o = thumb(0xFA2B);
  EXPECT_EQ(o.status, armv4t::kInterpPcWritten);
  EXPECT_EQ(o.cycles, 3u);
  EXPECT_EQ(cpu.r[15], kRom + 4 + 0x123456);
  // The return address is the instruction after the pair, with bit 0 set so that BX LR comes back
  // in Thumb state.
  EXPECT_EQ(cpu.r[14], (kRom + 4) | 1);
  EXPECT_EQ(cpu.thumb, 1);

  // A backward call: the prefix offset is sign-extended.
  reset(kSystem | kT, kRom + 0x1000);
  // Eleven ones mean -1, so R14 becomes the address + 4 - 0x1000. Adding 0xFFC leaves the address
  // + 4 - 4, the prefix itself.
  thumb(0xF7FF);  // offset bits 12-22 all ones
  thumb(0xFFFE);  // low half 0xFFC
  EXPECT_EQ(cpu.r[15], kRom + 0x1000 + 4 - 4);
}

// --- single transfers -----------------------------------------------------------------------------

TEST_F(InterpreterTest, RotatedAndMisalignedLoads) {
  // A misaligned load reads the aligned unit and rotates it so that the addressed byte ends up
  // lowest. LDR at +1 reads 0xF4338211 and returns it rotated by 8 as 0x11F43382. LDRH at +1
  // rotates 0x8211 within 32 bits, which puts 0x11 in the top byte. LDRSH at an odd address
  // instead loads that single byte and sign-extends it.
  struct Case {
    const char* name;
    bool thumb;
    uint32_t bits;
    uint32_t offset;
    uint32_t r0;
  };
  // Bytes at kRam: 11 82 33 F4.
  const Case cases[] = {
      {"ldr +0", false, 0xE5910000, 0, 0xF4338211},
      {"ldr +1", false, 0xE5910000, 1, 0x11F43382},
      {"ldr +2", false, 0xE5910000, 2, 0x8211F433},
      {"ldr +3", false, 0xE5910000, 3, 0x338211F4},
      {"ldrh +0", false, 0xE1D100B0, 0, 0x00008211},
      {"ldrh +1 rotates", false, 0xE1D100B0, 1, 0x11000082},
      {"ldrh +2", false, 0xE1D100B0, 2, 0x0000F433},
      {"ldrsh +0", false, 0xE1D100F0, 0, 0xFFFF8211},
      {"ldrsh +1 is a signed byte", false, 0xE1D100F0, 1, 0xFFFFFF82},
      {"ldrsh +2", false, 0xE1D100F0, 2, 0xFFFFF433},
      {"ldrsh +3 is a signed byte", false, 0xE1D100F0, 3, 0xFFFFFFF4},
      {"ldrsb +1", false, 0xE1D100D0, 1, 0xFFFFFF82},
      {"ldrsb +2", false, 0xE1D100D0, 2, 0x00000033},
      {"ldrb +3", false, 0xE5D10000, 3, 0x000000F4},
      {"thumb ldrh r0, [r1, #2] odd", true, 0x8848, 1, 0x330000F4},
  };
  // Bytes 0x82 and 0xF4 have their top bit set and 0x33 does not, so both outcomes of sign
  // extension appear.
  const uint8_t bytes[] = {0x11, 0x82, 0x33, 0xF4};
  for (const Case& c : cases) {
    reset(kSystem | (c.thumb ? kT : 0));
    bus.load(kRam, bytes, sizeof bytes);
    cpu.r[1] = kRam + c.offset;
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(cpu.r[0], c.r0) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
  }
}

// Covers when the base register changes relative to the data. A load's result wins over the
// write-back if both name the same register, and a store takes its data before the base is
// updated, so STR R1, [R1], #4 stores the old R1.
TEST_F(InterpreterTest, SingleTransferAddressingAndWriteBack) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t r0, r1, r2;
    uint32_t out_r0, out_r1;
    uint32_t mem_address, mem_value;  // a word checked afterwards
  };
  // The halves of these words differ, so a partial store shows which bytes it replaced: STRB of
  // 0x78 turns the first into 0xAAAA0078, and STRH at +2 replaces only the upper half.
  constexpr uint32_t w0 = 0xAAAA0000, w4 = 0xBBBB0004;
  const Case cases[] = {
      {"ldr r0, [r1, #4]!", 0xE5B10004, 0, kRam, 0, w4, kRam + 4, kRam, w0},
      {"ldr r0, [r1], #4", 0xE4910004, 0, kRam, 0, w0, kRam + 4, kRam, w0},
      {"ldr r1, [r1], #4 keeps the loaded value", 0xE4911004, 0, kRam, 0, 0, w0, kRam, w0},
      {"ldr r1, [r1, #4]! keeps the loaded value", 0xE5B11004, 0, kRam, 0, 0, w4, kRam, w0},
      {"ldr r0, [r1, r2, lsl #2]", 0xE7910102, 0, kRam, 1, w4, kRam, kRam, w0},
      {"ldr r0, [r1, -r2]", 0xE7110002, 0, kRam + 8, 4, w4, kRam + 8, kRam, w0},
      {"str r1, [r1], #4 stores the old base", 0xE4811004, 0, kRam, 0, 0, kRam + 4, kRam, kRam},
      {"str pc, [r0] stores address + 12", 0xE580F000, kRam, 0, 0, kRam, 0, kRam, kCode + 12},
      {"str r1, [r0] at +2 writes the aligned word", 0xE5801000, kRam + 2, 0x12345678, 0, kRam + 2,
       0x12345678, kRam, 0x12345678},
      {"strh r1, [r0, #-2]!", 0xE16010B2, kRam + 4, 0x12345678, 0, kRam + 2, 0x12345678, kRam, 0x56780000},
      {"strb r1, [r0], #1", 0xE4C01001, kRam, 0x12345678, 0, kRam + 1, 0x12345678, kRam, 0xAAAA0078},
  };
  for (const Case& c : cases) {
    reset();
    bus.load(kRam, &w0, 4);
    bus.load(kRam + 4, &w4, 4);
    cpu.r[0] = c.r0;
    cpu.r[1] = c.r1;
    cpu.r[2] = c.r2;
    const Outcome o = arm(c.word);
    EXPECT_EQ(cpu.r[0], c.out_r0) << c.name;
    EXPECT_EQ(cpu.r[1], c.out_r1) << c.name;
    // For the load rows this checks that memory stayed as it was.
    EXPECT_EQ(bus.read32(c.mem_address), c.mem_value) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
    EXPECT_EQ(cpu.r[15], kCode + 4) << c.name;
  }
}

// A load costs two cycles plus its access, a store one plus its access, and loading R15 two more
// for the refill. The cartridge is used because its costs depend on width, so charging a byte load
// as a word would show.
TEST_F(InterpreterTest, SingleTransferCycles) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t cycles;
    int status;
  };
  // r0 = r1 = an address in the cartridge window (N32 8, N16 5, N8 5).
  const Case cases[] = {
      {"ldr", 0xE5910000, 2 + 8, armv4t::kInterpNext},
      {"ldrh", 0xE1D100B0, 2 + 5, armv4t::kInterpNext},
      {"ldrsb", 0xE1D100D0, 2 + 5, armv4t::kInterpNext},
      {"ldrb", 0xE5D10000, 2 + 5, armv4t::kInterpNext},
      {"str", 0xE5801000, 1 + 8, armv4t::kInterpNext},
      {"strh", 0xE1C010B0, 1 + 5, armv4t::kInterpNext},
      {"strb", 0xE5C01000, 1 + 5, armv4t::kInterpNext},
      {"ldr pc, [r0]", 0xE590F000, 2 + 8 + 2, armv4t::kInterpPcWritten},
  };
  for (const Case& c : cases) {
    reset();
    const uint32_t target = 0x03000403;  // misaligned: an ARM load into R15 clears both bits
    bus.load(kRom + 0x100, &target, 4);
    // The loads use R1 as base, the stores and the load into R15 use R0. Setting both lets one
    // setup serve them all.
    cpu.r[0] = cpu.r[1] = kRom + 0x100;
    const Outcome o = arm(c.word);
    EXPECT_EQ(o.cycles, c.cycles) << c.name;
    EXPECT_EQ(o.status, c.status) << c.name;
    // One transfer must be charged exactly once.
    EXPECT_EQ(bus.accesses, 1u) << c.name;
    if (c.status == armv4t::kInterpPcWritten) {
      EXPECT_EQ(cpu.r[15], 0x03000400u) << c.name;
    }
  }
}

// --- block transfers ------------------------------------------------------------------------------

TEST_F(InterpreterTest, LdmPopsIntoPc) {
  // The second word becomes the PC. Its bit 0 is set, but ARMv4T does not switch state on such a
  // load, so ARM only clears two bits and Thumb one.
  const uint32_t words[] = {7, 0x03000403};
  bus.load(kRom + 0x100, words, sizeof words);
  cpu.r[13] = kRom + 0x100;
  const Outcome o = arm(0xE8BD8001);  // LDMIA sp!, {r0, pc}
  EXPECT_EQ(o.status, armv4t::kInterpPcWritten);
  // 2 + 8 + 6 + 2 = 18: the base cost, one N32 access, one S32 access and the refill.
  EXPECT_EQ(o.cycles, 2u + 8 + 6 + 2) << "first access non-sequential, second sequential";
  EXPECT_EQ(cpu.r[0], 7u);
  EXPECT_EQ(cpu.r[15], 0x03000400u) << "an ARM PC is word-aligned";
  EXPECT_EQ(cpu.r[13], kRom + 0x108);

  // Thumb POP {pc} stays in Thumb and aligns to a halfword.
  reset(kSystem | kT);
  bus.load(kRam, &words[1], 4);
  cpu.r[13] = kRam;
  const Outcome pop = thumb(0xBD00);
  EXPECT_EQ(pop.status, armv4t::kInterpPcWritten);
  EXPECT_EQ(cpu.r[15], 0x03000402u);
  EXPECT_EQ(cpu.thumb, 1);
  EXPECT_EQ(cpu.r[13], kRam + 4);
}

// Registers go to ascending addresses in ascending order, whichever way the base moves. A
// descending form therefore first works out its lowest address: LDMDA from b + 8 with two
// registers reads b + 4 and then b + 8.
TEST_F(InterpreterTest, BlockTransferOrderAndBase) {
  struct Case {
    const char* name;
    uint32_t word;
    uint8_t base_reg;
    uint32_t base;
    uint32_t out_regs[4];  // r0-r3 afterwards
    uint32_t out_base;
    uint32_t stored[4];  // the words at b .. b + 12 afterwards
    uint32_t cycles;
  };
  // Placed well inside the RAM so that the descending rows stay within it; STMDA ends with its
  // base at b - 4.
  constexpr uint32_t b = kRam + 0x40;
  // Before each case the word at b + 4k holds 0x100 + k and rk holds k.
  const Case cases[] = {
      {"ldmia r0!, {r0, r1}: base in list, no write-back",
       0xE8B00003,
       0,
       b,
       {0x100, 0x101, 2, 3},
       0x100,
       {0x100, 0x101, 0x102, 0x103},
       2 + 1 + 1},
      {"stmia r0!, {r0, r1}: lowest base stores the old base",
       0xE8A00003,
       0,
       b,
       {b + 8, 1, 2, 3},
       b + 8,
       {b, 1, 0x102, 0x103},
       1 + 1 + 1},
      {"stmia r1!, {r0, r1}: later base stores the new base",
       0xE8A10003,
       1,
       b,
       {0, b + 8, 2, 3},
       b + 8,
       {0, b + 8, 0x102, 0x103},
       1 + 1 + 1},
      {"ldmda r0, {r1, r2}",
       0xE8100006,
       0,
       b + 8,
       {b + 8, 0x101, 0x102, 3},
       b + 8,
       {0x100, 0x101, 0x102, 0x103},
       2 + 1 + 1},
      {"ldmib r0!, {r1, r2}",
       0xE9B00006,
       0,
       b,
       {b + 8, 0x101, 0x102, 3},
       b + 8,
       {0x100, 0x101, 0x102, 0x103},
       2 + 1 + 1},
      {"ldmdb r0!, {r1-r3}",
       0xE930000E,
       0,
       b + 12,
       {b, 0x100, 0x101, 0x102},
       b,
       {0x100, 0x101, 0x102, 0x103},
       2 + 1 + 1 + 1},
      {"stmdb sp!, {r0-r3}", 0xE92D000F, 13, b + 16, {0, 1, 2, 3}, b, {0, 1, 2, 3}, 1 + 4},
      {"stmda r0!, {r1, r2}", 0xE8200006, 0, b + 4, {b - 4, 1, 2, 3}, b - 4, {1, 2, 0x102, 0x103}, 1 + 2},
  };
  // For stores with the base in the list, the position decides. As the lowest register it is
  // stored before the write-back and gives the old value b; in any later place it is stored after
  // it and gives b + 8. A loaded base is never overwritten by the write-back.
  for (const Case& c : cases) {
    reset();
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t w = 0x100 + k;
      bus.load(b + 4 * k, &w, 4);
      cpu.r[k] = k;
    }
    // Has to follow the loop above, which would otherwise overwrite a base in R0 or R1 with its
    // number.
    cpu.r[c.base_reg] = c.base;
    const Outcome o = arm(c.word);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(cpu.r[k], c.out_regs[k]) << c.name << " r" << k;
    EXPECT_EQ(cpu.r[c.base_reg], c.out_base) << c.name;
    // Reads four words even when two were stored, so a write beyond the list is noticed.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bus.read32(b + 4 * k), c.stored[k]) << c.name << " word " << k;
    EXPECT_EQ(o.cycles, c.cycles) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
  }
}

// With an empty list the base moves as if sixteen registers were transferred, 16 * 4 = 64 bytes,
// but only R15 goes over the bus. Its slot is the lowest of those sixteen: STMDB uses base - 64,
// STMDA base - 60 and STMIB base + 4.
TEST_F(InterpreterTest, EmptyListTransfersPcAloneAndMovesBaseBy64) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t bits;
    // Negative offsets are held as wrapped unsigned values; adding them to the base wraps back to
    // the intended address.
    uint32_t slot;      // address of the R15 transfer, relative to the base (signed)
    uint32_t new_base;  // relative to the base
  };
  const Case cases[] = {
      {"stmia r0!, {}", false, 0xE8A00000, 0, 64},
      {"stmib r0!, {}", false, 0xE9A00000, 4, 64},
      {"stmdb r0!, {}", false, 0xE9200000, static_cast<uint32_t>(-64), static_cast<uint32_t>(-64)},
      {"stmda r0!, {}", false, 0xE8200000, static_cast<uint32_t>(-60), static_cast<uint32_t>(-64)},
      {"thumb stmia r0!, {}", true, 0xC000, 0, 64},
  };
  constexpr uint32_t base = kRam + 0x100;
  for (const Case& c : cases) {
    // Thumb starts at kCode + 2 so that clearing bit 1 matters: ((kCode + 6) & ~2) + 4 is kCode +
    // 8.
    reset(kSystem | (c.thumb ? kT : 0), kCode + 2 * c.thumb);
    cpu.r[0] = base;
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    // ARM stores address + 12; Thumb ((address + 4) AND NOT 2) + 4.
    const uint32_t stored = c.thumb ? kCode + 8 : kCode + 12;
    EXPECT_EQ(bus.read32(base + c.slot), stored) << c.name;
    EXPECT_EQ(cpu.r[0], base + c.new_base) << c.name;
    EXPECT_EQ(bus.accesses, 1u) << c.name;
    // This counter goes up per byte, so 4 stands for a single word.
    EXPECT_EQ(bus.writes, 4u) << c.name << ": one word only";
    EXPECT_EQ(o.cycles, 2u) << c.name;
    EXPECT_EQ(o.status, armv4t::kInterpNext) << c.name;
  }

  reset();
  // An odd target, to show that the PC loaded by an empty list is aligned like any other ARM PC.
  const uint32_t target = kCode + 0x41;
  bus.load(base, &target, 4);
  cpu.r[0] = base;
  const Outcome o = arm(0xE8B00000);  // LDMIA r0!, {}
  EXPECT_EQ(o.status, armv4t::kInterpPcWritten);
  EXPECT_EQ(cpu.r[15], kCode + 0x40);
  EXPECT_EQ(cpu.r[0], base + 64);
  // Base cost, one access to EWRAM and the refill; the 64-byte step adds nothing.
  EXPECT_EQ(o.cycles, 2u + 1 + 2);
}

TEST_F(InterpreterTest, UserBankTransfers) {
  // STMIA r0, {r13, r14}^ in IRQ mode stores the User registers.
  reset(kIrq);
  // The base R0 is not banked, so it is the same register in both modes and only the listed
  // registers differ.
  cpu.r[0] = kRam;
  cpu.r[13] = 0x1113;
  cpu.r[14] = 0x1114;
  cpu.bank_r13[0] = 0x0013;
  cpu.bank_r14[0] = 0x0014;
  // The caret without R15 in the list picks the User registers. The values 0x0013 and 0x0014 exist
  // only in bank 0, so reading the current registers by mistake would store 0x1113 and 0x1114.
  arm(0xE8C06000);
  EXPECT_EQ(bus.read32(kRam), 0x0013u);
  EXPECT_EQ(bus.read32(kRam + 4), 0x0014u);

  // LDMIA r0, {r8-r14}^ in FIQ mode loads the User set and leaves the FIQ registers alone.
  reset(kFiq);
  // The words in memory start at 0x5008 and FIQ's own registers at 0xF008, so the two sets cannot
  // be confused.
  for (uint32_t k = 0; k < 7; ++k) {
    const uint32_t w = 0x5008 + k;
    bus.load(kRam + 4 * k, &w, 4);
    cpu.r[8 + k] = 0xF008 + k;
  }
  cpu.r[0] = kRam;
  const Outcome o = arm(0xE8D07F00);
  EXPECT_EQ(o.status, armv4t::kInterpNext);
  // In FIQ mode R8 to R14 are all banked, hence the load must go to the saved copies and not to
  // the registers in view.
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(cpu.r[8 + k], 0xF008 + k) << "r" << 8 + k;
  // Index 2 is R10, loaded from the third word: 0x5008 + 2.
  EXPECT_EQ(cpu.r8_r12_other[2], 0x500Au);
  EXPECT_EQ(cpu.bank_r13[0], 0x500Du);
  EXPECT_EQ(cpu.bank_r14[0], 0x500Eu);

  // Leaving FIQ for System through MSR brings exactly those values into view.
  cpu.r[1] = kSystem;
  arm(0xE121F001);  // MSR cpsr_c, r1
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(cpu.r[8 + k], 0x5008 + k) << "r" << 8 + k;
  // Leaving FIQ also has to put its seven registers away unchanged for the next entry.
  EXPECT_EQ(cpu.r8_r12_fiq[0], 0xF008u);
  EXPECT_EQ(cpu.bank_r13[1], 0xF00Du);
}

// With R15 in the list the caret means return: the current mode's registers are loaded, then the
// CPSR comes from the SPSR. The order matters for the base, which has to be written back while the
// IRQ bank is still in view.
TEST_F(InterpreterTest, LdmWithPcAndCaretReturns) {
  struct Case {
    uint32_t spsr;
    uint32_t loaded;
    uint32_t pc;
  };
  // The alignment again follows the restored state: 0x08000123 becomes 0x08000122 for Thumb and
  // 0x08000120 for ARM.
  const Case cases[] = {
      {kSystem | kT, 0x08000123, 0x08000122},
      {kSystem, 0x08000123, 0x08000120},  // an ARM return never lands misaligned
      {kUser | (kN << 28), 0x08000200, 0x08000200},
  };
  for (const Case& c : cases) {
    reset(kIrq);
    cpu.r[13] = kRam + 0x20;
    cpu.bank_r13[0] = 0x03007F00;
    cpu.spsr[2] = c.spsr;
    bus.load(kRam + 0x20, &c.loaded, 4);
    const Outcome o = arm(0xE8FD8000);  // LDMIA sp!, {pc}^
    EXPECT_EQ(o.status, armv4t::kInterpExceptionReturn);
    EXPECT_EQ(o.cycles, 2u + 1 + 2);
    EXPECT_EQ(cpu.r[15], c.pc);
    EXPECT_EQ(cpu.cpsr(), c.spsr);
    // One word was popped, so the saved IRQ pointer is kRam + 0x24, while R13 now shows the System
    // value set above.
    EXPECT_EQ(cpu.bank_r13[2], kRam + 0x24) << "write-back goes to the IRQ stack pointer";
    EXPECT_EQ(cpu.r[13], 0x03007F00u);
  }
}

// --- swaps ----------------------------------------------------------------------------------------

TEST_F(InterpreterTest, Swaps) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t offset;
    uint32_t r0;
    uint32_t memory;  // the word at kRam afterwards
  };
  // SWP reads before it writes. The read is rotated like LDR, so 0x44332211 at +1 comes back as
  // 0x11443322, but the write goes unrotated to the aligned word. With R0 as both source and
  // destination, the old 0x99 has to be saved before the load replaces it. SWPB at +1 touches only
  // the second byte.
  const Case cases[] = {
      {"swp rotates a misaligned read", 0xE1020091, 1, 0x11443322, 0xCAFEF00D},
      {"swp aligned", 0xE1020091, 0, 0x44332211, 0xCAFEF00D},
      {"swp r0, r0 stores the old r0", 0xE1020090, 0, 0x44332211, 0x99},
      {"swpb", 0xE1420091, 1, 0x22, 0x44330D11},
  };
  for (const Case& c : cases) {
    reset();
    const uint32_t w = 0x44332211;
    bus.load(kRam, &w, 4);
    cpu.r[0] = 0x99;
    cpu.r[1] = 0xCAFEF00D;
    cpu.r[2] = kRam + c.offset;
    const Outcome o = arm(c.word);
    EXPECT_EQ(cpu.r[0], c.r0) << c.name;
    EXPECT_EQ(bus.read32(kRam), c.memory) << c.name;
    EXPECT_EQ(o.cycles, 3u) << c.name;
    // The swap reads and writes memory without adding to this counter, so its three cycles are a
    // fixed charge.
    EXPECT_EQ(bus.accesses, 0u) << c.name;
  }
}

// --- multiplies -----------------------------------------------------------------------------------

TEST_F(InterpreterTest, Multiplies) {
  // The time depends on the multiplier, one cycle per significant byte. The signed forms and the
  // 32-bit ones also stop early on leading ones: 0xFFFFFF00 costs one cycle as multiplier for MUL.
  // UMULL stops only on leading zeros, so the same value costs it four. Accumulating adds a cycle,
  // and so does a 64-bit result.
  struct Case {
    const char* name;
    bool thumb;
    uint32_t bits;
    uint32_t in[4];   // r0-r3
    uint32_t out[2];  // r0, r1
    uint32_t flags_out;
    uint32_t cycles;
  };
  const Case cases[] = {
      {"mul small", false, 0xE0000291, {0, 3, 0xFF, 0}, {0x2FD, 3}, kC | kV, 1 + 1},
      {"mul signed early-out", false, 0xE0000291, {0, 3, 0xFFFFFF00, 0}, {0xFFFFFD00, 3}, kC | kV, 1 + 1},
      {"mul three bytes", false, 0xE0000291, {0, 3, 0x00FF0000, 0}, {0x02FD0000, 3}, kC | kV, 1 + 3},
      {"mul full", false, 0xE0000291, {0, 1, 0x12345678, 0}, {0x12345678, 1}, kC | kV, 1 + 4},
      {"muls keeps C and V",
       false,
       0xE0100291,
       {0, 0xFFFFFFFF, 1, 0},
       {0xFFFFFFFF, 0xFFFFFFFF},
       kN | kC | kV,
       2},
      {"muls zero", false, 0xE0100291, {0, 0, 5, 0}, {0, 0}, kZ | kC | kV, 2},
      {"mla", false, 0xE0203291, {0, 3, 4, 10}, {22, 3}, kC | kV, 1 + 1 + 1},
      {"umull",
       false,
       0xE0810392,
       {0, 0, 0xFFFFFFFF, 0xFFFFFF00},
       {0x00000100, 0xFFFFFEFF},
       kC | kV,
       1 + 1 + 4},
      {"umlal", false, 0xE0A10392, {0xFFFFFFFF, 1, 2, 1}, {1, 2}, kC | kV, 1 + 2 + 1},
      {"smull", false, 0xE0C10392, {0, 0, 0xFFFFFFFE, 3}, {0xFFFFFFFA, 0xFFFFFFFF}, kC | kV, 1 + 1 + 1},
      {"smlals negative", false, 0xE0F10392, {0, 0, 0xFFFFFFFF, 0xFFFFFF00}, {0x100, 0}, kC | kV, 1 + 2 + 1},
      {"smlals zero", false, 0xE0F10392, {6, 0, 0xFFFFFFFE, 3}, {0, 0}, kZ | kC | kV, 1 + 2 + 1},
      {"smlals N", false, 0xE0F10392, {0, 0x80000000, 1, 1}, {1, 0x80000000}, kN | kC | kV, 1 + 2 + 1},
      // Thumb MUL r0, r1 is r0 = r1 * r0; the early-out looks at the old r0.
      {"thumb muls", true, 0x4348, {0x12345678, 2, 0, 0}, {0x2468ACF0, 2}, kC | kV, 1 + 4},
      {"thumb muls small rd", true, 0x4348, {2, 0x12345678, 0, 0}, {0x2468ACF0, 0x12345678}, kC | kV, 1 + 1},
  };
  for (const Case& c : cases) {
    // C and V start set in every row, and the expected flags include them: a multiply may change
    // only N and Z, and only in the S forms.
    reset((kC | kV) << 28 | kSystem | (c.thumb ? kT : 0));
    for (int k = 0; k < 4; ++k) cpu.r[k] = c.in[k];
    // The Thumb form overwrites its own multiplier, so the cost has to be worked out before the
    // result is stored. The two Thumb rows multiply the same values in opposite roles and cost
    // five cycles and two.
    const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.bits)) : arm(c.bits);
    EXPECT_EQ(cpu.r[0], c.out[0]) << c.name;
    EXPECT_EQ(cpu.r[1], c.out[1]) << c.name;
    EXPECT_EQ(nzcv(cpu), c.flags_out) << c.name;
    EXPECT_EQ(o.cycles, c.cycles) << c.name;
  }
}

// --- status registers -----------------------------------------------------------------------------

TEST_F(InterpreterTest, MsrInUserModeWritesOnlyTheFlags) {
  // User mode may change the condition flags but not the control bits. The source asks for
  // Supervisor mode with both interrupts masked, and only its top four bits may arrive.
  reset(kUser);
  cpu.r[0] = 0xF00000D3;  // flags, I, F and Supervisor
  cpu.r[13] = 0x1313;
  arm(0xE129F000);  // MSR cpsr_fc, r0
  EXPECT_EQ(cpu.cpsr(), 0xF0000000u | kUser);
  // If the mode had changed, Supervisor's banked R13 would be in view here.
  EXPECT_EQ(cpu.r[13], 0x1313u);
  arm(0xE121F000);  // MSR cpsr_c, r0
  EXPECT_EQ(cpu.cpsr(), 0xF0000000u | kUser);
  // The immediate 1 rotated right by 4 is 0x10000000, so V stays and N, Z and C are cleared.
  arm(0xE328F201);  // MSR cpsr_f, #0x10000000
  EXPECT_EQ(cpu.cpsr(), 0x10000000u | kUser);
}

TEST_F(InterpreterTest, MsrSwitchesBanks) {
  // IRQ -> FIQ swaps R8-R14; FIQ -> IRQ brings back the values of IRQ mode.
  reset(kIrq);
  // The number names the set and the register: 0x12xx is IRQ's view, 0x11xx the waiting FIQ set. A
  // mix-up shows in the value.
  for (uint32_t k = 8; k < 15; ++k) cpu.r[k] = 0x1200 + k;
  for (uint32_t k = 0; k < 5; ++k) cpu.r8_r12_fiq[k] = 0x1108 + k;
  cpu.bank_r13[1] = 0x110D;
  cpu.bank_r14[1] = 0x110E;
  // Also sets C and both interrupt masks, to check that flags, masks and mode change in one write.
  cpu.r[0] = 0x20000000 | 0xC0 | kFiq;
  const Outcome o = arm(0xE129F000);  // MSR cpsr_fc, r0
  EXPECT_EQ(o.status, armv4t::kInterpNext);
  EXPECT_EQ(o.cycles, 1u);
  EXPECT_EQ(cpu.cpsr(), 0x20000000u | 0xC0 | kFiq);
  for (uint32_t k = 8; k < 15; ++k) EXPECT_EQ(cpu.r[k], 0x1100 + k) << "r" << k;
  // R8 to R12 are shared by the modes other than FIQ, so IRQ's values have to be saved in the
  // common array on the way in.
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(cpu.r8_r12_other[k], 0x1208 + k);
  EXPECT_EQ(cpu.bank_r13[2], 0x120Du);
  EXPECT_EQ(cpu.bank_r14[2], 0x120Eu);

  // Changes the FIQ registers while they are in view, so that the switch back must save these new
  // values and not the ones FIQ was entered with.
  for (uint32_t k = 8; k < 15; ++k) cpu.r[k] = 0xF100 + k;
  cpu.r[0] = kIrq;
  arm(0xE121F000);  // MSR cpsr_c, r0
  for (uint32_t k = 8; k < 15; ++k) EXPECT_EQ(cpu.r[k], 0x1200 + k) << "r" << k;
  EXPECT_EQ(cpu.r8_r12_fiq[4], 0xF10Cu);
  EXPECT_EQ(cpu.bank_r13[1], 0xF10Du);

  // Supervisor -> System saves bank 3 and loads bank 0; System -> User moves nothing.
  reset(kSvc);
  cpu.r[13] = 0x3313;
  cpu.bank_r13[0] = 0x0013;
  cpu.r[0] = kSystem;
  arm(0xE121F000);
  EXPECT_EQ(cpu.r[13], 0x0013u);
  EXPECT_EQ(cpu.bank_r13[3], 0x3313u);
  cpu.r[13] = 0x0A13;
  cpu.r[0] = kUser;
  arm(0xE121F000);
  EXPECT_EQ(cpu.mode, kUser);
  EXPECT_EQ(cpu.r[13], 0x0A13u);
  // User and System use the same R13, so the switch copies nothing. The bank 0 entry stays at its
  // old 0x0013 while that register is live, which means the array must not be read for the current
  // mode.
  EXPECT_EQ(cpu.bank_r13[0], 0x0013u);
}

TEST_F(InterpreterTest, MrsAndMsrOfTheSpsr) {
  reset((kZ << 28) | kIrq);
  // Names System mode with T and flags set, none of which may take effect while the value only
  // sits in the SPSR.
  cpu.r[0] = 0xA000003F;
  arm(0xE16FF000);  // MSR spsr_fsxc, r0
  EXPECT_EQ(cpu.spsr[2], 0xA000003Fu);
  arm(0xE14F1000);  // MRS r1, spsr
  EXPECT_EQ(cpu.r[1], 0xA000003Fu);
  const Outcome o = arm(0xE10F2000);  // MRS r2, cpsr
  EXPECT_EQ(cpu.r[2], (kZ << 28) | kIrq);
  EXPECT_EQ(o.cycles, 1u);
  EXPECT_EQ(cpu.mode, kIrq) << "writing the SPSR does not switch modes";
}

// --- routine timing: the terms a translated routine charges beyond the interpreter's ----------------------

// Distinct bytes per row and region, so a wrong row or region shows: row k, region g holds 10 * (k + 1) + g.
struct WaitTables {
  // Four rows of sixteen regions, in the order N16, S16, N32, S32. The region is the address's top
  // byte, so the cartridge at 0x08000000 is column 8 and its rows hold 18, 28, 38 and 48.
  uint8_t bytes[64];
  WaitTables() {
    for (int k = 0; k < 4; ++k) {
      for (int g = 0; g < 16; ++g) bytes[k * 16 + g] = static_cast<uint8_t>(10 * (k + 1) + g);
    }
  }
  uint32_t n16(uint32_t g) const { return bytes[g]; }
  uint32_t s16(uint32_t g) const { return bytes[16 + g]; }
  uint32_t n32(uint32_t g) const { return bytes[32 + g]; }
  uint32_t s32(uint32_t g) const { return bytes[48 + g]; }
};

// With a table attached, an instruction also pays for its own fetch. That fetch is sequential
// after plain operations, but non-sequential after a load, a store or a multiply. Writing R15 adds
// two fetches at the target, one non-sequential and one sequential, in the width of the state it
// arrives in.
TEST_F(InterpreterTest, RoutineTimingAddsTheOwnFetchAndTheRefill) {
  const WaitTables w;
  struct Case {
    const char* what;
    uint32_t raw;
    bool thumb;
    uint32_t cpsr;
    uint32_t r0;  // value of R0 (a branch target or an address)
    uint32_t extra;
  };
  const uint32_t rom = 8, iwram = 3, ewram = 2;
  // The branch inside ROM adds 48 + 38 + 48 = 134. The return from IRQ into Thumb adds its ARM
  // fetch of 48 and then IWRAM's 16-bit rows, 13 + 23, so 84 in all. A target at 0x12000000 lies
  // past the sixteen columns and must not index the table. TEQP restores the CPSR but leaves R15
  // alone, so no refill follows.
  const Case cases[] = {
      {"ARM data processing: S32 of its own region", 0xE3A01001, false, kSystem, 0, w.s32(rom)},
      {"Thumb data processing: S16", 0x2101, true, kSystem | kT, 0, w.s16(rom)},
      {"ARM load: N32", 0xE5901000, false, kSystem, kRam, w.n32(rom)},
      {"Thumb store: N16", 0x6001, true, kSystem | kT, kRam, w.n16(rom)},
      {"multiply: N32", 0xE0010090, false, kSystem, 3, w.n32(rom)},
      {"failed condition: S32", 0x03A01001, false, kSystem, 0, w.s32(rom)},
      {"condition NV: S32", 0xF3A01001, false, kSystem, 0, w.s32(rom)},
      {"Thumb BL prefix: S16", 0xF000, true, kSystem | kT, 0, w.s16(rom)},
      {"B inside ROM: S32 and the target's N32 + S32", 0xEA000000, false, kSystem, 0, w.s32(rom) + w.n32(rom) + w.s32(rom)},
      {"BX to Thumb EWRAM: the target's 16-bit rows", 0xE12FFF10, false, kSystem, 0x02000001,
       w.s32(rom) + w.n16(ewram) + w.s16(ewram)},
      {"BX above 0x0FFFFFFF: no refill", 0xE12FFF10, false, kSystem, 0x12000000, w.s32(rom)},
      {"MOV PC, R0 into IWRAM", 0xE1A0F000, false, kSystem, 0x03000010, w.s32(rom) + w.n32(iwram) + w.s32(iwram)},
      {"LDR PC: N32 and the refill", 0xE590F000, false, kSystem, kCode, w.n32(rom) + w.n32(iwram) + w.s32(iwram)},
      {"MOVS PC, R0 from IRQ into Thumb: refill in the restored state", 0xE1B0F000, false, kIrq, 0x03000020,
       w.s32(rom) + w.n16(iwram) + w.s16(iwram)},
      {"TEQP restores the CPSR without a refill", 0xE130F000, false, kIrq, 0, w.s32(rom)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t plain = 0;
    uint32_t timed = 0;
    // Runs the instruction once without a table and once with it. The difference cancels the
    // interpreter's own cycles, so only the added terms are compared.
    for (const uint8_t* tables : {static_cast<const uint8_t*>(nullptr), w.bytes}) {
      reset(c.cpsr, kRom);
      bus.write32(kRam, kCode);   // what LDR PC loads
      bus.write32(kCode, kCode);  // where it lands
      // Read only by the rows that start in IRQ mode; its T bit makes the refill use the 16-bit
      // rows.
      cpu.spsr[2] = kSystem | kT;
      cpu.r[0] = c.r0;
      cpu.routine_timing = tables;
      const Outcome o = c.thumb ? thumb(static_cast<uint16_t>(c.raw)) : arm(c.raw);
      (tables ? timed : plain) = o.cycles;
    }
    EXPECT_EQ(timed - plain, c.extra);
  }
}

// --- handlers by form: each does what interp_execute does ------------------------------------------------

// Notes every bus call in order and answers reads with a value made from the address, so two runs of the
// same instruction can be compared call by call.
class RecordingBus : public armv4t::Bus {
 public:
  // One bus call in the order it was made. For a cycle query, value holds 1 if the access was
  // sequential and 0 if not, so that flag is compared as well.
  struct Call {
    char op;  // 'r' read, 'w' write, 'c' access_cycles
    uint8_t width;
    uint32_t address;
    uint32_t value;
    bool operator==(const Call&) const = default;
  };

  uint8_t read8(uint32_t address) override { return static_cast<uint8_t>(read(address, 1)); }
  uint16_t read16(uint32_t address) override { return static_cast<uint16_t>(read(address, 2)); }
  uint32_t read32(uint32_t address) override { return read(address, 4); }
  // Writes are recorded but not kept: a later read of the address still returns the computed
  // value. That is enough here, since both runs see the same answers.
  void write8(uint32_t address, uint8_t value) override { calls.push_back({'w', 1, address, value}); }
  void write16(uint32_t address, uint16_t value) override { calls.push_back({'w', 2, address, value}); }
  void write32(uint32_t address, uint32_t value) override { calls.push_back({'w', 4, address, value}); }
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    // Recording the query means that two paths with equal totals still differ if they ask in
    // another order or for another address.
    calls.push_back({'c', width, address, sequential ? 1u : 0u});
    // Region, width and sequence all change the cost, so a wrong argument usually changes the
    // total too. A non-sequential word in EWRAM costs 1 + 2 + 4 + 2 = 9.
    return 1 + ((address >> 24) & 7) + width + (sequential ? 0 : 2);
  }

  std::vector<Call> calls;

 private:
  uint32_t read(uint32_t address, uint8_t width) {
    // Multiplying by an odd number and applying XOR are both reversible in 32 bits, so two
    // different addresses never give the same full value.
    const uint32_t value = (address * 0x9E3779B1u) ^ 0x8421F00Fu;  // top bits of both signs
    calls.push_back({'r', width, address, value});
    return value;
  }
};

// Runs `insn` from `start` through its handler and through interp_execute; any difference in status,
// cycles, state or bus calls fails.
void expect_handler_matches_general(const DecodedInsn& insn, const Interpreter& start, const char* what) {
  // Both runs start from copies and use separate buses, so neither can influence the other.
  Interpreter general = start;
  Interpreter handled = start;
  RecordingBus general_bus;
  RecordingBus handled_bus;
  uint32_t general_cycles = 0xDEADBEEF;
  uint32_t handled_cycles = 0xDEADBEEF;
  const int general_status = general.interp_execute(general_bus, insn, &general_cycles);
  // Calls the handler directly, as a plain function taking the CPU as its first argument. The
  // condition and the advance of R15 are therefore the handler's own work, as the comparison of
  // the full state requires.
  const int handled_status = Interpreter::handler_for(insn)(handled, handled_bus, insn, handled_cycles);
  // A fatal failure here leaves only this helper. Callers that loop have to ask HasFatalFailure
  // themselves.
  ASSERT_EQ(handled_status, general_status) << what << std::hex << " raw " << insn.raw << " cpsr " << start.cpsr();
  ASSERT_EQ(handled_cycles, general_cycles) << what << std::hex << " raw " << insn.raw << " cpsr " << start.cpsr();
  ASSERT_TRUE(same_state(handled, general)) << what << std::hex << " raw " << insn.raw << " cpsr " << start.cpsr();
  ASSERT_TRUE(handled_bus.calls == general_bus.calls) << what << std::hex << " raw " << insn.raw;
}

// Tells whether an instruction has a handler other than the general one. For a form without one
// the comparison says little, so the table test checks this separately.
bool is_specialised(const DecodedInsn& insn) {
  return Interpreter::handler_for(insn) != &Interpreter::execute_general;
}

// Register values that reach the shifter's edges (amounts 0, 31, 32, 33, 256), the carry and overflow
// edges, and misaligned addresses.
constexpr uint32_t kEdgeValues[16] = {0,          1,          0x80000000, 0xFFFFFFFF, 32,         33,
                                      0x7FFFFFFF, 0x02000040, 0x02000086, 0x100,      31,         0x02000101,
                                      3,          0x08000200, 0x03000041, 0x08000100};

// Lists one or more words for each handler form together with whether a special handler is
// expected. Using R15 as an operand or destination, the User-bank transfers, an empty list, SWI
// and undefined words are expected to stay on the general path; direct branches are not, although
// they write R15.
TEST(InterpreterForms, EachFormAgainstTheGeneralPath) {
  struct Case {
    const char* what;
    uint32_t raw;
    bool thumb;
    bool specialised;
  };
  // Registers as kEdgeValues: r4 = 32, r5 = 33, r7/r8/r11 RAM addresses (r8 halfword-, r11 byte-misaligned),
  // r9 = 256 (low byte 0), r10 = 31, r12 = 3, r13 a ROM address, r14 odd (a Thumb return).
  const Case cases[] = {
      {"add imm", 0xE2810001, false, true},
      {"adds imm", 0xE2910001, false, true},
      {"subs imm to zero", 0xE2510001, false, true},
      {"rsbs imm", 0xE27200FF, false, true},
      {"adcs imm", 0xE2B20000, false, true},
      {"sbcs imm", 0xE2D20001, false, true},
      {"rscs imm", 0xE2F20001, false, true},
      {"cmp imm", 0xE3520000, false, true},
      {"cmn overflow", 0xE3760001, false, true},
      {"tst imm", 0xE3120001, false, true},
      {"teq rotated imm: carry from the rotation", 0xE33304FF, false, true},
      {"movs rotated imm", 0xE3B004FF, false, true},
      {"mvns imm", 0xE3F00000, false, true},
      {"ands unrotated imm: carry kept", 0xE21200FF, false, true},
      {"orrs imm", 0xE3920102, false, true},
      {"bics imm", 0xE3D300FF, false, true},
      {"rsbne", 0x1263300F, false, true},
      {"mvnls", 0x93E01027, false, true},
      {"movhi", 0x83A01028, false, true},
      {"movnv", 0xF3A01028, false, true},
      {"addges", 0xA0910002, false, true},
      {"adds reg", 0xE0910002, false, true},
      {"cmp reg", 0xE1500003, false, true},
      {"movs reg: carry kept", 0xE1B00001, false, true},
      {"lslne imm", 0x11A03803, false, true},
      {"movs lsr #16", 0xE1B00821, false, true},
      {"movs lsr #32", 0xE1B00021, false, true},
      {"movs asr #32", 0xE1B00042, false, true},
      {"movs rrx", 0xE1B00062, false, true},
      {"movs ror #1", 0xE1B000E2, false, true},
      {"ands with lsr #16", 0xE0110821, false, true},
      {"adcs with asr #6", 0xE0B00342, false, true},
      {"rscs with ror #8", 0xE0F00462, false, true},
      {"movs lsl by 32", 0xE1B00412, false, true},
      {"movs lsl by 33", 0xE1B00512, false, true},
      {"movs lsr by 32", 0xE1B00432, false, true},
      {"movs asr by 33", 0xE1B00552, false, true},
      {"movs ror by 256: low byte 0", 0xE1B00972, false, true},
      {"movs ror by 31", 0xE1B00A72, false, true},
      {"adds lsl by 3", 0xE0900C13, false, true},
      {"teq lsr by 32", 0xE1300432, false, true},
      {"add from pc", 0xE28F0004, false, false},
      {"mov from pc", 0xE1A0000F, false, false},
      {"add pc first operand, shift by register", 0xE08F0112, false, false},
      {"mov pc shifted by register", 0xE1A0021F, false, false},
      {"shift amount in pc", 0xE1A00F10, false, false},
      {"mov pc, lr", 0xE1A0F00E, false, false},
      {"movs pc, lr", 0xE1B0F00E, false, false},
      {"cmp pc", 0xE15F0000, false, false},
      {"cmp with rd 15", 0xE150F001, false, false},
      {"b", 0xEA000004, false, true},
      {"bne back", 0x1AFFFFF6, false, true},
      {"bl", 0xEB000010, false, true},
      {"bleq", 0x0B000010, false, true},
      {"bx lr into Thumb", 0xE12FFF1E, false, true},
      {"bx r0", 0xE12FFF10, false, true},
      {"bxeq lr", 0x012FFF1E, false, true},
      {"bx pc", 0xE12FFF1F, false, false},
      {"strb pre-indexed with write-back", 0xE5E71001, false, true},
      {"strh pre-indexed with write-back", 0xE1E730B2, false, true},
      {"str negative offset", 0xE5076004, false, true},
      {"str misaligned", 0xE58B3000, false, true},
      {"str to rom-like region", 0xE58D3000, false, true},
      {"ldr misaligned: rotated", 0xE59B0000, false, true},
      {"ldr post-indexed", 0xE4970004, false, true},
      {"ldrb pre-indexed down with write-back", 0xE57B0001, false, true},
      {"ldrh odd address", 0xE1DB00B0, false, true},
      {"ldrsh odd address", 0xE1DB00F0, false, true},
      {"ldrsh even address", 0xE1D800F0, false, true},
      {"ldrsb", 0xE1D800D1, false, true},
      {"ldr into its base: no write-back", 0xE5B77004, false, true},
      {"ldrb register offset", 0xE7D7000C, false, true},
      {"ldr register offset lsl #2", 0xE797010C, false, true},
      {"str register offset down lsr #1", 0xE70700AC, false, true},
      {"ldr register offset rrx", 0xE797006C, false, true},
      {"ldrne", 0x15970000, false, true},
      {"ldrh register offset down", 0xE11700BC, false, true},
      {"ldr from pc", 0xE59F0004, false, false},
      {"ldr into pc", 0xE597F000, false, false},
      {"str pc", 0xE587F000, false, false},
      {"ldr with pc offset", 0xE797000F, false, false},
      {"mul", 0xE0000291, false, true},
      {"muls", 0xE0100393, false, true},
      {"mla", 0xE0203291, false, true},
      {"mlas", 0xE0303291, false, true},
      {"umull", 0xE0810392, false, true},
      {"umlals", 0xE0B10392, false, true},
      {"smull", 0xE0C10392, false, true},
      {"smlals", 0xE0F10392, false, true},
      {"umull into one register", 0xE0800392, false, true},
      {"mulne", 0x10000291, false, true},
      {"mul into pc", 0xE00F0291, false, false},
      {"mul by pc", 0xE0000F91, false, false},
      {"push", 0xE92D4030, false, true},
      {"pop", 0xE8BD4030, false, true},
      {"ldmia with its base in the list: no write-back", 0xE8B700C1, false, true},
      {"stmdb with its base second: the new base stored", 0xE92700C1, false, true},
      {"stmia with its base lowest: the old base stored", 0xE8A70180, false, true},
      {"ldmda misaligned base", 0xE83B000F, false, true},
      {"stmib no write-back", 0xE98B000F, false, true},
      {"ldmne", 0x18B7000F, false, true},
      {"pop into pc", 0xE8BD8030, false, false},
      {"stm with pc", 0xE92D8000, false, false},
      {"ldm user bank", 0xE8D70003, false, false},
      {"stm user bank", 0xE8C70003, false, false},
      {"ldm empty list", 0xE8B70000, false, false},
      {"ldm from pc", 0xE89F0003, false, false},
      {"swi", 0xEF000005, false, false},
      {"undefined", 0xE7F000F0, false, false},
      {"thumb adds imm3", 0x1C48, true, true},
      {"thumb subs reg", 0x1A88, true, true},
      {"thumb movs imm", 0x2080, true, true},
      {"thumb cmp imm", 0x2A00, true, true},
      {"thumb lsls #16", 0x0408, true, true},
      {"thumb lsrs #32", 0x0808, true, true},
      {"thumb asrs #32", 0x1008, true, true},
      {"thumb lsls by register", 0x4088, true, true},
      {"thumb rors by register", 0x41E0, true, true},
      {"thumb adcs", 0x4148, true, true},
      {"thumb sbcs", 0x4188, true, true},
      {"thumb negs", 0x4248, true, true},
      {"thumb muls: multiplier is the old rd", 0x4348, true, true},
      {"thumb mvns", 0x43C8, true, true},
      {"thumb cmp reg", 0x4288, true, true},
      {"thumb add high register", 0x4448, true, true},
      {"thumb sub sp", 0xB082, true, true},
      {"thumb mov pc, lr", 0x46F7, true, false},
      {"thumb add pc as operand", 0x4478, true, false},
      {"thumb add rd, pc, #imm", 0xA001, true, false},
      {"thumb cmp pc, lr", 0x45F7, true, false},
      {"thumb beq", 0xD0FE, true, true},
      {"thumb b", 0xE7FE, true, true},
      {"thumb bx lr", 0x4770, true, true},
      {"thumb bx r1", 0x4708, true, true},
      {"thumb bx pc", 0x4778, true, false},
      {"thumb strb imm", 0x7038, true, true},
      {"thumb ldrh imm", 0x8878, true, true},
      {"thumb ldrb register offset", 0x5CF8, true, true},
      {"thumb ldrsh register offset", 0x5EF8, true, true},
      {"thumb ldr sp-relative", 0x9801, true, true},
      {"thumb ldr imm", 0x6838, true, true},
      {"thumb ldr pc-relative", 0x4801, true, false},
      {"thumb bl prefix", 0xF000, true, false},
      {"thumb pop into pc", 0xBD10, true, false},
      {"thumb pop", 0xBC10, true, true},
      {"thumb push with lr", 0xB510, true, true},
      {"thumb ldmia", 0xCF0F, true, true},
      {"thumb stmia with its base in the list", 0xC781, true, true},
  };
  const WaitTables waits;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedInsn insn = c.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(c.raw), kRom)
                                     : armv4t::decode_arm(c.raw, kRom);
    // Pins the choice of handler. If a form fell back to the general path, the comparison below
    // would still pass and the loss would go unnoticed.
    EXPECT_EQ(is_specialised(insn), c.specialised);
    // System has no SPSR and IRQ has one. With sixteen flag patterns and the table on or off, a
    // row runs 2 * 16 * 2 = 64 times.
    for (const uint32_t mode : {kSystem, kIrq}) {
      for (uint32_t nzcv_bits = 0; nzcv_bits < 16; ++nzcv_bits) {
        for (const uint8_t* tables : {static_cast<const uint8_t*>(nullptr), waits.bytes}) {
          Interpreter start;
          start.set_cpsr((nzcv_bits << 28) | mode | (c.thumb ? kT : 0u));
          // Comes after set_cpsr, so a change of bank cannot move these values out of view.
          std::memcpy(start.r, kEdgeValues, sizeof start.r);
          // Has to replace the last edge value: the instruction was decoded for kRom, and R15 must
          // agree with that address.
          start.r[15] = kRom;
          start.spsr[2] = kSystem | kT | 0x60000000u;
          start.routine_timing = tables;
          expect_handler_matches_general(insn, start, c.what);
        }
      }
    }
  }
}

// Every Thumb halfword and a spread of ARM words under every condition, from random registers mixed with
// edge values, random flags and modes, with and without routine timing.
TEST(InterpreterForms, RandomInstructionsAgainstTheGeneralPath) {
  constexpr uint32_t kModes[] = {kUser, kFiq, kIrq, kSvc, kSystem};
  // The seed is fixed, so a failure repeats on the next run. Adding or reordering draws changes
  // all the cases after that point.
  test_support::XorShift32 next_random{0x2545F491u};
  const WaitTables waits;
  // Decodes at the address that later goes into R15, then builds a random starting state. Modes
  // are drawn from the five listed ones, never from raw bits, so the CPU does not start in a mode
  // that does not exist.
  const auto check = [&](uint32_t raw, bool thumb) {
    const uint32_t at = (next_random() & 1) ? kRom + 0x40 : kCode + 0x40;
    const DecodedInsn insn =
        thumb ? armv4t::decode_thumb(static_cast<uint16_t>(raw), at) : armv4t::decode_arm(raw, at);
    Interpreter start;
    start.set_cpsr(kModes[next_random() % 5] | (next_random() & 0xF0000000u) | (thumb ? kT : 0u));
    for (uint32_t n = 0; n < 15; ++n) {
      const uint32_t pick = next_random();
      // About one register in four takes an edge value. Purely random words would rarely give
      // shift amounts such as 32 or 33.
      start.r[n] = (pick & 3) == 0 ? kEdgeValues[(pick >> 2) & 15] : next_random();
    }
    start.r[15] = at;
    // T is random as well, so exception returns go to both states.
    for (uint32_t& spsr : start.spsr) spsr = kModes[next_random() % 5] | (next_random() & 0xF0000020u);
    start.routine_timing = (next_random() & 1) ? waits.bytes : nullptr;
    expect_handler_matches_general(insn, start, thumb ? "thumb" : "arm");
  };
  // The 65536 halfwords are few enough to try them all; ARM words can only be sampled.
  for (uint32_t half = 0; half < 0x10000; ++half) {
    check(half, true);
    // The assertion ends the helper but not this loop. Without the test for it, one broken handler
    // would print thousands of failures.
    if (testing::Test::HasFatalFailure()) return;
  }
  for (int i = 0; i < 300000; ++i) {
    // The condition field is random too, so many of these words are skipped, which compares the
    // failing path of the handlers as well.
    check(next_random(), false);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
