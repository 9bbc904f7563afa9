/* The runtime names an overlay source uses, the same names as runtime/translated_routine.h gives
 * translated routines, reached here through the callbacks record that the overlay's overlay_init
 * receives. The slot order is the overlay interface: append nothing, reorder nothing.
 * The header stands alone (C99 or later, also valid C++). With OVERLAY_RUNTIME_TYPES_ONLY defined it
 * declares only the record, for the program that fills it. */
#ifndef TESSARINE_OVERLAY_RUNTIME_ARM_H
#define TESSARINE_OVERLAY_RUNTIME_ARM_H

#include <stdint.h>

#define OVERLAY_ABI_VERSION 5u

#ifdef OVERLAY_RUNTIME_TYPES_ONLY
struct GbaCpuState;
#else
typedef struct GbaCpuState {
  uint32_t R[16];
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr[6];
  uint32_t r8_r12_std[5];
  uint32_t r8_r12_fiq[5];
} GbaCpuState;
#endif

typedef struct GbaOverlayCallbacks {
  uint32_t abi_version;
  struct GbaCpuState* cpu;                                      /* 1 */
  uint32_t* insn_trace;                                         /* 2: the resume PC is the next word */
  uint64_t* cycles;                                             /* 3 */
  uint32_t* break_pc;                                           /* 4 */
  uint32_t (*bus_read_u32)(uint32_t address);                   /* 5 */
  uint32_t (*bus_read_u16)(uint32_t address);                   /* 6 */
  uint32_t (*bus_read_u8)(uint32_t address);                    /* 7 */
  void (*bus_write_u32)(uint32_t address, uint32_t value);      /* 8 */
  void (*bus_write_u16)(uint32_t address, uint32_t value);      /* 9 */
  void (*bus_write_u8)(uint32_t address, uint32_t value);       /* 10 */
  uint32_t (*arm_cond_passes)(uint32_t cond);                   /* 11 */
  uint32_t (*arm_shift_lsl)(uint32_t v, uint32_t n, uint32_t c); /* 12 */
  uint32_t (*arm_shift_lsr)(uint32_t v, uint32_t n, uint32_t c); /* 13 */
  uint32_t (*arm_shift_asr)(uint32_t v, uint32_t n, uint32_t c); /* 14 */
  uint32_t (*arm_shift_ror)(uint32_t v, uint32_t n, uint32_t c); /* 15 */
  void (*arm_set_nz)(uint32_t result);                          /* 16 */
  uint32_t (*arm_set_nzc_logic)(uint32_t result, uint32_t carry); /* 17 */
  void (*arm_set_nzcv_add)(uint32_t a, uint32_t b, uint32_t r);  /* 18 */
  void (*arm_set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t c, uint32_t r); /* 19 */
  void (*arm_set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t r);  /* 20 */
  void (*arm_set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t c, uint32_t r); /* 21 */
  uint32_t (*runtime_dispatch)(uint32_t target);                /* 22 */
  uint32_t (*runtime_dispatch_exchange)(uint32_t target);       /* 23 */
  void (*runtime_call_push_return)(uint32_t address);           /* 24 */
  uint32_t (*runtime_call_should_return)(uint32_t target);      /* 25 */
  void (*runtime_call_cancel_return)(uint32_t address);         /* 26 */
  void (*runtime_tick)(uint32_t cycles);                        /* 27 */
  uint32_t (*overlay_should_yield)(void);                       /* 28 */
  uint32_t (*runtime_mem_cycles)(uint32_t a, uint32_t w, uint32_t s); /* 29 */
  uint32_t (*runtime_mul_cycles)(uint32_t v, uint32_t s, uint32_t e); /* 30 */
  uint32_t (*runtime_swi)(uint32_t comment);                    /* 31 */
  void (*runtime_irq)(uint32_t return_address);                 /* 32 */
  uint32_t (*runtime_mrs_cpsr)(void);                           /* 33 */
  uint32_t (*runtime_mrs_spsr)(void);                           /* 34 */
  void (*runtime_msr_cpsr)(uint32_t value, uint32_t mask);      /* 35 */
  void (*runtime_msr_spsr)(uint32_t value, uint32_t mask);      /* 36 */
  uint32_t (*runtime_read_user_reg)(uint32_t index);            /* 37 */
  void (*runtime_write_user_reg)(uint32_t index, uint32_t value); /* 38 */
  void (*runtime_exception_return)(uint32_t pc);                /* 39 */
  void (*runtime_restore_cpsr_from_spsr)(void);                 /* 40 */
  void (*runtime_insn_fp)(void);                                /* 41 */
  void (*runtime_trace_event)(uint32_t k, uint32_t pc, uint32_t a, uint32_t v, uint32_t x); /* 42 */
  void (*runtime_unimplemented_op)(const char* op, uint32_t pc); /* 43 */
  void (**fn_entry_hook)(uint32_t entry);                       /* 44 */
  void (*runtime_idle_backedge)(uint32_t loop_head);            /* 45 */
  uint32_t (*run_native_hooks)(uint32_t pc, uint32_t thumb, struct GbaCpuState* cpu); /* 46 */
  uint32_t* trace_switch;                                       /* 47 */
} GbaOverlayCallbacks;

