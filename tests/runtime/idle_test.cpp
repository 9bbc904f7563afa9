#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/runtime_fixture.h"

namespace {

using namespace test_support;
using testing::HasSubstr;
using testing::Not;

constexpr uint32_t kHead = 0x08000400;

class IdleTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // Past the power-on countdown of 0, so the first passes see a scheduled event.
    runtime_tick(1);
  }

  // One pass of a loop that only burns `cycles`, ending at its back-edge.
  void quiet_pass(uint32_t head, uint32_t cycles) {
    g_cpu.R[15] = head;
    runtime_tick(cycles);
    runtime_idle_backedge(head);
  }
};

TEST_F(IdleTest, UnchangedLoopIsSkippedOnItsThirdVisit) {
  constexpr uint32_t kPeriod = 4;
  quiet_pass(kHead, kPeriod);
  quiet_pass(kHead, kPeriod);
  EXPECT_EQ(g_idle_skip_ops, 0u);
  const int64_t countdown_before = g_runtime_event_countdown - kPeriod;  // after the third pass's tick
  const uint64_t cycles_before = g_runtime_cycles + kPeriod;
  const uint64_t pending_before = g_runtime_pending_cycles + kPeriod;
  quiet_pass(kHead, kPeriod);

  ASSERT_EQ(g_idle_skip_ops, 1u);
  const uint64_t periods = static_cast<uint64_t>(countdown_before - 1) / kPeriod;
  EXPECT_EQ(g_idle_iterations, periods);
  EXPECT_EQ(g_idle_cycles, periods * kPeriod);
  EXPECT_EQ(g_runtime_cycles, cycles_before + periods * kPeriod);
  EXPECT_EQ(g_runtime_pending_cycles, pending_before + periods * kPeriod);
  EXPECT_GE(g_runtime_event_countdown, 1);
  EXPECT_LE(g_runtime_event_countdown, static_cast<int64_t>(kPeriod));
  expect_clock_accounted();
}

TEST_F(IdleTest, SkippingLandsOnTheSameEventCycleAsRunningTheLoop) {
  // Run the same loop to the first VBlank with and without the back-edge; the VBlank must come at the
  // same cycle, on the loop's own ticks.
  auto run = [this](bool elide) {
    SetUp();
    uint64_t vblank_cycle = 0;
    set_vblank_hook([&] { vblank_cycle = g_runtime_cycles; });
    while (vblank_starts == 0) {
      g_cpu.R[15] = kHead;
      runtime_tick(6);
      if (elide) runtime_idle_backedge(kHead);
    }
    const uint64_t skips = g_idle_skip_ops;
    TearDown();
    return std::make_pair(vblank_cycle, skips);
  };
  const auto plain = run(false);
  const auto elided = run(true);
  EXPECT_EQ(elided.first, plain.first);
  EXPECT_GT(elided.second, 0u);
  EXPECT_EQ(plain.second, 0u);
  SetUp();
}

TEST_F(IdleTest, LoopWhoseRegistersChangeIsNeverSkipped) {
  for (int i = 0; i < 50; ++i) {
    g_cpu.R[4] = static_cast<uint32_t>(i);
    quiet_pass(kHead, 4);
  }
  g_cpu.R[4] = 0;
  for (int i = 0; i < 50; ++i) {
    g_cpu.cpsr = kModeSystem | ((i & 1) ? kCpsrZ : 0);
    quiet_pass(kHead, 4);
  }
  EXPECT_EQ(g_idle_skip_ops, 0u);
}

TEST_F(IdleTest, ChangingPeriodOrAnEventRestartsTheCount) {
  quiet_pass(kHead, 4);
  quiet_pass(kHead, 4);
  quiet_pass(kHead, 5);  // a different pass length measures anew
  EXPECT_EQ(g_idle_skip_ops, 0u);
  bus_write_u32(0x02000000, 1);  // any write counts as an event
  quiet_pass(kHead, 5);
  quiet_pass(kHead, 5);
  EXPECT_EQ(g_idle_skip_ops, 0u);
  quiet_pass(kHead, 5);
  EXPECT_EQ(g_idle_skip_ops, 1u);
}

