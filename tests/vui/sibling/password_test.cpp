// The game password record in a save file and its text-file form, and the MSU-1 copy of the game section.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::read_bytes;
using test_support::read_text;
using test_support::write_bytes;
using test_support::write_text;

namespace fs = std::filesystem;

// The descriptor takes raw pointers into save and text, so the host must outlive the model and the
// two strings must stay unchanged. dir comes first because both strings are built from it, and
// host comes before the desc it fills.
struct PasswordHost {
  test_support::TempFolder dir;
  std::string save = dir.file("game.srm");
  std::string text = dir.file("password.txt");
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("snes");

  // Without a save path the text file is the store, as the text-file test uses it. The text path
  // is set either way, and tests with a save show the password going into the save's record
  // instead.
  std::unique_ptr<vui_model> model(bool with_save, int32_t size = 0, int32_t offset = 0) {
    desc.password_save_path = with_save ? save.c_str() : nullptr;
    desc.password_text_path = text.c_str();
    desc.password_save_size = size;
    desc.password_offset = offset;
    return test_support::make_model(&desc);
  }
};

// Builds the 22 bytes by hand, apart from the struct: magic in 0 to 7, version in 8, digits in 9
// to 20, check in 21. Digits are stored as values 1 to 8, not as characters.
std::vector<uint8_t> record_bytes(const uint8_t digits[12], uint8_t version = 1) {
  std::vector<uint8_t> r(22, 0);
  // Eight bytes from a seven-letter literal: its terminating zero belongs to the magic.
  std::memcpy(r.data(), "QZRPASS", 8);
  r[8] = version;
  std::memcpy(r.data() + 9, digits, 12);
  r[21] = vui_password_check_byte(digits);
  return r;
}

TEST(VuiPassword, TypedTextIsTwelveDigitsOneToEight) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Hyphens, blanks, tabs and line ends are skipped. The refused cases are a digit past 8, eleven
  // digits, thirteen digits, a 0, a stray letter and an empty text.
  const Case cases[] = {
      {"1234-5678-1234", true},  {"123456781234", true},     {" 1234\t5678 1234\r\n", true},
      {"1234-5678-1239", false}, {"1234-5678-123", false},   {"1234-5678-12345", false},
      {"0234-5678-1234", false}, {"1234-5678-1234x", false}, {"", false},
  };
  for (const Case& c : cases) {
    uint8_t digits[12] = {};
    EXPECT_EQ(vui_password_parse(c.text, digits), c.ok) << c.text;
  }
  uint8_t digits[12];
  ASSERT_TRUE(vui_password_parse("8765-4321-1234", digits));
  EXPECT_EQ(digits[0], 8);
  EXPECT_EQ(digits[11], 4);
}

TEST(VuiPassword, CheckByteFollowsTheRecordRule) {
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  // Works the rule out by hand. The cast cuts the product to a byte before the digit is mixed in:
  // the start is 0x9B, 0x9B * 33 is 5115, cut to 0xFB, and 0xFB ^ 2 gives 0xF9 for the second
  // digit.
  uint8_t h = 0x9A ^ 1;
  for (int i = 1; i < 12; ++i) h = static_cast<uint8_t>(h * 33) ^ digits[i];
  EXPECT_EQ(vui_password_check_byte(digits), h);
  // The record's bytes go into save files, so padding or a moved field would make existing records
  // unreadable. These stop the build instead.
  static_assert(sizeof(vui_password_record) == 22);
  static_assert(offsetof(vui_password_record, version) == 8 && offsetof(vui_password_record, check) == 21);
}

TEST(VuiPassword, StoreGrowsASmallSaveAndKeepsItsBackup) {
  PasswordHost h;
  // A hundred bytes with no record at the start: the password loads as empty, and the store has to
  // grow the file.
  const std::vector<uint8_t> old = test_support::pattern(100);
  write_bytes(h.save, old);
  auto m = h.model(true);
  EXPECT_STREQ(m->sibling.password_text, "");
  vui_password_store(m.get(), "1234-5678-8765");
  const std::vector<uint8_t> now = read_bytes(h.save);
  // With a size of 0 in the descriptor, the small save grows to 2048 bytes.
  ASSERT_EQ(now.size(), 2048u);
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 22), record_bytes(digits));
  // Bytes 0 to 21 are the record; the old bytes from 22 to 99 stay, and the grown part is filled
  // with zeros.
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + 22, now.begin() + 100),
            std::vector<uint8_t>(old.begin() + 22, old.end()));
  EXPECT_EQ(now[2047], 0);
  EXPECT_STREQ(m->sibling.password_text, "1234-5678-8765");
  // The save as it was, and nothing left at the temporary name.
  EXPECT_EQ(read_bytes(h.save + ".bak"), old);
  EXPECT_FALSE(fs::exists(h.save + ".tmp"));
}

