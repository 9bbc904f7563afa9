/*
 * Checks the text that disassemble() makes from a decoded record. Most tests pass raw words
 * through the real decoder first, by way of expect_lines, so a decoder change can fail them too.
 * The last test builds records by hand to reach output that decoding doesn't lead to. A line
 * consists of the address, A or T for the instruction set, the name with its suffixes, and the
 * operands.
 */
#include "armv4t/disassembler.h"

#include <gtest/gtest.h>

#include "armv4t/decoder.h"

namespace armv4t {
namespace {

struct Line {
  uint32_t raw;
  const char* text;
  uint32_t address = 0x08000000;
};

// Decodes each word at its own address and compares the full line, blanks included. A mismatch
// reports the word in hex and the loop goes on.
void expect_lines(bool thumb, std::initializer_list<Line> lines) {
  for (const Line& line : lines) {
    const DecodedInsn insn = thumb ? decode_thumb(static_cast<uint16_t>(line.raw), line.address)
                                   : decode_arm(line.raw, line.address);
    EXPECT_EQ(disassemble(insn), line.text) << std::hex << line.raw;
  }
}

// The condition comes before the S suffix, and 14 adds nothing. Compares show their S as well, as
// in cmps, because the suffix follows the record's flag. Branches print the finished target: at
// 0xFFFFFFF0 an offset of 0 gives 0xfffffff8.
TEST(Disassembler, HeadShowsAddressSetNameConditionAndS) {
  expect_lines(false, {
                          {0xEAFFFFFE, "08000000 A b 0x08000000"},
                          {0x0AFFFFFE, "08000000 A beq 0x08000000"},
                          {0x8AFFFFFE, "08000000 A bhi 0x08000000"},
                          {0xDAFFFFFE, "08000000 A ble 0x08000000"},
                          {0xFAFFFFFE, "08000000 A bnv 0x08000000"},
                          {0xE1B00001, "08000000 A movs r0,r1"},
                          {0xE3510001, "08000000 A cmps r1,#0x1"},
                          {0xEB000000, "fffffff0 A bl 0xfffffff8", 0xFFFFFFF0},
                      });
  expect_lines(true, {
                         {0xD1FE, "08000000 T bne 0x08000000"},
                         {0xE7FE, "00000100 T b 0x00000100", 0x100},
                     });
}

// A left shift by 0 is not printed. For lsr and asr the stored 0, which means 32, is printed as it
// stands, so mvn r0,r1,asr #0 shifts by 32.
TEST(Disassembler, DataProcessingOperands) {
  expect_lines(false, {
                          {0xE1A00001, "08000000 A mov r0,r1"},
                          {0xE1A00101, "08000000 A mov r0,r1,lsl #2"},
                          {0xE1A00061, "08000000 A mov r0,r1,rrx"},
                          {0xE1E00041, "08000000 A mvn r0,r1,asr #0"},
                          {0xE0810312, "08000000 A add r0,r1,r2,lsl r3"},
                          {0xE1310372, "08000000 A teqs r1,r2,ror r3"},
                          {0xE3B004FF, "08000000 A movs r0,#0xff000000"},
                          {0xE2412001, "08000000 A sub r2,r1,#0x1"},
                          {0xE1A0F00E, "08000000 A mov r15,r14"},
                      });
  expect_lines(true, {
                         {0x0800, "08000000 T movs r0,r0,lsr #0"},
                         {0x40C8, "08000000 T movs r0,r0,lsr r1"},
                         {0x4240, "08000000 T rsbs r0,r0,#0x0"},
                         {0x46F7, "08000000 T mov r15,r14"},
                         {0x45F7, "08000000 T cmps r15,r14"},
                         {0xA001, "08000000 T add r0,r15,#0x4"},
                         {0xB082, "08000000 T sub r13,r13,#0x8"},
                     });
}

// The second half of a long call has no target in its record, so it prints as 0x00000000.
TEST(Disassembler, BranchesAndExchange) {
  expect_lines(false, {{0xE12FFF1E, "08000000 A bx r14"}});
  expect_lines(true, {
                         {0x4770, "08000000 T bx r14"},
                         {0xF000, "08000000 T bl.hi 0x08000004"},
                         {0xF800, "08000002 T bl.lo 0x00000000", 0x08000002},
                     });
}

// The exclamation mark belongs to pre-indexed writeback. Post-indexed records have the writeback
// flag too, so the printer must also look at pre_index: 0xE4810004 ends in #0x4 without a mark. An
// immediate offset of 0 is left out in both forms.
TEST(Disassembler, SingleTransfers) {
  expect_lines(false, {
                          {0xE5310004, "08000000 A ldr r0,[r1,#-0x4]!"},
                          {0xE6910002, "08000000 A ldr r0,[r1],+r2"},
                          {0xE5910000, "08000000 A ldr r0,[r1]"},
                          {0xE4910000, "08000000 A ldr r0,[r1]"},
                          {0xE7410102, "08000000 A strb r0,[r1,-r2]"},
                          {0xE4810004, "08000000 A str r0,[r1],#0x4"},
                          {0xE4010FFF, "08000000 A str r0,[r1],#-0xfff"},
                          {0xE1D104B4, "08000000 A ldrh r0,[r1,#0x44]"},
                          {0xE1B100D2, "08000000 A ldrsb r0,[r1,+r2]!"},
                      });
  expect_lines(true, {
                         {0x4801, "08000000 T ldr r0,[r15,#0x4]"},
                         {0x5A88, "08000000 T ldrh r0,[r1,+r2]"},
                         {0x7848, "08000000 T ldrb r0,[r1,#0x1]"},
                     });
}

// Writeback is printed before the user bank mark, giving r0!^. The list is spelled out register by
// register without ranges, and an empty one still prints its braces.
TEST(Disassembler, BlockTransfers) {
  expect_lines(
      false, {
                 {0xE8BD8001, "08000000 A ldm r13!,{r0,r15}"},
                 {0xE8D08000, "08000000 A ldm r0^,{r15}"},
                 {0xE8E0FFFF, "08000000 A stm r0!^,{r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15}"},
                 {0xE92D4010, "08000000 A stm r13!,{r4,r14}"},
             });
  expect_lines(true, {
                         {0xB510, "08000000 T stm r13!,{r4,r14}"},
                         {0xBC00, "08000000 T ldm r13!,{}"},
                         {0xC803, "08000000 T ldm r0!,{r0,r1}"},
                     });
}

// Long multiplies, swaps and undefined words show the raw word in eight hex digits in place of
// operands. An undefined word keeps its condition suffix, as in UNDeq.
TEST(Disassembler, MultipliesSwapsAndRawForms) {
  expect_lines(false, {
                          {0xE0010392, "08000000 A mul r1,r2,r3"},
                          {0xE0314392, "08000000 A mlas r1,r2,r3,r4"},
                          {0xE0814392, "08000000 A umull raw=0xe0814392"},
                          {0xE0F14392, "08000000 A smlals raw=0xe0f14392"},
                          {0xE1020091, "08000000 A swp raw=0xe1020091"},
                          {0xE1425091, "08000000 A swpb raw=0xe1425091"},
                          {0xEE000010, "08000000 A UND raw=0xee000010"},
                          {0x0E000010, "08000000 A UNDeq raw=0x0e000010"},
                      });
  expect_lines(true, {
                         {0x435A, "08000000 T muls r2,r2,r3"},
                         {0xE800, "08000000 T UND raw=0x0000e800"},
                     });
}

// The mask letters run from the lowest bit up: c, x, s, f. Mask 9 has bits 0 and 3 and prints cf;
// mask 0 leaves the underscore with nothing after it.
TEST(Disassembler, SoftwareInterruptsAndStatusRegisters) {
  expect_lines(false, {
                          {0xEF123456, "08000000 A swi #0x123456"},
                          {0xE10F0000, "08000000 A mrs r0,cpsr"},
                          {0xE14F1000, "08000000 A mrs r1,spsr"},
                          {0xE16FF000, "08000000 A msr spsr_cxsf,r0"},
                          {0xE120F000, "08000000 A msr cpsr_,r0"},
                          {0xE129F003, "08000000 A msr cpsr_cf,r3"},
                          {0xE322F0FF, "08000000 A msr cpsr_x,#0xff"},
                          {0xE328F20F, "08000000 A msr cpsr_f,#0xf0000000"},
                      });
  expect_lines(true, {{0xDF05, "08000000 T swi #0x5"}});
}

// Records no decoder makes still print something sensible.
TEST(Disassembler, HandBuiltRecords) {
  // The braces zero the record. The condition has to be set by hand, since 0 would print as eq.
  DecodedInsn blx{};
  blx.kind = kOpBlx;
  blx.rm = 3;
  blx.cond = 14;
  EXPECT_EQ(disassemble(blx), "00000000 A blx r3");

  DecodedInsn odd_shift{};
  odd_shift.kind = kOpMov;
  odd_shift.op2.is_register = 1;
  // Shift type 7 has no name. The printer must show a question mark and still print the amount.
  odd_shift.op2.shift = {1, 7, 0, 3};
  odd_shift.cond = 14;
  EXPECT_EQ(disassemble(odd_shift), "00000000 A mov r0,r1,? #3");

  // The undefined flag stays 0 here, so kind 0 alone must be enough to print UND.
  DecodedInsn plain_und{};
  plain_und.raw = 0x1234;
  plain_und.thumb = 1;
  plain_und.cond = 14;
  EXPECT_EQ(disassemble(plain_und), "00000000 T UND raw=0x00001234");

  DecodedInsn unknown{};
  unknown.kind = kOpLastKind + 1;
  unknown.cond = 14;
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  // What follows the question mark is left open.
  EXPECT_EQ(disassemble(unknown).rfind("00000000 A ? ", 0), 0u);
}

}  // namespace
}  // namespace armv4t
