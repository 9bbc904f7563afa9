// Routine-form C of the sample functions (arm_codegen_samples.s, translated at build time) run on a real bus
// and PPU, against the reference interpreter with routine timing: registers, CPSR and cycles before every
// instruction, the software interrupts taken, the final banks and the RAMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "arm_codegen_samples.h"
#include "armv4t/arm_codegen_internal.h"
#include "armv4t/decoder.h"
#include "armv4t/disassembler.h"
#include "armv4t/interpreter.h"
#include "gba/serial.h"
#include "heal/bridge.h"
#include "runtime/cycle_tables.h"
#include "runtime/irq.h"
#include "runtime/trace.h"
#include "support/runtime_fixture.h"

namespace {

using test_support::kSamples;

constexpr uint32_t kStop = 0x03007000;  // no routine there: the run ends when R15 reaches it
constexpr uint32_t kStack = 0x03007F00;
constexpr uint32_t kIrqStack = 0x03007FA0;
constexpr uint32_t kModeIrqI = 0x92;  // IRQ mode, interrupts masked

// The bus's read latches as the guest's reads leave them.
struct ReadLatches {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  bool bios_readable = false;
  bool operator==(const ReadLatches&) const = default;
};

struct StepRecord {
  uint32_t r[16];
  uint32_t cpsr;
  uint64_t cycles;
  uint64_t events = 0;  // counted since the run began
  ReadLatches latches;
};

uint64_t g_cycle_base = 0;
uint64_t g_event_base = 0;

ReadLatches read_latches_now() {
  const gba::GbaBus* bus = runtime_bus();
  return {bus->pc_latch, bus->thumb_latch, bus->bios_readable};
}

// The CPU, the clock and the event count since the run began, and the latches, as they stand.
StepRecord state_now() {
  StepRecord s;
  std::memcpy(s.r, g_cpu.R, sizeof s.r);
  s.cpsr = g_cpu.cpsr;
  s.cycles = g_runtime_cycles - g_cycle_base;
  s.events = g_runtime_event_count - g_event_base;
  s.latches = read_latches_now();
  return s;
}

// A state recorded during a run against the interpreter's at the same instruction; a load's own read has
// set the latches already where a read hook records it (`read_by_it`).
void expect_state_as(const StepRecord& seen, const StepRecord& expected, bool read_by_it = false) {
  EXPECT_EQ(std::memcmp(seen.r, expected.r, sizeof seen.r), 0);
  EXPECT_EQ(seen.cpsr, expected.cpsr);
  EXPECT_EQ(seen.cycles, expected.cycles);
  EXPECT_EQ(seen.events, expected.events);
  const ReadLatches own{expected.r[15], (expected.cpsr & CPSR_T) ? uint8_t{1} : uint8_t{0}, expected.r[15] < 0x4000};
  EXPECT_TRUE(seen.latches == (read_by_it ? own : expected.latches)) << "read latches";
}

// The states recorded at each access of one kind (`what`), in order, against the interpreter's.
void expect_states_as(const char* what, const std::vector<StepRecord>& seen,
                      const std::vector<const StepRecord*>& expected, bool read_by_it = false) {
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << what << " " << i << " at 0x" << std::hex << expected[i]->r[15]);
    expect_state_as(seen[i], *expected[i], read_by_it);
  }
}

struct SwiRecord {
  uint32_t number;
  uint32_t r15;
};

struct RunResult {
  std::vector<StepRecord> steps;
  std::vector<SwiRecord> swis;
  GbaCpuState cpu{};
  uint64_t cycles = 0;
  std::vector<uint8_t> ewram;
  std::vector<uint8_t> iwram;
  uint64_t events = 0;
  ReadLatches latches;
};

std::vector<StepRecord>* g_steps = nullptr;
std::vector<SwiRecord>* g_swis = nullptr;
void observe_step() {
  g_steps->push_back(state_now());
}

uint32_t take_swi(uint8_t number) {
  g_swis->push_back({number, g_cpu.R[15]});
  return 1;  // handled: nothing else happens
}

