/*
 * Checks how the I/O block's four timers count, overflow, cascade and set off interrupts and sound
 * DMA. The table tests put a timer state straight into a fresh GbaIo through place, ask for the
 * distance to an event or advance the clock, and compare the result with the case's numbers or
 * with a second run. Other tests start timers through register writes, where setting the enable
 * bit also loads the counter and clears the prescaler. The last ones go through the runtime's bus
 * functions, where cycles may still be pending, and through a guest program. Tests that involve
 * the sound FIFOs or DMA need a whole GbaBus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/bus.h"
#include "gba/io.h"
#include "io_guest_harness.h"
#include "runtime/memory.h"

namespace gba {
namespace {

constexpr uint32_t kIf = 0x202;
// The low two bits of a timer's control select the divisor: 0 counts every cycle, 1 every 64, 2
// every 256 and 3 every 1024. The cases below add them as plain numbers, so kEnable | 3 is a
// running timer at divisor 1024.
constexpr uint16_t kEnable = 0x80, kIrq = 0x40, kCountUp = 0x04;

// The cases list these fields by position and leave off the tail, so the member order matters. An
// empty {} is a stopped timer with all fields zero.
struct TimerSetup {
  uint16_t control = 0;
  uint16_t counter = 0;
  uint16_t reload = 0;
  // Cycles already gathered towards the next count, not the divisor. With divisor 1024 and 1000
  // here, the counter moves after 24 more cycles.
  uint32_t prescale = 0;
};

// Sets the fields directly instead of writing the registers, so nothing that a register write sets
// off happens: the counter keeps the case's value instead of being loaded from the reload, and the
// prescale count survives. The I/O register bytes are not filled in either.
void place(GbaIo& io, const TimerSetup (&timers)[4]) {
  for (int i = 0; i < 4; ++i) {
    io.timer_control[i] = timers[i].control;
    io.timer_counter[i] = timers[i].counter;
    io.timer_reload[i] = timers[i].reload;
    io.timer_prescale[i] = timers[i].prescale;
  }
}

// The distance for one timer is (0x10000 - counter) * divisor - prescale, and the smallest over
// the running prescaled timers wins. In "earliest of several" timer 0 needs 65536 * 256 cycles,
// timer 2 needs 256 and timer 3 needs 2 * 64 - 10 = 118. The result is at least 1, even when the
// gathered cycles already cover the need, and 0xFFFFFFFF when no timer can overflow by itself.
TEST(Timers, CyclesToTheNextPrescaledOverflow) {
  struct Case {
    const char* what;
    TimerSetup timers[4];
    uint32_t expected;
  };
  const Case cases[] = {
      {"nothing enabled", {{0, 0xFFFF}, {0, 0xFFFF}, {}, {}}, 0xFFFFFFFF},
      {"counter 0xFFFF, divisor 1024, 1000 accumulated", {{kEnable | 3, 0xFFFF, 0, 1000}, {}, {}, {}}, 24},
      {"only count-up timers",
       {{}, {kEnable | kCountUp, 0xFFFF}, {kEnable | kCountUp, 0xFFFF}, {kEnable | kCountUp}},
       0xFFFFFFFF},
      {"timer 0 ignores its count-up bit", {{kEnable | kCountUp, 0xFFF0}, {}, {}, {}}, 16},
      {"accumulated count already covers the need", {{kEnable | 1, 0xFFFF, 0, 64}, {}, {}, {}}, 1},
      {"full period at divisor 1024", {{kEnable | 3, 0}, {}, {}, {}}, 0x4000000},
      {"earliest of several", {{kEnable | 2, 0}, {}, {kEnable, 0xFF00}, {kEnable | 1, 0xFFFE, 0, 10}}, 118},
      {"stopped timer is no event", {{}, {0, 0xFFFF}, {kEnable | 1, 0xFFFF}, {}}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    place(io, c.timers);
    EXPECT_EQ(io.io_timer_cycles_to_event(), c.expected);
  }
}

// The same distance up to the first overflow that shows before the next catch-up: one that raises an
// interrupt, also through a count-up timer above that overflows with it, or whose FIFO asks for a sound DMA
// that is set up. Past one that does not, the next overflow of any prescaled timer.
TEST(Timers, CyclesToTheFirstOverflowThatShows) {
  // Most rows start at 0xFFF0 with reload 0xFFF8 at divisor 1: the first overflow comes after 16
  // cycles and the next one 8 later. An expected 16 therefore means that the first overflow shows,
  // and 24 that it was passed over. In the last row the first overflow needs 64 - 10 = 54 cycles
  // and the following period from 0xFFFE takes 2 * 64 = 128.
  struct Case {
    const char* what;
    TimerSetup timers[4];
    uint16_t soundcnt_h;
    // Control halfwords of DMA 1 and DMA 2; zero leaves the channel off.
    uint16_t dma1, dma2;
    uint32_t fifo_a_words, fifo_b_words;
    uint32_t expected;
  };
  constexpr uint16_t kSound = 0xB600;  // enabled, 32-bit, repeat, FIFO timing
  // A set bit makes the FIFO follow timer 1, a clear one timer 0. Rows with 0 in soundcnt_h
  // therefore have both FIFOs on timer 0.
  constexpr uint16_t kFifoAOn1 = 1u << 10, kFifoBOn1 = 1u << 14;
  const Case cases[] = {
      {"nothing enabled", {{0, 0xFFFF}, {}, {}, {}}, 0, 0, 0, 8, 8, 0xFFFFFFFF},
      {"interrupt", {{kEnable | kIrq, 0xFFF0, 0xFFF8}, {}, {}, {}}, 0, 0, 0, 8, 8, 16},
      {"no interrupt: the next overflow", {{kEnable, 0xFFF0, 0xFFF8}, {}, {}, {}}, 0, 0, 0, 8, 8, 24},
      {"another timer's first overflow comes sooner",
       {{kEnable, 0xFFF0, 0xFFF8}, {}, {kEnable, 0xFFEC}, {}}, 0, 0, 0, 8, 8, 20},
      {"the seen one is the later timer", {{kEnable, 0xFFF0}, {}, {kEnable | kIrq, 0xFFEC}, {}}, 0, 0, 0, 8, 8, 20},
      {"two timers at once, one with its interrupt",
       {{kEnable, 0xFFF0}, {kEnable | kIrq, 0xFFF0}, {}, {}}, 0, 0, 0, 8, 8, 16},
      {"count-up timer above at 0xFFFF with its interrupt",
       {{kEnable, 0xFFF0, 0xFFF8}, {kEnable | kCountUp | kIrq, 0xFFFF}, {}, {}}, 0, 0, 0, 8, 8, 16},
      {"count-up timer above at 0xFFFE",
       {{kEnable, 0xFFF0, 0xFFF8}, {kEnable | kCountUp | kIrq, 0xFFFE}, {}, {}}, 0, 0, 0, 8, 8, 24},
      {"two count-up timers, the upper with its interrupt",
       {{kEnable, 0xFFF0, 0xFFF8}, {kEnable | kCountUp, 0xFFFF}, {kEnable | kCountUp | kIrq, 0xFFFF}, {}}, 0, 0,
       0, 8, 8, 16},
      {"stopped timer between", {{kEnable, 0xFFF0, 0xFFF8}, {0, 0xFFFF}, {kEnable | kCountUp | kIrq, 0xFFFF}, {}}, 0,
       0, 0, 8, 8, 24},
      {"FIFO A asks for sound DMA 1", {{kEnable, 0xFFF0, 0xFFF8}, {}, {}, {}}, 0, kSound, 0, 3, 8, 16},
      {"FIFO A holds four words", {{kEnable, 0xFFF0, 0xFFF8}, {}, {}, {}}, 0, kSound, 0, 4, 8, 24},
      {"sound DMA 1 off", {{kEnable, 0xFFF0, 0xFFF8}, {}, {}, {}}, 0, 0, kSound, 3, 8, 24},
      {"FIFO A follows timer 1", {{kEnable, 0xFFF0, 0xFFF8}, {}, {}, {}}, kFifoAOn1, kSound, 0, 3, 8, 24},
      {"FIFO B asks for sound DMA 2 on timer 1",
       {{}, {kEnable, 0xFFF0, 0xFFF8}, {}, {}}, kFifoBOn1, 0, kSound, 8, 0, 16},
      {"FIFO B asks, sound DMA 2 for a 16-bit unit", {{}, {kEnable, 0xFFF0, 0xFFF8}, {}, {}}, kFifoBOn1, 0, 0xB200,
       8, 0, 24},
      {"FIFO A on timer 1, clocked by a count-up overflow",
       {{kEnable, 0xFFF0, 0xFFF8}, {kEnable | kCountUp, 0xFFFF}, {}, {}}, kFifoAOn1, kSound, 0, 0, 8, 16},
      {"timers 2 and 3 clock no FIFO", {{}, {}, {kEnable, 0xFFF0, 0xFFF8}, {}}, 0, kSound, kSound, 0, 0, 24},
      {"prescale count past the need", {{kEnable | 0, 0xFFF0, 0xFFF8, 100}, {}, {}, {}}, 0, 0, 0, 8, 8, 1},
      {"the next overflow at divisor 64", {{kEnable | 1, 0xFFFF, 0xFFFE, 10}, {}, {}, {}}, 0, 0, 0, 8, 8, 54 + 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The FIFO contents belong to the bus's apu, so a bare GbaIo would not do here.
    auto bus = std::make_unique<GbaBus>();
    GbaIo& io = bus->io;
    // Has to come before the fills below, since a FIFO reset empties what is queued.
    io.io_write16(0x082, static_cast<uint16_t>(c.soundcnt_h | 0x8800));  // both FIFOs reset
    // Each 32-bit write queues four bytes. Three words left make the FIFO ask for data at the
    // overflow, four do not.
    for (uint32_t i = 0; i < c.fifo_a_words; ++i) io.io_write32(0x0A0, i);
    for (uint32_t i = 0; i < c.fifo_b_words; ++i) io.io_write32(0x0A4, i);
    // Source and destination stay unset: the test asks for a distance and never ticks, so no
    // transfer runs.
    io.io_write16(0x0C6, c.dma1);
    io.io_write16(0x0D2, c.dma2);
    place(io, c.timers);
    EXPECT_EQ(io.io_timer_cycles_to_seen_event(), c.expected);
  }
}

// A tick adds the cycles to the prescale count, divides by the divisor and keeps the remainder. At
// divisor 1024, 100 + 5000 = 5100 gives 4 counts and leaves 1004, so 0x10 becomes 0x14. Past an
// overflow the rest continues from the reload: 0xFFFE plus 5 overflows after 2 and ends at 0x1000
// + 3.
TEST(Timers, TickCountsThroughThePrescalerAndReloads) {
  struct Case {
    const char* what;
    TimerSetup timer;
    uint32_t cycles;
    uint16_t counter;
    uint32_t prescale;
    // Given as timer 0's flag; the check shifts it to the timer under test.
    uint16_t irq;
  };
  const Case cases[] = {
      {"divisor 1", {kEnable, 0, 0, 0}, 100, 100, 0, 0},
      {"divisor 64 short of a tick", {kEnable | 1, 5, 0, 10}, 53, 5, 63, 0},
      {"divisor 64 completes a tick", {kEnable | 1, 5, 0, 63}, 1, 6, 0, 0},
      {"divisor 256", {kEnable | 2, 0, 0, 0}, 1000, 3, 232, 0},
      {"divisor 1024", {kEnable | 3, 0x10, 0, 100}, 5000, 0x14, 1004, 0},
      {"exact overflow lands on the reload", {kEnable | kIrq, 0xFFFE, 0x1234, 0}, 2, 0x1234, 0, kIrqTimer0},
      {"overflow and beyond", {kEnable | kIrq, 0xFFFE, 0x1000, 0}, 5, 0x1003, 0, kIrqTimer0},
      {"reload 0xFFFF overflows every cycle", {kEnable | kIrq, 0xFFFF, 0xFFFF, 0}, 5, 0xFFFF, 0, kIrqTimer0},
      {"no interrupt without its enable", {kEnable, 0xFFFF, 0x8000, 0}, 1, 0x8000, 0, 0},
      {"stopped timer keeps its counter", {kIrq, 0xFFFF, 0, 7}, 100000, 0xFFFF, 7, 0},
      {"timer 0 counts from the prescaler whatever bit 2 says", {kEnable | kCountUp, 0, 0, 0}, 9, 9, 0, 0},
  };
  // Each timer alone, the others stopped; bit 2 makes timers 1-3 count up, so that case is timer 0's.
  for (const Case& c : cases) {
    for (uint32_t slot = 0; slot < 4; ++slot) {
      if (slot != 0 && (c.timer.control & kCountUp)) continue;
      SCOPED_TRACE(testing::Message() << c.what << ", timer " << slot);
      GbaIo io;
      TimerSetup timers[4] = {};
      timers[slot] = c.timer;
      place(io, timers);
      io.io_timers_tick(c.cycles);
      EXPECT_EQ(io.timer_counter[slot], c.counter);
      EXPECT_EQ(io.timer_prescale[slot], c.prescale);
      // The four timer flags are neighbouring bits, so shifting timer 0's flag by the slot gives
      // this timer's flag, and an expected 0 stays 0. Comparing the whole register also catches a
      // flag raised for another timer.
      EXPECT_EQ(io.reg16(kIf), c.irq << slot);
      // The register bytes follow a timer that advanced.
      if ((c.timer.control & kEnable) && c.counter != c.timer.counter) {
        // The counter halfwords lie four bytes apart. A timer that did not move is left out
        // because place never wrote its register bytes.
        EXPECT_EQ(io.reg16(0x100 + 4 * slot), c.counter);
      }
    }
  }
}

// One step can hold several overflows, and a count-up timer must advance by their number, not by
// one. With three below, 0xFFFE goes to 0xFFFF, overflows to the reload 0x8000 and ends at 0x8001.
// The carry passes from one timer to the next directly above it, so a stopped timer ends the chain
// even when its counter stands at 0xFFFF.
TEST(Timers, CountUpTimersFollowTheOverflowsBelow) {
  struct Case {
    const char* what;
    TimerSetup timers[4];
    uint32_t cycles;
    uint16_t counters[4];
    uint16_t irq;
  };
  const Case cases[] = {
      {"above a stopped timer nothing moves",
       {{0, 0xFFFF, 0xFFFF}, {kEnable | kCountUp, 0x10}, {}, {}},
       100000,
       {0xFFFF, 0x10, 0, 0},
       0},
      {"three overflows below advance by three and overflow within the step",
       {{kEnable | kIrq, 0xFFFF, 0xFFFF}, {kEnable | kCountUp | kIrq, 0xFFFE, 0x8000}, {}, {}},
       3,
       {0xFFFF, 0x8001, 0, 0},
       kIrqTimer0 | kIrqTimer1},
      {"a chain carries one overflow to the top",
       {{kEnable, 0xFFFF, 0},
        {kEnable | kCountUp | kIrq, 0xFFFF, 0},
        {kEnable | kCountUp | kIrq, 0xFFFF, 0},
        {kEnable | kCountUp, 0x41}},
       1,
       {0, 0, 0, 0x42},
       kIrqTimer1 | kIrqTimer2},
      {"a prescaled timer above runs on its own",
       {{kEnable, 0xFFFF, 0}, {kEnable | 1, 0, 0, 0}, {}, {}},
       128,
       {127, 2, 0, 0},
       0},
      {"a stopped timer in the chain cuts it",
       {{kEnable, 0xFFFF, 0}, {kCountUp, 0xFFFF}, {kEnable | kCountUp, 5}, {}},
       10,
       {9, 0xFFFF, 5, 0},
       0},
      {"an overflow below a stopped timer never reaches the running timer above it",
       {{kEnable | kIrq, 0xFFFF, 0xFFFF}, {kCountUp, 0xFFFF}, {kEnable | kCountUp | kIrq, 0xFFFF}, {}},
       2,
       {0xFFFF, 0xFFFF, 0xFFFF, 0},
       kIrqTimer0},
      {"two stopped timers between an overflowing timer and a count-up timer",
       {{kEnable, 0xFFFF, 0xFFF0}, {}, {}, {kEnable | kCountUp, 7}},
       1,
       {0xFFF0, 0, 0, 7},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    place(io, c.timers);
    io.io_timers_tick(c.cycles);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(io.timer_counter[i], c.counters[i]) << "timer " << i;
    EXPECT_EQ(io.reg16(kIf), c.irq);
  }
}

TEST(Timers, RegisterBytesShowTheReloadUntilTheTimerAdvances) {
  GbaIo io;
  io.io_write16(0x104, 0xFF00);
  // Setting the enable bit loads the counter from the reload written just before, so 0x10 ticks at
  // divisor 1 lead to 0xFF10.
  io.io_write16(0x106, kEnable);
  io.io_timers_tick(0x10);
  EXPECT_EQ(io.io_read16(0x104), 0xFF10);
  io.io_write16(0x104, 0x1234);  // reload only: the running counter is untouched
  EXPECT_EQ(io.io_read16(0x104), 0xFF10);
  EXPECT_EQ(io.io_read8(0x104), 0x34);
  // The upper half is the control register with its enable bit, the lower half the running count
  // and not the reload just written.
  EXPECT_EQ(io.io_read32(0x104), 0x0080FF10u);
  io.io_timers_tick(1);
  EXPECT_EQ(io.io_read8(0x104), 0x11);
  EXPECT_EQ(io.io_read8(0x105), 0xFF);
  // The counter stands at 0xFF11, and 0xFF11 + 0xEF is exactly 0x10000: the overflow falls on the
  // last cycle and leaves the bare reload.
  io.io_timers_tick(0xEF);  // overflow takes the new reload
  EXPECT_EQ(io.io_read16(0x104), 0x1234);

  // Stopping freezes the counter; restarting reloads it and restarts the prescaler.
  io.io_write16(0x106, 0x0001);
  io.io_timers_tick(1000);
  EXPECT_EQ(io.io_read16(0x104), 0x1234);
  // Plants a partial count, so that the zero checked below proves that the restart cleared it.
  io.timer_prescale[1] = 30;
  io.io_write16(0x104, 0x0100);
  // The enable bit goes from clear to set here, which is what loads 0x0100 into the counter; the
  // same reload written to a running timer would wait for the overflow.
  io.io_write16(0x106, kEnable | 1);
  EXPECT_EQ(io.io_read16(0x104), 0x0100);
  EXPECT_EQ(io.timer_prescale[1], 0u);
}

// One step over many cycles against one cycle at a time, as a clock with the smallest chunks would run
// them: counters, prescalers, interrupt flags and the FIFO bytes taken come out the same.
TEST(Timers, ALongStepEndsWhereSingleCyclesEnd) {
  struct Case {
    const char* what;
    TimerSetup timers[4];
    uint16_t soundcnt_h;
    uint32_t cycles;
  };
  // The cycle counts are long enough for many periods. Timer 0 at a period of 8 overflows 62 times
  // in 500 cycles, more than the 32 bytes queued in FIFO A, so the run also passes the point where
  // the FIFO is empty. In the full-range case the second overflow comes 65536 cycles after the
  // first.
  const Case cases[] = {
      {"short period with its interrupt", {{kEnable | kIrq, 0xFFF0, 0xFFF0}, {}, {}, {}}, 0, 1000},
      {"reload 0xFFFF under a count-up chain",
       {{kEnable, 0xFFFF, 0xFFFF},
        {kEnable | kCountUp | kIrq, 0xFFF0, 0xFF00},
        {kEnable | kCountUp | kIrq, 0xFFFE, 0xFFFD},
        {}},
       0,
       5000},
      {"many overflows at divisor 64", {{kEnable | 1 | kIrq, 0xFFFE, 0xFFFA, 30}, {}, {}, {}}, 0, 20000},
      {"cascade reaching timer 3",
       {{kEnable | 2, 0xFF00, 0xFFC0, 5},
        {kEnable | kCountUp, 0xFFFF, 0xFFFE},
        {kEnable | kCountUp, 0xFFFF, 0xFFFF},
        {kEnable | kCountUp | kIrq, 0xFFF0, 0xFFF0}},
       0,
       70000},
      {"full-range reload",
       {{kEnable | kIrq, 0xFFFF, 0}, {kEnable | kCountUp | kIrq, 0xFFFF, 0}, {}, {}},
       0,
       70000},
      {"timer 0 clocks FIFO A", {{kEnable | kIrq, 0xFFF8, 0xFFF8}, {}, {}, {}}, 0x0300, 500},
      {"timer 1 clocks FIFO B, timer 0 runs free",
       {{kEnable | kIrq, 0xFFFD, 0xFFFD}, {kEnable | kCountUp, 0xFFFE, 0xFFFE}, {}, {}},
       0x7000,
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto whole = std::make_unique<GbaBus>();
    auto single = std::make_unique<GbaBus>();
    // Both buses get the same registers, FIFO words and timers, so a difference afterwards comes
    // from the step size alone. No DMA is set up, so the FIFOs drain without a refill.
    for (GbaBus* bus : {whole.get(), single.get()}) {
      bus->io.io_write16(0x082, c.soundcnt_h);
      for (uint32_t w = 0; w < 8; ++w) bus->io.io_write32(0x0A0, 0x04030201u * (w + 1));
      for (uint32_t w = 0; w < 8; ++w) bus->io.io_write32(0x0A4, 0x80706050u + w);
      place(bus->io, c.timers);
    }
    whole->io.io_timers_tick(c.cycles);
    for (uint32_t i = 0; i < c.cycles; ++i) single->io.io_timers_tick(1);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(whole->io.timer_counter[t], single->io.timer_counter[t]) << "timer " << t;
      EXPECT_EQ(whole->io.timer_prescale[t], single->io.timer_prescale[t]) << "timer " << t;
      EXPECT_EQ(whole->io.reg16(0x100 + 4 * t), single->io.reg16(0x100 + 4 * t)) << "timer " << t;
    }
    EXPECT_EQ(whole->io.reg16(kIf), single->io.reg16(kIf));
    EXPECT_EQ(whole->apu.fifo_a.count, single->apu.fifo_a.count);
    EXPECT_EQ(whole->apu.fifo_a.bytes_left, single->apu.fifo_a.bytes_left);
    EXPECT_EQ(whole->apu.fifo_b.count, single->apu.fifo_b.count);
    EXPECT_EQ(whole->apu.fifo_b.bytes_left, single->apu.fifo_b.bytes_left);
  }
}

TEST(Timers, ThirtyTwoBitWriteStartsFromTheReloadItStores) {
  GbaIo io;
  // The low half is the reload and the high half the control. The reload has to be stored before
  // the enable bit takes effect, or the counter would start from the old reload instead of 0xFFF0.
  io.io_write32(0x108, (static_cast<uint32_t>(kEnable | kIrq) << 16) | 0xFFF0);
  EXPECT_EQ(io.timer_counter[2], 0xFFF0);
  EXPECT_EQ(io.io_timer_cycles_to_event(), 16u);
  io.io_timers_tick(16);
  EXPECT_EQ(io.reg16(kIf), kIrqTimer2);
  EXPECT_EQ(io.timer_counter[2], 0xFFF0);
}

// Records the order of the bus's writes to the sound FIFOs.
class FifoWriteLog : public BusWriteObserver {
 public:
  uint8_t on_write(uint8_t, uint64_t, uint32_t address, uint8_t width, uint32_t, uint32_t) override {
    // The width goes into the top four bits, which are zero in both addresses: a 4-byte write to
    // 0x040000A0 is logged as 0x440000A0. One number then checks target, width and order.
    if (address == 0x040000A0 || address == 0x040000A4) writes.push_back(address | (width << 28));
    return 0;
  }
  void on_io_read(uint32_t) override {}
  std::vector<uint32_t> writes;
};

TEST(Timers, OverflowFeedsTheFifosThatSelectItAndRunsTheirDmaInChannelOrder) {
  auto bus = std::make_unique<GbaBus>();
  // The DMA that an overflow starts inside io_timers_tick moves its data through this pointer, so
  // it is set before the first tick.
  bus->io.dma_bus = bus.get();
  FifoWriteLog log;
  bus->write_observer = &log;
  GbaIo& io = bus->io;
  // FIFO A and B both clocked by timer 1; sound DMA 1 feeds A, DMA 2 feeds B.
  io.io_write16(0x082, (1u << 10) | (1u << 14));
  io.io_write32(0x0BC, 0x02000000);
  io.io_write32(0x0C0, 0x040000A0);
  io.io_write16(0x0C6, 0xB600);  // enable, 32-bit, repeat, FIFO timing
  io.io_write32(0x0C8, 0x02000100);
  io.io_write32(0x0CC, 0x040000A4);
  io.io_write16(0x0D2, 0xB600);
  // Drops anything logged during setup, so that the log holds just what the ticks below cause.
  log.writes.clear();

  io.io_write16(0x100, 0xFFFF);
  io.io_write16(0x102, kEnable);  // timer 0 overflows every cycle but feeds no FIFO
  io.io_timers_tick(3);
  EXPECT_TRUE(log.writes.empty());
  EXPECT_EQ(io.dma_runs[1] + io.dma_runs[2], 0u);

  // Timer 0 is stopped so that the next tick has a single source of overflows, timer 1.
  io.io_write16(0x102, 0);
  io.io_write16(0x104, 0xFFFF);
  io.io_write16(0x106, kEnable);
  io.io_timers_tick(1);
  // One request moves four words to a fixed address, and DMA 1 finishes its four before DMA 2
  // begins.
  const std::vector<uint32_t> expected = {0x440000A0, 0x440000A0, 0x440000A0, 0x440000A0,
                                          0x440000A4, 0x440000A4, 0x440000A4, 0x440000A4};
  EXPECT_EQ(log.writes, expected);
  EXPECT_EQ(io.dma_runs[1], 1u);
  EXPECT_EQ(io.dma_runs[2], 1u);
  // Four words of four bytes move the source on by 0x10.
  EXPECT_EQ(io.dma_src[1], 0x02000010u);
  EXPECT_EQ(io.dma_src[2], 0x02000110u);
  // The log is destroyed before the bus, which was declared earlier, so the bus must not keep a
  // pointer to it.
  bus->write_observer = nullptr;
}

// A sound DMA run by timer 0's overflow that starts timer 1 as a count-up timer: timer 1 counts that
// overflow in the same step.
TEST(Timers, ATimerStartedBySoundDmaOnAnOverflowCountsItAtOnce) {
  auto bus = std::make_unique<GbaBus>();
  bus->io.dma_bus = bus.get();
  GbaIo& io = bus->io;
  // A sound DMA moves four words to one address, so the same word is stored four times: reload
  // 0xFFF0 in the low half and control 0x84 in the high half. Whichever copy lands last, timer 1
  // has the same setting.
  for (uint32_t i = 0; i < 4; ++i) bus->write32(0x02000000 + 4 * i, 0xFFF0u | uint32_t{kEnable | kCountUp} << 16);
  io.io_write32(0x0BC, 0x02000000);
  io.io_write32(0x0C0, 0x04000104);  // TM1CNT
  io.io_write16(0x0C6, 0xB600);      // enable, 32-bit, repeat, FIFO timing
  io.io_write16(0x100, 0xFFFF);
  io.io_write16(0x102, kEnable);  // FIFO A follows timer 0
  io.io_timers_tick(1);
  ASSERT_EQ(io.dma_runs[1], 1u);
  EXPECT_EQ(io.timer_control[1], kEnable | kCountUp);
  // The start loads 0xFFF0, and the overflow that ran the DMA adds one.
  EXPECT_EQ(io.timer_counter[1], 0xFFF1);
}

using TimerRuntimeTest = test_support::RuntimeFixture;

// The bus entry points catch pending cycles up before an I/O read, so a counter read is exact at any
// cycle, whether or not an event has run the catch-up since.
TEST_F(TimerRuntimeTest, CounterReadThroughTheBusIsCurrentAtEveryCycle) {
  bus_write_u16(0x04000100, 0xFF00);
  bus_write_u16(0x04000102, kEnable);  // 256 cycles a period
  bus_write_u16(0x04000106, kEnable | 1);
  const uint64_t start = g_runtime_cycles;
  // A fixed seed makes the steps irregular but the same on each run, so a failure can be repeated.
  // Each step is 1 to 97 cycles.
  uint32_t seed = 12345;
  int reads_with_cycles_pending = 0;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    runtime_tick(1 + (seed >> 16) % 97);
    // Taken before the reads, since the first read catches the pending cycles up.
    if (g_runtime_pending_cycles != 0) ++reads_with_cycles_pending;
    const uint64_t elapsed = g_runtime_cycles - start;
    // Timer 0 runs from 0xFF00 and returns there every 256 cycles: after 300 cycles it reads
    // 0xFF00 + 44 = 0xFF2C. Timer 1 gains one count per 64 cycles from 0.
    ASSERT_EQ(bus_read_u16(0x04000100), 0xFF00 + elapsed % 256) << "after " << elapsed << " cycles";
    ASSERT_EQ(bus_read_u16(0x04000104), (elapsed / 64) & 0xFFFF) << "after " << elapsed << " cycles";
  }
  // Without enough reads made while cycles were pending, the loop would pass without testing the
  // catch-up.
  EXPECT_GT(reads_with_cycles_pending, 1000);
  expect_clock_accounted();
}

using TimerGuestTest = test_support::IoGuestTest;

TEST_F(TimerGuestTest, InterruptsAndCascadeInAGuestProgram) {
  test_support::expect_passed(run_cart("io_timers"));
  // Makes sure that interrupts were really taken, besides the program's own verdict.
  EXPECT_GE(g_runtime_irq_entries, 2u);
}

}  // namespace
}  // namespace gba
