// Thumb (16-bit) instruction decoder: every format is expressed as the ARM operation it stands for.
#include <cstring>

#include "armv4t/decoder.h"

namespace armv4t {

namespace {

// Shifts the field down to bit 0 before masking, so 0xB510 with lo 8 and count 4 gives 5. `count`
// must stay below 32, because a shift by the full word width is undefined.
constexpr uint32_t bits(uint32_t word, unsigned lo, unsigned count) {
  return (word >> lo) & ((1u << count) - 1u);
}

constexpr uint8_t bit(uint32_t word, unsigned n) {
  return static_cast<uint8_t>((word >> n) & 1u);
}

constexpr uint8_t reg3(uint32_t hw, unsigned lo) {
  return static_cast<uint8_t>(bits(hw, lo, 3));
}

// `value` must have no bits set from `width` upward. Flipping the sign bit and subtracting it
// again carries the sign into the upper bits: for width 8, 0xFE becomes 0x7E, and less 0x80 that
// is 0xFFFFFFFE, or -2.
constexpr uint32_t sign_extend(uint32_t value, unsigned width) {
  const uint32_t sign = 1u << (width - 1u);
  return (value ^ sign) - sign;
}

void set_immediate(DecodedInsn& out, uint32_t imm) {
  out.op2.is_register = 0;
  out.op2.imm = imm;
  out.op2.imm_carry = kCarryUnchanged;
}

void set_register(DecodedInsn& out, uint8_t rm) {
  out.op2.is_register = 1;
  out.op2.shift = ShiftSpec{};
  out.op2.shift.rm = rm;
}

void set_indirect_pc_write(DecodedInsn& out) {
  out.is_branch = 1;
  out.is_indirect = 1;
  out.writes_pc = 1;
}

// Thumb single transfers are always pre-indexed, offset added, without write-back.
void set_transfer(DecodedInsn& out, uint16_t kind, uint8_t rd, uint8_t rn) {
  out.kind = kind;
  out.rd = rd;
  out.mem.rn = rn;
  out.mem.pre_index = 1;
  out.mem.up = 1;
}

void set_transfer_imm(DecodedInsn& out, uint16_t kind, uint8_t rd, uint8_t rn, uint32_t offset) {
  set_transfer(out, kind, rd, rn);
  out.mem.offset_imm = offset;
}

void set_transfer_reg(DecodedInsn& out, uint16_t kind, uint8_t rd, uint8_t rn, uint8_t rm) {
  set_transfer(out, kind, rd, rn);
  out.mem.register_offset = 1;
  out.mem.shift.rm = rm;
}

// The block load of an empty list transfers R15 on the ARM7TDMI, like a list holding only R15.
void set_block(DecodedInsn& out, bool load, uint8_t rn, bool pre_index, bool up, uint16_t list) {
  out.kind = load ? kOpLdm : kOpStm;
  out.block.rn = rn;
  out.block.pre_index = pre_index;
  out.block.up = up;
  out.block.writeback = 1;
  out.block.load = load;
  out.block.reg_list = list;
  // A store cannot change R15, so only loads are marked. POP {R0, R15} arrives with list 0x8001
  // and becomes an indirect branch; POP {R0}, list 0x0001, stays an ordinary load.
  if (load && (list == 0 || (list & 0x8000u))) set_indirect_pc_write(out);
}

void set_undefined(DecodedInsn& out) {
  // Both values are saved first because they live in the structure the memset clears. Clearing
  // drops whatever a format decoder has already filled in, so no half-decoded operand remains.
  const uint32_t address = out.address;
  const uint32_t raw = out.raw;
  std::memset(&out, 0, sizeof out);
  out.address = address;
  out.thumb = 1;
  out.raw = raw;
  out.cond = 14;
  out.undefined = 1;
}

void decode_shift_immediate(uint32_t hw, DecodedInsn& out) {
  out.kind = kOpMov;
  out.set_flags = 1;
  out.rd = reg3(hw, 0);
  set_register(out, reg3(hw, 3));
  // Only LSL, LSR and ASR can appear here: decode_thumb sends the field value 3 to
  // decode_add_subtract.
  out.op2.shift.type = static_cast<uint8_t>(bits(hw, 11, 2));
  out.op2.shift.amount = static_cast<uint8_t>(bits(hw, 6, 5));  // LSR/ASR #0 mean 32
}

void decode_add_subtract(uint32_t hw, DecodedInsn& out) {
  out.kind = bit(hw, 9) ? kOpSub : kOpAdd;
  out.set_flags = 1;
  out.rd = reg3(hw, 0);
  out.rn = reg3(hw, 3);
  // Bit 10 decides how the same three bits are read: 0x1C88 is ADD R0, R1, #2 while 0x1888 is ADD
  // R0, R1, R2.
  if (bit(hw, 10)) {
    set_immediate(out, bits(hw, 6, 3));
  } else {
    set_register(out, reg3(hw, 6));
  }
}

void decode_immediate_op(uint32_t hw, DecodedInsn& out) {
  static constexpr uint16_t kKinds[4] = {kOpMov, kOpCmp, kOpAdd, kOpSub};
  out.kind = kKinds[bits(hw, 11, 2)];
  out.set_flags = 1;
  out.rd = out.rn = reg3(hw, 8);
  set_immediate(out, bits(hw, 0, 8));
}

void decode_alu(uint32_t hw, DecodedInsn& out) {
  static constexpr uint16_t kKinds[16] = {kOpAnd, kOpEor, kOpMov, kOpMov, kOpMov, kOpAdc, kOpSbc, kOpMov,
                                          kOpTst, kOpRsb, kOpCmp, kOpCmn, kOpOrr, kOpMul, kOpBic, kOpMvn};
  const uint32_t op = bits(hw, 6, 4);
  out.kind = kKinds[op];
  out.set_flags = 1;
  out.rd = out.rn = reg3(hw, 0);
  switch (op) {
    case 2:  // LSL, LSR, ASR, ROR Rd, Rs: MOV Rd, Rd, <shift> Rs
    case 3:
    case 4:
    case 7: {
      static constexpr uint8_t kTypes[8] = {0, 0, kShiftLsl, kShiftLsr, kShiftAsr, 0, 0, kShiftRor};
      // The value shifted is Rd itself and the count comes from Rs. With by_register set, `amount`
      // holds a register number instead of a bit count.
      set_register(out, reg3(hw, 0));
      out.op2.shift.type = kTypes[op];
      out.op2.shift.by_register = 1;
      out.op2.shift.amount = reg3(hw, 3);
      break;
    }
    case 9:  // NEG Rd, Rs: RSB Rd, Rs, #0
      // RSB subtracts rn from the operand, so rn has to be the source and not Rd as set above:
      // with R1 = 5, NEG R0, R1 gives 0 - 5.
      out.rn = reg3(hw, 3);
      set_immediate(out, 0);
      break;
    case 13:  // MUL Rd, Rs: the multiplier is Rd's old value
      out.rm = reg3(hw, 0);
      out.rs = reg3(hw, 3);
      break;
    default:
      set_register(out, reg3(hw, 3));
      break;
  }
}

void decode_high_register(uint32_t hw, DecodedInsn& out) {
  const uint32_t op = bits(hw, 8, 2);
  // Bit 6 adds 8 to the three-bit field, which is how R8-R15 are reached: 0x4770 holds 6 there,
  // plus 8 is 14, so it is BX R14 and marked as a return below.
  const uint8_t rm = static_cast<uint8_t>(bits(hw, 3, 3) + 8u * bit(hw, 6));
  if (op == 3) {
    out.kind = kOpBx;  // bit 7 (H1) has no meaning on ARMv4T
    out.rm = rm;
    out.exchange = 1;
    out.is_branch = 1;
    out.is_indirect = 1;
    out.is_return = rm == 14;
    return;
  }
  static constexpr uint16_t kKinds[3] = {kOpAdd, kOpCmp, kOpMov};
  out.kind = kKinds[op];
  // ADD and MOV in this format leave the flags alone, unlike the immediate forms on low registers.
  out.set_flags = out.kind == kOpCmp;
  out.rd = out.rn = static_cast<uint8_t>(bits(hw, 0, 3) + 8u * bit(hw, 7));
  set_register(out, rm);
  // CMP with 15 in the rd field only reads R15, so it must not be marked as a branch.
  if (out.kind != kOpCmp && out.rd == 15) set_indirect_pc_write(out);
}

void decode_register_offset(uint32_t hw, DecodedInsn& out) {
  uint16_t kind;
  if (bit(hw, 9)) {
    static constexpr uint16_t kKinds[4] = {kOpStrh, kOpLdrh, kOpLdrsb, kOpLdrsh};  // by S:H
    kind = kKinds[bit(hw, 10) * 2u + bit(hw, 11)];
  } else {
    static constexpr uint16_t kKinds[4] = {kOpStr, kOpStrb, kOpLdr, kOpLdrb};  // by L:B
    kind = kKinds[bit(hw, 11) * 2u + bit(hw, 10)];
    out.mem.byte = bit(hw, 10);
  }
  set_transfer_reg(out, kind, reg3(hw, 0), reg3(hw, 3), reg3(hw, 6));
}

void decode_immediate_offset(uint32_t hw, DecodedInsn& out) {
  static constexpr uint16_t kKinds[4] = {kOpStr, kOpStrb, kOpLdr, kOpLdrb};  // by L:B
  const bool byte = bit(hw, 12);
  const uint32_t offset = byte ? bits(hw, 6, 5) : bits(hw, 6, 5) * 4u;
  set_transfer_imm(out, kKinds[bit(hw, 11) * 2u + byte], reg3(hw, 0), reg3(hw, 3), offset);
  out.mem.byte = byte;
}

void decode_misc(uint32_t hw, DecodedInsn& out) {
  if (bits(hw, 8, 4) == 0b0000) {  // ADD/SUB SP, #imm7 * 4
    out.kind = bit(hw, 7) ? kOpSub : kOpAdd;
    out.rd = out.rn = 13;
    set_immediate(out, bits(hw, 0, 7) * 4u);
    return;
  }
  if (bits(hw, 9, 2) == 0b10) {  // PUSH / POP, full descending on SP
    const bool pop = bit(hw, 11);
    uint16_t list = static_cast<uint16_t>(bits(hw, 0, 8));
    // The extra list bit names a different register in each direction: R14 for PUSH, R15 for POP.
    // 0xB510 is PUSH {R4, R14}, list 0x4010.
    if (bit(hw, 8)) list |= pop ? 0x8000u : 0x4000u;
    set_block(out, pop, 13, !pop, pop, list);
    // set_block sets is_branch only for a load that reaches R15, so copying it marks just those
    // POPs as returns. LDMIA does not pass through here.
    out.is_return = out.is_branch;
    return;
  }
  set_undefined(out);
}

void decode_conditional_branch(uint32_t hw, DecodedInsn& out) {
  const uint32_t cond = bits(hw, 8, 4);
  // Condition 15 encodes SWI. `cond` keeps the 14 that decode_thumb set, so the SWI is
  // unconditional.
  if (cond == 0b1111) {
    out.kind = kOpSwi;
    out.swi_comment = bits(hw, 0, 8);
    return;
  }
  out.kind = kOpB;
  out.cond = static_cast<uint8_t>(cond);
  // R15 reads as the instruction's address plus 4 in Thumb state. 0xD0FE at 0x08000100 gives
  // 0x08000104 - 4 = 0x08000100, a branch to itself.
  out.branch_target = out.address + 4u + sign_extend(bits(hw, 0, 8), 8) * 2u;
  out.is_branch = 1;
}

void decode_long_branch(uint32_t hw, DecodedInsn& out) {
  out.link = 1;
  out.is_branch = 1;
  out.is_call = 1;
  if (!bit(hw, 11)) {
    out.kind = kOpBlHi;
    // This is not yet the final target but the base to which the second halfword adds its offset.
    // A field of 0x7FF extends to -1 and gives address + 4 - 0x1000.
    out.branch_target = out.address + 4u + (sign_extend(bits(hw, 0, 11), 11) << 12);
  } else {
    out.kind = kOpBlLo;
    // The second halfword has no target of its own, since that depends on the R14 left by the
    // first. Its byte offset, at most 0x7FF * 2 = 4094, travels in swi_comment instead.
    out.swi_comment = bits(hw, 0, 11) * 2u;
  }
}

}  // namespace

void decode_thumb(uint16_t halfword, uint32_t address, DecodedInsn& out) {
  // The format decoders leave alone the fields they do not need, so anything remaining from an
  // earlier instruction in `out` would be taken as part of this one.
  std::memset(&out, 0, sizeof out);
  out.address = address;
  out.thumb = 1;
  out.raw = halfword;
  out.cond = 14;

  const uint32_t hw = halfword;
  switch (bits(hw, 13, 3)) {
    case 0b000:
      if (bits(hw, 11, 2) == 0b11) {
        decode_add_subtract(hw, out);
      } else {
        decode_shift_immediate(hw, out);
      }
      return;
    case 0b001:
      decode_immediate_op(hw, out);
      return;
    case 0b010:
      if (bits(hw, 10, 3) == 0b000) {
        decode_alu(hw, out);
      } else if (bits(hw, 10, 3) == 0b001) {
        decode_high_register(hw, out);
      } else if (bits(hw, 11, 2) == 0b01) {  // LDR Rd, [PC, #imm8 * 4]
        set_transfer_imm(out, kOpLdr, reg3(hw, 8), 15, bits(hw, 0, 8) * 4u);
      } else {
        decode_register_offset(hw, out);
      }
      return;
    case 0b011:
      decode_immediate_offset(hw, out);
      return;
    case 0b100:
      if (!bit(hw, 12)) {  // LDRH/STRH Rd, [Rb, #imm5 * 2]
        set_transfer_imm(out, bit(hw, 11) ? kOpLdrh : kOpStrh, reg3(hw, 0), reg3(hw, 3), bits(hw, 6, 5) * 2u);
      } else {  // LDR/STR Rd, [SP, #imm8 * 4]
        set_transfer_imm(out, bit(hw, 11) ? kOpLdr : kOpStr, reg3(hw, 8), 13, bits(hw, 0, 8) * 4u);
      }
      return;
    case 0b101:
      if (!bit(hw, 12)) {  // ADD Rd, PC/SP, #imm8 * 4; the consumer word-aligns the PC
        out.kind = kOpAdd;
        out.rd = reg3(hw, 8);
        out.rn = bit(hw, 11) ? 13 : 15;
        set_immediate(out, bits(hw, 0, 8) * 4u);
      } else {
        decode_misc(hw, out);
      }
      return;
    case 0b110:
      if (!bit(hw, 12)) {  // LDMIA/STMIA Rb!, {list}
        set_block(out, bit(hw, 11), reg3(hw, 8), false, true, static_cast<uint16_t>(bits(hw, 0, 8)));
      } else {
        decode_conditional_branch(hw, out);
      }
      return;
    default:  // 0b111
      if (bits(hw, 11, 2) == 0b00) {
        out.kind = kOpB;
        out.branch_target = address + 4u + sign_extend(bits(hw, 0, 11), 11) * 2u;
        out.is_branch = 1;
      } else if (bits(hw, 11, 2) == 0b01) {
        // The prefix 11101 is undefined on ARMv4T; it became the second half of BLX only in
        // ARMv5T.
        set_undefined(out);
      } else {
        decode_long_branch(hw, out);
      }
      return;
  }
}

}  // namespace armv4t
