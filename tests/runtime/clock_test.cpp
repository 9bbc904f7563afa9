#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "support/runtime_fixture.h"

namespace {

using namespace test_support;

constexpr uint32_t kIe = 0x200, kIf = 0x202, kIme = 0x208, kDispstat = 0x004;

class ClockTest : public RuntimeFixture {
 protected:
  // One tick, then the hardware brought level with the clock and the next event scheduled.
  void settle() {
    runtime_tick(1);
    runtime_flush_pending(bus.get(), ppu.get());
    reschedule_events(bus.get(), ppu.get());
  }
  // A fresh machine, settled, for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
    settle();
  }
  // The same, with the PPU put at a line and dot.
  void fresh_at(uint32_t line, uint32_t dot) {
    fresh();
    ppu->line = line;
    ppu->dot = dot;
    ppu->cycle_remainder = 0;
  }
};

// Counts the lines the clock renders, and on which lines.
struct LineCounter : gba::PpuHook {
  std::vector<uint32_t> lines;
  void on_line(gba::GbaPpu&, uint32_t line, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
               const uint8_t*) override {
    lines.push_back(line);
  }
  void on_frame_presented() override {}
};

TEST_F(ClockTest, TickOfZeroChangesNothing) {
  settle();
  runtime_tick(5);
  const uint64_t cycles = g_runtime_cycles, pending = g_runtime_pending_cycles, events = g_runtime_event_count;
  const int64_t countdown = g_runtime_event_countdown;
  const uint32_t dot = ppu->dot;
  runtime_tick(0);
  EXPECT_EQ(g_runtime_cycles, cycles);
  EXPECT_EQ(g_runtime_pending_cycles, pending);
  EXPECT_EQ(g_runtime_event_countdown, countdown);
  EXPECT_EQ(g_runtime_event_count, events);
  EXPECT_EQ(ppu->dot, dot);
}

TEST_F(ClockTest, WithoutBusOrPpuTheClockStandsStill) {
  attach_ppu(nullptr);
  runtime_tick(100);
  runtime_resync();
  EXPECT_EQ(g_runtime_cycles, 0u);
  attach_ppu(ppu.get());
  attach_runtime(nullptr);
  runtime_tick(100);
  EXPECT_EQ(g_runtime_cycles, 0u);
  EXPECT_EQ(ppu_cycles(), 0u);
}

TEST_F(ClockTest, CatchUpRunsExactlyWhenTheCountdownReachesZero) {
  struct Case {
    int64_t countdown;
    uint32_t tick;
    bool catches_up;
  };
  const Case cases[] = {{5, 5, true}, {6, 5, false}, {5, 6, true}, {1, 1, true}, {2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "countdown " << c.countdown << " tick " << c.tick);
    settle();
    g_runtime_event_countdown = c.countdown;
    const uint64_t events = g_runtime_event_count;
    const uint64_t hardware = ppu_cycles();
    runtime_tick(c.tick);
    EXPECT_EQ(g_runtime_event_count - events, c.catches_up ? 1u : 0u);
    EXPECT_EQ(ppu_cycles() - hardware, c.catches_up ? c.tick : 0u);
    EXPECT_EQ(g_runtime_pending_cycles, c.catches_up ? 0u : c.tick);
    expect_clock_accounted();
    runtime_flush_pending(bus.get(), ppu.get());
    reschedule_events(bus.get(), ppu.get());
  }
}

// The end of a sound batch stops the countdown only where its moment can be seen: while the CPU is halted
// (its steps run from one countdown to the next) and while the shadow mixer, which reads guest memory as
// it mixes, is armed. Otherwise the next catch-up makes the batch. So with line ends: a running CPU's
// countdown goes on from one picture line's HBlank to the next one's, unless the VCount interrupt asks
// for the line between.
TEST_F(ClockTest, CountdownStopsAtEveryHardwareEventThatCanBeSeen) {
  struct Case {
    const char* name;
    bool halted;
    bool shadow;
    uint16_t dispstat;
    int64_t after_hblank;
  };
  const Case cases[] = {
      {"running", false, false, 0x0000, 1232},        // line 1's HBlank
      {"halted", true, false, 0x0000, 1024 - 1008},   // the sound batch at cycle 1,024
      {"shadow armed", false, true, 0x0000, 1024 - 1008},
      {"running, VCount interrupt for line 1", false, false, 0x0120, 1232 - 1008},  // the line's end
      {"running, VCount flag for line 1 without its interrupt", false, false, 0x0100, 1232},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    set_io16(kDispstat, c.dispstat);
    set_io16(0x000, 0x0100);  // BG0 on: the picture's lines are drawn from VRAM at their HBlank
    bus->io.halt_requested = c.halted;
    bus->apu.shadow_armed = c.shadow ? 1 : 0;
    reschedule_events(bus.get(), ppu.get());
    // From dot 1 of line 0 the next PPU event is HBlank at dot 252; the sound batch at 1,024 comes later.
    EXPECT_EQ(g_runtime_event_countdown, 4 * 252 - 1);
    runtime_tick(4 * 252 - 2);
    EXPECT_EQ(ppu_cycles(), 1u);
    runtime_tick(1);
    EXPECT_EQ(ppu->dot, 252u);
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
    EXPECT_EQ(g_runtime_event_countdown, c.after_hblank);
    bus->apu.shadow_armed = 0;
  }
}

