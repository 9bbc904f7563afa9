#include "runtime/irq.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

namespace {

constexpr uint32_t kIrqVector = 0x18;
constexpr uint32_t kSwiVector = 0x08;
constexpr uint32_t kSwiEntryCycles = 3;
constexpr uint32_t kIrqWaitFlagsAddress = 0x03007FF8;
constexpr uint32_t kFatalTraceDepth = 160;
constexpr uint32_t kStalledPassesPerYield = 0x3F;

// A fixed-size ring allocated zero-filled on first use; the oldest record is overwritten.
template <typename Entry, uint32_t Size>
struct LogRing {
  Entry* entries = nullptr;
  uint32_t head = 0;
  uint32_t count = 0;
  bool failed = false;

  bool append(const Entry& e) {
    if (!entries && !failed) {
      entries = static_cast<Entry*>(std::calloc(Size, sizeof(Entry)));
      failed = entries == nullptr;
    }
    if (!entries) return false;
    entries[head] = e;
    head = (head + 1) % Size;
    if (count < Size) ++count;
    return true;
  }

  uint32_t tail(Entry* out, uint32_t n) const {
    if (!out || !entries) return 0;
    const uint32_t take = std::min(n, count);
    for (uint32_t i = 0; i < take; ++i) out[i] = entries[(head + Size - take + i) % Size];
    return take;
  }
};

LogRing<IrqLogEntry, IRQ_LOG_SIZE> s_irq_log;
LogRing<SwiLogEntry, SWI_LOG_SIZE> s_swi_log;

uint32_t abort_depth_limit() {
  static const uint32_t limit = [] {
    const int64_t v = tessarine::env_i64("TESSARINE_ABORT_ON_IRQ_DEPTH", 0);
    return v > 0 ? static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)) : 0u;
  }();
  return limit;
}

// Read once; switches itself off when its ring cannot be allocated.
bool& swi_log_on() {
  static bool on = tessarine::env_is_set("TESSARINE_SWI_LOG");
  return on;
}

// Enters an exception mode as the ARM7TDMI does: T cleared, I set, F and the flags kept, the SPSR of the new
// mode holding the old CPSR.
void enter_exception_mode(uint32_t mode, uint32_t bank) {
  const uint32_t old_cpsr = g_cpu.cpsr;
  const uint32_t new_cpsr = (old_cpsr & ~(CPSR_T | CPSR_MODE_MASK)) | CPSR_I | mode;
  const uint32_t old_bank = bank_index(old_cpsr & CPSR_MODE_MASK);
  if (old_bank != bank) {
    bank_save_mode(old_bank, old_cpsr);
    bank_load_mode(bank, new_cpsr);
  }
  g_cpu.cpsr = new_cpsr;
  g_cpu.spsr[bank] = old_cpsr;
}

void run_handler_step() {
  const uint32_t pc = g_cpu.R[15];
  const uint32_t thumb = (g_cpu.cpsr & CPSR_T) ? 1 : 0;
  if (g_force_interp || (g_runtime_interpret_pred && g_runtime_interpret_pred(pc & ~1u, thumb))) {
    force_interp_step();
  } else {
    runtime_dispatch(pc);
  }
}

// A halt inside a handler: the time until the interrupt that ends it passes here, one hardware event (at
// most a frame) at a time, since nothing further up the host stack can serve it.
void serve_halt(gba::GbaBus* bus, uint64_t generation) {
  while (bus->io.halt_requested && !g_present_stop && g_runtime_state_generation == generation) {
    const int64_t next = std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame);
    runtime_tick(static_cast<uint32_t>(next));
  }
}

// Set where an interrupt comes while the handler of the innermost take_irq has just returned: that take_irq,
// still on the host stack, enters it once the return has unwound to it.
bool s_irq_after_return = false;

