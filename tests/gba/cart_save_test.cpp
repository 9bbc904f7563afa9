/*
 * Drives the three kinds of cartridge save chip held by CartSave (SRAM, serial EEPROM and flash),
 * both directly and through GbaBus. A chip must be configured before use, since that sets its size
 * and erases it to 0xFF. Small helpers turn a request into the bit stream or the unlock writes the
 * chip expects, and the tests then look at the data arrays and protocol state. The chips share one
 * dirty flag, which is set when stored bytes change and which an import leaves clear.
 */
#include "gba/cart_save.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cart_test_support.h"
#include "gba/bus.h"

namespace gba {
namespace {

using test_support::ScopedEnv;

// ---- SRAM ----

TEST(Sram, ConfigureSizesAndErasedContents) {
  struct Case {
    uint64_t requested;
    uint64_t size;
  };
  // 0x10000 is kept as asked, while 0 and the too large 0x20000 fall back to 0x8000.
  for (const Case& c : {Case{0x10000, 0x10000}, Case{0x8000, 0x8000}, Case{0, 0x8000}, Case{0x20000, 0x8000}}) {
    CartSave s;
    s.configure_sram(c.requested);
    EXPECT_TRUE(s.sram_present);
    EXPECT_EQ(s.sram_size, c.size);
    EXPECT_EQ(s.sram_data.size(), c.size);
    EXPECT_EQ(s.sram_read(0), 0xFF);
    EXPECT_FALSE(s.dirty);
  }
}

TEST(Sram, MirrorsEverySizeAndOnlyChangesSetDirty) {
  CartSave s;
  s.configure_sram(0x8000);
  // Addresses wrap at the chip size: 0x8005 and 0x1FF8005 both reduce to 5 under the mask 0x7FFF.
  s.sram_write(0x8005, 0x42);
  EXPECT_EQ(s.sram_read(5), 0x42);
  EXPECT_EQ(s.sram_read(0x1FF8005), 0x42);
  EXPECT_TRUE(s.dirty);
  // Clearing the flag by hand lets the next write show that storing an equal byte does not count
  // as a change.
  s.dirty = false;
  s.sram_write(5, 0x42);
  EXPECT_FALSE(s.dirty);
}

TEST(Sram, AbsentChipReadsErasedAndDropsWrites) {
  CartSave s;
  s.sram_write(0, 0);
  EXPECT_EQ(s.sram_read(0), 0xFF);
  EXPECT_FALSE(s.dirty);
  EXPECT_TRUE(s.sram_export().empty());
  // Without a chip even an empty import fails, unlike on a configured flash, where a null pointer
  // with size 0 succeeds.
  EXPECT_FALSE(s.sram_import(nullptr, 0));
}

TEST(SaveBus, SramAndFlashShowTheirByteOnEveryLaneAndTakeTheLowByte) {
  for (int chip = 0; chip < 2; ++chip) {
    auto bus = std::make_unique<GbaBus>();
    if (chip == 0)
      bus->save.configure_sram(0x8000);
    else
      bus->save.flash_configure(0x10000);
    const uint32_t base = 0x0E000000;
    if (chip == 0) {
      // Only the low byte 0xBE is stored, and only at 0x10. The 16-bit write to an odd address is
      // not aligned down: 0x34 must land at 0x11 and leave 0x10 alone.
      bus->write32(base + 0x10, 0xCAFEBABE);
      bus->write16(base + 0x8011, 0x1234);  // mirror of 0x11
    } else {
      // A program command covers a single data write, so the unlock sequence is sent again before
      // the second value.
      for (auto [address, value] : {std::pair{0x5555u, 0xAAu}, {0x2AAAu, 0x55u}, {0x5555u, 0xA0u}})
        bus->write8(base + address, static_cast<uint8_t>(value));
      bus->write32(base + 0x10, 0xCAFEBABE);
      for (auto [address, value] : {std::pair{0x5555u, 0xAAu}, {0x2AAAu, 0x55u}, {0x5555u, 0xA0u}})
        bus->write8(base + address, static_cast<uint8_t>(value));
      bus->write16(base + 0x11, 0x1234);
    }
    EXPECT_EQ(bus->read8(base + 0x10), 0xBE) << chip;
    EXPECT_EQ(bus->read16(base + 0x10), 0xBEBE) << chip;
    EXPECT_EQ(bus->read32(base + 0x10), 0xBEBEBEBEu) << chip;
    EXPECT_EQ(bus->read8(base + 0x11), 0x34) << chip;
    EXPECT_EQ(bus->read8(0x0F000010), 0xBE) << chip;  // the whole window mirrors
    EXPECT_EQ(bus->unmapped_count, 0u) << chip;
  }
}

// ---- EEPROM ----

void send_bits(CartSave& s, uint32_t value, uint32_t count) {
  // Sends the highest of the count bits first, so 0b10 with count 2 goes out as 1, then 0. Higher
  // bits of the value are dropped. The count must not exceed 32, or the shift is undefined.
  for (uint32_t i = 0; i < count; ++i) s.eeprom_write_bit((value >> (count - 1 - i)) & 1);
}

// The chip must be configured first, because the frame length depends on its address width: 2 + 6
// + 1 = 9 bits or 2 + 14 + 1 = 17 bits.
void request_read(CartSave& s, uint32_t block) {
  send_bits(s, 0b11, 2);
  send_bits(s, block, s.eeprom_addr_bits);
  send_bits(s, 1, 1);  // the stop bit's value is not looked at
}

// A frame is 2 + address + 64 + 1 bits, so 73 or 81. The data goes in two halves because send_bits
// takes 32 bits at most; the high half goes first, which puts the top byte at the block's lowest
// address.
void write_block(CartSave& s, uint32_t block, uint64_t data) {
  send_bits(s, 0b10, 2);
  send_bits(s, block, s.eeprom_addr_bits);
  send_bits(s, static_cast<uint32_t>(data >> 32), 32);
  send_bits(s, static_cast<uint32_t>(data), 32);
  send_bits(s, 0, 1);
}

// Uses up all 68 reads of an armed request, after which the chip is idle again. The first data bit
// ends up as bit 63 of the result.
uint64_t read_armed_block(CartSave& s) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.eeprom_read_bit(), 0) << "dummy bit " << i;
  uint64_t v = 0;
  for (int i = 0; i < 64; ++i) v = (v << 1) | s.eeprom_read_bit();
  return v;
}

