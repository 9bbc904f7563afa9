// One-line text form of a decoded instruction, for emitted C comments and diagnostics.
#include "armv4t/disassembler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace armv4t {

namespace {

// Turns a decoded instruction into text by adding short formatted pieces to one string. The head
// with address, state, name, condition and flag suffix comes first, then the operands in a layout
// picked by operation kind. Undefined instructions, and kinds without a layout of their own, show
// their raw bits instead. Each formatted piece passes through a 64-byte stack buffer, so one
// longer than 63 characters is cut, while the line itself may grow beyond that.
[[gnu::format(printf, 2, 3)]] void append(std::string& out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length > 0) out.append(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
}

// The mask keeps the index inside the 16 entries for any byte value. Condition 14, always, has an
// empty suffix.
const char* condition_suffix(uint8_t cond) {
  static constexpr const char* kSuffixes[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                                "hi", "ls", "ge", "lt", "gt", "le", "",   "nv"};
  return kSuffixes[cond & 15u];
}

const char* shift_name(uint8_t type) {
  static constexpr const char* kNames[5] = {"lsl", "lsr", "asr", "ror", "rrx"};
  return type < 5 ? kNames[type] : "?";
}

const char* psr_name(const DecodedInsn& insn) {
  return insn.use_spsr ? "spsr" : "cpsr";
}

// The immediate is printed after its rotation. A register with amount 2 and type lsl gives "r1,lsl
// #2", or "r1,lsl r2" when by_register is set.
void append_operand2(std::string& out, const Operand2& op2) {
  if (!op2.is_register) {
    append(out, "#0x%x", op2.imm);
    return;
  }
  const ShiftSpec& shift = op2.shift;
  append(out, "r%u", shift.rm);
  // An immediate LSL by 0 leaves the register as it is, so only its name is shown. by_register
  // must be tested too, as amount 0 then means r0.
  if (shift.type == kShiftLsl && !shift.by_register && shift.amount == 0) return;
  append(out, ",%s", shift_name(shift.type));
  if (shift.type == kShiftRrx) return;
  if (shift.by_register) {
    append(out, " r%u", shift.amount);
  } else {
    append(out, " #%u", shift.amount);
  }
}

void append_data_processing(std::string& out, const DecodedInsn& insn) {
  // The range test relies on TST, TEQ, CMP and CMN being neighbours in OpKind. They write no
  // destination register, and the moves read no first operand, so each group drops one register.
  const bool compare = insn.kind >= kOpTst && insn.kind <= kOpCmn;
  const bool move = insn.kind == kOpMov || insn.kind == kOpMvn;
  if (compare) {
    append(out, "r%u,", insn.rn);
  } else if (move) {
    append(out, "r%u,", insn.rd);
  } else {
    append(out, "r%u,r%u,", insn.rd, insn.rn);
  }
  append_operand2(out, insn.op2);
}

// The place of the bracket tells the index mode: pre-indexed with write-back gives
// "r0,[r1,#0x4]!", post-indexed gives "r0,[r1],#0x4". A zero immediate offset is left out.
void append_single_transfer(std::string& out, const DecodedInsn& insn) {
  const MemOperand& mem = insn.mem;
  append(out, "r%u,[r%u", insn.rd, mem.rn);
  if (!mem.pre_index) out += ']';
  if (mem.register_offset) {
    append(out, ",%sr%u", mem.up ? "+" : "-", mem.shift.rm);
  } else if (mem.offset_imm != 0) {
    append(out, ",#%s0x%x", mem.up ? "" : "-", mem.offset_imm);
  }
  if (mem.pre_index) {
    out += ']';
    if (mem.writeback) out += '!';
  }
}

void append_block_transfer(std::string& out, const DecodedInsn& insn) {
  const BlockOperand& block = insn.block;
  append(out, "r%u%s%s,{", block.rn, block.writeback ? "!" : "", block.user_bank ? "^" : "");
  bool first = true;
  // Bit n of the list stands for register n, so 0x4003 prints as {r0,r1,r14}.
  for (unsigned reg = 0; reg < 16; ++reg) {
    if (!(block.reg_list & (1u << reg))) continue;
    append(out, first ? "r%u" : ",r%u", reg);
    first = false;
  }
  out += '}';
}

void append_msr(std::string& out, const DecodedInsn& insn) {
  static constexpr char kFields[4] = {'c', 'x', 's', 'f'};
  append(out, "%s_", psr_name(insn));
  // Field letters come out from bit 0 upwards, so a mask of 9 on the CPSR prints as cpsr_cf.
  for (unsigned i = 0; i < 4; ++i) {
    if (insn.psr_mask & (1u << i)) out += kFields[i];
  }
  out += ',';
  if (insn.op2.is_register) {
    append(out, "r%u", insn.op2.shift.rm);
  } else {
    append(out, "#0x%x", insn.op2.imm);
  }
}

}  // namespace

std::string disassemble(const DecodedInsn& insn) {
  std::string out;
  append(out, "%08x %s %s%s%s ", insn.address, insn.thumb ? "T" : "A", op_kind_name(insn.kind),
         condition_suffix(insn.cond), insn.set_flags ? "s" : "");
  // This test comes before any look at the kind, so operand fields of an undefined instruction are
  // not printed.
  if (insn.undefined) {
    append(out, "raw=0x%08x", insn.raw);
    return out;
  }
  if (insn.kind >= kOpAnd && insn.kind <= kOpMvn) {
    append_data_processing(out, insn);
    return out;
  }
  // Needs the eight single transfers to stay contiguous in OpKind, from kOpLdr to kOpLdrsh.
  if (insn.kind >= kOpLdr && insn.kind <= kOpLdrsh) {
    append_single_transfer(out, insn);
    return out;
  }
  switch (insn.kind) {
    case kOpB:
    case kOpBl:
    case kOpBlHi:
    case kOpBlLo:
      append(out, "0x%08x", insn.branch_target);
      break;
    case kOpBx:
    case kOpBlx:
      append(out, "r%u", insn.rm);
      break;
    case kOpLdm:
    case kOpStm:
      append_block_transfer(out, insn);
      break;
    case kOpMul:
      append(out, "r%u,r%u,r%u", insn.rd, insn.rm, insn.rs);
      break;
    case kOpMla:
      append(out, "r%u,r%u,r%u,r%u", insn.rd, insn.rm, insn.rs, insn.rn);
      break;
    case kOpSwi:
      append(out, "#0x%x", insn.swi_comment);
      break;
    case kOpMrs:
      append(out, "r%u,%s", insn.rd, psr_name(insn));
      break;
    case kOpMsr:
      append_msr(out, insn);
      break;
    default:  // swaps, long multiplies and unknown kinds show their bits
      append(out, "raw=0x%08x", insn.raw);
      break;
  }
  return out;
}

}  // namespace armv4t
