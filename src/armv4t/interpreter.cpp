#include "armv4t/interpreter.h"

#include <array>
#include <cstddef>
#include <bit>
#include <utility>

#include "armv4t/cycles.h"

namespace armv4t {

struct Interpreter::Step {
  uint32_t cycles = 0;
  bool pc_written = false;
  bool exception_return = false;  // CPSR came back from the SPSR
};

int Interpreter::bank_of(uint8_t mode) {
  switch (mode) {
    case kModeFiq:
      return 1;
    case kModeIrq:
      return 2;
    case kModeSupervisor:
      return 3;
    case kModeAbort:
      return 4;
    case kModeUndefined:
      return 5;
    default:
      return 0;
  }
}

namespace {

// The condition rules on flags N, Z, C, V.
constexpr bool condition_holds(uint8_t cond, bool n, bool z, bool c, bool v) {
  switch (cond) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return c;
    case 0x3:
      return !c;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return c && !z;
    case 0x9:
      return !c || z;
    case 0xA:
      return n == v;
    case 0xB:
      return n != v;
    case 0xC:
      return !z && n == v;
    case 0xD:
      return z || n != v;
    case 0xE:
      return true;
    default:
      return false;  // NV
  }
}

// Row cond has bit f set when cond holds under the flag nibble f (the N, Z, C, V bits of `flags`).
struct ConditionTable {
  uint16_t rows[16] = {};
  constexpr ConditionTable() {
    for (uint8_t cond = 0; cond < 16; ++cond) {
      for (uint32_t f = 0; f < 16; ++f) {
        if (condition_holds(cond, f & Interpreter::kFlagN, f & Interpreter::kFlagZ, f & Interpreter::kFlagC,
                            f & Interpreter::kFlagV)) {
          rows[cond] = static_cast<uint16_t>(rows[cond] | (1u << f));
        }
      }
    }
  }
};
constexpr ConditionTable kConditionTable;

// The flags byte with N and Z of `result`, C and V as given.
[[gnu::always_inline]] inline uint8_t with_nzcv(uint8_t flags, uint32_t result, bool c, bool v) {
  using I = Interpreter;
  uint8_t f = static_cast<uint8_t>(flags & ~(I::kFlagN | I::kFlagZ | I::kFlagC | I::kFlagV));
  if (result >> 31) f |= I::kFlagN;
  if (result == 0) f |= I::kFlagZ;
  if (c) f |= I::kFlagC;
  if (v) f |= I::kFlagV;
  return f;
}

// The flags byte with N and Z of a 64-bit multiply result.
[[gnu::always_inline]] inline uint8_t with_long_nz(uint8_t flags, uint64_t result) {
  using I = Interpreter;
  uint8_t f = static_cast<uint8_t>(flags & ~(I::kFlagN | I::kFlagZ));
  if (result >> 63) f |= I::kFlagN;
  if (result == 0) f |= I::kFlagZ;
  return f;
}

// The 64-bit result of a long multiply of kind UMULL, UMLAL, SMULL or SMLAL, the accumulator hi:lo added
// for the accumulating kinds.
[[gnu::always_inline]] inline uint64_t long_product(uint16_t kind, uint32_t m, uint32_t s, uint32_t hi, uint32_t lo) {
  const bool is_signed = kind == kOpSmull || kind == kOpSmlal;
  uint64_t result = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(m)) *
                                                      static_cast<int64_t>(static_cast<int32_t>(s)))
                              : static_cast<uint64_t>(m) * s;
  if (kind == kOpUmlal || kind == kOpSmlal) result += (static_cast<uint64_t>(hi) << 32) | lo;
  return result;
}

// The value a single load of `kind` reads at `address`.
[[gnu::always_inline]] inline uint32_t load_value(Bus& bus, uint16_t kind, uint32_t address) {
  switch (kind) {
    case kOpLdr:
      // A misaligned word load reads the aligned word rotated so the addressed byte is lowest.
      return std::rotr(bus.read32(address & ~3u), static_cast<int>(8 * (address & 3)));
    case kOpLdrb:
      return bus.read8(address);
    case kOpLdrh:
      return (address & 1) ? std::rotr(static_cast<uint32_t>(bus.read16(address & ~1u)), 8) : bus.read16(address);
    case kOpLdrsb:
      return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bus.read8(address))));
    case kOpLdrsh:
      // At an odd address the ARM7TDMI loads and sign-extends the single addressed byte.
      return (address & 1) ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bus.read8(address))))
                           : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bus.read16(address))));
    default:
      return 0;
  }
}

