/*
 * Checks parse_cart_header on ROM images built in memory, and save_type_name on plain values.
 * Tests that need a well-formed header start from make_image, overwrite the bytes under test and
 * parse again, so a changed result comes from that one edit. The parser gets a pointer and a size
 * and returns a CartHeader by value, which carries a validity flag, an error text, the decoded
 * fields and the result of a save signature search. The last parsing test feeds random bytes of
 * awkward sizes instead.
 */
#include "gba/cart_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace gba {
namespace {

// A bootable header: branch to 0x080000C0, fixed byte, unit code 0, correct complement.
std::vector<uint8_t> make_image(size_t size = 0x400) {
  // The size must be at least 0xBE, because the writes below reach 0xBD and are not
  // bounds-checked. The entry word is copied in host byte order, so the image is right only on a
  // little-endian host.
  std::vector<uint8_t> image(size, 0);
  const uint32_t entry = 0xEA00002E;
  std::memcpy(image.data(), &entry, 4);
  for (int i = 0x04; i <= 0x9F; ++i) image[i] = static_cast<uint8_t>(i * 37);
  std::memcpy(&image[0xA0], "ZEPHYRION\0\0\0", 12);
  std::memcpy(&image[0xAC], "BZPE", 4);
  std::memcpy(&image[0xB0], "01", 2);
  image[0xB2] = 0x96;
  // The sum covers 0xA0 to 0xBC, so it must come after the title, codes and fixed byte are in
  // place. The stored byte makes sum + 0x19 + complement equal 0 modulo 256.
  uint32_t sum = 0;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += image[i];
  image[0xBD] = static_cast<uint8_t>(0u - (sum + 0x19));
  return image;
}

// Copies the text without its terminating zero. The caller must keep offset plus length within the
// image.
void put(std::vector<uint8_t>& image, size_t offset, const char* text) {
  std::memcpy(&image[offset], text, std::strlen(text));
}

TEST(CartHeader, ImageShorterThanTheHeaderYieldsOnlyTheError) {
  const std::vector<uint8_t> image = make_image(0xBF);
  // 0xBF is one byte short of a header. The second call passes a large size with a null pointer,
  // so the size test alone cannot reject it.
  for (const CartHeader& h : {parse_cart_header(image.data(), image.size()), parse_cart_header(nullptr, 0x1000)}) {
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.error, "rom smaller than header (need at least 0xC0 bytes)");
    EXPECT_EQ(h.entry_word, 0u);
    EXPECT_FALSE(h.entry_is_branch);
    EXPECT_TRUE(h.title.empty());
    EXPECT_TRUE(h.game_code.empty());
    EXPECT_EQ(h.save_type, kSaveNone);
  }
}

TEST(CartHeader, ParsesEveryFieldOfAHeaderOfExactlyHeaderSize) {
  const std::vector<uint8_t> image = make_image(0xC0);
  const CartHeader h = parse_cart_header(image.data(), image.size());
  EXPECT_TRUE(h.valid) << h.error;
  EXPECT_TRUE(h.error.empty());
  EXPECT_EQ(h.entry_word, 0xEA00002Eu);
  EXPECT_EQ(h.entry_target, 0x080000C0u);
  EXPECT_EQ(h.title, "ZEPHYRION");
  EXPECT_EQ(h.game_code, "BZPE");
  EXPECT_EQ(h.maker_code, "01");
  EXPECT_EQ(h.fixed_byte, 0x96);
  EXPECT_TRUE(h.complement_matches);
  EXPECT_EQ(h.computed_complement, h.stored_complement);
  EXPECT_TRUE(h.logo_plausible);
}