TEST_F(IdleTest, SkipNeedsRoomForAWholePeriodBeforeTheEvent) {
  struct Case {
    int64_t countdown_after_tick;  // at the third visit
    uint64_t periods;
  };
  constexpr uint32_t kPeriod = 10;
  const Case cases[] = {{9, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 2}, {103, 10}};
  uint32_t head = kHead;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.countdown_after_tick);
    head += 0x10;
    // Far enough from the next event that the first two passes stay quiet.
    while (g_runtime_event_countdown < 40) runtime_tick(static_cast<uint32_t>(std::max<int64_t>(g_runtime_event_countdown, 1)));
    quiet_pass(head, kPeriod);
    quiet_pass(head, kPeriod);
    g_runtime_event_countdown = c.countdown_after_tick + kPeriod;
    const uint64_t iterations = g_idle_iterations;
    quiet_pass(head, kPeriod);
    EXPECT_EQ(g_idle_iterations - iterations, c.periods);
    EXPECT_EQ(g_runtime_event_countdown, c.countdown_after_tick - static_cast<int64_t>(c.periods * kPeriod));
    runtime_flush_pending(bus.get(), ppu.get());
    reschedule_events(bus.get(), ppu.get());
  }
}

// A loop `ldrh r0,[VCOUNT]; cmp r0,#target; bne loop`: the value seen first at each cycle, up to the
// target line, and the cycle at which the loop leaves.
struct VcountSpin {
  std::vector<std::pair<uint32_t, uint64_t>> first_seen;
  uint64_t exit_cycle = 0;
};

VcountSpin spin_on_vcount(uint32_t target, bool elide) {
  VcountSpin spin;
  for (;;) {
    g_cpu.R[15] = kHead;
    const uint32_t v = bus_read_u16(0x04000006);
    g_cpu.R[0] = v;
    if (spin.first_seen.empty() || spin.first_seen.back().first != v) spin.first_seen.emplace_back(v, g_runtime_cycles);
    g_cpu.R[15] = kHead + 2;
    runtime_tick(1);
    g_cpu.cpsr = kModeSystem | (v == target ? kCpsrZ : 0);
    if (v == target) break;
    g_cpu.R[15] = kHead + 4;
    runtime_tick(3);
    if (elide) runtime_idle_backedge(kHead);
  }
  spin.exit_cycle = g_runtime_cycles;
  return spin;
}

TEST_F(IdleTest, VcountSpinIsSkippedWithTheSameLineSequence) {
  TearDown();
  SetUp();
  const VcountSpin plain = spin_on_vcount(100, false);
  TearDown();
  SetUp();
  const VcountSpin elided = spin_on_vcount(100, true);
  EXPECT_GT(g_idle_vcount_skips, 0u);
  EXPECT_EQ(g_idle_vcount_skips, g_idle_skip_ops);
  EXPECT_EQ(elided.first_seen, plain.first_seen);
  EXPECT_EQ(elided.exit_cycle, plain.exit_cycle);
  ASSERT_EQ(plain.first_seen.size(), 101u);
}