// Runs the handler entered at `depth` until its exception return; false when it was left otherwise.
bool run_handler(uint32_t depth, uint64_t generation, gba::GbaBus* bus) {
  run_handler_step();
  // Only passes that ran guest code count towards abandoning the handler: a pass stopped by the break
  // address waits here for the debugger, and a halt is served by letting time pass.
  uint32_t passes = 1;
  uint32_t stalled = 0;
  while (g_runtime_iret_depth != depth) {
    if (g_present_stop || g_runtime_state_generation != generation) return false;
    if (bus && bus->io.halt_requested) {
      serve_halt(bus, generation);
      continue;
    }
    if (passes >= IRQ_HANDLER_PASS_LIMIT) {
      std::fprintf(stderr,
                   "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) "
                   "\u2014 abandoning\n",
                   depth, static_cast<uint32_t>(IRQ_HANDLER_PASS_LIMIT), g_cpu.R[15], g_cpu.cpsr);
      runtime_trace_dump(kFatalTraceDepth);
      return false;
    }
    const uint32_t pc_before = g_cpu.R[15];
    const uint64_t cycles_before = g_runtime_cycles;
    run_handler_step();
    if (g_cpu.R[15] != pc_before || g_runtime_cycles != cycles_before) {
      ++passes;
      stalled = 0;
    } else if ((++stalled & kStalledPassesPerYield) == 0) {
      // Held at the break address until the debugger moves it; leave the host some room meanwhile.
      std::this_thread::yield();
    }
  }
  return true;
}

void take_irq(uint32_t return_address) {
  const uint32_t depth = ++g_runtime_irq_depth;
  if (depth > g_runtime_irq_max_depth) g_runtime_irq_max_depth = depth;

  const uint32_t limit = abort_depth_limit();
  if (limit != 0 && depth >= limit) {
    std::fprintf(stderr, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", depth,
                 static_cast<unsigned long long>(g_runtime_irq_entries + 1), return_address, g_cpu.cpsr);
    runtime_fatal_stop(kFatalTraceDepth);
  }

  const uint32_t saved[5] = {g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[3], g_cpu.R[12]};
  const uint32_t saved_floor = runtime_call_stack_floor();
  const uint32_t saved_iret_depth = g_runtime_iret_depth;
  const uint64_t generation = g_runtime_state_generation;
  gba::GbaBus* bus = runtime_bus();

  // An interrupt waiting at the handler's return is entered again here, at the same depth: on the console the
  // return completes and the CPU takes it, a loop rather than a nesting.
  for (;;) {
    ++g_runtime_irq_entries;
    const uint32_t source = bus_read_u16(0x04000200) & bus_read_u16(0x04000202);
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_IRQ, return_address, source, g_cpu.cpsr, depth);
    s_irq_log.append(IrqLogEntry{g_runtime_cycles, source, return_address, g_cpu.cpsr, g_runtime_irq_woke_from_halt});

    enter_exception_mode(MODE_IRQ, 2);
    g_cpu.R[14] = return_address + 4;
    // The handler must not return natively into the interrupted code's calls.
    runtime_call_stack_set_floor(runtime_call_stack_depth());
    g_cpu.R[15] = kIrqVector;
    g_runtime_iret_depth = 0;
    s_irq_after_return = false;
    if (!run_handler(depth, generation, bus) || !s_irq_after_return) break;
    return_address = g_cpu.R[15];
  }
  s_irq_after_return = false;

  --g_runtime_irq_depth;
  g_runtime_iret_depth = saved_iret_depth;
  runtime_call_stack_set_floor(std::min(saved_floor, runtime_call_stack_depth()));
  // A replaced state has its own registers; the saved ones belong to the state that was loaded over.
  if (g_runtime_state_generation != generation) return;
  g_cpu.R[0] = saved[0];
  g_cpu.R[1] = saved[1];
  g_cpu.R[2] = saved[2];
  g_cpu.R[3] = saved[3];
  g_cpu.R[12] = saved[4];
}

}  // namespace

// Both return into translated code that may run on with the machine the handler left.
extern "C" void runtime_irq(uint32_t return_address) {
  if (g_runtime_irq_depth != 0 && g_runtime_iret_depth == g_runtime_irq_depth) {
    s_irq_after_return = true;
    return;
  }
  take_irq(return_address);
  runtime_refresh_attention();
}

namespace {

// After the return's tick, where the BIOS may have been left or entered: the gate follows at once, as code
// back in the cartridge may start a DMA before it reads anything.
void set_bios_gate() {
  if (gba::GbaBus* bus = runtime_bus()) bus->bios_readable = g_cpu.R[15] < 0x4000;
}

}  // namespace

