#include "gba/apu.h"
#include "gba/io.h"

#include <algorithm>
#include <cstring>

namespace gba {

namespace {

constexpr uint32_t kSoundcntH = 0x082;

constexpr uint16_t kTimerIrqEnable = 1u << 6;

// SOUNDCNT_H bits choosing the timer that clocks FIFO A and FIFO B.
constexpr uint16_t kFifoATimerSelect = 1u << 10;
constexpr uint16_t kFifoBTimerSelect = 1u << 14;

// The sound DMA channels that refill FIFO A and FIFO B.
constexpr uint32_t kFifoADmaChannel = 1;
constexpr uint32_t kFifoBDmaChannel = 2;

constexpr uint32_t control_reg(uint32_t timer) {
  return timer_counter_reg(timer) + 2;
}

// Whether an overflow of the timer moves a FIFO: the FIFO side and the register side are both asked, so
// that the bulk path is taken only where the one-by-one path would do nothing but count.
bool clocks_sound_fifo(const GbaIo& io, uint32_t timer) {
  if (timer > 1 || !io.apu) return false;
  const uint16_t soundcnt_h = io.reg16(kSoundcntH);
  const uint32_t select_a = (soundcnt_h & kFifoATimerSelect) ? 1 : 0;
  const uint32_t select_b = (soundcnt_h & kFifoBTimerSelect) ? 1 : 0;
  return select_a == timer || select_b == timer || io.apu->direct_a.timer_select == timer ||
         io.apu->direct_b.timer_select == timer;
}

// An overflow of timer 0 or 1 clocks the FIFOs that select it. Both FIFOs are asked before either moves,
// and FIFO A's DMA runs before FIFO B's.
void clock_sound_fifos(GbaIo& io, uint32_t timer) {
  if (timer > 1 || !io.apu) return;
  const uint16_t soundcnt_h = io.reg16(kSoundcntH);
  const uint32_t select_a = (soundcnt_h & kFifoATimerSelect) ? 1 : 0;
  const uint32_t select_b = (soundcnt_h & kFifoBTimerSelect) ? 1 : 0;
  const bool want_a = select_a == timer && io.apu->apu_fifo_wants_dma(0);
  const bool want_b = select_b == timer && io.apu->apu_fifo_wants_dma(1);
  io.apu->apu_timer_overflow(static_cast<int>(timer));
  if (want_a) io.io_dma_fifo(kFifoADmaChannel);
  if (want_b) io.io_dma_fifo(kFifoBDmaChannel);
}

}  // namespace

// The counter register keeps its reload until the timer next advances; the running counter is untouched
// and takes the reload at its next overflow or start.
void GbaIo::io_timer_write_reload(uint32_t timer, uint16_t value) {
  timer_reload[timer] = value;
  set_reg16(timer_counter_reg(timer), value);
}

// A stopped timer that gets its enable bit loads the reload value and restarts its prescaler; a running one
// only takes the new mode bits; clearing the enable freezes the counter.
void GbaIo::io_timer_write_control(uint32_t timer, uint16_t value) {
  const uint16_t old = timer_control[timer];
  timer_control[timer] = value;
  set_reg16(control_reg(timer), value);
  if ((old & kTimerControlEnable) || !(value & kTimerControlEnable)) return;
  timer_counter[timer] = timer_reload[timer];
  timer_prescale[timer] = 0;
  set_reg16(timer_counter_reg(timer), timer_counter[timer]);
}

// Count-up timers are no events of their own: they overflow inside the chunk in which the timer below does.
uint32_t GbaIo::io_timer_cycles_to_event() const { return io_timer_overflows().first; }

// The overflows at the earliest point are those of the prescaled timers due then and of the count-up
// timers above them that stand at 0xFFFF; the next point is one period of each prescaled timer later, or
// another timer's first overflow.
TimerOverflows GbaIo::io_timer_overflows() const {
  TimerOverflows t;
  uint64_t controls;
  static_assert(sizeof timer_control == sizeof controls);
  std::memcpy(&controls, timer_control, sizeof controls);
  if (!(controls & kTimerEnableLanes)) return t;
  if ((controls & kTimerEnableLanes) == kTimerControlEnable) {
    // Timer 0 alone, as a sound timer mostly runs.
    const uint16_t control = timer_control[0];
    const uint32_t shift = timer_divisor_shift(control);
    const uint32_t need = (0x10000u - timer_counter[0]) << shift;
    if (timer_prescale[0] < need) {
      t.first = need - timer_prescale[0];
      t.second = t.first + ((0x10000u - timer_reload[0]) << shift);
      t.due = 1;
      t.shows = (control & kTimerIrqEnable) != 0;
      return t;
    }
  }
  uint64_t left[4] = {};
  uint8_t prescaled = 0;
  uint64_t first = 0xFFFFFFFF;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint16_t control = timer_control[i];
    if (!(control & kTimerControlEnable) || timer_counts_up(i, control)) continue;
    const uint64_t need = static_cast<uint64_t>(0x10000 - timer_counter[i]) << timer_divisor_shift(control);
    if (timer_prescale[i] >= need) {
      // A prescale count at or past the need (left by a larger prescaler) takes its ticks at once, perhaps
      // overflowing several times in one cycle: taken as shown.
      t.first = 1;
      t.shows = true;
      return t;
    }
    left[i] = need - timer_prescale[i];
    prescaled |= static_cast<uint8_t>(1u << i);
    first = std::min(first, left[i]);
  }
  if (first == 0xFFFFFFFF) return t;
  t.first = static_cast<uint32_t>(first);
  uint64_t second = 0xFFFFFFFF;
  bool below = false;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint16_t control = timer_control[i];
    bool overflows = false;
    if (prescaled & (1u << i)) {
      overflows = left[i] == first;
      const uint64_t period = static_cast<uint64_t>(0x10000 - timer_reload[i]) << timer_divisor_shift(control);
      second = std::min(second, overflows ? left[i] + period : left[i]);
    } else {
      overflows = (control & kTimerControlEnable) && below && timer_counter[i] == 0xFFFF;
    }
    if (overflows) {
      t.due |= static_cast<uint8_t>(1u << i);
      t.shows |= (control & kTimerIrqEnable) != 0;
    }
    below = overflows;
  }
  t.second = static_cast<uint32_t>(second);
  return t;
}

