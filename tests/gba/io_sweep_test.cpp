#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "gba/bus.h"
#include "gba/io.h"
#include "gba/ppu.h"

namespace gba {
namespace {

// What a register reads after a write: masks, ignored writes, and write-only registers, which give back
// the bytes last stored.
TEST(IoReadBack, RegistersReadWhatTheirMasksKeep) {
  struct Case {
    const char* what;
    uint8_t write_width;
    uint32_t offset;
    uint32_t value;
    uint8_t read_width;
    uint32_t read_offset;
    uint32_t expected;
  };
  const Case cases[] = {
      {"DISPSTAT status bits are not writable", 2, 0x004, 0xFFFF, 2, 0x004, 0xFFF8},
      {"VCOUNT ignores writes", 2, 0x006, 0x1234, 2, 0x006, 0},
      {"SOUNDCNT_H drops the FIFO reset bits", 2, 0x082, 0xFFFF, 2, 0x082, 0x77FF},
      {"SOUNDCNT_L/H as a word", 4, 0x080, 0xFFFFFFFF, 4, 0x080, 0x77FFFFFF},
      {"KEYINPUT ignores halfwords", 2, 0x130, 0x0000, 2, 0x130, 0x03FF},
      {"KEYINPUT ignores bytes", 1, 0x131, 0x00, 2, 0x130, 0x03FF},
      {"POSTFLG keeps bit 0", 1, 0x300, 0xFF, 1, 0x300, 0x01},
      {"TM0CNT_L reads the counter", 2, 0x100, 0xBEEF, 2, 0x100, 0},
      {"TM0CNT_L bytes hold the reload", 2, 0x100, 0xBEEF, 1, 0x101, 0xBE},
      {"TM3CNT_H reads the whole control", 2, 0x10E, 0xFF3B, 2, 0x10E, 0xFF3B},
      {"DMA0SAD is write-only and keeps its bytes", 4, 0x0B0, 0xFFFFFFFF, 4, 0x0B0, 0xFFFFFFFF},
      {"DMA3CNT_L is write-only and keeps its bytes", 2, 0x0DC, 0x0000, 2, 0x0DC, 0},
      {"DMA1CNT_H without a bus stays enabled", 2, 0x0C6, 0x8000, 2, 0x0C6, 0x8000},
      {"SIOCNT external-clock start stays busy", 2, 0x128, 0x0080, 2, 0x128, 0x0080},
      {"RCNT is plain", 2, 0x134, 0x8001, 2, 0x134, 0x8001},
      {"IE keeps all bits", 2, 0x200, 0xFFFF, 2, 0x200, 0xFFFF},
      {"IF cannot be set by a write", 2, 0x202, 0xFFFF, 2, 0x202, 0},
      {"unused register space keeps bytes", 2, 0x0E0, 0xA55A, 2, 0x0E0, 0xA55A},
      {"last halfword of the block", 2, 0x3FE, 0x1357, 2, 0x3FE, 0x1357},
      {"a halfword across the end is dropped", 2, 0x3FF, 0xFFFF, 1, 0x3FF, 0},
      {"a word across the end is dropped", 4, 0x3FD, 0xFFFFFFFF, 2, 0x3FC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    if (c.write_width == 1) io.io_write8(c.offset, static_cast<uint8_t>(c.value));
    if (c.write_width == 2) io.io_write16(c.offset, static_cast<uint16_t>(c.value));
    if (c.write_width == 4) io.io_write32(c.offset, c.value);
    uint32_t got = 0;
    if (c.read_width == 1) got = io.io_read8(c.read_offset);
    if (c.read_width == 2) got = io.io_read16(c.read_offset);
    if (c.read_width == 4) got = io.io_read32(c.read_offset);
    EXPECT_EQ(got, c.expected);
  }
}

// The accesses that leave the register block; 0x410 takes byte writes quietly.
bool out_of_range(uint32_t offset, uint32_t width, bool is_write) {
  if (width == 1 && is_write && offset == 0x410) return false;
  return offset + width - 1 >= 0x400;
}

// Random values of every width everywhere in and just past the I/O block, through the bus, with the timers,
// serial port and DMA triggers stepped in between: nothing may crash, and every access outside the block is
// reported. Without a DMA bus the reports are exactly the sweep's own; with one, transfers that the sweep
// starts may reach the I/O area themselves and add theirs.
void sweep(bool with_dma) {
  auto bus = std::make_unique<GbaBus>();
  GbaPpu ppu;
  GbaIo& io = bus->io;
  io.ppu = &ppu;
  io.dma_bus = with_dma ? bus.get() : nullptr;
  std::mt19937 rng(20240611);
  uint64_t expected_unhandled = 0;
  for (int pass = 0; pass < 6; ++pass) {
    for (uint32_t offset = 0; offset < 0x420; ++offset) {
      const uint32_t width = 1u << (rng() % 3);
      const uint32_t value = rng();
      const uint32_t address = 0x04000000 + offset;
      if (width == 1) bus->write8(address, static_cast<uint8_t>(value));
      if (width == 2) bus->write16(address, static_cast<uint16_t>(value));
      if (width == 4) bus->write32(address, value);
      expected_unhandled += out_of_range(offset, width, true);

      const uint32_t read_width = 1u << (rng() % 3);
      if (read_width == 1) bus->read8(address);
      if (read_width == 2) bus->read16(address);
      if (read_width == 4) bus->read32(address);
      expected_unhandled += out_of_range(offset, read_width, false);

      if ((offset & 0x1F) == 0) {
        const uint32_t cycles = 1 + rng() % 2000;
        io.io_timers_tick(cycles);
        io.io_serial_tick(cycles);
        io.io_dma_timed(1 + rng() % 2);
        io.io_dma_fifo(1 + rng() % 2);
        ASSERT_GE(io.io_timer_cycles_to_event(), 1u);
        ASSERT_GE(io.io_serial_cycles_to_event(), 1u);
      }
    }
  }
  if (with_dma) {
    EXPECT_GE(io.io_unhandled, expected_unhandled);
  } else {
    EXPECT_EQ(io.io_unhandled, expected_unhandled);
  }
  EXPECT_EQ(io.dma_busy, 0);
  for (int i = 0; i < 4; ++i) EXPECT_LT(io.timer_prescale[i], 1024u);
}

TEST(IoSweep, RandomWritesAnywhereInTheRegion) {
  {
    SCOPED_TRACE("without a DMA bus");
    sweep(false);
  }
  {
    SCOPED_TRACE("with DMA moving data");
    sweep(true);
  }
}

}  // namespace
}  // namespace gba