// One 32-bit read of DISPSTAT and VCOUNT polled for a DISPSTAT flag or a line: the flags change at the
// PPU's events, also at those the countdown passes over (an HBlank start below the picture with its
// interrupt off), so a skip must stop short of them too. Each case starts at dot 0 of its line.
TEST_F(IdleTest, DispstatAndVcountPollIsSkippedWithTheSameSequence) {
  struct Case {
    const char* name;
    uint32_t line;
    uint32_t mask;  // of the 32-bit value: DISPSTAT in the low half, VCOUNT in the high one
    uint32_t until;
  };
  const Case cases[] = {
      {"HBlank flag below the picture", 170, 0x0002, 0x0002},
      {"HBlank flag on a picture line", 100, 0x0002, 0x0002},
      {"VBlank flag", 150, 0x0001, 0x0001},
      {"a line below the picture", 180, 0xFFFF0000, 190u << 16},
  };
  auto spin = [](const Case& c, bool elide) {
    VcountSpin spin;
    for (;;) {
      g_cpu.R[15] = kHead;
      const uint32_t v = bus_read_u32(0x04000004);
      g_cpu.R[0] = v;
      if (spin.first_seen.empty() || spin.first_seen.back().first != v) spin.first_seen.emplace_back(v, g_runtime_cycles);
      g_cpu.R[15] = kHead + 4;
      runtime_tick(1);
      const bool done = (v & c.mask) == c.until;
      g_cpu.cpsr = kModeSystem | (done ? 0 : kCpsrZ);
      if (done) break;
      g_cpu.R[15] = kHead + 8;
      runtime_tick(3);
      if (elide) runtime_idle_backedge(kHead);
    }
    spin.exit_cycle = g_runtime_cycles;
    return spin;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VcountSpin runs[2];
    for (int elide = 0; elide < 2; ++elide) {
      TearDown();
      SetUp();
      runtime_tick(static_cast<uint32_t>(c.line * gba::kCyclesPerLine - g_runtime_cycles));
      runtime_flush_pending(bus.get(), ppu.get());
      reschedule_events(bus.get(), ppu.get());
      ASSERT_EQ(ppu->line, c.line);
      ASSERT_EQ(ppu->dot, 0u);
      runs[elide] = spin(c, elide != 0);
    }
    EXPECT_GT(g_idle_skip_ops, 0u);
    EXPECT_EQ(runs[1].first_seen, runs[0].first_seen);
    EXPECT_EQ(runs[1].exit_cycle, runs[0].exit_cycle);
  }
}

TEST_F(IdleTest, IoPollOtherThanVcountIsNotQuiet) {
  for (int i = 0; i < 20; ++i) {
    g_cpu.R[15] = kHead;
    bus_read_u16(0x04000004);  // DISPSTAT: one counted event per pass
    runtime_tick(4);
    runtime_idle_backedge(kHead);
  }
  EXPECT_EQ(g_idle_skip_ops, 0u);
}

TEST_F(IdleTest, DetachedBackEdgeDoesNothing) {
  g_runtime_detached = 1;
  for (int i = 0; i < 5; ++i) quiet_pass(kHead + 0x100, 4);
  g_runtime_detached = 0;
  EXPECT_EQ(idle_site_count(), 0u);
  EXPECT_EQ(g_idle_skip_ops, 0u);
}

class IdleReportTest : public IdleTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IdleTest::SetUp();
    // BG0 on: the skips stop short of the picture line's HBlank.
    set_io16(0x000, 0x0100);
    reschedule_events(bus.get(), ppu.get());
  }
};

TEST_F(IdleReportTest, ExitLineOnlyWhenCyclesWereSkipped) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) quiet_pass(kHead, 4);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      HasSubstr("[idle] elided 248 loop iterations (992 cycles) over 1 skip ops across 1 site(s)\n"));
  EXPECT_EXIT(
      {
        quiet_pass(kHead, 4);
        std::exit(0);
      },
      testing::ExitedWithCode(0), Not(HasSubstr("[idle]")));
}

TEST_F(IdleReportTest, SwitchedOffByExactlyZero) {
  // Read before main, so the child must inherit it.
  setenv("TESSARINE_IDLE_ELISION", "0", 1);
  EXPECT_EXIT(
      {
        for (int i = 0; i < 10; ++i) quiet_pass(kHead, 4);
        std::exit(g_idle_skip_ops == 0 && idle_site_count() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), Not(HasSubstr("[idle]")));
  unsetenv("TESSARINE_IDLE_ELISION");
}

}  // namespace
