#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "runtime/irq.h"
#include "runtime/test_tables.h"
#include "support/runtime_fixture.h"

namespace {

using namespace test_support;
using testing::HasSubstr;
using testing::Not;

constexpr uint32_t kIe = 0x200, kIf = 0x202, kIme = 0x208, kDispstat = 0x004;
constexpr uint32_t kVblankCycle = 160 * gba::kCyclesPerLine;

// A small BIOS in the style of the console's: the IRQ vector saves only LR and calls the handler whose
// address the game stores at 0x03007FFC; the SWI handler runs its function in System mode.
constexpr uint32_t kSwiVector[] = {
    0xEA00003C,  // 0x08: b 0x100
};
constexpr uint32_t kIrqVector[] = {
    0xE92D4000,  // 0x18: stmfd sp!, {lr}
    0xE3A00301,  // 0x1C: mov r0, #0x04000000
    0xE28FE000,  // 0x20: add lr, pc, #0
    0xE510F004,  // 0x24: ldr pc, [r0, #-4]
    0xE8BD4000,  // 0x28: ldmfd sp!, {lr}
    0xE25EF004,  // 0x2C: subs pc, lr, #4
};
constexpr uint32_t kSwiHandler[] = {
    0xE92D5800,  // 0x100: stmfd sp!, {r11, r12, lr}
    0xE14FB000,  // 0x104: mrs r11, spsr
    0xE92D0800,  // 0x108: stmfd sp!, {r11}
    0xE3A0B01F,  // 0x10C: mov r11, #0x1F
    0xE121F00B,  // 0x110: msr cpsr_c, r11 (System, I clear)
    0xE0800001,  // 0x114: add r0, r0, r1 (the function)
    0xE3A0C0D3,  // 0x118: mov r12, #0xD3
    0xE121F00C,  // 0x11C: msr cpsr_c, r12 (Supervisor, I set)
    0xE8BD0800,  // 0x120: ldmfd sp!, {r11}
    0xE16FF00B,  // 0x124: msr spsr_fsxc, r11
    0xE8BD5800,  // 0x128: ldmfd sp!, {r11, r12, lr}
    0xE1B0F00E,  // 0x12C: movs pc, lr
};

constexpr uint32_t kNestingHandler = 0x03000000;
constexpr uint32_t kNestingHandlerCode[] = {
    0xE3A03301,  // +00: mov r3, #0x04000000
    0xE2833C02,  // +04: add r3, r3, #0x200
    0xE1D320B2,  // +08: ldrh r2, [r3, #2]
    0xE1C320B2,  // +0C: strh r2, [r3, #2] (acknowledge)
    0xE14F1000,  // +10: mrs r1, spsr
    0xE92D4002,  // +14: stmfd sp!, {r1, lr}
    0xE10F0000,  // +18: mrs r0, cpsr
    0xE3C00080,  // +1C: bic r0, r0, #0x80
    0xE121F000,  // +20: msr cpsr_c, r0 (interrupts on: a pending one nests)
    0xE3A0C077,  // +24: mov r12, #0x77
    0xE3800080,  // +28: orr r0, r0, #0x80
    0xE121F000,  // +2C: msr cpsr_c, r0
    0xE8BD4002,  // +30: ldmfd sp!, {r1, lr}
    0xE16FF001,  // +34: msr spsr_fsxc, r1
    0xE3A00055,  // +38: mov r0, #0x55
    0xE12FFF1E,  // +3C: bx lr
};
constexpr uint32_t kHaltingHandler = 0x03000400;
constexpr uint32_t kHaltingHandlerCode[] = {
    0xE3A03301,  // +00: mov r3, #0x04000000
    0xE2833C02,  // +04: add r3, r3, #0x200
    0xE1D320B2,  // +08: ldrh r2, [r3, #2]
    0xE1C320B2,  // +0C: strh r2, [r3, #2]
    0xE5C33101,  // +10: strb r3, [r3, #0x101] (HALTCNT)
    0xE3A0C011,  // +14: mov r12, #0x11
    0xE1D320B2,  // +18: ldrh r2, [r3, #2]
    0xE1C320B2,  // +1C: strh r2, [r3, #2] (acknowledge the request that ended the halt)
    0xE12FFF1E,  // +20: bx lr
};
constexpr uint32_t kSpinningHandler = 0x03000500;
constexpr uint32_t kReturningHandler = 0x03000600;  // bx lr

constexpr uint32_t kMainLoop = 0x03000100;  // add r5, r5, #1; b kMainLoop
constexpr uint32_t kMainHalt = 0x03000200;  // mov r3, #0x04000000; strb r3, [r3, #0x301]; add r6, r6, #1; b .
constexpr uint32_t kMainSwi = 0x03000300;   // swi 0x050000; add r6, r6, #1; b .

struct Probe {
  uint32_t address;
  uint64_t cycles;
  uint32_t cpsr;
  uint32_t r14;
  uint32_t spsr_irq;
  uint32_t spsr_svc;
  uint32_t depth;
  uint32_t floor;
};
std::vector<Probe> g_probes;
std::function<void(uint32_t)> g_probe_action;
uint32_t g_probe_result = 0;

// A native hook that observes the instruction boundary; with g_probe_result 0 the instruction then runs
// (and the hook's changes to the CPU are undone), with 1 the hook counts as having run it.
uint32_t record_probe(uint32_t address, uint32_t, GbaCpuState* cpu) {
  g_probes.push_back(Probe{address, g_runtime_cycles, cpu->cpsr, cpu->R[14], cpu->spsr[2], cpu->spsr[3],
                           g_runtime_irq_depth, runtime_call_stack_floor()});
  if (g_probe_action) g_probe_action(address);
  return g_probe_result;
}

class IrqTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    g_probes.clear();
    g_probe_action = nullptr;
    g_probe_result = 0;
    load_bios_words(0x08, {kSwiVector[0]});
    for (uint32_t i = 0; i < std::size(kIrqVector); ++i) load_bios_words(0x18 + 4 * i, {kIrqVector[i]});
    for (uint32_t i = 0; i < std::size(kSwiHandler); ++i) load_bios_words(0x100 + 4 * i, {kSwiHandler[i]});
    for (uint32_t i = 0; i < std::size(kNestingHandlerCode); ++i) load_words(kNestingHandler + 4 * i, {kNestingHandlerCode[i]});
    for (uint32_t i = 0; i < std::size(kHaltingHandlerCode); ++i) load_words(kHaltingHandler + 4 * i, {kHaltingHandlerCode[i]});
    load_words(kSpinningHandler, {0xEAFFFFFE});
    load_words(kReturningHandler, {0xE12FFF1E});
    load_words(kMainLoop, {0xE2855001, 0xEAFFFFFD});
    load_words(kMainHalt, {0xE3A03301, 0xE5C33301, 0xE2866001, 0xEAFFFFFE});
    load_words(kMainSwi, {0xEF050000, 0xE2866001, 0xEAFFFFFE});
    set_handler(kNestingHandler);