TEST(Eeprom, ConfigureChoosesAddressBitsAndMask) {
  struct Case {
    uint64_t requested;
    uint64_t size;
    uint32_t bits;
    uint32_t mask;
  };
  // The mask is the number of 8-byte blocks minus one: 512 / 8 - 1 = 63, and 64 / 8 - 1 = 7.
  // Requests of 0 and 9000 become 8192.
  for (const Case& c : {Case{512, 512, 6, 63}, Case{8192, 8192, 14, 1023}, Case{0, 8192, 14, 1023},
                        Case{9000, 8192, 14, 1023}, Case{64, 64, 6, 7}}) {
    CartSave s;
    s.eeprom_configure(c.requested);
    EXPECT_EQ(s.eeprom_size, c.size);
    EXPECT_EQ(s.eeprom_addr_bits, c.bits);
    EXPECT_EQ(s.eeprom_block_mask, c.mask);
  }
}

TEST(Eeprom, ReadFrameArmsAndReturnsFourDummyBitsThenTheBlock) {
  CartSave s;
  s.eeprom_configure(512);
  std::vector<uint8_t> image(512);
  // The multiplier is odd, so values repeat only after 256 bytes and a read of a neighbouring
  // block would show.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
  ASSERT_TRUE(s.eeprom_import(image.data(), image.size()));
  EXPECT_EQ(s.eeprom_read_bit(), 1);  // idle: "ready"
  request_read(s, 3);                 // 1,1, 000011, stop
  EXPECT_TRUE(s.eeprom_read_armed);
  uint64_t expected = 0;
  // Block 3 starts at byte 3 * 8 = 24, and its first byte is the most significant.
  for (int k = 0; k < 8; ++k) expected = (expected << 8) | image[24 + k];
  EXPECT_EQ(read_armed_block(s), expected);
  EXPECT_FALSE(s.eeprom_read_armed);
  EXPECT_EQ(s.eeprom_read_bit(), 1);  // the 69th read
}

