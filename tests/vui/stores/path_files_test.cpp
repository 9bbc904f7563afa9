// rom.cfg and its kin: reading a remembered path, writing one, and which files the launcher touches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

using test_support::read_text;
using test_support::write_text;

struct PathFilesTest : ::testing::Test {
  test_support::TempFolder dir;
  std::string image = dir.file("game.gba");
  std::string cfg = dir.file("rom.cfg");
  char out[1024] = {};

  void SetUp() override { test_support::write_bytes(image, test_support::pattern(2048)); }
};

TEST_F(PathFilesTest, AFirstLineIsTakenOnlyWhenItNamesARegularFile) {
  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_TRUE(test_support::make_fifo(dir.file("fifo")));
  // Files whose names hold the bytes a path line may not: only the refusal keeps them out.
  for (const char* odd : {"game.gba\rjunk", "game.gba\x01", "ga\tme.gba"})
    test_support::write_text(dir.file(odd), "x");
  const struct {
    std::string text;
    bool found;
  } cases[] = {
      {image + "\n", true},
      {image + "\r\n", true},
      {image + " \t\r\nsecond line\n", true},
      {image, true},
      {dir.file("missing.gba") + "\n", false},
      {dir.file("folder") + "\n", false},
      {dir.file("fifo") + "\n", false},
      {"\n" + image + "\n", false},
      {image + "\rjunk\n", false},  // a CR inside the line
      {image + "\x01\n", false},    // a control byte
      {dir.file("ga\tme.gba") + "\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    write_text(cfg, c.text);
    std::strcpy(out, "stale");
    EXPECT_EQ(vui_cfg_read_line(cfg.c_str(), out, sizeof out), c.found ? 1 : 0) << c.text;
    EXPECT_STREQ(out, c.found ? image.c_str() : "") << c.text;
  }
  // The path file itself missing, or a folder in its place.
  EXPECT_EQ(vui_cfg_read_line(dir.file("none.cfg").c_str(), out, sizeof out), 0);
  EXPECT_EQ(vui_cfg_read_line(dir.file("folder").c_str(), out, sizeof out), 0);
  EXPECT_EQ(vui_cfg_read_line("", out, sizeof out), 0);
  EXPECT_EQ(vui_cfg_read_line(nullptr, out, sizeof out), 0);
}

TEST_F(PathFilesTest, RelativeLinesAreTakenFromThePathFilesFolder) {
  std::filesystem::create_directory(dir.file("sub"));
  const std::string inner = dir.file("sub/rom.cfg");
  write_text(inner, "../game.gba\n");
  ASSERT_EQ(vui_cfg_read_line(inner.c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, image.c_str());
}

TEST_F(PathFilesTest, AnOverLongPathIsNoPathWithOneMessage) {
  const std::string deep = "/" + std::string(1030, 'd') + "/game.gba";
  write_text(cfg, deep + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(vui_cfg_read_line(cfg.c_str(), out, sizeof out), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(out, "");
  EXPECT_NE(err.find("too long"), std::string::npos);
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;

  // A path that fits the file's line but not the caller's buffer is not cut either.
  write_text(cfg, image + "\n");
  char small[16];
  testing::internal::CaptureStderr();
  EXPECT_EQ(vui_cfg_read_line(cfg.c_str(), small, sizeof small), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
  EXPECT_STREQ(small, "");
}

TEST_F(PathFilesTest, WritingGoesThroughATemporaryFileAndAbsolutePaths) {
  ASSERT_EQ(vui_cfg_write_line(dir.path().c_str(), "rom.cfg", image.c_str()), 1);
  EXPECT_EQ(read_text(cfg), image + "\n");
  EXPECT_FALSE(std::filesystem::exists(cfg + ".tmp"));

  // The folder given with a trailing slash, and a relative value made absolute against the working folder.
  {
    test_support::ScopedCwd in_dir(dir.path());
    ASSERT_EQ(vui_cfg_write_line((dir.path().string() + "/").c_str(), "rom.cfg", "./x/../game.gba"), 1);
  }
  EXPECT_EQ(read_text(cfg), image + "\n");

  // Values that no path file can hold are refused, and the old file stays.
  for (const std::string& bad : {image + "\nsecond", image + "\r", std::string("/a\x7F")}) {
    EXPECT_EQ(vui_cfg_write_line(nullptr, cfg.c_str(), bad.c_str()), 0);
    EXPECT_EQ(read_text(cfg), image + "\n");
  }

  // A name too long for the limit is not written.
  const std::string long_name(1100, 'n');
  EXPECT_EQ(vui_cfg_write_line(dir.path().c_str(), long_name.c_str(), image.c_str()), 0);

  // An empty value removes the file.
  EXPECT_EQ(vui_cfg_write_line(dir.path().c_str(), "rom.cfg", ""), 1);
  EXPECT_FALSE(std::filesystem::exists(cfg));
  EXPECT_EQ(vui_cfg_write_line(dir.path().c_str(), "rom.cfg", nullptr), 1);
}

TEST_F(PathFilesTest, ImagePathFromTheHostsPathFileThenTheDefaultNames) {
  const std::string other = dir.file("other.gba");
  test_support::write_bytes(other, test_support::pattern(100));
  const std::string named = dir.file("launcher-rom.cfg");
  write_text(named, other + "\n");
  vui_host_desc desc = test_support::gba_desc();
  desc.path_file_name = named.c_str();

  // When the default path names a file the path files are not read at all.
  EXPECT_EQ(vui_cfg_read_image_path(&desc, image.c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(vui_cfg_read_image_path(&desc, dir.file("gone.gba").c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, other.c_str());

  // Then "rom.cfg" in the working folder; disc.cfg only for a disc console.
  test_support::TempFolder cwd;
  test_support::ScopedCwd in_cwd(cwd.path());
  std::filesystem::remove(named);
  write_text(cwd.file("disc.cfg"), other + "\n");
  EXPECT_EQ(vui_cfg_read_image_path(&desc, nullptr, out, sizeof out), 0);
  write_text(cwd.file("rom.cfg"), image + "\n");
  ASSERT_EQ(vui_cfg_read_image_path(&desc, nullptr, out, sizeof out), 1);
  EXPECT_STREQ(out, image.c_str());

  std::filesystem::remove(cwd.file("rom.cfg"));
  vui_host_desc psx = {};
  vui_host_desc_apply_system("psx", &psx);
  psx.path_file_name = named.c_str();
  ASSERT_EQ(vui_cfg_read_image_path(&psx, nullptr, out, sizeof out), 1);
  EXPECT_STREQ(out, other.c_str());
}

TEST_F(PathFilesTest, SaveRomWritesThePlayedImageToTheHostsFileOnly) {
  test_support::TempFolder cwd;
  test_support::ScopedCwd in_cwd(cwd.path());
  vui_host_desc desc = test_support::gba_desc();
  desc.uses_bios = 0;
  desc.path_file_name = cfg.c_str();
  // A relative pick is remembered as an absolute path.
  std::filesystem::copy_file(image, cwd.file("game.gba"));
  auto m = test_support::make_model(&desc, nullptr, "game.gba");
  m->action = VUI_ACTION_PLAY;
  vui_cfg_save_rom(m.get());
  EXPECT_EQ(read_text(cfg),
            std::filesystem::absolute(cwd.file("game.gba")).lexically_normal().string() + "\n");
  EXPECT_EQ(std::filesystem::directory_iterator(cwd.path())->path().filename(), "game.gba");

  // Restart and quit remember nothing; a deleted image neither.
  std::filesystem::remove(cfg);
  for (const int32_t action : {VUI_ACTION_QUIT, VUI_ACTION_RESTART, VUI_ACTION_NONE}) {
    m->action = action;
    vui_cfg_save_rom(m.get());
    EXPECT_FALSE(std::filesystem::exists(cfg)) << action;
  }
  m->action = VUI_ACTION_PLAY;
  std::filesystem::remove(cwd.file("game.gba"));
  vui_cfg_save_rom(m.get());
  EXPECT_FALSE(std::filesystem::exists(cfg));
}

}  // namespace

namespace {

TEST(VuiExeDir, TheFolderOfTheRunningProgram) {
  char folder[4096];
  ASSERT_EQ(vui_exe_dir(folder, sizeof folder), 1);
  EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/vui_tests"));
  char small[4] = "x";
  EXPECT_EQ(vui_exe_dir(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

}  // namespace
