/*
 * Tests the runtime's event trace: a ring of recent events, a separate ring of register
 * fingerprints, the text dump, and the environment rules that stop the process on a chosen event.
 * Everything lives in globals, so TraceTest clears the machine state, initializes the trace and
 * then switches it on, and its cases read the ring back through tail(). TraceEnvTest leaves
 * initialization to its cases, because the variables have to be set first. Those cases mostly run
 * in death-test children and are judged by exit status and by what was written to stderr.
 */
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/cpu_state.h"

namespace {

using ::testing::ExitedWithCode;

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    // Initialization takes both switches from the environment, so it has to come before the
    // assignments below, which would otherwise be overwritten.
    runtime_trace_init();
    g_runtime_trace_switch = 1;
    g_runtime_insn_trace = 0;
  }
  void TearDown() override {
    g_runtime_trace_switch = 0;
    g_runtime_insn_trace = 0;
  }

  // Returns up to n of the newest events, oldest first. The vector is shrunk to the number
  // actually delivered, so its size tells how many there were.
  static std::vector<RuntimeTraceEntry> tail(uint32_t n) {
    std::vector<RuntimeTraceEntry> out(n);
    out.resize(runtime_trace_tail(out.data(), n));
    return out;
  }
};

TEST_F(TraceTest, TailOfAnOverwrittenRingIsNewestOldestFirst) {
  // Sequence numbers start at 1, so event i carries sequence i, and any slip in the ring
  // arithmetic shows up as an offset in all three fields.
  for (uint32_t i = 1; i <= 5000; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, i, i * 2, 0, 0);

  const auto newest = tail(10);
  ASSERT_EQ(newest.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(newest[i].sequence, 4991 + i);
    EXPECT_EQ(newest[i].pc, 4991 + i);
    EXPECT_EQ(newest[i].address, (4991 + i) * 2);
  }

  // Asking for more than the ring holds yields exactly one full ring, whose oldest surviving event
  // is 5000 - size + 1.
  const auto all = tail(RUNTIME_TRACE_RING_SIZE + 100);
  ASSERT_EQ(all.size(), size_t{RUNTIME_TRACE_RING_SIZE});
  EXPECT_EQ(all.front().sequence, 5000u - RUNTIME_TRACE_RING_SIZE + 1);
  EXPECT_EQ(all.back().sequence, 5000u);

  // A null buffer or a zero count delivers nothing, even though the ring is full.
  EXPECT_EQ(runtime_trace_tail(nullptr, 10), 0u);
  RuntimeTraceEntry one;
  EXPECT_EQ(runtime_trace_tail(&one, 0), 0u);
}

TEST_F(TraceTest, EventCapturesTheMachineState) {
  // Each register gets a distinct value, so a swapped field is noticed. R15 becomes 0xAF, yet the
  // entry must show 0x08000010: the recorded PC is the argument, not the register.
  for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0xA0 + i;
  g_cpu.cpsr = 0x6000003F;
  // Wider than 32 bits, so a truncated cycle count would fail the comparison.
  g_runtime_cycles = 0x123456789ull;
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x03000020, 0xBEEF, 2);

  const auto events = tail(1);
  ASSERT_EQ(events.size(), 1u);
  const RuntimeTraceEntry& e = events[0];
  EXPECT_EQ(e.sequence, 1u);
  EXPECT_EQ(e.cycles, 0x123456789ull);
  EXPECT_EQ(e.kind, uint32_t{RUNTIME_TRACE_MEM_WRITE});
  EXPECT_EQ(e.pc, 0x08000010u);
  EXPECT_EQ(e.cpsr, 0x6000003Fu);
  EXPECT_EQ(e.address, 0x03000020u);
  EXPECT_EQ(e.value, 0xBEEFu);
  EXPECT_EQ(e.aux, 2u);
  const uint32_t regs[] = {e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr};
  // The entry holds r0 to r5, then r12, sp and lr, hence the jump from 0xA5 to 0xAC.
  const uint32_t want[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xAC, 0xAD, 0xAE};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(regs[i], want[i]) << i;
}