TEST(Eeprom, WriteFrameStoresTheBlockAndBlockNumbersWrapByTheMask) {
  struct Case {
    uint64_t size;
    uint32_t block_sent;
    uint32_t block_stored;
  };
  // The two wrapping cases differ. 0x47 needs seven bits, so send_bits already cuts it to 7 for a
  // 6-bit address. 0x2005 fits into 14 bits, and it is the mask 1023 in the chip that brings it
  // down to 5.
  for (const Case& c : {Case{512, 7, 7}, Case{512, 0x47, 7}, Case{8192, 1023, 1023}, Case{8192, 0x2005, 5}}) {
    CartSave s;
    s.eeprom_configure(c.size);
    write_block(s, c.block_sent, 0x0102030405060708ull);
    EXPECT_TRUE(s.dirty);
    EXPECT_TRUE(s.eeprom_bits.empty());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(s.eeprom_data[c.block_stored * 8 + k], k + 1) << c.size;
    request_read(s, c.block_sent);
    EXPECT_EQ(read_armed_block(s), 0x0102030405060708ull);
  }
}

TEST(Eeprom, FrameLengthsFollowTheAddressWidth) {
  CartSave s;
  s.eeprom_configure(8192);
  send_bits(s, 0b11, 2);
  send_bits(s, 0, 14);
  EXPECT_FALSE(s.eeprom_read_armed);  // 16 of 17 bits
  send_bits(s, 0, 1);
  EXPECT_TRUE(s.eeprom_read_armed);

  CartSave w;
  w.eeprom_configure(8192);
  send_bits(w, 0b10, 2);
  send_bits(w, 1, 14);
  // Zeros differ from the erased 0xFF, so the finished frame must set dirty. Until then the bits
  // are only collected and the array stays untouched.
  for (int i = 0; i < 64; ++i) w.eeprom_write_bit(0);
  EXPECT_FALSE(w.dirty);  // 80 of 81 bits: the stop bit ends the frame
  EXPECT_EQ(w.eeprom_bits.size(), 80u);
  w.eeprom_write_bit(0);
  EXPECT_TRUE(w.dirty);
}

TEST(Eeprom, UnknownFrameKindIsDroppedAndDisarmsARead) {
  CartSave s;
  s.eeprom_configure(512);
  request_read(s, 0);
  ASSERT_TRUE(s.eeprom_read_armed);
  // The kind of a frame is known only after two bits, so the first 0 is kept. The following 1
  // makes the unknown kind 01, which empties the buffer.
  s.eeprom_write_bit(0);
  EXPECT_EQ(s.eeprom_bits.size(), 1u);
  s.eeprom_write_bit(1);
  EXPECT_TRUE(s.eeprom_bits.empty());
  EXPECT_FALSE(s.eeprom_read_armed);
  EXPECT_EQ(s.eeprom_read_bit(), 1);
}