// A single store of `kind` of `value` at `address`.
[[gnu::always_inline]] inline void store_value(Bus& bus, uint16_t kind, uint32_t address, uint32_t value) {
  switch (kind) {
    case kOpStr:
      bus.write32(address & ~3u, value);
      break;
    case kOpStrb:
      bus.write8(address, static_cast<uint8_t>(value));
      break;
    case kOpStrh:
      bus.write16(address & ~1u, static_cast<uint16_t>(value));
      break;
    default:
      break;
  }
}

}  // namespace

bool Interpreter::condition_passed(uint8_t cond) const {
  return (kConditionTable.rows[cond & 15u] >> (flags & 15u)) & 1u;
}

uint32_t Interpreter::read_operand(const DecodedInsn& insn, uint8_t n, bool shift_by_register) const {
  if (n != 15) return r[n];
  if (insn.thumb) return insn.address + 4;
  // The extra register read of a register-specified shift delays the operand fetch by a cycle.
  return insn.address + (shift_by_register ? 12 : 8);
}

ShiftResult Interpreter::operand2_value(const DecodedInsn& insn) const {
  const Operand2& op2 = insn.op2;
  if (!op2.is_register) return {op2.imm, op2.imm_carry == kCarryUnchanged ? carry() : (op2.imm_carry & 1)};
  const ShiftSpec& s = op2.shift;
  const uint32_t value = read_operand(insn, s.rm, s.by_register);
  if (!s.by_register) return barrel_shift(value, s.type, s.amount, s.amount == 0, carry());
  const uint32_t amount = s.amount == 15 ? insn.address + (insn.thumb ? 8 : 12) : r[s.amount & 15];
  return barrel_shift(value, s.type, amount & 0xFF, false, carry());
}

[[gnu::always_inline]] inline uint32_t Interpreter::region_wait(uint32_t address, bool thumb_rows,
                                                               bool sequential) const {
  if (!routine_timing || address > 0x0FFFFFFFu) return 0;
  const uint32_t row = (thumb_rows ? 0u : 2u) + (sequential ? 1u : 0u);
  return routine_timing[row * 16 + (address >> 24)];
}

// The own fetch wait (non-sequential after a data access or a multiply, sequential otherwise) and, after an
// R15 write, the refill of the target region in the state execution goes on in.
[[gnu::always_inline]] inline uint32_t Interpreter::routine_terms(const DecodedInsn& insn, const Step& step) const {
  if (!routine_timing) return 0;
  const uint16_t kind = insn.kind;
  const bool nonsequential = (kind >= kOpLdr && kind <= kOpSwpb) || (kind >= kOpMul && kind <= kOpSmlal);
  uint32_t cycles = region_wait(insn.address, insn.thumb, !nonsequential);
  if (step.pc_written) cycles += region_wait(r[15], thumb, false) + region_wait(r[15], thumb, true);
  return cycles;
}

void Interpreter::set_nz(uint32_t result) {
  flags = static_cast<uint8_t>(flags & ~(kFlagN | kFlagZ));
  if (result >> 31) flags |= kFlagN;
  if (result == 0) flags |= kFlagZ;
}

// ARM code runs from word addresses and Thumb code from halfword addresses whatever the source
// of the new PC; the fetch ignores the low bits, so they are cleared here.
void Interpreter::write_pc(Step& step, uint32_t value) {
  r[15] = value & (thumb ? ~1u : ~3u);
  step.pc_written = true;
}

void Interpreter::write_reg(Step& step, uint8_t n, uint32_t value) {
  if (n == 15) {
    write_pc(step, value);
  } else {
    r[n & 15] = value;
  }
}

void Interpreter::swap_r8_r12(uint8_t old_mode, uint8_t new_mode) {
  uint32_t* out = old_mode == kModeFiq ? r8_r12_fiq : r8_r12_other;
  const uint32_t* in = new_mode == kModeFiq ? r8_r12_fiq : r8_r12_other;
  for (int i = 0; i < 5; ++i) out[i] = r[8 + i];
  for (int i = 0; i < 5; ++i) r[8 + i] = in[i];
}

void Interpreter::switch_banks(uint8_t old_mode, uint8_t new_mode) {
  const int old_bank = bank_of(old_mode);
  const int new_bank = bank_of(new_mode);
  if (old_bank == new_bank) return;  // FIQ is a bank of its own, so R8-R12 never move here
  bank_r13[old_bank] = r[13];
  bank_r14[old_bank] = r[14];
  r[13] = bank_r13[new_bank];
  r[14] = bank_r14[new_bank];
  swap_r8_r12(old_mode, new_mode);
}

