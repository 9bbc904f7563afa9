// Lockstep differential harness: one guest program run on its translated routines and on the reference
// interpreter (FORCE-INTERP), compared after every instruction: the whole g_cpu, the cycle clock, the count
// of side-effecting accesses, and a hash of the RAMs. The runtime is process-global, so the two backends run
// one after the other over fresh machines: the first pass records, the second compares as it goes and stops
// at the first difference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "armv4t/decoded_insn.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace test_support {

// The translated tables of one image pair, as the translator writes them under a per-program prefix.
struct TranslatedTables {
  const DispatchEntry* rom = nullptr;
  uint32_t rom_count = 0;
  const DispatchEntry* bios = nullptr;
  uint32_t bios_count = 0;
};

struct LockstepProgram {
  std::string cart;          // image name in GUEST_IMAGE_DIR
  std::vector<uint8_t> rom;  // the image itself, in place of `cart` when not empty
  TranslatedTables tables;
  uint64_t budget = 0;       // instructions; a program that has not parked by then stops there
};

enum class LockstepBackend { kTranslated, kInterpreter };

// The state about to execute one instruction.
struct LockstepRecord {
  uint64_t cycles = 0;
  uint64_t events = 0;       // g_runtime_event_count
  uint64_t memory = 0;       // RAM hash, taken every kMemoryStride records (0 in between)
  uint64_t banks = 0;        // hash of the banked registers and SPSRs
  uint32_t r[16] = {};
  uint32_t cpsr = 0;
  uint32_t irq_depth = 0;
};

inline constexpr uint64_t kMemoryStride = 256;

// The whole guest-visible state at a stop: every register of every bank, the clock, the RAMs and the BIOS gate.
struct LockstepState {
  GbaCpuState cpu = {};
  uint64_t cycles = 0;
  uint64_t events = 0;
  std::vector<uint8_t> ram;  // EWRAM, IWRAM, palette, VRAM and OAM, one after the other
  bool bios_readable = false;  // the bus's gate, which a savestate keeps
};

// What differs between two states: the first few registers, the clock, the first RAM byte; empty when
// they are the same.
std::string compare_lockstep_states(const LockstepState& want, const LockstepState& got);

enum class LockstepStop { kParked, kBudget, kUndefined, kMismatch, kSetupFailed };

struct LockstepPass {
  LockstepStop stop = LockstepStop::kSetupFailed;
  std::vector<LockstepRecord> records;  // recording passes only
  uint64_t steps = 0;                   // instructions seen
  uint64_t final_memory = 0;            // RAM hash at the stop
  LockstepState end;                    // the state at the stop
  std::vector<LockstepState> yields;    // unobserved passes with keep_yields: the state at every frame yield
  uint64_t miss_instructions = 0;       // instructions the translated pass ran off the tables
  uint64_t rom_miss_instructions = 0;   // of those, the ones in the cartridge or the BIOS
  uint32_t first_miss = 0;
  uint64_t yields_forced = 0;
  uint64_t mismatch_index = 0;
  std::string mismatch;                 // what differed, with the instruction's disassembly
  std::string error;
  double seconds = 0;                   // host time of the run loop
};

struct LockstepOptions {
  LockstepBackend backend = LockstepBackend::kTranslated;
  // Compare against this recording instead of recording.
  const std::vector<LockstepRecord>* reference = nullptr;
  // Translated only: yield before every instruction outside interrupt handlers (the reference gives the
  // next address) and resume through runtime_dispatch(g_cpu.R[15]).
  bool force_yields = false;
  // Keep the records of a recording pass (off: only stop conditions and the stack watch run).
  bool record = true;
  // Nonzero: no observer at all; the pass ends when the guest reaches this address (timed runs, and the
  // runs whose end state and frame yields are compared).
  uint32_t stop_at = 0;
  // Nonzero: the PPU starts so that VBlank begins this many cycles after power-on (at most one frame's
  // visible part), and with it the frame yield.
  uint32_t vblank_after = 0;
  // Unobserved passes: keep the whole state at every frame yield (a copy of every RAM each frame, so off
  // for timed runs).
  bool keep_yields = false;
  // Called with every instruction about to run and the state before it.
  std::function<void(const armv4t::DecodedInsn&, const LockstepRecord&)> visit;
};

struct StackSpan {
  uintptr_t low = ~uintptr_t{0};
  uintptr_t high = 0;
};

// Runs `program` from the BIOS reset vector on our test BIOS. With `stack`, records the lowest and highest
// host frame address seen at an instruction.
LockstepPass run_lockstep_pass(const LockstepProgram& program, const LockstepOptions& options,
                               StackSpan* stack = nullptr);

const char* lockstep_stop_name(LockstepStop stop);

}  // namespace test_support