// An HBlank start below the picture renders nothing and starts no DMA, and a line's end other than
// VBlank's start and the frame's wrap only moves what DISPSTAT and VCOUNT read: with their interrupts off
// and the CPU running the countdown goes on to the next event seen. On the picture's lines HBlank
// stops it; so do the interrupts DISPSTAT enables, and every event while halted.
TEST_F(ClockTest, PpuEventsStopTheCountdownOnlyWhereSeen) {
  struct Case {
    const char* name;
    uint32_t line;
    uint32_t dot;
    uint16_t dispstat;
    bool halted;
    bool shadow;
    int64_t countdown;
  };
  const int64_t to_hblank = (252 - 10) * 4, to_line_end = (308 - 10) * 4, to_batch = 1024 - 1;
  const int64_t past_hblank_to_line_end = (308 - 260) * 4;
  auto to_line = [&](uint32_t from, uint32_t to) { return to_line_end + ((to + 228 - from - 1) % 228) * 1232; };
  const Case cases[] = {
      {"below the picture", 200, 10, 0x0000, false, false, to_line(200, 0)},
      {"below the picture, VBlank and VCount interrupts on", 200, 10, 0x0028, false, false, to_line(200, 0)},
      {"below the picture, HBlank interrupt on", 200, 10, 0x0010, false, false, to_hblank},
      {"below the picture, halted", 200, 10, 0x0000, true, false, to_hblank},
      {"below the picture, shadow armed", 200, 10, 0x0000, false, true, to_batch},
      {"first line below the picture", 160, 10, 0x0000, false, false, to_line(160, 0)},
      {"last line of the frame", 227, 10, 0x0000, false, false, to_line_end},
      {"last line of the picture", 159, 10, 0x0000, false, false, to_hblank},
      {"in the picture", 100, 10, 0x0000, false, false, to_hblank},
      {"in the picture, past HBlank", 100, 260, 0x0000, false, false, past_hblank_to_line_end + 1008},
      {"in the picture, past HBlank, halted", 100, 260, 0x0000, true, false, past_hblank_to_line_end},
      {"last line of the picture, past HBlank", 159, 260, 0x0000, false, false, past_hblank_to_line_end},
      {"below the picture, past HBlank, HBlank interrupt on", 200, 260, 0x0010, false, false,
       past_hblank_to_line_end + 1008},
      {"below the picture, VCount interrupt for line 210", 200, 10, 0xD220, false, false, to_line(200, 210)},
      {"below the picture, VCount interrupt for its own line", 200, 10, 0xC820, false, false, to_line(200, 0)},
      {"in the picture, VCount interrupt for the next line", 100, 260, 0x6520, false, false,
       past_hblank_to_line_end},
      {"VCount setting past the frame", 200, 10, 0xF020, false, false, to_line(200, 0)},
      {"dot set past the line", 100, 400, 0x0000, false, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_at(c.line, c.dot);
    set_io16(kDispstat, c.dispstat);
    set_io16(0x000, 0x0100);  // BG0 on: the picture's lines are drawn from VRAM at their HBlank
    bus->io.halt_requested = c.halted;
    bus->apu.shadow_armed = c.shadow ? 1 : 0;
    reschedule_events(bus.get(), ppu.get());
    EXPECT_EQ(g_runtime_event_countdown, c.countdown);
    bus->apu.shadow_armed = 0;
  }
}

// A picture line drawn from the display registers and colour 0 alone (no layer or window on, or forced
// blank) waits for the next catch-up unless a hook watches the lines, margins widen them, an HBlank DMA
// starts there or the CPU is halted: the countdown goes on to VBlank's start.
TEST_F(ClockTest, PictureLinesDrawnFromTheRegistersWaitForTheNextCatchUp) {
  struct Case {
    const char* name;
    uint16_t dispcnt;
    uint16_t dma0_control;
    bool hook;
    bool margins;
    bool halted;
    uint32_t line;
    int64_t countdown;
  };
  const int64_t to_hblank = (252 - 10) * 4, to_line_end = (308 - 10) * 4;
  auto to_line = [&](uint32_t from, uint32_t to) { return to_line_end + ((to + 228 - from - 1) % 228) * 1232; };
  const Case cases[] = {
      {"backdrop alone", 0x0000, 0, false, false, false, 100, to_line(100, 160)},
      {"backdrop alone, mode 3", 0x0003, 0, false, false, false, 0, to_line(0, 160)},
      {"forced blank with every layer on", 0xFF80, 0, false, false, false, 100, to_line(100, 160)},
      {"a background on", 0x0100, 0, false, false, false, 100, to_hblank},
      {"sprites on", 0x1000, 0, false, false, false, 100, to_hblank},
      {"window 0 on", 0x2000, 0, false, false, false, 100, to_hblank},
      {"sprite window on", 0x8000, 0, false, false, false, 100, to_hblank},
      {"HBlank DMA", 0x0000, 0xA000, false, false, false, 100, to_hblank},
      {"HBlank DMA, forced blank", 0x0080, 0xA000, false, false, false, 100, to_hblank},
      {"VBlank DMA", 0x0000, 0x9000, false, false, false, 100, to_line(100, 160)},
      {"HBlank timing, not enabled", 0x0000, 0x2000, false, false, false, 100, to_line(100, 160)},
      {"a hook on the lines", 0x0000, 0, true, false, false, 100, to_hblank},
      {"margins", 0x0000, 0, false, true, false, 100, to_hblank},
      {"halted", 0x0000, 0, false, false, true, 100, to_hblank},
      {"below the picture", 0x0000, 0, false, false, false, 200, to_line(200, 0)},
  };
  LineCounter counter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_at(c.line, 10);
    set_io16(0x000, c.dispcnt);
    bus->io.set_reg16(0x0BA, c.dma0_control);
    ppu->hook = c.hook ? &counter : nullptr;
    if (c.margins) ppu->ppu_set_margins(8, 8, 0, 0);
    bus->io.halt_requested = c.halted;
    reschedule_events(bus.get(), ppu.get());
    EXPECT_EQ(g_runtime_event_countdown, c.countdown);
    ppu->hook = nullptr;
  }
}

// A palette write on the clock's first cycle of a passed line's HBlank comes after the line is drawn, as
// the settle of the tick that reached it would have drawn it; one cycle earlier it comes before.
TEST_F(ClockTest, APaletteWriteAtAPassedHBlankFollowsTheLine) {
  for (const int offset : {-2, -1, 0, 1}) {
    SCOPED_TRACE(offset);
    fresh();  // clock and hardware at cycle 1 of line 0; its HBlank at cycle 1,008
    bus_write_u16(0x05000000, 0x001F);
    runtime_tick(static_cast<uint32_t>(1008 - 1 + offset));
    ASSERT_GT(g_runtime_pending_cycles, 0u);
    bus_write_u16(0x05000000, 0x7C00);
    runtime_tick(2 * gba::kCyclesPerLine);
    runtime_flush_pending(bus.get(), ppu.get());
    ppu->complete_render_target();
    const bool drawn_before = std::memcmp(ppu->render_target.data(), ppu->render_target.data() + 720, 720) != 0;
    EXPECT_EQ(drawn_before, offset >= 0);
  }
}

// Lines left to the next catch-up come out as if drawn at their HBlank: register writes catch up first,
// and so does a palette write once such a line's HBlank has begun. A run of ticks and guest writes
// (palette, VRAM, DISPCNT, blending, an HBlank DMA into colour 0 turned on and off) draws every row and
// presents every frame as the same run brought level with the clock after every step, and keeps the same
// clock.
TEST_F(ClockTest, LinesLeftToTheNextCatchUpAreDrawnAsAtTheirHBlank) {
  struct Trace {
    std::vector<uint64_t> cycles;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> last;
    uint64_t catch_ups = 0;
  };
  auto run = [&](bool level_each_step) {
    fresh();
    for (uint32_t i = 0; i < 16; ++i) bus_write_u16(0x05000000 + 2 * i, static_cast<uint16_t>(0x1234 * i + 0x21));
    for (uint32_t i = 0; i < 64; ++i) bus_write_u16(0x02000000 + 2 * i, static_cast<uint16_t>(0x0421 * i));
    bus_write_u32(0x040000B0, 0x02000000);
    bus_write_u32(0x040000B4, 0x05000000);
    bus_write_u16(0x040000B8, 1);
    bus_write_u16(0x04000050, 0x00A0);  // brighten the backdrop
    Trace t;
    uint32_t seed = 97;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    uint64_t presented = vblank_starts;
    const uint64_t events = g_runtime_event_count;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t r = next();
      switch ((r >> 4) % 12) {
        case 0:
          bus_write_u16(0x05000000 + ((r >> 8) & 6), static_cast<uint16_t>(r >> 16));
          break;
        case 1:
          bus_write_u32(0x05000000, r);
          break;
        case 2:  // tile 0's pixels, which are also BG0's first map entries
          bus_write_u16(0x06000000 + ((r >> 8) & 0x3E), static_cast<uint16_t>(r >> 16));
          break;
        case 3: {
          static constexpr uint16_t kDispcnt[] = {0x0000, 0x0080, 0x0100, 0x0180, 0x0003};
          bus_write_u16(0x04000000, kDispcnt[(r >> 8) % 5]);
          break;
        }
        case 4:
          bus_write_u16(0x04000054, static_cast<uint16_t>((r >> 8) % 17));
          break;
        case 5:  // colour 0 from EWRAM at every picture line's HBlank, or not
          bus_write_u16(0x040000BA, (r >> 8) % 3 == 0 ? 0xA240 : 0x0000);
          break;
        default:
          runtime_tick(1 + (r >> 8) % 900);
          break;
      }
      if (level_each_step) {
        runtime_flush_pending(bus.get(), ppu.get());
        reschedule_events(bus.get(), ppu.get());
      }
      t.cycles.push_back(g_runtime_cycles);
      if (vblank_starts != presented) {
        presented = vblank_starts;
        t.frames.push_back(ppu->presented_frame);
      }
    }
    t.catch_ups = g_runtime_event_count - events;
    runtime_flush_pending(bus.get(), ppu.get());
    ppu->complete_render_target();
    t.last = ppu->render_target;
    return t;
  };
  const Trace level = run(true);
  const Trace left = run(false);
  EXPECT_GT(level.frames.size(), 12u);
  EXPECT_LT(left.catch_ups, level.catch_ups);
  EXPECT_EQ(left.cycles, level.cycles);
  ASSERT_EQ(left.frames.size(), level.frames.size());
  for (size_t f = 0; f < left.frames.size(); ++f) {
    for (uint32_t row = 0; row < 160; ++row) {
      ASSERT_EQ(std::memcmp(left.frames[f].data() + row * 720, level.frames[f].data() + row * 720, 720), 0)
          << "frame " << f << " row " << row;
    }
  }
  EXPECT_EQ(left.last, level.last);
}