void Interpreter::restore_cpsr_from_spsr() {
  if (!has_spsr(mode)) return;
  const uint8_t old_mode = mode;
  const int old_bank = bank_of(old_mode);
  // R13 and R14 go to their bank and come back from the restored mode's, also when the two share it.
  bank_r13[old_bank] = r[13];
  bank_r14[old_bank] = r[14];
  set_cpsr(spsr[old_bank]);
  r[13] = bank_r13[bank_of(mode)];
  r[14] = bank_r14[bank_of(mode)];
  swap_r8_r12(old_mode, mode);
}

void Interpreter::enter_mode_from_spsr(uint32_t new_pc) {
  restore_cpsr_from_spsr();
  // Aligned for the state the return lands in, not the one it leaves.
  r[15] = new_pc & (thumb ? ~1u : ~3u);
}

// The register the user-bank ("^") block transfers reach from a privileged mode.
uint32_t& Interpreter::user_reg(uint8_t n) {
  if (n >= 8 && n <= 12 && mode == kModeFiq) return r8_r12_other[n - 8];
  // Only a mode with a bank of its own hides the User R13/R14; an invalid mode value uses bank 0 live.
  if (n == 13 && bank_of(mode) != 0) return bank_r13[0];
  if (n == 14 && bank_of(mode) != 0) return bank_r14[0];
  return r[n & 15];
}

void Interpreter::exec_data_processing(const DecodedInsn& insn, Step& step) {
  const uint16_t kind = insn.kind;
  const bool shift_by_register = insn.op2.is_register && insn.op2.shift.by_register;
  if (shift_by_register) step.cycles += 1;
  const ShiftResult op2 = operand2_value(insn);

  uint32_t a = 0;
  if (kind != kOpMov && kind != kOpMvn) {
    a = read_operand(insn, insn.rn, shift_by_register);
    // Thumb ADD rd, pc, #imm addresses from the word-aligned PC.
    if (insn.thumb && insn.rn == 15 && !insn.op2.is_register) a &= ~3u;
  }
  const AluResult alu = alu_operation(kind, a, op2.value, op2.carry, carry(), (flags & kFlagV) ? 1 : 0);
  const uint32_t result = alu.value;
  const uint32_t c = alu.carry;
  const uint32_t v = alu.overflow;

  const bool compare = kind >= kOpTst && kind <= kOpCmn;
  if (insn.set_flags && insn.rd == 15 && has_spsr(mode)) {
    if (!compare) {
      step.pc_written = true;
      step.exception_return = true;
      enter_mode_from_spsr(result);
      return;
    }
    // ARM TSTP/TEQP/CMPP/CMNP (Rd = 15) in a privileged mode copy the SPSR into the CPSR
    // instead of setting flags, and execution goes on with the next instruction in the
    // restored state. Thumb has no such form: its CMP pc, Rm is an ordinary compare.
    if (!insn.thumb) {
      restore_cpsr_from_spsr();
      r[15] = (insn.address + 4) & (thumb ? ~1u : ~3u);
      step.exception_return = true;
      return;
    }
  }
  if (insn.set_flags) flags = with_nzcv(flags, result, c, v);
  if (!compare) write_reg(step, insn.rd, result);
}

void Interpreter::exec_branch(const DecodedInsn& insn, Step& step) {
  switch (insn.kind) {
    case kOpB:
      write_pc(step, insn.branch_target);
      break;
    case kOpBl:
      r[14] = insn.address + (insn.thumb ? 2 : 4);
      write_pc(step, insn.branch_target);
      break;
    case kOpBx: {
      const uint32_t target = read_operand(insn, insn.rm, false);
      thumb = target & 1;
      flags = static_cast<uint8_t>(thumb ? (flags | kFlagT) : (flags & ~kFlagT));
      write_pc(step, target);
      break;
    }
    case kOpBlHi:
      r[14] = insn.branch_target;
      break;
    case kOpBlLo: {
      const uint32_t target = r[14] + insn.swi_comment;
      r[14] = (insn.address + 2) | 1;
      write_pc(step, target);
      break;
    }
    default:
      break;
  }
}

void Interpreter::exec_single_transfer(Bus& bus, const DecodedInsn& insn, Step& step) {
  const MemOperand& m = insn.mem;
  uint32_t base = read_operand(insn, m.rn, false);
  if (insn.thumb && m.rn == 15) base &= ~3u;  // Thumb PC-relative loads use the aligned PC
  uint32_t offset = m.offset_imm;
  if (m.register_offset) {
    offset = barrel_shift(read_operand(insn, m.shift.rm, false), m.shift.type, m.shift.amount,
                          m.shift.amount == 0, carry())
                 .value;
  }
  const uint32_t moved = m.up ? base + offset : base - offset;
  const uint32_t address = m.pre_index ? moved : base;
  step.cycles += bus.access_cycles(address, transfer_width(insn.kind), false);

  if (!is_single_load(insn.kind)) {
    store_value(bus, insn.kind, address, insn.rd == 15 ? insn.address + 12 : r[insn.rd]);
    if (m.writeback) write_reg(step, m.rn, moved);
    return;
  }

  const uint32_t value = load_value(bus, insn.kind, address);
  if (m.writeback && m.rn != insn.rd) write_reg(step, m.rn, moved);
  write_reg(step, insn.rd, value);
}

