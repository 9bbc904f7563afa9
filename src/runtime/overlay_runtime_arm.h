/* The runtime names an overlay source uses, the same names as runtime/translated_routine.h gives
 * translated routines: the per-instruction yield test, tick, condition test and flag updates inline, as
 * there, everything else through the callbacks record that the overlay's overlay_init receives. The slot
 * order is the overlay interface: slots are only ever appended, never reordered or removed, and every
 * change bumps OVERLAY_ABI_VERSION.
 * The header stands alone (C99 or later, also valid C++). With OVERLAY_RUNTIME_TYPES_ONLY defined it
 * declares only the record, for the program that fills it. */
#ifndef TESSARINE_OVERLAY_RUNTIME_ARM_H
#define TESSARINE_OVERLAY_RUNTIME_ARM_H

#include <stdint.h>

#define OVERLAY_ABI_VERSION 6u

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
  struct GbaCpuState* cpu;                                        /* 1 */
  uint32_t* insn_trace;                                           /* 2: the resume PC is the next word */
  uint64_t* cycles;                                               /* 3 */
  uint32_t* break_pc;                                             /* 4 */
  uint32_t (*bus_read_u32)(uint32_t address);                     /* 5 */
  uint32_t (*bus_read_u16)(uint32_t address);                     /* 6 */
  uint32_t (*bus_read_u8)(uint32_t address);                      /* 7 */
  void (*bus_write_u32)(uint32_t address, uint32_t value);        /* 8 */
  void (*bus_write_u16)(uint32_t address, uint32_t value);        /* 9 */
  void (*bus_write_u8)(uint32_t address, uint32_t value);         /* 10 */
  uint32_t (*arm_cond_passes)(uint32_t cond);                     /* 11 */
  uint32_t (*arm_shift_lsl)(uint32_t v, uint32_t n, uint32_t c);  /* 12 */
  uint32_t (*arm_shift_lsr)(uint32_t v, uint32_t n, uint32_t c);  /* 13 */
  uint32_t (*arm_shift_asr)(uint32_t v, uint32_t n, uint32_t c);  /* 14 */
  uint32_t (*arm_shift_ror)(uint32_t v, uint32_t n, uint32_t c);  /* 15 */
  void (*arm_set_nz)(uint32_t result);                            /* 16 */
  uint32_t (*arm_set_nzc_logic)(uint32_t result, uint32_t carry); /* 17 */
  void (*arm_set_nzcv_add)(uint32_t a, uint32_t b, uint32_t r);   /* 18 */
  void (*arm_set_nzcv_adc)(uint32_t a, uint32_t b, uint32_t c, uint32_t r);                 /* 19 */
  void (*arm_set_nzcv_sub)(uint32_t a, uint32_t b, uint32_t r);                             /* 20 */
  void (*arm_set_nzcv_sbc)(uint32_t a, uint32_t b, uint32_t c, uint32_t r);                 /* 21 */
  uint32_t (*runtime_dispatch)(uint32_t target);                                            /* 22 */
  uint32_t (*runtime_dispatch_exchange)(uint32_t target);                                   /* 23 */
  void (*runtime_call_push_return)(uint32_t address);                                       /* 24 */
  uint32_t (*runtime_call_should_return)(uint32_t target);                                  /* 25 */
  void (*runtime_call_cancel_return)(uint32_t address);                                     /* 26 */
  void (*runtime_tick)(uint32_t cycles);                                                    /* 27 */
  uint32_t (*overlay_should_yield)(void);                                                   /* 28 */
  uint32_t (*runtime_mem_cycles)(uint32_t a, uint32_t w, uint32_t s);                       /* 29 */
  uint32_t (*runtime_mul_cycles)(uint32_t v, uint32_t s, uint32_t e);                       /* 30 */
  uint32_t (*runtime_swi)(uint32_t comment);                                                /* 31 */
  void (*runtime_irq)(uint32_t return_address);                                             /* 32 */
  uint32_t (*runtime_mrs_cpsr)(void);                                                       /* 33 */
  uint32_t (*runtime_mrs_spsr)(void);                                                       /* 34 */
  void (*runtime_msr_cpsr)(uint32_t value, uint32_t mask);                                  /* 35 */
  void (*runtime_msr_spsr)(uint32_t value, uint32_t mask);                                  /* 36 */
  uint32_t (*runtime_read_user_reg)(uint32_t index);                                        /* 37 */
  void (*runtime_write_user_reg)(uint32_t index, uint32_t value);                           /* 38 */
  void (*runtime_exception_return)(uint32_t pc);                                            /* 39 */
  void (*runtime_restore_cpsr_from_spsr)(void);                                             /* 40 */
  void (*runtime_insn_fp)(void);                                                            /* 41 */
  void (*runtime_trace_event)(uint32_t k, uint32_t pc, uint32_t a, uint32_t v, uint32_t x); /* 42 */
  void (*runtime_unimplemented_op)(const char* op, uint32_t pc);                            /* 43 */
  void (**fn_entry_hook)(uint32_t entry);                                                   /* 44 */
  void (*runtime_idle_backedge)(uint32_t loop_head);                                        /* 45 */
  uint32_t (*run_native_hooks)(uint32_t pc, uint32_t thumb, struct GbaCpuState* cpu);       /* 46 */
  uint32_t* trace_switch;                                                                   /* 47 */
  /* The globals that the inline yield test, tick and idle test read, as translated routines read them.
   * A bool global is read as one byte; the pointers to pointers follow the attached machine. */
  const uint32_t* yield_gate;                                          /* 48 */
  const uint8_t* lockstep;                                             /* 49 */
  const uint8_t* present_stop;                                         /* 50 */
  uint32_t (*const* interpret_pred)(uint32_t address, uint32_t thumb); /* 51 */
  const uint8_t* const* halt_flag;                                     /* 52 */
  const uint64_t* vblank_starts;                                       /* 53 */
  const uint64_t* last_yield_vblank;                                   /* 54 */
  const uint8_t* vblank_yield_armed;                                   /* 55 */
  const uint32_t* irq_depth;                                           /* 56 */
  const uint32_t* tick_gate;                                           /* 57 */
  const uint32_t* detached;                                            /* 58 */
  uint64_t* detached_cycles;                                           /* 59 */
  uint64_t* pending_cycles;                                            /* 60 */
  int64_t* event_countdown;                                            /* 61 */
  const uint32_t* const* dma_owed;                                     /* 62 */
  const uint8_t* const* irq_regs;                                      /* 63: IE at 0, IF at 2, IME at 8 */
  void (*runtime_tick_settle)(void);                                   /* 64 */
} GbaOverlayCallbacks;