TEST_F(ClockTest, EachHookRunsOncePerEventEvenWhenOneTickCrossesSeveral) {
  int vblanks = 0, frames = 0;
  uint64_t vblank_starts_in_hook = 0;
  bool vblank_irq_flag_in_hook = true;
  set_io16(kDispstat, 0x0008);
  set_vblank_hook([&] {
    ++vblanks;
    vblank_starts_in_hook = vblank_starts;
    // The hook runs before the VBlank interrupt request of the same chunk.
    vblank_irq_flag_in_hook = (io16(kIf) & 1) != 0;
  });
  set_frame_hook([&] { ++frames; });

  runtime_tick(gba::kCyclesPerFrame);
  EXPECT_EQ(vblanks, 1);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(vblank_starts, 1u);
  EXPECT_EQ(vblank_starts_in_hook, 1u);
  EXPECT_FALSE(vblank_irq_flag_in_hook);
  EXPECT_EQ(io16(kIf) & 1, 1);
  EXPECT_EQ(ppu->line, 0u);
  EXPECT_TRUE(ppu->frame_ready);

  runtime_tick(2 * gba::kCyclesPerFrame);
  EXPECT_EQ(vblanks, 3);
  EXPECT_EQ(frames, 3);
  expect_clock_accounted();
}

TEST_F(ClockTest, HBlankIrqOnEveryLineButRenderingOnlyOnVisibleOnes) {
  LineCounter counter;
  ppu->hook = &counter;
  set_io16(kDispstat, 0x0010);

  // Walk one frame line by line and see which HBlanks request an interrupt.
  int hblank_irqs_visible = 0, hblank_irqs_vblank = 0;
  for (uint32_t line = 0; line < gba::kLinesPerFrame; ++line) {
    bus->io.set_reg16(kIf, 0);
    runtime_tick(gba::kCyclesPerLine);
    if (io16(kIf) & 2) (line < gba::kVisibleLines ? hblank_irqs_visible : hblank_irqs_vblank)++;
  }
  ppu->hook = nullptr;
  EXPECT_EQ(hblank_irqs_visible, 160);
  EXPECT_EQ(hblank_irqs_vblank, 68);
  ASSERT_EQ(counter.lines.size(), 160u);
  for (uint32_t i = 0; i < 160; ++i) EXPECT_EQ(counter.lines[i], i);
}

TEST_F(ClockTest, VCountMatchRaisesItsInterruptOnlyWhenEnabled) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    bus->io.set_reg16(kIf, 0);
    // As the guest writes it: the hardware caught up first, the countdown set anew after.
    bus_write_u16(0x04000004, static_cast<uint16_t>((5u << 8) | (enabled ? 0x20 : 0)));
    // Up to the start of line 5 of the next frame.
    const uint64_t to_line5 = gba::kCyclesPerFrame - (ppu_cycles() % gba::kCyclesPerFrame) + 5 * gba::kCyclesPerLine;
    runtime_tick(static_cast<uint32_t>(to_line5 - 1));
    EXPECT_EQ(io16(kIf) & 4, 0);
    runtime_tick(1);
    EXPECT_EQ(io16(kIf) & 4, enabled ? 4 : 0);
  }
}

TEST_F(ClockTest, HaltedCpuWakesOnEnabledRequestWithSevenCycles) {
  // IE AND IF ends the halt whatever IME and CPSR I say; only the interrupt itself needs both.
  struct Case {
    uint16_t ie;
    uint16_t ime;
    bool cpsr_i;
    bool wakes;
  };
  const Case cases[] = {
      {0x0001, 1, true, true},   // masked by CPSR I: wakes, no interrupt
      {0x0001, 0, false, true},  // masked by IME: wakes, no interrupt
      {0x0002, 1, true, false},  // the raised source is not enabled: stays halted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ie " << c.ie << " ime " << c.ime << " I " << c.cpsr_i);
    settle();
    const uint64_t start = g_runtime_cycles;
    set_io16(kIe, c.ie);
    set_io16(kIme, c.ime);
    g_cpu.cpsr = kModeSystem | (c.cpsr_i ? kCpsrI : 0);
    bus->io.halt_requested = true;
    bus->io.io_raise_irq(1);
    runtime_tick(3);
    EXPECT_EQ(bus->io.halt_requested, !c.wakes);
    EXPECT_EQ(g_runtime_irq_entries, 0u);
    EXPECT_EQ(g_runtime_cycles - start, c.wakes ? 3u + 7u : 3u);
    // The wake brings the hardware level with the clock, its own 7 cycles included.
    if (c.wakes) {
      EXPECT_EQ(g_runtime_pending_cycles, 0u);
    }
    expect_clock_accounted();
    bus->io.set_reg16(kIf, 0);
    bus->io.halt_requested = false;
  }
}

TEST_F(ClockTest, DmaCyclesChargedDuringACatchUpStayPending) {
  set_io16(0x000, 0x0100);  // BG0 on: the picture's lines stop the countdown at their HBlank
  settle();
  set_vblank_hook([&] {
    // A DMA charged while the catch-up runs, as a hook's I/O write would.
    bus->io.dma_cycles_owed = 100;
    dma_steal(bus.get(), ppu.get());
  });
  const uint64_t before = g_runtime_cycles;
  runtime_tick(gba::kCyclesPerFrame);
  EXPECT_EQ(g_runtime_cycles, before + gba::kCyclesPerFrame + 100);
  EXPECT_EQ(bus->io.dma_cycles_owed, 0u);
  EXPECT_EQ(g_runtime_pending_cycles, 100u);
  expect_clock_accounted();
  // The countdown already counts them, so the next event is not late by those cycles.
  const int64_t next_event = ppu->ppu_cycles_to_event();
  EXPECT_EQ(g_runtime_event_countdown, next_event - 100);

  set_vblank_hook({});
  runtime_tick(static_cast<uint32_t>(next_event - 100));
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  expect_clock_accounted();

  // Cycles still owed after such a catch-up are charged by the tick after the pending ones.
  set_vblank_hook([&] {
    bus->io.dma_cycles_owed = 100;
    dma_steal(bus.get(), ppu.get());
    bus->io.dma_cycles_owed = 50;
  });
  const uint64_t second = g_runtime_cycles;
  runtime_tick(gba::kCyclesPerFrame);
  EXPECT_EQ(g_runtime_cycles, second + gba::kCyclesPerFrame + 150);
  EXPECT_EQ(bus->io.dma_cycles_owed, 0u);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  expect_clock_accounted();
  // The countdown set after them, as a fresh one is.
  const int64_t countdown = g_runtime_event_countdown;
  reschedule_events(bus.get(), ppu.get());
  EXPECT_EQ(g_runtime_event_countdown, countdown);
  set_vblank_hook({});
}

// A tick whose catch-up starts a DMA charges the DMA's cycles before the tick ends. A DMA that those
// cycles start in turn (a long HBlank DMA that runs into the next line's HBlank) is charged by the next
// tick, after that tick's own cycles.
TEST_F(ClockTest, DmaStartedByATicksCatchUpIsChargedInThatTickOnly) {
  settle();
  bus_write_u32(0x040000B0, 0x02000000);
  bus_write_u32(0x040000B4, 0x02010000);
  bus_write_u16(0x040000B8, 150);
  bus_write_u16(0x040000BA, 0xA600);  // enable, HBlank timing, repeat, 32-bit
  const uint64_t cost = bus->io.io_dma_cycles(0x02000000, 0x02010000, true, 150);
  ASSERT_GT(cost, uint64_t{gba::kCyclesPerLine});
  ASSERT_LT(cost, uint64_t{2 * gba::kCyclesPerLine});
  const uint64_t start = g_runtime_cycles;
  const uint32_t to_hblank = static_cast<uint32_t>(g_runtime_event_countdown);
  runtime_tick(to_hblank);
  EXPECT_EQ(bus->io.dma_runs[0], 2u);
  EXPECT_EQ(bus->io.dma_cycles_owed, cost);
  EXPECT_EQ(g_runtime_cycles, start + to_hblank + cost);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  expect_clock_accounted();

  runtime_tick(3);
  EXPECT_EQ(bus->io.dma_runs[0], 3u);
  EXPECT_EQ(bus->io.dma_cycles_owed, cost);
  EXPECT_EQ(g_runtime_cycles, start + to_hblank + cost + 3 + cost);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  expect_clock_accounted();
  bus_write_u16(0x040000BA, 0);
}

