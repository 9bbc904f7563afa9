/*
 * Checks how a paged ROM window maps cartridge offsets to image offsets, first on a bare mapper
 * and then through bus writes and reads. Configuring a mapper decides whether the window is on.
 * Guest code then fills the operand registers and writes the command register, which rewrites the
 * page table that later reads are translated through. Most bus tests share one large static image,
 * to which the bus holds just a raw pointer.
 */
#include "gba/rom_mapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/bus.h"

namespace gba {
namespace {

// An image just above 32 MiB whose game code starts with 'M': the page window is active.
const std::vector<uint8_t>& large_image() {
  static const std::vector<uint8_t> image = [] {
    // 0x200 bytes, one page, above 32 MiB. Bytes from 0x80000 on stay zero.
    std::vector<uint8_t> v(0x2000000 + 0x200);
    for (size_t i = 0; i < 0x80000; ++i) v[i] = static_cast<uint8_t>((i >> 8) ^ i);
    v[0xAC] = 'M';
    return v;
  }();
  return image;
}

TEST(RomPageMapper, WindowOnlyForLargeImagesOfTheFamily) {
  std::vector<uint8_t> small(0x1000);
  small[0xAC] = 'M';
  // A copy, because the shared image must keep its 'M' for the other tests.
  std::vector<uint8_t> other = large_image();
  other[0xAC] = 'B';
  struct Case {
    const uint8_t* image;
    uint64_t size;
    bool enabled;
  };
  const Case cases[] = {
      {large_image().data(), large_image().size(), true},
      {large_image().data(), 0x2000000, false},  // exactly 32 MiB
      {other.data(), other.size(), false},
      {small.data(), small.size(), false},
      {nullptr, large_image().size(), false},
  };
  for (const Case& c : cases) {
    RomPageMapper m;
    rom_mapper_configure(m, c.image, c.size);
    EXPECT_EQ(m.enabled, c.enabled) << std::hex << c.size;
    // The size is recorded even when the window stays off, since plain translation still checks
    // its bounds against it.
    EXPECT_EQ(m.image_size, c.size);
  }
}

TEST(RomPageMapper, DisabledTranslationIsIdentityInsideTheImage) {
  RomPageMapper m;
  m.image_size = 0x100;
  uint64_t at = 0;
  struct Case {
    uint32_t offset;
    uint32_t width;
    bool ok;
  };
  // The whole access must fit: 0xFC + 4 ends exactly at 0x100 and passes, 0xFD + 4 = 0x101 does
  // not. A zero width is refused even at offset 0.
  for (const Case& c : {Case{0, 4, true}, Case{0xFC, 4, true}, Case{0xFD, 4, false}, Case{0xFF, 1, true},
                        Case{0x100, 1, false}, Case{0, 0, false}, Case{0x1000, 2, false}}) {
    EXPECT_EQ(rom_mapper_translate(m, c.offset, c.width, &at), c.ok) << std::hex << c.offset << "/" << c.width;
    if (c.ok) {
      EXPECT_EQ(at, c.offset);
    }
  }
  EXPECT_FALSE(rom_mapper_translate(m, 0, 1, nullptr));
  // The last byte of the address space needs a full 32 MiB image.
  m.image_size = 0x1FFFFFF;
  EXPECT_FALSE(rom_mapper_translate(m, 0x1FFFFFF, 1, &at));
  m.image_size = 0x2000000;
  EXPECT_TRUE(rom_mapper_translate(m, 0x1FFFFFF, 1, &at));
}

TEST(RomPageMapper, ResetLayoutShowsTheImageFrom0x200InTheUpperHalf) {
  RomPageMapper m;
  rom_mapper_configure(m, large_image().data(), large_image().size());
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.pages[i], i * 0x200);
  // Page 8 shows 0x200 and page 15 shows 0x200 + 7 * 0x200 = 0x1000, so the highest physical end
  // is 0x1200.
  for (uint32_t i = 8; i < 16; ++i) EXPECT_EQ(m.pages[i], 0x200 + (i - 8) * 0x200);
  EXPECT_EQ(m.physical, 0x200u);
  EXPECT_EQ(m.virtual_base, 0x1000u);
  EXPECT_EQ(m.size, 0x1000u);
  EXPECT_EQ(m.highest_physical_end, 0x1200u);
  EXPECT_EQ(m.remap_count, 0u);
  uint64_t at = 0;
  // 0x1005 / 0x200 is page 8 with remainder 5, and page 8 starts at 0x200, which gives 0x205.
  ASSERT_TRUE(rom_mapper_translate(m, 0x1005, 1, &at));
  EXPECT_EQ(at, 0x205u);
  ASSERT_TRUE(rom_mapper_translate(m, 0x2000, 1, &at));  // past the window: identity
  EXPECT_EQ(at, 0x2000u);
}

class MapperBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<GbaBus>();
    bus->rom = large_image().data();
    bus->rom_size = large_image().size();
    rom_mapper_configure(bus->mapper, bus->rom, bus->rom_size);
  }
  std::unique_ptr<GbaBus> bus;
};

TEST_F(MapperBusTest, RemapCommandThroughTheRegisterWindowMovesThePages) {
  bus->write32(0x08800108, 0x0);      // virtual
  bus->write32(0x08800104, 0x40000);  // physical
  bus->write32(0x0880010C, 8);        // size in pages: 4 KB
  // The command goes last because writing it performs the remap with the operands held at that
  // moment.
  bus->write32(0x08800100, 0x11);     // remap
  EXPECT_EQ(bus->mapper.remap_count, 1u);
  uint64_t at = 0;
  ASSERT_TRUE(rom_mapper_translate(bus->mapper, 0x0010, 1, &at));
  EXPECT_EQ(at, 0x40010u);
  // Every ROM mirror reads through the window.
  for (uint32_t base : {0x08000000u, 0x0A000000u, 0x0C000000u})
    EXPECT_EQ(bus->read8(base + 0x10), large_image()[0x40010]) << std::hex << base;
  // 0x40000 plus 8 pages of 0x200 bytes.
  EXPECT_EQ(bus->mapper.highest_physical_end, 0x41000u);
}