const std::vector<uint8_t>& sample_image() {
  static const std::vector<uint8_t> image = [] {
    std::ifstream in(CODEGEN_SAMPLES_BIN, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return image;
}

// Decodes the sample instruction at `address` from the image, at its source address.
bool decode_sample(uint32_t address, bool thumb, armv4t::DecodedInsn& insn) {
  for (const auto& s : kSamples) {
    if (address < s.entry || address >= s.end || (s.thumb != 0) != thumb) continue;
    const uint32_t at = address - s.entry + (s.source ? s.source : s.entry) - test_support::kImageBase;
    const uint8_t* p = sample_image().data() + at;
    if (thumb) {
      armv4t::decode_thumb(static_cast<uint16_t>(p[0] | (p[1] << 8)), address, insn);
    } else {
      armv4t::decode_arm(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24), address,
                         insn);
    }
    return true;
  }
  return false;
}

struct RunCase {
  const char* what;
  uint32_t entry;
  bool thumb;
  bool irq;                // start in IRQ mode returning to System mode
  uint32_t break_at = 0;   // yield once before this instruction and resume through dispatch
};

class ArmCodegenExecTest : public test_support::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    ASSERT_FALSE(sample_image().empty()) << CODEGEN_SAMPLES_BIN;
    rom = sample_image();
    rom.resize(0x10000, 0);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
  }

  void TearDown() override {
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_trace_switch = 0;
    g_runtime_break_pc = 0;
    g_runtime_insn_observer = nullptr;
    g_runtime_insn_trace = 0;
    g_runtime_swi_hook = nullptr;
    RuntimeFixture::TearDown();
  }

  void set_initial_state(const RunCase& c) {
    // A fresh picture unit and clock for each run, so that the clock's catch-ups, which count as events,
    // come at the same cycles of every run.
    ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    ppu->memory_writes = &bus->video_writes;
    attach_ppu(ppu.get());
    runtime_clock_after_load();
    std::memset(bus->ewram, 0, sizeof bus->ewram);
    std::memset(bus->iwram, 0, sizeof bus->iwram);
    for (uint32_t i = 0; i < 16; ++i) bus->write32(0x02000000 + 4 * i, 0x11111111u * i + 0x01020304u);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    for (uint32_t i = 0; i < 13; ++i) g_cpu.R[i] = 0x100 + i;
    g_cpu.R[13] = kStack;
    g_cpu.R[14] = kStop | (c.thumb ? 1u : 0u);
    g_cpu.R[15] = c.entry;
    g_cpu.cpsr = MODE_SYSTEM | (c.thumb ? CPSR_T : 0u);
    if (c.irq) {
      // Interrupted System-mode code; the handler's frame holds R0 and the return address.
      g_cpu.r13_bank[0] = kStack;
      g_cpu.r14_bank[0] = 0x0800DEAD;
      g_cpu.spsr[2] = MODE_SYSTEM | CPSR_C;
      g_cpu.cpsr = kModeIrqI;
      g_cpu.R[13] = kIrqStack;
      g_cpu.R[14] = kStop + 4;
      bus->write32(kIrqStack, 0xCAFE0000);
      bus->write32(kIrqStack + 4, kStop);
    }
    if (after_setup) after_setup();
    // Latches no read of the run could leave, the gate as where the run starts (only code running in the
    // BIOS reads it), and its writes counted from here.
    bus->pc_latch = 0xDEADBEEFu;
    bus->thumb_latch = 7;
    bus->bios_readable = c.entry < 0x4000;
    g_event_base = g_runtime_event_count;
  }

  RunResult finish(RunResult r) {
    r.cpu = g_cpu;
    r.ewram.assign(bus->ewram, bus->ewram + sizeof bus->ewram);
    r.iwram.assign(bus->iwram, bus->iwram + sizeof bus->iwram);
    r.events = g_runtime_event_count - g_event_base;
    r.latches = read_latches_now();
    return r;
  }

  // The end of a dispatched run, its cycles counted from g_cycle_base; the call-return stack is emptied.
  RunResult finish_dispatched(RunResult end = {}) {
    end.cycles = g_runtime_cycles - g_cycle_base;
    end = finish(std::move(end));
    runtime_call_stack_reset();
    return end;
  }

  // Registers, flags, cycles and work RAM as the interpreter left them.
  static void expect_end_as(const RunResult& end, const RunResult& reference) {
    EXPECT_EQ(std::memcmp(end.cpu.R, reference.cpu.R, sizeof end.cpu.R), 0);
    EXPECT_EQ(end.cpu.cpsr, reference.cpu.cpsr);
    EXPECT_EQ(end.cycles, reference.cycles);
    EXPECT_TRUE(end.ewram == reference.ewram);
    EXPECT_EQ(end.events, reference.events);
    EXPECT_TRUE(end.latches == reference.latches) << "read latches";
  }

  RunResult run_translated(const RunCase& c) {
    set_initial_state(c);
    RunResult r;
    g_steps = &r.steps;
    g_swis = &r.swis;
    g_runtime_insn_observer = observe_step;
    g_runtime_insn_trace = 1;
    g_runtime_swi_hook = take_swi;
    g_runtime_break_pc = c.break_at;
    g_cycle_base = g_runtime_cycles;
    runtime_call_push_return(kStop);
    for (int guard = 0; guard < 64 && (g_cpu.R[15] & ~1u) != kStop; ++guard) {
      if (g_cpu.R[15] == g_runtime_break_pc) g_runtime_break_pc = 0;  // yielded there once: resume it
      runtime_dispatch(g_cpu.R[15]);
    }
    r.cycles = g_runtime_cycles - g_cycle_base;
    g_runtime_insn_observer = nullptr;
    g_runtime_insn_trace = 0;
    return finish(std::move(r));
  }

  // Dispatches from R15 until the run returns to kStop. At each stop at the break address it keeps the
  // state in `stop`, clears the break and goes on; returns how many times it stopped.
  static int dispatch_to_stop(StepRecord& stop) {
    int stops = 0;
    runtime_call_push_return(kStop);
    for (int guard = 0; guard < 64 && (g_cpu.R[15] & ~1u) != kStop; ++guard) {
      if (g_runtime_break_pc != 0 && g_cpu.R[15] == g_runtime_break_pc) {
        ++stops;
        stop = state_now();
        g_runtime_break_pc = 0;
      }
      runtime_dispatch(g_cpu.R[15]);
    }
    return stops;
  }

  // Without the observer the routines take their fast paths. The run stops once at `c.break_at`, armed
  // before the run or, with `armed_by` set, by a read hook when the load at that address runs; returns the
  // state there.
  StepRecord run_to_break(const RunCase& c, uint32_t armed_by, RunResult& end) {
    set_initial_state(c);
    g_swis = &end.swis;
    g_runtime_swi_hook = take_swi;
    g_cycle_base = g_runtime_cycles;
    s_arm_at = c.break_at;
    s_armed_by = armed_by;
    g_runtime_break_pc = armed_by ? 0 : c.break_at;
    if (armed_by) g_runtime_bus_read_hook = arm_break_on_read;
    StepRecord stop{};
    EXPECT_EQ(dispatch_to_stop(stop), 1) << "stops at the break address";
    g_runtime_bus_read_hook = nullptr;
    end.cycles = g_runtime_cycles - g_cycle_base;
    end = finish(std::move(end));
    return stop;
  }

  static uint32_t arm_break_on_read(uint32_t pc, uint32_t, uint32_t, uint32_t, uint32_t*) {
    if (pc == s_armed_by) {
      g_runtime_break_pc = s_arm_at;
      s_armed_by = 0;  // once, at the first time the load runs
    }
    return 0;  // the value read stays
  }
  static inline uint32_t s_arm_at = 0;
  static inline uint32_t s_armed_by = 0;

  RunResult run_interpreter(const RunCase& c) {
    set_initial_state(c);
    RunResult r;
    armv4t::Interpreter interp;
    tessarine::copy_cpu_to_interpreter(g_cpu, interp);
    interp.routine_timing = &kRegionCycleTables[0][0];
    tessarine::ForceInterpBus data_bus(bus.get());
    for (int guard = 0; guard < 10000 && interp.r[15] != kStop; ++guard) {
      // Before each instruction the gate follows where the CPU runs, as FORCE-INTERP keeps it.
      bus->bios_readable = interp.r[15] < 0x4000;
      StepRecord s;
      std::memcpy(s.r, interp.r, sizeof s.r);
      s.cpsr = interp.cpsr();
      s.cycles = r.cycles;
      s.events = g_runtime_event_count - g_event_base;
      s.latches = read_latches_now();
      r.steps.push_back(s);
      // The entry points latch the instruction's address and state from the CPU, as the CPU has them.
      g_cpu.R[15] = interp.r[15];
      g_cpu.cpsr = s.cpsr;
      armv4t::DecodedInsn insn;
      if (!decode_sample(interp.r[15], interp.thumb, insn)) {
        ADD_FAILURE() << "no sample instruction at " << std::hex << interp.r[15];
        break;
      }
      uint32_t cycles = 0;
      const int status = interp.interp_execute(data_bus, insn, &cycles);
      if (status == armv4t::kInterpSwi) {
        // The runtime's SWI entry at the return address, as translated code reaches it; the SWI hook takes
        // it at once and charges nothing.
        const uint32_t next = insn.address + (insn.thumb ? 2 : 4);
        g_cpu.R[15] = next;
        g_swis = &r.swis;
        const auto hook = g_runtime_swi_hook;
        g_runtime_swi_hook = take_swi;
        runtime_swi(insn.swi_comment);
        g_runtime_swi_hook = hook;
        interp.r[15] = next;
        cycles = 0;
      } else if (status >= armv4t::kInterpUndefined) {
        ADD_FAILURE() << "interpreter stopped at " << armv4t::disassemble(insn);
        break;
      }
      r.cycles += cycles;
      // The clock as the instruction spends it, so that its catch-ups count as in translated code.
      runtime_tick(cycles);
    }
    tessarine::copy_interpreter_to_cpu(interp, g_cpu);
    return finish(std::move(r));
  }

  std::vector<uint8_t> rom;
  std::function<void()> after_setup;  // more of the initial state, written after the rest
};