TEST_F(ClockTest, DmaStealOutsideACatchUpChargesTheHardwareAtOnce) {
  settle();
  runtime_tick(10);
  ASSERT_EQ(g_runtime_pending_cycles, 10u);
  bus->io.dma_cycles_owed = 50;
  dma_steal(bus.get(), ppu.get());
  EXPECT_EQ(g_runtime_cycles, 1u + 10 + 50);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(ppu_cycles(), g_runtime_cycles);
}

TEST_F(ClockTest, LongRunKeepsEveryCycleAccounted) {
  // Mixed ticks, DMA charges and I/O reads: the hardware never loses or doubles a cycle.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = next();
    runtime_tick(1 + (r >> 8) % 40);
    if ((r & 0xF) == 0) bus->io.dma_cycles_owed += (r >> 4) & 0x3F;
    if ((r & 0xF0) == 0) bus_read_u16(0x04000006);
  }
  expect_clock_accounted();
  EXPECT_EQ(vblank_starts, ppu_cycles() / gba::kCyclesPerFrame + (ppu->line >= 160 ? 1 : 0));
}

// Square, noise and FIFO A fed by sound DMA on timer 0: one long catch-up, whose chunks run across sound
// batches, leaves the sound output, the FIFO DMA and the timers where catch-ups of a few cycles do.
TEST_F(ClockTest, OneLongCatchUpSoundsLikeManyShortOnes) {
  struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  };
  auto run = [](uint32_t step) {
    Machine m;
    gba::GbaIo& io = m.bus->io;
    io.ppu = m.ppu.get();
    io.dma_bus = m.bus.get();
    attach_runtime(m.bus.get());
    attach_ppu(m.ppu.get());
    for (uint32_t i = 0; i < 256; ++i) m.bus->write32(0x02000000 + 4 * i, i * 0x9E3779B9u);
    io.io_write16(0x084, 0x0080);  // master enable
    io.io_write16(0x088, 0xC200);  // 64 cycles a sample
    io.io_write16(0x080, 0xFF77);  // PSG at full volume on both sides
    io.io_write16(0x082, 0x0B06);  // PSG 100%, FIFO A 100% on both sides from timer 0, reset
    io.io_write16(0x062, 0xF080);  // square 1: volume 15, duty 1/2
    io.io_write16(0x064, 0x8700);
    io.io_write16(0x078, 0xF000);  // noise: volume 15
    io.io_write16(0x07C, 0x8021);
    io.io_write32(0x0BC, 0x02000000);
    io.io_write32(0x0C0, 0x040000A0);
    io.io_write16(0x0C6, 0xB600);  // DMA 1: enable, 32-bit, repeat, FIFO timing
    io.io_write16(0x100, 0xFF00);
    io.io_write16(0x102, 0x0080);  // timer 0 overflows every 256 cycles
    for (uint32_t done = 0; done < 60000; done += step) catch_up_hardware(m.bus.get(), m.ppu.get(), step);
    attach_runtime(nullptr);
    attach_ppu(nullptr);
    return m;
  };
  const Machine whole = run(60000);
  const Machine pieces = run(5);
  EXPECT_EQ(whole.bus->apu.ring_write, pieces.bus->apu.ring_write);
  EXPECT_GT(whole.bus->apu.ring_write, 0u);
  EXPECT_TRUE(std::any_of(whole.bus->apu.ring.begin(), whole.bus->apu.ring.end(), [](int16_t v) { return v != 0; }));
  EXPECT_EQ(whole.bus->apu.ring, pieces.bus->apu.ring);
  EXPECT_EQ(whole.bus->io.dma_runs[1], pieces.bus->io.dma_runs[1]);
  EXPECT_EQ(whole.bus->io.dma_src[1], pieces.bus->io.dma_src[1]);
  EXPECT_EQ(whole.bus->io.dma_cycles_owed, pieces.bus->io.dma_cycles_owed);
  EXPECT_EQ(std::memcmp(whole.bus->io.regs, pieces.bus->io.regs, sizeof whole.bus->io.regs), 0);
  attach_runtime(bus.get());
  attach_ppu(ppu.get());
}

// A running CPU's countdown passes the ends of sound batches, which the next catch-up makes. The guest's
// sound writes, FIFO words and timer starts below, between ticks of any length, give the same samples,
// trace records and sound state as a run whose clock stops at the end of every batch and makes it there.
TEST_F(ClockTest, BatchesMadeAtTheNextCatchUpSoundLikeBatchesMadeAtTheirEnd) {
  struct Machine {
    std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
    std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  };
  auto run = [](bool stop_at_batches) {
    reset_runtime_globals();
    Machine m;
    m.bus->io.ppu = m.ppu.get();
    m.bus->io.dma_bus = m.bus.get();
    attach_runtime(m.bus.get());
    attach_ppu(m.ppu.get());
    // A halted CPU's clock stops at the end of every batch; with no interrupt enabled nothing wakes it, and
    // the ticks go on as the halted run loop's would.
    m.bus->io.halt_requested = stop_at_batches;
    for (uint32_t i = 0; i < 64; ++i) bus_write_u32(0x02000000 + 4 * i, i * 0x9E3779B9u);
    bus_write_u16(0x04000084, 0x0080);  // master enable
    bus_write_u16(0x04000080, 0xFF77);  // PSG at full volume on both sides
    bus_write_u16(0x04000082, 0x0B06);  // PSG 100%, FIFO A 100% on both sides from timer 0, reset
    bus_write_u32(0x040000BC, 0x02000000);
    bus_write_u32(0x040000C0, 0x040000A0);
    bus_write_u16(0x040000C6, 0xB600);  // DMA 1: enable, 32-bit, repeat, FIFO timing
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 4000; ++i) {
      const uint32_t r = next();
      switch ((r >> 4) % 12) {
        case 0:  // square 1 or 2: duty and length, envelope, frequency and trigger
          bus_write_u16((r & 0x100) ? 0x04000068 : 0x04000062, static_cast<uint16_t>(0x0080 | (r >> 16)));
          bus_write_u16((r & 0x100) ? 0x0400006C : 0x04000064, static_cast<uint16_t>(0x8000 | ((r >> 9) & 0x47FF)));
          break;
        case 1:  // noise: envelope, then divider, width, shift and trigger
          bus_write_u16(0x04000078, static_cast<uint16_t>(r >> 16));
          bus_write_u16(0x0400007C, static_cast<uint16_t>(0x8000 | ((r >> 9) & 0x40FF)));
          break;
        case 2:  // wave: bank, wave RAM, volume, frequency and trigger
          bus_write_u16(0x04000070, static_cast<uint16_t>((r >> 9) & 0xE0));
          bus_write_u16(0x04000090 + 2 * ((r >> 12) & 7), static_cast<uint16_t>(r >> 16));
          bus_write_u16(0x04000072, static_cast<uint16_t>((r >> 16) & 0xE0FF));
          bus_write_u16(0x04000074, static_cast<uint16_t>(0x8000 | ((r >> 9) & 0x47FF)));
          break;
        case 3:  // routing and master volumes
          bus_write_u16(0x04000080, static_cast<uint16_t>(r >> 16));
          break;
        case 4:  // the sample rate
          bus_write_u16(0x04000088, static_cast<uint16_t>(0x0200 | ((r >> 8) & 0xC000)));
          break;
        case 5:  // timer 0, which clocks FIFO A: retuned, stopped or started
          bus_write_u16(0x04000100, static_cast<uint16_t>(0xFF00 | (r >> 24)));
          bus_write_u16(0x04000102, static_cast<uint16_t>((r >> 8) & 0x80));
          break;
        case 6:  // a word into FIFO A
          bus_write_u32(0x040000A0, next());
          break;
        case 7:  // master off and on again
          bus_write_u16(0x04000084, static_cast<uint16_t>((r >> 8) & 0x80));
          break;
        default:  // instructions of 1 to 24 cycles, now and then a long DMA or halt-sized tick
          for (uint32_t k = (r >> 8) % 200; k != 0; --k) runtime_tick(1 + next() % 24);
          if ((r >> 16) % 16 == 0) runtime_tick(1 + (r >> 20) % 3000);
          break;
      }
    }
    runtime_flush_pending(m.bus.get(), m.ppu.get());
    attach_runtime(nullptr);
    attach_ppu(nullptr);
    return m;
  };
  const Machine lazy = run(false);
  const Machine stopped = run(true);
  const gba::GbaApu& a = lazy.bus->apu;
  const gba::GbaApu& b = stopped.bus->apu;
  ASSERT_EQ(a.total_samples, b.total_samples);
  EXPECT_GT(a.total_samples, 10000u);
  EXPECT_TRUE(std::any_of(a.ring.begin(), a.ring.end(), [](int16_t v) { return v != 0; }));
  EXPECT_EQ(a.ring, b.ring);
  EXPECT_EQ(a.ring_write, b.ring_write);
  EXPECT_EQ(a.batch_clock, b.batch_clock);
  EXPECT_EQ(a.batch_position, b.batch_position);
  EXPECT_EQ(a.cycles_per_sample, b.cycles_per_sample);
  EXPECT_EQ(std::memcmp(a.trace.data(), b.trace.data(), a.trace.size() * sizeof a.trace[0]), 0);
  EXPECT_EQ(std::memcmp(&a.square1, &b.square1, sizeof a.square1), 0);
  EXPECT_EQ(std::memcmp(&a.square2, &b.square2, sizeof a.square2), 0);
  EXPECT_EQ(std::memcmp(&a.wave, &b.wave, sizeof a.wave), 0);
  EXPECT_EQ(std::memcmp(&a.noise, &b.noise, sizeof a.noise), 0);
  EXPECT_EQ(std::memcmp(&a.fifo_a, &b.fifo_a, sizeof a.fifo_a), 0);
  EXPECT_EQ(lazy.bus->io.dma_runs[1], stopped.bus->io.dma_runs[1]);
  EXPECT_EQ(std::memcmp(lazy.bus->io.regs, stopped.bus->io.regs, sizeof lazy.bus->io.regs), 0);
  reset_runtime_globals();
  attach_runtime(bus.get());
  attach_ppu(ppu.get());
}