    g_cpu.cpsr = kModeSystem;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.R[15] = kMainLoop;
    g_force_interp = 1;
  }

  void TearDown() override {
    g_probe_action = nullptr;
    RuntimeFixture::TearDown();
  }

  void set_handler(uint32_t address) { bus->write32(0x03007FFC, address); }

  void probe_at(uint32_t address) {
    g_native_hooks[g_native_hook_count++] = NativeHook{address, 0, 1, record_probe};
    g_native_hooks_enabled = 1;
  }

  std::vector<Probe> probes_at(uint32_t address) const {
    std::vector<Probe> out;
    for (const Probe& p : g_probes) {
      if (p.address == address) out.push_back(p);
    }
    return out;
  }

  void enable(uint16_t ie) {
    set_io16(kIe, ie);
    set_io16(kIme, 1);
  }

  void step_until(const std::function<bool()>& done, int limit = 1000000) {
    for (int i = 0; i < limit && !done(); ++i) force_interp_step();
    ASSERT_TRUE(done());
  }

  IrqLogEntry newest_irq_log() const {
    IrqLogEntry e{};
    irq_log_tail(&e, 1);
    return e;
  }
};

TEST_F(IrqTest, VblankInterruptEntersAtTheInstructionBoundaryAfterItsCycle) {
  set_io16(kDispstat, 0x0008);
  enable(1);
  probe_at(kMainLoop);
  probe_at(kMainLoop + 4);
  probe_at(0x18);
  step_until([] { return g_runtime_irq_entries == 1; });

  const auto entry = probes_at(0x18);
  ASSERT_EQ(entry.size(), 1u);
  // The last main-loop instruction started before the VBlank cycle; its tick made the interrupt pending.
  Probe last{};
  for (const Probe& p : g_probes) {
    if (p.address != 0x18) last = p;
  }
  EXPECT_LT(last.cycles, kVblankCycle);
  EXPECT_GE(entry[0].cycles, kVblankCycle);
  const uint32_t resume = last.address == kMainLoop ? kMainLoop + 4 : kMainLoop;
  EXPECT_EQ(entry[0].cpsr, kModeIrq | kCpsrI);
  EXPECT_EQ(entry[0].spsr_irq, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(entry[0].r14, resume + 4);
  EXPECT_EQ(entry[0].depth, 1u);

  // The handler acknowledged and returned to the interrupted loop.
  EXPECT_EQ(g_cpu.R[15], resume);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(io16(kIf) & 1, 0);
  const IrqLogEntry log = newest_irq_log();
  EXPECT_EQ(log.source, 1u);
  EXPECT_EQ(log.return_address, resume);
  EXPECT_EQ(log.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(log.from_halt, 0u);
  EXPECT_EQ(log.cycles, entry[0].cycles);
}

TEST_F(IrqTest, InterruptInsideAHandlerNestsAndEachReturnEndsItsOwnLevel) {
  enable(0x3);
  bus->io.io_raise_irq(1);
  probe_at(kNestingHandler + 0x24);
  probe_at(kNestingHandler + 0x28);
  bool raised = false;
  g_probe_action = [&](uint32_t address) {
    if (address == kNestingHandler + 0x24 && !raised) {
      raised = true;
      bus->io.io_raise_irq(2);  // a second source while the outer handler runs with I clear
    }
  };
  const uint32_t before[5] = {0x1000, 0x1001, 0x1002, 0x1003, 0x100C};
  g_cpu.R[0] = before[0];
  g_cpu.R[1] = before[1];
  g_cpu.R[2] = before[2];
  g_cpu.R[3] = before[3];
  g_cpu.R[12] = before[4];

  force_interp_step();

  EXPECT_EQ(g_runtime_irq_entries, 2u);
  EXPECT_EQ(g_runtime_irq_max_depth, 2u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  // After the inner return the outer handler went on at depth 1, after the instruction it was at.
  const auto resumed = probes_at(kNestingHandler + 0x28);
  ASSERT_EQ(resumed.size(), 2u);
  EXPECT_EQ(resumed[0].depth, 2u);
  EXPECT_EQ(resumed[1].depth, 1u);
  EXPECT_EQ(resumed[1].cpsr & kCpsrModeMask, static_cast<uint32_t>(kModeIrq));

  EXPECT_EQ(g_cpu.R[15], kMainLoop + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  // The handlers clobbered these without restoring them.
  EXPECT_EQ(g_cpu.R[0], before[0]);
  EXPECT_EQ(g_cpu.R[1], before[1]);
  EXPECT_EQ(g_cpu.R[2], before[2]);
  EXPECT_EQ(g_cpu.R[3], before[3]);
  EXPECT_EQ(g_cpu.R[12], before[4]);
  EXPECT_EQ(io16(kIf), 0);
}

// A request the handler leaves flagged is taken again right at each return, as a loop at the interrupted
// code's level: every entry at depth 1 with the same return address, and the host stack where it was.
TEST_F(IrqTest, RequestLeftFlaggedIsEnteredAgainAtEachReturnWithoutNesting) {
  constexpr uint32_t kRounds = 20000;
  enable(1);
  bus->io.io_raise_irq(1);
  set_handler(kReturningHandler);
  probe_at(0x18);
  uintptr_t low = ~uintptr_t{0}, high = 0;
  g_probe_action = [&](uint32_t) {
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    low = std::min(low, frame);
    high = std::max(high, frame);
    if (g_probes.size() == kRounds) bus->write16(0x04000202, 1);  // acknowledged at the last entry
  };

  force_interp_step();

  const auto entries = probes_at(0x18);
  ASSERT_EQ(entries.size(), kRounds);
  EXPECT_EQ(g_runtime_irq_entries, kRounds);
  EXPECT_EQ(g_runtime_irq_max_depth, 1u);
  EXPECT_LT(high - low, 64u * 1024u) << "host stack grew with the entries";
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].depth, 1u);
    EXPECT_EQ(entries[i].spsr_irq, static_cast<uint32_t>(kModeSystem));
    EXPECT_EQ(entries[i].r14 - 4, kMainLoop + 4);
    // Each entry follows the one before by the same handler run: nothing ran between a return and the next.
    if (i > 1) {
      EXPECT_EQ(entries[i].cycles - entries[i - 1].cycles, entries[1].cycles - entries[0].cycles);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(newest_irq_log().return_address, kMainLoop + 4);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_cpu.R[15], kMainLoop + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(io16(kIf), 0);
}

// The same inside a handler that nests: the nested request is entered again at the nested level, right at
// each return into the outer handler, which then goes on at its own.
TEST_F(IrqTest, RequestLeftFlaggedInsideANestingHandlerIsEnteredAgainAtTheNestedLevel) {
  constexpr uint32_t kRounds = 1000;
  enable(0x3);
  bus->io.io_raise_irq(1);
  probe_at(0x18);
  probe_at(kNestingHandler + 0x24);
  probe_at(kNestingHandler + 0x28);
  uint32_t nested = 0;
  g_probe_action = [&](uint32_t address) {
    if (address == kNestingHandler + 0x24 && nested == 0) {
      set_handler(kReturningHandler);
      bus->io.io_raise_irq(2);  // with I clear in the outer handler: this nests
    } else if (address == 0x18 && g_runtime_irq_depth == 2 && ++nested == kRounds) {
      bus->write16(0x04000202, 2);
    }
  };

  force_interp_step();

  const auto entries = probes_at(0x18);
  ASSERT_EQ(entries.size(), kRounds + 1);
  EXPECT_EQ(g_runtime_irq_max_depth, 2u);
  EXPECT_EQ(entries[0].depth, 1u);
  for (size_t i = 1; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].depth, 2u);
    EXPECT_EQ(entries[i].r14 - 4, kNestingHandler + 0x28);
    EXPECT_EQ(entries[i].spsr_irq, static_cast<uint32_t>(kModeIrq));
    if (::testing::Test::HasFailure()) break;
  }
  // The outer handler went on after its nested entries, once, at depth 1.
  const auto resumed = probes_at(kNestingHandler + 0x28);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].depth, 1u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_cpu.R[15], kMainLoop + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(io16(kIf), 0);
}

