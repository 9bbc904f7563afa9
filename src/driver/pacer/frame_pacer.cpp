/*
 * Spaces frames by one absolute deadline kept in FramePacer: creating or resetting sets it one
 * period ahead of the clock, and a wait blocks until it and then moves it on. Time is read through
 * clock_of, so a null clock field resolves to the host clock at the call.
 */
#include "driver/pacer/frame_pacer.h"

#include <cmath>

#include "platform/timer.h"

namespace tessarine {

namespace {

class HostPacerClock final : public PacerClock {
 public:
  int64_t now_ns() override { return platform::monotonic_now_ns(); }
  void sleep_until_ns(int64_t deadline_ns) override { platform::sleep_until_ns(deadline_ns); }
  void spin_yield() override { platform::yield_thread(); }
};

PacerClock& clock_of(FramePacer& pacer) { return pacer.clock ? *pacer.clock : host_pacer_clock(); }

}  // namespace

PacerClock& host_pacer_clock() {
  static HostPacerClock clock;
  return clock;
}

void frame_pacer_create(FramePacer& pacer, double rate_hz, PacerClock* clock) {
  const double rate = rate_hz > 0 ? rate_hz : kConsoleFrameRate;
  pacer.clock = clock;
  pacer.period_ns = std::llround(1e9 / rate);
  pacer.unpaced = false;
  pacer.deadline_ns = clock_of(pacer).now_ns() + pacer.period_ns;
  pacer.created = true;
}

void frame_pacer_destroy(FramePacer& pacer) { pacer.created = false; }

void frame_pacer_restart(FramePacer& pacer) {
  PacerClock* clock = pacer.clock;
  if (pacer.created) frame_pacer_destroy(pacer);
  frame_pacer_create(pacer, kConsoleFrameRate, clock);
}

void frame_pacer_reset(FramePacer& pacer) { pacer.deadline_ns = clock_of(pacer).now_ns() + pacer.period_ns; }

void frame_pacer_wait(FramePacer& pacer) {
  PacerClock& clock = clock_of(pacer);
  int64_t now = clock.now_ns();
  // Keeping the deadline at now leaves no stale schedule behind when pacing resumes.
  if (pacer.unpaced) {
    pacer.deadline_ns = now;
    return;
  }
  // With periods of 16,742,706 ns, a call 20 ms late returns here without blocking; one 10 ms late
  // skips both waits below and is re-based by the last statement.
  if (now > pacer.deadline_ns + pacer.period_ns) {
    pacer.deadline_ns = now + pacer.period_ns;
    return;
  }
  if (pacer.deadline_ns - now > kPacerSpinNs) clock.sleep_until_ns(pacer.deadline_ns - kPacerSpinNs);
  while (clock.now_ns() < pacer.deadline_ns) clock.spin_yield();
  now = clock.now_ns();
  pacer.deadline_ns = now - pacer.deadline_ns <= kPacerKeepPhaseNs ? pacer.deadline_ns + pacer.period_ns
                                                                    : now + pacer.period_ns;
}

}  // namespace tessarine