// Catch-ups of every size leave the PPU's timing, the lines rendered and the HBlank requests where the
// PPU's own step, one cycle at a time, leaves them: also a step that ends one cycle short of HBlank or of
// the line's end, one that ends exactly there, and a dot counter set past the line from outside.
TEST_F(ClockTest, CatchUpsOfAnySizeKeepThePpuTimingOfSingleCycles) {
  struct Case {
    uint32_t step;
    uint32_t start_dot;  // set from outside before the first catch-up
  };
  const Case cases[] = {{1, 0},    {3, 0},    {5, 0},    {7, 0},    {1007, 0}, {1008, 0}, {1009, 0},
                        {223, 0},  {1231, 0}, {1232, 0}, {4099, 0}, {5, 251},  {6, 307},  {3, 400}};
  constexpr uint32_t kTotal = 3 * gba::kCyclesPerLine + 777;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << ", start dot " << c.start_dot);
    LineCounter counter;
    gba::GbaPpu reference;
    ppu->hook = &counter;
    ppu->line = reference.line = 0;
    ppu->dot = reference.dot = c.start_dot;
    ppu->cycle_remainder = reference.cycle_remainder = 0;
    reschedule_events(bus.get(), ppu.get());
    set_io16(kDispstat, 0x0010);
    set_io16(kIf, 0xFFFF);
    uint32_t reference_hblanks = 0, reference_rendered = 0;
    for (uint32_t i = 0; i < kTotal; ++i) {
      if (reference.ppu_advance(1, 0).hblank_start) {
        ++reference_hblanks;
        if (reference.line < gba::kVisibleLines) ++reference_rendered;
      }
    }
    uint32_t hblanks = 0;
    for (uint32_t done = 0; done < kTotal; done += c.step) {
      catch_up_hardware(bus.get(), ppu.get(), std::min(c.step, kTotal - done));
      if (io16(kIf) & 2) ++hblanks;
      set_io16(kIf, 0xFFFF);
    }
    ppu->hook = nullptr;
    EXPECT_EQ(ppu->line, reference.line);
    EXPECT_EQ(ppu->dot, reference.dot);
    EXPECT_EQ(ppu->cycle_remainder, reference.cycle_remainder);
    EXPECT_EQ(ppu->line_copy, reference.line_copy);
    EXPECT_EQ(counter.lines.size(), reference_rendered);
    // Steps longer than a line can take two HBlanks in one catch-up; the flag then counts once.
    if (c.step < gba::kCyclesPerLine) {
      EXPECT_EQ(hblanks, reference_hblanks);
    }
  }
}

// Two runs' records alike, the first that differs shown by where it was made.
template <typename Seen>
void expect_same_records(const std::vector<Seen>& got, const std::vector<Seen>& reference) {
  ASSERT_EQ(got.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(got[i], reference[i]) << "record " << i << ": " << got[i].where << " line " << got[i].line << " dot "
                                    << got[i].dot << " requests " << got[i].requests << ", not "
                                    << reference[i].where << " line " << reference[i].line << " dot "
                                    << reference[i].dot << " requests " << reference[i].requests;
  }
}

// With no DMA channel enabled, a catch-up's chunks go on over the PPU events that do nothing (plain line
// ends, HBlanks below the picture without their interrupt). Catch-ups of assorted sizes draw the same
// lines and run the same hooks, finding the same requests there and at the end of each catch-up, as
// catch-ups of one cycle each, whatever DISPSTAT enables. An enabled DMA keeps every event a chunk's end:
// a sound DMA that timer 0 starts copies VCOUNT as it reads mid-chunk.
TEST_F(ClockTest, ChunksOverPpuEventsThatDoNothingKeepEveryEffect) {
  struct Case {
    const char* name;
    uint16_t dispstat;
    uint16_t dma3_control;
    bool vcount_copied = false;
  };
  const Case cases[] = {
      {"no interrupt", 0x0000, 0},
      {"VBlank interrupt", 0x0008, 0},
      {"HBlank interrupt", 0x0010, 0},
      {"VCount interrupt on line 5", 0x0520, 0},
      {"VCount interrupt on line 159", 0x9F20, 0},
      {"VCount interrupt on line 160", 0xA020, 0},
      {"VCount interrupt on line 200", 0xC828, 0},
      {"VCount interrupt on line 227", 0xE320, 0},
      {"VCount interrupt on line 0", 0x0030, 0},
      {"VCount flag without its interrupt", 0xC800, 0},
      {"VBlank DMA", 0x0018, 0x9000},
      {"sound DMA copying VCOUNT", 0x0000, 0, true},
  };
  // What a line's drawing, a hook or the end of a catch-up finds; each takes the requests it finds.
  struct Seen {
    char where;  // 'l' line drawn, 'v' VBlank hook, 'f' frame hook, 'e' end of a catch-up
    uint32_t line, dot;
    uint16_t requests;
    uint32_t copied;
    bool operator==(const Seen&) const = default;
  };
  struct Recorder : gba::PpuHook {
    std::function<void(char)> see;
    void on_line(gba::GbaPpu&, uint32_t, uint16_t, const uint8_t*, const uint8_t*, const uint8_t*,
                 const uint8_t*) override {
      see('l');
    }
    void on_frame_presented() override {}
  };
  constexpr uint32_t kTotal = 2 * gba::kCyclesPerFrame + 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool single_cycles) {
      TearDown();
      SetUp();
      std::vector<Seen> seen;
      Recorder recorder;
      recorder.see = [&](char where) {
        uint32_t copied = 0;
        std::memcpy(&copied, bus->ewram, sizeof copied);
        seen.push_back({where, ppu->line, ppu->dot, io16(kIf), copied});
        bus->io.set_reg16(kIf, 0);
      };
      ppu->hook = &recorder;
      set_io16(0x000, 0x0100);
      bus_write_u32(0x040000D4, 0x02000000);
      bus_write_u32(0x040000D8, 0x02001000);
      bus_write_u16(0x040000DC, 2);
      bus_write_u16(0x040000DE, c.dma3_control);
      bus_write_u16(0x04000004, c.dispstat);
      if (c.vcount_copied) {
        bus_write_u32(0x040000BC, 0x04000006);
        bus_write_u32(0x040000C0, 0x02000000);
        bus_write_u16(0x040000C6, 0xB700);  // enable, 32-bit, repeat, FIFO timing, source fixed
        bus_write_u16(0x04000100, 0xFD00);
        bus_write_u16(0x04000102, 0x0080);  // an overflow every 768 cycles
      }
      set_vblank_hook([&] { recorder.see('v'); });
      set_frame_hook([&] { recorder.see('f'); });
      uint32_t seed = 5, done = 0;
      while (done < kTotal) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t size = std::min(kTotal - done, 1 + (seed >> 8) % 20000);
        if (single_cycles) {
          for (uint32_t i = 0; i < size; ++i) catch_up_hardware(bus.get(), ppu.get(), 1);
        } else {
          catch_up_hardware(bus.get(), ppu.get(), size);
        }
        done += size;
        recorder.see('e');
      }
      set_vblank_hook({});
      set_frame_hook({});
      ppu->hook = nullptr;
      return seen;
    };
    const std::vector<Seen> reference = run(true);
    const std::vector<Seen> chunked = run(false);
    expect_same_records(chunked, reference);
    EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [](const Seen& s) { return s.where == 'l'; }),
              2 * 160 + 10);
    if (c.vcount_copied) {
      // The copy mostly holds the line the record was made on.
      EXPECT_GT(std::count_if(reference.begin(), reference.end(), [](const Seen& s) { return s.copied >> 16 == s.line; }),
                300);
    }
  }
}