#ifndef OVERLAY_RUNTIME_TYPES_ONLY

/* The overlay's own copy of the record, taken by overlay_bind in overlay_init: a slot of a static record is
 * one load away, through a pointer three (tcc keeps nothing in registers). */
static GbaOverlayCallbacks g_ovl_record;
#define g_ovl (&g_ovl_record)

static inline void overlay_bind(const GbaOverlayCallbacks* callbacks) {
  g_ovl_record = *callbacks;
}

#if defined(__GNUC__)
#define OVL_SLOW_PATH __attribute__((noinline, unused))
#else
#define OVL_SLOW_PATH
#endif

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_I_BIT 0x00000080u
#define CPSR_T_BIT 0x00000020u
#define OVL_MODE_MASK 0x1Fu
#define OVL_MODE_USER 0x10u
#define OVL_MODE_SYSTEM 0x1Fu

#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

#define g_cpu (*g_ovl->cpu)
#define g_runtime_insn_trace (*g_ovl->insn_trace)
#define g_runtime_resume_pc (g_ovl->insn_trace[1])
#define g_runtime_cycles (*g_ovl->cycles)
#define g_runtime_break_pc (*g_ovl->break_pc)

/* What the last full look at the runtime's switches found. They change only while the runtime runs, so
 * a verdict holds until the overlay next calls into the runtime: each call below forgets both verdicts
 * when it returns, and overlay_enter forgets them at every entry of the overlay function.
 * g_ovl_yield_unsure is 0 while none of the yield test's conditions holds but the break address, which
 * the debugger may set at any time and so is read at every test. g_ovl_tick_form is the tick's form. */