void expect_same_run(const RunResult& translated, const RunResult& reference) {
  ASSERT_FALSE(reference.steps.empty());
  const size_t n = std::min(translated.steps.size(), reference.steps.size());
  for (size_t i = 0; i < n; ++i) {
    const StepRecord& t = translated.steps[i];
    const StepRecord& e = reference.steps[i];
    armv4t::DecodedInsn insn{};
    decode_sample(e.r[15], (e.cpsr & CPSR_T) != 0, insn);
    SCOPED_TRACE(testing::Message() << "before step " << i << ": " << armv4t::disassemble(insn));
    ASSERT_EQ(t.r[15], e.r[15]);
    for (int k = 0; k < 15; ++k) ASSERT_EQ(t.r[k], e.r[k]) << "R" << k;
    ASSERT_EQ(t.cpsr, e.cpsr);
    ASSERT_EQ(t.cycles, e.cycles);
    ASSERT_EQ(t.events, e.events);
    ASSERT_TRUE(t.latches == e.latches) << "read latches";
  }
  ASSERT_EQ(translated.steps.size(), reference.steps.size());
  EXPECT_EQ(translated.cycles, reference.cycles);
  ASSERT_EQ(translated.swis.size(), reference.swis.size());
  for (size_t i = 0; i < translated.swis.size(); ++i) {
    EXPECT_EQ(translated.swis[i].number, reference.swis[i].number);
    EXPECT_EQ(translated.swis[i].r15, reference.swis[i].r15) << "R15 when the SWI entry runs";
  }
  EXPECT_EQ(std::memcmp(translated.cpu.R, reference.cpu.R, sizeof translated.cpu.R), 0);
  EXPECT_EQ(translated.cpu.cpsr, reference.cpu.cpsr);
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(translated.cpu.r13_bank[b], reference.cpu.r13_bank[b]) << "R13 bank " << b;
    EXPECT_EQ(translated.cpu.r14_bank[b], reference.cpu.r14_bank[b]) << "R14 bank " << b;
  }
  EXPECT_TRUE(translated.ewram == reference.ewram);
  EXPECT_TRUE(translated.iwram == reference.iwram);
  EXPECT_EQ(translated.events, reference.events);
  EXPECT_TRUE(translated.latches == reference.latches) << "read latches";
}

TEST_F(ArmCodegenExecTest, RoutinesMatchTheInterpreter) {
  const RunCase cases[] = {
      {"ARM: loops, transfers, multiplies, PSR, call by name, SWI, NV, PC writes, tail call", 0x08000000, false, false},
      {"Thumb: loop, literal load, shifts, hi registers, BL pair, SWI, POP {PC}", 0x08000200, true, false},
      {"ARM running from EWRAM with its bytes elsewhere", 0x02000400, false, false},
      {"exception return through LDM {R0, PC}^", 0x08000180, false, true},
      {"exception return through SUBS PC, LR, #4", 0x080001C0, false, true},
      {"yield before an interior instruction, then resume", 0x08000000, false, false, 0x08000040},
      {"yield inside a callee called by name", 0x08000000, false, false, 0x08000104},
      {"yield inside the Thumb callee of a BL pair", 0x08000200, true, false, 0x08000302},
      {"Thumb: a loop through two routines, each holding a copy of the other", 0x08000380, true, false},
      {"yield inside the copy of the loop's tail, resumed in the routine that owns it", 0x08000380, true, false,
       0x0800039A},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult translated = run_translated(c);
    const RunResult reference = run_interpreter(c);
    expect_same_run(translated, reference);
    // Every call popped its entry; a return from a handler leaves the stop entry of the run.
    EXPECT_EQ(runtime_call_stack_depth(), c.irq ? 1u : 0u);
    runtime_call_stack_reset();
  }
}

TEST_F(ArmCodegenExecTest, BreakAddressStopsTheFastPathAtItsInstruction) {
  struct BreakCase {
    RunCase run;
    uint32_t armed_by;  // 0: armed before the run
  };
  const BreakCase cases[] = {
      {{"ARM: armed before the run, after a straight run of register work", 0x08000000, false, false, 0x08000054}, 0},
      {{"ARM: armed by a load of the same routine, four instructions before it", 0x08000000, false, false, 0x08000050},
       0x0800003C},
      {{"Thumb: armed before the run, in the callee of a BL pair", 0x08000200, true, false, 0x08000302}, 0},
      {{"Thumb: armed by a halfword load, at the instruction after it", 0x08000200, true, false, 0x08000212},
       0x08000210},
      {{"Thumb: armed by a halfword load, three instructions on", 0x08000200, true, false, 0x08000218}, 0x08000210},
      {{"Thumb loop: armed before the run, inside the copy of the loop's tail", 0x08000380, true, false, 0x0800039A},
       0},
      {{"Thumb loop: armed by the loop's load, inside the copy of its tail", 0x08000380, true, false, 0x0800039C},
       0x08000388},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.run.what);
    RunResult end;
    const StepRecord stop = run_to_break(c.run, c.armed_by, end);
    const RunResult reference = run_interpreter(c.run);
    const auto at = std::find_if(reference.steps.begin(), reference.steps.end(),
                                 [&](const StepRecord& s) { return s.r[15] == c.run.break_at; });
    ASSERT_NE(at, reference.steps.end());
    expect_state_as(stop, *at);
    EXPECT_EQ(end.cycles, reference.cycles);
    EXPECT_EQ(std::memcmp(end.cpu.R, reference.cpu.R, sizeof end.cpu.R), 0);
    EXPECT_TRUE(end.ewram == reference.ewram);
    runtime_call_stack_reset();
  }
}

// The routine of the samples that holds `pc`.
uint32_t sample_routine_of(uint32_t pc) {
  for (const auto& s : kSamples) {
    if (pc >= s.entry && pc < s.end) return s.entry;
  }
  return 0;
}

// Where the reference enters a routine afresh: its first step and every step at a routine's entry reached
// from another routine.
std::vector<size_t> fresh_entries(const RunResult& reference) {
  std::vector<size_t> at;
  for (size_t i = 0; i < reference.steps.size(); ++i) {
    const uint32_t pc = reference.steps[i].r[15];
    if (sample_routine_of(pc) != pc) continue;
    if (i == 0 || sample_routine_of(reference.steps[i - 1].r[15]) != pc) at.push_back(i);
  }
  return at;
}

struct HookRecord {
  uint32_t entry, r15;
  uint64_t cycles;
  uint32_t cpsr;
};
std::vector<HookRecord>* g_hooks = nullptr;
uint32_t g_hook_arming_entry = 0, g_hook_arming_left = 0, g_hook_break = 0;

void record_entry(uint32_t entry) {
  g_hooks->push_back({entry, g_cpu.R[15], g_runtime_cycles - g_cycle_base, g_cpu.cpsr});
  if (entry == g_hook_arming_entry && g_hook_arming_left != 0 && --g_hook_arming_left == 0) {
    g_runtime_break_pc = g_hook_break;
  }
}