// Where nothing but the drawing happens from one picture line's HBlank to the next, a catch-up takes many
// lines at once. Catch-ups of assorted sizes, some longer than a frame, give the same pictures, reference
// points, PPU timing, DISPSTAT, VCOUNT, requests and timer count at the end of each catch-up and at the
// VBlank and frame hooks as catch-ups of one cycle each. Between catch-ups colour 0 changes, and in some
// cases DISPSTAT's settings are written or a serial transfer starts.
TEST_F(ClockTest, RunsOfPictureLinesKeepEveryLineAndEvent) {
  struct Case {
    const char* name;
    uint16_t dispcnt;
    uint16_t dispstat;
    bool timer = false;            // timer 0 overflows every 16,384 cycles, with its interrupt
    bool dispstat_writes = false;  // DISPSTAT rewritten before each catch-up
    bool serial = false;           // a 32-bit transfer of 2,048 cycles started before each catch-up
  };
  const Case cases[] = {
      {"backdrop", 0x0000, 0x0000},
      {"backdrop in mode 2, reference points moving", 0x0002, 0x0008},
      {"forced blank", 0x0080, 0x0000},
      {"background 0 on", 0x0100, 0x0000},
      {"HBlank interrupt", 0x0000, 0x0010},
      {"VCount interrupt on line 1", 0x0000, 0x0120},
      {"VCount interrupt on line 77, inside a run", 0x0002, 0x4D20},
      {"VCount interrupt on line 159", 0x0000, 0x9F20},
      {"VCount interrupt on line 160", 0x0000, 0xA020},
      {"VCount interrupt on line 0", 0x0000, 0x0030},
      {"timer overflows inside runs", 0x0002, 0x0008, true},
      {"DISPSTAT written between catch-ups", 0x0000, 0x0000, false, true},
      {"serial transfers ending inside runs", 0x0000, 0x0010, false, false, true},
  };
  struct Seen {
    char where;  // 'v' VBlank hook, 'f' frame hook, 'e' end of a catch-up
    uint32_t line, dot, remainder;
    uint16_t vcount, dispstat, requests, timer, serial;
    int32_t bg2_x, bg2_y;
    uint64_t picture;  // the presented frame's digest, at 'v'
    bool operator==(const Seen&) const = default;
  };
  const uint16_t dispstat_settings[] = {0x0000, 0x0010, 0x0520, 0x9F28, 0x0030, 0xA020, 0x0138};
  constexpr uint32_t kTotal = 4 * gba::kCyclesPerFrame + 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool single_cycles) {
      TearDown();
      SetUp();
      std::vector<Seen> seen;
      auto see = [&](char where) {
        uint64_t picture = 0;
        if (where == 'v') {
          picture = 14695981039346656037u;
          for (uint32_t i = 0; i < gba::kPictureRowBytes * gba::kVisibleLines; ++i) {
            picture = (picture ^ ppu->presented_frame[i]) * 1099511628211u;
          }
        }
        gba::GbaIo& io = bus->io;
        seen.push_back({where, ppu->line, ppu->dot, ppu->cycle_remainder, io.io_read16(0x006), io.io_read16(0x004),
                        io16(kIf), io.io_read16(0x100), io16(0x128), ppu->bg2_ref_x, ppu->bg2_ref_y, picture});
        io.set_reg16(kIf, 0);
      };
      uint32_t seed = 11;
      auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
      for (uint32_t i = 0; i < 0x8000; ++i) bus_write_u16(0x06000000 + 2 * i, next() >> 16);
      for (uint32_t i = 0; i < 0x100; ++i) bus_write_u16(0x05000000 + 2 * i, next() >> 17);
      bus_write_u16(0x04000022, 0x0123);      // BG2 PB
      bus_write_u16(0x04000026, 0xFF10);      // BG2 PD
      bus_write_u32(0x04000028, 0x00012345);  // BG2X
      bus_write_u16(0x04000000, c.dispcnt);
      bus_write_u16(0x04000004, c.dispstat);
      if (c.timer) {
        bus_write_u16(0x04000100, 0xC000);
        bus_write_u16(0x04000102, 0x00C0);
      }
      set_vblank_hook([&] { see('v'); });
      set_frame_hook([&] { see('f'); });
      uint32_t done = 0;
      for (uint32_t k = 0; done < kTotal; ++k) {
        const uint32_t r = next();
        const uint32_t limit = k % 16 == 15 ? 400000 : 8000;
        const uint32_t size = std::min(kTotal - done, 1 + (r >> 8) % limit);
        bus_write_u16(0x05000000, next() >> 17);
        if (c.dispstat_writes) bus_write_u16(0x04000004, dispstat_settings[(r >> 4) % std::size(dispstat_settings)]);
        if (c.serial) bus_write_u16(0x04000128, 0x5081);  // internal clock, 32 bits, start, interrupt
        if (single_cycles) {
          for (uint32_t i = 0; i < size; ++i) catch_up_hardware(bus.get(), ppu.get(), 1);
        } else {
          catch_up_hardware(bus.get(), ppu.get(), size);
        }
        done += size;
        see('e');
      }
      set_vblank_hook({});
      set_frame_hook({});
      return seen;
    };
    const std::vector<Seen> reference = run(true);
    const std::vector<Seen> runs = run(false);
    expect_same_records(runs, reference);
    EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [](const Seen& s) { return s.where == 'v'; }), 4);
  }
}

TEST_F(ClockTest, DetachedCallsLeaveClockAndHardwareUntouched) {
  settle();
  runtime_tick(20);
  g_cpu.R[15] = 0x08000100;
  runtime_idle_backedge(0x08000100);
  const uint64_t cycles = g_runtime_cycles, pending = g_runtime_pending_cycles;
  const int64_t countdown = g_runtime_event_countdown;
  const uint64_t hardware = ppu_cycles();
  const size_t sites = idle_site_count();

  const uint32_t saved_switch = g_runtime_detached;
  const uint64_t saved_sink = g_runtime_detached_cycles;
  g_runtime_detached = 1;
  for (int i = 0; i < 5000; ++i) runtime_tick(7);
  runtime_resync();
  bus_read_u16(0x04000006);
  runtime_idle_backedge(0x08000200);
  EXPECT_EQ(g_runtime_detached_cycles, saved_sink + 35000);
  g_runtime_detached = saved_switch;
  g_runtime_detached_cycles = saved_sink;

  EXPECT_EQ(g_runtime_cycles, cycles);
  EXPECT_EQ(g_runtime_pending_cycles, pending);
  EXPECT_EQ(g_runtime_event_countdown, countdown);
  EXPECT_EQ(ppu_cycles(), hardware);
  EXPECT_EQ(idle_site_count(), sites);
}