TEST_F(IrqTest, FloorHidesTheInterruptedCallsFromTheHandler) {
  for (const uint32_t r : {0x08001000u, 0x08002000u, 0x08003000u}) runtime_call_push_return(r);
  enable(1);
  bus->io.io_raise_irq(1);
  probe_at(kNestingHandler);
  uint32_t native_return = 1;
  g_probe_action = [&](uint32_t) { native_return = runtime_call_should_return(0x08002000); };

  force_interp_step();

  ASSERT_EQ(probes_at(kNestingHandler).size(), 1u);
  EXPECT_EQ(native_return, 0u);
  EXPECT_EQ(probes_at(kNestingHandler)[0].floor, 3u);
  EXPECT_EQ(runtime_call_stack_depth(), 3u);
  EXPECT_EQ(runtime_call_stack_floor(), 0u);
  EXPECT_EQ(runtime_call_should_return(0x08002000), 1u);
}

TEST_F(IrqTest, InterruptEndingAHaltCostsSevenCyclesAndIsLoggedFromHalt) {
  set_io16(kDispstat, 0x0008);
  enable(1);
  g_cpu.R[15] = kMainHalt;
  probe_at(0x18);
  step_until([this] { return bus->io.halt_requested; });
  EXPECT_EQ(g_cpu.R[15], kMainHalt + 8);
  EXPECT_EQ(runtime_should_yield(), 1);
  // The run driver's halt loop: event-sized ticks, at most a frame.
  while (bus->io.halt_requested) {
    runtime_tick(static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
  }
  ASSERT_EQ(probes_at(0x18).size(), 1u);
  EXPECT_EQ(probes_at(0x18)[0].cycles, kVblankCycle + 7);
  const IrqLogEntry log = newest_irq_log();
  EXPECT_EQ(log.from_halt, 1u);
  EXPECT_EQ(log.return_address, kMainHalt + 8);
  EXPECT_EQ(g_cpu.R[15], kMainHalt + 8);
}

TEST_F(IrqTest, HaltInsideAHandlerIsServedUntilTheNextInterrupt) {
  set_io16(kDispstat, 0x0008);
  enable(1);
  set_handler(kHaltingHandler);
  bus->io.io_raise_irq(1);
  probe_at(kHaltingHandler + 0x14);
  testing::internal::CaptureStderr();
  force_interp_step();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_THAT(err, Not(HasSubstr("abandoning")));
  EXPECT_EQ(g_runtime_irq_entries, 1u);
  ASSERT_EQ(probes_at(kHaltingHandler + 0x14).size(), 1u);
  // Woken by the VBlank request (CPSR I stays set in the handler, so it is not taken as an interrupt).
  EXPECT_EQ(probes_at(kHaltingHandler + 0x14)[0].cycles, kVblankCycle + 7);
  EXPECT_FALSE(bus->io.halt_requested);
  EXPECT_EQ(io16(kIf), 0);
  EXPECT_EQ(vblank_starts, 1u);
  EXPECT_EQ(g_cpu.R[15], kMainLoop + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
}

TEST_F(IrqTest, BreakAddressInsideAHandlerHoldsItWithoutAbandoning) {
  enable(1);
  bus->io.io_raise_irq(1);
  g_runtime_break_pc = kNestingHandler + 0x24;
  probe_at(kNestingHandler + 0x24);
  // Far more stopped passes than the pass limit; then the debugger lets it go on.
  uint64_t stopped = 0;
  g_probe_action = [&](uint32_t) {
    if (++stopped == IRQ_HANDLER_PASS_LIMIT + 10) g_runtime_break_pc = 0;
  };
  testing::internal::CaptureStderr();
  force_interp_step();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, Not(HasSubstr("abandoning")));
  EXPECT_EQ(stopped, IRQ_HANDLER_PASS_LIMIT + 10u);
  EXPECT_EQ(g_cpu.R[15], kMainLoop + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
}

TEST_F(IrqTest, HandlerThatNeverReturnsIsAbandonedInIrqMode) {
  enable(1);
  bus->io.io_raise_irq(1);
  set_handler(kSpinningHandler);
  testing::internal::CaptureStderr();
  force_interp_step();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("runtime_irq: handler at depth 1 did not iret after 4000000 dispatches "
                             "(R15=0x03000500, cpsr=0x00000092) \u2014 abandoning\n"));
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeIrq | kCpsrI));
  EXPECT_EQ(g_cpu.R[15], kSpinningHandler);
}

