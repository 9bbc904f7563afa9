// The bus's write counts of palette RAM and OAM, which let the PPU's lines skip comparing its copies of
// them: a write by any writer between two lines shows in the next one, and memory the counts are not about
// is compared as before.
#include "gba/memory_writes.h"

#include <gtest/gtest.h>

#include "gba/bios_hle.h"
#include "runtime/cpu_state.h"
#include "runtime/memory.h"
#include "support/runtime_fixture.h"
#include "support/video_lines.h"

namespace test_support {
namespace {

constexpr uint32_t kStaging = 0x02000000;  // EWRAM, the source of the copying writers
constexpr uint32_t kCodePc = 0x08000100;

// The word at the aligned address with the halfword at `address` replaced by `value`.
uint32_t word_with(gba::GbaBus& bus, uint32_t address, uint16_t value) {
  const uint32_t shift = (address & 2u) * 8u;
  return (bus.read32(address & ~3u) & ~(0xFFFFu << shift)) | (uint32_t{value} << shift);
}

void store16_directly(gba::GbaBus& bus, uint32_t address, uint16_t value) {
  uint8_t* memory = (address >> 24) == 0x05 ? bus.palette : bus.oam;
  memory[address & 0x3FF] = static_cast<uint8_t>(value);
  memory[(address & 0x3FF) + 1] = static_cast<uint8_t>(value >> 8);
}

struct Writer {
  const char* what;
  void (*store16)(gba::GbaBus& bus, uint32_t address, uint16_t value);
};

const Writer kWriters[] = {
    {"16-bit write slot (interpreter, DMA)", [](gba::GbaBus& bus, uint32_t a, uint16_t v) { bus.write16(a, v); }},
    {"8-bit write slot",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) {
       bus.write8(a, static_cast<uint8_t>(v));
       bus.write8(a + 1, static_cast<uint8_t>(v >> 8));
     }},
    {"32-bit write slot",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) { bus.write32(a & ~3u, word_with(bus, a, v)); }},
    {"guest store entry point (translated code, BIOS calls, bridge)",
     [](gba::GbaBus&, uint32_t a, uint16_t v) { bus_write_u16(a, v); }},
    {"translated store's slow path",
     [](gba::GbaBus&, uint32_t a, uint16_t v) { runtime_store_slow(0, a, v, 2, kCodePc, 1); }},
    {"translated block store's slow path",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) {
       runtime_block_store_slow(0, a & ~3u, word_with(bus, a, v), 0, kCodePc);
     }},
    {"immediate DMA",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) {
       bus.write16(kStaging, v);
       bus.io.io_write32(0x0D4, kStaging);
       bus.io.io_write32(0x0D8, a);
       bus.io.io_write16(0x0DC, 1);
       bus.io.io_write16(0x0DE, 0x8000);
     }},
    {"BIOS CpuSet",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) {
       bus.write16(kStaging, v);
       g_cpu.R[0] = kStaging;
       g_cpu.R[1] = a;
       g_cpu.R[2] = 1;
       ASSERT_EQ(bios_hle_swi(11), 1u);
     }},
    {"direct store, counted",
     [](gba::GbaBus& bus, uint32_t a, uint16_t v) {
       store16_directly(bus, a, v);
       bus.bus_count_video_writes();
     }},
};

class VideoMemoryWritesTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    g_cpu.cpsr = MODE_SYSTEM;
  }
};

// Lines 0 and 1 leave the renderer's copies taken and trusted; then a palette write before line 2 and an
// OAM write before line 3, each of which must change the picture.
TEST_F(VideoMemoryWritesTest, AWriteByEveryWriterShowsInTheNextLine) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.what);
    TearDown();
    SetUp();
    ASSERT_EQ(ppu->memory_writes, &bus->video_writes);
    set_video_scene(*bus);
    ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 0));
    ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 1));

    writer.store16(*bus, kSceneBackdrop, 0x7C00);
    EXPECT_TRUE(line_drawn_as_afresh(*ppu, *bus, 2));
    EXPECT_TRUE(lines_differ(*ppu, 1, 2)) << "the palette write took effect";

    writer.store16(*bus, kSceneSpriteX, 100);
    EXPECT_TRUE(line_drawn_as_afresh(*ppu, *bus, 3));
    EXPECT_TRUE(lines_differ(*ppu, 2, 3)) << "the OAM write took effect";
  }
}

TEST_F(VideoMemoryWritesTest, EveryStoreIntoPaletteOrOamCountsAndNoOtherDoes) {
  struct Case {
    uint32_t address;
    uint64_t palette, oam;
  };
  const Case cases[] = {
      {0x05000000, 1, 0}, {0x050003FE, 1, 0}, {0x05FFFFFE, 1, 0}, {0x07000000, 0, 1}, {0x07FFFFFE, 0, 1},
      {0x06000000, 0, 0}, {0x02000000, 0, 0}, {0x03000000, 0, 0}, {0x04000000, 0, 0}, {0x00000000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const gba::VideoMemoryWrites before = bus->video_writes;
    bus->write16(c.address, 0);
    EXPECT_EQ(bus->video_writes.palette_count - before.palette_count, c.palette);
    EXPECT_EQ(bus->video_writes.oam_count - before.oam_count, c.oam);
  }
  EXPECT_EQ(bus->video_writes.palette, bus->palette);
  EXPECT_EQ(bus->video_writes.oam, bus->oam);
}

// The counts speak only of the memories they name: lines drawn from other memory, or after the PPU
// follows another bus whose counts happen to be equal, compare again.
TEST_F(VideoMemoryWritesTest, MemoryTheCountsAreNotAboutIsCompared) {
  gba::GbaBus other;
  set_video_scene(*bus);
  set_video_scene(other);
  ASSERT_TRUE(line_drawn_as_afresh(*ppu, other, 0));
  ASSERT_TRUE(line_drawn_as_afresh(*ppu, other, 1));
  store16_directly(other, kSceneBackdrop, 0x7C00);
  EXPECT_TRUE(line_drawn_as_afresh(*ppu, other, 2));
  store16_directly(other, kSceneSpriteX, 100);
  EXPECT_TRUE(line_drawn_as_afresh(*ppu, other, 3));
  EXPECT_TRUE(lines_differ(*ppu, 1, 2) && lines_differ(*ppu, 2, 3));

  ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 4));
  ASSERT_TRUE(line_drawn_as_afresh(*ppu, *bus, 5));
  ppu->memory_writes = &other.video_writes;
  ASSERT_EQ(other.video_writes.palette_count, bus->video_writes.palette_count);
  ASSERT_EQ(other.video_writes.oam_count, bus->video_writes.oam_count);
  EXPECT_TRUE(line_drawn_as_afresh(*ppu, other, 6));
  EXPECT_TRUE(lines_differ(*ppu, 5, 6));
}

}  // namespace
}  // namespace test_support