TEST(VuiPassword, StoreAtAnOffsetKeepsALargerSaveSize) {
  PasswordHost h;
  write_bytes(h.save, std::vector<uint8_t>(4096, 0x55));
  auto m = h.model(true, 0, 3000);
  vui_password_store(m.get(), "8888-8888-8888");
  const std::vector<uint8_t> now = read_bytes(h.save);
  ASSERT_EQ(now.size(), 4096u);
  // The record takes bytes 3000 to 3021, so 2999 and 3022 are its untouched neighbours on either
  // side.
  EXPECT_EQ(now[2999], 0x55);
  EXPECT_EQ(now[3000], 'Q');
  EXPECT_EQ(now[3022], 0x55);
  EXPECT_STREQ(m->sibling.password_text, "8888-8888-8888");
}

TEST(VuiPassword, ANewSaveIsCreatedAtItsSize) {
  PasswordHost h;
  auto m = h.model(true, 512, 600);  // the record reaches past the given size
  vui_password_store(m.get(), "111111111111");
  // The record ends at 600 + 22 = 622, which wins over the 512 asked for. There was no earlier
  // save, so no backup appears.
  EXPECT_EQ(read_bytes(h.save).size(), 622u);
  EXPECT_FALSE(fs::exists(h.save + ".bak"));
  // The digits were typed without hyphens; a password kept in a record is shown in groups of four.
  EXPECT_STREQ(m->sibling.password_text, "1111-1111-1111");
}

TEST(VuiPassword, BadPasswordsStoreNothing) {
  PasswordHost h;
  write_bytes(h.save, std::vector<uint8_t>(64, 7));
  auto m = h.model(true);
  for (const char* text : {"", "1234-5678-1239", "1234-5678-123"}) vui_password_store(m.get(), text);
  EXPECT_EQ(read_bytes(h.save), std::vector<uint8_t>(64, 7));
  // A missing backup shows that the text was refused before the store began on the files.
  EXPECT_FALSE(fs::exists(h.save + ".bak"));
}

TEST(VuiPassword, ASaveThatCannotBeKeptIsNotWritten) {
  PasswordHost h;
  write_bytes(h.save, std::vector<uint8_t>(64, 7));
  fs::create_directory(h.save + ".bak");  // the backup cannot be written
  auto m = h.model(true);
  vui_password_store(m.get(), "1234-5678-1234");
  EXPECT_EQ(read_bytes(h.save), std::vector<uint8_t>(64, 7));
  // The shown password follows what was stored, so a failed store leaves it as it was.
  EXPECT_STREQ(m->sibling.password_text, "");
}

