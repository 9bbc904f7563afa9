/*
 * Exercises the runtime's memory entry points (bus_read_*, bus_write_*) together with the global
 * state they maintain: pending cycles, the event counter and countdown, and the record of the last
 * I/O access. That state is shared, so most cases fix a starting point, make a few accesses and
 * compare counter differences rather than absolute values. Cases that depend on the clock call
 * settle() first. Others swap the bus or install an observer or a hook, and check that accesses
 * still pass through it. The last test covers multiply timing and needs no bus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/runtime_fixture.h"

namespace {

using namespace test_support;

class MemoryTest : public RuntimeFixture {
 protected:
  // Order matters: the tick makes sure there is something to flush, the flush hands it to the
  // hardware, and the countdown is then computed from the state that results. Afterwards nothing
  // is pending, so a following runtime_tick(40) leaves exactly 40.
  void settle() {
    runtime_tick(1);
    runtime_flush_pending(bus.get(), ppu.get());
    reschedule_events(bus.get(), ppu.get());
  }
};

TEST_F(MemoryTest, IoReadBringsTheHardwareUpToDateFirst) {
  settle();
  set_io16(0x100, 0);
  set_io16(0x102, 0x0080);  // timer 0 from 0, one count per cycle
  // The timer was set up through set_io16 rather than a bus write, so the runtime is resynced by
  // hand before cycles are counted.
  runtime_resync();
  runtime_tick(100);
  // Proves that the 100 cycles are still owed when the read starts. Without this the timer value
  // below could be right even if the read flushed nothing.
  ASSERT_EQ(g_runtime_pending_cycles, 100u);
  const uint64_t events = g_runtime_event_count;
  EXPECT_EQ(bus_read_u16(0x04000100), 100u);
  EXPECT_EQ(g_runtime_pending_cycles, 0u);
  expect_clock_accounted();
  // The flush crossed no hardware event: only the access itself counts.
  EXPECT_EQ(g_runtime_event_count - events, 1u);
}

TEST_F(MemoryTest, VcountReadAfterAnExpiredCountdownSeesTheNewLine) {
  settle();
  // Cycles that ran past the line end while the countdown had already expired (as after a DMA charged
  // during a catch-up): the read must see line 1, and the catch-up is a real event.
  const uint32_t to_line1 = gba::kCyclesPerLine - static_cast<uint32_t>(ppu_cycles());
  // Both counters move by the same amount, since the pending cycles are part of the total clock.
  // Raising them by hand instead of through runtime_tick keeps the expired countdown from being
  // serviced before the read.
  g_runtime_cycles += to_line1;
  g_runtime_pending_cycles += to_line1;
  g_runtime_event_countdown = -5;
  const uint64_t events = g_runtime_event_count;
  EXPECT_EQ(bus_read_u16(0x04000006), 1u);
  // Two events: one for the I/O access itself and one for the catch-up that crosses the line end.
  EXPECT_EQ(g_runtime_event_count - events, 2u);
  expect_clock_accounted();
}

TEST_F(MemoryTest, NonIoReadLeavesPendingCyclesAlone) {
  settle();
  runtime_tick(40);
  // Palette RAM counts as an event, as the table in EventCountingByRegion shows, yet it does not
  // flush: counting an access and catching the hardware up are separate decisions.
  bus_read_u32(0x05000000);
  bus_read_u32(0x02000000);
  EXPECT_EQ(g_runtime_pending_cycles, 40u);
}

TEST_F(MemoryTest, EventCountingByRegion) {
  struct Case {
    uint32_t address;
    bool read_counts;
  };
  const Case cases[] = {
      {0x00000000, false}, {0x00003FFC, false},  // BIOS code
      {0x00004000, true},  {0x01000000, true},   // above the BIOS, region 0x01
      {0x02000000, false}, {0x0203FFFC, false},  // EWRAM
      {0x03000000, false}, {0x03007FFC, false},  // IWRAM
      {0x04000000, true},  {0x04000130, true},   // I/O
      {0x05000000, true},  {0x06000000, true},  {0x07000000, true},
      {0x08000000, false}, {0x080000BC, false}, {0x080000C0, true}, {0x080000C4, true},
      {0x080000C8, true},  {0x080000CC, false}, {0x0A0000C4, true}, {0x0C0000C8, true},
      {0x090000C4, false}, {0x0D0000C8, false},  // the upper 16 MB of each ROM window has no GPIO
      {0x0DFFFFFC, false}, {0x0E000000, true},  {0x10000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    uint64_t before = g_runtime_event_count;
    bus_read_u8(c.address);
    EXPECT_EQ(g_runtime_event_count - before, c.read_counts ? 1u : 0u);
    before = g_runtime_event_count;
    // The word read repeats the check because the rule depends on the address and not on the
    // width.
    bus_read_u32(c.address);
    EXPECT_EQ(g_runtime_event_count - before, c.read_counts ? 1u : 0u);
    // Every write counts, whatever it hits.
    if (c.address >> 24 == 0x04) continue;
    // I/O rows have already been skipped, so the exact count of one is checked here for writes
    // outside the I/O region.
    before = g_runtime_event_count;
    bus_write_u16(c.address, 0);
    EXPECT_EQ(g_runtime_event_count - before, 1u);
  }
}

TEST_F(MemoryTest, ReadsRecordTheLastIoAccessAndWritesDoNot) {
  g_cpu.R[15] = 0x08000120;
  bus_read_u8(0x04000006);
  EXPECT_EQ(g_last_io_addr, 0x04000006u);
  EXPECT_EQ(g_last_io_width, 1u);
  EXPECT_EQ(g_last_io_pc, 0x08000120u);
  g_cpu.R[15] = 0x08000200;
  bus_read_u32(0x04000004);
  EXPECT_EQ(g_last_io_width, 4u);
  EXPECT_EQ(g_last_io_pc, 0x08000200u);
  // Neither an I/O write nor a work-RAM read may replace the record. Had either done so, the
  // address below would be 0x04000010 or 0x02000000 instead of 0x04000004.
  bus_write_u16(0x04000010, 1);
  bus_read_u16(0x02000000);
  EXPECT_EQ(g_last_io_addr, 0x04000004u);
  EXPECT_EQ(g_last_io_pc, 0x08000200u);
}

TEST_F(MemoryTest, ReadsLatchTheInstructionThatMakesThem) {
  struct Case {
    uint32_t pc;
    uint32_t cpsr;
  };
  // One ARM case inside the BIOS and one Thumb case in the cartridge, so all three latches have to
  // change between the passes. The BIOS is readable only while the PC is below 0x4000.
  for (const Case c : {Case{0x00000100, kModeSupervisor}, Case{0x08000400, kModeSystem | kCpsrT}}) {
    g_cpu.R[15] = c.pc;
    g_cpu.cpsr = c.cpsr;
    bus_read_u16(0x02000000);
    EXPECT_EQ(bus->bios_readable, c.pc < 0x4000);
    EXPECT_EQ(bus->pc_latch, c.pc);
    EXPECT_EQ(bus->thumb_latch, (c.cpsr & kCpsrT) ? 1 : 0);
  }
}

TEST_F(MemoryTest, WidthsReachTheBusUnchanged) {
  bus_write_u32(0x02000010, 0xA1B2C3D4);
  EXPECT_EQ(bus_read_u32(0x02000010), 0xA1B2C3D4u);
  // Little-endian layout: the word is stored as D4 C3 B2 A1, so the halfword at +2 is 0xA1B2 and
  // the byte at +1 is 0xC3.
  EXPECT_EQ(bus_read_u16(0x02000012), 0xA1B2u);
  EXPECT_EQ(bus_read_u8(0x02000011), 0xC3u);
  // The entry points take wider arguments than they store. 0x1FF leaves 0xFF at +0 and 0x12345
  // leaves 0x2345 at +2, while the C3 at +1 survives, which gives 0x2345C3FF.
  bus_write_u8(0x02000010, 0x1FF);
  bus_write_u16(0x02000012, 0x12345);
  EXPECT_EQ(bus_read_u32(0x02000010), 0x2345C3FFu);
}

// The entry points' direct work-RAM path against the bus's own accessors: mirrors, accesses that run over the
// end of a mirror, every width.
TEST_F(MemoryTest, WorkRamEntryPointsAgreeWithTheBus) {
  // i * 7 alone repeats every 256 bytes. Adding i >> 8 shifts the pattern from page to page, so an
  // access that lands in a neighbouring page reads a different value.
  for (uint32_t i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (uint32_t i = 0; i < sizeof bus->iwram; ++i) bus->iwram[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  const uint32_t addresses[] = {0x02000000, 0x02000001, 0x0203FFFC, 0x0203FFFD, 0x0203FFFF, 0x02FFFFFE,
                                0x02F41233, 0x03000000, 0x03007FFC, 0x03007FFE, 0x03007FFF, 0x03FFFFFD};
  for (const uint32_t a : addresses) {
    SCOPED_TRACE(testing::Message() << std::hex << a);
    EXPECT_EQ(bus_read_u8(a), bus->read8(a));
    EXPECT_EQ(bus_read_u16(a), bus->read16(a));
    EXPECT_EQ(bus_read_u32(a), bus->read32(a));
  }
  auto reference_bus = std::make_unique<gba::GbaBus>();
  gba::GbaBus& reference = *reference_bus;
  // The copy has to be taken before the first write below; from then on both buses receive the
  // same writes and must stay identical.
  std::memcpy(reference.ewram, bus->ewram, sizeof reference.ewram);
  std::memcpy(reference.iwram, bus->iwram, sizeof reference.iwram);
  uint32_t value = 0x89ABCDEF;
  for (const uint32_t a : addresses) {
    bus_write_u32(a, value);
    reference.write32(a, value);
    // The entry point gets the full 32-bit value while the reference gets it already narrowed, so
    // the comparison also covers truncation. The added offsets move accesses across boundaries:
    // 0x02FFFFFE + 3 is 0x03000001, in IWRAM, and 0x03FFFFFD + 3 is 0x04000000, in I/O, which the
    // final comparison does not look at.
    bus_write_u16(a + 1, value >> 3);
    reference.write16(a + 1, static_cast<uint16_t>(value >> 3));
    bus_write_u8(a + 3, value >> 11);
    reference.write8(a + 3, static_cast<uint8_t>(value >> 11));
    // A fresh value for each address keeps a misplaced write from being hidden by equal data.
    value = value * 1103515245u + 12345u;
  }
  EXPECT_EQ(std::memcmp(reference.ewram, bus->ewram, sizeof reference.ewram), 0);
  EXPECT_EQ(std::memcmp(reference.iwram, bus->iwram, sizeof reference.iwram), 0);
}

// Returning 1 from on_write suppresses the store, so memory shows whether the observer's answer
// was respected and the counter shows that it was asked.
struct DropEveryWrite : gba::BusWriteObserver {
  int writes = 0;
  uint8_t on_write(uint8_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    ++writes;
    return 1;
  }
  void on_io_read(uint32_t) override {}
};

TEST_F(MemoryTest, WorkRamWritesStillAskTheWriteObserver) {
  DropEveryWrite observer;
  bus->write_observer = &observer;
  const uint64_t events = g_runtime_event_count;
  bus_write_u32(0x02000100, 0x11223344);
  bus_write_u8(0x03000100, 0x55);
  // The observer lives on this test's stack, so the bus must let go of it before the test ends.
  bus->write_observer = nullptr;
  // One call per access and not per byte: a word and a byte make two.
  EXPECT_EQ(observer.writes, 2);
  EXPECT_EQ(bus_read_u32(0x02000100), 0u);
  EXPECT_EQ(bus_read_u8(0x03000100), 0u);
  // The two suppressed writes still count as events; the work-RAM reads just above add none.
  EXPECT_EQ(g_runtime_event_count, events + 2);
}

// A bus type that changes its accessors keeps them: only a plain GbaBus is reached directly.
struct ShiftedBus : gba::GbaBus {
  // The two overrides change the data differently, so skipping either one shows. Writing 0x100
  // stores 0x1FF and reads back as 0x200; skipping the write override would give 0x101, skipping
  // the read override 0x1FF.
  uint32_t read32(uint32_t address) override { return gba::GbaBus::read32(address) + 1; }
  void write32(uint32_t address, uint32_t value) override { gba::GbaBus::write32(address, value ^ 0xFF); }
};

TEST_F(MemoryTest, SubclassedBusKeepsItsOwnAccessors) {
  auto shifted = std::make_unique<ShiftedBus>();
  attach_runtime(shifted.get());
  EXPECT_EQ(runtime_plain_bus(), nullptr);
  bus_write_u32(0x02000000, 0x100);
  EXPECT_EQ(bus_read_u32(0x02000000), 0x1FFu + 1);
  // Reattaching the fixture's bus must happen before shifted is destroyed at the end of the test.
  attach_runtime(bus.get());
  EXPECT_EQ(runtime_plain_bus(), bus.get());
}

// Read hook: a return of 0 keeps the value the bus delivered, and 1 makes the caller take
// *replacement instead.
uint32_t replace_iwram_reads(uint32_t, uint32_t address, uint32_t, uint32_t value, uint32_t* replacement) {
  if (address >> 24 != 0x03) return 0;
  *replacement = value ^ 0xFFFF;
  return 1;
}

TEST_F(MemoryTest, ReadHookMayReplaceTheValue) {
  bus_write_u16(0x03000000, 0x1234);
  bus_write_u16(0x02000000, 0x1234);
  g_runtime_bus_read_hook = replace_iwram_reads;
  // 0x1234 ^ 0xFFFF is 0xEDCB. The same value in EWRAM comes back unchanged because the hook
  // declines that region.
  EXPECT_EQ(bus_read_u16(0x03000000), 0xEDCBu);
  EXPECT_EQ(bus_read_u16(0x02000000), 0x1234u);
}

TEST_F(MemoryTest, IoWriteResyncsTheCountdown) {
  settle();
  bus_write_u16(0x04000100, 0xFFFC);
  bus_write_u16(0x04000102, 0x00C0);  // its interrupt on, so the overflow stops the countdown
  // The timer starts at 0xFFFC and counts once per cycle, so it overflows after 0x10000 - 0xFFFC =
  // 4 cycles.
  EXPECT_EQ(g_runtime_event_countdown, 4);
}

TEST_F(MemoryTest, DetachedIoReadIsCountedAndRecordedButNotCaughtUp) {
  settle();
  runtime_tick(30);
  const uint64_t events = g_runtime_event_count;
  g_runtime_detached = 1;
  bus_read_u16(0x04000006);
  // Cleared straight after the read, so that the flag covers this single access.
  g_runtime_detached = 0;
  EXPECT_EQ(g_runtime_pending_cycles, 30u);
  EXPECT_EQ(g_runtime_event_count - events, 1u);
  EXPECT_EQ(g_last_io_addr, 0x04000006u);
}

TEST_F(MemoryTest, WithoutABusReadsAreZeroAndStillCounted) {
  attach_runtime(nullptr);
  const uint64_t events = g_runtime_event_count;
  EXPECT_EQ(bus_read_u32(0x04000004), 0u);
  bus_write_u32(0x02000000, 5);
  EXPECT_EQ(bus_read_u32(0x02000000), 0u);
  // The I/O read and the write count; the EWRAM read does not, just as with a bus attached.
  EXPECT_EQ(g_runtime_event_count - events, 2u);
  EXPECT_EQ(g_last_io_addr, 0x04000004u);
  EXPECT_EQ(runtime_mem_cycles(0x08000000, 4, 0), 1u);
}

TEST_F(MemoryTest, MemCyclesAskTheBus) {
  for (const uint32_t address : {0x02000000u, 0x03000000u, 0x08000000u, 0x0E000000u}) {
    for (const uint32_t width : {1u, 2u, 4u}) {
      for (const uint32_t seq : {0u, 1u}) {
        EXPECT_EQ(runtime_mem_cycles(address, width, seq),
                  bus->access_cycles(address, static_cast<uint8_t>(width), seq != 0));
      }
    }
  }
}

// The result is one cycle per operand byte up to the last significant one, at least 1, plus extra.
// Leading zero bytes are insignificant under both rules, leading 0xFF bytes only under the signed
// one: 0xFFFFFF80 costs 1 signed and 4 unsigned. 0x00FFFFFF with extra 2 costs 3 + 2 = 5.
TEST(MulCycles, InternalCyclesFollowTheOperandBytes) {
  struct Case {
    uint32_t operand, signed_rule, extra, expected;
  };
  const Case cases[] = {
      {0x00000000, 1, 0, 1}, {0xFFFFFF80, 1, 0, 1}, {0xFFFFFF80, 0, 0, 4}, {0x000000FF, 0, 0, 1},
      {0x00000100, 0, 0, 2}, {0x0000FFFF, 0, 0, 2}, {0x00010000, 0, 0, 3}, {0x00012345, 0, 1, 4},
      {0x00FFFFFF, 0, 0, 3}, {0x01000000, 0, 0, 4}, {0xFFFF8000, 1, 0, 2}, {0xFF800000, 1, 0, 3},
      {0x80000000, 1, 0, 4}, {0x00000100, 1, 0, 2}, {0x00FFFFFF, 1, 2, 5}, {0x7FFFFFFF, 1, 1, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime_mul_cycles(c.operand, c.signed_rule, c.extra), c.expected)
        << std::hex << c.operand << " signed " << c.signed_rule;
  }
}

}  // namespace