TEST_F(TraceTest, InitEmptiesTheRingAndRestartsTheSequence) {
  runtime_trace_event(RUNTIME_TRACE_DISPATCH, 1, 1, 0, 0);
  g_runtime_cycles = 99;
  runtime_trace_init();
  EXPECT_EQ(g_runtime_cycles, 0u);
  // runtime_trace_init has just reloaded the switch from the environment, so it must be turned on
  // again before anything is recorded or read.
  g_runtime_trace_switch = 1;
  EXPECT_TRUE(tail(10).empty());
  runtime_trace_event(RUNTIME_TRACE_DISPATCH, 2, 2, 0, 0);
  const auto events = tail(10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].sequence, 1u);
}

TEST_F(TraceTest, SwitchOffRecordsNothing) {
  runtime_trace_event(RUNTIME_TRACE_DISPATCH, 1, 1, 0, 0);
  g_runtime_trace_switch = 0;
  runtime_trace_event(RUNTIME_TRACE_DISPATCH, 2, 2, 0, 0);
  RuntimeTraceEntry out[4];
  // While the switch is off the tail reports nothing, although the first event is still stored.
  // Turning it on again brings back that event alone, which shows that the second was never
  // recorded.
  EXPECT_EQ(runtime_trace_tail(out, 4), 0u);
  g_runtime_trace_switch = 1;
  ASSERT_EQ(runtime_trace_tail(out, 4), 1u);
  EXPECT_EQ(out[0].pc, 1u);
}

TEST_F(TraceTest, KindNames) {
  // The index is the event kind. The first and last rows lie just outside the named range 1 to 8
  // and must fall back to "unknown".
  const char* names[] = {"unknown", "dispatch", "exchange", "swi",   "mem_w",
                         "branch",  "irq",      "call",     "mem_r", "unknown"};
  for (uint32_t kind = 0; kind < std::size(names); ++kind)
    EXPECT_STREQ(runtime_trace_kind_name(kind), names[kind]);
  EXPECT_STREQ(runtime_trace_kind_name(0xFFFFFFFF), "unknown");
}

TEST_F(TraceTest, DumpPrintsTheNewestEventsInItsFixedFormat) {
  g_cpu.R[0] = 1;
  g_cpu.R[1] = 2;
  g_cpu.R[2] = 3;
  g_cpu.R[3] = 4;
  g_cpu.R[4] = 5;
  g_cpu.R[5] = 6;
  g_cpu.R[12] = 0xC;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0x08000205;
  g_cpu.cpsr = 0x1F;
  runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0x08000000, 0x08000001, 0, 0);
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x03000020, 0xBEEF, 2);
  // Kind 42 has no name, which checks that the dump prints an unknown kind instead of failing on
  // it.
  runtime_trace_event(42, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0x1F);

  ::testing::internal::CaptureStderr();
  runtime_trace_dump(2);
  // More than the ring contains: the heading must give the number printed, 3, and not the number
  // requested.
  runtime_trace_dump(96);
  const std::string text = ::testing::internal::GetCapturedStderr();

  const std::string regs =
      " r0=0x00000001 r1=0x00000002 r2=0x00000003 r3=0x00000004 r4=0x00000005 r5=0x00000006 r12=0x0000000C "
      "sp=0x03007F00 lr=0x08000205\n";
  // Kind names are padded to eight characters so that the columns line up; aux is the one
  // hexadecimal field without leading zeros.
  const std::string first =
      "  #1 dispatch pc=0x08000000 cpsr=0x0000001F addr=0x08000001 value=0x00000000 aux=0x0" + regs;
  const std::string second =
      "  #2 mem_w    pc=0x08000010 cpsr=0x0000001F addr=0x03000020 value=0x0000BEEF aux=0x2" + regs;
  const std::string third =
      "  #3 unknown  pc=0xFFFFFFFF cpsr=0x0000001F addr=0x00000000 value=0xFFFFFFFF aux=0x1F" + regs;
  EXPECT_EQ(text, "runtime_trace: last 2 event(s)\n" + second + third + "runtime_trace: last 3 event(s)\n" +
                      first + second + third);
}