TEST(CartHeader, EntryWordMustBeAnUnconditionalBranch) {
  struct Case {
    uint32_t word;
    bool branch;
    uint32_t target;
  };
  // The target is 0x08000000 + 8 + the signed 24-bit offset times 4. For 0xEA00002E that is 0x2E *
  // 4 = 0xB8, plus 8, giving 0xC0. For 0xEAFFFFFE the offset is -2, so -8 + 8 lands on the start.
  // A word that is not a branch leaves the target at 0.
  const Case cases[] = {
      {0xEA00002E, true, 0x080000C0},  // B
      {0xEB000000, true, 0x08000008},  // BL: the link bit is not looked at
      {0xEAFFFFFE, true, 0x08000000},  // backwards
      {0xEA800000, true, 0x06000008},  // most negative offset wraps below the cartridge
      {0xDA00002E, false, 0},          // condition LE
      {0xE3A00000, false, 0},          // MOV
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = make_image();
    std::memcpy(image.data(), &c.word, 4);
    const CartHeader h = parse_cart_header(image.data(), image.size());
    EXPECT_EQ(h.entry_is_branch, c.branch) << std::hex << c.word;
    EXPECT_EQ(h.entry_target, c.target) << std::hex << c.word;
    EXPECT_EQ(h.valid, c.branch);
    if (!c.branch) {
      EXPECT_EQ(h.error, "entry word is not an ARM B/BL");
    }
  }
}

TEST(CartHeader, ValidityNamesTheFirstFailedCheckAndIgnoresComplementAndLogo) {
  std::vector<uint8_t> image = make_image();
  // Damage piles up in one image from here on, in reverse order of the checks. Each later edit
  // must therefore replace the error reported before it: unit code, then fixed byte, then entry
  // word.
  image[0xBD] ^= 0xFF;
  std::memset(&image[0x04], 0, 156);
  CartHeader h = parse_cart_header(image.data(), image.size());
  EXPECT_TRUE(h.valid);
  EXPECT_FALSE(h.complement_matches);
  EXPECT_FALSE(h.logo_plausible);

  image[0xB3] = 1;
  h = parse_cart_header(image.data(), image.size());
  EXPECT_FALSE(h.valid);
  EXPECT_EQ(h.error, "main unit code != 0");
  image[0xB2] = 0x95;
  h = parse_cart_header(image.data(), image.size());
  EXPECT_EQ(h.error, "fixed byte 0xB2 != 0x96");
  // Bytes 1 and 2 of the entry word are already zero, so clearing 0 and 3 makes the whole word 0.
  image[0] = 0;
  image[3] = 0;
  h = parse_cart_header(image.data(), image.size());
  EXPECT_EQ(h.error, "entry word is not an ARM B/BL");
}

TEST(CartHeader, LogoPlausibleUpTo140EqualFillBytes) {
  struct Case {
    int zeros;
    int ones;
    bool plausible;
  };
  // The filler 0x42 counts as neither 0x00 nor 0xFF. Zeros and ones together must not exceed the
  // 156 logo bytes; 15 + 141 fills them exactly.
  for (const Case& c : {Case{140, 0, true}, Case{141, 0, false}, Case{0, 140, true}, Case{15, 141, false}}) {
    std::vector<uint8_t> image = make_image();
    for (int i = 0; i < 156; ++i) image[0x04 + i] = 0x42;
    std::memset(&image[0x04], 0x00, c.zeros);
    std::memset(&image[0x04 + c.zeros], 0xFF, c.ones);
    EXPECT_EQ(parse_cart_header(image.data(), image.size()).logo_plausible, c.plausible) << c.zeros << "/" << c.ones;
  }
}