TEST_F(MapperBusTest, HalfwordWritesKeepTheUpperHalfAndBytesAreUnmapped) {
  bus->write32(0x0A800104, 0x12340000);  // another mirror's register window
  // Only the low 26 bits are kept: 0x12340000 & 0x03FFFFFF = 0x02340000.
  EXPECT_EQ(bus->mapper.physical, 0x02340000u);
  bus->write16(0x08800104, 0x5678);
  EXPECT_EQ(bus->mapper.physical, 0x02345678u);
  const uint64_t before = bus->unmapped_count;
  bus->write8(0x08800104, 0x11);
  EXPECT_EQ(bus->unmapped_count, before + 1);
  EXPECT_EQ(bus->mapper.physical, 0x02345678u);
  bus->write16(0x0880010C, 0);  // a zero size is ignored
  EXPECT_EQ(bus->mapper.size, 0x1000u);
  bus->write32(0x08800110, 0xFFFF);  // not one of the four registers
  EXPECT_EQ(bus->mapper.command, 0u);
}

TEST_F(MapperBusTest, RemapsWithBadOperandsChangeNothing) {
  struct Case {
    const char* name;
    uint32_t virtual_base;
    uint32_t pages;
  };
  // In order: 0x10 pages make 0x2000 bytes; 0x100 is not a multiple of 0x200; 0x1E00 + 2 * 0x200 =
  // 0x2200 passes the 0x2000 end of the window.
  const Case cases[] = {
      {"8 KB is more than fifteen pages", 0x0, 0x10},
      {"virtual not page aligned", 0x100, 1},
      {"runs past the aperture", 0x1E00, 2},
  };
  for (const Case& c : cases) {
    // Each case starts from the reset layout, so an earlier case cannot affect the comparison.
    rom_mapper_reset(bus->mapper);
    uint32_t pages_before[16];
    std::copy(std::begin(bus->mapper.pages), std::end(bus->mapper.pages), pages_before);
    bus->write32(0x08800104, 0x80000);
    bus->write32(0x08800108, c.virtual_base);
    bus->write32(0x0880010C, c.pages);
    bus->write32(0x08800100, 0x01);
    EXPECT_EQ(bus->mapper.remap_count, 0u) << c.name;
    EXPECT_TRUE(std::equal(std::begin(pages_before), std::end(pages_before), bus->mapper.pages)) << c.name;
  }
  // A good size afterwards makes the same command work.
  bus->write32(0x08800108, 0x1000);
  bus->write32(0x0880010C, 1);
  bus->write32(0x08800100, 0x01);
  EXPECT_EQ(bus->mapper.remap_count, 1u);
  // The physical register still holds 0x80000 from the loop, and virtual 0x1000 / 0x200 is page 8.
  EXPECT_EQ(bus->mapper.pages[8], 0x80000u);
  // Other command values are stored and do nothing.
  bus->write32(0x08800100, 0x02);
  EXPECT_EQ(bus->mapper.command, 0x02u);
  EXPECT_EQ(bus->mapper.remap_count, 1u);
}

TEST_F(MapperBusTest, PagePastTheImageReadsAsOpenBus) {
  bus->write32(0x08800104, 0x03FFFE00);  // the last page of the 26-bit range, far beyond the image
  bus->write32(0x08800108, 0x0);
  bus->write32(0x0880010C, 1);
  bus->write32(0x08800100, 0x01);
  // The remap itself is accepted; the missing image data only shows when the page is read.
  ASSERT_EQ(bus->mapper.remap_count, 1u);
  // 0x08000004 >> 1 = 0x04000002, of which the low 16 bits are returned.
  EXPECT_EQ(bus->read16(0x08000004), 0x0002u);  // open bus: halfword index of the guest address
}

TEST(RomPageMapperBus, DisabledMapperLeavesTheRegisterRangeToTheRom) {
  auto bus = std::make_unique<GbaBus>();
  std::vector<uint8_t> image(0x1000, 0x33);
  bus->rom = image.data();
  bus->rom_size = image.size();
  rom_mapper_configure(bus->mapper, bus->rom, bus->rom_size);
  bus->write32(0x08800100, 0x11);
  EXPECT_EQ(bus->mapper.command, 0u);
  // With the window off, the command write counts as one unmapped access.
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->read8(0x08000FFF), 0x33);
}

TEST(RomPageMapperBus, BusNeverReadsPastItsImageWhateverTheMapperWasTold) {
  auto bus = std::make_unique<GbaBus>();
  std::vector<uint8_t> image(0x100, 0x44);
  bus->rom = image.data();
  bus->rom_size = image.size();
  // The code byte at 0xAC is 0x44, not 'M', so the window is off and the bus's own rom_size has to
  // stop the read at 0x100.
  rom_mapper_configure(bus->mapper, bus->rom, 0x4000000);  // a stale, larger size
  EXPECT_EQ(bus->read32(0x080000FC), 0x44444444u);
  // Two open-bus halfwords, low one first: 0x08000100 >> 1 ends in 0x0080 and 0x08000102 >> 1 in
  // 0x0081.
  EXPECT_EQ(bus->read32(0x08000100), 0x00810080u);
}

}  // namespace
}  // namespace gba
