/*
 * Checks the ARM and Thumb decoders by decoding known instruction words and comparing the whole
 * resulting record with an expected text. The table tests go through expect_cases, which has
 * decode_dirty fill a record with garbage, decode into it and hand it to fields() for printing, so
 * a wrong, stray or uncleared field changes the text. Sweeps over pseudo-random ARM words and the
 * full Thumb range decode each word over two different backgrounds and require equal results.
 * Other tests pin down single rules such as immediate rotation, wrapping branch targets and kind
 * names. The tests share no state, so they can run in any order.
 */
#include "armv4t/decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace armv4t {
namespace {

// Every field of the record but address, thumb and raw, in record order, zeros left out, so a
// stray field shows up in the text. `cond` is left out when it is 14 (always).
std::string fields(const DecodedInsn& d) {
  // Fields are appended in a fixed order and the expected strings are compared whole, so moving a
  // line below breaks every case that prints both fields.
  std::string out;
  // A zero prints nothing, so a name missing from an expected string is itself a check that the
  // field is 0. Register r0 vanishes the same way: a base of r0 shows no mem.rn.
  auto num = [&out](const char* name, uint32_t value) {
    if (value == 0) return;
    // The longest name, mem.register_offset, has 19 characters; with a blank, an equals sign, ten
    // digits and the terminator that makes 32 bytes, so nothing is cut off.
    char text[48];
    std::snprintf(text, sizeof text, "%s%s=%u", out.empty() ? "" : " ", name, value);
    out += text;
  };
  auto hex = [&out](const char* name, uint32_t value) {
    if (value == 0) return;
    char text[48];
    std::snprintf(text, sizeof text, "%s%s=0x%x", out.empty() ? "" : " ", name, value);
    out += text;
  };
  // A clean 1 prints as the bare name. Any other nonzero value goes through num, so a link flag
  // left at the 0xA5 fill shows as link=165 and can't pass for a set flag.
  auto flag = [&out, &num](const char* name, uint8_t value) {
    if (value == 1) {
      if (!out.empty()) out += ' ';
      out += name;
    } else {
      num(name, value);
    }
  };
  // Tested against 14 and not 0, because condition 0 is a real one (EQ) and has to show up as
  // cond=0.
  if (d.cond != 14) {
    if (!out.empty()) out += ' ';
    out += "cond=" + std::to_string(d.cond);
  }
  num("kind", d.kind);
  flag("set_flags", d.set_flags);
  num("rd", d.rd);
  num("rn", d.rn);
  num("rs", d.rs);
  num("rm", d.rm);
  flag("op2.is_register", d.op2.is_register);
  hex("op2.imm", d.op2.imm);
  num("op2.imm_carry", d.op2.imm_carry);
  num("op2.rm", d.op2.shift.rm);
  num("op2.type", d.op2.shift.type);
  flag("op2.by_register", d.op2.shift.by_register);
  num("op2.amount", d.op2.shift.amount);
  num("mem.rn", d.mem.rn);
  flag("mem.pre_index", d.mem.pre_index);
  flag("mem.up", d.mem.up);
  flag("mem.writeback", d.mem.writeback);
  flag("mem.byte", d.mem.byte);
  flag("mem.register_offset", d.mem.register_offset);
  hex("mem.offset_imm", d.mem.offset_imm);
  num("mem.rm", d.mem.shift.rm);
  num("mem.type", d.mem.shift.type);
  flag("mem.by_register", d.mem.shift.by_register);
  num("mem.amount", d.mem.shift.amount);
  num("block.rn", d.block.rn);
  flag("block.pre_index", d.block.pre_index);
  flag("block.up", d.block.up);
  flag("block.user_bank", d.block.user_bank);
  flag("block.writeback", d.block.writeback);
  flag("block.load", d.block.load);
  hex("block.reg_list", d.block.reg_list);
  hex("branch_target", d.branch_target);
  flag("link", d.link);
  flag("exchange", d.exchange);
  hex("swi_comment", d.swi_comment);
  num("psr_mask", d.psr_mask);
  flag("use_spsr", d.use_spsr);
  flag("is_branch", d.is_branch);
  flag("is_call", d.is_call);
  flag("is_return", d.is_return);
  flag("is_indirect", d.is_indirect);
  flag("writes_pc", d.writes_pc);
  flag("undefined", d.undefined);
  return out;
}

// Decodes into a record full of garbage, so a field the decoder forgets to clear shows.
DecodedInsn decode_dirty(bool thumb, uint32_t raw, uint32_t address, uint8_t garbage = 0xA5) {
  DecodedInsn insn;
  // Done before decoding, so a field the decoder doesn't write keeps the fill. The default 0xA5 is
  // neither 0 nor 1, which makes a leftover flag visible in fields().
  std::memset(&insn, garbage, sizeof insn);
  if (thumb) {
    // A Thumb instruction is 16 bits wide. The cast drops the upper half, so a Thumb case with a
    // larger raw value would fail the raw comparison in expect_cases.
    decode_thumb(static_cast<uint16_t>(raw), address, insn);
  } else {
    decode_arm(raw, address, insn);
  }
  return insn;
}

// One row of a table, filled by position: instruction word, expected fields() text and, where the
// place matters, an address. Most rows keep the default address, so their branch targets are
// relative to 0x08000000.
struct Case {
  uint32_t raw;
  const char* expected;
  uint32_t address = 0x08000000;
};

// Decodes every row in the given instruction set and compares the record in two parts: the three
// fields that fields() leaves out are checked one by one, the rest as a single string. EXPECT is
// used so that one bad row doesn't hide the rows after it.
void expect_cases(bool thumb, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const DecodedInsn insn = decode_dirty(thumb, c.raw, c.address);
    // The trace lasts until the end of this loop pass, so a failure in any of the four checks
    // below names the instruction set and word that caused it.
    SCOPED_TRACE(testing::Message() << (thumb ? "thumb 0x" : "arm 0x") << std::hex << c.raw);
    EXPECT_EQ(insn.address, c.address);
    EXPECT_EQ(insn.raw, c.raw);
    EXPECT_EQ(insn.thumb, thumb ? 1 : 0);
    EXPECT_EQ(fields(insn), c.expected);
  }
}