extern "C" void runtime_exception_return(uint32_t pc) {
  const uint32_t old_cpsr = g_cpu.cpsr;
  const uint32_t mode = old_cpsr & CPSR_MODE_MASK;
  if (mode == MODE_USER || mode == MODE_SYSTEM) {
    g_cpu.R[15] = pc;
    set_bios_gate();
    return;
  }
  const uint32_t bank = bank_index(mode);
  bank_save_mode(bank, old_cpsr);
  g_cpu.cpsr = g_cpu.spsr[bank] & CPSR_IMPLEMENTED;
  bank_load_mode(bank_index(g_cpu.cpsr & CPSR_MODE_MASK), g_cpu.cpsr);
  // Aligned for the state the return lands in.
  g_cpu.R[15] = pc & ((g_cpu.cpsr & CPSR_T) ? ~1u : ~3u);
  set_bios_gate();
  if (mode == MODE_IRQ) g_runtime_iret_depth = g_runtime_irq_depth;
  // The routine ticked this instruction in the mode it left, where interrupts are masked; an interrupt
  // that waited for the return is taken at once, before the code returned to runs on, as a tick after the
  // return would take it.
  runtime_tick_irq_test();
}

extern "C" void runtime_mark_irq_mode(uint32_t mode) {
  if (mode == MODE_IRQ) g_runtime_iret_depth = g_runtime_irq_depth;
}

namespace {

uint32_t take_swi(uint32_t comment) {
  const uint32_t return_address = g_cpu.R[15];
  if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_SWI, return_address, comment, g_cpu.cpsr, 0);
  const uint32_t wait_flags = bus_read_u32(kIrqWaitFlagsAddress);
  if (swi_log_on()) {
    const SwiLogEntry e{g_runtime_cycles, comment,     return_address, g_cpu.R[0],
                        g_cpu.R[1],       g_cpu.R[2], g_cpu.R[14],    wait_flags};
    if (!s_swi_log.append(e)) swi_log_on() = false;
  }

  const bool thumb = (g_cpu.cpsr & CPSR_T) != 0;
  if (g_runtime_swi_hook) {
    const uint8_t number = static_cast<uint8_t>(thumb ? comment : comment >> 16);
    if (const uint32_t handled = g_runtime_swi_hook(number)) return handled;
  }

  const uint32_t caller_cpsr = g_cpu.cpsr;
  enter_exception_mode(MODE_SUPERVISOR, 3);
  g_cpu.R[14] = return_address;
  g_cpu.R[15] = kSwiVector;
  runtime_tick(kSwiEntryCycles);
  if (!g_force_interp) return runtime_dispatch(kSwiVector);

  // Stepped on the interpreter up to the handler's exception return: back at the return address in the
  // caller's mode and instruction set, at the caller's interrupt depth (the BIOS handler itself passes
  // through System mode, so leaving Supervisor is no sign of the end). A yield leaves the handler where
  // it stands; the run loop goes on stepping it, as after a yielding translated routine.
  const uint32_t caller_state = caller_cpsr & (CPSR_T | CPSR_MODE_MASK);
  const uint32_t depth = g_runtime_irq_depth;
  const uint64_t generation = g_runtime_state_generation;
  for (;;) {
    if (force_interp_step() != 0 || g_runtime_state_generation != generation) return 0;
    if (g_cpu.R[15] == return_address && (g_cpu.cpsr & (CPSR_T | CPSR_MODE_MASK)) == caller_state &&
        g_runtime_irq_depth == depth) {
      return 0;
    }
  }
}

}  // namespace

extern "C" uint32_t runtime_swi(uint32_t comment) {
  ++g_runtime_swi_entries;
  const uint32_t result = take_swi(comment);
  runtime_refresh_attention();
  return result;
}

extern "C" uint32_t irq_log_count(void) { return s_irq_log.count; }
extern "C" uint32_t irq_log_tail(IrqLogEntry* out, uint32_t n) { return s_irq_log.tail(out, n); }
extern "C" uint32_t swi_log_count(void) { return s_swi_log.count; }
extern "C" uint32_t swi_log_tail(SwiLogEntry* out, uint32_t n) { return s_swi_log.tail(out, n); }
