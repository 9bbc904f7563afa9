// The frame pacer on a scripted clock, and once on the host's clock.
#include "driver/pacer/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/timer.h"

namespace {

using tessarine::FramePacer;

constexpr int64_t kMs = 1'000'000;

// Time moves only when the pacer sleeps (to the target plus an oversleep) or yields (by a step).
class ScriptedClock final : public tessarine::PacerClock {
 public:
  int64_t now_ns() override { return now; }
  // Each request is recorded, even one already past, which lets tests tell sleeping from spinning.
  // Time does not run backwards, and the oversleep is added on top to imitate a late wake-up.
  void sleep_until_ns(int64_t deadline) override {
    sleeps.push_back(deadline);
    if (deadline > now) now = deadline;
    now += oversleep;
  }
  void spin_yield() override {
    ++yields;
    now += yield_step;
  }

  int64_t now = 0;
  int64_t oversleep = 0;
  // Must stay above zero: the pacer spins until the clock reaches its deadline, and yielding is
  // what moves this clock during the spin.
  int64_t yield_step = 10'000;
  int yields = 0;
  std::vector<int64_t> sleeps;
};

class PacerTest : public ::testing::Test {
 protected:
  // A rate of 0 selects the console's own rate. The clock starts away from zero, so a deadline
  // computed without the current time would be noticed.
  void SetUp() override {
    clock.now = 1000 * kMs;
    tessarine::frame_pacer_create(pacer, 0, &clock);
    period = pacer.period_ns;
    start = clock.now;
  }
  ScriptedClock clock;
  FramePacer pacer;
  int64_t period = 0;
  int64_t start = 0;
};

TEST_F(PacerTest, PeriodOfTheConsoleRate) {
  EXPECT_EQ(period, 16'742'706);
  EXPECT_EQ(pacer.deadline_ns, start + period);
  FramePacer other;
  tessarine::frame_pacer_create(other, 60.0, &clock);
  // 1,000,000,000 / 60 is 16,666,666.67, so the period is rounded to the nearest nanosecond, not
  // cut. A negative rate falls back to the console's, as 0 does.
  EXPECT_EQ(other.period_ns, 16'666'667);
  tessarine::frame_pacer_create(other, -3.0, &clock);
  EXPECT_EQ(other.period_ns, 16'742'706);
}

TEST_F(PacerTest, EarlyWaitSleepsThenSpinsToTheDeadlineAndKeepsThePhase) {
  clock.now = start + 2 * kMs;
  tessarine::frame_pacer_wait(pacer);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], start + period - tessarine::kPacerSpinNs);
  EXPECT_GT(clock.yields, 0);
  EXPECT_GE(clock.now, start + period);
  // The next deadline is counted from the old one, not from the moment of waking, so small
  // overshoots do not add up.
  EXPECT_EQ(pacer.deadline_ns, start + 2 * period);
}

TEST_F(PacerTest, LatenessRules) {
  const struct {
    const char* name;
    int64_t wait_at;  // relative to the first deadline
    int64_t oversleep;
    bool slept;
    bool keeps_phase;
  } cases[] = {
      {"less than a frame late, within 1.5 ms", kMs, 0, false, true},
      {"less than a frame late, beyond 1.5 ms", 2 * kMs, 0, false, false},
      {"more than a frame late", 16'742'707, 0, false, false},
      {"woken 1 ms late", -5 * kMs, kMs, true, true},
      {"woken 3 ms late", -5 * kMs, 3 * kMs, true, false},
  };
  for (const auto& c : cases) {
    ScriptedClock scripted;
    scripted.now = start;
    scripted.oversleep = c.oversleep;
    FramePacer p;
    tessarine::frame_pacer_create(p, 0, &scripted);
    const int64_t deadline = p.deadline_ns;
    scripted.now = deadline + c.wait_at;
    tessarine::frame_pacer_wait(p);
    EXPECT_EQ(!scripted.sleeps.empty(), c.slept) << c.name;
    // Read after the wait, so for the oversleep rows it includes the late wake-up.
    const int64_t expected = c.keeps_phase ? deadline + period : scripted.now + period;
    EXPECT_EQ(p.deadline_ns, expected) << c.name;
  }
}

TEST_F(PacerTest, UnpacedResetAndRestart) {
  pacer.unpaced = true;
  clock.now = start + 5 * kMs;
  tessarine::frame_pacer_wait(pacer);
  EXPECT_TRUE(clock.sleeps.empty());
  // Unpaced, the deadline follows the clock with no period added.
  EXPECT_EQ(pacer.deadline_ns, clock.now);

  clock.now += 123;
  tessarine::frame_pacer_reset(pacer);
  EXPECT_EQ(pacer.deadline_ns, clock.now + period);

  // Restart clears the unpaced flag but keeps the scripted clock.
  tessarine::frame_pacer_restart(pacer);
  EXPECT_TRUE(pacer.created);
  EXPECT_FALSE(pacer.unpaced);
  EXPECT_EQ(pacer.clock, &clock);
  EXPECT_EQ(pacer.deadline_ns, clock.now + period);
}

TEST(PacerHostClockTest, ThreeFramesTakeThreePeriods) {
  FramePacer pacer;
  // Restart also has to work on a pacer that was not created before, giving it the host's clock.
  tessarine::frame_pacer_restart(pacer);
  const int64_t start = tessarine::platform::monotonic_now_ns();
  for (int i = 0; i < 3; ++i) tessarine::frame_pacer_wait(pacer);
  const int64_t elapsed = tessarine::platform::monotonic_now_ns() - start;
  // The start is read just after the pacer set its first deadline, so up to 1 ms may be missing.
  // The wide upper bound allows for a busy host.
  EXPECT_GE(elapsed, 3 * pacer.period_ns - kMs);
  EXPECT_LT(elapsed, 3 * pacer.period_ns + 200 * kMs);
}

TEST(PlatformTimerTest, AbsoluteSleepReachesItsDeadline) {
  const int64_t deadline = tessarine::platform::monotonic_now_ns() + 2 * kMs;
  tessarine::platform::sleep_until_ns(deadline);
  EXPECT_GE(tessarine::platform::monotonic_now_ns(), deadline);
  const int64_t before = tessarine::platform::monotonic_now_ns();
  tessarine::platform::sleep_until_ns(before - kMs);  // already past: returns at once
  EXPECT_LT(tessarine::platform::monotonic_now_ns() - before, 50 * kMs);
}

}  // namespace