void Interpreter::exec_block_transfer(Bus& bus, const DecodedInsn& insn, Step& step) {
  const BlockOperand& b = insn.block;
  // An empty list moves R15 alone but addresses and writes back like a full sixteen.
  const bool empty = b.reg_list == 0;
  const uint32_t list = empty ? 0x8000u : b.reg_list;
  const uint32_t span = 4u * (empty ? 16u : static_cast<uint32_t>(std::popcount(list)));
  const uint32_t base = read_operand(insn, b.rn, false);
  const uint32_t new_base = b.up ? base + span : base - span;
  uint32_t address = b.up ? (b.pre_index ? base + 4 : base) : (b.pre_index ? base - span : base - span + 4);
  const bool pc_in_list = list & 0x8000u;
  bool sequential = false;

  if (b.load) {
    // With R15 in the list "^" means a return to the SPSR's mode, not a User-bank load.
    const bool user = b.user_bank && !pc_in_list;
    uint32_t pc_value = 0;
    for (uint8_t i = 0; i < 16; ++i) {
      if (!(list & (1u << i))) continue;
      const uint32_t word_address = address & ~3u;
      step.cycles += bus.access_cycles(word_address, 4, sequential);
      sequential = true;
      const uint32_t value = bus.read32(word_address);
      if (i == 15) {
        pc_value = value;
      } else if (user) {
        user_reg(i) = value;
      } else {
        r[i] = value;
      }
      address += 4;
    }
    if (b.writeback && !(b.reg_list & (1u << b.rn))) write_reg(step, b.rn, new_base);
    if (!pc_in_list) return;
    if (b.user_bank && has_spsr(mode)) {
      step.pc_written = true;
      step.exception_return = true;
      enter_mode_from_spsr(pc_value);
    } else {
      write_pc(step, pc_value);
    }
    return;
  }

  const uint32_t lowest = static_cast<uint32_t>(std::countr_zero(list));
  for (uint8_t i = 0; i < 16; ++i) {
    if (!(list & (1u << i))) continue;
    uint32_t value;
    if (i == 15) {
      value = insn.thumb ? ((insn.address + 4) & ~2u) + 4 : insn.address + 12;
    } else if (i == b.rn && b.writeback && i != lowest) {
      value = new_base;  // the base is already updated when a lower register went first
    } else if (b.user_bank) {
      value = user_reg(i);
    } else {
      value = r[i];
    }
    const uint32_t word_address = address & ~3u;
    step.cycles += bus.access_cycles(word_address, 4, sequential);
    sequential = true;
    bus.write32(word_address, value);
    address += 4;
  }
  if (b.writeback) write_reg(step, b.rn, new_base);
}

void Interpreter::exec_swap(Bus& bus, const DecodedInsn& insn, Step& step) {
  const uint32_t address = read_operand(insn, insn.rn, false);
  const uint32_t source = read_operand(insn, insn.rm, false);
  uint32_t value;
  if (insn.kind == kOpSwp) {
    value = std::rotr(bus.read32(address & ~3u), static_cast<int>(8 * (address & 3)));
    bus.write32(address & ~3u, source);
  } else {
    value = bus.read8(address);
    bus.write8(address, static_cast<uint8_t>(source));
  }
  write_reg(step, insn.rd, value);
}

void Interpreter::exec_multiply(const DecodedInsn& insn, Step& step) {
  const uint32_t m = read_operand(insn, insn.rm, false);
  const uint32_t s = read_operand(insn, insn.rs, false);
  const uint16_t kind = insn.kind;

  if (kind == kOpMul || kind == kOpMla) {
    // Thumb MUL Rd, Rm is MUL Rd, Rd, Rm: the early-out looks at the old Rd.
    const uint32_t multiplier = (kind == kOpMul && insn.thumb) ? m : s;
    step.cycles += mul_internal_cycles(multiplier, true, kind == kOpMla ? 1 : 0);
    uint32_t result = m * s;
    if (kind == kOpMla) result += read_operand(insn, insn.rn, false);
    if (insn.set_flags) set_nz(result);
    write_reg(step, insn.rd, result);
    return;
  }

  const bool is_signed = kind == kOpSmull || kind == kOpSmlal;
  const bool accumulate = kind == kOpUmlal || kind == kOpSmlal;
  step.cycles += mul_internal_cycles(s, is_signed, accumulate ? 2 : 1);
  const uint64_t result = long_product(kind, m, s, r[insn.rd], r[insn.rn]);
  if (insn.set_flags) flags = with_long_nz(flags, result);
  write_reg(step, insn.rn, static_cast<uint32_t>(result));
  write_reg(step, insn.rd, static_cast<uint32_t>(result >> 32));
}

