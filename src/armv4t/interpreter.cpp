#include "armv4t/interpreter.h"

#include <array>
#include <cstddef>
#include <bit>
#include <utility>

#include "armv4t/cycles.h"
#include "armv4t/insn_forms.h"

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

using forms::with_nzcv;
using forms::load_value;
using forms::store_value;
using forms::with_long_nz;
using forms::long_product;

bool Interpreter::condition_passed(uint8_t cond) const { return forms::condition_passes(*this, cond); }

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
  return forms::region_wait(*this, address, thumb_rows, sequential);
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

// The specialised handlers are InsnForms' (insn_forms.h), on the plain bus.

namespace {

struct PickHandler {
  using Fn = InsnHandler;
  template <auto Form>
  static constexpr Fn form() {
    return Form;
  }
  static constexpr Fn general() { return &Interpreter::execute_general; }
};

}  // namespace

int Interpreter::execute_general(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles) {
  return cpu.interp_execute(bus, insn, &cycles);
}

InsnHandler Interpreter::handler_for(const DecodedInsn& insn) {
  return insn_form_for<Bus, PickHandler>(insn);
}

}  // namespace armv4t
