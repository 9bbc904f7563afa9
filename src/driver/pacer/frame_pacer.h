// Holds a windowed run to the console's frame rate: after each presented frame the run waits for the
// frame's deadline, sleeping for the bulk of the wait and spinning for the rest. Lateness up to one
// frame is absorbed by the fixed schedule; beyond that the schedule restarts from now, so a stall never
// causes a burst of catch-up frames.
#pragma once

#include <cstdint>

namespace tessarine {

// 16,777,216 cycles per second over 280,896 cycles per frame.
inline constexpr double kConsoleFrameRate = 16777216.0 / 280896.0;
// A wait that ends later than this past its deadline restarts the schedule.
inline constexpr int64_t kPacerKeepPhaseNs = 1'500'000;
// The sleep ends this much before the deadline; the spin covers the timer's wake-up error.
inline constexpr int64_t kPacerSpinNs = 200'000;

// The pacer's time source; tests put a scripted clock in its place.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  virtual int64_t now_ns() = 0;
  virtual void sleep_until_ns(int64_t deadline_ns) = 0;
  virtual void spin_yield() = 0;
};

// The host's monotonic clock.
PacerClock& host_pacer_clock();

struct FramePacer {
  int64_t period_ns = 0;
  int64_t deadline_ns = 0;
  bool unpaced = false;
  bool created = false;
  PacerClock* clock = nullptr;  // null: the host clock
};

// A rate of 0 or below means the console rate. The period is rounded to the nearest nanosecond
// (16,742,706 ns at the console rate); the first deadline is one period from now.
void frame_pacer_create(FramePacer& pacer, double rate_hz, PacerClock* clock = nullptr);
void frame_pacer_destroy(FramePacer& pacer);
// Destroys the pacer when it was created and creates it again at the console rate with the same clock.
void frame_pacer_restart(FramePacer& pacer);
// The next deadline is one period from now (after a savestate load, a rewind, a resume or a pause).
void frame_pacer_reset(FramePacer& pacer);
// Waits for the deadline and moves it on by one period, or restarts the schedule when the wait ended
// more than 1.5 ms late.
void frame_pacer_wait(FramePacer& pacer);

}  // namespace tessarine