void Interpreter::exec_psr_transfer(const DecodedInsn& insn, Step& step) {
  if (insn.kind == kOpMrs) {
    write_reg(step, insn.rd, insn.use_spsr ? spsr[bank_of(mode)] : cpsr());
    return;
  }
  const uint32_t value = insn.op2.is_register ? read_operand(insn, insn.op2.shift.rm, false) : insn.op2.imm;
  uint32_t mask = 0;
  for (int field = 0; field < 4; ++field) {
    if (insn.psr_mask & (1u << field)) mask |= 0xFFu << (8 * field);
  }
  if (insn.use_spsr) {
    // User and System mode have no SPSR to write; the slot they read stays as it is.
    if (!has_spsr(mode)) return;
    uint32_t& saved = spsr[bank_of(mode)];
    saved = (value & mask) | (saved & ~mask);
    return;
  }
  if (mode == kModeUser) mask &= 0xFF000000u;  // User code may change only the flags
  const uint8_t old_mode = mode;
  set_cpsr((value & mask) | (cpsr() & ~mask));
  switch_banks(old_mode, mode);
}

int Interpreter::interp_execute(Bus& bus, const DecodedInsn& insn, uint32_t* cycles_out) {
  auto report = [cycles_out](uint32_t cycles) {
    if (cycles_out) *cycles_out = cycles;
  };
  const uint32_t size = insn.thumb ? 2 : 4;
  if (!condition_passed(insn.cond)) {
    r[15] = insn.address + size;
    report(1 + region_wait(insn.address, insn.thumb, true));
    return kInterpNext;
  }
  if (insn.undefined) {
    report(1);
    return kInterpUndefined;
  }
  const uint16_t kind = insn.kind;
  if (kind == kOpSwi) {
    report(insn_cycle_class(kOpSwi));
    return kInterpSwi;
  }
  if (kind == kOpUnd || kind == kOpBlx || kind > kOpLastKind) {
    report(1);
    return kInterpNotImplemented;
  }

  Step step;
  step.cycles = insn_cycle_class(kind);
  if (kind <= kOpMvn) {
    exec_data_processing(insn, step);
  } else if (kind <= kOpBlLo) {
    exec_branch(insn, step);
  } else if (kind <= kOpLdrsh) {
    exec_single_transfer(bus, insn, step);
  } else if (kind <= kOpStm) {
    exec_block_transfer(bus, insn, step);
  } else if (kind <= kOpSwpb) {
    exec_swap(bus, insn, step);
  } else if (kind <= kOpSmlal) {
    exec_multiply(insn, step);
  } else {
    exec_psr_transfer(insn, step);
  }

  // Refilling the pipeline after a computed R15 write; the branch kinds' class already holds it.
  const bool branch_kind = kind >= kOpB && kind <= kOpBlLo;
  if (step.pc_written && !branch_kind) step.cycles += 2;
  step.cycles += routine_terms(insn, step);
  report(step.cycles);
  if (step.exception_return) return kInterpExceptionReturn;
  if (step.pc_written) return kInterpPcWritten;
  r[15] = insn.address + size;
  return kInterpNext;
}

// --- handlers specialised by form -------------------------------------------------------------------
//
// Each handler below is interp_execute for the forms handler_for gives it: no register operand, base or
// destination is R15 (so nothing reads the pipelined PC or writes R15 as a destination), the instruction is
// defined and its kind fixed. What is left is the condition, the operation and the same cycle terms.

namespace {

// Shifter operand forms of a data-processing handler.
enum class Operand : uint8_t {
  kImmediate,  // op2.imm with its carry code
  kRegister,   // a register with LSL #0: value and carry unchanged
  kShifted,    // a register shifted by an immediate amount
  kByRegister  // a register shifted by the low byte of another
};

}  // namespace

struct InsnForms {
  // A failed condition: R15 moves on and the instruction costs one sequential fetch.
  template <bool Thumb>
  [[gnu::always_inline]] static int failed(Interpreter& cpu, const DecodedInsn& insn, uint32_t& cycles) {
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = 1 + cpu.region_wait(insn.address, Thumb, true);
    return kInterpNext;
  }

