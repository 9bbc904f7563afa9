// One decoded ARM or Thumb instruction, as both decoders fill it.
#pragma once

#include <cstdint>

namespace armv4t {

// Shift types of ShiftSpec::type.
enum ShiftType : uint8_t { kShiftLsl = 0, kShiftLsr = 1, kShiftAsr = 2, kShiftRor = 3, kShiftRrx = 4 };

struct ShiftSpec {
  uint8_t rm;
  uint8_t type;         // ShiftType
  uint8_t by_register;  // 1: the amount is the low byte of register `amount`
  uint8_t amount;       // immediate 0-31, or the register holding the amount
};

struct Operand2 {
  uint8_t is_register;
  uint32_t imm;        // immediate after its rotation
  uint32_t imm_carry;  // 0 or 1, or kCarryUnchanged
  ShiftSpec shift;
};

inline constexpr uint32_t kCarryUnchanged = 2;

struct MemOperand {
  uint8_t rn;
  uint8_t pre_index;
  uint8_t up;
  uint8_t writeback;
  uint8_t byte;
  uint8_t register_offset;
  uint32_t offset_imm;
  ShiftSpec shift;  // by_register is always 0
};

struct BlockOperand {
  uint8_t rn;
  uint8_t pre_index;
  uint8_t up;
  uint8_t user_bank;  // "^"
  uint8_t writeback;
  uint8_t load;
  uint16_t reg_list;
};

// Operation kinds; kinds 1-16 are the data-processing opcodes in ARM order (kind = opcode + 1).
enum OpKind : uint16_t {
  kOpUnd = 0,
  kOpAnd, kOpEor, kOpSub, kOpRsb, kOpAdd, kOpAdc, kOpSbc, kOpRsc,
  kOpTst, kOpTeq, kOpCmp, kOpCmn, kOpOrr, kOpMov, kOpBic, kOpMvn,
  kOpB,       // 17
  kOpBl,      // 18
  kOpBx,      // 19
  kOpBlx,     // 20, never made by the decoders
  kOpBlHi,    // 21, Thumb long-branch prefix
  kOpBlLo,    // 22, Thumb long-branch suffix
  kOpLdr,     // 23
  kOpStr, kOpLdrb, kOpStrb, kOpLdrh, kOpStrh, kOpLdrsb, kOpLdrsh,
  kOpLdm,     // 31
  kOpStm,     // 32
  kOpSwp,     // 33
  kOpSwpb,    // 34
  kOpMul,     // 35
  kOpMla, kOpUmull, kOpUmlal, kOpSmull, kOpSmlal,
  kOpSwi,     // 41
  kOpMrs,     // 42
  kOpMsr,     // 43
};

inline constexpr uint16_t kOpLastKind = kOpMsr;

struct DecodedInsn {
  uint32_t address;
  uint8_t thumb;
  uint32_t raw;  // a Thumb halfword zero-extended
  uint8_t cond;
  uint16_t kind;  // OpKind
  uint8_t set_flags;
  uint8_t rd, rn, rs, rm;  // long multiplies: rd = RdHi, rn = RdLo
  Operand2 op2;
  MemOperand mem;
  BlockOperand block;
  uint32_t branch_target;  // Thumb long-branch prefix: the partial value
  uint8_t link;
  uint8_t exchange;
  uint32_t swi_comment;  // Thumb long-branch suffix: its offset times 2
  uint8_t psr_mask;      // bit 0 c, 1 x, 2 s, 3 f
  uint8_t use_spsr;
  uint8_t is_branch;
  uint8_t is_call;
  uint8_t is_return;
  uint8_t is_indirect;
  uint8_t writes_pc;
  uint8_t undefined;
};

// Bytes moved by a single load or store kind (ldr to ldrsh): words 4, halfwords 2, bytes 1.
inline uint8_t transfer_width(uint32_t kind) {
  if (kind == kOpLdr || kind == kOpStr) return 4;
  if (kind == kOpLdrh || kind == kOpStrh || kind == kOpLdrsh) return 2;
  return 1;
}

inline bool is_single_load(uint32_t kind) {
  return kind == kOpLdr || kind == kOpLdrb || kind == kOpLdrh || kind == kOpLdrsb || kind == kOpLdrsh;
}

// The kind's name as the disassembler prints it; "?" above the last kind.
const char* op_kind_name(uint32_t kind);

}  // namespace armv4t
