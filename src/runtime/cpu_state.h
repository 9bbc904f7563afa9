/* The one guest CPU state of the process and the register-bank operations of translated code. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GbaCpuState {
  uint32_t R[16]; /* R15: the guest PC (address of the current instruction) */
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr[6]; /* bank 0 (User/System) has no architectural SPSR */
  uint32_t r8_r12_std[5];
  uint32_t r8_r12_fiq[5];
} GbaCpuState;

#define CPSR_N 0x80000000u
#define CPSR_Z 0x40000000u
#define CPSR_C 0x20000000u
#define CPSR_V 0x10000000u
#define CPSR_I 0x00000080u
#define CPSR_F 0x00000040u
#define CPSR_T 0x00000020u
#define CPSR_MODE_MASK 0x0000001Fu
/* The bits the ARM7TDMI has: the flags, I, F, T and the mode. The others read as zero, whatever a PSR
   transfer or an SPSR restore writes there. */
#define CPSR_IMPLEMENTED (CPSR_N | CPSR_Z | CPSR_C | CPSR_V | CPSR_I | CPSR_F | CPSR_T | CPSR_MODE_MASK)

#define MODE_USER 0x10u
#define MODE_FIQ 0x11u
#define MODE_IRQ 0x12u
#define MODE_SUPERVISOR 0x13u
#define MODE_ABORT 0x17u
#define MODE_UNDEFINED 0x1Bu
#define MODE_SYSTEM 0x1Fu

extern GbaCpuState g_cpu;

/* Bank index of a mode: FIQ 1, IRQ 2, Supervisor 3, Abort 4, Undefined 5, anything else 0. */
uint32_t bank_index(uint32_t mode);
void bank_load_mode(uint32_t bank, uint32_t cpsr_value);
void bank_save_mode(uint32_t bank, uint32_t cpsr_value);

uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t field_mask);
void runtime_msr_spsr(uint32_t value, uint32_t field_mask);
void runtime_restore_cpsr_from_spsr(void);
uint32_t runtime_read_user_reg(uint32_t index);
void runtime_write_user_reg(uint32_t index, uint32_t value);
uint32_t runtime_pc(void);

/* Globals beside g_cpu (emulation thread only). */
typedef uint32_t (*RuntimeBusReadHook)(uint32_t pc, uint32_t address, uint32_t width, uint32_t value,
                                       uint32_t* replacement);
typedef uint32_t (*RuntimeCodeHook)(uint32_t address, uint32_t thumb);
typedef void (*RuntimeFnEntryHook)(uint32_t entry_address);
typedef uint32_t (*RuntimeSwiHook)(uint8_t number);

extern RuntimeBusReadHook g_runtime_bus_read_hook;
extern RuntimeCodeHook g_runtime_ram_dispatch_hook;
extern RuntimeCodeHook g_runtime_interpret_pred;
extern uint32_t g_runtime_insn_trace;
extern uint32_t g_runtime_resume_pc;
extern RuntimeFnEntryHook g_runtime_fn_entry_hook;
extern uint32_t g_runtime_irq_woke_from_halt;
extern uint32_t g_runtime_irq_depth;
extern RuntimeSwiHook g_runtime_swi_hook;
extern uint32_t g_runtime_iret_depth;
extern uint64_t g_runtime_irq_entries;
extern uint64_t g_runtime_swi_entries;
extern uint64_t g_runtime_irq_max_depth;
extern uint32_t g_runtime_trace_switch;
extern uint32_t g_runtime_interp_stepping;

#ifdef __cplusplus
}
#endif