  template <uint16_t Kind, bool SetFlags, Operand Form, bool Thumb>
  static int data_processing(Interpreter& cpu, Bus&, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    const uint32_t carry_in = cpu.carry();
    ShiftResult op2;
    if constexpr (Form == Operand::kImmediate) {
      op2 = {insn.op2.imm, insn.op2.imm_carry == kCarryUnchanged ? carry_in : (insn.op2.imm_carry & 1)};
    } else if constexpr (Form == Operand::kRegister) {
      op2 = {cpu.r[insn.op2.shift.rm], carry_in};
    } else if constexpr (Form == Operand::kShifted) {
      const ShiftSpec& s = insn.op2.shift;
      op2 = barrel_shift(cpu.r[s.rm], s.type, s.amount, s.amount == 0, carry_in);
    } else {
      const ShiftSpec& s = insn.op2.shift;
      op2 = barrel_shift(cpu.r[s.rm], s.type, cpu.r[s.amount] & 0xFF, false, carry_in);
    }
    constexpr bool kReadsRn = Kind != kOpMov && Kind != kOpMvn;
    const uint32_t a = kReadsRn ? cpu.r[insn.rn] : 0;
    const AluResult alu =
        alu_operation(Kind, a, op2.value, op2.carry, carry_in, (cpu.flags & Interpreter::kFlagV) ? 1 : 0);
    if constexpr (SetFlags) cpu.flags = with_nzcv(cpu.flags, alu.value, alu.carry, alu.overflow);
    constexpr bool kCompare = Kind >= kOpTst && Kind <= kOpCmn;
    if constexpr (!kCompare) cpu.r[insn.rd] = alu.value;
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = 1 + (Form == Operand::kByRegister ? 1 : 0) + cpu.region_wait(insn.address, Thumb, true);
    return kInterpNext;
  }

  // The fetch of its own and the refill at the new R15 that routine timing adds to a taken branch.
  [[gnu::always_inline]] static uint32_t branch_terms(const Interpreter& cpu, const DecodedInsn& insn) {
    if (!cpu.routine_timing) return 0;
    return cpu.region_wait(insn.address, insn.thumb, true) + cpu.region_wait(cpu.r[15], cpu.thumb, false) +
           cpu.region_wait(cpu.r[15], cpu.thumb, true);
  }

  template <bool Link, bool Thumb>
  static int branch(Interpreter& cpu, Bus&, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    if constexpr (Link) cpu.r[14] = insn.address + (Thumb ? 2 : 4);
    cpu.r[15] = insn.branch_target & (cpu.thumb ? ~1u : ~3u);
    cycles = insn_cycle_class(kOpB) + branch_terms(cpu, insn);
    return kInterpPcWritten;
  }

  template <bool Thumb>
  static int branch_exchange(Interpreter& cpu, Bus&, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    const uint32_t target = cpu.r[insn.rm];
    cpu.thumb = target & 1;
    cpu.flags = static_cast<uint8_t>(cpu.thumb ? (cpu.flags | Interpreter::kFlagT) : (cpu.flags & ~Interpreter::kFlagT));
    cpu.r[15] = target & (cpu.thumb ? ~1u : ~3u);
    cycles = insn_cycle_class(kOpBx) + branch_terms(cpu, insn);
    return kInterpPcWritten;
  }

  template <uint16_t Kind, bool RegisterOffset, bool Thumb>
  static int single_transfer(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    const MemOperand& m = insn.mem;
    const uint32_t base = cpu.r[m.rn];
    uint32_t offset = m.offset_imm;
    if constexpr (RegisterOffset) {
      offset = barrel_shift(cpu.r[m.shift.rm], m.shift.type, m.shift.amount, m.shift.amount == 0, cpu.carry()).value;
    }
    const uint32_t moved = m.up ? base + offset : base - offset;
    const uint32_t address = m.pre_index ? moved : base;
    uint32_t spent = insn_cycle_class(Kind) + bus.access_cycles(address, transfer_width(Kind), false);
    if constexpr (Kind == kOpStr || Kind == kOpStrb || Kind == kOpStrh) {
      store_value(bus, Kind, address, cpu.r[insn.rd]);
      if (m.writeback) cpu.r[m.rn] = moved;
    } else {
      const uint32_t value = load_value(bus, Kind, address);
      if (m.writeback && m.rn != insn.rd) cpu.r[m.rn] = moved;
      cpu.r[insn.rd] = value;
    }
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = spent + cpu.region_wait(insn.address, Thumb, false);
    return kInterpNext;
  }