// The clock keeps each block's distance to its next event between catch-ups; whatever the guest does,
// the countdown plus the cycles still pending stays the distance the blocks themselves give, the sound
// batch's included while the CPU is halted, an HBlank start that nothing sees left out.
// Cycles, up to `limit`, to the first timer overflow that shows (an interrupt, or a FIFO it clocks asking
// for a sound DMA that is set up), or past one that does not to the next overflow: the timers stepped one
// cycle at a time on copies of their state. A cycle in which a timer takes several ticks (a prescale count
// left from a larger prescaler) is taken as showing.
uint32_t seen_overflow_by_cycles(const gba::GbaIo& io, uint32_t limit) {
  uint32_t counter[4], prescale[4];
  for (int i = 0; i < 4; ++i) {
    counter[i] = io.timer_counter[i];
    prescale[i] = io.timer_prescale[i];
  }
  const uint16_t soundcnt_h = io.reg16(0x082);
  auto dma_wanted = [&](uint32_t timer, int fifo) {
    const uint32_t select = (soundcnt_h >> (fifo == 0 ? 10 : 14)) & 1;
    const uint32_t channel = fifo == 0 ? 1 : 2;
    return timer == select && io.apu->apu_fifo_wants_dma(fifo) && (io.reg16(0x0BA + 12 * channel) & 0xB400) == 0xB400;
  };
  bool passed_one = false;
  for (uint32_t t = 1; t <= limit; ++t) {
    uint32_t below = 0;
    bool any = false, seen = false;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint16_t control = io.timer_control[i];
      uint32_t overflows = 0;
      if (control & 0x80) {
        uint32_t ticks;
        if (i != 0 && (control & 0x04)) {
          ticks = below;
        } else {
          const uint32_t divisor = (control & 3) == 0 ? 1 : 16u << (2 * (control & 3));
          ticks = (prescale[i] + 1) / divisor;
          prescale[i] = (prescale[i] + 1) % divisor;
        }
        for (uint32_t k = 0; k < ticks; ++k) {
          if (++counter[i] == 0x10000) {
            counter[i] = io.timer_reload[i];
            ++overflows;
          }
        }
        if (overflows) {
          seen = seen || ticks > 1 || (control & 0x40) || (i < 2 && (dma_wanted(i, 0) || dma_wanted(i, 1)));
        }
      }
      any = any || overflows != 0;
      below = overflows;
    }
    if (any && (seen || passed_one)) return t;
    passed_one = passed_one || any;
  }
  return limit;
}

// Cycles to the PPU's next event that a running CPU sees, found event by event: the HBlank start of a
// picture line, or of any line with the HBlank interrupt on; the start of line 160 or of line 0; the start
// of the VCount line with its interrupt on.
uint32_t seen_ppu_event_by_events(const gba::GbaPpu& ppu, uint16_t dispstat) {
  uint32_t line = ppu.line, dot = ppu.dot, remainder = ppu.cycle_remainder, cycles = 0;
  for (;;) {
    if (dot < 252) {
      cycles += (252 - dot) * 4 - remainder;
      dot = 252;
      if (line < 160 || (dispstat & 0x0010)) return cycles;
    } else {
      cycles += (308 - dot) * 4 - remainder;
      dot = 0;
      line = (line + 1) % 228;
      if (line == 160 || line == 0 || ((dispstat & 0x0020) && line == (dispstat >> 8u))) return cycles;
    }
    remainder = 0;
  }
}