#define OVL_TICK_UNKNOWN 0u
#define OVL_TICK_INLINE 1u   /* no gate bit, attached, not in lockstep */
#define OVL_TICK_DETACHED 2u /* detached, not in lockstep: a tick only counts detached guest time */
static uint32_t g_ovl_yield_unsure;
static uint32_t g_ovl_tick_form;
#define OVL_FORGET() (g_ovl_yield_unsure = 1u, g_ovl_tick_form = OVL_TICK_UNKNOWN)

static inline void overlay_enter(void) {
  OVL_FORGET();
}

/* The calls into the runtime: each goes through its slot, then forgets the verdicts. */
#define OVL_RUNTIME_CALL(type, name, params, callee, args) \
  static inline type name params {                         \
    const type value = callee args;                        \
    OVL_FORGET();                                          \
    return value;                                          \
  }
#define OVL_RUNTIME_CALL_VOID(name, params, callee, args) \
  static inline void name params {                        \
    callee args;                                          \
    OVL_FORGET();                                         \
  }
OVL_RUNTIME_CALL(uint32_t, ovl_bus_read_u32, (uint32_t address), g_ovl->bus_read_u32, (address))
OVL_RUNTIME_CALL(uint32_t, ovl_bus_read_u16, (uint32_t address), g_ovl->bus_read_u16, (address))
OVL_RUNTIME_CALL(uint32_t, ovl_bus_read_u8, (uint32_t address), g_ovl->bus_read_u8, (address))
OVL_RUNTIME_CALL_VOID(ovl_bus_write_u32, (uint32_t address, uint32_t value), g_ovl->bus_write_u32,
                      (address, value))
OVL_RUNTIME_CALL_VOID(ovl_bus_write_u16, (uint32_t address, uint32_t value), g_ovl->bus_write_u16,
                      (address, value))
OVL_RUNTIME_CALL_VOID(ovl_bus_write_u8, (uint32_t address, uint32_t value), g_ovl->bus_write_u8,
                      (address, value))
OVL_RUNTIME_CALL(uint32_t, ovl_dispatch, (uint32_t target), g_ovl->runtime_dispatch, (target))
OVL_RUNTIME_CALL(uint32_t, ovl_dispatch_exchange, (uint32_t target), g_ovl->runtime_dispatch_exchange,
                 (target))
OVL_RUNTIME_CALL_VOID(ovl_call_push_return, (uint32_t address), g_ovl->runtime_call_push_return, (address))
OVL_RUNTIME_CALL(uint32_t, ovl_call_should_return, (uint32_t target), g_ovl->runtime_call_should_return,
                 (target))
OVL_RUNTIME_CALL_VOID(ovl_call_cancel_return, (uint32_t address), g_ovl->runtime_call_cancel_return,
                      (address))
OVL_RUNTIME_CALL(uint32_t, ovl_mem_cycles, (uint32_t address, uint32_t width, uint32_t sequential),
                 g_ovl->runtime_mem_cycles, (address, width, sequential))
OVL_RUNTIME_CALL(uint32_t, ovl_swi, (uint32_t comment), g_ovl->runtime_swi, (comment))
OVL_RUNTIME_CALL_VOID(ovl_irq, (uint32_t return_address), g_ovl->runtime_irq, (return_address))
OVL_RUNTIME_CALL(uint32_t, ovl_mrs_cpsr, (void), g_ovl->runtime_mrs_cpsr, ())
OVL_RUNTIME_CALL(uint32_t, ovl_mrs_spsr, (void), g_ovl->runtime_mrs_spsr, ())
OVL_RUNTIME_CALL_VOID(ovl_msr_cpsr, (uint32_t value, uint32_t mask), g_ovl->runtime_msr_cpsr, (value, mask))
OVL_RUNTIME_CALL_VOID(ovl_msr_spsr, (uint32_t value, uint32_t mask), g_ovl->runtime_msr_spsr, (value, mask))
OVL_RUNTIME_CALL(uint32_t, ovl_read_user_reg, (uint32_t index), g_ovl->runtime_read_user_reg, (index))
OVL_RUNTIME_CALL_VOID(ovl_write_user_reg, (uint32_t index, uint32_t value), g_ovl->runtime_write_user_reg,
                      (index, value))