// A branch target is the address plus 8 plus the sign-extended 24-bit offset times 4. For
// 0x1AFFFFFD at 0x08000010 the offset is -3, so 0x08000010 + 8 - 12 gives 0x0800000c. BX has no
// target in the record, since it depends on a register; it is marked is_indirect, and is_return is
// added when that register is r14. BX doesn't set writes_pc.
TEST(ArmDecoder, BranchesAndSoftwareInterrupts) {
  expect_cases(false, {
                          {0xE12FFF1E, "kind=19 rm=14 exchange is_branch is_return is_indirect"},
                          {0xE12FFF13, "kind=19 rm=3 exchange is_branch is_indirect"},
                          {0x012FFF10, "cond=0 kind=19 exchange is_branch is_indirect"},
                          {0xEAFFFFFE, "kind=17 branch_target=0x8000000 is_branch"},
                          {0xEB000000, "kind=18 branch_target=0x8000008 link is_branch is_call"},
                          {0x1AFFFFFD, "cond=1 kind=17 branch_target=0x800000c is_branch", 0x08000010},
                          {0xEB7FFFFF, "kind=18 branch_target=0xa000004 link is_branch is_call"},
                          {0xEF123456, "kind=41 swi_comment=0x123456"},
                          {0x0F000001, "cond=0 kind=41 swi_comment=0x1"},
                      });
}

// Flow flags need both a load and bit 15 in the list: 0xE8BD8000 loads r15 and is a return, while
// 0xE8C0FFFF stores r15 with the other registers and stays plain. In ARM state the return mark
// doesn't depend on the base, as 0xE8D08000 with base r0 shows.
TEST(ArmDecoder, BlockTransfers) {
  expect_cases(false,
               {
                   {0xE8BD8000,
                    "kind=31 block.rn=13 block.up block.writeback block.load block.reg_list=0x8000 is_branch "
                    "is_return "
                    "is_indirect writes_pc"},
                   {0xE92D4010, "kind=32 block.rn=13 block.pre_index block.writeback block.reg_list=0x4010"},
                   {0xE8900003, "kind=31 block.up block.load block.reg_list=0x3"},
                   {0xE9100003, "kind=31 block.pre_index block.load block.reg_list=0x3"},
                   {0xE8D08000,
                    "kind=31 block.up block.user_bank block.load block.reg_list=0x8000 is_branch is_return "
                    "is_indirect "
                    "writes_pc"},
                   {0xE8C0FFFF, "kind=32 block.up block.user_bank block.reg_list=0xffff"},
               });
}

// Post-indexed forms always change the base, so the record has mem.writeback even when the W bit
// is clear: 0xE4810004 has both P and W clear and still expects it. A shift of type 3 with amount
// 0 is stored as type 4 (RRX), as in 0xE7D10062. Loading r15 counts as an indirect branch but not
// as a return; storing r15 has no effect on flow.
TEST(ArmDecoder, SingleTransfers) {
  expect_cases(
      false,
      {
          {0xE5910004, "kind=23 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x4"},
          {0xE5310004, "kind=23 mem.rn=1 mem.pre_index mem.writeback mem.offset_imm=0x4"},
          {0xE4810004, "kind=24 mem.rn=1 mem.up mem.writeback mem.offset_imm=0x4"},
          {0xE5D10FFF, "kind=25 mem.rn=1 mem.pre_index mem.up mem.byte mem.offset_imm=0xfff"},
          {0xE6910002, "kind=23 mem.rn=1 mem.up mem.writeback mem.register_offset mem.rm=2"},
          {0xE7C10102,
           "kind=26 mem.rn=1 mem.pre_index mem.up mem.byte mem.register_offset mem.rm=2 mem.amount=2"},
          {0xE7D10062,
           "kind=25 mem.rn=1 mem.pre_index mem.up mem.byte mem.register_offset mem.rm=2 mem.type=4"},
          {0xE79100C2,
           "kind=23 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2 mem.type=2 mem.amount=1"},
          {0xE59FF004,
           "kind=23 rd=15 mem.rn=15 mem.pre_index mem.up mem.offset_imm=0x4 is_branch is_indirect writes_pc"},
          {0xE58FF004, "kind=24 rd=15 mem.rn=15 mem.pre_index mem.up mem.offset_imm=0x4"},
      });
}