TEST_F(TraceTest, FingerprintsRecordTheRegisterFile) {
  g_runtime_insn_trace = 1;
  // Register i of pass n holds n * 100 + i, so a value identifies both its pass and its register:
  // 115 is R15 in pass 1.
  for (uint32_t n = 0; n < 3; ++n) {
    for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = n * 100 + i;
    g_cpu.cpsr = 0x10 + n;
    g_runtime_cycles = 1000 + n;
    runtime_insn_fp();
  }
  EXPECT_EQ(runtime_insn_fp_count(), 3u);

  InsnFingerprint out[8];
  ASSERT_EQ(runtime_insn_fp_tail(out, 2), 2u);
  for (uint32_t k = 0; k < 2; ++k) {
    // Three fingerprints were taken and two requested, so the tail begins with pass 1 and ends
    // with pass 2.
    const uint32_t n = k + 1;
    EXPECT_EQ(out[k].cycles, 1000u + n);
    EXPECT_EQ(out[k].pc, n * 100 + 15);
    EXPECT_EQ(out[k].cpsr, 0x10 + n);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(out[k].r[i], n * 100 + i);
  }
  EXPECT_EQ(g_runtime_insn_trace, 1u);

  runtime_trace_init();
  EXPECT_EQ(runtime_insn_fp_count(), 0u);
  EXPECT_EQ(runtime_insn_fp_tail(out, 8), 0u);
}

TEST_F(TraceTest, SymbolizersHaveNoTablesInThisBuild) {
  uint32_t offset = 0xAAAA;
  for (uint32_t address : {0x00000000u, 0x00003FFEu, 0x08000000u, 0x03000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(symbolize_pc(address, &offset), nullptr);
    EXPECT_EQ(symbolize_data(address, &offset), nullptr);
  }
  // A failed lookup must leave the caller's offset untouched.
  EXPECT_EQ(offset, 0xAAAAu);
  EXPECT_STREQ(g_cycle_source_label, "gen");
}

// Rules and probes read their variables once per process, so each case runs in a fresh process with the
// environment set inside it.
class TraceEnvTest : public TraceTest {
 protected:
  // No runtime_trace_init here: the cases call it after setting their variables.
  void SetUp() override {
    // The threadsafe style starts the test program anew for each death test instead of merely
    // forking, so the child has not yet read any of the variables.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_runtime_trace_switch = 0;
  }
  // Fills the ring with `n` dispatch events, which no rule watches.
  static void record_dispatches(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0x08000000, 0x08000000, 0, 0);
  }
};

TEST_F(TraceEnvTest, EnvironmentEnablesTracing) {
  struct Case {
    const char* name;
    const char* value;
    bool on;
  };
  // The trace variable is off when it is empty or begins with 0, as "07" shows. The abort and dump
  // variables switch tracing on by merely being set, even to "" or "0". The last row is a name
  // that enables nothing.
  const Case cases[] = {
      {"TESSARINE_RUNTIME_TRACE", "1", true},          {"TESSARINE_RUNTIME_TRACE", "yes", true},
      {"TESSARINE_RUNTIME_TRACE", "0", false},         {"TESSARINE_RUNTIME_TRACE", "07", false},
      {"TESSARINE_RUNTIME_TRACE", "", false},          {"TESSARINE_TRACE_ON_DISPATCH_MISS", "", true},
      {"TESSARINE_ABORT_ON_BIOS_WRITE", "0", true},    {"TESSARINE_ABORT_ON_MEM_WRITE_ADDR", "", true},
      {"TESSARINE_ABORT_ON_MEM_READ_HIGH", "0", true}, {"TESSARINE_ABORT_AFTER_BRANCHES", "", true},
      {"TESSARINE_ABORT_ON_BRANCH_PC", "", true},      {"TESSARINE_ABORT_ON_IRQ_DEPTH", "1", false},
  };
  ASSERT_FALSE(runtime_trace_env_enabled()) << "the test environment must not enable tracing";
  for (const Case& c : cases) {
    setenv(c.name, c.value, 1);
    EXPECT_EQ(runtime_trace_env_enabled() != 0, c.on) << c.name << "=" << c.value;
    // Removed after each row, so that the next one is judged on its own variable alone.
    unsetenv(c.name);
  }
}

TEST_F(TraceEnvTest, InitTakesTheSwitchesFromTheEnvironment) {
  // The child reports through its exit status: 0 only if both switches were taken over.
  EXPECT_EXIT(
      {
        setenv("TESSARINE_RUNTIME_TRACE", "1", 1);
        setenv("TESSARINE_INSN_TRACE", "1", 1);
        runtime_trace_init();
        std::exit(g_runtime_trace_switch == 1 && g_runtime_insn_trace == 1 ? 0 : 1);
      },
      ExitedWithCode(0), "");
}