TEST(Eeprom, RewritingTheSameBytesLeavesDirtyClear) {
  CartSave s;
  s.eeprom_configure(512);
  // A freshly configured chip holds 0xFF everywhere, so an all-ones block changes nothing.
  write_block(s, 2, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_FALSE(s.dirty);
}

TEST(Eeprom, SmallChipNeverTouchesBytesPastItsSize) {
  CartSave s;
  s.eeprom_configure(4);  // a block larger than the chip
  // Only the first four of the eight bytes are stored. The array itself is longer than the chip,
  // which is why index 4 can be inspected; reading the block back gives 0 for the bytes past the
  // size, not the 0xFF held there.
  write_block(s, 0, 0x1122334455667788ull);
  EXPECT_EQ(s.eeprom_data[3], 0x44);
  EXPECT_EQ(s.eeprom_data[4], 0xFF);
  EXPECT_EQ(s.eeprom_export().size(), 4u);
  request_read(s, 0);
  EXPECT_EQ(read_armed_block(s), 0x1122334400000000ull);
}

TEST(SaveBus, EepromAnswersAtAnyWidthOnlyInTheTopRomBlock) {
  auto bus = std::make_unique<GbaBus>();
  std::vector<uint8_t> rom(0x100, 0x66);
  // The bus gets a bare pointer, so the vector must stay alive while the bus reads from it.
  // 0x0D000000 lies beyond these 0x100 bytes and so does not show 0x66.
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  // Without an EEPROM 0x0D is plain cartridge space.
  EXPECT_EQ(bus->read16(0x0D000000), 0x0000);
  bus->save.eeprom_configure(512);
  EXPECT_EQ(bus->read16(0x0D000000), 1);
  EXPECT_EQ(bus->read32(0x0DFFFF00), 1u);
  // The request goes in as bits at mixed widths; bit 0 of each value counts.
  const uint32_t bits[] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
  // The nine bits are a read request for block 0 on a chip with 6 address bits. A write counts as
  // one bit whatever its width, and the upper bits are all set so that taking any bit but the
  // lowest would spoil the frame.
  int i = 0;
  for (uint32_t b : bits) {
    if (i++ % 2)
      bus->write16(0x0D000000, static_cast<uint16_t>(0xFFFE | b));
    else
      bus->write32(0x0DFFFFFC, 0xFFFFFFFE | b);
  }
  EXPECT_TRUE(bus->save.eeprom_read_armed);
  EXPECT_EQ(bus->read8(0x0C000000), 0x66);  // the mirror below is still ROM
  EXPECT_EQ(bus->read16(0x0D000002), 0);    // first dummy bit
}

// ---- Flash ----

void flash_command(CartSave& s, uint8_t command) {
  // The two unlock writes must come in this order and at these addresses before the command byte;
  // otherwise the chip drops back to idle.
  s.flash_write(0x5555, 0xAA);
  s.flash_write(0x2AAA, 0x55);
  s.flash_write(0x5555, command);
}

// The value goes to the offset within the selected bank, and a further byte needs a new command.
void flash_program(CartSave& s, uint32_t offset, uint8_t value) {
  flash_command(s, 0xA0);
  s.flash_write(offset, value);
}

TEST(Flash, IdModeShowsTheChipIdsUntilReset) {
  struct Case {
    uint64_t size;
    uint8_t device;
  };
  for (const Case& c : {Case{0x10000, 0x1C}, Case{0x20000, 0x09}}) {
    CartSave s;
    s.flash_configure(c.size);
    // Programming 0x12 first gives offset 0 a value different from both the id and erased flash,
    // so the last check proves that array reads are back.
    flash_program(s, 0, 0x12);
    flash_command(s, 0x90);
    EXPECT_EQ(s.flash_read(0), 0xC2);
    EXPECT_EQ(s.flash_read(1), c.device);
    EXPECT_EQ(s.flash_read(0x10001), c.device);  // low 16 bits
    EXPECT_EQ(s.flash_read(2), 0xFF);
    // With no command pending, 0xF0 resets the chip at any address, not just 0x5555.
    s.flash_write(0x1234, 0xF0);
    EXPECT_EQ(s.flash_read(0), 0x12);
  }
}

TEST(Flash, ProgramStoresTheValueAndF0AsDataStaysInIdMode) {
  CartSave s;
  s.flash_configure(0x10000);
  flash_program(s, 0x100, 0x0F);
  // Clearing bits only would leave 0x0F & 0xF3 = 0x03, so the expected 0xF3 shows a plain
  // overwrite.
  flash_program(s, 0x100, 0xF3);  // not ANDed into the old byte
  EXPECT_EQ(s.flash_data[0x100], 0xF3);
  flash_command(s, 0x90);
  // Here 0xF0 is the data of a pending program command, so it is stored and not taken as a reset.
  // The array is checked directly because reads in id mode do not show it.
  flash_program(s, 0x200, 0xF0);
  EXPECT_TRUE(s.flash_id_mode);
  EXPECT_EQ(s.flash_data[0x200], 0xF0);
  s.flash_write(0, 0xF0);
  EXPECT_FALSE(s.flash_id_mode);
}

TEST(Flash, BrokenSequencesReturnToIdleWithoutWriting) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
  };
  // Most cases end with a write of 0x00 to 0x10, which would be stored if the chip still expected
  // program data. The last one ends with a sector erase byte after a bad second unlock.
  const Case cases[] = {
      {"wrong second address", {{0x5555, 0xAA}, {0x2AAB, 0x55}, {0x5555, 0xA0}, {0x10, 0x00}}},
      {"F0 as third byte", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xF0}, {0x10, 0x00}}},
      {"unknown command", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}, {0x10, 0x00}}},
      {"command at another address", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5556, 0xA0}, {0x10, 0x00}}},
      {"erase prefix broken", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x54},
                               {0x0000, 0x30}}},
  };
  for (const Case& c : cases) {
    CartSave s;
    s.flash_configure(0x10000);
    // 0x5A differs from both 0x00 and 0xFF, so a stray program or erase would change the image.
    std::vector<uint8_t> image(0x10000, 0x5A);
    ASSERT_TRUE(s.flash_import(image.data(), image.size()));
    for (auto [a, v] : c.writes) s.flash_write(a, v);
    EXPECT_EQ(s.flash_state, 0) << c.name;
    EXPECT_FALSE(s.dirty) << c.name;
    EXPECT_EQ(s.flash_export(), image) << c.name;
  }
}

