/*
 * Runs DMA transfers by writing the channel registers through the I/O block and checks what was
 * moved, how often, at what price and with which interrupts. The DmaTest cases share a bus with a
 * patterned EWRAM and follow one order: set source, destination and count, then write the control
 * register, which latches them. An immediate transfer runs inside that control write, while timed
 * and sound transfers wait for a trigger call. The last tests go through the runtime clock and a
 * guest program instead, and compare the cycles taken with io_dma_cycles.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gba/bus.h"
#include "gba/io.h"
#include "gba/ppu.h"
#include "io_guest_harness.h"
#include "runtime/clock.h"
#include "runtime/memory.h"

namespace gba {
namespace {

constexpr uint32_t kIf = 0x202;
constexpr uint16_t kEnable = 0x8000, kIrq = 0x4000, kUnit32 = 0x0400, kRepeat = 0x0200;
// The timing is a two-bit field, and kFifo is kVBlank and kHBlank together. A check for sound
// timing has to compare the whole field with kFifo, because an AND with kVBlank alone is nonzero
// for it too.
constexpr uint16_t kVBlank = 0x1000, kHBlank = 0x2000, kFifo = 0x3000;
// Destination control sits in bits 5-6: 0 counts up, 1 counts down, 2 holds the address, and 3
// counts up but returns to DAD after a repeated run. dest_ctl(3) doubles as the mask of the field.
constexpr uint16_t dest_ctl(uint16_t v) {
  return static_cast<uint16_t>(v << 5);
}
// Source control sits in bits 7-8: 0 counts up, 1 counts down, 2 holds the address. What 3 does
// depends on the start: immediate and sound transfers count up, timed ones hold the address.
constexpr uint16_t source_ctl(uint16_t v) {
  return static_cast<uint16_t>(v << 7);
}

// A channel owns 12 bytes of registers, so channel 3 has its SAD at 0x0B0 + 36 = 0x0D4 and its
// control at 0x0BA + 36 = 0x0DE. These are offsets into the I/O block; a bus address needs
// 0x04000000 added.
constexpr uint32_t sad(uint32_t c) {
  return 0x0B0 + 12 * c;
}
constexpr uint32_t dad(uint32_t c) {
  return 0x0B4 + 12 * c;
}
constexpr uint32_t cnt_l(uint32_t c) {
  return 0x0B8 + 12 * c;
}
constexpr uint32_t cnt_h(uint32_t c) {
  return 0x0BA + 12 * c;
}

constexpr uint32_t kSource = 0x02010000;  // EWRAM, filled with a pattern
constexpr uint32_t kDest = 0x02018000;    // EWRAM, filled with 0xEE from 16 bytes below
constexpr uint8_t kFill = 0xEE;

// The shifted term keeps bytes 256 apart different, which the product alone would not: 0x02010000
// gives 0x01 and 0x02010100 gives 0x02. A copy from the wrong page therefore shows up.
uint8_t pattern(uint32_t address) {
  return static_cast<uint8_t>(address * 13 + (address >> 8) + 1);
}

// A bus whose transfers run through itself, with recognisable source bytes.
class DmaTest : public ::testing::Test {
 protected:
  // Table-driven tests call this again for each case, which replaces the bus and with it the run
  // counts, interrupt flags and memory left by the case before.
  void SetUp() override {
    bus = std::make_unique<GbaBus>();
    bus->io.dma_bus = bus.get();
    for (uint32_t a = 0; a < kEwramSize; ++a) bus->ewram[a] = pattern(0x02000000 + a);
    // The fill has to follow the pattern loop, which covers all of EWRAM. Its 0x20020 bytes span
    // the longest transfer here, 0x10000 halfwords or 0x20000 bytes, plus 16 bytes on either side
    // to expose writes out of bounds.
    std::memset(bus->ewram + ((kDest - 0x10) & 0x3FFFF), kFill, 0x20020);
  }

  // Leaves the control register alone, so nothing starts here. The caller enables the channel
  // afterwards, because the enable is what copies the addresses into the internal ones.
  void program(uint32_t c, uint32_t source, uint32_t destination, uint16_t count) {
    io().io_write32(sad(c), source);
    io().io_write32(dad(c), destination);
    io().io_write16(cnt_l(c), count);
  }

  uint8_t byte_at(uint32_t address) { return bus->read8(address); }
  GbaIo& io() { return bus->io; }

  std::unique_ptr<GbaBus> bus;
};

// Where a unit went: the bytes at `dest` are those of `src`; `src` 0 means the bytes kept the fill.
struct Probe {
  uint32_t dest;
  uint32_t src;
};

// An immediate transfer has finished by the time the control write returns, so the checks follow
// directly. In the decrementing case three words starting at kDest + 8 land at +8, +4 and +0, and
// the probes at +12 and -4 must still find the fill.
TEST_F(DmaTest, ImmediateTransfersFollowCountUnitAndAddressControl) {
  struct Case {
    const char* what;
    uint32_t channel;
    uint32_t sad, dad;
    uint16_t count, control;
    uint32_t units;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"increment both, 16-bit",
       0,
       kSource,
       kDest,
       3,
       0,
       3,
       {{kDest, kSource}, {kDest + 4, kSource + 4}, {kDest + 6, 0}}},
      {"decrement both, 32-bit",
       1,
       kSource + 8,
       kDest + 8,
       3,
       kUnit32 | source_ctl(1) | dest_ctl(1),
       3,
       {{kDest + 8, kSource + 8}, {kDest, kSource}, {kDest + 12, 0}, {kDest - 4, 0}}},
      {"fixed source",
       2,
       kSource + 0x20,
       kDest,
       4,
       source_ctl(2),
       4,
       {{kDest, kSource + 0x20}, {kDest + 6, kSource + 0x20}, {kDest + 8, 0}}},
      {"fixed destination keeps the last unit",
       3,
       kSource,
       kDest,
       4,
       kUnit32 | dest_ctl(2),
       4,
       {{kDest, kSource + 12}, {kDest + 4, 0}}},
      {"source control 3 increments",
       0,
       kSource,
       kDest,
       2,
       kUnit32 | source_ctl(3) | dest_ctl(3),
       2,
       {{kDest, kSource}, {kDest + 4, kSource + 4}, {kDest + 8, 0}}},
      {"odd 16-bit addresses start at the even address below",
       1,
       kSource + 3,
       kDest + 5,
       1,
       0,
       1,
       {{kDest + 4, kSource + 2}, {kDest + 6, 0}}},
      {"32-bit addresses drop bits 0-1 and 28-31",
       2,
       0xF0000000 | (kSource + 6),
       0x70000000 | (kDest + 7),
       1,
       kUnit32,
       1,
       {{kDest + 4, kSource + 4}, {kDest + 8, 0}}},
      {"count 0 on channel 3 is 0x10000 units",
       3,
       kSource,
       kDest,
       0,
       source_ctl(2),
       0x10000,
       {{kDest, kSource}, {kDest + 0x1FFFE, kSource}, {kDest + 0x20000, 0}}},
      {"count 0 on channel 0 is 0x4000 units",
       0,
       kSource,
       kDest,
       0,
       source_ctl(2),
       0x4000,
       {{kDest + 0x7FFE, kSource}, {kDest + 0x8000, 0}}},
      {"a count above 0x4000 on channel 1 is used as written",
       1,
       kSource,
       kDest,
       0x8000,
       source_ctl(2),
       0x8000,
       {{kDest + 0xFFFE, kSource}, {kDest + 0x10000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    program(c.channel, c.sad, c.dad, c.count);
    io().io_write16(cnt_h(c.channel), kEnable | c.control);
    EXPECT_EQ(io().dma_runs[c.channel], 1u);
    EXPECT_EQ(io().dma_units[c.channel], c.units);
    const uint32_t unit = (c.control & kUnit32) ? 4 : 2;
    for (const Probe& p : c.probes) {
      for (uint32_t i = 0; i < unit; ++i) {
        const uint8_t expected = p.src ? pattern(p.src + i) : kFill;
        ASSERT_EQ(byte_at(p.dest + i), expected) << std::hex << "dest 0x" << p.dest + i;
      }
    }
    EXPECT_EQ(io().reg16(cnt_h(c.channel)), c.control) << "the enable bit clears after the transfer";
    // No case sets kIrq, so the end of the transfer must not flag an interrupt.
    EXPECT_EQ(io().reg16(kIf), 0);
  }
}

TEST_F(DmaTest, ImmediateTransferCostsItsAccessesIntoTheOwedCycles) {
  program(3, 0x02000000, 0x02001000, 8);
  io().io_write16(cnt_h(3), kEnable | kUnit32);
  const uint32_t n = bus->access_cycles(0x02000000, 4, false);
  const uint32_t s = bus->access_cycles(0x02000000, 4, true);
  // Eight words make one read and one write at the non-sequential price, then seven sequential
  // pairs, plus 2 fixed cycles. Both ends lie in EWRAM, so one pair of prices serves reads and
  // writes alike.
  EXPECT_EQ(io().dma_cycles_owed, 2 + 2 * n + 7 * 2 * s);

  // Mixed regions price the start addresses only: 16-bit IWRAM to VRAM.
  io().dma_cycles_owed = 0;
  program(0, 0x03000000, 0x06000000, 5);
  io().io_write16(cnt_h(0), kEnable);
  const uint32_t expected =
      bus->access_cycles(0x03000000, 2, false) + bus->access_cycles(0x06000000, 2, false) +
      4 * (bus->access_cycles(0x03000000, 2, true) + bus->access_cycles(0x06000000, 2, true)) + 2;
  EXPECT_EQ(io().dma_cycles_owed, expected);
  // io_dma_cycles takes a number of units, not a CNT_L value. Here 0 means no units and costs
  // nothing, not even the fixed 2 cycles, whereas 0 in the register stands for the largest
  // transfer.
  EXPECT_EQ(io().io_dma_cycles(0x02000000, 0x02000000, true, 0), 0u);
}

// The price of a transfer is its first accesses plus the sequential rest, for the plain bus (which
// answers from its table) and for a bus that prices its accesses itself, at every count form: one unit
// (no sequential accesses), two, many; whichever bus the runtime runs on, if any.
class PricedBus : public GbaBus {
 public:
  // Region, width and sequence each change the price, so mixing up any of them changes the sum. A
  // first word access at 0x08000000 costs 10 + 8 + 12 = 30, a sequential one 130.
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    return 10 + (address >> 24) + 3 * width + (sequential ? 100 : 0);
  }
};

TEST(DmaCost, FirstAndSequentialAccessesOfEveryBus) {
  const auto plain = std::make_unique<GbaBus>();
  const auto priced = std::make_unique<PricedBus>();
  struct Case {
    uint32_t source, destination;
  };
  const Case cases[] = {
      {0x08000000, 0x04000040}, {0x02000000, 0x06000000}, {0x0D000000, 0x03000000}, {0x03000000, 0x0E000000}};
  // The price must come from the bus that owns the I/O block, not from the attached one, so each
  // bus is tried with no runtime bus, with itself and with the other. The casts give the list a
  // single element type.
  for (GbaBus* attached : {static_cast<GbaBus*>(nullptr), plain.get(), static_cast<GbaBus*>(priced.get())}) {
    for (GbaBus* bus : {plain.get(), static_cast<GbaBus*>(priced.get())}) {
      attach_runtime(attached);
      bus->io.dma_bus = bus;
      for (const Case& c : cases) {
        for (const bool unit32 : {false, true}) {
          for (const uint32_t count : {1u, 2u, 9u}) {
            SCOPED_TRACE(testing::Message()
                         << "attached "
                         << (attached == nullptr       ? "none"
                             : attached == plain.get() ? "plain"
                                                       : "priced")
                         << " priced " << (bus == priced.get()) << " source " << std::hex << c.source
                         << " unit32 " << unit32 << " count " << std::dec << count);
            const uint8_t w = unit32 ? 4 : 2;
            const uint32_t first =
                bus->access_cycles(c.source, w, false) + bus->access_cycles(c.destination, w, false);
            const uint32_t rest =
                bus->access_cycles(c.source, w, true) + bus->access_cycles(c.destination, w, true);
            // On the priced bus, two halfwords from 0x02000000 to 0x06000000 cost 18 + 22 for the
            // first pair, 118 + 122 for the second and 2 on top, which makes 282. With a count of
            // 1 the sequential part drops out.
            EXPECT_EQ(bus->io.io_dma_cycles(c.source, c.destination, unit32, count),
                      first + (count - 1) * rest + 2);
          }
        }
      }
    }
  }
  // Both buses are destroyed when this test ends, so the runtime has to let go of them first.
  attach_runtime(nullptr);
}

TEST_F(DmaTest, ImmediateTransferRestartsFromTheRegistersAndRaisesItsInterrupt) {
  program(2, kSource, kDest, 2);
  io().io_write16(cnt_h(2), kEnable | kIrq | kRepeat);
  EXPECT_EQ(io().reg16(kIf), kIrqDma2);
  // Repeat keeps it enabled, but nothing triggers an immediate channel again; rewriting the control of an
  // enabled channel starts nothing.
  EXPECT_EQ(io().reg16(cnt_h(2)) & kEnable, kEnable);
  io().io_write16(cnt_h(2), kEnable | kIrq | kRepeat);
  EXPECT_EQ(io().dma_runs[2], 1u);
  // The internal addresses hold the latch of the enable; a new enable copies from SAD and DAD again.
  EXPECT_EQ(io().dma_src[2], kSource);
  EXPECT_EQ(io().dma_dst[2], kDest);
  // The first run already left the source bytes here; clearing them makes the copy of the second
  // run visible.
  bus->write32(kDest, 0);
  // The control has to pass through 0, since a transfer starts when the enable bit goes from 0 to
  // 1 and not when it is written as 1 again.
  io().io_write16(cnt_h(2), 0);
  io().io_write16(cnt_h(2), kEnable);
  EXPECT_EQ(io().dma_runs[2], 2u);
  EXPECT_EQ(bus->read32(kDest), bus->read32(kSource));
}

TEST_F(DmaTest, ByteWritesAndDisabledTimingsStartNothing) {
  program(3, kSource, kDest, 1);
  // This is the high byte of the control register. The byte is stored, so the register reads
  // 0x8000 afterwards, but the channel doesn't start on it.
  io().io_write8(cnt_h(3) + 1, 0x80);
  EXPECT_EQ(io().dma_runs[3], 0u);
  EXPECT_EQ(io().reg16(cnt_h(3)), 0x8000);
  EXPECT_EQ(byte_at(kDest), kFill);
  // Without a bus to move data through nothing runs and nothing is owed.
  GbaIo lone;
  lone.io_write16(cnt_h(0), kEnable);
  lone.io_dma_timed(kDmaVBlank);
  EXPECT_EQ(lone.dma_runs[0], 0u);
  EXPECT_EQ(lone.dma_cycles_owed, 0u);
}

// A transfer that switches its own channel off and on again must not start itself inside itself.
TEST_F(DmaTest, TransferThatReenablesItsOwnChannelRunsOnce) {
  // The destination is channel 3's own control register. The first halfword clears the enable bit
  // and the second sets it again, a change from 0 to 1 that would start a nested transfer if the
  // running one did not block it.
  bus->write16(kSource, 0x0000);
  bus->write16(kSource + 2, kEnable | dest_ctl(2));
  program(3, kSource, 0x040000DE, 2);
  io().io_write16(cnt_h(3), kEnable | dest_ctl(2));
  EXPECT_EQ(io().dma_runs[3], 1u);
  EXPECT_EQ(io().dma_busy, 0);
}

// Each run moves two halfwords, so a counting address moves by 4 per run. With an incrementing
// destination the first run writes kDest and kDest + 2, the second starts at kDest + 4, and
// dma_dst ends at kDest + 8. With destination control 3, dma_dst is back at DAD after the run.
TEST_F(DmaTest, TimedTransfersContinueFromTheInternalAddresses) {
  struct Case {
    const char* what;
    uint16_t control;
    uint32_t second_source;  // where the second run starts reading
    uint32_t second_dest;    // and writing
    uint32_t final_dst;      // dma_dst after the second run
  };
  const Case cases[] = {
      {"destination control 3 restarts at DAD", kRepeat | dest_ctl(3), kSource + 4, kDest, kDest},
      {"destination increment continues", kRepeat, kSource + 4, kDest + 4, kDest + 8},
      {"source control 3 holds the source", kRepeat | source_ctl(3), kSource, kDest + 4, kDest + 8},
      {"decrementing destination", kRepeat | dest_ctl(1), kSource + 4, kDest - 4, kDest - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    program(1, kSource, kDest, 2);
    // Enabling with a timing latches the addresses but moves nothing until the matching trigger.
    io().io_write16(cnt_h(1), kEnable | kHBlank | c.control);
    EXPECT_EQ(io().dma_runs[1], 0u);
    io().io_dma_timed(kDmaVBlank);  // not its trigger
    EXPECT_EQ(io().dma_runs[1], 0u);
    io().io_dma_timed(kDmaHBlank);
    // Wipes what the first run wrote, from kDest - 8 to kDest + 7, so that the comparisons below
    // can be met only by the writes of the second run.
    std::memset(bus->ewram + ((kDest - 8) & 0x3FFFF), kFill, 16);
    io().io_dma_timed(kDmaHBlank);
    EXPECT_EQ(io().dma_runs[1], 2u);
    EXPECT_EQ(io().dma_units[1], 4u);
    // The second halfword lies below the first when the destination counts down. dest_ctl(3) is
    // the field mask here, so destination control 3 gives +2.
    const int step = (c.control & dest_ctl(3)) == dest_ctl(1) ? -2 : 2;
    EXPECT_EQ(bus->read16(c.second_dest), bus->read16(c.second_source));
    EXPECT_EQ(bus->read16(c.second_dest + step),
              bus->read16(c.second_source + ((c.control & source_ctl(3)) == source_ctl(3) ? 0 : 2)));
    EXPECT_EQ(io().dma_dst[1], c.final_dst);
    EXPECT_EQ(io().reg16(cnt_h(1)) & kEnable, kEnable);
  }
}

// Every channel alone, enabled for VBlank or HBlank, runs at its own trigger and at no other; with none
// enabled, neither trigger runs anything.
TEST_F(DmaTest, EachChannelAloneRunsAtItsOwnTimedTrigger) {
  for (uint32_t c = 0; c < 4; ++c) {
    for (const uint16_t timing : {kVBlank, kHBlank}) {
      SCOPED_TRACE(testing::Message() << "channel " << c << (timing == kVBlank ? " VBlank" : " HBlank"));
      SetUp();
      program(c, kSource, kDest, 2);
      // Addresses and count are set but the channel is still disabled, so neither trigger may run
      // it.
      io().io_dma_timed(kDmaVBlank);
      io().io_dma_timed(kDmaHBlank);
      EXPECT_EQ(io().dma_runs[c], 0u);
      io().io_write16(cnt_h(c), kEnable | kRepeat | timing);
      io().io_dma_timed(kDmaVBlank);
      EXPECT_EQ(io().dma_runs[c], timing == kVBlank ? 1u : 0u);
      io().io_dma_timed(kDmaHBlank);
      // One run is right for both timings: a VBlank channel must not react to this HBlank, and an
      // HBlank channel gets its first run here.
      EXPECT_EQ(io().dma_runs[c], 1u);
      EXPECT_EQ(bus->read16(kDest), bus->read16(kSource));
      for (uint32_t other = 0; other < 4; ++other) {
        if (other != c) {
          EXPECT_EQ(io().dma_runs[other], 0u) << "channel " << other;
        }
      }
    }
  }
}

// The first trigger runs the transfer and, without repeat, clears the enable bit, so the second
// finds nothing to do. The internal addresses keep their end values, four words or 16 bytes
// further on.
TEST_F(DmaTest, TimedTransferWithoutRepeatRunsOnceAndRaisesItsInterrupt) {
  program(0, kSource, kDest, 4);
  io().io_write16(cnt_h(0), kEnable | kIrq | kUnit32 | kVBlank);
  io().io_dma_timed(kDmaVBlank);
  io().io_dma_timed(kDmaVBlank);
  EXPECT_EQ(io().dma_runs[0], 1u);
  EXPECT_EQ(io().reg16(cnt_h(0)), kIrq | kUnit32 | kVBlank);
  EXPECT_EQ(io().reg16(kIf), kIrqDma0);
  EXPECT_EQ(io().dma_src[0], kSource + 16);
  EXPECT_EQ(io().dma_dst[0], kDest + 16);
  EXPECT_EQ(bus->read32(kDest + 12), bus->read32(kSource + 12));
  const uint32_t n = bus->access_cycles(kSource, 4, false), s = bus->access_cycles(kSource, 4, true);
  EXPECT_EQ(io().dma_cycles_owed, 2 * n + 3 * 2 * s + 2);
}

// Keeps the addresses of bus writes in the order they happen, so that a test can check their
// sequence and not just the final memory.
class WriteOrder : public BusWriteObserver {
 public:
  uint8_t on_write(uint8_t, uint64_t, uint32_t address, uint8_t, uint32_t, uint32_t) override {
    writes.push_back(address);
    return 0;
  }
  void on_io_read(uint32_t) override {}
  std::vector<uint32_t> writes;
};

TEST_F(DmaTest, ChannelsWithTheSameTriggerRunInChannelOrder) {
  for (uint32_t c : {3u, 1u, 0u}) {
    // The channels are enabled from the highest down, so the order of enabling can't pass for
    // channel order. The 0x100 spacing of the destinations tells which channel made a write.
    program(c, kSource, kDest + 0x100 * c, 1);
    io().io_write16(cnt_h(c), kEnable | kVBlank);
  }
  WriteOrder order;
  bus->write_observer = &order;
  io().io_dma_timed(kDmaVBlank);
  // The observer lives in this function and the bus outlives it, so the pointer has to be cleared
  // before returning.
  bus->write_observer = nullptr;
  EXPECT_EQ(order.writes, (std::vector<uint32_t>{kDest, kDest + 0x100, kDest + 0x300}));
}

// One request moves four words, 16 bytes, and needs channel 1 or 2 with sound timing and 32-bit
// units. The source follows its control, so a decrementing one ends 16 bytes lower. The
// destination stays put even though these cases leave its control at 0, which otherwise counts up.
TEST_F(DmaTest, SoundTransferMovesFourWordsToOneAddress) {
  struct Case {
    const char* what;
    uint32_t channel;
    uint16_t control;
    uint32_t runs;
    uint32_t final_source;
  };
  const Case cases[] = {
      {"increment", 1, kEnable | kFifo | kUnit32 | kRepeat, 1, kSource + 16},
      {"source control 3 increments", 2, kEnable | kFifo | kUnit32 | source_ctl(3), 1, kSource + 16},
      {"decrement", 1, kEnable | kFifo | kUnit32 | source_ctl(1), 1, kSource - 16},
      {"fixed", 2, kEnable | kFifo | kUnit32 | source_ctl(2), 1, kSource},
      {"16-bit units never run", 1, kEnable | kFifo, 0, 0},
      {"channel 0 has no FIFO", 0, kEnable | kFifo | kUnit32, 0, 0},
      {"channel 3 has no FIFO", 3, kEnable | kFifo | kUnit32, 0, 0},
      {"other timing", 1, kEnable | kVBlank | kUnit32, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The destination is off by two on purpose: it is cut down to a word boundary, so the writes
    // are expected at kDest.
    program(c.channel, kSource, kDest + 2, 7);  // CNT_L is ignored
    io().io_write16(cnt_h(c.channel), c.control);
    WriteOrder order;
    bus->write_observer = &order;
    io().io_dma_fifo(c.channel);
    bus->write_observer = nullptr;
    EXPECT_EQ(io().dma_runs[c.channel], c.runs);
    // A refused request must leave no write behind. Its final_source is a filler that nothing
    // reads.
    if (c.runs == 0) {
      EXPECT_TRUE(order.writes.empty());
      continue;
    }
    EXPECT_EQ(order.writes, std::vector<uint32_t>(4, kDest));
    EXPECT_EQ(io().dma_units[c.channel], 4u);
    EXPECT_EQ(io().dma_src[c.channel], c.final_source);
    EXPECT_EQ(io().dma_dst[c.channel], kDest);
    EXPECT_EQ(bus->read32(kDest + 4), 0xEEEEEEEEu);
    // Three of the cases that run don't set repeat, and still the channel stays ready for the next
    // request.
    EXPECT_EQ(io().reg16(cnt_h(c.channel)), c.control) << "enable and repeat are left alone";
  }
}

// The console's own bus moves the units of a transfer that nothing watches without its region dispatch; a
// bus of another type (here one that changes nothing) takes the general path. Both must leave every memory,
// register and transfer count the same, for each kind of source and destination.
class SameBusOfAnotherType : public GbaBus {};

// Both buses get the same memory, registers and triggers for a case, and then their state is
// compared as a whole, so a difference between the two paths shows wherever it lands.
TEST(DmaPaths, TransfersOnTheConsoleBusMatchTheGeneralPath) {
  constexpr uint16_t kImmediate = 0;
  struct Case {
    const char* what;
    uint32_t channel;
    uint16_t control;  // with the enable bit added
    uint16_t count;
    uint32_t source, destination;
  };
  // Some cases cross a boundary on purpose. From 0x03007FF0 and into 0x0203FFF0 there are 16 bytes
  // left, so four of the first run's six words fit before both addresses pass the end of their
  // memory. At 0x06017FF8 two words land in VRAM and the next two lie past its end.
  const Case cases[] = {
      {"halfword from IWRAM to a scroll register", 0, kHBlank | kRepeat | dest_ctl(2), 1, 0x03001000, 0x04000014},
      {"words to BG0 scrolls, destination reloaded", 1, kHBlank | kRepeat | kUnit32 | dest_ctl(3), 2, 0x02000100,
       0x04000010},
      {"word to a reference point", 2, kHBlank | kRepeat | kUnit32 | dest_ctl(2), 1, 0x02000200, 0x04000028},
      {"halfwords to the status and line counter", 3, kHBlank | kRepeat, 2, 0x02000300, 0x04000004},
      {"halfwords to palette RAM", 3, kVBlank | kRepeat, 8, 0x02020400, 0x05000010},
      {"words across both work RAM mirror ends", 3, kVBlank | kRepeat | kUnit32, 6, 0x03007FF0, 0x0203FFF0},
      {"decrementing IWRAM to decrementing EWRAM", 0, kVBlank | kRepeat | source_ctl(1) | dest_ctl(1), 5, 0x03000410,
       0x02001010},
      {"VRAM to OAM", 3, kImmediate, 16, 0x06000000, 0x07000000},
      {"into the VRAM hole", 3, kImmediate | kUnit32, 4, 0x02000500, 0x06017FF8},
      {"from the cartridge window without a cartridge", 3, kImmediate | kUnit32, 4, 0x08000000, 0x02000600},
      {"from the I/O block", 3, kImmediate, 8, 0x04000000, 0x02000700},
      {"halfwords that acknowledge interrupts", 3, kImmediate, 1, 0x02000800, 0x04000202},
      {"a word that starts another channel", 3, kImmediate | kUnit32, 1, 0x02000900, 0x040000B8},
      {"words off the end of the I/O block", 3, kImmediate | kUnit32, 2, 0x02000A00, 0x040003FC},
      {"halfwords to nowhere", 1, kHBlank | kRepeat, 2, 0x02000B00, 0x10000000},
      {"FIFO words from EWRAM", 1, kFifo | kRepeat | kUnit32, 4, 0x0203FC00, 0x040000A0},
      {"FIFO words from IWRAM, source fixed", 2, kFifo | kRepeat | kUnit32 | source_ctl(2), 4, 0x03000C00, 0x040000A4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plain = std::make_unique<GbaBus>();
    auto other = std::make_unique<SameBusOfAnotherType>();
    GbaPpu plain_ppu, other_ppu;
    for (auto [bus, ppu] : {std::pair<GbaBus*, GbaPpu*>{plain.get(), &plain_ppu}, {other.get(), &other_ppu}}) {
      GbaIo& io = bus->io;
      io.dma_bus = bus;
      io.ppu = ppu;
      // Bytes that differ between any two places of a memory and its mirrors.
      auto scatter = [](uint32_t address) { return static_cast<uint8_t>((address * 2654435761u) >> 24); };
      for (uint32_t a = 0; a < kEwramSize; ++a) bus->ewram[a] = scatter(0x02000000 + a);
      for (uint32_t a = 0; a < kIwramSize; ++a) bus->iwram[a] = scatter(0x03000000 + a);
      for (uint32_t a = 0; a < kVramSize; ++a) bus->vram[a] = scatter(0x06000000 + a);
      // DMA0 set up for a transfer that the word into its count and control starts.
      io.io_write32(sad(0), 0x02002000);
      io.io_write32(dad(0), 0x02003000);
      const uint32_t start = 0x80000004;  // 4 halfwords, enabled, immediate
      // This must come after the EWRAM loop, which would overwrite it. The case that copies this
      // word to 0x040000B8 puts 4 into channel 0's count and 0x8000 into its control, so a
      // transfer on channel 3 starts one on channel 0.
      std::memcpy(bus->ewram + 0x900, &start, sizeof start);
      io.io_write16(kIf, 0);
      // Raises all 14 interrupt flags, so that the case writing to IF has bits to clear.
      io.io_raise_irq(0x3FFF);
      io.io_write16(0x084, 0x0080);  // sound on, so FIFO writes are taken
      io.io_write32(sad(c.channel), c.source);
      io.io_write32(dad(c.channel), c.destination);
      io.io_write16(cnt_l(c.channel), c.count);
      io.io_write16(cnt_h(c.channel), kEnable | c.control);
      // With two triggers, the second run starts from the internal addresses the first one left.
      // Immediate cases already ran at the control write above and take neither branch.
      for (int run = 0; run < 2; ++run) {
        // Sound timing has to be tested first, since it contains the VBlank bit and would
        // otherwise be sent to the timed trigger.
        if ((c.control & kFifo) == kFifo) {
          io.io_dma_fifo(c.channel);
        } else if (c.control & (kVBlank | kHBlank)) {
          io.io_dma_timed(c.control & kVBlank ? kDmaVBlank : kDmaHBlank);
        }
      }
    }
    // Two buses on which nothing ran would match as well, so the case first has to prove that its
    // channel ran.
    EXPECT_GT(plain->io.dma_runs[c.channel], 0u);
    // The parameters are references, which keeps the array types, so sizeof covers the whole
    // memory. Passed by value, an array would turn into a pointer and only a few bytes would be
    // compared.
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    EXPECT_TRUE(same(plain->ewram, other->ewram));
    EXPECT_TRUE(same(plain->iwram, other->iwram));
    EXPECT_TRUE(same(plain->vram, other->vram));
    EXPECT_TRUE(same(plain->palette, other->palette));
    EXPECT_TRUE(same(plain->oam, other->oam));
    EXPECT_TRUE(same(plain->io.regs, other->io.regs));
    EXPECT_TRUE(same(plain->io.dma_src, other->io.dma_src));
    EXPECT_TRUE(same(plain->io.dma_dst, other->io.dma_dst));
    EXPECT_TRUE(same(plain->io.dma_runs, other->io.dma_runs));
    EXPECT_TRUE(same(plain->io.dma_units, other->io.dma_units));
    EXPECT_EQ(plain->io.dma_cycles_owed, other->io.dma_cycles_owed);
    EXPECT_EQ(plain->io.io_unhandled, other->io.io_unhandled);
    EXPECT_EQ(plain->unmapped_count, other->unmapped_count);
    EXPECT_EQ(plain->video_writes.palette_count, other->video_writes.palette_count);
    EXPECT_EQ(plain->video_writes.oam_count, other->video_writes.oam_count);
    // A write to the reference point at 0x04000028 also has to reach the PPU's reload values,
    // which a comparison of the registers alone would not show.
    EXPECT_EQ(plain_ppu.bg2_x_reload, other_ppu.bg2_x_reload);
    EXPECT_EQ(plain_ppu.bg2_y_reload, other_ppu.bg2_y_reload);
    // Words written to 0x040000A0 and 0x040000A4 go into the sound queues, so their fill, position
    // and current word are compared too.
    for (int fifo = 0; fifo < 2; ++fifo) {
      const ApuFifoView a = plain->apu.apu_fifo_view(fifo), b = other->apu.apu_fifo_view(fifo);
      EXPECT_EQ(a.count, b.count);
      EXPECT_EQ(a.write_index, b.write_index);
      EXPECT_EQ(a.current_word, b.current_word);
    }
  }
}

TEST_F(DmaTest, SoundTransferFallsBackToTheRegistersWhenTheLatchIsZero) {
  io().io_write32(sad(1), kSource + 0x40);
  io().io_write32(dad(1), kDest);
  io().io_write16(cnt_h(1), kEnable | kIrq | kFifo | kUnit32);
  // With the latches zeroed by hand, the transfer takes SAD and DAD instead. Four words starting
  // at kSource + 0x40 go to one address, so kDest keeps the last of them, from +0x4C, and the
  // source ends at +0x50.
  io().dma_src[1] = 0;
  io().dma_dst[1] = 0;
  io().io_dma_fifo(1);
  EXPECT_EQ(bus->read32(kDest), bus->read32(kSource + 0x4C));
  EXPECT_EQ(io().dma_src[1], kSource + 0x50);
  EXPECT_EQ(io().reg16(kIf), kIrqDma1);
}

// The watch setting is read once per process, so these run in a fresh one.
TEST(DmaWatch, ReportsEachWriteToTheWatchedAddress) {
  // The "threadsafe" style starts the test binary again for the child instead of only forking, so
  // the child doesn't inherit a setting its parent has already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The immediate transfer reports its second word, at 0x02020000 + 4, as word 1 of 2, counting
  // from 0. The timed one moves a halfword and so sees just 0xF00D, the low half of the same
  // source word. Failed expectations in the child don't reach the parent by themselves, so the
  // exit code carries them.
  EXPECT_EXIT(
      {
        setenv("TESSARINE_DMA_WATCH_ADDR", "0x02020004", 1);
        auto bus = std::make_unique<GbaBus>();
        bus->io.dma_bus = bus.get();
        bus->write32(0x02010004, 0xCAFEF00D);
        GbaIo& io = bus->io;
        io.io_write32(sad(3), 0x02010000);
        io.io_write32(dad(3), 0x02020000);
        io.io_write16(cnt_l(3), 2);
        testing::internal::CaptureStderr();
        io.io_write16(cnt_h(3), kEnable | kUnit32);
        io.io_write32(sad(1), 0x02010004);
        io.io_write32(dad(1), 0x02020004);
        io.io_write16(cnt_l(1), 1);
        io.io_write16(cnt_h(1), kEnable | kHBlank);
        io.io_dma_timed(kDmaHBlank);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            out,
            "[dma-watch] ch=3 dad=0x02020000 (hit 0x02020004) src=0x02010004 val=0xCAFEF00D size=4 word=1/2 "
            "cnt_h=0x8400\n"
            "[dma-watch:timed] mode=2 ch=1 dad=0x02020004 src=0x02010004 val=0x0000F00D size=2 word=0/1 "
            "cnt_h=0xA000\n");
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(DmaWatch, NegativeOrAbsentMeansOff) {
  // -2^32 would match address 0 if its low bits were taken.
  for (const char* value : {static_cast<const char*>(nullptr), "-4294967296"}) {
    static const char* current;
    current = value;
    SCOPED_TRACE(value ? value : "(unset)");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The restarted child walks the loop again up to its own pass, so current holds the right
    // value there too. The transfer writes one halfword to address 0, the very address that a
    // truncated setting would watch.
    EXPECT_EXIT(
        {
          if (current)
            setenv("TESSARINE_DMA_WATCH_ADDR", current, 1);
          else
            unsetenv("TESSARINE_DMA_WATCH_ADDR");
          auto bus = std::make_unique<GbaBus>();
          bus->io.dma_bus = bus.get();
          bus->io.io_write32(dad(3), 0);
          bus->io.io_write16(cnt_l(3), 1);
          testing::internal::CaptureStderr();
          bus->io.io_write16(cnt_h(3), kEnable | dest_ctl(2));
          EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
          std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
  }
}

using DmaRuntimeTest = test_support::RuntimeFixture;

// Transfer costs reach the clock and the hardware at once after the write that started them, and a
// VBlank transfer's cost follows the catch-up that triggered it.
TEST_F(DmaRuntimeTest, StolenCyclesReachTheClock) {
  bus_write_u32(0x040000D4, 0x02000000);
  bus_write_u32(0x040000D8, 0x02001000);
  bus_write_u16(0x040000DC, 16);
  const uint64_t before = g_runtime_cycles;
  // This write starts the transfer and also pays for it: the clock has moved on by the whole cost
  // when the call returns, and nothing stays owed.
  bus_write_u16(0x040000DE, kEnable | kUnit32);
  const uint32_t cost = bus->io.io_dma_cycles(0x02000000, 0x02001000, true, 16);
  EXPECT_EQ(g_runtime_cycles - before, cost);
  EXPECT_EQ(bus->io.dma_cycles_owed, 0u);
  expect_clock_accounted();

  bus_write_u32(0x040000B0, 0x02000000);
  bus_write_u32(0x040000B4, 0x02002000);
  bus_write_u16(0x040000B8, 4);
  bus_write_u16(0x040000BA, kEnable | kVBlank);
  const uint64_t to_vblank = 160ull * kCyclesPerLine - g_runtime_cycles;
  const uint64_t start = g_runtime_cycles;
  for (uint64_t i = 0; i < to_vblank + 10; ++i) runtime_tick(1);
  EXPECT_EQ(bus->io.dma_runs[0], 1u);
  // The loop ticks to_vblank + 10 times, one cycle each. What the clock gained beyond that is the
  // price of the four halfwords.
  EXPECT_EQ(g_runtime_cycles - start,
            to_vblank + 10 + bus->io.io_dma_cycles(0x02000000, 0x02002000, false, 4));
  expect_clock_accounted();
}

using DmaGuestTest = test_support::IoGuestTest;

TEST_F(DmaGuestTest, EveryTimingAndAddressControlInAGuestProgram) {
  test_support::expect_passed(run_cart("io_dma"));
  // The program timed each immediate transfer against the same store without the enable bit.
  const uint32_t results = 0x03006000;
  // The results begin with a count word, followed by records of 16 bytes: source, destination,
  // control and stolen cycles. Record 1 therefore starts at 0x03006000 + 4 + 16 = 0x03006014.
  const uint32_t cases = iwram32(results);
  EXPECT_EQ(cases, 32u);
  for (uint32_t i = 0; i < cases; ++i) {
    const uint32_t source = iwram32(results + 4 + 16 * i);
    const uint32_t dest = iwram32(results + 8 + 16 * i);
    // The low half holds the control bits and the high half the number of units, which is why the
    // count below is control >> 16.
    const uint32_t control = iwram32(results + 12 + 16 * i);
    const uint32_t stolen = iwram32(results + 16 + 16 * i);
    const bool unit32 = control & kUnit32;
    EXPECT_EQ(stolen, bus->io.io_dma_cycles(source, dest, unit32, control >> 16))
        << "case " << i << std::hex << " control 0x" << control;
  }
}

}  // namespace
}  // namespace gba
