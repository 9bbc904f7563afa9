// Reference interpreter: executes one decoded instruction on a register file of its own.
#pragma once

#include <cstdint>

#include "armv4t/alu.h"
#include "armv4t/bus.h"
#include "armv4t/decoded_insn.h"

namespace armv4t {

// Result codes of Interpreter::interp_execute.
enum InterpStatus : int {
  kInterpNext = 0,             // executed or condition failed; R15 advanced
  kInterpPcWritten = 1,        // R15 holds the new target
  kInterpExceptionReturn = 2,  // CPSR restored from the SPSR with the R15 write
  kInterpSwi = 3,              // software interrupt, not executed
  kInterpUndefined = 4,        // undefined instruction, not executed
  kInterpNotImplemented = 5,   // a kind the interpreter cannot execute
};

// Mode numbers (CPSR bits 0-4).
enum CpuMode : uint8_t {
  kModeUser = 0x10,
  kModeFiq = 0x11,
  kModeIrq = 0x12,
  kModeSupervisor = 0x13,
  kModeAbort = 0x17,
  kModeUndefined = 0x1B,
  kModeSystem = 0x1F,
};

// CPSR bits.
inline constexpr uint32_t kCpsrN = 1u << 31;
inline constexpr uint32_t kCpsrZ = 1u << 30;
inline constexpr uint32_t kCpsrC = 1u << 29;
inline constexpr uint32_t kCpsrV = 1u << 28;
inline constexpr uint32_t kCpsrI = 1u << 7;
inline constexpr uint32_t kCpsrF = 1u << 6;
inline constexpr uint32_t kCpsrT = 1u << 5;
inline constexpr uint32_t kCpsrMode = 0x1F;

class Interpreter;

// Executes one decoded instruction on `cpu` exactly as Interpreter::interp_execute does, cycles included
// (`cycles` always written). Interpreter::handler_for picks one per decoded instruction.
using InsnHandler = int (*)(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles);

class Interpreter {
 public:
  // Bits of `flags`.
  static constexpr uint8_t kFlagN = 1u << 0;
  static constexpr uint8_t kFlagZ = 1u << 1;
  static constexpr uint8_t kFlagC = 1u << 2;
  static constexpr uint8_t kFlagV = 1u << 3;
  static constexpr uint8_t kFlagI = 1u << 4;
  static constexpr uint8_t kFlagF = 1u << 5;
  static constexpr uint8_t kFlagT = 1u << 6;

  uint32_t r[16] = {};  // R15: address of the instruction being executed
  uint8_t flags = 0;
  uint8_t mode = kModeSystem;
  uint32_t bank_r13[6] = {};
  uint32_t bank_r14[6] = {};
  uint32_t spsr[6] = {};
  uint32_t r8_r12_other[5] = {};  // R8-R12 of the non-FIQ modes while FIQ is current
  uint32_t r8_r12_fiq[5] = {};    // R8-R12 of FIQ while another mode is current
  uint8_t thumb = 0;              // kept equal to the T bit
  // Region wait tables (rows N16, S16, N32, S32 of 16 bytes, as kRegionCycleTables): when set, each
  // instruction also reports the terms a translated routine charges beyond these cycles, its own fetch wait
  // and the refill after an R15 write, so the two tick alike instruction by instruction. Null: off.
  const uint8_t* routine_timing = nullptr;

  // Executes `insn`, which must be the instruction at r[15]. Returns an InterpStatus.
  int interp_execute(Bus& bus, const DecodedInsn& insn, uint32_t* cycles_out);

  ShiftResult operand2_value(const DecodedInsn& insn) const;

  // The handler for `insn`, chosen once from its decoded form: one specialised for the form where the
  // common ARM and Thumb forms need none of the general path's case tests (data processing, branches,
  // single and block transfers without R15, multiplies), else one that calls interp_execute.
  static InsnHandler handler_for(const DecodedInsn& insn);
  // The handler that calls interp_execute.
  static int execute_general(Interpreter& cpu, Bus& bus, const DecodedInsn& insn, uint32_t& cycles);

  void enter_mode_from_spsr(uint32_t new_pc);
  void restore_cpsr_from_spsr();
  void swap_r8_r12(uint8_t old_mode, uint8_t new_mode);

  // The CPSR assembled from flags, thumb and mode; writing it scatters the same bits back.
  uint32_t cpsr() const;
  void set_cpsr(uint32_t value) {
    flags = static_cast<uint8_t>(((value & kCpsrN) ? kFlagN : 0) | ((value & kCpsrZ) ? kFlagZ : 0) |
                                 ((value & kCpsrC) ? kFlagC : 0) | ((value & kCpsrV) ? kFlagV : 0) |
                                 ((value & kCpsrI) ? kFlagI : 0) | ((value & kCpsrF) ? kFlagF : 0) |
                                 ((value & kCpsrT) ? kFlagT : 0));
    mode = static_cast<uint8_t>(value & kCpsrMode);
    thumb = (value & kCpsrT) ? 1 : 0;
  }

  static int bank_of(uint8_t mode);
  static bool has_spsr(uint8_t mode) { return mode != kModeUser && mode != kModeSystem; }
  bool condition_passed(uint8_t cond) const;

 private:
  friend struct InsnForms;
  struct Step;  // per-instruction bookkeeping: cycles, R15 writes, exception return

  uint32_t read_operand(const DecodedInsn& insn, uint8_t n, bool shift_by_register) const;
  uint32_t carry() const { return (flags & kFlagC) ? 1u : 0u; }
  void set_nz(uint32_t result);
  uint32_t region_wait(uint32_t address, bool thumb_rows, bool sequential) const;
  uint32_t routine_terms(const DecodedInsn& insn, const Step& step) const;
  void write_pc(Step& step, uint32_t value);
  void write_reg(Step& step, uint8_t n, uint32_t value);
  void switch_banks(uint8_t old_mode, uint8_t new_mode);
  uint32_t& user_reg(uint8_t n);

  void exec_data_processing(const DecodedInsn& insn, Step& step);
  void exec_branch(const DecodedInsn& insn, Step& step);
  void exec_single_transfer(Bus& bus, const DecodedInsn& insn, Step& step);
  void exec_block_transfer(Bus& bus, const DecodedInsn& insn, Step& step);
  void exec_swap(Bus& bus, const DecodedInsn& insn, Step& step);
  void exec_multiply(const DecodedInsn& insn, Step& step);
  void exec_psr_transfer(const DecodedInsn& insn, Step& step);
};

// The CPSR bits of each value of the flags byte below bit 7.
struct FlagsToCpsr {
  uint32_t bits[128] = {};
  constexpr FlagsToCpsr() {
    using I = Interpreter;
    for (uint32_t f = 0; f < 128; ++f) {
      bits[f] = ((f & I::kFlagN) ? kCpsrN : 0u) | ((f & I::kFlagZ) ? kCpsrZ : 0u) | ((f & I::kFlagC) ? kCpsrC : 0u) |
                ((f & I::kFlagV) ? kCpsrV : 0u) | ((f & I::kFlagI) ? kCpsrI : 0u) | ((f & I::kFlagF) ? kCpsrF : 0u) |
                ((f & I::kFlagT) ? kCpsrT : 0u);
    }
  }
};
inline constexpr FlagsToCpsr kFlagsToCpsr;

inline uint32_t Interpreter::cpsr() const { return kFlagsToCpsr.bits[flags & 0x7Fu] | (mode & kCpsrMode); }

}  // namespace armv4t