OVL_RUNTIME_CALL_VOID(ovl_exception_return, (uint32_t pc), g_ovl->runtime_exception_return, (pc))
OVL_RUNTIME_CALL_VOID(ovl_restore_cpsr_from_spsr, (void), g_ovl->runtime_restore_cpsr_from_spsr, ())
OVL_RUNTIME_CALL_VOID(ovl_insn_fp, (void), g_ovl->runtime_insn_fp, ())
OVL_RUNTIME_CALL_VOID(ovl_trace_event, (uint32_t kind, uint32_t pc, uint32_t a, uint32_t v, uint32_t x),
                      g_ovl->runtime_trace_event, (kind, pc, a, v, x))
OVL_RUNTIME_CALL_VOID(ovl_unimplemented_op, (const char* op, uint32_t pc), g_ovl->runtime_unimplemented_op,
                      (op, pc))
OVL_RUNTIME_CALL(uint32_t, ovl_mod_function_entry, (uint32_t pc, uint32_t thumb, struct GbaCpuState* cpu),
                 g_ovl->run_native_hooks, (pc, thumb, cpu))
OVL_RUNTIME_CALL_VOID(ovl_fn_entry_hook, (uint32_t entry), (*g_ovl->fn_entry_hook), (entry))
OVL_RUNTIME_CALL_VOID(ovl_idle_backedge, (uint32_t loop_head), g_ovl->runtime_idle_backedge, (loop_head))
OVL_RUNTIME_CALL(uint32_t, ovl_full_should_yield, (void), g_ovl->overlay_should_yield, ())
OVL_RUNTIME_CALL_VOID(ovl_full_tick, (uint32_t cycles), g_ovl->runtime_tick, (cycles))
OVL_RUNTIME_CALL_VOID(ovl_tick_settle, (void), g_ovl->runtime_tick_settle, ())

/* The yield test as translated routines run it: 0 at once when none of the conditions that make the full
 * test do anything holds (BIOS latch below 0x4000, break address, a VBlank yield due, lockstep, interpret
 * predicate, present stop, halt, watchdog), else the full test. An overlay's code lies wholly below 0x4000
 * or wholly above, so the verdict covers the BIOS latch too. */
OVL_SLOW_PATH static uint32_t runtime_should_yield_slow(void) {
  const uint32_t pc = g_cpu.R[15];
  if (g_ovl_yield_unsure) {
    if ((*g_ovl->yield_gate | *g_ovl->lockstep | *g_ovl->present_stop | (*g_ovl->interpret_pred != 0) |
         **g_ovl->halt_flag) != 0u) {
      return ovl_full_should_yield();
    }
    if (*g_ovl->vblank_starts != *g_ovl->last_yield_vblank && *g_ovl->vblank_yield_armed &&
        *g_ovl->irq_depth == 0u) {
      const uint32_t mode = g_cpu.cpsr & OVL_MODE_MASK;
      if (mode == OVL_MODE_USER || mode == OVL_MODE_SYSTEM) return ovl_full_should_yield();
    }
    if (pc < 0x4000u) return ovl_full_should_yield();
    g_ovl_yield_unsure = 0u;
  }
  return pc == *g_ovl->break_pc ? ovl_full_should_yield() : 0u;
}

/* Without a break address no PC above the BIOS is one. */
#define runtime_should_yield() ((g_ovl_yield_unsure | *g_ovl->break_pc) && runtime_should_yield_slow())

/* The tick as translated routines run it: the clock additions inline, the rest of the full tick only when
 * the countdown expired, DMA cycles are owed or an interrupt may be taken or wake the CPU. Detached guest
 * time is only counted, as the full tick counts it. */