  // A block transfer of a non-empty list without R15 and without the User bank, from a base other than R15.
  template <bool Load, bool Thumb>
  static int block_transfer(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    const BlockOperand& b = insn.block;
    const uint32_t list = b.reg_list;
    const uint32_t span = 4u * static_cast<uint32_t>(std::popcount(list));
    const uint32_t base = cpu.r[b.rn];
    const uint32_t new_base = b.up ? base + span : base - span;
    uint32_t address = b.up ? (b.pre_index ? base + 4 : base) : (b.pre_index ? base - span : base - span + 4);
    uint32_t spent = insn_cycle_class(Load ? kOpLdm : kOpStm);
    bool sequential = false;
    if constexpr (Load) {
      for (uint32_t left = list; left != 0; left &= left - 1) {
        const uint32_t word_address = address & ~3u;
        spent += bus.access_cycles(word_address, 4, sequential);
        sequential = true;
        cpu.r[std::countr_zero(left)] = bus.read32(word_address);
        address += 4;
      }
      if (b.writeback && !(list & (1u << b.rn))) cpu.r[b.rn] = new_base;
    } else {
      const uint32_t lowest = static_cast<uint32_t>(std::countr_zero(list));
      for (uint32_t left = list; left != 0; left &= left - 1) {
        const uint32_t i = static_cast<uint32_t>(std::countr_zero(left));
        // The base is already updated when a lower register went first.
        const uint32_t value = (i == b.rn && b.writeback && i != lowest) ? new_base : cpu.r[i];
        const uint32_t word_address = address & ~3u;
        spent += bus.access_cycles(word_address, 4, sequential);
        sequential = true;
        bus.write32(word_address, value);
        address += 4;
      }
      if (b.writeback) cpu.r[b.rn] = new_base;
    }
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = spent + cpu.region_wait(insn.address, Thumb, false);
    return kInterpNext;
  }

  template <uint16_t Kind, bool Thumb>
  static int multiply(Interpreter& cpu, Bus&, const DecodedInsn& insn, uint32_t& cycles) {
    if (!cpu.condition_passed(insn.cond)) return failed<Thumb>(cpu, insn, cycles);
    const uint32_t m = cpu.r[insn.rm];
    const uint32_t s = cpu.r[insn.rs];
    uint32_t spent;
    if constexpr (Kind == kOpMul || Kind == kOpMla) {
      // Thumb MUL Rd, Rm is MUL Rd, Rd, Rm: the early-out looks at the old Rd.
      const uint32_t multiplier = (Kind == kOpMul && Thumb) ? m : s;
      spent = 1 + mul_internal_cycles(multiplier, true, Kind == kOpMla ? 1 : 0);
      uint32_t result = m * s;
      if constexpr (Kind == kOpMla) result += cpu.r[insn.rn];
      if (insn.set_flags) cpu.set_nz(result);
      cpu.r[insn.rd] = result;
    } else {
      constexpr bool kSigned = Kind == kOpSmull || Kind == kOpSmlal;
      constexpr bool kAccumulate = Kind == kOpUmlal || Kind == kOpSmlal;
      spent = 1 + mul_internal_cycles(s, kSigned, kAccumulate ? 2 : 1);
      const uint64_t result = long_product(Kind, m, s, cpu.r[insn.rd], cpu.r[insn.rn]);
      if (insn.set_flags) cpu.flags = with_long_nz(cpu.flags, result);
      cpu.r[insn.rn] = static_cast<uint32_t>(result);
      cpu.r[insn.rd] = static_cast<uint32_t>(result >> 32);
    }
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = spent + cpu.region_wait(insn.address, Thumb, false);
    return kInterpNext;
  }
};

