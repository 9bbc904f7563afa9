/*
 * Exercises the memory bus through its public reads and writes: region decoding, mirroring, holes,
 * open bus, I/O, access timing and the write observer. Each test builds its own bus and compares
 * what goes through an address with the backing arrays or counters. Images for BIOS and ROM belong
 * to the test and are attached as raw pointers, so they have to live as long as the bus reads
 * them. Unmapped accesses share one counter and an optional log on stderr that is controlled by an
 * environment variable.
 */
#include "gba/bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"

namespace gba {
namespace {

// The bus holds about 400 KB of memories; keep it off the test's stack.
std::unique_ptr<GbaBus> make_bus() {
  return std::make_unique<GbaBus>();
}

// A BIOS whose byte at offset i is (i * 7 + 3) & 0xFF, so every lane is distinct.
std::unique_ptr<GbaBios> make_bios() {
  auto bios = std::make_unique<GbaBios>();
  for (uint32_t i = 0; i < sizeof bios->data; ++i) bios->data[i] = static_cast<uint8_t>(i * 7 + 3);
  bios->loaded = true;
  return bios;
}

uint32_t le32(const uint8_t* p) {
  // The top byte is widened before the shift, because a value of 0x80 or more moved up 24 bits
  // would not fit in a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Holds an environment variable at a value, or keeps it unset when the value is null, for the
// length of a scope. The destructor unsets it and does not bring back an earlier value. The name
// is kept as a pointer, so it has to outlive the object, as the string literals here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(BusRegion, DecodesRegionAndOffset) {
  struct Case {
    uint32_t address;
    uint8_t region;
    uint32_t offset;
  };
  // Mirrored memories fold the address by their mirror size: 0x0207FFFE minus 256 KB is EWRAM
  // offset 0x3FFFE. VRAM folds at 128 KB although it holds 96 KB, so 0x06018000 stays 0x18000,
  // past its end. I/O and save offsets are not folded, and BIOS has no mirror: from 0x4000 on the
  // address is unmapped.
  const Case cases[] = {
      {0x00000000, kRegionBios, 0x0},      {0x00003FFF, kRegionBios, 0x3FFF},
      {0x00004000, kRegionUnmapped, 0},    {0x01FFFFFF, kRegionUnmapped, 0},
      {0x02000000, kRegionEwram, 0x0},     {0x0203FFFE, kRegionEwram, 0x3FFFE},
      {0x0207FFFE, kRegionEwram, 0x3FFFE}, {0x02FC0001, kRegionEwram, 0x1},
      {0x03000000, kRegionIwram, 0x0},     {0x03008004, kRegionIwram, 0x4},
      {0x03FFFFFC, kRegionIwram, 0x7FFC},  {0x04000000, kRegionIo, 0x0},
      {0x04000400, kRegionIo, 0x400},      {0x04FFFFFF, kRegionIo, 0xFFFFFF},
      {0x05000402, kRegionPalette, 0x2},   {0x06017FFF, kRegionVram, 0x17FFF},
      {0x06018000, kRegionVram, 0x18000},  {0x06020000, kRegionVram, 0x0},
      {0x07000401, kRegionOam, 0x1},       {0x08000000, kRegionRom, 0x0},
      {0x0A000010, kRegionRom, 0x10},      {0x0DFFFFFF, kRegionRom, 0x1FFFFFF},
      {0x0E000000, kRegionSave, 0x0},      {0x0FFFFFFF, kRegionSave, 0x1FFFFFF},
      {0x10000000, kRegionUnmapped, 0},    {0xFFFFFFFF, kRegionUnmapped, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "address 0x" << c.address);
    const uint8_t region = bus_region(c.address);
    EXPECT_EQ(region, c.region);
    EXPECT_EQ(bus_region_offset(c.address, region), c.offset);
  }
}

TEST(GbaBus, ConstructionClearsMemoriesAndLinksApu) {
  auto bus = make_bus();
  // The I/O block points at the APU inside the same bus object, so the link refers to this one
  // bus.
  EXPECT_EQ(bus->io.apu, &bus->apu);
  EXPECT_TRUE(bus->bios_readable);
  EXPECT_EQ(bus->bios, nullptr);
  EXPECT_EQ(bus->rom, nullptr);
  EXPECT_EQ(bus->write_observer, nullptr);
  const std::vector<std::pair<const uint8_t*, size_t>> memories = {
      {bus->ewram, kEwramSize}, {bus->iwram, kIwramSize}, {bus->palette, kPaletteSize},
      {bus->vram, kVramSize},   {bus->oam, kOamSize},
  };
  for (const auto& [data, size] : memories) {
    // Stops at the first nonzero byte; a plain expectation could print a failure for each of
    // several hundred thousand offsets.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(data[i], 0) << "offset " << i;
  }
}

TEST(GbaBus, MemoriesMirrorAcrossTheirRegion) {
  struct Case {
    uint32_t write_address;
    uint32_t read_address;
  };
  const Case cases[] = {
      {0x0203FFFC, 0x0207FFFC},                            // EWRAM every 256 KB
      {0x02000010, 0x02FC0010}, {0x03007FFC, 0x03FFFFFC},  // IWRAM every 32 KB
      {0x05000200, 0x05FFFE00},                            // palette every 1 KB
      {0x06000010, 0x06020010},                            // VRAM every 128 KB
      {0x06017FFC, 0x06037FFC}, {0x07000100, 0x07000500},  // OAM every 1 KB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.write_address << " vs 0x" << c.read_address);
    // A new bus per case keeps one case's value from satisfying the next.
    auto bus = make_bus();
    bus->write32(c.write_address, 0xCAFEF00D);
    EXPECT_EQ(bus->read32(c.read_address), 0xCAFEF00Du);
    // The narrower reads check lanes inside the mirror: 0xCAFE is the upper half of the word at
    // offset 2, and 0xF0 is its second byte.
    EXPECT_EQ(bus->read16(c.read_address + 2), 0xCAFE);
    EXPECT_EQ(bus->read8(c.read_address + 1), 0xF0);
  }
}

TEST(GbaBus, HalfwordAtTheTopOfEwramMirrors) {
  auto bus = make_bus();
  bus->write16(0x0203FFFE, 0xBEEF);
  EXPECT_EQ(bus->read16(0x0203FFFE), 0xBEEF);
  EXPECT_EQ(bus->read16(0x0207FFFE), 0xBEEF);
  // The low byte lands at the second-last offset, so the halfword fits exactly and needs no wrap,
  // unlike the accesses in the next test.
  EXPECT_EQ(bus->ewram[kEwramSize - 2], 0xEF);
}

TEST(GbaBus, MisalignedAccessAtTheTopWrapsIntoTheMirror) {
  auto bus = make_bus();
  // Two bytes fit at the end, 0x11 and 0x22, and the other two continue at offsets 0 and 1 of the
  // same memory. Each byte's offset has to be wrapped on its own, or the store would run past the
  // array.
  bus->write32(0x0203FFFE, 0x44332211);
  EXPECT_EQ(bus->ewram[kEwramSize - 2], 0x11);
  EXPECT_EQ(bus->ewram[kEwramSize - 1], 0x22);
  EXPECT_EQ(bus->ewram[0], 0x33);
  EXPECT_EQ(bus->ewram[1], 0x44);
  EXPECT_EQ(bus->iwram[0], 0);
  EXPECT_EQ(bus->read32(0x0207FFFE), 0x44332211u);
  // The same rule at halfword width in the 1 KB OAM: the low byte goes to 0x3FF and the high byte
  // to 0.
  bus->write16(0x070003FF, 0xAABB);
  EXPECT_EQ(bus->oam[0x3FF], 0xBB);
  EXPECT_EQ(bus->oam[0], 0xAA);
}

TEST(GbaBus, StoresLittleEndianAndByteWritesTouchOneByte) {
  auto bus = make_bus();
  bus->write32(0x02000000, 0x11223344);
  EXPECT_EQ(bus->ewram[0], 0x44);
  EXPECT_EQ(bus->ewram[3], 0x11);
  EXPECT_EQ(bus->read16(0x02000002), 0x1122);

  // Palette, VRAM and OAM take a byte write as one byte, with no copy into the other half.
  for (uint32_t base : {0x05000000u, 0x06000000u, 0x07000000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << "base 0x" << base);
    bus->write16(base, 0x1234);
    bus->write8(base + 1, 0xAB);
    EXPECT_EQ(bus->read16(base), 0xAB34);
    EXPECT_EQ(bus->read16(base + 2), 0x0000);
  }
}

TEST(GbaBus, VramUpperRangeReadsZeroAndIgnoresWrites) {
  auto bus = make_bus();
  // The memory is filled with a nonzero value so that a read of 0 shows the hole itself and not an
  // empty VRAM.
  for (uint32_t i = 0; i < kVramSize; ++i) bus->vram[i] = 0x5A;
  struct Case {
    uint32_t address;
    uint8_t width;
  };
  // An access that is partly outside is dropped as a whole. At 0x06017FFE two of the four bytes
  // lie in VRAM, yet the read gives 0 and the write changes neither of them.
  const Case cases[] = {
      {0x06018000, 1}, {0x06018000, 2}, {0x06018000, 4},
      {0x0601FFFC, 4}, {0x06017FFE, 4},  // straddles the end of the memory
      {0x06038000, 2},                   // the same hole in the next mirror
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " width " << int(c.width));
    switch (c.width) {
      case 1:
        EXPECT_EQ(bus->read8(c.address), 0);
        bus->write8(c.address, 0x11);
        break;
      case 2:
        EXPECT_EQ(bus->read16(c.address), 0);
        bus->write16(c.address, 0x1111);
        break;
      default:
        EXPECT_EQ(bus->read32(c.address), 0u);
        bus->write32(c.address, 0x11111111);
        break;
    }
  }
  for (uint32_t i = 0; i < kVramSize; ++i) ASSERT_EQ(bus->vram[i], 0x5A) << "offset " << i;
  // The hole belongs to a mapped region, so neither the reads nor the writes count as unmapped.
  EXPECT_EQ(bus->unmapped_count, 0u);
  // 0x06020000 is offset 0 again.
  bus->write16(0x06020000, 0xBEEF);
  EXPECT_EQ(bus->read16(0x06000000), 0xBEEF);
}

TEST(GbaBus, BiosReadsFollowReadability) {
  auto bus = make_bus();
  auto bios = make_bios();
  bus->bios = bios.get();
  // Four distinct bytes let each lane of the latch be recognised in the results.
  bus->bios_latch = 0xAABBCCDD;

  bus->bios_readable = true;
  EXPECT_EQ(bus->read8(0x0101), bios->data[0x101]);
  EXPECT_EQ(bus->read16(0x0100), bios->data[0x100] | (bios->data[0x101] << 8));
  EXPECT_EQ(bus->read32(0x0100), le32(bios->data + 0x100));
  // A permitted read also records the word it fetched. The protected reads below must leave that
  // record alone, which the comparison with before verifies.
  EXPECT_EQ(bus->last_bios_word, le32(bios->data + 0x100));

  // From outside the BIOS every width sees its lane of the last prefetched word.
  bus->bios_readable = false;
  const uint32_t before = bus->last_bios_word;
  struct Case {
    uint32_t address;
    uint8_t width;
    uint32_t expected;
  };
  // The low address bits pick the lane: 0x0101 selects byte 1 of 0xAABBCCDD, which is 0xCC, and
  // 0x0202 selects the upper half, 0xAABB. The rest of the address has no influence.
  const Case cases[] = {
      {0x0100, 1, 0xDD},   {0x0101, 1, 0xCC},   {0x0102, 1, 0xBB},       {0x0103, 1, 0xAA},
      {0x0200, 2, 0xCCDD}, {0x0202, 2, 0xAABB}, {0x0200, 4, 0xAABBCCDD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " width " << int(c.width));
    const uint32_t got = c.width == 1   ? bus->read8(c.address)
                         : c.width == 2 ? bus->read16(c.address)
                                        : bus->read32(c.address);
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(bus->last_bios_word, before);

  // No image attached: the latch too.
  bus->bios = nullptr;
  bus->bios_readable = true;
  EXPECT_EQ(bus->read32(0x0000), 0xAABBCCDDu);
}

TEST(GbaBus, BiosWritesAreIgnoredSilently) {
  auto bus = make_bus();
  auto bios = make_bios();
  bus->bios = bios.get();
  const uint8_t old = bios->data[0x10];
  bus->write8(0x0010, 0xFF);
  bus->write32(0x0010, 0xFFFFFFFF);
  EXPECT_EQ(bios->data[0x10], old);
  // A write to the BIOS area is dropped without being counted, since the region is mapped.
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(GbaBus, RomReadsImageThenOpenBusPattern) {
  auto bus = make_bus();
  std::vector<uint8_t> rom(16);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(0xA0 + i);
  bus->rom = rom.data();
  bus->rom_size = rom.size();

  struct Case {
    uint32_t address;
    uint8_t width;
    uint32_t expected;
  };
  // Past the image a halfword reads as its own index, the ROM offset divided by 2 and cut to 16
  // bits. Offset 0x10 gives 8, and offset 0x20000 wraps to 0. A word joins two such halves. At
  // 0x0800000E two bytes are still inside the image, but the whole word takes the pattern, 7 and
  // 8.
  const Case cases[] = {
      {0x08000001, 1, 0xA1},
      {0x08000002, 2, 0xA3A2},
      {0x08000004, 4, 0xA7A6A5A4},
      {0x0A00000C, 4, 0xAFAEADAC},  // mirror of the first 32 MB
      {0x0C00000F, 1, 0xAF},
      // Past the end: halfword index N floats back as N.
      {0x08000010, 2, 0x0008},
      {0x08000000 + 2 * 0x12345, 2, 0x2345},
      {0x0801FFFE, 2, 0xFFFF},
      {0x08020000, 2, 0x0000},
      {0x08000010, 4, 0x00090008},
      {0x0801FFFE, 4, 0x0000FFFF},  // the high half wraps to 0
      {0x08000246, 1, 0x23},        // even byte: low byte of 0x0123
      {0x08000247, 1, 0x01},        // odd byte: high byte
      // A 32-bit read that runs off the end takes the pattern too.
      {0x0800000E, 4, 0x00080007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << " width " << int(c.width));
    const uint32_t got = c.width == 1   ? bus->read8(c.address)
                         : c.width == 2 ? bus->read16(c.address)
                                        : bus->read32(c.address);
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(bus->unmapped_count, 0u);

  bus->rom = nullptr;
  bus->rom_size = 0;
  // With no ROM attached the pattern starts at offset 0, so offset 4 gives 2.
  EXPECT_EQ(bus->read16(0x08000004), 0x0002);
}

TEST(GbaBus, OpenBusValueFollowsThePrefetch) {
  auto bus = make_bus();
  auto bios = make_bios();
  std::vector<uint8_t> rom(0x20);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(0x40 + i);
  bus->bios = bios.get();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->bios_readable = false;  // the prefetch ignores read protection

  const uint32_t rom_half6 = rom[6] | (rom[7] << 8);
  const uint32_t bios_half = bios->data[0x104] | (bios->data[0x105] << 8);
  struct Case {
    uint32_t pc;
    bool thumb;
    uint32_t expected;
  };
  // The prefetch address is pc + 8 in ARM state and pc + 4 in Thumb state, where the halfword is
  // repeated in both halves. For pc 0x08000002 in Thumb that is offset 6. For pc 0xFFFFFFFC in ARM
  // the sum wraps to 4 and reads the BIOS.
  const Case cases[] = {
      {0x08000000, false, le32(rom.data() + 8)},
      {0x08000002, true, rom_half6 | (rom_half6 << 16)},
      {0x00000100, false, le32(bios->data + 0x108)},
      {0x00000100, true, bios_half | (bios_half << 16)},
      {0x00003FF8, false, 0},                     // p = 0x4000: neither BIOS nor ROM
      {0x08000018, false, 0},                     // prefetch past the image end
      {0x02000000, false, 0},                     // RAM code: nothing modelled
      {0xFFFFFFFC, false, le32(bios->data + 4)},  // p wraps to 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "pc 0x" << c.pc << (c.thumb ? " thumb" : " arm"));
    EXPECT_EQ(bus_open_bus_value(*bus, c.pc, c.thumb), c.expected);
  }
  bus->bios = nullptr;
  EXPECT_EQ(bus_open_bus_value(*bus, 0x100, false), 0u);
}

TEST(GbaBus, UnmappedReadsReturnOpenBusAndCount) {
  ScopedEnv quiet("TESSARINE_LOG_UNMAPPED", nullptr);
  auto bus = make_bus();
  std::vector<uint8_t> rom = {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->pc_latch = 0x08000000;  // ARM: prefetch word at 0x08000008
  bus->thumb_latch = 0;

  // The open bus word is built from the bytes at ROM offset 8. Narrower reads take the lane given
  // by the low address bits: 0x10000002 yields the upper half 0x4433, and 0x01000003 the top byte
  // 0x44.
  EXPECT_EQ(bus->read32(0x00004000), 0x44332211u);
  EXPECT_EQ(bus->read16(0x10000002), 0x4433);
  EXPECT_EQ(bus->read16(0x10000000), 0x2211);
  EXPECT_EQ(bus->read8(0x01000003), 0x44);
  EXPECT_EQ(bus->unmapped_count, 4u);

  bus->write32(0x10000000, 1);
  bus->write8(0x00004000, 1);
  // Writes are counted as well, once per access whatever the width: four reads and two writes make
  // 6.
  EXPECT_EQ(bus->unmapped_count, 6u);
}

TEST(GbaBus, CartridgeWindowsWithoutChipAreUnmapped) {
  ScopedEnv quiet("TESSARINE_LOG_UNMAPPED", nullptr);
  auto bus = make_bus();
  std::vector<uint8_t> rom(16, 0x77);
  bus->rom = rom.data();
  bus->rom_size = rom.size();

  // An empty save window reads as 0 and counts as unmapped.
  EXPECT_EQ(bus->read8(0x0E000000), 0);
  EXPECT_EQ(bus->read32(0x0E001000), 0u);
  bus->write8(0x0E000000, 0x5A);
  bus->write16(0x08000000, 0x1234);  // ROM is read-only
  // Two reads of the save window, one write to it and one write to ROM. The ROM write is counted
  // too, and the image keeps its 0x77.
  EXPECT_EQ(bus->unmapped_count, 4u);
  EXPECT_EQ(rom[0], 0x77);
}

TEST(GbaBus, UnmappedLogLinesShowDirectionWidthAddressValue) {
  auto bus = make_bus();
  bus->pc_latch = 0x100;  // no BIOS: open bus is 0
  {
    // The value is an empty string, so the log depends on the variable being present, not on its
    // content.
    ScopedEnv log("TESSARINE_LOG_UNMAPPED", "");  // merely set is enough
    testing::internal::CaptureStderr();
    bus->read16(0x00004000);
    bus->read32(0x10000000);
    bus->read8(0x10000001);
    bus->write8(0x0E000000, 0x5A);
    bus->write32(0x0800000C, 0xDEADBEEF);
    const std::string out = testing::internal::GetCapturedStderr();
    // Each line gives R or W with the width in bytes, the address padded to eight hex digits and
    // the value without padding. Lines appear in access order, one per access.
    EXPECT_EQ(out,
              "[gba:bus] UNMAPPED R2 @ 0x00004000 = 0x0\n"
              "[gba:bus] UNMAPPED R4 @ 0x10000000 = 0x0\n"
              "[gba:bus] UNMAPPED R1 @ 0x10000001 = 0x0\n"
              "[gba:bus] UNMAPPED W1 @ 0x0e000000 = 0x5a\n"
              "[gba:bus] UNMAPPED W4 @ 0x0800000c = 0xdeadbeef\n");
  }
  // The switch is looked up at every call: unset, the same accesses print nothing but still count.
  testing::internal::CaptureStderr();
  bus->read16(0x00004000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Five logged accesses and the silent one.
  EXPECT_EQ(bus->unmapped_count, 6u);
}

TEST(GbaBus, IoAccessesReachTheRegisterFile) {
  auto bus = make_bus();
  EXPECT_EQ(bus->read16(0x04000130), 0x03FF);  // KEYINPUT
  EXPECT_EQ(bus->read16(0x04000088), 0x0200);  // SOUNDBIAS
  // Raises bits 0 and 2 of the interrupt flags. Writing 1 to 0x04000202 then clears the bits that
  // are set in the written value, so 0x0005 becomes 0x0004.
  bus->io.io_raise_irq(0x0005);
  bus->write16(0x04000202, 0x0001);
  EXPECT_EQ(bus->read16(0x04000202), 0x0004);
  // The word covers two registers. The low half, 0x3FFF, is stored at 0x200, and the high half
  // writes 0 to the flags at 0x202, which acknowledges nothing.
  bus->write32(0x04000200, 0x00003FFF);
  EXPECT_EQ(bus->io.reg16(0x200), 0x3FFF);
  // Beyond the register file the I/O block counts it, not the bus.
  EXPECT_EQ(bus->read8(0x04000400), 0);
  EXPECT_EQ(bus->io.io_unhandled, 1u);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(GbaBus, AccessCyclesAreFixedPerRegion) {
  auto bus = make_bus();
  struct Case {
    uint32_t address;
    uint8_t width;
    bool sequential;
    uint32_t cycles;
  };
  // A word costs two halfword accesses where the table is 16 bits wide. EWRAM takes 3 + 3 = 6. ROM
  // takes 5 for a first access and 3 for a following one, so a word is 5 + 3 = 8, or 3 + 3 = 6
  // when sequential. 0x12000000 repeats the EWRAM entry because just bits 24-27 are used.
  const Case cases[] = {
      {0x00000000, 4, false, 1}, {0x02000000, 1, false, 3}, {0x02000000, 2, true, 3},
      {0x02000000, 4, false, 6}, {0x03000000, 4, false, 1}, {0x04000000, 4, false, 1},
      {0x05000000, 2, false, 1}, {0x05000000, 4, false, 2}, {0x06000000, 4, true, 2},
      {0x07000000, 4, false, 1}, {0x08000000, 2, true, 3},  {0x08000000, 4, true, 6},
      {0x08000000, 2, false, 5}, {0x08000000, 4, false, 8}, {0x0D000000, 4, false, 8},
      {0x0E000000, 1, false, 5}, {0x0E000000, 4, true, 5},  {0x0F000000, 4, false, 1},
      {0x12000000, 4, false, 6},  // bits 24-27 repeat the table above 0x0FFFFFFF
      {0x18000000, 4, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address << std::dec << " width " << int(c.width)
                                    << (c.sequential ? " S" : " N"));
    EXPECT_EQ(bus->access_cycles(c.address, c.width, c.sequential), c.cycles);
  }
  // WAITCNT writes change nothing.
  bus->write16(0x04000204, 0x4317);
  EXPECT_EQ(bus->access_cycles(0x08000000, 4, false), 8u);
}

// Records the writes and I/O reads the bus reports. A write is logged before the drop flag is
// returned, so dropped writes appear in the list as well. A nonzero drop tells the bus to discard
// the write.
class RecordingObserver : public BusWriteObserver {
 public:
  struct Write {
    uint8_t kind;
    uint64_t offset;
    uint32_t address;
    uint8_t width;
    uint32_t old_value;
    uint32_t new_value;
  };
  uint8_t on_write(uint8_t kind, uint64_t offset, uint32_t address, uint8_t width, uint32_t old_value,
                   uint32_t new_value) override {
    writes.push_back({kind, offset, address, width, old_value, new_value});
    return drop;
  }
  void on_io_read(uint32_t address) override { io_reads.push_back(address); }

  uint8_t drop = 0;
  std::vector<Write> writes;
  std::vector<uint32_t> io_reads;
};

TEST(GbaBus, WriteObserverSeesOldValuesAndCanDrop) {
  ScopedEnv quiet("TESSARINE_LOG_UNMAPPED", nullptr);
  auto bus = make_bus();
  RecordingObserver observer;
  bus->write_observer = &observer;

  // The old value is stored directly in the array, which bypasses the observer and keeps these two
  // bytes out of the list of writes.
  bus->iwram[0x10] = 0x34;
  bus->iwram[0x11] = 0x12;
  // The write goes through an IWRAM mirror: the observer gets the folded offset 0x10 together with
  // the address exactly as it was used.
  bus->write16(0x03008010, 0xBEEF);
  bus->write32(0x06018000, 0x1);  // outside VRAM memory: old value 0
  bus->write8(0x10000000, 0x2);   // unmapped
  // Writes that will have no effect are reported too: the one into the VRAM hole keeps the VRAM
  // kind, and the one to an unmapped address is filed under kMemOther.
  ASSERT_EQ(observer.writes.size(), 3u);
  EXPECT_EQ(observer.writes[0].kind, kMemIwram);
  EXPECT_EQ(observer.writes[0].offset, 0x10u);
  EXPECT_EQ(observer.writes[0].address, 0x03008010u);
  EXPECT_EQ(observer.writes[0].width, 2);
  EXPECT_EQ(observer.writes[0].old_value, 0x1234u);
  EXPECT_EQ(observer.writes[0].new_value, 0xBEEFu);
  EXPECT_EQ(observer.writes[1].kind, kMemVram);
  EXPECT_EQ(observer.writes[1].old_value, 0u);
  EXPECT_EQ(observer.writes[2].kind, kMemOther);
  EXPECT_EQ(bus->read16(0x03000010), 0xBEEF);

  observer.drop = 1;
  bus->write16(0x03000010, 0x0000);
  EXPECT_EQ(bus->read16(0x03000010), 0xBEEF);
  bus->io.io_raise_irq(1);
  bus->write16(0x04000202, 0x0001);  // a dropped I/O write has no effect either
  // The pending bit is still set, so the drop was decided before the register's write-to-clear
  // rule could act.
  EXPECT_EQ(bus->io.reg16(0x202), 1);

  bus->read16(0x04000006);
  bus->read8(0x03000000);
  // Just the I/O read is reported. The IWRAM reads here and above leave no entry.
  EXPECT_EQ(observer.io_reads, std::vector<uint32_t>{0x04000006});
}

}  // namespace
}  // namespace gba
