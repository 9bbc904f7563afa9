// The dispatch miss path: the interpreter bridge, FORCE-INTERP stepping, native hooks and the fatal stops.
//
// The entry points and switches here are the runtime's, in its C style: translated routines, the runtime's
// dispatch and interrupt entry and the run loop reach them by these names. The adapter and the register
// copies are C++ and live in the library's namespace.
#pragma once

#include <cstdint>

#include "armv4t/bus.h"
#include "armv4t/interpreter.h"
#include "runtime/cpu_state.h"

namespace gba {
class GbaBus;
}

// Nonzero while every instruction runs on the interpreter (TESSARINE_FORCE_INTERP).
extern uint32_t g_force_interp;
// Region wait tables handed to the routine_timing of the bridge's and FORCE-INTERP's interpreter (null: its
// own timing), so a lockstep comparison with translated routines ticks alike.
extern const uint8_t* g_force_interp_routine_timing;

typedef uint32_t (*NativeHookHandler)(uint32_t address, uint32_t thumb, GbaCpuState* cpu);

struct NativeHook {
  uint32_t address;
  uint32_t thumb;
  uint32_t active;
  NativeHookHandler handler;
};

inline constexpr int kNativeHookCapacity = 32;
extern NativeHook g_native_hooks[kNativeHookCapacity];
extern int32_t g_native_hook_count;
extern uint32_t g_native_hooks_enabled;
extern uint64_t g_native_hook_hits;  // changed atomically

extern "C" {
uint32_t on_dispatch_miss(uint32_t target);
uint32_t bridge_interpret(uint32_t pc, bool thumb, uint32_t stop, uint64_t budget);
uint8_t force_interp_step(void);
uint32_t run_native_hooks(uint32_t pc, uint32_t thumb, GbaCpuState* cpu);
[[noreturn]] void runtime_unimplemented_op(const char* op, uint32_t pc);
}

namespace tessarine {

// Reaches memory through the guest memory entry points, as translated code does.
class ForceInterpBus : public armv4t::Bus {
 public:
  explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override;

 private:
  gba::GbaBus* bus_;
};

// The bridge's adapter: what ForceInterpBus does, but the EWRAM and IWRAM accesses of a plain bus (no read
// hook, no write observer, no wrap at the mirror's end) and a plain bus's access cycles are made here, with
// the same latches, bytes, counts and cycles.
class BridgeBus final : public armv4t::Bus {
 public:
  explicit BridgeBus(gba::GbaBus* bus) : bus_(bus) {}
  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override;

  // Set by the bridge once it has found the machine quiet between two instructions; cleared by every
  // access that goes through the entry points, which may run the hardware, the hooks or an I/O register,
  // and by a store into the watched code.
  uint8_t quiet = 0;

  // While `cpu_behind` is set, g_cpu's R0-R15 and CPSR lag those of `interp` (the bridge's plain steps copy
  // nothing back while quiet): an access that goes to the entry points, or to a held bus's own
  // access_cycles, brings them up first, so what runs there sees them as before the instruction.
  const armv4t::Interpreter* interp = nullptr;
  uint8_t cpu_behind = 0;
  void catch_up_cpu();
  // A load may go to the entry points, and a plain load sets the latches from g_cpu: both see g_cpu as
  // before the instruction.
  void before_loads() {
    if (cpu_behind) catch_up_cpu();
  }

  // The routine-timing waits of the instruction the bridge runs on this bus, kept with its decoded slot: its
  // own fetch, non-sequential and sequential, and for a direct branch the fetch and refill when taken.
  struct FetchWaits {
    uint8_t own[2];
    uint16_t branch;
  };
  FetchWaits waits{};
  uint32_t own_fetch_wait(bool sequential) const { return waits.own[sequential ? 1 : 0]; }
  uint32_t branch_waits() const { return waits.branch; }

  // Work-RAM bytes of code the bridge runs without reading it again: from `watch_low` + 3 for
  // `watch_span` - 3 bytes (so a store of up to four bytes is caught by one compare); none while the
  // span is 0.
  uintptr_t watch_low = 0;
  uintptr_t watch_span = 0;
  void watch_code(const uint8_t* code, uint32_t bytes);
  void watch_nothing() { watch_low = watch_span = 0; }

  gba::GbaBus* held_bus() const { return bus_; }

 private:
  void leave_quiet();
  gba::GbaBus* bus_;
};

void copy_cpu_to_interpreter(const GbaCpuState& cpu, armv4t::Interpreter& interp);
void copy_interpreter_to_cpu(const armv4t::Interpreter& interp, GbaCpuState& cpu);
// Bit n set: executing `insn` may change register n (R15 always). The bridge copies only these back after an
// instruction that keeps the mode and the banks.
uint16_t bridge_written_registers(const armv4t::DecodedInsn& insn);

}  // namespace tessarine