OVL_SLOW_PATH static void runtime_tick_slow(uint32_t cycles) {
  const uint8_t* irq;
  if (g_ovl_tick_form == OVL_TICK_UNKNOWN) {
    if (*g_ovl->detached && !*g_ovl->lockstep) {
      g_ovl_tick_form = OVL_TICK_DETACHED;
      *g_ovl->detached_cycles += cycles;
      return;
    }
    if ((*g_ovl->tick_gate | *g_ovl->detached | *g_ovl->lockstep) != 0u) {
      ovl_full_tick(cycles);
      return;
    }
    g_ovl_tick_form = OVL_TICK_INLINE;
  }
  if (cycles == 0u) return;
  *g_ovl->pending_cycles += cycles;
  *g_ovl->cycles += cycles;
  *g_ovl->event_countdown -= cycles;
  if (*g_ovl->event_countdown <= 0 || **g_ovl->dma_owed != 0u) {
    ovl_tick_settle();
    return;
  }
  /* A request (IE AND IF) wakes a halted CPU, or is taken under IME with CPSR I clear. */
  irq = *g_ovl->irq_regs;
  if (((irq[0] & irq[2]) | (irq[1] & irq[3])) != 0u &&
      (**g_ovl->halt_flag || ((irq[8] & 1u) && !(g_cpu.cpsr & CPSR_I_BIT)))) {
    ovl_tick_settle();
  }
}

#define runtime_tick(cycles)                    \
  do {                                          \
    if (g_ovl_tick_form == OVL_TICK_DETACHED) { \
      *g_ovl->detached_cycles += (cycles);      \
    } else {                                    \
      runtime_tick_slow(cycles);                \
    }                                           \
  } while (0)

/* The idle test does nothing in lockstep or detached. */
#define runtime_idle_backedge(loop_head)                                         \
  (g_ovl_tick_form == OVL_TICK_DETACHED || (*g_ovl->lockstep | *g_ovl->detached) \
       ? (void)0                                                                 \
       : ovl_idle_backedge(loop_head))

/* The entry hook reached through a call that forgets the verdicts, when there is a hook. */
static void (*const ovl_fn_entry_hook_call)(uint32_t) = ovl_fn_entry_hook;
#define g_runtime_fn_entry_hook (*g_ovl->fn_entry_hook ? ovl_fn_entry_hook_call : (void (*)(uint32_t))0)

/* Copies of the condition test and flag updates of runtime/flag_ops.cpp and of the multiply cycles of
 * runtime/memory.cpp, bit for bit the same, without branches and, where they can be, without calls: tcc
 * calls every function it is given and keeps nothing in registers. The flag updates read their operands
 * more than once; the emitter passes them variables, literals and cpsr_c(). */

/* Entry cond has bit NZCV set when cond passes under those flags. */
static const uint16_t ovl_cond_table[16] = {0xF0F0u, 0x0F0Fu, 0xCCCCu, 0x3333u, 0xFF00u, 0x00FFu,
                                            0xAAAAu, 0x5555u, 0x0C0Cu, 0xF3F3u, 0xAA55u, 0x55AAu,
                                            0x0A05u, 0xF5FAu, 0xFFFFu, 0x0000u};
#define arm_cond_passes(cond) (((uint32_t)ovl_cond_table[(cond)&15u] >> (g_cpu.cpsr >> 28)) & 1u)
#define cpsr_c() ((g_cpu.cpsr >> 29) & 1u)

#define OVL_NZ_BITS(result) (((result)&CPSR_N_BIT) | ((uint32_t)((result) == 0u) << 30))
/* The new flags first, the old CPSR last: tcc evaluates in order, and the CPSR is what the next update
 * waits for. C from a truth value, V from the sign of overflow_word. */
#define OVL_SET_FLAGS(kept, flags) (g_cpu.cpsr = (flags) | (g_cpu.cpsr & (kept)))
#define OVL_SET_NZCV(result, carry, overflow_word)                    \
  OVL_SET_FLAGS(~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT | CPSR_V_BIT), \
                OVL_NZ_BITS(result) | ((uint32_t)(carry) << 29) | (((overflow_word) >> 31) << 28))