TEST(Flash, SectorAndChipErase) {
  CartSave s;
  s.flash_configure(0x20000);
  std::vector<uint8_t> image(0x20000, 0x11);
  ASSERT_TRUE(s.flash_import(image.data(), image.size()));
  flash_command(s, 0xB0);
  s.flash_write(0, 1);  // bank 1
  flash_command(s, 0x80);
  s.flash_write(0x5555, 0xAA);
  s.flash_write(0x2AAA, 0x55);
  // The erase byte goes to an address in the target sector instead of 0x5555. Sectors are 0x1000
  // bytes: 0x3ABC rounds down to 0x3000, and bank 1 adds 0x10000, giving 0x13000 to 0x13FFF.
  s.flash_write(0x3ABC, 0x30);  // the sector holding 0x3ABC
  EXPECT_TRUE(s.dirty);
  for (uint32_t i = 0; i < 0x20000; ++i) {
    const bool erased = i >= 0x13000 && i < 0x14000;
    ASSERT_EQ(s.flash_data[i], erased ? 0xFF : 0x11) << std::hex << i;
  }
  flash_command(s, 0x80);
  // The chip erase covers both banks although bank 1 is still selected.
  flash_command(s, 0x10);
  EXPECT_EQ(s.flash_export(), std::vector<uint8_t>(0x20000, 0xFF));
}

TEST(Flash, BankSelectOnlyOnTheLargeChip) {
  for (uint64_t size : {0x10000ull, 0x20000ull}) {
    CartSave s;
    s.flash_configure(size);
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i >> 16 ? 0xB1 : 0xB0);
    ASSERT_TRUE(s.flash_import(image.data(), image.size()));
    // After the bank command the next write to address 0 carries the bank number. The small chip
    // ignores both, so reads stay at 0xB0 and offset 0x20 is not moved to 0x10020.
    flash_command(s, 0xB0);
    s.flash_write(0, 1);
    EXPECT_EQ(s.flash_read(0), size == 0x20000 ? 0xB1 : 0xB0);
    flash_program(s, 0x20, 0x77);
    EXPECT_EQ(s.flash_data[size == 0x20000 ? 0x10020 : 0x20], 0x77);
  }
}