TEST_F(TraceEnvTest, BiosWriteRule) {
  // The first two events are near misses, a write at the first address past the BIOS and a read
  // inside it. The third hits the last BIOS word. The dump lists 3 events, so the offending one is
  // recorded before the rule stops the process.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_BIOS_WRITE", "", 1);
        runtime_trace_init();
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x00004000, 1, 4);  // past the BIOS
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000010, 0x00000000, 1, 4);   // reads are fine
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000014, 0x00003FFC, 0x12, 4);
      },
      "^runtime_trace: generated BIOS-region write pc=0x08000014 addr=0x00003FFC value=0x00000012 width=4\n"
      "runtime_trace: last 3 event\\(s\\)\n");
}

TEST_F(TraceEnvTest, SwitchedOffTracingAppliesNoRule) {
  // The rule's variable is set but runtime_trace_init is not called, so the switch stays 0 from
  // SetUp. The distinctive status 3 proves that execution got past the write.
  EXPECT_EXIT(
      {
        setenv("TESSARINE_ABORT_ON_BIOS_WRITE", "", 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000014, 0x00000000, 0x12, 4);
        std::exit(3);
      },
      ExitedWithCode(3), "");
}

TEST_F(TraceEnvTest, WriteAddressRuleWaitsForTheFrame) {
  // Four near misses surround the rule: the right write at frame 1 is too early, and at frame 2 a
  // different address and a read do not qualify. The minimum is inclusive, since the final write
  // fires at exactly 2. With 204 events recorded, the dump stops at its default of 160.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_MEM_WRITE_ADDR", "0x03000010", 1);
        setenv("TESSARINE_ABORT_ON_MEM_WRITE_MIN_FRAME", "2", 1);
        runtime_trace_init();
        record_dispatches(200);
        vblank_starts = 1;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000020, 0x03000010, 0x77, 2);
        vblank_starts = 2;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000020, 0x03000014, 0x77, 2);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000020, 0x03000010, 0x77, 2);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000024, 0x03000010, 0x99, 1);
      },
      "^runtime_trace: mem-write-addr abort pc=0x08000024 addr=0x03000010 value=0x00000099 width=1 "
      "\\(vblanks=2\\)\nruntime_trace: last 160 event\\(s\\)\n");
}

TEST_F(TraceEnvTest, WriteAddressRuleWithValueComparesItsLow32Bits) {
  // The address may be given in decimal. 0x100000077 reduces to 0x77, so the write of 0x76 passes
  // and the next one fires.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_MEM_WRITE_ADDR", "50331664", 1);  // 0x03000010 in decimal
        setenv("TESSARINE_ABORT_ON_MEM_WRITE_VALUE", "0x100000077", 1);
        setenv("TESSARINE_TRACE_DUMP_DEPTH", "2", 1);
        runtime_trace_init();
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000020, 0x03000010, 0x76, 4);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000024, 0x03000010, 0x77, 4);
      },
      "^runtime_trace: mem-write-addr abort pc=0x08000024 addr=0x03000010 value=0x00000077 width=4 "
      "\\(vblanks=0\\)\nruntime_trace: last 2 event\\(s\\)\n");
}

TEST_F(TraceEnvTest, DumpDepthZeroMeansTheDefault) {
  // 301 events are in the ring, so a depth of 0 taken literally, or no limit at all, would print a
  // different count than 160. With no value variable set, a write of any value to the address
  // fires, here 0.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_MEM_WRITE_ADDR", "0x03000010", 1);
        setenv("TESSARINE_TRACE_DUMP_DEPTH", "0", 1);
        runtime_trace_init();
        record_dispatches(300);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000020, 0x03000010, 0, 4);
      },
      "runtime_trace: last 160 event\\(s\\)\n");
}

TEST_F(TraceEnvTest, HighReadRule) {
  // The limit is 0x0E000000 inclusive: a read one byte below it passes, and so does a write at the
  // limit itself.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_MEM_READ_HIGH", "0", 1);  // set at all counts
        runtime_trace_init();
        record_dispatches(170);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000030, 0x0DFFFFFF, 0xFF, 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000030, 0x0E000000, 0xFF, 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000034, 0x0E000000, 0xAB, 1);
      },
      "^runtime_trace: high mem-read abort pc=0x08000034 addr=0x0E000000 value=0x000000AB width=1\n"
      "runtime_trace: last 160 event\\(s\\)\n");
}