// Multiplies take rd from bits 16-19 and rn from bits 12-15, the reverse of data processing. In
// 0xE0814392 these are 1 and 4, so for the long forms rd is the high half of the result and rn the
// low half. Swaps use the usual places again: 0xE1425091 gives rn=2 from bits 16-19 and rd=5 from
// bits 12-15.
TEST(ArmDecoder, MultipliesAndSwaps) {
  expect_cases(false, {
                          {0xE0010392, "kind=35 rd=1 rs=3 rm=2"},
                          {0xE0314392, "kind=36 set_flags rd=1 rn=4 rs=3 rm=2"},
                          {0xE0814392, "kind=37 rd=1 rn=4 rs=3 rm=2"},
                          {0xE0A14392, "kind=38 rd=1 rn=4 rs=3 rm=2"},
                          {0xE0C14392, "kind=39 rd=1 rn=4 rs=3 rm=2"},
                          {0xE0F14392, "kind=40 set_flags rd=1 rn=4 rs=3 rm=2"},
                          {0xE1020091, "kind=33 rn=2 rm=1"},
                          {0xE1425091, "kind=34 rd=5 rn=2 rm=1"},
                      });
}

// The kind alone tells width and sign here; mem.byte stays clear even for the signed byte load,
// kind 29. Post-indexing implies writeback as in the word transfers, see 0xE0D100F2, whose W bit
// is clear.
TEST(ArmDecoder, HalfwordAndSignedTransfers) {
  expect_cases(false,
               {
                   {0xE1D000D0, "kind=29 mem.pre_index mem.up"},
                   {0xE1D104B4, "kind=27 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x44"},
                   {0xE1C100B2, "kind=28 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x2"},
                   {0xE19100F2, "kind=30 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0xE0D100F2, "kind=30 mem.rn=1 mem.up mem.writeback mem.offset_imm=0x2"},
                   {0xE13100B2, "kind=27 mem.rn=1 mem.pre_index mem.writeback mem.register_offset mem.rm=2"},
                   {0xE1D1F0B0, "kind=27 rd=15 mem.rn=1 mem.pre_index mem.up"},  // no flow flags
               });
}

// The 8-bit offset is split over bits 8-11 (high) and bits 0-3 (low). 0xE1D005B3 holds 5 and 3,
// giving 0x53. The rows with one nibble full and the other empty would catch the two being swapped
// or one being dropped.
TEST(ArmDecoder, HalfwordImmediateOffsetJoinsBothNibbles) {
  const struct {
    uint32_t word;
    uint32_t offset;
  } cases[] = {{0xE1D000BF, 0x0F}, {0xE1D00FB0, 0xF0}, {0xE1D00FBF, 0xFF}, {0xE1D005B3, 0x53}};
  for (const auto& c : cases) {
    // This form returns a new record instead of filling one passed in, so these checks don't cover
    // leftover garbage.
    const DecodedInsn insn = decode_arm(c.word, 0);
    EXPECT_EQ(insn.mem.offset_imm, c.offset) << std::hex << c.word;
    // The words have bit 22 set, which selects the immediate form; with it clear, the low nibble
    // would be a register number.
    EXPECT_EQ(insn.mem.register_offset, 0) << std::hex << c.word;
  }
}

// Bit 22 chooses the saved status register and bits 16-19 become psr_mask. An immediate source is
// rotated like any other: 0xE369F4FF has rotation field 4, so 0xFF turned right by 8 gives
// 0xff000000, and its top bit makes op2.imm_carry 1. Without rotation, as in 0xE328F00F, the carry
// code is 2.
TEST(ArmDecoder, StatusRegisterTransfers) {
  expect_cases(false, {
                          {0xE10F0000, "kind=42"},
                          {0xE14F1000, "kind=42 rd=1 use_spsr"},
                          {0xE1000000, "kind=42"},  // TST without S: only bits 21-22 are looked at
                          {0xE129F000, "kind=43 op2.is_register psr_mask=9"},
                          {0xE16FF003, "kind=43 op2.is_register op2.rm=3 psr_mask=15 use_spsr"},
                          {0xE369F4FF, "kind=43 op2.imm=0xff000000 op2.imm_carry=1 psr_mask=9 use_spsr"},
                          {0xE328F00F, "kind=43 op2.imm=0xf op2.imm_carry=2 psr_mask=8"},
                      });
}

TEST(ArmDecoder, MsrFieldMaskIsBits16To19) {
  for (uint32_t mask = 0; mask < 16; ++mask) {
    // The shift binds tighter than the OR, so mask 9 makes 0xE129F000. This word is the register
    // form for the current status register, the next one the immediate form for the saved one.
    const DecodedInsn reg = decode_arm(0xE120F000 | mask << 16, 0);
    const DecodedInsn imm = decode_arm(0xE360F001 | mask << 16, 0);
    // Holds for mask 0 too: a transfer that selects no field is still an MSR and not undefined.
    EXPECT_EQ(reg.kind, kOpMsr);
    EXPECT_EQ(reg.psr_mask, mask);
    EXPECT_EQ(imm.kind, kOpMsr);
    EXPECT_EQ(imm.psr_mask, mask);
    EXPECT_EQ(imm.use_spsr, 1);
  }
}

// A shift by register sets op2.by_register, and op2.amount then holds a register number, not a
// count: in 0xE1A00372 the 3 means r3. Code reading the amount must look at the flag first. Amount
// 0 with type 1 or 2 stands for a shift by 32 and is stored as 0. Moving r14 to r15 is an indirect
// branch without is_return, and a compare with rd=15 sets no flow flags because it writes no
// result.
TEST(ArmDecoder, DataProcessingOperands) {
  expect_cases(
      false,
      {
          {0xE1A00000, "kind=14 op2.is_register"},
          {0xE1A00061, "kind=14 op2.is_register op2.rm=1 op2.type=4"},  // ROR #0 is RRX
          {0xE1A00122, "kind=14 op2.is_register op2.rm=2 op2.type=1 op2.amount=2"},
          {0xE1A00042, "kind=14 op2.is_register op2.rm=2 op2.type=2"},  // ASR #32
          {0xE1A00372, "kind=14 op2.is_register op2.rm=2 op2.type=3 op2.by_register op2.amount=3"},
          {0xE0910312, "kind=5 set_flags rn=1 op2.is_register op2.rm=2 op2.by_register op2.amount=3"},
          {0xE3A004FF, "kind=14 op2.imm=0xff000000 op2.imm_carry=1"},
          {0xE3A000FF, "kind=14 op2.imm=0xff op2.imm_carry=2"},
          {0xE2412001, "kind=3 rd=2 rn=1 op2.imm=0x1 op2.imm_carry=2"},
          {0xE1B0F00E, "kind=14 set_flags rd=15 op2.is_register op2.rm=14 is_branch is_indirect writes_pc"},
          {0xE1A0F00E, "kind=14 rd=15 op2.is_register op2.rm=14 is_branch is_indirect writes_pc"},
          {0xE150F00E, "kind=11 set_flags rd=15 op2.is_register op2.rm=14"},
      });
}

TEST(ArmDecoder, DataProcessingKindFollowsOpcode) {
  for (uint32_t opcode = 0; opcode < 16; ++opcode) {
    // S set, so the compares are not taken for PSR transfers; Rd = 15.
    const DecodedInsn insn = decode_arm(0xE010F002 | opcode << 21, 0);
    // TST, TEQ, CMP and CMN, opcodes 8 to 11, set flags and write no register, so the r15 in their
    // rd field must not count as a jump.
    const bool compare = opcode >= 8 && opcode <= 11;
    // Kind 0 means undefined, so the sixteen opcodes sit one higher, in order: opcode 13 gives
    // kind 14, mov. Inserting a kind among the first sixteen would break this mapping.
    EXPECT_EQ(insn.kind, opcode + 1) << opcode;
    EXPECT_EQ(insn.set_flags, 1) << opcode;
    EXPECT_EQ(insn.writes_pc, compare ? 0 : 1) << opcode;
    EXPECT_EQ(insn.is_branch, compare ? 0 : 1) << opcode;
    EXPECT_EQ(insn.is_return, 0) << opcode;
  }
}

// The 8-bit value is rotated right by twice the field in bits 8-11. For 0xE3A00E3F the field is
// 14, so 0x3F turned by 28 gives 0x3F0. With a nonzero rotation the carry code is bit 31 of the
// result; with none it is kCarryUnchanged, the same code the tables print as op2.imm_carry=2.
TEST(ArmDecoder, ImmediateRotationAndCarryCode) {
  const struct {
    uint32_t word;
    uint32_t imm;
    uint32_t carry;
  } cases[] = {
      {0xE3A000FF, 0x000000FF, kCarryUnchanged},
      {0xE3A00000, 0x00000000, kCarryUnchanged},
      {0xE3A00100, 0x00000000, 0},  // rotated zero still defines C
      {0xE3A00102, 0x80000000, 1},
      {0xE3A00201, 0x10000000, 0},
      {0xE3A00F01, 0x00000004, 0},
      {0xE3A00E3F, 0x000003F0, 0},
      {0xE3A004FF, 0xFF000000, 1},
      {0xE3A008FF, 0x00FF0000, 0},
  };
  for (const auto& c : cases) {
    const DecodedInsn insn = decode_arm(c.word, 0);
    EXPECT_EQ(insn.op2.is_register, 0) << std::hex << c.word;
    EXPECT_EQ(insn.op2.imm, c.imm) << std::hex << c.word;
    EXPECT_EQ(insn.op2.imm_carry, c.carry) << std::hex << c.word;
  }
}

// The top four bits are only copied into cond and never choose another format. 0xF12FFF1E gives
// the same fields as 0xE12FFF1E apart from the condition, and 0xF5D1F000 is an ordinary byte load
// into r15 with the flow flags that go with it.
TEST(ArmDecoder, ConditionFifteenDecodesLikeAnyOther) {
  expect_cases(
      false,
      {
          {0xF1A00000, "cond=15 kind=14 op2.is_register"},
          {0xFAFFFFFE, "cond=15 kind=17 branch_target=0x8000000 is_branch"},  // not BLX on ARMv4T
          {0xF12FFF1E, "cond=15 kind=19 rm=14 exchange is_branch is_return is_indirect"},
          {0xF5D1F000,
           "cond=15 kind=25 rd=15 mem.rn=1 mem.pre_index mem.up mem.byte is_branch is_indirect writes_pc"},
          {0xFE000010, "cond=15 undefined"},
      });
}

// The expected text has no kind because an undefined record has kind 0, which fields() drops.
// Anything the decoder filled in before it gave up on the word would show here as an extra field.
TEST(ArmDecoder, UndefinedEncodingsKeepOnlyAddressRawAndCondition) {
  expect_cases(false, {
                          {0xE7F000F0, "undefined"},  // register-offset single transfer with bit 4 set
                          {0xE6100010, "undefined"},
                          {0xEE000010, "undefined"},  // coprocessor register transfer
                          {0xEC000000, "undefined"},  // coprocessor load/store
                          {0xED9F0000, "undefined"},
                          {0xEE000000, "undefined"},  // coprocessor data operation
                          {0x0E000010, "cond=0 undefined"},
                          {0xE1C000D0, "undefined"},  // store with SH 2
                          {0xE1C000F0, "undefined"},  // store with SH 3
                          {0xE08100D2, "undefined"},  // halfword class, not a multiply
                          {0xE1220091, "undefined"},  // swap pattern with bit 21 set falls to SH 0
                          {0xE1800090, "undefined"},
                      });
}

TEST(ArmDecoder, RandomWordsDecodePurely) {
  // A fixed seed gives the same 200000 words on every run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps at 32 bits by definition.
  uint32_t state = 0x12345678;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t word = state;
    // The fills 0x00 and 0xFF differ in every bit, so a field that is only partly written, or
    // written on some paths but not others, makes the two texts differ.
    const DecodedInsn a = decode_dirty(false, word, 0x08001000, 0x00);
    const DecodedInsn b = decode_dirty(false, word, 0x08001000, 0xFF);
    // ASSERT ends the test at the first bad word; a broken decoder would otherwise report
    // thousands of them.
    ASSERT_EQ(fields(a), fields(b)) << std::hex << word;
    ASSERT_EQ(a.cond, word >> 28);
    // The kind exists and has a name, but ARMv4T has no BLX, so the decoder must never produce it.
    ASSERT_NE(a.kind, kOpBlx);
    ASSERT_LE(a.kind, kOpLastKind);
    if (a.undefined) {
      ASSERT_EQ(a.kind, kOpUnd);
      // An undefined word may show its condition and nothing else, whatever its other bits are.
      // Together with the branch below this ties the undefined flag to kOpUnd in both directions.
      ASSERT_EQ(fields(a), a.cond == 14 ? "undefined" : "cond=" + std::to_string(a.cond) + " undefined");
    } else {
      ASSERT_NE(a.kind, kOpUnd) << std::hex << word;
    }
  }
}

