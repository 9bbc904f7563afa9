// ARM (32-bit) instruction decoder for the ARMv4T instruction set of the ARM7TDMI.
#include <cstring>

#include "armv4t/decoder.h"

namespace armv4t {

namespace {

// Field of `count` bits starting at bit `lo`. The count must stay below 32, because the mask comes
// from shifting a 32-bit one.
constexpr uint32_t bits(uint32_t word, unsigned lo, unsigned count) {
  return (word >> lo) & ((1u << count) - 1u);
}

constexpr uint8_t bit(uint32_t word, unsigned n) {
  return static_cast<uint8_t>((word >> n) & 1u);
}

// Amounts are taken modulo 32. Zero is handled apart because the left shift would otherwise be by
// 32, which is undefined in C++.
constexpr uint32_t rotate_right(uint32_t value, unsigned amount) {
  amount &= 31u;
  return amount == 0 ? value : (value >> amount) | (value << (32u - amount));
}

// Clears whatever a decoder has already filled in, keeping only address, raw word and condition,
// so a half-decoded instruction never leaves stale operands behind.
void set_undefined(DecodedInsn& out) {
  const uint32_t address = out.address;
  const uint32_t raw = out.raw;
  const uint8_t cond = out.cond;
  std::memset(&out, 0, sizeof out);
  out.address = address;
  out.raw = raw;
  out.cond = cond;
  out.undefined = 1;
}

// For targets known only at run time; branch_target keeps the zero from the initial memset.
void set_indirect_pc_write(DecodedInsn& out) {
  out.is_branch = 1;
  out.is_indirect = 1;
  out.writes_pc = 1;
}

// 8-bit immediate rotated right by twice the 4-bit rotate field; a zero rotation leaves C alone.
void decode_rotated_immediate(uint32_t word, Operand2& op2) {
  const unsigned rotation = bits(word, 8, 4) * 2u;
  op2.is_register = 0;
  op2.imm = rotate_right(bits(word, 0, 8), rotation);
  // The carry is bit 31 of the rotated value. With immediate 0xFF and rotate field 4, the rotation
  // is 8, imm becomes 0xFF000000 and the carry is 1.
  op2.imm_carry = rotation == 0 ? kCarryUnchanged : op2.imm >> 31;
}

// Register operand shifted by an immediate amount; ROR #0 is the RRX encoding.
ShiftSpec decode_immediate_shift(uint32_t word) {
  ShiftSpec shift{};
  shift.rm = static_cast<uint8_t>(bits(word, 0, 4));
  shift.type = static_cast<uint8_t>(bits(word, 5, 2));
  shift.amount = static_cast<uint8_t>(bits(word, 7, 5));
  // Only ROR is rewritten. LSR and ASR with amount 0 keep the 0, and emit_transfer_offset turns
  // them into a zero offset and a sign fill.
  if (shift.type == kShiftRor && shift.amount == 0) shift.type = kShiftRrx;
  return shift;
}

void decode_block_transfer(uint32_t word, DecodedInsn& out) {
  out.kind = bit(word, 20) ? kOpLdm : kOpStm;
  out.block.rn = static_cast<uint8_t>(bits(word, 16, 4));
  out.block.pre_index = bit(word, 24);
  out.block.up = bit(word, 23);
  out.block.user_bank = bit(word, 22);
  out.block.writeback = bit(word, 21);
  out.block.load = bit(word, 20);
  out.block.reg_list = static_cast<uint16_t>(bits(word, 0, 16));
  // An empty list transfers R15 on the ARM7TDMI.
  if (out.block.load && (out.block.reg_list == 0 || (out.block.reg_list & 0x8000u))) {
    set_indirect_pc_write(out);
    // Any LDM that loads R15 counts as a return, whichever base register it uses.
    out.is_return = 1;
  }
}

void decode_single_transfer(uint32_t word, DecodedInsn& out) {
  // A register offset takes its shift by an immediate only, so bit 4 set together with bit 25 is
  // not a transfer.
  if (bit(word, 25) && bit(word, 4)) {
    set_undefined(out);
    return;
  }
  const bool load = bit(word, 20);
  const bool byte = bit(word, 22);
  out.kind = load ? (byte ? kOpLdrb : kOpLdr) : (byte ? kOpStrb : kOpStr);
  out.rd = static_cast<uint8_t>(bits(word, 12, 4));
  out.mem.rn = static_cast<uint8_t>(bits(word, 16, 4));
  out.mem.pre_index = bit(word, 24);
  out.mem.up = bit(word, 23);
  // Post-indexing always updates the base, so a clear bit 24 forces writeback whatever bit 21
  // says.
  out.mem.writeback = bit(word, 21) | !bit(word, 24);
  out.mem.byte = bit(word, 22);
  out.mem.register_offset = bit(word, 25);
  if (out.mem.register_offset) {
    out.mem.shift = decode_immediate_shift(word);
  } else {
    out.mem.offset_imm = bits(word, 0, 12);
  }
  // A store of R15 only reads it, so control flow changes for loads alone.
  if (load && out.rd == 15) set_indirect_pc_write(out);
}

// Returns false when the word is not a multiply or swap after all.
bool decode_multiply_or_swap(uint32_t word, DecodedInsn& out) {
  const uint32_t group = bits(word, 23, 5);
  if (group == 0b00000 || group == 0b00001) {
    if (group == 0b00000) {
      out.kind = bit(word, 21) ? kOpMla : kOpMul;
    } else {
      // Indexed by bits 22 and 21: the upper one selects signed, the lower one accumulate. The
      // value 0b10 gives SMULL.
      static constexpr uint16_t kLongKinds[4] = {kOpUmull, kOpUmlal, kOpSmull, kOpSmlal};
      out.kind = kLongKinds[bits(word, 21, 2)];
    }
    out.set_flags = bit(word, 20);
    // Multiplies hold the destination in bits 16-19 and rn in bits 12-15, the reverse of data
    // processing and swaps. For the long forms, rd is the high result word and rn the low one.
    out.rd = static_cast<uint8_t>(bits(word, 16, 4));
    out.rn = static_cast<uint8_t>(bits(word, 12, 4));
    out.rs = static_cast<uint8_t>(bits(word, 8, 4));
    out.rm = static_cast<uint8_t>(bits(word, 0, 4));
    return true;
  }
  if (group == 0b00010 && bits(word, 20, 2) == 0) {
    out.kind = bit(word, 22) ? kOpSwpb : kOpSwp;
    out.rd = static_cast<uint8_t>(bits(word, 12, 4));
    out.rn = static_cast<uint8_t>(bits(word, 16, 4));
    out.rm = static_cast<uint8_t>(bits(word, 0, 4));
    return true;
  }
  // The caller then falls through to the halfword decoder, which sees a zero type field in bits
  // 5-6 and marks the word undefined.
  return false;
}

void decode_halfword_transfer(uint32_t word, DecodedInsn& out) {
  const bool load = bit(word, 20);
  const uint32_t sh = bits(word, 5, 2);
  if (load) {
    // Type 0 belongs to the multiply and swap space, so it has no load here.
    static constexpr uint16_t kLoadKinds[4] = {kOpUnd, kOpLdrh, kOpLdrsb, kOpLdrsh};
    out.kind = kLoadKinds[sh];
  } else {
    out.kind = sh == 1 ? kOpStrh : kOpUnd;
  }
  if (out.kind == kOpUnd) {
    set_undefined(out);
    return;
  }
  out.rd = static_cast<uint8_t>(bits(word, 12, 4));
  out.mem.rn = static_cast<uint8_t>(bits(word, 16, 4));
  out.mem.pre_index = bit(word, 24);
  out.mem.up = bit(word, 23);
  out.mem.writeback = bit(word, 21) | !bit(word, 24);
  // Bit 22 set means an immediate here, the opposite sense to bit 25 in the word and byte
  // transfers.
  out.mem.register_offset = !bit(word, 22);
  if (out.mem.register_offset) {
    // Shift type and amount stay zero, which is the encoding of an unshifted register.
    out.mem.shift.rm = static_cast<uint8_t>(bits(word, 0, 4));
  } else {
    // The 8-bit offset is split around the type bits: a high nibble of 1 and a low nibble of 4
    // give 20.
    out.mem.offset_imm = bits(word, 8, 4) * 16u + bits(word, 0, 4);
  }
}

void decode_psr_transfer(uint32_t word, DecodedInsn& out) {
  out.use_spsr = bit(word, 22);
  // Bit 21 separates the read (MRS) from the write (MSR). Only the write has a field mask and an
  // operand.
  if (!bit(word, 21)) {
    out.kind = kOpMrs;
    out.rd = static_cast<uint8_t>(bits(word, 12, 4));
    return;
  }
  out.kind = kOpMsr;
  out.psr_mask = static_cast<uint8_t>(bits(word, 16, 4));
  if (bit(word, 25)) {
    decode_rotated_immediate(word, out.op2);
  } else {
    out.op2.is_register = 1;
    out.op2.shift.rm = static_cast<uint8_t>(bits(word, 0, 4));
  }
}

void decode_data_processing(uint32_t word, DecodedInsn& out) {
  const uint32_t opcode = bits(word, 21, 4);
  // The kinds from kOpAnd onwards must follow the order of the 4-bit opcode field. Opcode 13, for
  // example, lands on the mov entry of op_kind_name.
  out.kind = static_cast<uint16_t>(kOpAnd + opcode);
  out.set_flags = bit(word, 20);
  out.rd = static_cast<uint8_t>(bits(word, 12, 4));
  out.rn = static_cast<uint8_t>(bits(word, 16, 4));
  if (bit(word, 25)) {
    decode_rotated_immediate(word, out.op2);
  } else {
    out.op2.is_register = 1;
    if (bit(word, 4)) {
      out.op2.shift.rm = static_cast<uint8_t>(bits(word, 0, 4));
      out.op2.shift.type = static_cast<uint8_t>(bits(word, 5, 2));
      out.op2.shift.by_register = 1;
      // With by_register set, amount holds the number of the register supplying the shift, not a
      // bit count.
      out.op2.shift.amount = static_cast<uint8_t>(bits(word, 8, 4));
    } else {
      out.op2.shift = decode_immediate_shift(word);
    }
  }
  // TST, TEQ, CMP and CMN write no destination, so 15 in their rd field does not change R15.
  const bool is_compare = out.kind >= kOpTst && out.kind <= kOpCmn;
  if (out.rd == 15 && !is_compare) set_indirect_pc_write(out);
}

}  // namespace

// Tests run from specific to general, since several encodings overlap. The initial memset means
// that fields a format does not use read as zero.
void decode_arm(uint32_t word, uint32_t address, DecodedInsn& out) {
  std::memset(&out, 0, sizeof out);
  out.address = address;
  out.raw = word;
  out.cond = static_cast<uint8_t>(bits(word, 28, 4));

  // Must precede the PSR test: BX has the bit pattern of opcode 9 without the S bit and would
  // otherwise decode as MSR.
  if (bits(word, 4, 24) == 0x12FFF1u) {
    out.kind = kOpBx;
    out.rm = static_cast<uint8_t>(bits(word, 0, 4));
    out.exchange = 1;
    out.is_branch = 1;
    out.is_indirect = 1;
    out.is_return = out.rm == 14;
    return;
  }
  if (bits(word, 25, 3) == 0b101) {
    const bool link = bit(word, 24);
    // Shifting left by 8 puts the sign of the 24-bit offset in bit 31, and the arithmetic shift
    // back extends it.
    const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(word << 8) >> 8);
    out.kind = link ? kOpBl : kOpB;
    out.link = link;
    out.is_call = link;
    out.is_branch = 1;
    // The offset counts words from the instruction's address + 8. A field of 0xFFFFFE is -2, so
    // the target is address + 8 - 8, a branch to itself.
    out.branch_target = address + 8u + offset * 4u;
    return;
  }
  // Has to come before the coprocessor test below, which would also match these words.
  if (bits(word, 24, 4) == 0b1111) {
    out.kind = kOpSwi;
    out.swi_comment = bits(word, 0, 24);
    return;
  }
  if (bits(word, 25, 3) == 0b100) {
    decode_block_transfer(word, out);
    return;
  }
  if (bits(word, 26, 2) == 0b01) {
    decode_single_transfer(word, out);
    return;
  }
  if (bits(word, 26, 2) != 0b00) {
    set_undefined(out);  // coprocessor space: the GBA has no coprocessor
    return;
  }
  // Multiplies and swaps also have bits 4 and 7 set, so they must be tried before the halfword
  // transfers.
  if (!bit(word, 25) && bits(word, 4, 4) == 0b1001 && decode_multiply_or_swap(word, out)) return;
  if (!bit(word, 25) && bit(word, 4) && bit(word, 7)) {
    decode_halfword_transfer(word, out);
    return;
  }
  const uint32_t opcode = bits(word, 21, 4);
  // Opcodes 8 to 11 are the compares, which mean nothing without the S bit; that space encodes MRS
  // and MSR.
  if (!bit(word, 20) && opcode >= 8 && opcode <= 11) {
    decode_psr_transfer(word, out);
    return;
  }
  decode_data_processing(word, out);
}

const char* op_kind_name(uint32_t kind) {
  // Indexed by kind, so the names must stay in the order of the kOp values. The size is fixed by
  // kOpLastKind, and a name left out at the end would become a null pointer.
  static constexpr const char* kNames[kOpLastKind + 1] = {
      "UND",   "and",  "eor", "sub",  "rsb",   "add",   "adc",   "sbc",   "rsc",   "tst", "teq",
      "cmp",   "cmn",  "orr", "mov",  "bic",   "mvn",   "b",     "bl",    "bx",    "blx", "bl.hi",
      "bl.lo", "ldr",  "str", "ldrb", "strb",  "ldrh",  "strh",  "ldrsb", "ldrsh", "ldm", "stm",
      "swp",   "swpb", "mul", "mla",  "umull", "umlal", "smull", "smlal", "swi",   "mrs", "msr",
  };
  return kind <= kOpLastKind ? kNames[kind] : "?";
}

}  // namespace armv4t