TEST(VuiPassword, RecordsThatFailACheckLoadAsNone) {
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  std::vector<uint8_t> good = record_bytes(digits);
  // The check byte covers the digits alone, so it still matches here and the version is the one
  // thing to refuse.
  std::vector<uint8_t> version2 = record_bytes(digits, 2);
  std::vector<uint8_t> zero_digit = good;
  zero_digit[9] = 0;
  zero_digit[21] = 0;
  const uint8_t zeroed[12] = {0, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  // The check is computed over the changed digits, so that the range rule, not the check, must
  // turn the record down.
  zero_digit[21] = vui_password_check_byte(zeroed);
  std::vector<uint8_t> bad_check = good;
  bad_check[21] ^= 1;
  std::vector<uint8_t> bad_magic = good;
  // Index 7 is the magic's terminating zero, which a comparison of the seven letters would miss.
  bad_magic[7] = 'X';
  // One byte short: everything but the check is there.
  std::vector<uint8_t> short_record(good.begin(), good.begin() + 21);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {{"good", good, "1234-5678-1234"}, {"version 2", version2, ""},
                        {"digit 0", zero_digit, ""},      {"check", bad_check, ""},
                        {"magic", bad_magic, ""},         {"short", short_record, ""}};
  for (const Case& c : cases) {
    PasswordHost h;
    write_bytes(h.save, c.bytes);
    auto m = h.model(true);
    EXPECT_STREQ(m->sibling.password_text, c.text) << c.name;
  }
}

TEST(VuiPassword, TheTextFileTakesOnlyAWellFormedPassword) {
  PasswordHost h;
  write_text(h.text, "4444-4444-4444\r\nsecond line\n");
  auto m = h.model(false);
  EXPECT_STREQ(m->sibling.password_text, "4444-4444-4444");
  vui_password_store(m.get(), "1234-5678-9999");  // a 9
  vui_password_store(m.get(), "12345678123");     // eleven digits
  // Refused passwords leave the file byte for byte, second line included.
  EXPECT_EQ(read_text(h.text), "4444-4444-4444\r\nsecond line\n");
  vui_password_store(m.get(), "1234 5678 1234");
  // A store replaces the whole file and keeps the text as typed, blanks and all, unlike the
  // record, which holds digits alone.
  EXPECT_EQ(read_text(h.text), "1234 5678 1234\n");
  EXPECT_FALSE(fs::exists(h.text + ".tmp"));
  EXPECT_STREQ(m->sibling.password_text, "1234 5678 1234");
}

// ---- MSU-1 ----

TEST(VuiMsu1, CopyNames) {
  struct Case {
    const char* image;
    const char* copy;
  };
  // The tag goes before the last extension. A dot in a folder name is no extension, both kinds of
  // slash end the folder part, and a name without an extension gets the tag at its end.
  const Case cases[] = {{"C:/g/game.sfc", "C:/g/game.msu1.sfc"},
                        {"/g/x.y/game", "/g/x.y/game.msu1"},
                        {"C:\\g\\a.b.smc", "C:\\g\\a.b.msu1.smc"},
                        {"game.sfc", "game.msu1.sfc"}};
  for (const Case& c : cases) {
    char out[600];
    ASSERT_TRUE(vui_msu1_copy_name(c.image, out, sizeof out)) << c.image;
    EXPECT_STREQ(out, c.copy);
  }
  char out[700];
  // The copy's name would be 600 characters and a terminator, which the 700-byte buffer could
  // hold, so the refusal does not come from the buffer's size.
  EXPECT_FALSE(vui_msu1_copy_name(("/" + std::string(590, 'a') + ".sfc").c_str(), out, sizeof out));
}

// An image and a patch that lead to the offer. desc points into patch, so the host must outlive
// the model.
struct Msu1Host {
  test_support::TempFolder dir;
  std::string image = dir.file("game.sfc");
  std::string patch = dir.file("msu1.ips");
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("snes");
  std::vector<uint8_t> rom = test_support::pattern(2048);
  Msu1Host() {
    write_bytes(image, rom);
    // One record: three bytes at 0x10.
    write_bytes(patch, {'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 3, 0xAA, 0xBB, 0xCC, 'E', 'O', 'F'});
    desc.offer_msu1 = 1;
    desc.msu1_patch = patch.c_str();
    desc.has_expected_crc32 = 1;
    // Taken from the unpatched bytes, so the image on disk matches what the host expects.
    desc.expected_crc32 = vui_crc32(rom.data(), rom.size());
  }
};

TEST(VuiMsu1, PatchWritesTheCopyAndSelectsIt) {
  Msu1Host h;
  auto m = test_support::make_model(&h.desc, nullptr, h.image.c_str());
  ASSERT_TRUE(m->msu1_offer);
  vui_msu1_patch_rom(m.get());
  const std::string copy = h.dir.file("game.msu1.sfc");
  std::vector<uint8_t> expected = h.rom;
  expected[0x10] = 0xAA;
  expected[0x11] = 0xBB;
  expected[0x12] = 0xCC;
  EXPECT_EQ(read_bytes(copy), expected);
  EXPECT_FALSE(fs::exists(copy + ".tmp"));
  EXPECT_STREQ(m->image_path, copy.c_str());
  EXPECT_FALSE(m->msu1_offer);  // answered: it does not come back
  // The patch is applied to a copy; the player's own image stays as it was.
  EXPECT_EQ(read_bytes(h.image), h.rom);
}

TEST(VuiMsu1, ABrokenPatchWritesNothingAndSkipHidesTheOffer) {
  Msu1Host h;
  write_bytes(h.patch, {'B', 'A', 'D'});
  auto m = test_support::make_model(&h.desc, nullptr, h.image.c_str());
  vui_msu1_patch_rom(m.get());
  EXPECT_FALSE(fs::exists(h.dir.file("game.msu1.sfc")));
  // A failed patch does not count as an answer, so the player can still try again or skip. A skip
  // does count, and holds when the same image is chosen again.
  EXPECT_TRUE(m->msu1_offer);
  vui_msu1_offer_skip(m.get());
  EXPECT_FALSE(m->msu1_offer);
  vui_image_select(m.get(), h.image.c_str());
  EXPECT_FALSE(m->msu1_offer);
}

TEST(VuiMsu1, MusicFolder) {
  vui_settings s = {};
  vui_msu1_set_music_dir(&s, "/music/msu1");
  EXPECT_STREQ(s.msu1_dir, "/music/msu1");
  vui_msu1_set_music_dir(&s, std::string(600, 'x').c_str());
  // A path of 600 characters is refused whole: the earlier folder stays and no shortened path is
  // kept.
  EXPECT_STREQ(s.msu1_dir, "/music/msu1");
}

}  // namespace