TEST_F(IrqTest, StateReplacedInsideAHandlerKeepsTheLoadedRegisters) {
  enable(1);
  bus->io.io_raise_irq(1);
  probe_at(kNestingHandler + 0x24);
  GbaCpuState loaded{};
  loaded.cpsr = kModeUser;
  loaded.R[0] = 0xAAAA0000;
  loaded.R[15] = 0x08000200;
  g_probe_action = [&](uint32_t) {
    g_cpu = loaded;
    runtime_note_state_replaced();
    g_probe_result = 1;
  };
  force_interp_step();
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_cpu.R[0], 0xAAAA0000u);
  EXPECT_EQ(g_cpu.R[15], 0x08000200u);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeUser));
}

TEST_F(IrqTest, ExceptionReturnMarksTheIretDepthOnlyWhenLeavingIrqMode) {
  struct Case {
    uint32_t mode;
    uint32_t spsr;
    uint32_t expected_cpsr;
    bool marks;
  };
  const Case cases[] = {
      {kModeIrq | kCpsrI, kModeSystem | kCpsrT, kModeSystem | kCpsrT, true},
      {kModeSupervisor | kCpsrI, kModeUser | kCpsrZ, kModeUser | kCpsrZ, false},
      {kModeSystem, kModeIrq, kModeSystem, false},
      {kModeUser, kModeIrq, kModeUser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode);
    g_cpu.cpsr = c.mode;
    g_cpu.spsr[bank_index(c.mode & kCpsrModeMask)] = c.spsr;
    g_runtime_irq_depth = 3;
    g_runtime_iret_depth = 0;
    runtime_exception_return(0x08000124);
    EXPECT_EQ(g_cpu.R[15], 0x08000124u);
    EXPECT_EQ(g_cpu.cpsr, c.expected_cpsr);
    EXPECT_EQ(g_runtime_iret_depth, c.marks ? 3u : 0u);
  }
  g_runtime_irq_depth = 2;
  runtime_mark_irq_mode(kModeSupervisor);
  EXPECT_EQ(g_runtime_iret_depth, 0u);
  runtime_mark_irq_mode(kModeIrq);
  EXPECT_EQ(g_runtime_iret_depth, 2u);
}

