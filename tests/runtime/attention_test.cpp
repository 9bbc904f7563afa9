#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "runtime/attention.h"
#include "support/runtime_fixture.h"

namespace {

using namespace test_support;

constexpr uint32_t kIe = 0x200, kIme = 0x208;

uint32_t interpret_nothing(uint32_t, uint32_t) { return 0; }

class AttentionTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    unsetenv("TESSARINE_HANG_WATCHDOG");
    RuntimeFixture::SetUp();
    // The full yield test lifts the watchdog gate once it knows the watchdog is off, as in any run.
    runtime_should_yield();
    runtime_tick(1);
    runtime_flush_pending(bus.get(), ppu.get());
    reschedule_events(bus.get(), ppu.get());
  }
};

// The word is clear only while the yield test and the tick have nothing beyond their common case to do.
TEST_F(AttentionTest, ClearOnlyWhileEverySwitchAndConditionIsIdle) {
  struct Case {
    const char* name;
    std::function<void()> set_up;
    bool attention;
  };
  const Case cases[] = {
      {"idle", [] {}, false},
      {"interrupt flagged but not enabled", [this] { bus->io.io_raise_irq(1); }, false},
      {"interrupt enabled but not flagged", [this] { set_io16(kIe, 1); }, false},
      {"VBlank already seen",
       [] {
         ++vblank_starts;
         g_last_yield_vblank = vblank_starts;
       },
       false},
      {"interrupt enabled and flagged",
       [this] {
         set_io16(kIe, 1);
         bus->io.io_raise_irq(1);
       },
       true},
      {"enabled and flagged with IME and CPSR I masking it",
       [this] {
         set_io16(kIe, 4);
         set_io16(kIme, 0);
         g_cpu.cpsr |= kCpsrI;
         bus->io.io_raise_irq(4);
       },
       true},
      {"halted", [this] { bus->io.halt_requested = true; }, true},
      {"DMA cycles owed", [this] { bus->io.dma_cycles_owed = 6; }, true},
      {"VBlank not yet seen", [] { ++vblank_starts; }, true},
      {"watchdog gate", [] { g_runtime_yield_gate |= YIELD_GATE_WATCHDOG; }, true},
      {"periodic hook", [] { set_periodic_hook([] {}); }, true},
      {"lockstep", [] { g_runtime_lockstep = true; }, true},
      {"detached", [] { g_runtime_detached = 1; }, true},
      {"present stop", [] { g_present_stop = true; }, true},
      {"interpret predicate", [] { g_runtime_interpret_pred = interpret_nothing; }, true},
      {"no PPU", [] { attach_ppu(nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    runtime_refresh_attention();
    ASSERT_EQ(g_runtime_attention, 0u);
    c.set_up();
    runtime_refresh_attention();
    EXPECT_EQ(g_runtime_attention != 0, c.attention);
    g_runtime_yield_gate &= ~static_cast<uint32_t>(YIELD_GATE_WATCHDOG);
    g_present_stop = false;
  }
}

// The entry points that translated code calls leave the word current when the machine changed under them.
TEST_F(AttentionTest, IoAccessesLeaveTheWordCurrent) {
  bus->io.io_raise_irq(1);
  runtime_refresh_attention();
  ASSERT_EQ(g_runtime_attention, 0u);
  bus_write_u16(0x04000200, 1);  // IE: the flagged interrupt becomes requested
  EXPECT_NE(g_runtime_attention, 0u);
  bus_write_u16(0x04000202, 1);  // acknowledged
  EXPECT_EQ(g_runtime_attention, 0u);

  // A read whose catch-up crosses into VBlank.
  g_runtime_pending_cycles = gba::kCyclesPerLine * gba::kVisibleLines;
  g_runtime_cycles += g_runtime_pending_cycles;
  bus_read_u16(0x04000004);
  EXPECT_NE(vblank_starts, g_last_yield_vblank);
  EXPECT_NE(g_runtime_attention, 0u);
}

// Once the word is clear, the gated tick does what the full tick does.
TEST_F(AttentionTest, GatedTickAgreesWithTheFullTickWhileClear) {
  for (const uint32_t cycles : {0u, 1u, 3u, 40u, 1000u, 300000u}) {
    SCOPED_TRACE(cycles);
    uint64_t after[2][3];
    for (int gated = 0; gated < 2; ++gated) {
      TearDown();
      SetUp();
      runtime_refresh_attention();
      ASSERT_EQ(g_runtime_attention, 0u);
      g_runtime_event_countdown = cycles == 0 ? 0 : g_runtime_event_countdown;  // a tick of 0 at an event
      if (gated) {
        runtime_tick_gated(cycles);
      } else {
        runtime_tick(cycles);
      }
      after[gated][0] = g_runtime_cycles;
      after[gated][1] = ppu_cycles() + g_runtime_pending_cycles;
      after[gated][2] = static_cast<uint64_t>(g_runtime_event_countdown);
    }
    EXPECT_EQ(after[0][0], after[1][0]);
    EXPECT_EQ(after[0][1], after[1][1]);
    EXPECT_EQ(after[0][2], after[1][2]);
  }
}

}  // namespace
