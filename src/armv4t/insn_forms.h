// The interpreter's handlers specialised by form, templated on the bus type so a caller with a bus of its
// own (the interpreter bridge) gets copies that call it directly.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "armv4t/alu.h"
#include "armv4t/cycles.h"
#include "armv4t/decoded_insn.h"
#include "armv4t/interpreter.h"

namespace armv4t {
namespace forms {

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

[[gnu::always_inline]] inline bool condition_passes(const Interpreter& cpu, uint8_t cond) {
  return (kConditionTable.rows[cond & 15u] >> (cpu.flags & 15u)) & 1u;
}

// The condition test of a handler: none for a handler chosen for AL instructions only.
template <bool Always>
[[gnu::always_inline]] inline bool passes(const Interpreter& cpu, const DecodedInsn& insn) {
  if constexpr (Always) {
    return true;
  } else {
    return condition_passes(cpu, insn.cond);
  }
}

inline constexpr uint8_t kCondAlways = 0xE;

// The routine-timing wait of a fetch or access at `address` (zero without routine timing).
[[gnu::always_inline]] inline uint32_t region_wait(const Interpreter& cpu, uint32_t address, bool thumb_rows,
                                                   bool sequential) {
  if (!cpu.routine_timing || address > 0x0FFFFFFFu) return 0;
  const uint32_t row = (thumb_rows ? 0u : 2u) + (sequential ? 1u : 0u);
  return cpu.routine_timing[row * 16 + (address >> 24)];
}

// The routine-timing wait of the instruction's own fetch. A bus type that keeps it with the decoded instruction
// (the bridge's, as `own_fetch_wait`) hands it over; for any other it is looked up.
template <typename B>
[[gnu::always_inline]] inline uint32_t own_fetch_wait(const Interpreter& cpu, B& bus, const DecodedInsn& insn,
                                                      bool thumb_rows, bool sequential) {
  if constexpr (requires { bus.own_fetch_wait(sequential); }) {
    return bus.own_fetch_wait(sequential);
  } else {
    return region_wait(cpu, insn.address, thumb_rows, sequential);
  }
}

// Before the loads of an instruction whose condition passed, while its registers are still those before it: a
// bus type that must prepare for loads (the bridge's, as `before_loads`) does so here.
template <typename B>
[[gnu::always_inline]] inline void before_loads(B& bus) {
  if constexpr (requires { bus.before_loads(); }) bus.before_loads();
}

// The flags byte with N and Z of `result`, C and V as given; made without branches, which data-dependent flags
// would mispredict.
[[gnu::always_inline]] inline uint8_t with_nzcv(uint8_t flags, uint32_t result, bool c, bool v) {
  using I = Interpreter;
  static_assert(I::kFlagN == 1 && I::kFlagZ == 2 && I::kFlagC == 4 && I::kFlagV == 8, "NZCV in the low nibble");
  const uint32_t nzcv = (result >> 31) | (static_cast<uint32_t>(result == 0) << 1) | (static_cast<uint32_t>(c) << 2) |
                        (static_cast<uint32_t>(v) << 3);
  return static_cast<uint8_t>((flags & ~0xFu) | nzcv);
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

// The value a single load of `kind` reads at `address` (on the bus type itself, so a final one is called
// directly).
template <typename B>
[[gnu::always_inline]] inline uint32_t load_value(B& bus, uint16_t kind, uint32_t address) {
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
template <typename B>
[[gnu::always_inline]] inline void store_value(B& bus, uint16_t kind, uint32_t address, uint32_t value) {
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

// Shifter operand forms of a data-processing handler.
enum class Operand : uint8_t {
  kImmediate,  // op2.imm with its carry code
  kRegister,   // a register with LSL #0: value and carry unchanged
  kShifted,    // a register shifted by an immediate amount
  kByRegister  // a register shifted by the low byte of another
};

}  // namespace forms

// Each handler below is interp_execute for the forms specialised_form gives it: no register operand, base or
// destination is R15 (so nothing reads the pipelined PC or writes R15 as a destination), the instruction is
// defined and its kind fixed. What is left is the condition, the operation and the same cycle terms.
struct InsnForms {
  // A failed condition: R15 moves on and the instruction costs one sequential fetch.
  template <bool Thumb, typename B>
  [[gnu::always_inline]] static int failed(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = 1 + forms::own_fetch_wait(cpu, bus, insn, Thumb, true);
    return kInterpNext;
  }

  template <typename B, uint16_t Kind, bool SetFlags, forms::Operand Form, bool Thumb, bool Always>
  static int data_processing(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
    const uint32_t carry_in = cpu.carry();
    ShiftResult op2;
    if constexpr (Form == forms::Operand::kImmediate) {
      op2 = {insn.op2.imm, insn.op2.imm_carry == kCarryUnchanged ? carry_in : (insn.op2.imm_carry & 1)};
    } else if constexpr (Form == forms::Operand::kRegister) {
      op2 = {cpu.r[insn.op2.shift.rm], carry_in};
    } else if constexpr (Form == forms::Operand::kShifted) {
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
    if constexpr (SetFlags) cpu.flags = forms::with_nzcv(cpu.flags, alu.value, alu.carry, alu.overflow);
    constexpr bool kCompare = Kind >= kOpTst && Kind <= kOpCmn;
    if constexpr (!kCompare) cpu.r[insn.rd] = alu.value;
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = 1 + (Form == forms::Operand::kByRegister ? 1 : 0) + forms::own_fetch_wait(cpu, bus, insn, Thumb, true);
    return kInterpNext;
  }

  // The fetch of its own and the refill at the new R15 that routine timing adds to a taken branch. A bus type
  // that keeps them with a direct branch (the bridge's, as `branch_waits`) hands them over.
  template <typename B>
  [[gnu::always_inline]] static uint32_t branch_terms(const Interpreter& cpu, B& bus, const DecodedInsn& insn,
                                                      bool direct) {
    if constexpr (requires { bus.branch_waits(); }) {
      if (direct) return bus.branch_waits();
    }
    if (!cpu.routine_timing) return 0;
    return forms::region_wait(cpu, insn.address, insn.thumb, true) + forms::region_wait(cpu, cpu.r[15], cpu.thumb, false) +
           forms::region_wait(cpu, cpu.r[15], cpu.thumb, true);
  }

  template <typename B, bool Link, bool Thumb, bool Always>
  static int branch(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
    if constexpr (Link) cpu.r[14] = insn.address + (Thumb ? 2 : 4);
    cpu.r[15] = insn.branch_target & (cpu.thumb ? ~1u : ~3u);
    cycles = insn_cycle_class(kOpB) + branch_terms(cpu, bus, insn, true);
    return kInterpPcWritten;
  }

  template <typename B, bool Thumb, bool Always>
  static int branch_exchange(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
    const uint32_t target = cpu.r[insn.rm];
    cpu.thumb = target & 1;
    cpu.flags = static_cast<uint8_t>(cpu.thumb ? (cpu.flags | Interpreter::kFlagT) : (cpu.flags & ~Interpreter::kFlagT));
    cpu.r[15] = target & (cpu.thumb ? ~1u : ~3u);
    cycles = insn_cycle_class(kOpBx) + branch_terms(cpu, bus, insn, false);
    return kInterpPcWritten;
  }

  template <typename B, uint16_t Kind, bool RegisterOffset, bool Thumb, bool Always>
  static int single_transfer(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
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
      forms::store_value(bus, Kind, address, cpu.r[insn.rd]);
      if (m.writeback) cpu.r[m.rn] = moved;
    } else {
      forms::before_loads(bus);
      const uint32_t value = forms::load_value(bus, Kind, address);
      if (m.writeback && m.rn != insn.rd) cpu.r[m.rn] = moved;
      cpu.r[insn.rd] = value;
    }
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = spent + forms::own_fetch_wait(cpu, bus, insn, Thumb, false);
    return kInterpNext;
  }

  // A block transfer of a non-empty list without R15 and without the User bank, from a base other than R15.
  template <typename B, bool Load, bool Thumb, bool Always>
  static int block_transfer(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
    const BlockOperand& b = insn.block;
    const uint32_t list = b.reg_list;
    const uint32_t span = 4u * static_cast<uint32_t>(std::popcount(list));
    const uint32_t base = cpu.r[b.rn];
    const uint32_t new_base = b.up ? base + span : base - span;
    uint32_t address = b.up ? (b.pre_index ? base + 4 : base) : (b.pre_index ? base - span : base - span + 4);
    uint32_t spent = insn_cycle_class(Load ? kOpLdm : kOpStm);
    bool sequential = false;
    if constexpr (Load) {
      forms::before_loads(bus);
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
    cycles = spent + forms::own_fetch_wait(cpu, bus, insn, Thumb, false);
    return kInterpNext;
  }

  template <typename B, uint16_t Kind, bool Thumb, bool Always>
  static int multiply(Interpreter& cpu, B& bus, const DecodedInsn& insn, uint32_t& cycles) {
    if (!forms::passes<Always>(cpu, insn)) return failed<Thumb>(cpu, bus, insn, cycles);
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
      const uint64_t result = forms::long_product(Kind, m, s, cpu.r[insn.rd], cpu.r[insn.rn]);
      if (insn.set_flags) cpu.flags = forms::with_long_nz(cpu.flags, result);
      cpu.r[insn.rn] = static_cast<uint32_t>(result);
      cpu.r[insn.rd] = static_cast<uint32_t>(result >> 32);
    }
    cpu.r[15] = insn.address + (Thumb ? 2 : 4);
    cycles = spent + forms::own_fetch_wait(cpu, bus, insn, Thumb, false);
    return kInterpNext;
  }
};

namespace forms {

// What specialised_form hands out: Pick::Fn, Pick::form<handler>() for a specialised handler (instantiated
// on the bus type B) and Pick::general() for the instructions that take the general path.
template <typename B, typename Pick, bool SetFlags, Operand Form, bool Thumb, bool Always, std::size_t... Opcode>
constexpr std::array<typename Pick::Fn, 16> data_processing_row(std::index_sequence<Opcode...>) {
  return {Pick::template form<&InsnForms::data_processing<B, static_cast<uint16_t>(Opcode + 1), SetFlags, Form,
                                                          Thumb, Always>>()...};
}

template <typename B, typename Pick, Operand Form, bool Thumb, bool Always>
constexpr std::array<std::array<typename Pick::Fn, 16>, 2> data_processing_rows() {
  return {data_processing_row<B, Pick, false, Form, Thumb, Always>(std::make_index_sequence<16>{}),
          data_processing_row<B, Pick, true, Form, Thumb, Always>(std::make_index_sequence<16>{})};
}

template <typename B, typename Pick, bool Thumb, bool Always>
constexpr std::array<std::array<std::array<typename Pick::Fn, 16>, 2>, 4> data_processing_table() {
  return {data_processing_rows<B, Pick, Operand::kImmediate, Thumb, Always>(),
          data_processing_rows<B, Pick, Operand::kRegister, Thumb, Always>(),
          data_processing_rows<B, Pick, Operand::kShifted, Thumb, Always>(),
          data_processing_rows<B, Pick, Operand::kByRegister, Thumb, Always>()};
}

// [operand form][set flags][opcode]
template <typename B, typename Pick, bool Thumb, bool Always>
inline constexpr auto kDataProcessingForms = data_processing_table<B, Pick, Thumb, Always>();

template <typename B, typename Pick, bool Thumb, bool Always>
typename Pick::Fn single_transfer_form(uint16_t kind, bool register_offset) {
  switch (kind) {
#define TESSARINE_TRANSFER(K)                                                                              \
  case K:                                                                                                  \
    return register_offset ? Pick::template form<&InsnForms::single_transfer<B, K, true, Thumb, Always>>() \
                           : Pick::template form<&InsnForms::single_transfer<B, K, false, Thumb, Always>>();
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
      return Pick::general();
  }
}

template <typename B, typename Pick, bool Thumb, bool Always>
typename Pick::Fn multiply_form(uint16_t kind) {
  switch (kind) {
    case kOpMul:
      return Pick::template form<&InsnForms::multiply<B, kOpMul, Thumb, Always>>();
    case kOpMla:
      return Pick::template form<&InsnForms::multiply<B, kOpMla, Thumb, Always>>();
    case kOpUmull:
      return Pick::template form<&InsnForms::multiply<B, kOpUmull, Thumb, Always>>();
    case kOpUmlal:
      return Pick::template form<&InsnForms::multiply<B, kOpUmlal, Thumb, Always>>();
    case kOpSmull:
      return Pick::template form<&InsnForms::multiply<B, kOpSmull, Thumb, Always>>();
    case kOpSmlal:
      return Pick::template form<&InsnForms::multiply<B, kOpSmlal, Thumb, Always>>();
    default:
      return Pick::general();
  }
}

template <typename B, typename Pick, bool Thumb, bool Always>
typename Pick::Fn specialised_form(const DecodedInsn& insn) {
  constexpr uint8_t kPc = 15;
  const uint16_t kind = insn.kind;
  if (kind >= kOpAnd && kind <= kOpMvn) {
    const bool compare = kind >= kOpTst && kind <= kOpCmn;
    const bool reads_rn = kind != kOpMov && kind != kOpMvn;
    // R15 as destination (a branch or an exception return), as the first operand or in the shifter reads the
    // pipelined PC or ends the run: the general path.
    if (insn.rd == kPc && (!compare || insn.set_flags)) return Pick::general();
    if (reads_rn && insn.rn == kPc) return Pick::general();
    Operand form = Operand::kImmediate;
    if (insn.op2.is_register) {
      const ShiftSpec& s = insn.op2.shift;
      if (s.rm == kPc || (s.by_register && s.amount == kPc)) return Pick::general();
      if (s.by_register) {
        form = Operand::kByRegister;
      } else if (s.type == kShiftLsl && s.amount == 0) {
        form = Operand::kRegister;
      } else {
        form = Operand::kShifted;
      }
    }
    return kDataProcessingForms<B, Pick, Thumb, Always>[static_cast<int>(form)][insn.set_flags ? 1 : 0][kind - kOpAnd];
  }
  switch (kind) {
    case kOpB:
      return Pick::template form<&InsnForms::branch<B, false, Thumb, Always>>();
    case kOpBl:
      return Pick::template form<&InsnForms::branch<B, true, Thumb, Always>>();
    case kOpBx:
      return insn.rm == kPc ? Pick::general() : Pick::template form<&InsnForms::branch_exchange<B, Thumb, Always>>();
    default:
      break;
  }
  if (kind >= kOpLdr && kind <= kOpLdrsh) {
    const MemOperand& m = insn.mem;
    if (insn.rd == kPc || m.rn == kPc || (m.register_offset && m.shift.rm == kPc)) return Pick::general();
    return single_transfer_form<B, Pick, Thumb, Always>(kind, m.register_offset != 0);
  }
  if (kind == kOpLdm || kind == kOpStm) {
    const BlockOperand& b = insn.block;
    if (b.reg_list == 0 || (b.reg_list & 0x8000u) || b.user_bank || b.rn == kPc) return Pick::general();
    return kind == kOpLdm ? Pick::template form<&InsnForms::block_transfer<B, true, Thumb, Always>>()
                          : Pick::template form<&InsnForms::block_transfer<B, false, Thumb, Always>>();
  }
  if (kind >= kOpMul && kind <= kOpSmlal) {
    const bool reads_rn = kind != kOpMul;
    if (insn.rd == kPc || insn.rm == kPc || insn.rs == kPc || (reads_rn && insn.rn == kPc)) return Pick::general();
    return multiply_form<B, Pick, Thumb, Always>(kind);
  }
  return Pick::general();
}

}  // namespace forms

// The specialised handler of `insn` on bus type B as Pick hands it out, or Pick::general() where the
// instruction takes the general path (see Interpreter::handler_for).
template <typename B, typename Pick>
typename Pick::Fn insn_form_for(const DecodedInsn& insn) {
  if (insn.undefined) return Pick::general();
  // Thumb has conditions on its branches only.
  if (insn.thumb) {
    return insn.cond == forms::kCondAlways ? forms::specialised_form<B, Pick, true, true>(insn)
                                           : forms::specialised_form<B, Pick, true, false>(insn);
  }
  return insn.cond == forms::kCondAlways ? forms::specialised_form<B, Pick, false, true>(insn)
                                         : forms::specialised_form<B, Pick, false, false>(insn);
}

}  // namespace armv4t