#define arm_set_nz(result) OVL_SET_FLAGS(~(CPSR_N_BIT | CPSR_Z_BIT), OVL_NZ_BITS(result))
/* The result, after the flags. */
#define arm_set_nzc_logic(result, carry)                                   \
  (OVL_SET_FLAGS(~(CPSR_N_BIT | CPSR_Z_BIT | CPSR_C_BIT),                  \
                 OVL_NZ_BITS(result) | ((uint32_t)((carry) != 0u) << 29)), \
   (uint32_t)(result))
#define arm_set_nzcv_add(a, b, result) OVL_SET_NZCV(result, (result) < (a), ((a) ^ (result)) & ~((a) ^ (b)))
#define arm_set_nzcv_sub(a, b, result) OVL_SET_NZCV(result, (a) >= (b), ((a) ^ (result)) & ((a) ^ (b)))
/* With carry in, C is bit 32 of a + b + carry_in (of a + NOT b + carry_in). */
#define arm_set_nzcv_adc(a, b, carry_in, result) \
  OVL_SET_NZCV(result, (uint64_t)(a) + (b) + (carry_in) > 0xFFFFFFFFull, ((a) ^ (result)) & ~((a) ^ (b)))
#define arm_set_nzcv_sbc(a, b, carry_in, result)                                     \
  OVL_SET_NZCV(result, (uint64_t)(a) + (uint32_t) ~(b) + (carry_in) > 0xFFFFFFFFull, \
               ((a) ^ (result)) & ((a) ^ (b)))

/* The multiplier's early termination: 1 cycle, plus one for each of the operand's top three bytes below
 * which it is not all zero (under the signed rule not all sign, so a negative operand counts as its
 * complement), plus the extra cycles. */
static inline uint32_t runtime_mul_cycles_inline(uint32_t operand, uint32_t signed_rule, uint32_t extra) {
  const uint32_t x = operand ^ (0u - ((operand >> 31) & (uint32_t)(signed_rule != 0u)));
  return 1u + (uint32_t)(x >= 0x100u) + (uint32_t)(x >= 0x10000u) + (uint32_t)(x >= 0x1000000u) + extra;
}
#define runtime_mul_cycles(operand, signed_rule, extra) runtime_mul_cycles_inline(operand, signed_rule, extra)

/* The region waits of runtime/cycle_tables.cpp (never written): the own fetch and the refill after a
 * transfer, charged as translated routines and the interpreter charge them. Rows N16, S16, N32, S32. */
static const uint8_t ovl_region_waits[4][16] = {
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0}, {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0}, {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0}};
/* SPSR bank of each mode value, as runtime/cpu_state.cpp banks them. */
static const uint8_t ovl_bank_of_mode[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0};
#define TR_WAIT(row, region) ovl_region_waits[row][region]
static inline uint32_t branch_refill_cycles(uint32_t target, uint32_t thumb) {
  if (target > 0x0FFFFFFFu) return 0u;
  return thumb ? (uint32_t)ovl_region_waits[0][target >> 24] + ovl_region_waits[1][target >> 24]
               : (uint32_t)ovl_region_waits[2][target >> 24] + ovl_region_waits[3][target >> 24];
}
/* The refill after an exception return, in the state the current mode's SPSR is about to restore. */
static inline uint32_t fetch_wait_cycles(uint32_t address) {
  const uint32_t mode = g_cpu.cpsr & OVL_MODE_MASK;
  const uint32_t restored =
      (mode == OVL_MODE_USER || mode == OVL_MODE_SYSTEM) ? g_cpu.cpsr : g_cpu.spsr[ovl_bank_of_mode[mode]];
  return branch_refill_cycles(address, (restored & CPSR_T_BIT) ? 1u : 0u);
}

/* Register shifts change only C: the runtime's own functions. */
#define arm_shift_lsl (g_ovl->arm_shift_lsl)
#define arm_shift_lsr (g_ovl->arm_shift_lsr)
#define arm_shift_asr (g_ovl->arm_shift_asr)
#define arm_shift_ror (g_ovl->arm_shift_ror)