// Each hook call saw the reference's entry, CPSR and clock at the step where it enters a routine afresh.
void expect_hooks_at(const std::vector<HookRecord>& hooks, const RunResult& reference,
                     const std::vector<size_t>& entries) {
  ASSERT_EQ(hooks.size(), entries.size());
  for (size_t n = 0; n < hooks.size(); ++n) {
    const StepRecord& e = reference.steps[entries[n]];
    SCOPED_TRACE(testing::Message() << "entry " << n << " at 0x" << std::hex << e.r[15]);
    EXPECT_EQ(hooks[n].entry, e.r[15]);
    EXPECT_EQ(hooks[n].cpsr, e.cpsr);
    EXPECT_EQ(hooks[n].cycles, e.cycles);
  }
}

TEST_F(ArmCodegenExecTest, EntryHookSeesEveryEntryIntoTheCopiesOfALoop) {
  // The hook arms a break address inside the copy of the loop's tail at its third entry there, at the
  // instruction after the entry: the copy reads its limit again after the hook and stops there.
  const RunCase c{"", 0x08000380, true, false};
  const RunResult reference = run_interpreter(c);
  const std::vector<size_t> entries = fresh_entries(reference);
  size_t armed_step = 0;
  for (size_t n = 0, seen = 0; n < entries.size() && !armed_step; ++n) {
    if (reference.steps[entries[n]].r[15] == 0x08000394 && ++seen == 3) armed_step = entries[n];
  }
  ASSERT_NE(armed_step, 0u);
  const auto stop_at = std::find_if(reference.steps.begin() + armed_step, reference.steps.end(),
                                    [](const StepRecord& s) { return s.r[15] == 0x08000396; });
  ASSERT_NE(stop_at, reference.steps.end());

  set_initial_state(c);
  std::vector<HookRecord> hooks;
  RunResult end;
  g_hooks = &hooks;
  g_swis = &end.swis;
  g_hook_arming_entry = 0x08000394;
  g_hook_arming_left = 3;
  g_hook_break = 0x08000396;
  g_runtime_fn_entry_hook = record_entry;
  g_cycle_base = g_runtime_cycles;
  StepRecord stop{};
  const int stops = dispatch_to_stop(stop);
  g_runtime_fn_entry_hook = nullptr;
  end = finish_dispatched(std::move(end));

  ASSERT_EQ(stops, 1);
  expect_state_as(stop, *stop_at);
  // A resume at the break address enters no routine afresh; every other entry calls the hook, with R15 at
  // the entry and the clock complete.
  ASSERT_EQ(hooks.size(), entries.size());
  for (size_t n = 0; n < hooks.size(); ++n) {
    const StepRecord& e = reference.steps[entries[n]];
    SCOPED_TRACE(testing::Message() << "entry " << n << " at step " << entries[n]);
    EXPECT_EQ(hooks[n].entry, e.r[15]);
    EXPECT_EQ(hooks[n].r15, e.r[15]);
    EXPECT_EQ(hooks[n].cycles, e.cycles);
  }
  EXPECT_EQ(end.cycles, reference.cycles);
  EXPECT_EQ(std::memcmp(end.cpu.R, reference.cpu.R, sizeof end.cpu.R), 0);
  EXPECT_TRUE(end.ewram == reference.ewram);
}

TEST_F(ArmCodegenExecTest, TraceOfALoopThroughCopies) {
  // The store of the loop and the back-edge inside the copy of its tail record their events with the clock
  // and registers as at that instruction; the transfers between the routines record none.
  const RunCase c{"", 0x08000380, true, false};
  const RunResult reference = run_interpreter(c);
  struct Event {
    uint32_t kind, pc, address;
    uint64_t cycles;
    uint32_t cpsr, r[6];
  };
  std::vector<Event> expected;
  for (size_t i = 0; i + 1 < reference.steps.size(); ++i) {
    const StepRecord& s = reference.steps[i];
    armv4t::DecodedInsn insn{};
    ASSERT_TRUE(decode_sample(s.r[15], true, insn));
    Event e{0, s.r[15], 0, s.cycles, s.cpsr, {s.r[0], s.r[1], s.r[2], s.r[3], s.r[4], s.r[5]}};
    if (insn.kind == armv4t::kOpStr) {
      e.kind = RUNTIME_TRACE_MEM_WRITE;
      e.address = s.r[3];
    } else if (insn.kind == armv4t::kOpB && insn.branch_target <= s.r[15] &&
               sample_routine_of(insn.branch_target) == sample_routine_of(s.r[15]) &&
               reference.steps[i + 1].r[15] == insn.branch_target) {
      e.kind = RUNTIME_TRACE_BRANCH;
      e.address = insn.branch_target;
    } else {
      continue;
    }
    expected.push_back(e);
  }
  ASSERT_GE(expected.size(), 12u);

  set_initial_state(c);
  RunResult end;
  g_swis = &end.swis;
  std::vector<RuntimeTraceEntry> ring(RUNTIME_TRACE_RING_SIZE);
  runtime_trace_init();
  g_cycle_base = g_runtime_cycles;
  g_runtime_trace_switch = 1;
  runtime_call_push_return(kStop);
  for (int guard = 0; guard < 64 && (g_cpu.R[15] & ~1u) != kStop; ++guard) runtime_dispatch(g_cpu.R[15]);
  ring.resize(runtime_trace_tail(ring.data(), RUNTIME_TRACE_RING_SIZE));
  g_runtime_trace_switch = 0;
  runtime_call_stack_reset();
  std::vector<Event> seen;
  for (const RuntimeTraceEntry& t : ring) {
    if (t.kind != RUNTIME_TRACE_MEM_WRITE && t.kind != RUNTIME_TRACE_BRANCH) continue;
    seen.push_back({t.kind, t.pc, t.address, t.cycles - g_cycle_base, t.cpsr, {t.r0, t.r1, t.r2, t.r3, t.r4, t.r5}});
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t n = 0; n < seen.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "event " << n << " at 0x" << std::hex << expected[n].pc);
    EXPECT_EQ(seen[n].kind, expected[n].kind);
    EXPECT_EQ(seen[n].pc, expected[n].pc);
    EXPECT_EQ(seen[n].address, expected[n].address);
    EXPECT_EQ(seen[n].cycles, expected[n].cycles);
    EXPECT_EQ(seen[n].cpsr, expected[n].cpsr);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(seen[n].r[k], expected[n].r[k]) << "R" << k;
  }
}