// Translated code ticks an exception return before it leaves the handler's mode; an interrupt that waited
// for the return is entered right after it, before the code returned to runs on, as the interpreter's
// tick after the return enters it.
TEST_F(IrqTest, ExceptionReturnEntersAPendingInterruptThatItUnmasks) {
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t spsr;
    uint16_t ime;
    bool enters;
  };
  const Case cases[] = {
      {"from IRQ mode", kModeIrq | kCpsrI, kModeSystem, 1, true},
      {"from Supervisor mode", kModeSupervisor | kCpsrI, kModeSystem, 1, true},
      {"into a state with I set", kModeIrq | kCpsrI, kModeSystem | kCpsrI, 1, false},
      {"with IME off", kModeIrq | kCpsrI, kModeSystem, 0, false},
      // An ordinary jump: its own tick, with the same CPSR, has already had the chance.
      {"in System mode", kModeSystem, kModeSystem, 1, false},
  };
  constexpr uint32_t kTarget = kMainLoop + 4;
  probe_at(0x18);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_probes.clear();
    set_io16(kIe, 1);
    set_io16(kIme, c.ime);
    bus->io.io_raise_irq(1);
    g_cpu.cpsr = c.mode;
    g_cpu.spsr[bank_index(c.mode & kCpsrModeMask)] = c.spsr;
    g_runtime_irq_depth = 0;
    runtime_exception_return(kTarget);
    const auto entry = probes_at(0x18);
    ASSERT_EQ(entry.size(), c.enters ? 1u : 0u);
    EXPECT_EQ(g_cpu.R[15], kTarget);
    EXPECT_EQ(g_cpu.cpsr, c.spsr);
    EXPECT_EQ(g_runtime_irq_depth, 0u);
    if (!c.enters) {
      EXPECT_EQ(io16(kIf) & 1, 1);
      set_io16(kIf, 1);
      continue;
    }
    EXPECT_EQ(entry[0].r14, kTarget + 4);
    EXPECT_EQ(entry[0].spsr_irq, c.spsr);
    EXPECT_EQ(io16(kIf) & 1, 0);  // the handler acknowledged it
  }
}