namespace {

template <bool SetFlags, Operand Form, bool Thumb, std::size_t... Opcode>
constexpr std::array<InsnHandler, 16> data_processing_row(std::index_sequence<Opcode...>) {
  return {&InsnForms::data_processing<static_cast<uint16_t>(Opcode + 1), SetFlags, Form, Thumb>...};
}

template <Operand Form, bool Thumb>
constexpr std::array<std::array<InsnHandler, 16>, 2> data_processing_rows() {
  return {data_processing_row<false, Form, Thumb>(std::make_index_sequence<16>{}),
          data_processing_row<true, Form, Thumb>(std::make_index_sequence<16>{})};
}

template <bool Thumb>
constexpr std::array<std::array<std::array<InsnHandler, 16>, 2>, 4> data_processing_table() {
  return {data_processing_rows<Operand::kImmediate, Thumb>(), data_processing_rows<Operand::kRegister, Thumb>(),
          data_processing_rows<Operand::kShifted, Thumb>(), data_processing_rows<Operand::kByRegister, Thumb>()};
}

// [thumb][operand form][set flags][opcode]
constexpr std::array<std::array<std::array<std::array<InsnHandler, 16>, 2>, 4>, 2> kDataProcessingHandlers = {
    data_processing_table<false>(), data_processing_table<true>()};

template <bool Thumb>
InsnHandler single_transfer_handler(uint16_t kind, bool register_offset) {
  switch (kind) {
#define TESSARINE_TRANSFER(K) \
  case K:                     \
    return register_offset ? &InsnForms::single_transfer<K, true, Thumb> : &InsnForms::single_transfer<K, false, Thumb>;
    TESSARINE_TRANSFER(kOpLdr)
    TESSARINE_TRANSFER(kOpStr)
    TESSARINE_TRANSFER(kOpLdrb)
    TESSARINE_TRANSFER(kOpStrb)
    TESSARINE_TRANSFER(kOpLdrh)
    TESSARINE_TRANSFER(kOpStrh)
    TESSARINE_TRANSFER(kOpLdrsb)
    TESSARINE_TRANSFER(kOpLdrsh)
#undef TESSARINE_TRANSFER
    default:
      return &Interpreter::execute_general;
  }
}

template <bool Thumb>
InsnHandler multiply_handler(uint16_t kind) {
  switch (kind) {
    case kOpMul:
      return &InsnForms::multiply<kOpMul, Thumb>;
    case kOpMla:
      return &InsnForms::multiply<kOpMla, Thumb>;
    case kOpUmull:
      return &InsnForms::multiply<kOpUmull, Thumb>;
    case kOpUmlal:
      return &InsnForms::multiply<kOpUmlal, Thumb>;
    case kOpSmull:
      return &InsnForms::multiply<kOpSmull, Thumb>;
    case kOpSmlal:
      return &InsnForms::multiply<kOpSmlal, Thumb>;
    default:
      return &Interpreter::execute_general;
  }
}

template <bool Thumb>
InsnHandler specialised_handler(const DecodedInsn& insn) {
  constexpr uint8_t kPc = 15;
  const uint16_t kind = insn.kind;
  if (kind >= kOpAnd && kind <= kOpMvn) {
    const bool compare = kind >= kOpTst && kind <= kOpCmn;
    const bool reads_rn = kind != kOpMov && kind != kOpMvn;
    // R15 as destination (a branch or an exception return), as the first operand or in the shifter reads the
    // pipelined PC or ends the run: the general path.
    if (insn.rd == kPc && (!compare || insn.set_flags)) return &Interpreter::execute_general;
    if (reads_rn && insn.rn == kPc) return &Interpreter::execute_general;
    Operand form = Operand::kImmediate;
    if (insn.op2.is_register) {
      const ShiftSpec& s = insn.op2.shift;
      if (s.rm == kPc || (s.by_register && s.amount == kPc)) return &Interpreter::execute_general;
      if (s.by_register) {
        form = Operand::kByRegister;
      } else if (s.type == kShiftLsl && s.amount == 0) {
        form = Operand::kRegister;
      } else {
        form = Operand::kShifted;
      }
    }
    return kDataProcessingHandlers[Thumb][static_cast<int>(form)][insn.set_flags ? 1 : 0][kind - kOpAnd];
  }
  switch (kind) {
    case kOpB:
      return &InsnForms::branch<false, Thumb>;
    case kOpBl:
      return &InsnForms::branch<true, Thumb>;
    case kOpBx:
      return insn.rm == kPc ? &Interpreter::execute_general : &InsnForms::branch_exchange<Thumb>;
    default:
      break;
  }
  if (kind >= kOpLdr && kind <= kOpLdrsh) {
    const MemOperand& m = insn.mem;
    if (insn.rd == kPc || m.rn == kPc || (m.register_offset && m.shift.rm == kPc)) return &Interpreter::execute_general;
    return single_transfer_handler<Thumb>(kind, m.register_offset != 0);
  }
  if (kind == kOpLdm || kind == kOpStm) {
    const BlockOperand& b = insn.block;
    if (b.reg_list == 0 || (b.reg_list & 0x8000u) || b.user_bank || b.rn == kPc) return &Interpreter::execute_general;
    return kind == kOpLdm ? &InsnForms::block_transfer<true, Thumb> : &InsnForms::block_transfer<false, Thumb>;
  }
  if (kind >= kOpMul && kind <= kOpSmlal) {
    const bool reads_rn = kind != kOpMul;
    if (insn.rd == kPc || insn.rm == kPc || insn.rs == kPc || (reads_rn && insn.rn == kPc)) {
      return &Interpreter::execute_general;
    }
    return multiply_handler<Thumb>(kind);
  }
  return &Interpreter::execute_general;
}

}  // namespace

int Interpreter::execute_general(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles) {
  return cpu.interp_execute(bus, insn, &cycles);
}

InsnHandler Interpreter::handler_for(const DecodedInsn& insn) {
  if (insn.undefined) return &execute_general;
  return insn.thumb ? specialised_handler<true>(insn) : specialised_handler<false>(insn);
}

}  // namespace armv4t