TEST_F(ClockTest, KeptEventDistancesAgreeWithTheBlocks) {
  // `seen_only`: the distance the countdown takes; else the same with the timers' next overflow of any kind.
  auto fresh_distance = [this](bool seen_only) {
    const bool halted = bus->io.halt_requested;
    // The PPU's events that nothing sees are passed over.
    const uint32_t ppu_next = halted ? ppu->ppu_cycles_to_event() : seen_ppu_event_by_events(*ppu, io16(kDispstat));
    uint32_t next = std::min(ppu_next, bus->io.io_serial_cycles_to_event());
    // So is a running CPU's timer overflow that shows nowhere.
    next = std::min(next, halted || !seen_only ? bus->io.io_timer_cycles_to_event() : seen_overflow_by_cycles(bus->io, next));
    if (bus->io.halt_requested) next = std::min(next, bus->apu.apu_cycles_to_batch());
    return static_cast<int64_t>(std::max<uint32_t>(next, 1));
  };
  settle();
  bus_write_u32(0x040000BC, 0x02000000);
  bus_write_u32(0x040000C0, 0x040000A0);
  // A repeating HBlank DMA: the catch-ups at HBlank start charge cycles that the tick's settle takes
  // before it sets the countdown.
  bus_write_u32(0x040000B0, 0x02000000);
  bus_write_u32(0x040000B4, 0x02001000);
  bus_write_u16(0x040000B8, 4);
  bus_write_u16(0x040000BA, 0xA200);
  uint32_t seed = 4321;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  int halted_steps = 0, overflows_passed = 0;
  // An I/O read catches up without a new countdown, and may pass an overflow that the countdown passed
  // over: until the next countdown, it may stop at the next overflow, seen or not.
  bool read_since_countdown = false;
  for (int i = 0; i < 30000; ++i) {
    const uint32_t r = next();
    const uint32_t kind = (r >> 4) % 16;
    const uint64_t events = g_runtime_event_count;
    switch (kind) {
      case 0:  // start, stop or retune a timer, its interrupt on or off
        bus_write_u16(0x04000100 + 4 * ((r >> 8) & 3), static_cast<uint16_t>(0xFF00 | (r >> 16)));
        bus_write_u16(0x04000102 + 4 * ((r >> 8) & 3), static_cast<uint16_t>((r >> 12) & 0xC7));
        break;
      case 1:  // a local serial transfer, 8 or 32 bits, either clock
        bus_write_u16(0x04000128, static_cast<uint16_t>(0x0081 | ((r >> 9) & 2) | ((r >> 10) & 0x1000)));
        break;
      case 2:
        bus_read_u16(0x04000006);
        break;
      case 3:
        bus->io.dma_cycles_owed += (r >> 8) & 0x3F;
        runtime_resync();
        break;
      case 4:  // halt, to be woken by a flagged and enabled VBlank or HBlank request
        bus_write_u16(0x04000004, static_cast<uint16_t>(((r >> 8) & 1 ? 0x0008 : 0x0018) | ((r >> 9) & 0x0020) |
                                                        ((r >> 16) % 240) << 8));
        bus_write_u16(0x04000202, 0xFFFF);
        bus_write_u16(0x04000200, (r >> 8) & 1 ? 0x0001 : 0x0002);
        bus_write_u8(0x04000301, 0x00);
        break;
      case 6:  // FIFO A and B: their timers, a reset, a word, sound DMA 1 set up or not
        bus_write_u16(0x04000082, static_cast<uint16_t>((r >> 8) & 0xCC00));
        bus_write_u32(0x040000A0 + ((r >> 14) & 4), r);
        bus_write_u16(0x040000C6, (r >> 15) & 1 ? 0xB600 : 0x0000);
        break;
      case 5:  // a halted CPU's step, as the run loop takes it
        if (bus->io.halt_requested) {
          ++halted_steps;
          runtime_tick(static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
        }
        break;
      default:
        runtime_tick(1 + (r >> 8) % 300);
        break;
    }
    const bool ticks = kind == 5 || kind >= 7;
    if (kind == 2) {
      read_since_countdown = true;
    } else if (!ticks || g_runtime_event_count != events) {
      read_since_countdown = false;
    }
    const int64_t kept = g_runtime_event_countdown + static_cast<int64_t>(g_runtime_pending_cycles);
    const int64_t seen = fresh_distance(true), any = fresh_distance(false);
    if (read_since_countdown) {
      ASSERT_TRUE(kept == seen || kept == any) << "step " << i << ": " << kept << ", " << seen << " or " << any;
    } else {
      ASSERT_EQ(kept, seen) << "step " << i;
    }
    if (seen != any) ++overflows_passed;
  }
  EXPECT_GT(bus->io.dma_runs[0], 100u);
  EXPECT_GT(bus->io.dma_runs[1], 100u);
  EXPECT_GT(halted_steps, 100);
  EXPECT_GT(overflows_passed, 100);
  expect_clock_accounted();
}

// A timer started by an I/O write: its first overflow, 16 cycles on, stops the countdown where it shows (its
// interrupt, a sound DMA it starts, a halted CPU); otherwise the next one, 16 cycles later, does.
TEST_F(ClockTest, ResyncAfterTimerStartSchedulesItsOverflow) {
  struct Case {
    const char* name;
    uint16_t control;
    uint16_t soundcnt_h;
    uint16_t dma1;
    uint32_t fifo_words;
    bool halted;
    int64_t countdown;
  };
  const Case cases[] = {
      {"interrupt on", 0x00C0, 0, 0, 0, false, 16},
      {"interrupt off", 0x0080, 0, 0, 0, false, 32},
      {"halted", 0x0080, 0, 0, 0, true, 16},
      {"FIFO A asks for its sound DMA", 0x0080, 0x0000, 0xB600, 3, false, 16},
      {"FIFO B asks for its sound DMA 2, not set up", 0x0080, 0x4400, 0xB600, 3, false, 32},
      {"FIFO A holds four words", 0x0080, 0x0000, 0xB600, 4, false, 32},
      {"sound DMA 1 not set up", 0x0080, 0x0000, 0xA600, 3, false, 32},
      {"FIFO A on timer 1", 0x0080, 0x0400, 0xB600, 3, false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    set_io16(0x082, static_cast<uint16_t>(c.soundcnt_h | 0x8800));  // both FIFOs reset
    for (uint32_t i = 0; i < c.fifo_words; ++i) bus->io.io_write32(0x0A0, i);
    set_io16(0x0C6, c.dma1);
    bus->io.halt_requested = c.halted;
    set_io16(0x100, 0xFFF0);
    set_io16(0x102, c.control);  // start, prescaler 1: overflow in 16 cycles
    runtime_resync();
    EXPECT_EQ(g_runtime_event_countdown, c.countdown);
    EXPECT_EQ(g_runtime_pending_cycles, 0u);
    bus->io.halt_requested = false;
  }
}

TEST_F(ClockTest, AfterLoadTheClockRestartsWithNothingPending) {
  set_io16(0x000, 0x0100);  // BG0 on: the picture's lines stop the countdown at their HBlank
  settle();
  runtime_tick(100);
  ASSERT_GT(g_runtime_pending_cycles, 0u);
  // A loaded PPU position: 40 cycles before HBlank.
  ppu->dot = 242;
  ppu->cycle_remainder = 0;
  runtime_clock_after_load();
  EXPECT_EQ(g_runtime_cycles, 0u);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  EXPECT_EQ(g_runtime_event_countdown, 40);
}

TEST_F(ClockTest, PeriodicHookRunsAtMostEvery8MsOfHostTime) {
  using HostClock = std::chrono::steady_clock;
  std::vector<HostClock::time_point> calls;
  set_periodic_hook([&] { calls.push_back(HostClock::now()); });
  // The tick counter persists across runs: rounds of 16,384 ticks meet multiples, and a multiple reached
  // within 8 ms of the last call does not call (however slow the host runs the rounds).
  for (int i = 0; i < 3 * 16384; ++i) runtime_tick(1);
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_GE(calls[i] - calls[i - 1], std::chrono::microseconds(7900)) << "call " << i;
  const size_t settled = calls.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  for (int i = 0; i < 16384; ++i) runtime_tick(1);
  EXPECT_EQ(calls.size(), settled + 1);
  set_periodic_hook({});
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  for (int i = 0; i < 16384; ++i) runtime_tick(1);
  EXPECT_EQ(calls.size(), settled + 1);
}

}  // namespace

// The inline tick of translated routines against the full tick, from the same state: every condition under
// which the full tick does more than add to the clock must reach it.
TEST_F(ClockTest, InlineTickMatchesTheFullTickInEveryCase) {
  struct Outcome {
    uint64_t cycles, pending, events, detached_cycles, ppu_cycles;
    int64_t countdown;
    bool halted;
    uint16_t if_bits;
    uint32_t dma_owed;
    bool operator==(const Outcome&) const = default;
  };
  struct Case {
    const char* name;
    uint32_t cycles;
    std::function<void()> set_up;
  };
  const Case cases[] = {
      {"plain", 3, [] {}},
      {"zero cycles", 0, [] {}},
      {"countdown reaches exactly 0", 3, [] { g_runtime_event_countdown = 3; }},
      {"countdown stays at 1", 3, [] { g_runtime_event_countdown = 4; }},
      {"DMA cycles owed", 3, [this] { bus->io.dma_cycles_owed = 40; }},
      {"request without IME", 3,
       [this] {
         set_io16(kIe, 1);
         bus->io.io_raise_irq(1);
       }},
      {"request masked by CPSR I", 3,
       [this] {
         set_io16(kIe, 1);
         set_io16(kIme, 1);
         g_cpu.cpsr = kModeSystem | kCpsrI;
         bus->io.io_raise_irq(1);
       }},
      {"halted, request wakes", 3,
       [this] {
         set_io16(kIe, 1);
         g_cpu.cpsr = kModeSystem | kCpsrI;
         bus->io.halt_requested = true;
         bus->io.io_raise_irq(1);
       }},
      {"halted, request not enabled", 3,
       [this] {
         set_io16(kIe, 2);
         bus->io.halt_requested = true;
         bus->io.io_raise_irq(1);
       }},
      {"periodic hook", 3, [] { set_periodic_hook([] {}); }},
      {"detached", 3, [] { g_runtime_detached = 1; }},
      {"lockstep", 3, [] { g_runtime_lockstep = true; }},
      {"no PPU", 3, [] { attach_ppu(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    for (int inline_form = 0; inline_form < 2; ++inline_form) {
      fresh();
      c.set_up();
      if (inline_form) {
        runtime_tick_inline(c.cycles);
      } else {
        runtime_tick(c.cycles);
      }
      outcome[inline_form] = {g_runtime_cycles,     g_runtime_pending_cycles, g_runtime_event_count,
                              g_runtime_detached_cycles, ppu_cycles(),       g_runtime_event_countdown,
                              bus->io.halt_requested, io16(kIf),            bus->io.dma_cycles_owed};
      g_runtime_lockstep = false;
      g_runtime_detached = 0;
    }
    EXPECT_TRUE(outcome[0] == outcome[1]) << "cycles " << outcome[0].cycles << " vs " << outcome[1].cycles
                                          << ", countdown " << outcome[0].countdown << " vs " << outcome[1].countdown;
  }
}

// The gate bits follow what they stand for.
TEST_F(ClockTest, TickGateFollowsMachineAndPeriodicHook) {
  EXPECT_EQ(g_runtime_tick_gate & TICK_GATE_NO_MACHINE, 0u);
  attach_ppu(nullptr);
  EXPECT_NE(g_runtime_tick_gate & TICK_GATE_NO_MACHINE, 0u);
  EXPECT_FALSE(*g_runtime_halt_flag);
  attach_ppu(ppu.get());
  EXPECT_EQ(g_runtime_tick_gate & TICK_GATE_NO_MACHINE, 0u);
  attach_runtime(nullptr);
  EXPECT_NE(g_runtime_tick_gate & TICK_GATE_NO_MACHINE, 0u);
  EXPECT_FALSE(*g_runtime_halt_flag);
  EXPECT_EQ(*g_runtime_dma_owed, 0u);
  attach_runtime(bus.get());
  bus->io.halt_requested = true;
  bus->io.dma_cycles_owed = 9;
  EXPECT_TRUE(*g_runtime_halt_flag);
  EXPECT_EQ(*g_runtime_dma_owed, 9u);
  EXPECT_EQ(g_runtime_irq_regs, bus->io.regs + kIe);
  bus->io.halt_requested = false;
  bus->io.dma_cycles_owed = 0;

  set_periodic_hook([] {});
  EXPECT_NE(g_runtime_tick_gate & TICK_GATE_PERIODIC, 0u);
  set_periodic_hook({});
  EXPECT_EQ(g_runtime_tick_gate & TICK_GATE_PERIODIC, 0u);
}

TEST_F(ClockTest, ArmedCycleProbeKeepsTheTickFull) {
  // A fresh child each time: the probe switch is read once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("TESSARINE_CYC_HI", "200", 1);
        runtime_tick(1);
        std::exit((g_runtime_tick_gate & TICK_GATE_PROBE) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("TESSARINE_CYC_HI");
        runtime_tick(1);
        std::exit((g_runtime_tick_gate & TICK_GATE_PROBE) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}