std::vector<uint8_t> g_swi_numbers;
uint32_t emulate_swi(uint8_t number) {
  g_swi_numbers.push_back(number);
  return 1;
}

TEST_F(IrqTest, SwiHookGetsTheNumberFromTheCommentOfEitherState) {
  struct Case {
    bool thumb;
    uint32_t comment;
    uint8_t number;
  };
  const Case cases[] = {{true, 0x05, 5}, {false, 0x050000, 5}, {false, 0x12FF34, 0x12}, {true, 0x1FF, 0xFF}};
  g_runtime_swi_hook = emulate_swi;
  for (const Case& c : cases) {
    g_swi_numbers.clear();
    g_cpu.cpsr = kModeSystem | (c.thumb ? kCpsrT : 0);
    g_cpu.R[14] = 0x11111111;
    g_cpu.R[15] = 0x08000300;
    const uint64_t cycles = g_runtime_cycles;
    EXPECT_EQ(runtime_swi(c.comment), 1u);
    ASSERT_EQ(g_swi_numbers.size(), 1u);
    EXPECT_EQ(g_swi_numbers[0], c.number) << std::hex << c.comment;
    // Emulated: no mode change, no cycles.
    EXPECT_EQ(g_cpu.cpsr, kModeSystem | (c.thumb ? kCpsrT : 0u));
    EXPECT_EQ(g_cpu.R[14], 0x11111111u);
    EXPECT_EQ(g_cpu.R[15], 0x08000300u);
    EXPECT_EQ(g_runtime_cycles, cycles);
  }
}

