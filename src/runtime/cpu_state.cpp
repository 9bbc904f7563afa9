#include "runtime/cpu_state.h"

extern "C" {

GbaCpuState g_cpu;

RuntimeBusReadHook g_runtime_bus_read_hook;
RuntimeCodeHook g_runtime_ram_dispatch_hook;
RuntimeCodeHook g_runtime_interpret_pred;
// Overlays reach the resume PC as the word after the instruction-trace switch: one section of their own
// keeps the two adjacent (sanitizers add no padding between globals placed in a named section).
__attribute__((no_reorder, aligned(8), section(".data.tessarine_trace_resume"))) uint32_t g_runtime_insn_trace = 0;
__attribute__((no_reorder, section(".data.tessarine_trace_resume"))) uint32_t g_runtime_resume_pc = 0;
RuntimeFnEntryHook g_runtime_fn_entry_hook;
uint32_t g_runtime_irq_woke_from_halt;
uint32_t g_runtime_irq_depth;
RuntimeSwiHook g_runtime_swi_hook;
uint32_t g_runtime_iret_depth;
uint64_t g_runtime_irq_entries;
uint64_t g_runtime_swi_entries;
uint64_t g_runtime_irq_max_depth;
uint32_t g_runtime_trace_switch;
uint32_t g_runtime_interp_stepping;

}  // extern "C"

namespace {

// Bank of each value of the five mode bits; reserved mode values share the User/System bank.
constexpr uint8_t kBankOfMode[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0,  //
};

inline uint32_t mode_of(uint32_t cpsr) {
  return cpsr & CPSR_MODE_MASK;
}

inline bool is_fiq(uint32_t cpsr) {
  return mode_of(cpsr) == MODE_FIQ;
}

inline bool has_user_bank(uint32_t cpsr) {
  const uint32_t mode = mode_of(cpsr);
  return mode == MODE_USER || mode == MODE_SYSTEM;
}

// Field mask of MSR: c, x, s, f select bytes 0, 1, 2, 3.
inline uint32_t psr_field_mask(uint32_t fields) {
  uint32_t mask = 0;
  if (fields & 1u) mask |= 0x000000FFu;
  if (fields & 2u) mask |= 0x0000FF00u;
  if (fields & 4u) mask |= 0x00FF0000u;
  if (fields & 8u) mask |= 0xFF000000u;
  return mask;
}

}  // namespace

extern "C" {

uint32_t bank_index(uint32_t mode) {
  return kBankOfMode[mode & CPSR_MODE_MASK];
}

void bank_load_mode(uint32_t bank, uint32_t cpsr_value) {
  g_cpu.R[13] = g_cpu.r13_bank[bank];
  g_cpu.R[14] = g_cpu.r14_bank[bank];
  const uint32_t* high = is_fiq(cpsr_value) ? g_cpu.r8_r12_fiq : g_cpu.r8_r12_std;
  for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = high[i];
}

void bank_save_mode(uint32_t bank, uint32_t cpsr_value) {
  g_cpu.r13_bank[bank] = g_cpu.R[13];
  g_cpu.r14_bank[bank] = g_cpu.R[14];
  uint32_t* high = is_fiq(cpsr_value) ? g_cpu.r8_r12_fiq : g_cpu.r8_r12_std;
  for (int i = 0; i < 5; ++i) high[i] = g_cpu.R[8 + i];
}

uint32_t runtime_mrs_cpsr(void) {
  return g_cpu.cpsr;
}

uint32_t runtime_mrs_spsr(void) {
  return g_cpu.spsr[bank_index(g_cpu.cpsr)];
}

void runtime_msr_cpsr(uint32_t value, uint32_t field_mask) {
  const uint32_t old_cpsr = g_cpu.cpsr;
  // User mode may only touch the flags.
  const uint32_t mask = psr_field_mask(mode_of(old_cpsr) == MODE_USER ? (field_mask & 8u) : field_mask);
  const uint32_t new_cpsr = ((value & mask) | (old_cpsr & ~mask)) & CPSR_IMPLEMENTED;
  const uint32_t old_bank = bank_index(old_cpsr);
  const uint32_t new_bank = bank_index(new_cpsr);
  g_cpu.cpsr = new_cpsr;
  if (old_bank == new_bank) return;
  bank_save_mode(old_bank, old_cpsr);
  bank_load_mode(new_bank, new_cpsr);
}

void runtime_msr_spsr(uint32_t value, uint32_t field_mask) {
  const uint32_t bank = bank_index(g_cpu.cpsr);
  if (bank == 0) return;
  const uint32_t mask = psr_field_mask(field_mask);
  g_cpu.spsr[bank] = (value & mask) | (g_cpu.spsr[bank] & ~mask);
}

void runtime_restore_cpsr_from_spsr(void) {
  const uint32_t old_cpsr = g_cpu.cpsr;
  if (has_user_bank(old_cpsr)) return;
  const uint32_t bank = bank_index(old_cpsr);
  const uint32_t new_cpsr = g_cpu.spsr[bank] & CPSR_IMPLEMENTED;
  // Always save and reload, even when both modes share a bank.
  bank_save_mode(bank, old_cpsr);
  g_cpu.cpsr = new_cpsr;
  bank_load_mode(bank_index(new_cpsr), new_cpsr);
}

static uint32_t* user_reg_slot(uint32_t index) {
  const uint32_t n = index & 15u;
  if (n >= 13 && n <= 14 && !has_user_bank(g_cpu.cpsr)) {
    return n == 13 ? &g_cpu.r13_bank[0] : &g_cpu.r14_bank[0];
  }
  if (n >= 8 && n <= 12 && is_fiq(g_cpu.cpsr)) return &g_cpu.r8_r12_std[n - 8];
  return &g_cpu.R[n];
}

uint32_t runtime_read_user_reg(uint32_t index) {
  return *user_reg_slot(index);
}

void runtime_write_user_reg(uint32_t index, uint32_t value) {
  *user_reg_slot(index) = value;
}

uint32_t runtime_pc(void) {
  return g_cpu.R[15];
}

}  // extern "C"