TEST_F(ArmCodegenExecTest, FaultsOfTheControlTransfers) {
  // The software interrupt sees its return address in R15, so the handler returns past it.
  const RunResult arm = run_translated({"", 0x08000000, false, false});
  ASSERT_EQ(arm.swis.size(), 1u);
  EXPECT_EQ(arm.swis[0].number, 5u);
  EXPECT_EQ(arm.swis[0].r15, 0x08000090u);
  const RunResult thumb = run_translated({"", 0x08000200, true, false});
  ASSERT_EQ(thumb.swis.size(), 1u);
  EXPECT_EQ(thumb.swis[0].r15, 0x0800022Au);

  // Writes of R15 other than BX keep the instruction set: MOV PC with bit 0 set and LDR PC stay ARM, a POP
  // {PC} of an even address stays Thumb.
  const auto next_after = [](const RunResult& r, uint32_t pc) {
    for (size_t i = 0; i + 1 < r.steps.size(); ++i) {
      if (r.steps[i].r[15] == pc) return r.steps[i + 1];
    }
    return StepRecord{};
  };
  EXPECT_EQ(next_after(arm, 0x08000098).r[15], 0x0800009Cu);
  EXPECT_EQ(next_after(arm, 0x08000098).cpsr & CPSR_T, 0u);
  EXPECT_EQ(next_after(arm, 0x080000A4).r[15], 0x080000A8u);
  EXPECT_EQ(next_after(thumb, 0x08000232).r[15], 0x08000234u);
  EXPECT_NE(next_after(thumb, 0x08000232).cpsr & CPSR_T, 0u);

  // The exception-return LDM writes SP_irq back before it leaves IRQ mode.
  const RunResult iret = run_translated({"", 0x08000180, false, true});
  EXPECT_EQ(iret.cpu.r13_bank[2], kIrqStack + 8);
  EXPECT_EQ(iret.cpu.cpsr, MODE_SYSTEM | CPSR_C);
  EXPECT_EQ(iret.cpu.R[13], kStack);
  EXPECT_EQ(iret.cpu.R[0], 0xCAFE0000u);
  EXPECT_EQ(iret.cpu.R[15], kStop);
}

// The straight run of thumb_run, without the observer: its fast copy runs every pass whose guard holds
// and leaves for the careful code of an instruction whose access takes its slow path, and of the exit
// branch out of the routine in the last pass. Each pass loads through the address a table gives and
// stores through another.
constexpr uint32_t kRunEntry = 0x080003A0;
constexpr uint32_t kRunTable = 0x02000080;
constexpr uint32_t kRunTableLoad = 0x080003AC;  // the pass's first load, from the table
constexpr uint32_t kRunPasses = 6;

std::vector<StepRecord>* g_loads = nullptr;
uint32_t g_arm_pass = 0, g_arm_break = 0;

// Records the state at every load it sees; with a break to arm, arms it at the table load of that pass and
// leaves the loads after it to their inline paths again.
uint32_t record_load(uint32_t pc, uint32_t, uint32_t, uint32_t, uint32_t*) {
  if (g_loads) g_loads->push_back(state_now());
  if (g_arm_pass != 0 && pc == kRunTableLoad && --g_arm_pass == 0) {
    g_runtime_break_pc = g_arm_break;
    g_runtime_bus_read_hook = nullptr;
  }
  return 0;
}

// Records the state at every write it is asked about, and drops none.
struct RecordStores : gba::BusWriteObserver {
  std::vector<StepRecord> seen;
  uint8_t on_write(uint8_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    seen.push_back(state_now());
    return 0;
  }
  void on_io_read(uint32_t) override {}
};

TEST(ArmCodegenRuns, BoundsTakeTheRuntimesRegionWaits) {
  EXPECT_EQ(std::memcmp(armv4t::kRoutineRegionWaitBytes, kRegionCycleTables, sizeof kRegionCycleTables), 0);
}