// Thumb instructions are turned into the same kinds as ARM ones: a shift becomes a mov with a
// shifted operand, so 0x0088 is kind 14 with rm=1 and amount 2. These forms set the flags without
// having an S bit. In the forms with an 8-bit immediate, add, subtract and compare name one
// register, which goes into both rd and rn. An immediate of 0 isn't printed, but its carry code 2
// is, as in 0x1C08.
TEST(ThumbDecoder, ShiftsAddSubtractAndImmediates) {
  expect_cases(true,
               {
                   {0x0088, "kind=14 set_flags op2.is_register op2.rm=1 op2.amount=2"},
                   {0x0800, "kind=14 set_flags op2.is_register op2.type=1"},  // LSR #0 keeps amount 0 (by 32)
                   {0x1108, "kind=14 set_flags op2.is_register op2.rm=1 op2.type=2 op2.amount=4"},
                   {0x1888, "kind=5 set_flags rn=1 op2.is_register op2.rm=2"},
                   {0x1A88, "kind=3 set_flags rn=1 op2.is_register op2.rm=2"},
                   {0x1E48, "kind=3 set_flags rn=1 op2.imm=0x1 op2.imm_carry=2"},
                   {0x1C08, "kind=5 set_flags rn=1 op2.imm_carry=2"},
                   {0x20FF, "kind=14 set_flags op2.imm=0xff op2.imm_carry=2"},
                   {0x2901, "kind=11 set_flags rd=1 rn=1 op2.imm=0x1 op2.imm_carry=2"},
                   {0x3210, "kind=5 set_flags rd=2 rn=2 op2.imm=0x10 op2.imm_carry=2"},
                   {0x3B01, "kind=3 set_flags rd=3 rn=3 op2.imm=0x1 op2.imm_carry=2"},
               });
}