#ifndef OVERLAY_RUNTIME_TYPES_ONLY

extern const GbaOverlayCallbacks* g_ovl;

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_T_BIT 0x00000020u

#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

#define g_cpu (*g_ovl->cpu)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_resume_pc (g_ovl->insn_trace[1])
#define g_runtime_cycles (*g_ovl->cycles)
#define g_runtime_break_pc (*g_ovl->break_pc)
#define g_runtime_fn_entry_hook (*g_ovl->fn_entry_hook)

#define bus_read_u32 (g_ovl->bus_read_u32)
#define bus_read_u16 (g_ovl->bus_read_u16)
#define bus_read_u8 (g_ovl->bus_read_u8)
#define bus_write_u32 (g_ovl->bus_write_u32)
#define bus_write_u16 (g_ovl->bus_write_u16)
#define bus_write_u8 (g_ovl->bus_write_u8)
#define arm_cond_passes (g_ovl->arm_cond_passes)
#define arm_shift_lsl (g_ovl->arm_shift_lsl)
#define arm_shift_lsr (g_ovl->arm_shift_lsr)
#define arm_shift_asr (g_ovl->arm_shift_asr)
#define arm_shift_ror (g_ovl->arm_shift_ror)
#define arm_set_nz (g_ovl->arm_set_nz)
#define arm_set_nzc_logic (g_ovl->arm_set_nzc_logic)
#define arm_set_nzcv_add (g_ovl->arm_set_nzcv_add)
#define arm_set_nzcv_adc (g_ovl->arm_set_nzcv_adc)
#define arm_set_nzcv_sub (g_ovl->arm_set_nzcv_sub)
#define arm_set_nzcv_sbc (g_ovl->arm_set_nzcv_sbc)
#define runtime_dispatch (g_ovl->runtime_dispatch)
#define runtime_dispatch_exchange (g_ovl->runtime_dispatch_exchange)
#define runtime_call_push_return (g_ovl->runtime_call_push_return)
#define runtime_call_should_return (g_ovl->runtime_call_should_return)
#define runtime_call_cancel_return (g_ovl->runtime_call_cancel_return)
#define runtime_tick (g_ovl->runtime_tick)
#define runtime_should_yield (g_ovl->overlay_should_yield)
#define runtime_mem_cycles (g_ovl->runtime_mem_cycles)
#define runtime_mul_cycles (g_ovl->runtime_mul_cycles)
#define runtime_swi (g_ovl->runtime_swi)
#define runtime_irq (g_ovl->runtime_irq)
#define runtime_mrs_cpsr (g_ovl->runtime_mrs_cpsr)
#define runtime_mrs_spsr (g_ovl->runtime_mrs_spsr)
#define runtime_msr_cpsr (g_ovl->runtime_msr_cpsr)
#define runtime_msr_spsr (g_ovl->runtime_msr_spsr)
#define runtime_read_user_reg (g_ovl->runtime_read_user_reg)
#define runtime_write_user_reg (g_ovl->runtime_write_user_reg)
#define runtime_exception_return (g_ovl->runtime_exception_return)
#define runtime_restore_cpsr_from_spsr (g_ovl->runtime_restore_cpsr_from_spsr)
#define runtime_insn_fp (g_ovl->runtime_insn_fp)
#define runtime_trace_event (g_ovl->runtime_trace_event)
#define runtime_unimplemented_op (g_ovl->runtime_unimplemented_op)
#define runtime_idle_backedge (g_ovl->runtime_idle_backedge)
#define gba_mod_function_entry (g_ovl->run_native_hooks)

static inline uint32_t cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }
static inline uint32_t runtime_trace_enabled(void) { return *g_ovl->trace_switch; }
/* Overlays take no run-time immediates: the copy they were built from is the code they run. */
static inline uint32_t runtime_thumb_alu_immediate(uint32_t address, uint32_t immediate) {
  (void)address;
  return immediate;
}

/* Each leaves the function; R15 already holds where the guest goes on. */
#define TESSARINE_TAIL_CALL(routine) \
  do {                               \
    routine();                       \
    return;                          \
  } while (0)
#define TESSARINE_TAIL_DISPATCH(target) \
  do {                                  \
    runtime_dispatch(target);           \
    return;                             \
  } while (0)
#define TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(target) \
  do {                                                \
    runtime_dispatch_exchange(target);                \
    return;                                           \
  } while (0)
#define TESSARINE_TAIL_SWI(comment) \
  do {                              \
    runtime_swi(comment);           \
    return;                         \
  } while (0)

#endif /* OVERLAY_RUNTIME_TYPES_ONLY */

#endif /* TESSARINE_OVERLAY_RUNTIME_ARM_H */