TEST_F(ArmCodegenExecTest, FastCopyOfARunLeavesForTheCarefulCodeInTheInterpretersState) {
  struct Case {
    const char* what;
    uint32_t loads[kRunPasses];   // where each pass loads
    uint32_t stores[kRunPasses];  // and stores
    bool record = false;          // a read hook records the state at every load, each made out of line
    uint32_t break_pass = 0;      // nonzero: the hook arms a yield at `break_at` in this pass
    uint32_t break_at = 0;
    bool observe = false;  // a write observer records the state at every store, each made out of line
  };
  constexpr uint32_t w = 0x02000000, out = 0x02000200;
  const Case cases[] = {
      {"work RAM only: the copy runs every pass", {w, w + 4, w + 8, w + 12, w + 16, w + 20},
       {out, out + 4, out + 8, out + 12, out + 16, out + 20}},
      {"a ROM load in the fourth pass", {w, w + 4, w + 8, 0x08000010, w + 16, w + 20},
       {out, out + 4, out + 8, out + 12, out + 16, out + 20}},
      {"an I/O load (KEYINPUT) in the second pass", {w, 0x04000130, w + 8, w + 12, w + 16, w + 20},
       {out, out + 4, out + 8, out + 12, out + 16, out + 20}},
      {"a store to I/O (BG0HOFS) in the third pass", {w, w + 4, w + 8, w + 12, w + 16, w + 20},
       {out, out + 4, 0x04000010, out + 12, out + 16, out + 20}},
      {"every load out of line, the state at each as the interpreter has it",
       {w, w + 4, w + 8, w + 12, w + 16, w + 20}, {out, out + 4, out + 8, out + 12, out + 16, out + 20}, true},
      {"a yield after the store of the fifth pass, armed by its table load",
       {w, w + 4, w + 8, w + 12, w + 16, w + 20}, {out, out + 4, out + 8, out + 12, out + 16, out + 20}, false, 5,
       0x080003BA},
      {"a yield at the exit test of the second pass", {w, w + 4, w + 8, w + 12, w + 16, w + 20},
       {out, out + 4, out + 8, out + 12, out + 16, out + 20}, false, 2, 0x080003C0},
      {"every store seen by a write observer, the state at each as the interpreter has it",
       {w, w + 4, w + 8, w + 12, w + 16, w + 20}, {out, out + 4, out + 8, out + 12, out + 16, out + 20}, false, 0,
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    after_setup = [&] {
      for (uint32_t i = 0; i < kRunPasses; ++i) {
        bus->write32(kRunTable + 8 * i, c.loads[i]);
        bus->write32(kRunTable + 8 * i + 4, c.stores[i]);
      }
    };
    const RunCase run{"", kRunEntry, true, false};
    const RunResult reference = run_interpreter(run);

    set_initial_state(run);
    std::vector<StepRecord> loads;
    g_loads = c.record ? &loads : nullptr;
    g_arm_pass = c.break_pass;
    g_arm_break = c.break_at;
    if (c.record || c.break_pass) g_runtime_bus_read_hook = record_load;
    RecordStores stores;
    if (c.observe) bus->write_observer = &stores;
    g_cycle_base = g_runtime_cycles;
    StepRecord stop{};
    const int stops = dispatch_to_stop(stop);
    g_runtime_bus_read_hook = nullptr;
    bus->write_observer = nullptr;
    g_loads = nullptr;
    const RunResult end = finish_dispatched();

    expect_end_as(end, reference);
    std::vector<const StepRecord*> expected_loads, expected_stores;
    const StepRecord* expected_stop = nullptr;
    uint32_t table_loads = 0;
    for (const StepRecord& s : reference.steps) {
      armv4t::DecodedInsn insn{};
      ASSERT_TRUE(decode_sample(s.r[15], true, insn));
      if (insn.kind == armv4t::kOpLdr) expected_loads.push_back(&s);
      if (insn.kind == armv4t::kOpStr) expected_stores.push_back(&s);
      if (s.r[15] == kRunTableLoad) ++table_loads;
      if (c.break_pass && !expected_stop && table_loads == c.break_pass && s.r[15] == c.break_at) expected_stop = &s;
    }
    if (c.record) {
      expect_states_as("load", loads, expected_loads, true);
    }
    if (c.observe) {
      expect_states_as("store", stores.seen, expected_stores);
    }
    if (c.break_pass) {
      ASSERT_NE(expected_stop, nullptr);
      ASSERT_EQ(stops, 1);
      expect_state_as(stop, *expected_stop);
    }
  }
  after_setup = nullptr;
}

// thumb_cmp_run: its runs test the conditions of its compares from their operands and make the flags on
// each way on. Per pass the table gives the value compared with the pass count (signed: greater, equal,
// less only signed, less) and the address of the load between that compare and its branch, whose value
// the second compare takes.
TEST_F(ArmCodegenExecTest, BranchesOnACompareInARunSeeItsFlags) {
  constexpr uint32_t table = 0x02000100, values = 0x02000180, between = 0x020001A0;
  constexpr uint32_t passes = 6;
  const uint32_t compared[passes] = {9, 0x80000001u, 2, 0xFFFFFFFFu, 2, 100};
  // The second compare's other operand: equal in the fourth pass, where the first compare clears the carry.
  const uint32_t loaded_between[passes] = {7, 0x17, 0x27, 0xFFFFFFFFu, 0x47, 0x57};
  struct Case {
    const char* what;
    uint32_t between_at[passes];  // where each pass's load between the compare and its branch reads
    bool record = false;          // a read hook records the state at every load, each made out of line
    bool hook = false;            // an entry hook records the state at every fresh entry
  };
  constexpr uint32_t b = between;
  const Case cases[] = {
      {"work RAM only: the copies run every pass", {b, b + 4, b + 8, b + 12, b + 16, b + 20}},
      {"the load between from ROM in the third pass", {b, b + 4, 0x08000010, b + 12, b + 16, b + 20}},
      {"the load between from I/O (KEYINPUT) in the first and fifth passes",
       {0x04000130, b + 4, b + 8, b + 12, 0x04000130, b + 20}},
      {"every load out of line, the state at each as the interpreter has it",
       {b, b + 4, b + 8, b + 12, b + 16, b + 20}, true},
      {"an entry hook at every fresh entry, the state at each as the interpreter has it",
       {b, b + 4, b + 8, b + 12, b + 16, b + 20}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    after_setup = [&] {
      for (uint32_t i = 0; i < passes; ++i) {
        bus->write32(table + 8 * i, values + 4 * i);
        bus->write32(table + 8 * i + 4, c.between_at[i]);
        bus->write32(values + 4 * i, compared[i]);
        bus->write32(between + 4 * i, loaded_between[i]);
      }
    };
    const RunCase run{"", 0x08000440, true, false};
    const RunResult reference = run_interpreter(run);

    set_initial_state(run);
    std::vector<StepRecord> loads;
    std::vector<HookRecord> hooks;
    g_loads = c.record ? &loads : nullptr;
    if (c.record) g_runtime_bus_read_hook = record_load;
    g_hooks = &hooks;
    if (c.hook) g_runtime_fn_entry_hook = record_entry;
    g_cycle_base = g_runtime_cycles;
    StepRecord stop{};
    EXPECT_EQ(dispatch_to_stop(stop), 0);
    g_runtime_bus_read_hook = nullptr;
    g_runtime_fn_entry_hook = nullptr;
    g_loads = nullptr;
    g_hooks = nullptr;
    RunResult end;
    end.cycles = g_runtime_cycles - g_cycle_base;
    end = finish(std::move(end));
    runtime_call_stack_reset();

    EXPECT_EQ(std::memcmp(end.cpu.R, reference.cpu.R, sizeof end.cpu.R), 0);
    EXPECT_EQ(end.cpu.cpsr, reference.cpu.cpsr);
    EXPECT_EQ(end.cycles, reference.cycles);
    if (c.record) {
      std::vector<const StepRecord*> expected;
      for (const StepRecord& s : reference.steps) {
        armv4t::DecodedInsn insn{};
        ASSERT_TRUE(decode_sample(s.r[15], true, insn));
        if (insn.kind == armv4t::kOpLdr) expected.push_back(&s);
      }
      expect_states_as("load", loads, expected, true);
    }
    if (c.hook) {
      const std::vector<size_t> entries = fresh_entries(reference);
      expect_hooks_at(hooks, reference, entries);
    }
  }
  after_setup = nullptr;
}

// The loops of thumb_rom_run and arm_rom_run load from their literal pools in ROM on every pass, inline
// while the bus would read the image itself. In each case the bus gives those loads something else, or
// a read hook watches them: the run ends as the interpreter's, with its fast copies and instruction by
// instruction, and leaves the read latches of its last load. In one case a pass of the Thumb loop stores
// to the serial port, out of line, where the flags of the add before it must be the CPU's.
constexpr uint32_t kThumbRomLoad = 0x080003EC;
constexpr uint32_t kThumbRomStore = 0x080003F0;
constexpr uint32_t kThumbRomTable = 0x020000C0;
constexpr uint32_t kArmRomLastLoad = 0x08000418;

// A serial peer that records the state at every write the guest makes to it.
struct RecordSerialWrites : gba::SerialDevice {
  std::vector<StepRecord> seen;
  uint16_t read16(uint32_t) override { return 0; }
  void write16(uint32_t, uint16_t, uint16_t) override { seen.push_back(state_now()); }
  void tick(uint32_t, gba::GbaIo&) override {}
  uint32_t cycles_to_event() override { return 0xFFFFFFFFu; }
  void owner_changed() override {}
};

int flip_rom_word(uint32_t, uint32_t value, uint32_t* replacement) {
  *replacement = value ^ 0xFFFF0000u;
  return 1;
}
int flip_rom_halfword(uint32_t, uint16_t value, uint16_t* replacement) {
  *replacement = static_cast<uint16_t>(value ^ 0x00FFu);
  return 1;
}

TEST_F(ArmCodegenExecTest, ConstantRomLoadsSeeWhatTheBusGivesThem) {
  struct Case {
    const char* what;
    std::function<void(gba::GbaBus&, std::vector<uint8_t>&)> set_up;
    bool record = false;       // a read hook records the state at every load, each made out of line
    uint32_t serial_pass = 0;  // nonzero: the Thumb loop's store of this pass goes to the serial port
  };
  const Case cases[] = {
      {"the image itself", [](gba::GbaBus&, std::vector<uint8_t>&) {}},
      {"a 32-bit ROM read hook replaces every word",
       [](gba::GbaBus&, std::vector<uint8_t>&) { gba::g_rom_read32_hook = flip_rom_word; }},
      {"a 16-bit ROM read hook replaces every halfword",
       [](gba::GbaBus&, std::vector<uint8_t>&) { gba::g_rom_read16_hook = flip_rom_halfword; }},
      {"the page mapper shows other pages there",
       [](gba::GbaBus& b, std::vector<uint8_t>& image) {
         for (uint32_t i = 0x1000; i < 0x1600; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
         b.mapper.enabled = true;
         b.mapper.image_size = image.size();
         for (uint32_t p = 0; p < gba::kMapperPages; ++p) b.mapper.pages[p] = p * gba::kMapperPageSize;
         b.mapper.pages[1] = 0x1000;  // offsets 0x200-0x3FF
         b.mapper.pages[2] = 0x1400;  // offsets 0x400-0x5FF
       }},
      {"the image ends before the literals: open bus",
       [](gba::GbaBus& b, std::vector<uint8_t>&) { b.rom_size = 0x3F0; }},
      {"every load watched by a read hook, the state at each as the interpreter has it",
       [](gba::GbaBus&, std::vector<uint8_t>&) {}, true},
      {"the third pass stores to the serial port, the state there as the interpreter has it",
       [](gba::GbaBus&, std::vector<uint8_t>&) {}, false, 3},
  };
  struct Sample {
    RunCase run;
    uint32_t last_load;
  };
  const Sample samples[] = {
      {{"Thumb word", 0x080003E0, true, false}, kThumbRomLoad},
      {{"ARM byte, halfword and misaligned word", 0x08000400, false, false}, kArmRomLastLoad},
  };
  const std::vector<uint8_t> image = rom;
  for (const Case& c : cases) {
    for (const Sample& sample : samples) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << sample.run.what);
      rom = image;
      bus->rom_size = rom.size();
      c.set_up(*bus, rom);
      after_setup = [&] {
        for (uint32_t pass = 1; pass <= 5; ++pass) {
          const uint32_t to = pass == c.serial_pass ? 0x04000120u : 0x02000100u + 4 * pass;
          bus->write32(kThumbRomTable + 4 * (pass - 1), to);
        }
      };
      RecordSerialWrites serial;
      if (c.serial_pass) gba::io_attach_serial(bus->io, &serial);
      const RunResult reference = run_interpreter(sample.run);

      // Instruction by instruction, through the careful code.
      expect_same_run(run_translated(sample.run), reference);
      runtime_call_stack_reset();

      // With the fast copies.
      set_initial_state(sample.run);
      std::vector<StepRecord> loads;
      g_loads = c.record ? &loads : nullptr;
      if (c.record) g_runtime_bus_read_hook = record_load;
      serial.seen.clear();
      g_cycle_base = g_runtime_cycles;
      StepRecord stop{};
      EXPECT_EQ(dispatch_to_stop(stop), 0);
      if (c.serial_pass) gba::io_attach_serial(bus->io, nullptr);
      if (c.serial_pass && sample.run.thumb) {
        const StepRecord* expected = nullptr;
        uint32_t stores = 0;
        for (const StepRecord& s : reference.steps) {
          if (s.r[15] == kThumbRomStore && ++stores == c.serial_pass) expected = &s;
        }
        ASSERT_NE(expected, nullptr);
        ASSERT_FALSE(serial.seen.empty());
        expect_state_as(serial.seen[0], *expected);
      }
      g_runtime_bus_read_hook = nullptr;
      g_loads = nullptr;
      expect_end_as(finish_dispatched(), reference);
      EXPECT_EQ(bus->pc_latch, sample.last_load);
      EXPECT_EQ(bus->thumb_latch, sample.run.thumb ? 1 : 0);
      EXPECT_FALSE(bus->bios_readable);
      if (c.record) {
        std::vector<const StepRecord*> expected;
        for (const StepRecord& s : reference.steps) {
          armv4t::DecodedInsn insn{};
          ASSERT_TRUE(decode_sample(s.r[15], sample.run.thumb, insn));
          if (armv4t::is_single_load(insn.kind)) expected.push_back(&s);
        }
        expect_states_as("load", loads, expected, true);
      }
      gba::g_rom_read16_hook = nullptr;
      gba::g_rom_read32_hook = nullptr;
      bus->mapper = gba::RomPageMapper{};
    }
  }
  rom = image;
  bus->rom_size = rom.size();
  after_setup = nullptr;
}

// thumb_pend_run: the way on from the first run's compare goes into the second run with the compare's flags
// still to make, and they are made where that copy leaves before it sets them all again. Per pass the
// table gives where both runs store; the serial port records the state at the stores sent there.
TEST_F(ArmCodegenExecTest, ARunEnteredWithItsFlagsPendingMakesThemWhereItLeaves) {
  constexpr uint32_t table = 0x020001C0, passes = 6, serial_port = 0x04000120;
  constexpr uint32_t stores_at[] = {0x08000496, 0x0800049E};
  struct Case {
    const char* what;
    uint32_t serial_pass;  // nonzero: both stores of this pass go to the serial port
    bool hook = false;     // an entry hook records the state at every fresh entry
    bool hook_by_store = false;  // set by the first store to the serial port, not before the run
  };
  const Case cases[] = {
      {"work RAM only: the copies run every pass", 0},
      {"the first pass stores to the serial port, entered from outside the loop", 1},
      {"the third pass stores to the serial port, the state at each store as the interpreter has it", 3},
      {"the last pass stores to the serial port", 6},
      {"an entry hook at every fresh entry, the state at each as the interpreter has it", 0, true},
      {"an entry hook set by a store of the third pass, inside the copies: every fresh entry after it", 3, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    after_setup = [&] {
      for (uint32_t i = 0; i < passes; ++i) {
        bus->write32(table + 4 * i, i + 1 == c.serial_pass ? serial_port : 0x02000200u + 4 * i);
      }
    };
    struct HookingSerial : RecordSerialWrites {
      bool sets_hook = false;
      void write16(uint32_t offset, uint16_t value, uint16_t mask) override {
        RecordSerialWrites::write16(offset, value, mask);
        if (sets_hook) g_runtime_fn_entry_hook = record_entry;
      }
    } serial;
    if (c.serial_pass) gba::io_attach_serial(bus->io, &serial);
    const RunCase run{"", 0x08000480, true, false};
    const RunResult reference = run_interpreter(run);
    expect_same_run(run_translated(run), reference);
    runtime_call_stack_reset();

    set_initial_state(run);
    serial.seen.clear();
    std::vector<HookRecord> hooks;
    g_hooks = &hooks;
    if (c.hook && !c.hook_by_store) g_runtime_fn_entry_hook = record_entry;
    serial.sets_hook = c.hook_by_store;
    g_cycle_base = g_runtime_cycles;
    StepRecord stop{};
    EXPECT_EQ(dispatch_to_stop(stop), 0);
    g_runtime_fn_entry_hook = nullptr;
    g_hooks = nullptr;
    if (c.serial_pass) gba::io_attach_serial(bus->io, nullptr);
    expect_end_as(finish_dispatched(), reference);

    // A word store reaches the port as two halfwords.
    std::vector<const StepRecord*> expected;
    for (const StepRecord& s : reference.steps) {
      if (std::find(std::begin(stores_at), std::end(stores_at), s.r[15]) != std::end(stores_at) &&
          s.r[5] == serial_port) {
        expected.push_back(&s);
        expected.push_back(&s);
      }
    }
    EXPECT_EQ(expected.size(), c.serial_pass ? 4u : 0u);
    expect_states_as("serial store", serial.seen, expected);
    if (c.hook) {
      std::vector<size_t> entries = fresh_entries(reference);
      if (c.hook_by_store) {
        ASSERT_FALSE(expected.empty());
        const size_t set_at = static_cast<size_t>(expected[0] - reference.steps.data());
        entries.erase(entries.begin(), std::upper_bound(entries.begin(), entries.end(), set_at));
        EXPECT_FALSE(entries.empty());
      }
      expect_hooks_at(hooks, reference, entries);
    }
  }
  after_setup = nullptr;
}

// thumb_sum_run: each pass of its loop rotates by the rotation the pass before loaded, so a rotation of 0
// keeps the carry of the compare before it, which alternates as the list goes from one side of its end to
// the other; an end above the sign bit makes every compare overflow. The list is long enough for the clock's limits to fall in it, and may go once through a node
// in the serial port's registers, whose load leaves the copy after the rotate; the port records the state
// there, and may arm a yield before the next instruction.
constexpr uint32_t kSumPortNode = 0x04000120, kSumLoad = 0x080004C0, kSumAfterLoad = 0x080004C2;

// The node {value, rotation 0, next} in the serial registers, recording the state at its first read.
struct SerialNode : RecordSerialWrites {
  uint32_t next = 0, arm_break = 0;
  uint16_t read16(uint32_t offset) override {
    if (offset == 0x120) {
      seen.push_back(state_now());
      if (arm_break) g_runtime_break_pc = std::exchange(arm_break, 0u);
    }
    if (offset == 0x128) return static_cast<uint16_t>(next);
    if (offset == 0x12A) return static_cast<uint16_t>(next >> 16);
    return offset == 0x120 ? 0x5A5Au : 0u;
  }
};

TEST_F(ArmCodegenExecTest, ARotateInARunTakesTheCarryOfTheCompareBeforeIt) {
  // Even nodes below the end between them, odd ones above it; the end's word lies before the first node.
  constexpr uint32_t below = 0x02000100, above = 0x02000800, between = 0x02000600, nodes = 160;
  const auto node = [&](uint32_t i) { return (i % 2 ? above : below) + 12 * (i / 2); };
  struct Case {
    const char* what;
    uint32_t through_port_at;  // nonzero: this node goes on to the port's, and that to the node after it
    bool yield = false;        // the port's first read arms a yield before the next instruction
    uint32_t end = between;
  };
  const Case cases[] = {
      {"work RAM only", 0},
      {"through the port in the third pass", 1},
      {"through the port in the fourth pass", 2},
      {"through the port after the clock's first limits", 40},
      {"through the port a pass later", 41},
      {"through the port, with a yield after its load", 70, true},
      {"every compare overflows, through the port in the third pass", 1, false, 0x82000000u},
      {"every compare overflows, through the port in the fourth pass", 2, false, 0x82000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    after_setup = [&] {
      for (uint32_t i = 0; i < nodes; ++i) {
        bus->write32(node(i), 0x9E3779B9u * (i + 1));
        bus->write32(node(i) + 4, i % 8 == 7 ? (i * 5) % 32 : 0u);
        bus->write32(node(i) + 8, i + 1 == nodes ? c.end : node(i + 1));
      }
      bus->write32(below - 4, c.end);
      if (c.through_port_at) {
        bus->write32(node(c.through_port_at) + 4, 0);
        bus->write32(node(c.through_port_at) + 8, kSumPortNode);
      }
    };
    SerialNode port;
    port.next = node(c.through_port_at + 1);
    gba::io_attach_serial(bus->io, &port);
    const RunCase run{"", 0x080004B0, true, false};
    const RunResult reference = run_interpreter(run);

    set_initial_state(run);
    port.seen.clear();
    port.arm_break = c.yield ? kSumAfterLoad : 0u;
    g_cycle_base = g_runtime_cycles;
    StepRecord stop{};
    const int stops = dispatch_to_stop(stop);
    gba::io_attach_serial(bus->io, nullptr);
    expect_end_as(finish_dispatched(), reference);

    std::vector<const StepRecord*> expected;
    const StepRecord* expected_stop = nullptr;
    for (const StepRecord& s : reference.steps) {
      if (s.r[15] == kSumLoad && s.r[2] == kSumPortNode) expected.push_back(&s);
      if (!expected.empty() && !expected_stop && s.r[15] == kSumAfterLoad) expected_stop = &s;
    }
    // The port's read has counted as an event and set the latches already.
    ASSERT_EQ(expected.size(), c.through_port_at ? 1u : 0u);
    ASSERT_EQ(port.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(std::memcmp(port.seen[i].r, expected[i]->r, sizeof port.seen[i].r), 0);
      EXPECT_EQ(port.seen[i].cpsr, expected[i]->cpsr);
      EXPECT_EQ(port.seen[i].cycles, expected[i]->cycles);
    }
    EXPECT_EQ(stops, c.yield ? 1 : 0);
    if (c.yield) {
      ASSERT_NE(expected_stop, nullptr);
      expect_state_as(stop, *expected_stop);
    }
  }
  after_setup = nullptr;
}

// A bus whose accessors a subclass overrides is reached through the entry points only: the literal
// loads of the loops go to its own read slot, with the fast copies and instruction by instruction, and the
// runs end as the interpreter's on the same bus.
struct CountingBus : gba::GbaBus {
  uint32_t rom_reads = 0;
  uint32_t read32(uint32_t address) override {
    if (address >> 24 == 0x08) ++rom_reads;
    return GbaBus::read32(address);
  }
  uint16_t read16(uint32_t address) override {
    if (address >> 24 == 0x08) ++rom_reads;
    return GbaBus::read16(address);
  }
  uint8_t read8(uint32_t address) override {
    if (address >> 24 == 0x08) ++rom_reads;
    return GbaBus::read8(address);
  }
};

TEST_F(ArmCodegenExecTest, RunsOnABusOfItsOwnTakeTheEntryPoints) {
  std::unique_ptr<gba::GbaBus> plain = std::move(bus);
  auto counting = std::make_unique<CountingBus>();
  CountingBus& own = *counting;
  bus = std::move(counting);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->io.ppu = ppu.get();
  ppu->memory_writes = &bus->video_writes;
  bus->io.dma_bus = bus.get();
  attach_runtime(bus.get());
  after_setup = [&] {
    for (uint32_t pass = 1; pass <= 5; ++pass) bus->write32(kThumbRomTable + 4 * (pass - 1), 0x02000100u + 4 * pass);
  };
  struct Sample {
    RunCase run;
    uint32_t rom_loads;
  };
  const Sample samples[] = {
      {{"Thumb word", 0x080003E0, true, false}, 5},
      {{"ARM byte, halfword and misaligned word", 0x08000400, false, false}, 15},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.run.what);
    const RunResult reference = run_interpreter(sample.run);
    own.rom_reads = 0;
    expect_same_run(run_translated(sample.run), reference);
    EXPECT_EQ(own.rom_reads, sample.rom_loads);
    runtime_call_stack_reset();

    set_initial_state(sample.run);
    own.rom_reads = 0;
    g_cycle_base = g_runtime_cycles;
    StepRecord stop{};
    EXPECT_EQ(dispatch_to_stop(stop), 0);
    const RunResult end = finish_dispatched();
    EXPECT_EQ(own.rom_reads, sample.rom_loads);
    expect_end_as(end, reference);
  }
  after_setup = nullptr;
  attach_runtime(nullptr);
  bus = std::move(plain);
  bus->io.ppu = ppu.get();
  ppu->memory_writes = &bus->video_writes;
  attach_runtime(bus.get());
}

}  // namespace