TEST_F(TraceEnvTest, BranchCountRuleCountsOnlyBranches) {
  struct Case {
    const char* count;
    uint32_t aborting_pc;
  };
  // The count is how many branches are let through. "0" stops at the first, at 0x08000000; "2"
  // passes 0x08000000 and 0x08000004 and stops at the third, 0x08000008.
  for (const Case c : {Case{"0", 0x08000000}, Case{"2", 0x08000008}}) {
    EXPECT_DEATH(
        {
          setenv("TESSARINE_ABORT_AFTER_BRANCHES", c.count, 1);
          runtime_trace_init();
          record_dispatches(100);
          for (uint32_t pc = 0x08000000;; pc += 4) {
            // The loop has no end condition and relies on the rule to stop it. The dispatches
            // before and between the branches would shift the aborting PC if they were counted.
            runtime_trace_event(RUNTIME_TRACE_BRANCH, pc, 0x08000100, 0, 0);
            record_dispatches(1);
          }
        },
        "^runtime_trace: branch abort at pc=0x" +
            (std::string{c.aborting_pc == 0x08000000 ? "08000000" : "08000008"}) +
            " target=0x08000100\nruntime_trace: last 96 event\\(s\\)\n")
        << "count " << c.count;
  }
}

TEST_F(TraceEnvTest, BranchPcRule) {
  // The rule looks at where a branch comes from: a branch to 0x08000040 and a dispatch at that
  // address both pass, and only the branch leaving it fires.
  EXPECT_DEATH(
      {
        setenv("TESSARINE_ABORT_ON_BRANCH_PC", "0x08000040", 1);
        runtime_trace_init();
        runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000044, 0x08000040, 0, 0);
        runtime_trace_event(RUNTIME_TRACE_DISPATCH, 0x08000040, 0x08000040, 0, 0);
        runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000040, 0x08000000, 0, 0);
      },
      "^runtime_trace: branch-pc abort at pc=0x08000040 target=0x08000000\nruntime_trace: last 3 "
      "event\\(s\\)\n"
      "  #1 branch ");
}

TEST_F(TraceEnvTest, CycleProbePrintsInsideItsWindowOnly) {
  // Unset: silent whatever the clock.
  EXPECT_EXIT(
      {
        g_runtime_cycles = 150;
        ::testing::internal::CaptureStderr();
        cycle_probe("tick", 7);
        const std::string text = ::testing::internal::GetCapturedStderr();
        std::exit(text.empty() ? 0 : 1);
      },
      ExitedWithCode(0), "");

  // Both ends of the window are inclusive: 99 and 201 stay silent, 100 and 200 print. The captured
  // text is printed again between "captured<" and ">", so the pattern also fails if the early or
  // late probe added a line. A printed line shows the clock before and after the charge, such as
  // 100->107 for 7 cycles, and pads the name to twelve characters.
  EXPECT_EXIT(
      {
        setenv("TESSARINE_CYC_LO", "100", 1);
        setenv("TESSARINE_CYC_HI", "200", 1);
        g_cpu.R[15] = 0x08000010;
        g_cpu.cpsr = 0x1F;
        ::testing::internal::CaptureStderr();
        g_runtime_cycles = 99;
        cycle_probe("early", 1);
        g_runtime_cycles = 201;
        cycle_probe("late", 1);
        g_runtime_cycles = 100;
        cycle_probe("tick", 7);
        g_runtime_cycles = 200;
        cycle_probe("dma_steal", 12);
        const std::string text = ::testing::internal::GetCapturedStderr();
        std::fprintf(stderr, "captured<%s>", text.c_str());
        std::exit(0);
      },
      ExitedWithCode(0),
      "captured<\\[cycprobe\\] tick         \\[gen\\] \\+7  clk=100->107  pc=08000010 cpsr=0000001f\n"
      "\\[cycprobe\\] dma_steal    \\[gen\\] \\+12  clk=200->212  pc=08000010 cpsr=0000001f\n>");
}

}  // namespace
