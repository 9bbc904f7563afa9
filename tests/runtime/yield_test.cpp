/*
 * Pins down when runtime_should_yield answers 1 and what it does on the way: refreshing the BIOS
 * latch, spending a VBlank, calling the present hook, feeding the hang watchdog. In-process cases
 * set the shared globals (g_cpu, bus, vblank_starts, g_runtime_*) and ask directly. Cases that set
 * an environment switch use an EXPECT_EXIT child, so the switch is in place before it is first
 * read, and the child hands back its verdict as an exit code or stderr text. Further cases cover
 * the sampling profiler and hold the inline yield test to the full one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "debug/diagnostics.h"
#include "support/runtime_fixture.h"
#include "support/temp_folder.h"

namespace {

using namespace test_support;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class YieldTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // Break-address cases compare against this PC, and the expected log lines print it as
    // pc=0x08000100. It lies in cartridge space, so a plain yield test here leaves the BIOS latch
    // alone.
    g_cpu.R[15] = 0x08000100;
  }

  // Moving the counter is all it takes to signal a VBlank; no video timing runs. The yield test
  // compares it with the VBlank it last acted on.
  void new_vblank() { ++vblank_starts; }

  // Nothing pops these returns, so the depth grows by n with each call. The addresses start again
  // at 0x08000000 every time; only the depth matters to the tests.
  void push_calls(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) runtime_call_push_return(0x08000000 + 4 * i);
  }
};

// Switches are cached per process, so each parse is seen in a fresh child that sets the variable first.
class YieldSwitchTest : public YieldTest {
 protected:
  // In the threadsafe style the child starts the test program anew instead of continuing a fork,
  // so it does not inherit switch values the parent has already cached. The flag has to be set
  // before the first EXPECT_EXIT.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    YieldTest::SetUp();
  }
};

// The value is compared as text, not as a number: "00" is zero as a number and still leaves the
// yield on.
TEST_F(YieldSwitchTest, YieldOnVblankIsOffOnlyForExactlyZero) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case c : {Case{"0", false}, Case{"00", true}, Case{"false", true}, Case{"", true}, Case{"1", true}}) {
    EXPECT_EXIT(
        {
          setenv("TESSARINE_YIELD_ON_VBLANK", c.value, 1);
          std::exit(runtime_yield_on_vblank_enabled() == c.on ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << '"' << c.value << '"';
  }
}

// Numbers follow the C prefixes, so 0x10 is 16 and 010 is octal 8. A value outside 1 to 1023, or
// one with trailing text such as 12x, falls back to 512; it is not clamped, so 1024 gives 512 and
// not 1023.
TEST_F(YieldSwitchTest, PresentInPlaceDepthTakesOneTo1023) {
  struct Case {
    const char* value;
    uint32_t limit;
  };
  const Case cases[] = {{"0", 512},  {"1024", 512}, {"abc", 512}, {"", 512},   {"0x10", 16},
                        {"1", 1},    {"1023", 1023}, {"010", 8},  {"-5", 512}, {"12x", 512}};
  for (const Case c : cases) {
    EXPECT_EXIT(
        {
          setenv("TESSARINE_PRESENT_IN_PLACE_CALL_DEPTH", c.value, 1);
          std::exit(runtime_present_depth_limit() == c.limit ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << '"' << c.value << '"';
  }
}

// Zero and negative values take the default of 4 instead of being raised to 1, which is the
// smallest value accepted.
TEST_F(YieldSwitchTest, HangSecondsBelowOneGiveFour) {
  struct Case {
    const char* value;
    int64_t seconds;
  };
  for (const Case c : {Case{"0", 4}, Case{"-3", 4}, Case{"7", 7}, Case{"x", 4}, Case{"1", 1}}) {
    EXPECT_EXIT(
        {
          setenv("TESSARINE_HANG_SECONDS", c.value, 1);
          std::exit(runtime_hang_seconds() == c.seconds ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << '"' << c.value << '"';
  }
}

// The child stays in the fixture's System mode outside any handler, where a new VBlank would
// yield, so the 0 can only come from the switch.
TEST_F(YieldSwitchTest, VblankYieldSwitchedOffNeverYieldsAtVblank) {
  EXPECT_EXIT(
      {
        setenv("TESSARINE_YIELD_ON_VBLANK", "0", 1);
        ++vblank_starts;
        std::exit(runtime_should_yield() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(YieldTest, VblankYieldsOnceInUserOrSystemModeOutsideHandlers) {
  struct Case {
    uint32_t mode;
    uint32_t irq_depth;
    bool yields;
  };
  // The last row sets the Thumb bit beside the mode: only the mode bits may decide, so Thumb code
  // yields just as ARM code does.
  const Case cases[] = {
      {kModeUser, 0, true},        {kModeSystem, 0, true},   {kModeSupervisor, 0, false},
      {kModeIrq, 0, false},        {kModeSystem, 1, false},  {kModeUser, 2, false},
      {kModeSystem | kCpsrT, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << c.mode << " depth " << c.irq_depth);
    g_cpu.cpsr = c.mode;
    g_runtime_irq_depth = c.irq_depth;
    new_vblank();
    EXPECT_EQ(runtime_should_yield(), c.yields ? 1 : 0);
    EXPECT_EQ(runtime_should_yield(), 0) << "a second test at the same VBlank";
    // A VBlank that passed unseen is taken at the first test that meets the conditions.
    g_cpu.cpsr = kModeSystem;
    g_runtime_irq_depth = 0;
    // Exactly one of the three answers is 1 in each row. For User mode at depth 0 they are 1, 0,
    // 0; for IRQ mode they are 0, 0, 1. Either way the VBlank is spent here and cannot leak into
    // the next row.
    EXPECT_EQ(runtime_should_yield(), c.yields ? 0 : 1);
  }
}

TEST_F(YieldTest, HaltAndBreakAddressYield) {
  // With no VBlank raised the starting answer is 0, so each 1 below comes from the halt or the
  // break address alone.
  EXPECT_EQ(runtime_should_yield(), 0);
  bus->io.halt_requested = true;
  EXPECT_EQ(runtime_should_yield(), 1);
  // Halt has to be cleared first, or it would answer 1 and hide the break-address check.
  bus->io.halt_requested = false;
  g_runtime_break_pc = 0x08000100;
  EXPECT_EQ(runtime_should_yield(), 1);
  g_runtime_break_pc = 0x08000104;
  EXPECT_EQ(runtime_should_yield(), 0);
  // Address 0 is never a break address.
  g_runtime_break_pc = 0;
  // PC and break address are now equal, so a bare comparison would match; zero has to be treated
  // as "no break address set".
  g_cpu.R[15] = 0;
  EXPECT_EQ(runtime_should_yield(), 0);
}

// The latch follows the ARM prefetch, two instructions ahead of the PC. At 0x100 it holds the word
// of 0x108, 0x33333333; at 0x104 it holds the word of 0x10C, 0x44444444.
TEST_F(YieldTest, BiosExecutionKeepsTheOpenBusLatchCurrent) {
  load_bios_words(0x100, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
  for (const uint32_t pc : {0x100u, 0x104u}) {
    g_cpu.R[15] = pc;
    // Called for its effect on the latch; the answer does not matter here.
    runtime_should_yield();
    EXPECT_EQ(bus->bios_latch, gba::bus_open_bus_value(*bus, pc, false));
  }
  EXPECT_EQ(bus->bios_latch, 0x44444444u);
  const uint32_t latched = bus->bios_latch;
  g_cpu.R[15] = 0x08000000;
  runtime_should_yield();
  // Cartridge code must not touch the latch: it keeps the last BIOS fetch, which is what the
  // hardware returns when the BIOS is read from outside.
  EXPECT_EQ(bus->bios_latch, latched);
}

uint32_t interpret_everything(uint32_t, uint32_t) { return 1; }

TEST_F(YieldTest, InterpretPredicateYieldsUnlessTheStepperSuppressesIt) {
  g_runtime_interpret_pred = interpret_everything;
  EXPECT_EQ(runtime_should_yield(), 1);
  // The predicate still answers 1 for every address; the stepping flag outranks it.
  g_runtime_interp_stepping = 1;
  EXPECT_EQ(runtime_should_yield(), 0);
}

// A hook that returns false has dealt with the frame on the spot, so the test answers 0 where it
// would answer 1 without a hook. The second call finds the VBlank spent and does not present
// again.
TEST_F(YieldTest, PresentInPlaceRunsTheFrameInsideGuestCode) {
  int presents = 0;
  // The hook refers to the local counter, so it must not be called once this body has ended.
  set_yield_hook([&] {
    ++presents;
    return false;
  });
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 0);
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(runtime_should_yield(), 0);
  EXPECT_EQ(presents, 1);
}

// The hook's false settles only the VBlank. Halt and break address still have to reach the caller
// as a 1, and each is tried alone with a fresh VBlank pending.
TEST_F(YieldTest, PresentInPlaceStillHonoursHaltAndBreak) {
  set_yield_hook([] { return false; });
  bus->io.halt_requested = true;
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 1);
  bus->io.halt_requested = false;
  g_runtime_break_pc = g_cpu.R[15];
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 1);
}

TEST_F(YieldTest, PresentHookAskingToStopMakesEveryTestYield) {
  set_yield_hook([] { return true; });
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 1);
  EXPECT_TRUE(g_present_stop);
  g_cpu.cpsr = kModeSupervisor;
  // No VBlank is pending and Supervisor mode would not take one, so this 1 shows that the stop
  // request lasts beyond the test that raised it.
  EXPECT_EQ(runtime_should_yield(), 1);
  // Installing a hook clears the stop request.
  set_yield_hook([] { return false; });
  EXPECT_FALSE(g_present_stop);
  EXPECT_EQ(runtime_should_yield(), 0);
}

// The hook returns false, yet the answer is 1, because the guest routines still active on the host
// stack belong to the state that was replaced. It is not a stop request: the next VBlank is
// presented in place again.
TEST_F(YieldTest, StateReplacedInsidePresentHookUnwinds) {
  set_yield_hook([] {
    // A savestate load served from the host pump.
    runtime_note_state_replaced();
    return false;
  });
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 1);
  EXPECT_FALSE(g_present_stop);
  set_yield_hook([] { return false; });
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 0);
}

// The limit itself already unwinds. With the default of 512, a depth of 511 presents in place and
// 512 answers 1.
TEST_F(YieldTest, PresentInPlaceUnwindsAtTheCallDepthLimit) {
  set_yield_hook([] { return false; });
  // Read from the runtime, since the environment may set another limit than the default.
  const uint32_t limit = runtime_present_depth_limit();
  push_calls(limit - 1);
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 0);
  push_calls(1);
  new_vblank();
  EXPECT_EQ(runtime_should_yield(), 1);
}

// Nine unwinds print at counts 1, 2, 4 and 8 only. The space after each number makes the match
// exact, and the fresh child makes the count start at 1.
TEST_F(YieldSwitchTest, DepthUnwindMessagesComeAtPowersOfTwo) {
  EXPECT_EXIT(
      {
        set_yield_hook([] { return false; });
        push_calls(512);
        for (int i = 0; i < 9; ++i) {
          // Without a new VBlank the depth is not judged, so every round needs its own.
          new_vblank();
          if (runtime_should_yield() != 1) std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      AllOf(HasSubstr("runtime: present-in-place call-depth unwind depth=512 limit=512 count=1 pc=0x08000100\n"),
            HasSubstr("count=2 "), HasSubstr("count=4 "), HasSubstr("count=8 "), Not(HasSubstr("count=3 ")),
            Not(HasSubstr("count=9 "))));
}

TEST_F(YieldSwitchTest, HangWatchdogReportsASpinningGuestOnce) {
  // The death test's child runs this body again from the start: it writes into the parent's folder, named
  // in the environment it inherits.
  constexpr const char* kFolderVariable = "TESSARINE_TEST_HANG_FOLDER";
  // Stays empty in the child, which finds the variable already set; the parent alone creates the
  // folder and holds it while the child writes there.
  std::optional<test_support::TempFolder> folder;
  if (!std::getenv(kFolderVariable)) {
    folder.emplace("tessarine-hang-watchdog");
    setenv(kFolderVariable, folder->path().c_str(), 1);
  }
  const std::filesystem::path dir = std::getenv(kFolderVariable);
  // The first yield test comes before the sleep, which then outlasts the one-second limit; only
  // later calls can notice that, hence the long loop. The dump treats R0 as an object address:
  // 0x02000000 + 0x5C is 0x0200005C, where 0xCAFEF00D was stored. Its files go to the current
  // directory, so the child moves into the shared folder first.
  EXPECT_EXIT(
      {
        std::filesystem::current_path(dir);
        setenv("TESSARINE_HANG_WATCHDOG", "1", 1);
        setenv("TESSARINE_HANG_SECONDS", "1", 1);
        g_cpu.R[0] = 0x02000000;
        bus->write32(0x0200005C, 0xCAFEF00D);
        runtime_should_yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (int i = 0; i < 3 * (1 << 20); ++i) runtime_should_yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      AllOf(HasSubstr("\n[hang-watchdog] guest has not HALTed for several seconds \u2014 likely a busy-spin freeze "
                      "(MC-HP-002 class)\n  pc=0x08000100 cpsr=0x0000001F cycles=0 vblank_starts=0\n"),
            HasSubstr("obj@r0=0x02000000  *(r0+0x5c)=0xCAFEF00D  obj[0x00..0x60]: 00000000"),
            HasSubstr("[hang-watchdog] wrote hang_fp_tail.csv (0 records); arm TESSARINE_INSN_TRACE=1 if 0.\n"),
            HasSubstr("\n  m4a={"), HasSubstr("[hang-watchdog] wrote hang_trace.csv (")));
  std::ifstream log(dir / "hang_dump.log");
  std::string first;
  std::getline(log, first);
  EXPECT_EQ(first, "reason=guest has not HALTed for several seconds \u2014 likely a busy-spin freeze (MC-HP-002 class)");
  std::ifstream trace(dir / "hang_trace.csv");
  std::getline(trace, first);
  EXPECT_EQ(first, "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr");
  // A repeated run in this process would otherwise take itself for the child and reuse the old
  // folder.
  unsetenv(kFolderVariable);
}

// Same timing as the spinning guest, but halted after the sleep: the time limit has already passed
// when the halt is first seen, and the halt must still win.
TEST_F(YieldSwitchTest, HaltingGuestNeverTriggersTheWatchdog) {
  EXPECT_EXIT(
      {
        setenv("TESSARINE_HANG_WATCHDOG", "1", 1);
        setenv("TESSARINE_HANG_SECONDS", "1", 1);
        runtime_should_yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        bus->io.halt_requested = true;
        for (int i = 0; i < 3 * (1 << 20); ++i) runtime_should_yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), Not(HasSubstr("[hang-watchdog]")));
}

// The switch counts by being present, not by its value, so "0" turns the profiler on.
TEST_F(YieldSwitchTest, SampleSetToZeroStillStartsTheProfiler) {
  // The fixture attaches the runtime before the test body runs, so the child inherits the switch.
  setenv("TESSARINE_SAMPLE", "0", 1);
  // Attaching again must leave the profiler running. The sleep gives it time to sample the new PC,
  // and the report appears when the process exits.
  EXPECT_EXIT(
      {
        g_cpu.R[15] = 0x08001234;
        attach_runtime(bus.get());
        attach_runtime(bus.get());
        if (!g_sampler_running.load()) std::exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      AllOf(HasSubstr("[sample] exit samples="), HasSubstr(" current_pc=0x08001234 cpsr=0x0000001F cycles=0"),
            HasSubstr("  0x08001234  ")));  // samples taken before the PC store count elsewhere
  unsetenv("TESSARINE_SAMPLE");
}

TEST_F(YieldSwitchTest, ProfilerIsNotStartedWithoutTheSwitch) {
  EXPECT_EXIT(
      {
        unsetenv("TESSARINE_SAMPLE");
        attach_runtime(bus.get());
        std::exit(g_sampler_running.load() ? 1 : 0);
      },
      testing::ExitedWithCode(0), Not(HasSubstr("[sample]")));
}

}  // namespace

namespace {

uint32_t interpret_all(uint32_t, uint32_t) { return 1; }

}  // namespace

// The inline yield test of translated routines against the full one, from the same state: each condition
// that makes the full test answer 1 or act (latch, VBlank decision, hook) must reach it.
TEST_F(YieldTest, InlineTestMatchesTheFullTestInEveryCase) {
  // What either form may change, besides its answer. The defaulted comparison covers every field,
  // so equal answers reached with different side effects still fail.
  struct Outcome {
    uint8_t result;
    uint32_t bios_latch;
    uint64_t last_yield_vblank;
    int hook_calls;
    bool operator==(const Outcome&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void()> set_up;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"BIOS code", [this] {
         load_bios_words(0x100, {0x11111111, 0x22222222, 0x33333333});
         g_cpu.R[15] = 0x100;
       }},
      {"break address", [] { g_runtime_break_pc = 0x08000100; }},
      {"other break address", [] { g_runtime_break_pc = 0x08000104; }},
      {"halted", [this] { bus->io.halt_requested = true; }},
      {"present stop", [] { g_present_stop = true; }},
      {"interpret predicate", [] { g_runtime_interpret_pred = interpret_all; }},
      {"suppressed predicate", [] {
         g_runtime_interpret_pred = interpret_all;
         g_runtime_interp_stepping = 1;
       }},
      {"lockstep", [] { g_runtime_lockstep = true; }},
      {"new VBlank in System mode", [this] { new_vblank(); }},
      {"new VBlank in User mode", [this] {
         g_cpu.cpsr = kModeUser;
         new_vblank();
       }},
      {"new VBlank in IRQ mode", [this] {
         g_cpu.cpsr = kModeIrq;
         new_vblank();
       }},
      {"new VBlank inside a handler", [this] {
         g_runtime_irq_depth = 1;
         new_vblank();
       }},
  };
  for (const Case& c : cases) {
    for (const bool with_hook : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (with_hook ? " with present hook" : ""));
      Outcome outcome[2];
      for (int inline_form = 0; inline_form < 2; ++inline_form) {
        // A yield test spends the VBlank and may move the latch, so each form gets a rebuilt
        // machine. TearDown comes first because the framework has already run SetUp, and the last
        // SetUp here is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        int hook_calls = 0;
        if (with_hook) {
          set_yield_hook([&hook_calls] {
            ++hook_calls;
            return false;
          });
        }
        runtime_should_yield();  // the switches are known from here on, as in any run
        c.set_up();
        const uint8_t result = inline_form ? runtime_should_yield_inline() : runtime_should_yield();
        outcome[inline_form] = {result, bus->bios_latch, g_last_yield_vblank, hook_calls};
        // Both flags are cleared by hand so that the lockstep and present-stop rows do not affect
        // the rounds after them.
        g_runtime_lockstep = false;
        g_present_stop = false;
      }
      // If the message shows two equal results, the difference lies in the latch, the VBlank mark
      // or the number of hook calls.
      EXPECT_TRUE(outcome[0] == outcome[1]) << "result " << int(outcome[0].result) << " vs "
                                            << int(outcome[1].result);
    }
  }
}

// The gate is set at process start, before the environment has been read. The first full test
// reads the switch and lifts the gate when the watchdog is off; exit code 2 means the gate was not
// set to begin with.
TEST_F(YieldSwitchTest, WatchdogGateLiftsOnlyWhenTheWatchdogIsOff) {
  EXPECT_EXIT(
      {
        unsetenv("TESSARINE_HANG_WATCHDOG");
        if (!(g_runtime_yield_gate & YIELD_GATE_WATCHDOG)) std::exit(2);
        runtime_should_yield();
        std::exit((g_runtime_yield_gate & YIELD_GATE_WATCHDOG) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // With the watchdog on the gate has to stay, because it is what sends the inline test on to the
  // full one.
  EXPECT_EXIT(
      {
        setenv("TESSARINE_HANG_WATCHDOG", "1", 1);
        runtime_should_yield();
        // Every call must reach the watchdog's counter.
        std::exit((g_runtime_yield_gate & YIELD_GATE_WATCHDOG) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The inline VBlank test starts armed, and the first full test disarms it after reading the
// switch. Exit code 2 means it was not armed at the start.
TEST_F(YieldSwitchTest, VblankYieldSwitchedOffDisarmsTheInlineVblankTest) {
  EXPECT_EXIT(
      {
        setenv("TESSARINE_YIELD_ON_VBLANK", "0", 1);
        if (!g_runtime_vblank_yield_armed) std::exit(2);
        runtime_should_yield();
        std::exit(g_runtime_vblank_yield_armed ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}