// An overflow of timer 0 or 1 asks a FIFO that it clocks for a sound DMA while the FIFO holds fewer than
// four words; the DMA runs if its channel is set up for sound.
bool GbaIo::io_timer_overflow_starts_dma(uint8_t timers) const {
  if (!(timers & 3) || !apu) return false;
  const uint16_t soundcnt_h = reg16(kSoundcntH);
  auto dma_wanted = [&](uint16_t select_bit, int fifo, uint32_t channel) {
    const uint32_t select = (soundcnt_h & select_bit) ? 1 : 0;
    return ((timers >> select) & 1) && apu->apu_fifo_wants_dma(fifo) &&
           (reg16(dma_control_reg(channel)) & kDmaSoundSetup) == kDmaSoundSetup;
  };
  return dma_wanted(kFifoATimerSelect, 0, kFifoADmaChannel) || dma_wanted(kFifoBTimerSelect, 1, kFifoBDmaChannel);
}

uint32_t GbaIo::io_timer_cycles_to_seen_event() const {
  const TimerOverflows t = io_timer_overflows();
  return io_timer_overflow_seen(t.shows, t.due) ? t.first : t.second;
}

// One interrupt flag, FIFO step and possible sound DMA per overflow, however many fit in the step. A timer
// that clocks no FIFO takes all its overflows at once: the counter lands where overflow after overflow
// would leave it, and the interrupt flag is the same however often it is raised.
uint64_t GbaIo::timer_add_ticks(uint32_t timer, uint64_t ticks) {
  const uint32_t counter = timer_counter[timer];
  const uint32_t room = 0x10000u - counter;
  if (ticks < room) {
    timer_counter[timer] = static_cast<uint16_t>(counter + ticks);
    return 0;
  }
  if (!clocks_sound_fifo(*this, timer)) {
    const uint32_t period = 0x10000u - timer_reload[timer];
    const uint64_t beyond = ticks - room;
    timer_counter[timer] = static_cast<uint16_t>(timer_reload[timer] + beyond % period);
    if (timer_control[timer] & kTimerIrqEnable) io_raise_irq(static_cast<uint16_t>(kIrqTimer0 << timer));
    return 1 + beyond / period;
  }
  uint64_t overflows = 0;
  while (true) {
    const uint32_t left = 0x10000u - timer_counter[timer];
    if (ticks < left) {
      timer_counter[timer] = static_cast<uint16_t>(timer_counter[timer] + ticks);
      return overflows;
    }
    ++overflows;
    ticks -= left;
    timer_counter[timer] = timer_reload[timer];
    if (timer_control[timer] & kTimerIrqEnable) io_raise_irq(static_cast<uint16_t>(kIrqTimer0 << timer));
    clock_sound_fifos(*this, timer);
    if (ticks == 0) return overflows;
  }
}

}  // namespace gba