#define bus_read_u32(address) ovl_bus_read_u32(address)
#define bus_read_u16(address) ovl_bus_read_u16(address)
#define bus_read_u8(address) ovl_bus_read_u8(address)
#define bus_write_u32(address, value) ovl_bus_write_u32(address, value)
#define bus_write_u16(address, value) ovl_bus_write_u16(address, value)
#define bus_write_u8(address, value) ovl_bus_write_u8(address, value)
#define runtime_dispatch(target) ovl_dispatch(target)
#define runtime_dispatch_exchange(target) ovl_dispatch_exchange(target)
#define runtime_call_push_return(address) ovl_call_push_return(address)
#define runtime_call_should_return(target) ovl_call_should_return(target)
#define runtime_call_cancel_return(address) ovl_call_cancel_return(address)
#define runtime_mem_cycles(address, width, sequential) ovl_mem_cycles(address, width, sequential)
#define runtime_swi(comment) ovl_swi(comment)
#define runtime_irq(return_address) ovl_irq(return_address)
#define runtime_mrs_cpsr() ovl_mrs_cpsr()
#define runtime_mrs_spsr() ovl_mrs_spsr()
#define runtime_msr_cpsr(value, mask) ovl_msr_cpsr(value, mask)
#define runtime_msr_spsr(value, mask) ovl_msr_spsr(value, mask)
#define runtime_read_user_reg(index) ovl_read_user_reg(index)
#define runtime_write_user_reg(index, value) ovl_write_user_reg(index, value)
#define runtime_exception_return(pc) ovl_exception_return(pc)
#define runtime_restore_cpsr_from_spsr() ovl_restore_cpsr_from_spsr()
#define runtime_insn_fp() ovl_insn_fp()
#define runtime_trace_event(kind, pc, a, v, x) ovl_trace_event(kind, pc, a, v, x)
#define runtime_unimplemented_op(op, pc) ovl_unimplemented_op(op, pc)
#define gba_mod_function_entry(pc, thumb, cpu) ovl_mod_function_entry(pc, thumb, cpu)

#define runtime_trace_enabled() (*g_ovl->trace_switch)
/* Overlays take no run-time immediates: the copy they were built from is the code they run. */
#define runtime_thumb_alu_immediate(address, immediate) ((void)(address), (immediate))

#define TR_HELPER static inline
/* Each instruction falls through into the resume case of the next. */
#if defined(__GNUC__) && !defined(__cplusplus)
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif

/* The frame of one instruction of an emitted routine, whose cycle count is the routine's _c: before it
 * R15 holds its address, the yield test may leave and the trace records it; after it R15 holds the next
 * address and the cycles are ticked. An instruction whose condition is NV has the frame and the tick only. An
 * overlay ticks every instruction at once, so it has no owed cycles to hand to the clock. */
#define TR_PUBLISH() ((void)0)
#define TR_INSN(pc)                                \
  do {                                             \
    g_cpu.R[15] = (pc);                            \
    if (runtime_should_yield()) return;            \
    if (g_runtime_insn_trace) runtime_insn_fp();   \
  } while (0)
#define TR_INSN_CALLS(pc) TR_INSN(pc)
#define TR_NEXT(next)       \
  do {                      \
    g_cpu.R[15] = (next);   \
    runtime_tick(_c);       \
  } while (0)
#define TR_TICK() runtime_tick(_c)
#define TR_SKIP(pc, next, cycles) \
  do {                            \
    TR_INSN(pc);                  \
    g_cpu.R[15] = (next);         \
    runtime_tick(cycles);         \
  } while (0)
#define TR_STOP(pc) (g_cpu.R[15] = (pc))
#define TR_FLAGS_SEEN(next) 1
#define TR_TRACE_BRANCH(from, to) \
  (runtime_trace_enabled() ? runtime_trace_event(RUNTIME_TRACE_BRANCH, from, to, 0u, 0u) : (void)0)

#include "runtime/routine_transfers.h"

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
