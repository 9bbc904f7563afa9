/*
 * Gathers the runtime's functions and the addresses of its live globals into one record through
 * which overlay libraries work. The first call of overlay_callbacks builds it in a function-local
 * static, and later calls return the same address. State slots hold addresses rather than values,
 * so overlays see changes to the globals without a refill. overlay_layout_ok checks a placement of
 * two globals that no slot filled here expresses.
 */
#include "heal/overlay_callbacks.h"

#include "heal/bridge.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/flag_ops.h"
#include "runtime/idle.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

namespace tessarine {
namespace {

// The record shows a bool global to C overlays as its one byte.
static_assert(sizeof(bool) == 1, "overlays read bool globals as one byte");
const uint8_t* as_byte(const bool* flag) { return reinterpret_cast<const uint8_t*>(flag); }

void fill_callbacks(GbaOverlayCallbacks& cb) {
  cb.abi_version = OVERLAY_ABI_VERSION;
  // The cast converts nothing, so the layout declared for struct GbaCpuState has to agree with
  // that of g_cpu.
  cb.cpu = reinterpret_cast<struct GbaCpuState*>(&g_cpu);
  cb.insn_trace = &g_runtime_insn_trace;
  cb.cycles = &g_runtime_cycles;
  cb.break_pc = &g_runtime_break_pc;
  cb.bus_read_u32 = bus_read_u32;
  cb.bus_read_u16 = bus_read_u16;
  cb.bus_read_u8 = bus_read_u8;
  cb.bus_write_u32 = bus_write_u32;
  cb.bus_write_u16 = bus_write_u16;
  cb.bus_write_u8 = bus_write_u8;
  cb.arm_cond_passes = arm_cond_passes;
  cb.arm_shift_lsl = arm_shift_lsl;
  cb.arm_shift_lsr = arm_shift_lsr;
  cb.arm_shift_asr = arm_shift_asr;
  cb.arm_shift_ror = arm_shift_ror;
  cb.arm_set_nz = arm_set_nz;
  cb.arm_set_nzc_logic = arm_set_nzc_logic;
  cb.arm_set_nzcv_add = arm_set_nzcv_add;
  cb.arm_set_nzcv_adc = arm_set_nzcv_adc;
  cb.arm_set_nzcv_sub = arm_set_nzcv_sub;
  cb.arm_set_nzcv_sbc = arm_set_nzcv_sbc;
  cb.runtime_dispatch = runtime_dispatch;
  cb.runtime_dispatch_exchange = runtime_dispatch_exchange;
  cb.runtime_call_push_return = runtime_call_push_return;
  cb.runtime_call_should_return = runtime_call_should_return;
  cb.runtime_call_cancel_return = runtime_call_cancel_return;
  cb.runtime_tick = runtime_tick_attended;
  // The wrapper masks with 0xFF: a full result of 0x100 arrives as 0, and 0x101 as 1.
  cb.overlay_should_yield = overlay_should_yield;
  cb.runtime_mem_cycles = runtime_mem_cycles;
  cb.runtime_mul_cycles = runtime_mul_cycles;
  cb.runtime_swi = runtime_swi;
  cb.runtime_irq = runtime_irq;
  cb.runtime_mrs_cpsr = runtime_mrs_cpsr;
  cb.runtime_mrs_spsr = runtime_mrs_spsr;
  cb.runtime_msr_cpsr = runtime_msr_cpsr;
  cb.runtime_msr_spsr = runtime_msr_spsr;
  cb.runtime_read_user_reg = runtime_read_user_reg;
  cb.runtime_write_user_reg = runtime_write_user_reg;
  cb.runtime_exception_return = runtime_exception_return;
  cb.runtime_restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
  cb.runtime_insn_fp = runtime_insn_fp;
  cb.runtime_trace_event = runtime_trace_event;
  cb.runtime_unimplemented_op = runtime_unimplemented_op;
  cb.fn_entry_hook = &g_runtime_fn_entry_hook;
  cb.runtime_idle_backedge = runtime_idle_backedge;
  // The cast turns off the compiler's signature check, so a change to the parameters of
  // run_native_hooks has to be matched here by hand.
  cb.run_native_hooks = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, struct GbaCpuState*)>(run_native_hooks);
  cb.trace_switch = &g_runtime_trace_switch;
  cb.yield_gate = &g_runtime_yield_gate;
  cb.lockstep = as_byte(&g_runtime_lockstep);
  cb.present_stop = as_byte(&g_present_stop);
  cb.interpret_pred = &g_runtime_interpret_pred;
  // The slot holds the address of a pointer, so overlays follow g_runtime_halt_flag when it is set
  // to another flag.
  cb.halt_flag = reinterpret_cast<const uint8_t* const*>(&g_runtime_halt_flag);
  cb.vblank_starts = &vblank_starts;
  cb.last_yield_vblank = &g_last_yield_vblank;
  cb.vblank_yield_armed = &g_runtime_vblank_yield_armed;
  cb.irq_depth = &g_runtime_irq_depth;
  cb.tick_gate = &g_runtime_tick_gate;
  cb.detached = &g_runtime_detached;
  cb.detached_cycles = &g_runtime_detached_cycles;
  cb.pending_cycles = &g_runtime_pending_cycles;
  cb.event_countdown = &g_runtime_event_countdown;
  cb.dma_owed = &g_runtime_dma_owed;
  cb.irq_regs = &g_runtime_irq_regs;
  cb.runtime_tick_settle = runtime_tick_settle_attended;
}

// The initialiser runs once even if several threads make the first call together.
// Value-initialising cb leaves a slot that fill_callbacks does not set null, so a new slot needs
// its line there.
GbaOverlayCallbacks& callbacks_record() {
  static GbaOverlayCallbacks record = [] {
    GbaOverlayCallbacks cb{};
    fill_callbacks(cb);
    return cb;
  }();
  return record;
}

}  // namespace

const GbaOverlayCallbacks* overlay_callbacks() { return &callbacks_record(); }

// True only while the resume PC lies directly behind the trace switch in memory; a global placed
// between them makes it false.
bool overlay_layout_ok() { return &g_runtime_insn_trace + 1 == &g_runtime_resume_pc; }

}  // namespace tessarine

// The full yield test, tick and settle that overlays fall back to leave the attention word current, as
// those of translated routines do.
extern "C" uint32_t overlay_should_yield(void) { return runtime_should_yield_attended() & 0xFFu; }
