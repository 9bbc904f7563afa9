// Independent cross-check of the decoders against the Capstone disassembler. Capstone models
// ARMv7, so the words tried are limited to encodings that mean the same on ARMv4T: no condition
// 15, no BLX/CLZ/saturating/DSP multiplies (the S-clear compare space holds only canonical MRS
// and MSR), no LDRD/STRD, no media space, no coprocessor, no empty register lists, and in Thumb
// no 32-bit prefixes, BLX, CBZ/IT/extend/BKPT, or UDF.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "armv4t/decoder.h"
#include "armv4t/disassembler.h"

namespace armv4t {
namespace {

// Owns a Capstone handle and one instruction buffer that disasm() reuses. Check ok() before
// calling disasm(), because a failed open leaves the buffer null. Copying is deleted since two
// owners would free the same buffer and handle.
class Capstone {
 public:
  explicit Capstone(cs_mode mode) {
    ok_ = cs_open(CS_ARCH_ARM, mode, &handle_) == CS_ERR_OK;
    if (!ok_) return;
    // Detail must be on before cs_malloc, which allocates the detail block only when the option is
    // set. The comparisons below read operands through insn.detail.
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
  }
  ~Capstone() {
    if (!ok_) return;
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  Capstone(const Capstone&) = delete;
  Capstone& operator=(const Capstone&) = delete;

  bool ok() const { return ok_; }

  // The instruction Capstone reads in the first `size` bytes, or null when it rejects them.
  const cs_insn* disasm(uint32_t raw, size_t size, uint32_t address) {
    // Lays the word out little-endian. For Thumb the caller passes size 2, so the two upper bytes
    // are never read.
    const uint8_t bytes[4] = {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                              static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
    // cs_disasm_iter advances the code pointer, size and address it is given, so it works on
    // locals. The result points at the shared insn_, so the next call overwrites it.
    const uint8_t* code = bytes;
    uint64_t pc = address;
    return cs_disasm_iter(handle_, &code, &size, &pc, insn_) ? insn_ : nullptr;
  }

 private:
  bool ok_ = false;
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

// Maps a Capstone register id to its number 0 to 15. Capstone numbers R0 to R12 consecutively but
// places SP, LR and PC elsewhere. Other ids, including ARM_REG_INVALID and the status registers,
// give -1, which reg_bit() turns into an empty mask.
int gpr(int reg) {
  if (reg >= ARM_REG_R0 && reg <= ARM_REG_R12) return reg - ARM_REG_R0;
  if (reg == ARM_REG_SP) return 13;
  if (reg == ARM_REG_LR) return 14;
  if (reg == ARM_REG_PC) return 15;
  return -1;
}

// A negative number adds no bit, so callers can pass an absent base or index without testing for
// it first.
uint32_t reg_bit(int reg) {
  return reg >= 0 ? 1u << reg : 0;
}

bool is_one_of(unsigned id, std::initializer_list<unsigned> ids) {
  for (unsigned candidate : ids) {
    if (candidate == id) return true;
  }
  return false;
}

// Capstone's instruction ids for each kind, aliases included (LSL for MOV, POP for LDM, ...).
bool id_matches_kind(unsigned id, uint16_t kind) {
  // Rows are indexed by kind number, so their order must follow the kind constants. Unused slots
  // are zero, and an empty row matches no instruction.
  static constexpr unsigned kIds[kOpLastKind + 1][6] = {
      {},
      {ARM_INS_AND},
      {ARM_INS_EOR},
      {ARM_INS_SUB, ARM_INS_ADR},
      {ARM_INS_RSB},
      {ARM_INS_ADD, ARM_INS_ADR},
      {ARM_INS_ADC},
      {ARM_INS_SBC},
      {ARM_INS_RSC},
      {ARM_INS_TST},
      {ARM_INS_TEQ},
      {ARM_INS_CMP},
      {ARM_INS_CMN},
      {ARM_INS_ORR},
      {ARM_INS_MOV, ARM_INS_LSL, ARM_INS_LSR, ARM_INS_ASR, ARM_INS_ROR, ARM_INS_RRX},
      {ARM_INS_BIC},
      {ARM_INS_MVN},
      {ARM_INS_B},
      {ARM_INS_BL},
      {ARM_INS_BX},
      {},
      {},
      {},
      {ARM_INS_LDR, ARM_INS_LDRT, ARM_INS_POP},
      {ARM_INS_STR, ARM_INS_STRT, ARM_INS_PUSH},
      {ARM_INS_LDRB, ARM_INS_LDRBT},
      {ARM_INS_STRB, ARM_INS_STRBT},
      {ARM_INS_LDRH, ARM_INS_LDRHT},
      {ARM_INS_STRH, ARM_INS_STRHT},
      {ARM_INS_LDRSB, ARM_INS_LDRSBT},
      {ARM_INS_LDRSH, ARM_INS_LDRSHT},
      {ARM_INS_LDM, ARM_INS_LDMDA, ARM_INS_LDMDB, ARM_INS_LDMIB, ARM_INS_POP},
      {ARM_INS_STM, ARM_INS_STMDA, ARM_INS_STMDB, ARM_INS_STMIB, ARM_INS_PUSH},
      {ARM_INS_SWP},
      {ARM_INS_SWPB},
      {ARM_INS_MUL},
      {ARM_INS_MLA},
      {ARM_INS_UMULL},
      {ARM_INS_UMLAL},
      {ARM_INS_SMULL},
      {ARM_INS_SMLAL},
      {ARM_INS_SVC},
      {ARM_INS_MRS},
      {ARM_INS_MSR},
  };
  // ARM_INS_INVALID is zero, the same as the padding in kIds, so it has to be refused before the
  // search or it would match nearly any row. The kind check keeps the index inside the table.
  if (kind > kOpLastKind || id == ARM_INS_INVALID) return false;
  for (unsigned candidate : kIds[kind]) {
    if (candidate == id) return true;
  }
  return false;
}

// The general registers the record names for its kind.
uint32_t our_registers(const DecodedInsn& d) {
  uint32_t mask = 0;
  if (d.kind >= kOpAnd && d.kind <= kOpMvn) {
    // Compares write no destination, and MOV and MVN take no first operand. Those fields are left
    // out of the mask because Capstone lists no such operand for them.
    const bool compare = d.kind >= kOpTst && d.kind <= kOpCmn;
    if (!compare) mask |= reg_bit(d.rd);
    if (d.kind != kOpMov && d.kind != kOpMvn) mask |= reg_bit(d.rn);
    if (d.op2.is_register) {
      mask |= reg_bit(d.op2.shift.rm);
      // With by_register set, amount holds the number of the register that supplies the shift, not
      // a bit count.
      if (d.op2.shift.by_register) mask |= reg_bit(d.op2.shift.amount);
    }
    return mask;
  }
  switch (d.kind) {
    case kOpBx:
      return reg_bit(d.rm);
    case kOpLdr:
    case kOpStr:
    case kOpLdrb:
    case kOpStrb:
    case kOpLdrh:
    case kOpStrh:
    case kOpLdrsb:
    case kOpLdrsh:
      return reg_bit(d.rd) | reg_bit(d.mem.rn) | (d.mem.register_offset ? reg_bit(d.mem.shift.rm) : 0);
    case kOpLdm:
    case kOpStm:
      // reg_list already has bit n set for register n, so it merges directly: base 13 with list
      // 0x8001 gives 0xA001.
      return reg_bit(d.block.rn) | d.block.reg_list;
    case kOpSwp:
    case kOpSwpb:
      return reg_bit(d.rd) | reg_bit(d.rn) | reg_bit(d.rm);
    case kOpMul:
      // MUL has no accumulate operand, so rn is left out here, while the multiplies below name
      // four registers.
      return reg_bit(d.rd) | reg_bit(d.rs) | reg_bit(d.rm);
    case kOpMla:
    case kOpUmull:
    case kOpUmlal:
    case kOpSmull:
    case kOpSmlal:
      return reg_bit(d.rd) | reg_bit(d.rn) | reg_bit(d.rs) | reg_bit(d.rm);
    case kOpMrs:
      return reg_bit(d.rd);
    case kOpMsr:
      return d.op2.is_register ? reg_bit(d.op2.shift.rm) : 0;
    default:
      return 0;
  }
}

// Builds the same kind of mask as our_registers() from Capstone's operands, so that cross_check()
// can compare the two with one equality. Being a set, it shows which registers take part but not
// their roles or order; the expect_same_ helpers check some of those.
uint32_t capstone_registers(const cs_insn& insn) {
  const cs_arm& arm = insn.detail->arm;
  uint32_t mask = 0;
  for (int i = 0; i < arm.op_count; ++i) {
    const cs_arm_op& op = arm.operands[i];
    if (op.type == ARM_OP_REG) mask |= reg_bit(gpr(op.reg));
    if (op.type == ARM_OP_MEM) mask |= reg_bit(gpr(op.mem.base)) | reg_bit(gpr(op.mem.index));
    // The register-shift types come last in Capstone's enumeration, starting at ARM_SFT_ASR_REG.
    // For these, shift.value is a register id; for the earlier types it is a count and must not
    // enter the mask.
    if (op.shift.type >= ARM_SFT_ASR_REG) mask |= reg_bit(gpr(static_cast<int>(op.shift.value)));
  }
  if (insn.id == ARM_INS_POP || insn.id == ARM_INS_PUSH) mask |= reg_bit(13);  // SP is implied
  // ADR leaves its PC base unstated, while our record is an ADD or SUB that names R15 as rn.
  if (insn.id == ARM_INS_ADR) mask |= reg_bit(15);
  return mask;
}

// The immediate operand, when Capstone shows exactly one.
bool single_immediate(const cs_arm& arm, int32_t& value) {
  int count = 0;
  for (int i = 0; i < arm.op_count; ++i) {
    if (arm.operands[i].type == ARM_OP_IMM) {
      // Each immediate overwrites the last one, and none leaves value as the caller set it, so
      // value is meaningful only when the result is true.
      value = arm.operands[i].imm;
      ++count;
    }
  }
  return count == 1;
}

// Capstone's form of an immediate-amount or register shift.
void expect_same_shift(const ShiftSpec& shift, const cs_arm_op& op, const std::string& where) {
  // Both tables are indexed by ShiftSpec::type, so their order must match its numbering: LSL, LSR,
  // ASR, ROR, then RRX. RRX has no register form, hence the shorter second table.
  static constexpr arm_shifter kImmediate[5] = {ARM_SFT_LSL, ARM_SFT_LSR, ARM_SFT_ASR, ARM_SFT_ROR,
                                                ARM_SFT_RRX};
  static constexpr arm_shifter kRegister[4] = {ARM_SFT_LSL_REG, ARM_SFT_LSR_REG, ARM_SFT_ASR_REG,
                                               ARM_SFT_ROR_REG};
  if (shift.by_register) {
    // Guards the table lookup below. A failed ASSERT returns from this helper only; the caller
    // carries on, and the test loops stop once they see the failure.
    ASSERT_LT(shift.type, 4) << where;
    EXPECT_EQ(op.shift.type, kRegister[shift.type]) << where;
    EXPECT_EQ(gpr(static_cast<int>(op.shift.value)), shift.amount) << where;
    return;
  }
  // LSL by 0 is a plain register operand, for which Capstone reports no shift at all.
  if (shift.type == kShiftLsl && shift.amount == 0) {
    EXPECT_EQ(op.shift.type, ARM_SFT_INVALID) << where;
    return;
  }
  ASSERT_LT(shift.type, 5) << where;
  EXPECT_EQ(op.shift.type, kImmediate[shift.type]) << where;
  if (shift.type == kShiftRrx) return;
  // LSR and ASR encode a shift by 32 as amount 0. The record keeps the encoded 0 while Capstone
  // reports 32, so LSR with amount 0 is compared with 32, but LSL with amount 5 with 5.
  const bool by_32 = shift.amount == 0 && (shift.type == kShiftLsr || shift.type == kShiftAsr);
  EXPECT_EQ(op.shift.value, by_32 ? 32u : shift.amount) << where;
}

// Returns the operand of the given type after passing over skip earlier matches, or null if there
// are too few. The type test comes first, so skip counts down only on matches: skip 1 yields the
// second match.
const cs_arm_op* find_operand(const cs_arm& arm, arm_op_type type, int skip = 0) {
  for (int i = 0; i < arm.op_count; ++i) {
    if (arm.operands[i].type == type && skip-- == 0) return &arm.operands[i];
  }
  return nullptr;
}

// Compares base, offset, direction and writeback of a single transfer. Pre-indexed forms keep the
// offset inside Capstone's memory operand, while post-indexed forms carry it as a separate last
// operand, so the two are read differently.
void expect_same_transfer(const DecodedInsn& d, const cs_insn& insn, const std::string& where) {
  const cs_arm& arm = insn.detail->arm;
  if (insn.id == ARM_INS_POP || insn.id == ARM_INS_PUSH) return;  // LDR/STR Rd, [SP] forms shown as POP/PUSH
  const bool user_form = is_one_of(insn.id, {ARM_INS_LDRT, ARM_INS_STRT, ARM_INS_LDRBT, ARM_INS_STRBT,
                                             ARM_INS_LDRHT, ARM_INS_STRHT, ARM_INS_LDRSBT, ARM_INS_LDRSHT});
  if (!d.thumb) {
    // In a post-indexed ARM transfer, bit 21 selects the user-mode form such as LDRT. With
    // pre-indexing the same bit means writeback, so it must not count as a user form there.
    EXPECT_EQ(user_form, !d.mem.pre_index && (d.raw >> 21 & 1)) << where;
    // Post-indexing updates the base anyway, so a user form counts as writeback even where
    // Capstone's own flag is clear.
    EXPECT_EQ(d.mem.writeback, arm.writeback || user_form) << where;
  }
  const cs_arm_op* mem = find_operand(arm, ARM_OP_MEM);
  ASSERT_NE(mem, nullptr) << where;
  EXPECT_EQ(gpr(mem->mem.base), d.mem.rn) << where;
  if (d.mem.pre_index) {
    if (d.mem.register_offset) {
      EXPECT_EQ(gpr(mem->mem.index), d.mem.shift.rm) << where;
      EXPECT_EQ(mem->subtracted, !d.mem.up) << where;
      expect_same_shift(d.mem.shift, *mem, where);
    } else {
      EXPECT_EQ(mem->mem.index, ARM_REG_INVALID) << where;
      // Capstone gives one signed displacement, while the record keeps a magnitude and a
      // direction: offset_imm 4 with up clear must match -4.
      EXPECT_EQ(mem->mem.disp,
                d.mem.up ? static_cast<int32_t>(d.mem.offset_imm) : -static_cast<int32_t>(d.mem.offset_imm))
          << where;
    }
    return;
  }
  // Post-indexed: the offset is the operand after the bracket. Capstone drops the sign of the
  // ARMv6T2 halfword user forms (LDRHT ...), which this core reads as plain post-indexed ones.
  const cs_arm_op& offset = arm.operands[arm.op_count - 1];
  const bool halfword_user_form =
      is_one_of(insn.id, {ARM_INS_LDRHT, ARM_INS_STRHT, ARM_INS_LDRSBT, ARM_INS_LDRSHT});
  if (!halfword_user_form) {
    EXPECT_EQ(offset.subtracted, !d.mem.up) << where;
  }
  if (d.mem.register_offset) {
    ASSERT_EQ(offset.type, ARM_OP_REG) << where;
    EXPECT_EQ(gpr(offset.reg), d.mem.shift.rm) << where;
    expect_same_shift(d.mem.shift, offset, where);
  } else {
    ASSERT_EQ(offset.type, ARM_OP_IMM) << where;
    EXPECT_EQ(static_cast<uint32_t>(offset.imm), d.mem.offset_imm) << where;
  }
}

void expect_same_block(const DecodedInsn& d, const cs_insn& insn, const std::string& where) {
  const cs_arm& arm = insn.detail->arm;
  // Packs the two addressing bits into one number. PUSH has pre_index 1 and up 0, giving 2 (DB);
  // POP has 0 and 1, giving 1 (IA).
  const unsigned mode = d.block.pre_index * 2u + d.block.up;  // DA, IA, DB, IB
  switch (insn.id) {
    case ARM_INS_POP:
      EXPECT_EQ(mode, 1u) << where;
      return;
    case ARM_INS_PUSH:
      EXPECT_EQ(mode, 2u) << where;
      return;
    case ARM_INS_LDM:
    case ARM_INS_STM:
      EXPECT_EQ(mode, 1u) << where;
      break;
    case ARM_INS_LDMIB:
    case ARM_INS_STMIB:
      EXPECT_EQ(mode, 3u) << where;
      break;
    case ARM_INS_LDMDA:
    case ARM_INS_STMDA:
      EXPECT_EQ(mode, 0u) << where;
      break;
    // The DB forms land here. An id that does not belong to the kind at all is caught by
    // id_matches_kind() in cross_check().
    default:
      EXPECT_EQ(mode, 2u) << where;
      break;
  }
  if (d.thumb) return;  // Thumb LDMIA hides "!" when the base is loaded
  // usermode is the "^" suffix, which the record holds as user_bank.
  EXPECT_EQ(arm.usermode, d.block.user_bank != 0) << where;
  EXPECT_EQ(arm.writeback, d.block.writeback != 0) << where;
}

void expect_same_psr_transfer(const DecodedInsn& d, const cs_insn& insn, const std::string& where) {
  const cs_arm& arm = insn.detail->arm;
  if (d.kind == kOpMrs) {
    // MRS shows the destination first and the status register second; the count is asserted so
    // that operands[1] exists.
    ASSERT_EQ(arm.op_count, 2) << where;
    EXPECT_EQ(arm.operands[1].reg == ARM_REG_SPSR, d.use_spsr != 0) << where;
    return;
  }
  const cs_arm_op* sysreg = find_operand(arm, ARM_OP_SYSREG);
  ASSERT_NE(sysreg, nullptr) << where;
  unsigned mask = 0;
  bool spsr = false;
  // Rebuilds the four-bit field mask from Capstone's name for the target. CPSR writes of only the
  // upper two fields come under APSR names: 4 is the status field, 8 the flags field and 12 both.
  switch (sysreg->reg) {
    case ARM_SYSREG_APSR_G:
      mask = 4;
      break;
    case ARM_SYSREG_APSR_NZCVQ:
      mask = 8;
      break;
    case ARM_SYSREG_APSR_NZCVQG:
      mask = 12;
      break;
    default:
      // Below ARM_SYSREG_APSR the id is itself a set of field bits, which the split below depends
      // on. SPSR fields use bits 0 to 3 and CPSR fields bits 4 to 7: 0x09 is SPSR with mask 9, and
      // 0x90 is CPSR with mask 9.
      ASSERT_LT(sysreg->reg, ARM_SYSREG_APSR) << where;
      spsr = (sysreg->reg & 0x0F) != 0;
      mask = spsr ? sysreg->reg & 0x0F : sysreg->reg >> 4;
      break;
  }
  EXPECT_EQ(spsr, d.use_spsr != 0) << where;
  EXPECT_EQ(mask, d.psr_mask) << where;
  int32_t imm = 0;
  if (!d.op2.is_register && single_immediate(arm, imm)) {
    EXPECT_EQ(static_cast<uint32_t>(imm), d.op2.imm) << where;
  }
}

void expect_same_data_processing(const DecodedInsn& d, const cs_insn& insn, const std::string& where) {
  const cs_arm& arm = insn.detail->arm;
  if (!d.op2.is_register) {
    int32_t imm = 0;
    // Two immediates are the "#imm, #rot" form of a non-canonical rotation.
    if (single_immediate(arm, imm)) {
      EXPECT_EQ(static_cast<uint32_t>(imm), d.op2.imm) << where;
    }
    return;
  }
  const ShiftSpec& shift = d.op2.shift;
  // Capstone names a shifted MOV after its shift. Only the type is compared for these; the
  // registers have already been compared as a set in cross_check().
  switch (insn.id) {
    case ARM_INS_LSL:
      EXPECT_EQ(shift.type, kShiftLsl) << where;
      return;
    case ARM_INS_LSR:
      EXPECT_EQ(shift.type, kShiftLsr) << where;
      return;
    case ARM_INS_ASR:
      EXPECT_EQ(shift.type, kShiftAsr) << where;
      return;
    case ARM_INS_ROR:
      EXPECT_EQ(shift.type, kShiftRor) << where;
      return;
    case ARM_INS_RRX:
      EXPECT_EQ(shift.type, kShiftRrx) << where;
      return;
    default:
      break;
  }
  if (d.thumb) return;  // Thumb shows its shifts as the shift mnemonics above
  // The shifted register operand comes last, whether the instruction shows two operands, as CMP
  // does, or three.
  const cs_arm_op& last = arm.operands[arm.op_count - 1];
  ASSERT_EQ(last.type, ARM_OP_REG) << where;
  EXPECT_EQ(gpr(last.reg), shift.rm) << where;
  expect_same_shift(shift, last, where);
}

// The S suffix as Capstone prints it; its update_flags is unreliable (set for every ADC immediate).
bool capstone_sets_flags(const cs_insn& insn, const DecodedInsn& d) {
  if (d.kind >= kOpTst && d.kind <= kOpCmn) return insn.detail->arm.update_flags;  // S is implied
  std::string mnemonic = insn.mnemonic;
  // Removes the two-letter condition before looking for the S. Otherwise "addcs" would seem to set
  // flags; cut to "add" it does not, while "addseq" becomes "adds" and does.
  if (insn.detail->arm.cc != ARM_CC_AL && mnemonic.size() > 2) mnemonic.resize(mnemonic.size() - 2);
  return !mnemonic.empty() && mnemonic.back() == 's';
}

// Compares one word; false when Capstone rejects it.
bool cross_check(Capstone& capstone, bool thumb, uint32_t raw, uint32_t address) {
  const DecodedInsn d = thumb ? decode_thumb(static_cast<uint16_t>(raw), address) : decode_arm(raw, address);
  const cs_insn* insn = capstone.disasm(raw, thumb ? 2 : 4, address);
  // A rejection is not a failure here. The callers count the accepted words and demand a minimum
  // at the end.
  if (insn == nullptr) return false;
  char raw_text[16];
  std::snprintf(raw_text, sizeof raw_text, "0x%08x: ", raw);
  const std::string where =
      raw_text + disassemble(d) + "  vs capstone: " + insn->mnemonic + " " + insn->op_str;
  const cs_arm& arm = insn->detail->arm;

  EXPECT_EQ(d.undefined, 0) << where;
  EXPECT_TRUE(id_matches_kind(insn->id, d.kind)) << where;
  // Capstone's condition codes start one above the encoded ones because its 0 means invalid: cond
  // 0 (EQ) is compared with 1, and cond 1 (NE) with 2.
  EXPECT_EQ(arm.cc, d.cond == 14 ? ARM_CC_AL : static_cast<arm_cc>(d.cond + 1)) << where;
  EXPECT_EQ(our_registers(d), capstone_registers(*insn)) << where;

  // These range tests rely on the kind constants staying consecutive. A kind inserted inside a
  // range would be sent to the same checks.
  if ((d.kind >= kOpAnd && d.kind <= kOpMvn) || (d.kind >= kOpMul && d.kind <= kOpSmlal)) {
    EXPECT_EQ(capstone_sets_flags(*insn, d), d.set_flags != 0) << where;
  }
  if (d.kind >= kOpAnd && d.kind <= kOpMvn) expect_same_data_processing(d, *insn, where);
  if (d.kind >= kOpLdr && d.kind <= kOpLdrsh) expect_same_transfer(d, *insn, where);
  if (d.kind == kOpLdm || d.kind == kOpStm) expect_same_block(d, *insn, where);
  if (d.kind == kOpMrs || d.kind == kOpMsr) expect_same_psr_transfer(d, *insn, where);
  if (d.kind == kOpB || d.kind == kOpBl || d.kind == kOpSwi) {
    int32_t imm = 0;
    EXPECT_TRUE(single_immediate(arm, imm)) << where;
    // Capstone was given the address, so it reports branches as absolute targets, which is what
    // branch_target is compared with. SWI has its comment field as the immediate instead.
    EXPECT_EQ(static_cast<uint32_t>(imm), d.kind == kOpSwi ? d.swi_comment : d.branch_target) << where;
  }
  return true;
}

// A 64-bit linear congruential generator. It returns the upper half because the low bits of such a
// state repeat after short periods.
struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
};

// Random words of one ARM class, in the part of it that ARMv4T and ARMv7 read alike.
using Generator = uint32_t (*)(uint32_t r, uint32_t extra);

constexpr uint32_t kWordsPerClass = 30000;

// Runs kWordsPerClass generated words through cross_check(). The generator supplies bits 0 to 27
// and this loop adds the condition, so a generator need only keep its word within the shared
// encodings.
void cross_check_arm_class(const char* name, Generator generate) {
  SCOPED_TRACE(name);
  Capstone capstone(CS_MODE_ARM);
  ASSERT_TRUE(capstone.ok());
  // The seed depends only on the name, so running the same binary again tries the same words and a
  // failure can be reproduced.
  Random random{0x5EEDu + static_cast<uint64_t>(name[0]) * 977u};
  uint32_t checked = 0;
  for (uint32_t i = 0; i < kWordsPerClass; ++i) {
    // The remainder is 0 to 14, which keeps out condition 15, and the mask on the next line clears
    // whatever the generator left in the top four bits.
    const uint32_t cond = random.next() % 15u;
    const uint32_t word = cond << 28 | (generate(random.next(), random.next()) & 0x0FFFFFFFu);
    // The mask clears the two low address bits, since ARM instructions are word-aligned. Varying
    // the address exercises the PC-relative targets.
    if (cross_check(capstone, false, word, 0x08000000u + (random.next() & 0x00FFFFFCu))) ++checked;
    // Stops at the first mismatch, which would otherwise be repeated for thousands of similar
    // words.
    if (testing::Test::HasFailure()) return;
  }
  // Guard against a vacuous check: nearly all these words are plain ARMv4T instructions.
  EXPECT_GT(checked, kWordsPerClass / 2);
}

TEST(DecoderCapstone, ArmDataProcessing) {
  cross_check_arm_class("data processing", [](uint32_t r, uint32_t) {
    uint32_t word = r & 0x03FFFFFFu;
    const uint32_t opcode = word >> 21 & 15u;
    // With S clear, opcodes 8 to 11 are not compares but the space holding the PSR transfers and
    // BX.
    if (opcode >= 8 && opcode <= 11) word = (word | 1u << 20) & ~0xF000u;  // compares: S set, Rd 0
    if (opcode == 13 || opcode == 15) word &= ~0xF0000u;                   // moves: Rn 0
    // In the register form, bits 4 and 7 both set would select a multiply, swap or halfword
    // transfer. Clearing bit 7 leaves a shift by register.
    if (!(word & 1u << 25) && (word & 1u << 4)) word &= ~(1u << 7);        // not multiply/halfword space
    return word;
  });
}

TEST(DecoderCapstone, ArmSingleTransfers) {
  cross_check_arm_class("single transfer", [](uint32_t r, uint32_t) {
    uint32_t word = 0x04000000u | (r & 0x01FFFFFFu);
    if (word & 1u << 25) word &= ~(1u << 4);  // bit 4 set is the media space
    return word;
  });
}

TEST(DecoderCapstone, ArmHalfwordTransfers) {
  cross_check_arm_class("halfword transfer", [](uint32_t r, uint32_t extra) {
    // The entries are LDRH, LDRSB, LDRSH and STRH. The mask below clears bit 20 and bits 4 to 7 of
    // the random word, so these forms alone decide L and SH, and the LDRD and STRD patterns cannot
    // appear.
    static constexpr uint32_t kForms[4] = {0x00100020u, 0x00100040u, 0x00100060u, 0x00000020u};  // L and SH
    uint32_t word = (r & 0x01EFFF0Fu) | 0x90u | kForms[extra & 3u];
    if (!(word & 1u << 22)) word &= ~0xF00u;  // register offset: bits 8-11 are zero
    return word;
  });
}

TEST(DecoderCapstone, ArmMultipliesAndSwaps) {
  cross_check_arm_class("multiply and swap", [](uint32_t r, uint32_t extra) {
    const uint32_t regs = r & 0x000FFF0Fu;
    switch (extra % 3u) {
      case 0: {
        uint32_t word = 0x00000090u | (r & 0x00300000u) | regs;  // MUL/MLA with A and S
        if (!(word & 1u << 21)) word &= ~0xF000u;                // MUL: Rn zero
        return word;
      }
      case 1:
        // Bit 23 marks a long multiply. The three random bits above the registers choose signed or
        // unsigned, accumulate, and S.
        return 0x00800090u | (r & 0x00700000u) | regs;  // long multiplies
      default:
        // Bit 22 chooses the byte form. The register mask leaves bits 8 to 11 zero, as the swap
        // encoding requires.
        return 0x01000090u | (r & 0x00400000u) | (r & 0x000FF00Fu);  // SWP/SWPB
    }
  });
}

TEST(DecoderCapstone, ArmBlockTransfers) {
  cross_check_arm_class("block transfer", [](uint32_t r, uint32_t extra) {
    uint32_t word = 0x08000000u | (r & 0x01FF0000u) | (extra & 0xFFFFu);
    // The upper half of extra picks the replacement register: extra 0x00050000 has an empty list
    // and gets R5, bit 0x20.
    if ((word & 0xFFFFu) == 0) word |= 1u << (extra >> 16 & 15u);  // an empty list transfers R15 only here
    return word;
  });
}

TEST(DecoderCapstone, ArmBranchesInterruptsAndStatusTransfers) {
  cross_check_arm_class("branches and PSR", [](uint32_t r, uint32_t extra) {
    switch (extra % 6u) {
      case 0:
        return 0x0A000000u | (r & 0x01FFFFFFu);  // B, BL
      case 1:
        return 0x012FFF10u | (r & 15u);  // BX
      case 2:
        return 0x0F000000u | (r & 0x00FFFFFFu);  // SWI
      case 3:
        return 0x010F0000u | (r & 0x00400000u) | (r & 0xF000u);  // MRS
      case 4: {                                                  // MSR register, nonzero mask
        // A mask of zero would write no field, so it is replaced by 8, the flags field. Bit 22 of
        // r chooses between CPSR and SPSR.
        const uint32_t mask = (r >> 16 & 15u) ? (r >> 16 & 15u) : 8u;
        return 0x0120F000u | (r & 0x00400000u) | mask << 16 | (r & 15u);
      }
      default: {  // MSR immediate, nonzero mask (0 is a hint)
        const uint32_t mask = (r >> 16 & 15u) ? (r >> 16 & 15u) : 8u;
        return 0x0320F000u | (r & 0x00400000u) | mask << 16 | (extra >> 8 & 0xFFFu);
      }
    }
  });
}

// Thumb halfwords whose meaning ARMv4T and ARMv7 agree on.
bool thumb_shared(uint32_t hw) {
  // 0x1D in the top five bits starts at 0xE800. The unconditional branch, 0xE000 to 0xE7FF, lies
  // just below and stays in.
  if ((hw >> 11) >= 0x1D) return false;                 // 32-bit prefixes and the BL pair
  if ((hw >> 8) == 0x47 && (hw & 0x80u)) return false;  // BLX register
  if ((hw >> 8) == 0xDE) return false;                  // UDF
  if ((hw >> 12) == 0xB) {
    if ((hw >> 8 & 15u) == 0) return true;             // SP adjustment
    // Bits 9 and 10 pick out PUSH and POP. The nine low bits are the list plus the LR or PC bit,
    // so 0xB500, which pushes only LR, is kept and 0xB400 is not.
    return (hw >> 9 & 3u) == 2 && (hw & 0x1FFu) != 0;  // PUSH/POP with a list
  }
  if ((hw >> 12) == 0xC) return (hw & 0xFFu) != 0;  // LDMIA/STMIA with a list
  return true;
}

// Thumb has only 65536 halfwords, so this test tries every one that thumb_shared() accepts instead
// of sampling. The address is fixed and word-aligned.
TEST(DecoderCapstone, ThumbEveryShared16BitEncoding) {
  Capstone capstone(CS_MODE_THUMB);
  ASSERT_TRUE(capstone.ok());
  uint32_t shared = 0;
  uint32_t checked = 0;
  for (uint32_t hw = 0; hw < 0x10000; ++hw) {
    if (!thumb_shared(hw)) continue;
    ++shared;
    if (cross_check(capstone, true, hw, 0x08000100u)) ++checked;
    if (HasFailure()) return;
  }
  // Requires more than nine tenths of the shared halfwords to be accepted, so a run in which
  // Capstone rejects many words cannot pass unnoticed.
  EXPECT_GT(checked, shared * 9 / 10);
}

}  // namespace
}  // namespace armv4t