TEST(CartHeader, TitleLosesTrailingSpacesAndZerosOnly) {
  struct Case {
    const char bytes[13];
    std::string title;
  };
  // Each text is exactly 12 bytes plus the terminator. The third expectation needs an explicit
  // length, as a plain C string would stop at the embedded zero.
  const Case cases[] = {
      {"ABC \0 \0\0\0\0\0\0", "ABC"},
      {"            ", ""},
      {"A\0B         ", std::string("A\0B", 3)},
      {"TWELVE CHARS", "TWELVE CHARS"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = make_image();
    std::memcpy(&image[0xA0], c.bytes, 12);
    EXPECT_EQ(parse_cart_header(image.data(), image.size()).title, c.title);
  }
}

TEST(CartHeader, SaveSignatureSearch) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, const char*>> texts;
    size_t image_size;
    uint32_t type;
    uint32_t offset;
    const char* signature;
  };
  // A signature is reported without its version digits, and no match gives offset 0 with an empty
  // text. Offsets must be multiples of 4, hence the miss at 0x101. The text at 0x3F0 ends at
  // 0x3F6, inside the 0x3FF bytes, and is still not found: the search stops some way before the
  // end.
  const Case cases[] = {
      {"first match by offset wins", {{0x100, "SRAM_V113"}, {0x200, "EEPROM_V124"}}, 0x400, kSaveSram, 0x100, "SRAM_V"},
      {"flash 1M", {{0x300, "FLASH1M_V103"}}, 0x400, kSaveFlash128, 0x300, "FLASH1M_V"},
      {"flash 512", {{0x300, "FLASH512_V131"}}, 0x400, kSaveFlash64, 0x300, "FLASH512_V"},
      {"old flash", {{0x300, "FLASH_V126"}}, 0x400, kSaveFlash64, 0x300, "FLASH_V"},
      {"SRAM_F before SRAM", {{0x104, "SRAM_F_V100"}}, 0x400, kSaveSram, 0x104, "SRAM_F_V"},
      {"eeprom", {{0x3E0, "EEPROM_V"}}, 0x400, kSaveEeprom, 0x3E0, "EEPROM_V"},
      {"misaligned is not found", {{0x101, "SRAM_V113"}}, 0x400, kSaveNone, 0, ""},
      // The text must end strictly inside the image.
      {"ends on the last byte", {{0x3F8, "EEPROM_V"}}, 0x400, kSaveNone, 0, ""},
      {"beyond the search window", {{0x3F0, "SRAM_V"}}, 0x3FF, kSaveNone, 0, ""},
      {"one byte after the text", {{0x3EC, "SRAM_V"}}, 0x3FD, kSaveSram, 0x3EC, "SRAM_V"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = make_image(c.image_size);
    for (const auto& [offset, text] : c.texts) put(image, offset, text);
    const CartHeader h = parse_cart_header(image.data(), image.size());
    EXPECT_EQ(h.save_type, c.type) << c.name;
    EXPECT_EQ(h.signature_offset, c.offset) << c.name;
    EXPECT_EQ(h.signature, c.signature) << c.name;
  }
}

TEST(CartHeader, GarbageAndTruncatedImagesNeverReadOutsideTheImage) {
  // Each image is copied into a buffer of exactly its size, so a sanitizer build sees any overrun.
  std::mt19937 rng(1234);
  // The sizes sit on both sides of the 0xC0 limit and include ones that are not multiples of 4,
  // where an aligned scan could step past the end.
  for (size_t size : {size_t{0}, size_t{1}, size_t{0xBF}, size_t{0xC0}, size_t{0xC1}, size_t{0xC3}, size_t{0xD0},
                      size_t{0xD1}, size_t{0x1000}, size_t{0x1003}}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> image(size);
      // The fixed seed makes a failing round repeatable. For size 0x1003 the fragment below goes
      // to 0xFFC, leaving three random bytes after it; sizes up to 8 skip it, since size - 6 could
      // wrap around.
      for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
      // Signature starts near the end, cut off by it.
      if (size > 8) put(image, (size - 6) & ~size_t{3}, "EEPR");
      const CartHeader h = parse_cart_header(image.empty() ? nullptr : image.data(), image.size());
      if (size < 0xC0) {
        EXPECT_FALSE(h.valid);
      }
      // Random bytes may by chance form a valid header, so only the link between an invalid result
      // and an error text is checked.
      if (!h.valid) {
        EXPECT_FALSE(h.error.empty());
      }
    }
  }
}

TEST(CartHeader, SaveTypeNames) {
  EXPECT_STREQ(save_type_name(kSaveNone), "unknown");
  EXPECT_STREQ(save_type_name(kSaveSram), "SRAM");
  EXPECT_STREQ(save_type_name(kSaveFlash64), "Flash 64KB (512 Kbit)");
  EXPECT_STREQ(save_type_name(kSaveFlash128), "Flash 128KB (1 Mbit)");
  EXPECT_STREQ(save_type_name(kSaveEeprom), "EEPROM");
  // A value outside the known types still gives a printable string.
  EXPECT_STREQ(save_type_name(5), "?");
}

}  // namespace
}  // namespace gba
