// Selecting the game image and its verdict against the host's digests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

using test_support::make_model;
using test_support::pattern;
using test_support::sha1_text;
using test_support::write_bytes;

struct ImageTest : ::testing::Test {
  test_support::TempFolder dir;
  std::vector<uint8_t> image = pattern(64 * 1024);
  std::string right = dir.file("right.gba");
  std::string sha1 = sha1_text(image);
  const char* sha1_list[2] = {nullptr, nullptr};
  vui_host_desc desc = test_support::gba_desc();

  void SetUp() override {
    write_bytes(right, image);
    // A null entry is skipped.
    sha1_list[1] = sha1.c_str();
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 2;
  }

  std::unique_ptr<vui_model> select(const std::string& path) {
    auto m = make_model(&desc);
    vui_image_select(m.get(), path.c_str());
    return m;
  }
};

TEST_F(ImageTest, Verdicts) {
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  write_bytes(dir.file("wrong-size.gba"), longer);
  std::vector<uint8_t> flipped = image;
  flipped[40000] ^= 1;
  write_bytes(dir.file("wrong-digest.gba"), flipped);
  std::filesystem::create_directory(dir.file("folder.gba"));
  ASSERT_TRUE(test_support::make_fifo(dir.file("fifo.gba")));
  write_bytes(dir.file("empty.gba"), {});

  const struct {
    std::string path;
    bool verified;
    const char* size_text;
  } cases[] = {
      {right, true, "0.06 MB (0 Mbit)"},
      {dir.file("wrong-size.gba"), false, "0.06 MB (0 Mbit)"},
      {dir.file("wrong-digest.gba"), false, "0.06 MB (0 Mbit)"},
      {dir.file("folder.gba"), false, "--"},
      {dir.file("fifo.gba"), false, "--"},  // must not block on the open
      {dir.file("empty.gba"), false, "--"},
      {dir.file("missing.gba"), false, "--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto m = select(c.path);
    EXPECT_TRUE(m->image_selected);  // chosen, shown as not recognized
    EXPECT_EQ(vui_image_verified(m.get()), c.verified);
    EXPECT_EQ(m->sha1_matched, c.verified);
    EXPECT_STREQ(m->image_size_text, c.size_text);
    EXPECT_STREQ(m->image_path, c.path.c_str());
  }
  auto m = select(right);
  EXPECT_STREQ(m->image_name, "right.gba");
  EXPECT_EQ(m->image_sha1, sha1);
}

TEST_F(ImageTest, AnImageOf1MiBPlus512IsHashedWhole) {
  // size % 1024 == 512 looks like a copier header, but this console's images carry none: the run driver
  // hashes the whole file, and so does the launcher.
  const std::vector<uint8_t> odd = pattern(1024 * 1024 + 512, 7);
  const std::string path = dir.file("odd.gba");
  write_bytes(path, odd);
  const std::string whole = sha1_text(odd);
  sha1_list[1] = whole.c_str();
  auto m = select(path);
  EXPECT_TRUE(vui_image_verified(m.get()));
  EXPECT_EQ(m->image_sha1, whole);
  EXPECT_STREQ(m->image_size_text, "1.00 MB (8 Mbit)");

  const std::string headerless = sha1_text(odd, 512);
  sha1_list[1] = headerless.c_str();
  EXPECT_FALSE(vui_image_verified(select(path).get()));
}

TEST_F(ImageTest, HeadersSkippedOnlyForConsolesWhoseImagesCarryThem) {
  // The Super Nintendo's copier header.
  std::vector<uint8_t> smc = pattern(1024 * 1024 + 512, 3);
  const std::string smc_path = dir.file("game.smc");
  write_bytes(smc_path, smc);
  const std::string headerless = sha1_text(smc, 512);
  const char* list[1] = {headerless.c_str()};
  vui_host_desc snes = {};
  vui_host_desc_apply_system("snes", &snes);
  snes.path_file_name = desc.path_file_name;
  snes.expected_sha1 = list;
  snes.expected_sha1_count = 1;
  auto m = make_model(&snes);
  vui_image_select(m.get(), smc_path.c_str());
  EXPECT_TRUE(vui_image_verified(m.get()));

  // iNES: 16 bytes, even when the size also looks like a copier's.
  std::vector<uint8_t> nes = pattern(1024 * 40 + 512, 4);
  std::memcpy(nes.data(), "NES\x1A", 4);
  const std::string nes_path = dir.file("game.nes");
  write_bytes(nes_path, nes);
  const std::string ines = sha1_text(nes, 16);
  list[0] = ines.c_str();
  vui_host_desc nes_desc = {};
  vui_host_desc_apply_system("nes", &nes_desc);
  nes_desc.path_file_name = desc.path_file_name;
  nes_desc.expected_sha1 = list;
  nes_desc.expected_sha1_count = 1;
  m = make_model(&nes_desc);
  vui_image_select(m.get(), nes_path.c_str());
  EXPECT_TRUE(vui_image_verified(m.get()));

  // The same file on this console is hashed whole.
  desc.expected_sha1 = list;
  desc.expected_sha1_count = 1;
  EXPECT_FALSE(vui_image_verified(select(nes_path).get()));
}

TEST_F(ImageTest, ExpectedSha1Texts) {
  std::string upper = sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string longer = sha1 + "0";
  const std::string shorter = sha1.substr(0, 39);
  const struct {
    std::string text;
    bool matches;
  } cases[] = {{upper, true}, {longer, false}, {shorter, false}, {"", false}};
  for (const auto& c : cases) {
    sha1_list[1] = c.text.c_str();
    EXPECT_EQ(vui_image_verified(select(right).get()), c.matches) << c.text;
  }
}

TEST_F(ImageTest, CrcAndSha256Expectations) {
  desc.expected_sha1 = nullptr;
  desc.expected_sha1_count = 0;
  desc.has_expected_crc32 = 1;
  desc.expected_crc32 = vui_crc32(image.data(), image.size());
  auto m = select(right);
  EXPECT_TRUE(vui_image_verified(m.get()));
  // Without an expected SHA-1 list no SHA-1 is taken, so no patch can be prepared from it.
  EXPECT_STREQ(m->image_sha1, "");

  uint8_t digests[2][32] = {};
  vui_sha256(image.data(), image.size(), digests[1]);
  desc.expected_sha256 = digests;
  desc.expected_sha256_count = 2;
  EXPECT_TRUE(vui_image_verified(select(right).get()));
  desc.expected_crc32 ^= 1;
  m = select(right);
  EXPECT_TRUE(m->sha256_matched);
  EXPECT_FALSE(vui_image_verified(m.get())) << "every given kind must match";

  // A host that expects nothing verifies nothing.
  desc.has_expected_crc32 = 0;
  desc.expected_sha256_count = 0;
  EXPECT_FALSE(vui_image_verified(select(right).get()));
}

TEST_F(ImageTest, EmptyPathSbiAndLongPaths) {
  auto m = select(right);
  vui_image_select(m.get(), "");
  EXPECT_FALSE(m->image_selected);
  EXPECT_STREQ(m->image_name, "(none)");
  EXPECT_STREQ(m->image_size_text, "--");
  EXPECT_FALSE(vui_image_verified(m.get()));
  vui_image_select(m.get(), nullptr);
  EXPECT_STREQ(m->image_name, "(none)");

  // An SBI file without a selected disc changes nothing but the status line.
  m = select(right);
  vui_image_select(m.get(), "/x/track.SBI");
  EXPECT_STREQ(m->image_path, right.c_str());
  EXPECT_STREQ(m->status, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_TRUE(vui_image_verified(m.get()));

  // A path that does not fit is not cut into another file's name.
  const std::string too_long = "/" + std::string(1100, 'a') + ".gba";
  vui_image_select(m.get(), too_long.c_str());
  EXPECT_FALSE(m->image_selected);
  EXPECT_STREQ(m->image_path, "");
}

TEST_F(ImageTest, SbiCallbackTurnsTheFileIntoTheImage) {
  static std::string target;
  target = right;
  vui_host_desc psx = {};
  vui_host_desc_apply_system("psx", &psx);
  psx.path_file_name = desc.path_file_name;
  psx.sbi_select = [](const char*, const char* sbi, char* out, size_t length, char*, size_t) {
    // A host that answers with another SBI file must not make the launcher loop.
    std::snprintf(out, length, "%s", std::strstr(sbi, "loop") ? sbi : target.c_str());
    return 1;
  };
  auto m = make_model(&psx);
  vui_image_select(m.get(), right.c_str());
  // A disc title gets its size text but no digest flags.
  EXPECT_STREQ(m->image_size_text, "0.06 MB (0 Mbit)");
  EXPECT_FALSE(m->crc32_matched || m->sha1_matched || m->sha256_matched);
  vui_image_select(m.get(), "/x/loop.sbi");
  EXPECT_STREQ(m->image_path, right.c_str());
  vui_image_select(m.get(), "/x/track.sbi");
  EXPECT_STREQ(m->image_path, right.c_str());
}

TEST_F(ImageTest, LaunchPathIsThePatchedCopyWhenOneIsPrepared) {
  auto m = select(right);
  EXPECT_STREQ(vui_launch_path(m.get()), right.c_str());
  std::strcpy(m->patched_path, "/cache/patched.gba");
  EXPECT_STREQ(vui_launch_path(m.get()), "/cache/patched.gba");
  vui_image_select(m.get(), right.c_str());  // a new selection forgets the copy
  EXPECT_STREQ(vui_launch_path(m.get()), right.c_str());
  EXPECT_STREQ(vui_launch_path(nullptr), "");
  EXPECT_STREQ(vui_image_path(nullptr), "");
}

}  // namespace