// The two-operand forms are spread over the three-operand record. A shift by register is a mov
// whose op2.rm is the destination and whose op2.amount is the number of the shifting register:
// 0x409A shifts r2 by r3. Negation, 0x425A, becomes a reverse subtract from immediate 0 with the
// source in rn. Multiply puts the second register in rs and repeats the destination in rm.
TEST(ThumbDecoder, AluOperations) {
  expect_cases(
      true,
      {
          {0x401A, "kind=1 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x405A, "kind=2 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x409A, "kind=14 set_flags rd=2 rn=2 op2.is_register op2.rm=2 op2.by_register op2.amount=3"},
          {0x40DA,
           "kind=14 set_flags rd=2 rn=2 op2.is_register op2.rm=2 op2.type=1 op2.by_register op2.amount=3"},
          {0x411A,
           "kind=14 set_flags rd=2 rn=2 op2.is_register op2.rm=2 op2.type=2 op2.by_register op2.amount=3"},
          {0x415A, "kind=6 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x419A, "kind=7 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x41DA,
           "kind=14 set_flags rd=2 rn=2 op2.is_register op2.rm=2 op2.type=3 op2.by_register op2.amount=3"},
          {0x421A, "kind=9 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x425A, "kind=4 set_flags rd=2 rn=3 op2.imm_carry=2"},
          {0x429A, "kind=11 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x42DA, "kind=12 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x431A, "kind=13 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x435A, "kind=35 set_flags rd=2 rn=2 rs=3 rm=2"},
          {0x439A, "kind=15 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x43DA, "kind=16 set_flags rd=2 rn=2 op2.is_register op2.rm=3"},
          {0x4348, "kind=35 set_flags rs=1"},
          {0x4240, "kind=4 set_flags op2.imm_carry=2"},
          {0x40C8, "kind=14 set_flags op2.is_register op2.type=1 op2.by_register op2.amount=1"},
      });
}

// Bit 7 adds 8 to the destination number, so 0x4485 has 5 + 8 = 13. Of the operations here only
// the compare sets flags, unlike the low-register forms. Writing r15 by add or mov is an indirect
// branch, comparing with it is not. For BX bit 7 is ignored: 0x47F0 decodes just like 0x4770.
TEST(ThumbDecoder, HighRegisterOperationsAndBranchExchange) {
  expect_cases(true,
               {
                   {0x4770, "kind=19 rm=14 exchange is_branch is_return is_indirect"},
                   {0x47F0, "kind=19 rm=14 exchange is_branch is_return is_indirect"},
                   {0x4778, "kind=19 rm=15 exchange is_branch is_indirect"},
                   {0x4708, "kind=19 rm=1 exchange is_branch is_indirect"},
                   {0x46F7, "kind=14 rd=15 rn=15 op2.is_register op2.rm=14 is_branch is_indirect writes_pc"},
                   {0x45F7, "kind=11 set_flags rd=15 rn=15 op2.is_register op2.rm=14"},
                   {0x4485, "kind=5 rd=13 rn=13 op2.is_register"},
                   {0x4487, "kind=5 rd=15 rn=15 op2.is_register is_branch is_indirect writes_pc"},
                   {0x4640, "kind=14 op2.is_register op2.rm=8"},
               });
}

// Immediate offsets are stored in bytes, already scaled by the access size. The largest 5-bit
// field, 31, becomes 0x7c for words, 0x3e for halfwords and 0x1f for bytes, and the 8-bit fields
// of the r15 and r13 forms reach 0x3fc. An r15 base is recorded as a register, so working out the
// address is left to whoever uses the record.
TEST(ThumbDecoder, LoadsAndStores) {
  expect_cases(true,
               {
                   {0x4801, "kind=23 mem.rn=15 mem.pre_index mem.up mem.offset_imm=0x4"},
                   {0x4FFF, "kind=23 rd=7 mem.rn=15 mem.pre_index mem.up mem.offset_imm=0x3fc"},
                   {0x5088, "kind=24 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x5488, "kind=26 mem.rn=1 mem.pre_index mem.up mem.byte mem.register_offset mem.rm=2"},
                   {0x5888, "kind=23 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x5C88, "kind=25 mem.rn=1 mem.pre_index mem.up mem.byte mem.register_offset mem.rm=2"},
                   // Register-offset halfword forms: bit 10 is S, bit 11 is H.
                   {0x5288, "kind=28 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x5A88, "kind=27 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x5688, "kind=29 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x5E88, "kind=30 mem.rn=1 mem.pre_index mem.up mem.register_offset mem.rm=2"},
                   {0x6048, "kind=24 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x4"},
                   {0x6848, "kind=23 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x4"},
                   {0x6FFF, "kind=23 rd=7 mem.rn=7 mem.pre_index mem.up mem.offset_imm=0x7c"},
                   {0x7048, "kind=26 mem.rn=1 mem.pre_index mem.up mem.byte mem.offset_imm=0x1"},
                   {0x7FFF, "kind=25 rd=7 mem.rn=7 mem.pre_index mem.up mem.byte mem.offset_imm=0x1f"},
                   {0x8048, "kind=28 mem.rn=1 mem.pre_index mem.up mem.offset_imm=0x2"},
                   {0x8FFF, "kind=27 rd=7 mem.rn=7 mem.pre_index mem.up mem.offset_imm=0x3e"},
                   {0x9001, "kind=24 mem.rn=13 mem.pre_index mem.up mem.offset_imm=0x4"},
                   {0x9FFF, "kind=23 rd=7 mem.rn=13 mem.pre_index mem.up mem.offset_imm=0x3fc"},
               });
}

// These forms leave the flags alone. Bit 7 of the 0xB0 group is a sign, which the record expresses
// through the kind and not through a negative number: 0xB082 is a subtract of 2 * 4 = 8, 0xB07F an
// add of 127 * 4 = 0x1fc.
TEST(ThumbDecoder, AddressAndStackPointerArithmetic) {
  expect_cases(true, {
                         {0xA001, "kind=5 rn=15 op2.imm=0x4 op2.imm_carry=2"},
                         {0xAFFF, "kind=5 rd=7 rn=13 op2.imm=0x3fc op2.imm_carry=2"},
                         {0xB082, "kind=3 rd=13 rn=13 op2.imm=0x8 op2.imm_carry=2"},
                         {0xB07F, "kind=5 rd=13 rn=13 op2.imm=0x1fc op2.imm_carry=2"},
                     });
}

// Bit 8 of push and pop adds one high register, and which one depends on the direction: 0xB510
// stores r14, list 0x4010, while 0xBD10 loads r15, list 0x8010. Just the second gets flow flags.
TEST(ThumbDecoder, BlockTransfers) {
  expect_cases(true,
               {
                   {0xBD10,
                    "kind=31 block.rn=13 block.up block.writeback block.load block.reg_list=0x8010 is_branch "
                    "is_return "
                    "is_indirect writes_pc"},
                   {0xB510, "kind=32 block.rn=13 block.pre_index block.writeback block.reg_list=0x4010"},
                   {0xBC01, "kind=31 block.rn=13 block.up block.writeback block.load block.reg_list=0x1"},
                   {0xB4FF, "kind=32 block.rn=13 block.pre_index block.writeback block.reg_list=0xff"},
                   {0xC803, "kind=31 block.up block.writeback block.load block.reg_list=0x3"},
                   {0xC1FF, "kind=32 block.rn=1 block.up block.writeback block.reg_list=0xff"},
               });
}

// Targets count from the address plus 4, with offsets in halfwords: 0xD180 holds -128, so 4 - 256
// leads to 0x07ffff04. A long call comes as two records. The first has the upper part of the
// target, the second has its lower offset in bytes in swi_comment and no target, so 0xFFFF gives
// 0x7ff * 2 = 0xffe. The full target needs both.
TEST(ThumbDecoder, BranchesAndSoftwareInterrupt) {
  expect_cases(true,
               {
                   {0xD005, "cond=0 kind=17 branch_target=0x800000e is_branch"},
                   {0xD180, "cond=1 kind=17 branch_target=0x7ffff04 is_branch"},
                   {0xDD7F, "cond=13 kind=17 branch_target=0x8000102 is_branch"},
                   {0xDEFE, "kind=17 branch_target=0x8000000 is_branch"},  // condition 14 is a plain branch
                   {0xDF05, "kind=41 swi_comment=0x5"},
                   {0xDFFF, "kind=41 swi_comment=0xff"},
                   {0xE7FE, "kind=17 branch_target=0x8000000 is_branch"},
                   {0xE400, "kind=17 branch_target=0x7fff804 is_branch"},
                   {0xE3FF, "kind=17 branch_target=0x8000802 is_branch"},
                   {0xF000, "kind=21 branch_target=0x8000004 link is_branch is_call"},
                   {0xF800, "kind=22 link is_branch is_call", 0x08000002},
                   {0xF7FF, "kind=21 branch_target=0x7fff004 link is_branch is_call"},
                   {0xF400, "kind=21 branch_target=0x7c00004 link is_branch is_call"},
                   {0xFFFF, "kind=22 link swi_comment=0xffe is_branch is_call", 0x08000002},
               });
}

TEST(ThumbDecoder, UndefinedEncodings) {
  expect_cases(true, {
                         {0xE800, "undefined"},
                         {0xEFFF, "undefined"},
                         {0xB100, "undefined"},
                         {0xB200, "undefined"},
                         {0xB600, "undefined"},
                         {0xBA00, "undefined"},
                         {0xBE00, "undefined"},  // BKPT from ARMv5
                         {0xB180, "undefined"},
                     });
}

TEST(ThumbDecoder, EveryHalfwordDecodesPurely) {
  // The counter is wider than 16 bits on purpose: a uint16_t would wrap to 0 and the loop would
  // never end.
  for (uint32_t hw = 0; hw < 0x10000; ++hw) {
    const DecodedInsn a = decode_dirty(true, hw, 0x03000000, 0x00);
    const DecodedInsn b = decode_dirty(true, hw, 0x03000000, 0xFF);
    ASSERT_EQ(fields(a), fields(b)) << std::hex << hw;
    ASSERT_EQ(a.thumb, 1);
    ASSERT_EQ(a.raw, hw);
    const bool conditional_branch = (hw >> 12) == 0xD && ((hw >> 8) & 15) != 15;
    // Every other halfword has no condition of its own and must read as 14, so code that tests
    // cond can treat both instruction sets alike.
    ASSERT_EQ(a.cond, conditional_branch ? (hw >> 8) & 15 : 14u) << std::hex << hw;
    const bool misc = (hw >> 12) == 0xB;
    // Works out the undefined set apart from the decoder: 0xE800 to 0xEFFF, and in the 0xB group
    // whatever is neither a stack pointer adjustment (bits 8-11 zero) nor push or pop (bits 9-10
    // equal to 2). 0xB5 has 2 there and is defined, 0xBE has 3 and is not.
    const bool undefined = (hw >> 11) == 0x1D || (misc && ((hw >> 8) & 15) != 0 && ((hw >> 9) & 3) != 2);
    ASSERT_EQ(a.undefined, undefined ? 1 : 0) << std::hex << hw;
    if (undefined) {
      ASSERT_EQ(fields(a), "undefined") << std::hex << hw;
    } else {
      ASSERT_NE(a.kind, kOpUnd) << std::hex << hw;
      ASSERT_NE(a.kind, kOpBlx) << std::hex << hw;
      ASSERT_LE(a.kind, kOpLastKind) << std::hex << hw;
    }
  }
}

// The ARM7TDMI transfers R15 alone for an empty list, so a block load of nothing is a jump.
TEST(Decoders, EmptyRegisterListLoadTransfersPc) {
  // The list stays 0 in the record, so the flow flags are the sign that r15 is loaded. A store
  // with an empty list gets none.
  expect_cases(false,
               {
                   {0xE8900000, "kind=31 block.up block.load is_branch is_return is_indirect writes_pc"},
                   {0xE8800000, "kind=32 block.up"},
               });
  // In Thumb state the return mark depends on the base: popping from r13 is a return, while 0xC800
  // and 0xCF00 are just indirect branches.
  expect_cases(
      true,
      {
          {0xBC00,
           "kind=31 block.rn=13 block.up block.writeback block.load is_branch is_return is_indirect "
           "writes_pc"},
          {0xBD00,
           "kind=31 block.rn=13 block.up block.writeback block.load block.reg_list=0x8000 is_branch "
           "is_return "
           "is_indirect writes_pc"},
          {0xC800, "kind=31 block.up block.writeback block.load is_branch is_indirect writes_pc"},
          {0xCF00, "kind=31 block.rn=7 block.up block.writeback block.load is_branch is_indirect writes_pc"},
          {0xB400, "kind=32 block.rn=13 block.pre_index block.writeback"},
          {0xC000, "kind=32 block.up block.writeback"},
      });
}

// Addresses are added modulo 2^32 in both directions. 0xEAFFFFFD at address 0 gives 8 - 12 = -4,
// which is 0xFFFFFFFC; 0xEA000001 at 0xFFFFFFF8 passes the top and lands on 4.
TEST(Decoders, BranchTargetsWrapAround) {
  const struct {
    bool thumb;
    uint32_t raw;
    uint32_t address;
    uint32_t target;
  } cases[] = {
      {false, 0xEAFFFFFD, 0x00000000, 0xFFFFFFFC}, {false, 0xEA000001, 0xFFFFFFF8, 0x00000004},
      {false, 0xEB800000, 0x01000000, 0xFF000008}, {true, 0xD080, 0x00000000, 0xFFFFFF04},
      {true, 0xE7FC, 0x00000002, 0xFFFFFFFE},      {true, 0xE3FF, 0xFFFFFFFE, 0x00000800},
      {true, 0xF7FF, 0x00000000, 0xFFFFF004},      {true, 0xF3FF, 0xFFFFF000, 0x003FE004},
  };
  for (const auto& c : cases) {
    const DecodedInsn insn = decode_dirty(c.thumb, c.raw, c.address);
    EXPECT_EQ(insn.branch_target, c.target) << std::hex << c.raw << " at " << c.address;
  }
}

// Names carry no condition or S suffix. Kind 44 and larger values up to 0xFFFFFFFF must give a
// question mark, so the lookup has to check its range before using the number as an index.
TEST(OpKindName, NamesAndOutOfRange) {
  const struct {
    uint32_t kind;
    const char* name;
  } cases[] = {{0, "UND"},  {1, "and"},    {14, "mov"},   {16, "mvn"},      {17, "b"},
               {20, "blx"}, {21, "bl.hi"}, {22, "bl.lo"}, {23, "ldr"},      {30, "ldrsh"},
               {31, "ldm"}, {34, "swpb"},  {35, "mul"},   {40, "smlal"},    {41, "swi"},
               {43, "msr"}, {44, "?"},     {0xFFFF, "?"}, {0xFFFFFFFF, "?"}};
  // Compares the characters; a plain equality check on two C strings would compare pointers.
  for (const auto& c : cases) EXPECT_STREQ(op_kind_name(c.kind), c.name) << c.kind;
}

}  // namespace
}  // namespace armv4t