TEST_F(IrqTest, SwiOnTheInterpreterRunsTheBiosHandlerToItsReturn) {
  probe_at(0x08);
  g_cpu.R[0] = 40;
  g_cpu.R[1] = 2;
  g_cpu.R[15] = kMainSwi;
  force_interp_step();

  const auto entry = probes_at(0x08);
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(entry[0].cpsr, kModeSupervisor | kCpsrI);
  EXPECT_EQ(entry[0].spsr_svc, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(entry[0].r14, kMainSwi + 4);
  EXPECT_EQ(entry[0].cycles, 3u);
  // One step took the whole call, through the handler's stretch in System mode.
  EXPECT_EQ(g_cpu.R[15], kMainSwi + 4);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(g_cpu.R[0], 42u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
}

TEST_F(IrqTest, SwiOnTheInterpreterLeavesTheHandlerAtAYield) {
  g_cpu.R[0] = 40;
  g_cpu.R[1] = 2;
  g_cpu.R[15] = kMainSwi;
  // A VBlank starting in the handler is noticed at the first test back in System mode.
  probe_at(0x08);
  g_probe_action = [](uint32_t) { ++vblank_starts; };
  force_interp_step();
  EXPECT_EQ(g_cpu.R[15], 0x114u);
  EXPECT_EQ(g_cpu.cpsr & kCpsrModeMask, static_cast<uint32_t>(kModeSystem));
  // The run loop steps the rest of the handler.
  step_until([] { return g_cpu.R[15] == kMainSwi + 4; });
  EXPECT_EQ(g_cpu.R[0], 42u);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
}

// The translated path: the vector routines of the test tables (ARM at 0x08 and 0x18).
TEST_F(IrqTest, SwiWithoutHookEntersSupervisorAndDispatchesTheVector) {
  g_force_interp = 0;
  g_cpu.R[2] = 0;
  g_cpu.R[14] = 0x11111111;
  g_cpu.R[15] = kMainSwi + 4;  // the translated routine stores the following address
  runtime_swi(0x050000);
  EXPECT_EQ(g_cpu.R[0], test_support::kSwiVector);
  EXPECT_EQ(g_cpu.R[2], 1u);
  EXPECT_EQ(g_cpu.spsr[3], static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(g_cpu.r14_bank[3], kMainSwi + 4);
  EXPECT_EQ(g_runtime_cycles, 3u);
  // The vector's exception return brought back the caller's mode and registers.
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(g_cpu.R[14], 0x11111111u);
  EXPECT_EQ(g_cpu.R[15], kMainSwi + 4);
}

int g_translated_nest_left = 0;
uint32_t g_translated_depth_seen = 0;

TEST_F(IrqTest, TranslatedHandlerNestsAndRestoresTheInterruptedRegisters) {
  g_force_interp = 0;
  enable(0x3);
  bus->io.io_raise_irq(1);
  g_translated_nest_left = 1;
  g_translated_depth_seen = 0;
  test_support::g_irq_vector_body = [] {
    g_translated_depth_seen = std::max(g_translated_depth_seen, g_runtime_irq_depth);
    bus_write_u16(0x04000202, 0xFFFF);  // acknowledge
    if (g_translated_nest_left-- > 0) {
      // Interrupts on inside the handler, and a second request: the next tick nests. Like a real nesting
      // handler it keeps its own LR and SPSR, which the nested entry overwrites.
      const uint32_t lr = g_cpu.R[14], spsr = g_cpu.spsr[2];
      g_cpu.cpsr &= ~kCpsrI;
      runtime_bus()->io.io_raise_irq(2);
      g_cpu.R[15] = 0x40;
      runtime_tick(1);
      g_cpu.cpsr |= kCpsrI;
      g_cpu.R[14] = lr;
      g_cpu.spsr[2] = spsr;
    }
  };
  g_cpu.R[0] = 0xA0;
  g_cpu.R[1] = 0xA1;
  g_cpu.R[2] = 0xA2;
  g_cpu.R[3] = 0xA3;
  g_cpu.R[12] = 0xAC;
  g_cpu.R[15] = 0x08000200;
  runtime_tick(1);
  test_support::g_irq_vector_body = nullptr;

  EXPECT_EQ(g_runtime_irq_entries, 2u);
  EXPECT_EQ(g_translated_depth_seen, 2u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_runtime_iret_depth, 0u);
  EXPECT_EQ(g_cpu.cpsr, static_cast<uint32_t>(kModeSystem));
  EXPECT_EQ(g_cpu.R[15], 0x08000200u);
  EXPECT_EQ(g_cpu.R[0], 0xA0u);
  EXPECT_EQ(g_cpu.R[1], 0xA1u);
  EXPECT_EQ(g_cpu.R[2], 0xA2u);
  EXPECT_EQ(g_cpu.R[3], 0xA3u);
  EXPECT_EQ(g_cpu.R[12], 0xACu);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
}

TEST_F(IrqTest, AbortOnIrqDepthOneStopsTheFirstInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_IRQ_DEPTH", "1", 1);
        enable(1);
        bus->io.io_raise_irq(1);
        runtime_irq(0x08000000);
      },
      HasSubstr("runtime_irq: nesting depth 1 reached (entries=1) ret=0x08000000 cpsr=0x0000001F\n"));
}

}  // namespace
