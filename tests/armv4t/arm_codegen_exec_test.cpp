// Routine-form C of the sample functions (arm_codegen_samples.s, translated at build time) run on a real bus
// and PPU, against the reference interpreter with routine timing: registers, CPSR and cycles before every
// instruction, the software interrupts taken, the final banks and the RAMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "arm_codegen_samples.h"
#include "armv4t/decoder.h"
#include "armv4t/disassembler.h"
#include "armv4t/interpreter.h"
#include "heal/bridge.h"
#include "runtime/cycle_tables.h"
#include "runtime/trace.h"
#include "support/runtime_fixture.h"

namespace {

using test_support::kSamples;

constexpr uint32_t kStop = 0x03007000;  // no routine there: the run ends when R15 reaches it
constexpr uint32_t kStack = 0x03007F00;
constexpr uint32_t kIrqStack = 0x03007FA0;
constexpr uint32_t kModeIrqI = 0x92;  // IRQ mode, interrupts masked

struct StepRecord {
  uint32_t r[16];
  uint32_t cpsr;
  uint64_t cycles;
};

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
};

std::vector<StepRecord>* g_steps = nullptr;
std::vector<SwiRecord>* g_swis = nullptr;
uint64_t g_cycle_base = 0;

void observe_step() {
  StepRecord s;
  std::memcpy(s.r, g_cpu.R, sizeof s.r);
  s.cpsr = g_cpu.cpsr;
  s.cycles = g_runtime_cycles - g_cycle_base;
  g_steps->push_back(s);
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
    g_runtime_insn_observer = nullptr;
    g_runtime_insn_trace = 0;
    g_runtime_swi_hook = nullptr;
    RuntimeFixture::TearDown();
  }

  void set_initial_state(const RunCase& c) {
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
  }

  RunResult finish(RunResult r) {
    r.cpu = g_cpu;
    r.ewram.assign(bus->ewram, bus->ewram + sizeof bus->ewram);
    r.iwram.assign(bus->iwram, bus->iwram + sizeof bus->iwram);
    return r;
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
    bool stopped = false;
    runtime_call_push_return(kStop);
    for (int guard = 0; guard < 64 && (g_cpu.R[15] & ~1u) != kStop; ++guard) {
      if (g_runtime_break_pc != 0 && g_cpu.R[15] == g_runtime_break_pc) {
        EXPECT_FALSE(stopped) << "stopped twice";
        stopped = true;
        std::memcpy(stop.r, g_cpu.R, sizeof stop.r);
        stop.cpsr = g_cpu.cpsr;
        stop.cycles = g_runtime_cycles - g_cycle_base;
        g_runtime_break_pc = 0;
      }
      runtime_dispatch(g_cpu.R[15]);
    }
    EXPECT_TRUE(stopped) << "never stopped at the break address";
    g_runtime_bus_read_hook = nullptr;
    end.cycles = g_runtime_cycles - g_cycle_base;
    end = finish(std::move(end));
    return stop;
  }

  static uint32_t arm_break_on_read(uint32_t pc, uint32_t, uint32_t, uint32_t, uint32_t*) {
    if (pc == s_armed_by) g_runtime_break_pc = s_arm_at;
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
      StepRecord s;
      std::memcpy(s.r, interp.r, sizeof s.r);
      s.cpsr = interp.cpsr();
      s.cycles = r.cycles;
      r.steps.push_back(s);
      armv4t::DecodedInsn insn;
      if (!decode_sample(interp.r[15], interp.thumb, insn)) {
        ADD_FAILURE() << "no sample instruction at " << std::hex << interp.r[15];
        break;
      }
      uint32_t cycles = 0;
      const int status = interp.interp_execute(data_bus, insn, &cycles);
      if (status == armv4t::kInterpSwi) {
        // The SWI hook takes it at once and charges nothing.
        const uint32_t next = insn.address + (insn.thumb ? 2 : 4);
        r.swis.push_back({insn.thumb ? insn.swi_comment : insn.swi_comment >> 16, next});
        interp.r[15] = next;
        cycles = 0;
      } else if (status >= armv4t::kInterpUndefined) {
        ADD_FAILURE() << "interpreter stopped at " << armv4t::disassemble(insn);
        break;
      }
      r.cycles += cycles;
    }
    tessarine::copy_interpreter_to_cpu(interp, g_cpu);
    return finish(std::move(r));
  }

  std::vector<uint8_t> rom;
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
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.run.what);
    RunResult end;
    const StepRecord stop = run_to_break(c.run, c.armed_by, end);
    const RunResult reference = run_interpreter(c.run);
    const auto at = std::find_if(reference.steps.begin(), reference.steps.end(),
                                 [&](const StepRecord& s) { return s.r[15] == c.run.break_at; });
    ASSERT_NE(at, reference.steps.end());
    EXPECT_EQ(std::memcmp(stop.r, at->r, sizeof stop.r), 0);
    EXPECT_EQ(stop.cpsr, at->cpsr);
    EXPECT_EQ(stop.cycles, at->cycles);
    EXPECT_EQ(end.cycles, reference.cycles);
    EXPECT_EQ(std::memcmp(end.cpu.R, reference.cpu.R, sizeof end.cpu.R), 0);
    EXPECT_TRUE(end.ewram == reference.ewram);
    runtime_call_stack_reset();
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

}  // namespace