TEST(Flash, EnvironmentIdOverrideNeedsTwoHexNumbers) {
  {
    ScopedEnv env("TESSARINE_FLASH_ID", "BF/D4");
    CartSave s;
    s.flash_configure(0x10000);
    EXPECT_EQ(s.flash_manufacturer_id, 0xBF);
    EXPECT_EQ(s.flash_device_id, 0xD4);
  }
  {
    // Half a pair is rejected as a whole: the manufacturer id goes back to its default too,
    // although BF alone is a valid number.
    ScopedEnv env("TESSARINE_FLASH_ID", "BF");
    CartSave s;
    s.flash_configure(0x10000);
    EXPECT_EQ(s.flash_manufacturer_id, 0xC2);
    EXPECT_EQ(s.flash_device_id, 0x1C);
  }
}

TEST(Flash, DumbSwitchMakesTheChipReadErasedAndIgnoreWrites) {
  CartSave s;
  s.flash_configure(0x10000);
  flash_program(s, 0, 0x12);
  // The switch is set after the chip was configured and programmed, so it has to take effect on
  // later reads and writes.
  ScopedEnv env("TESSARINE_FLASH_DUMB", "");
  EXPECT_EQ(s.flash_read(0), 0xFF);
  flash_program(s, 1, 0x34);
  // Looks into the array, because flash_read would give 0xFF here even if the write had gone
  // through.
  EXPECT_EQ(s.flash_data[1], 0xFF);
}

// ---- Export and import ----

TEST(SaveImport, ShortImageErasesTheRestAndOversizeIsRefused) {
  CartSave s;
  s.flash_configure(0x10000);
  // Byte 200 lies past the 100 imported bytes, so it returns to 0xFF only if the import erases the
  // remainder.
  flash_program(s, 200, 0x00);
  flash_command(s, 0xB0);  // left mid-command
  const std::vector<uint8_t> part(100, 0x3C);
  ASSERT_TRUE(s.flash_import(part.data(), part.size()));
  EXPECT_FALSE(s.dirty);
  EXPECT_EQ(s.flash_state, 0);
  std::vector<uint8_t> expected(0x10000, 0xFF);
  std::fill(expected.begin(), expected.begin() + 100, 0x3C);
  EXPECT_EQ(s.flash_export(), expected);

  const std::vector<uint8_t> big(0x10001, 0);
  // Refused imports, whether one byte too long or null with a nonzero size, must leave the old
  // contents alone. Null with size 0 is accepted as an empty image and erases the whole chip.
  EXPECT_FALSE(s.flash_import(big.data(), big.size()));
  EXPECT_FALSE(s.flash_import(nullptr, 1));
  EXPECT_EQ(s.flash_export(), expected);
  EXPECT_TRUE(s.flash_import(nullptr, 0));
  EXPECT_EQ(s.flash_export(), std::vector<uint8_t>(0x10000, 0xFF));
}

TEST(SaveImport, EepromImportResetsTheSerialStateAndRefusesMoreThanItsSize) {
  CartSave s;
  s.eeprom_configure(512);
  // These two bits open a write frame, so the nine bits that follow join it as address and data.
  // The import has to throw away the 11 collected bits, or the next request would be read as the
  // rest of that frame.
  send_bits(s, 0b10, 2);  // a frame under way
  request_read(s, 1);
  const std::vector<uint8_t> bytes(512, 0x01);
  ASSERT_TRUE(s.eeprom_import(bytes.data(), bytes.size()));
  EXPECT_TRUE(s.eeprom_bits.empty());
  EXPECT_FALSE(s.eeprom_read_armed);
  EXPECT_EQ(s.eeprom_export(), bytes);
  const std::vector<uint8_t> too_big(513, 0);
  EXPECT_FALSE(s.eeprom_import(too_big.data(), too_big.size()));
  EXPECT_EQ(s.eeprom_export(), bytes);
}

}  // namespace
}  // namespace gba
