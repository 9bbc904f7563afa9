// The window stand-in: scripted actions over the real model, as the run driver's tests use it.
#include "vui/run_window_standin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

// Runs vui_run_window from short scripts and checks what a host gets back: the result, the output
// path, the edited settings and the remembered-path file. The fixture supplies a valid image with
// its digest and a BIOS check that passes for a nonblank path, so each test spoils just the part
// it is about. Results are 0 for play, 1 for quit and 2 for no window.
std::string read_text_or_empty(const std::string& path) {
  return test_support::read_text(path);
}

// The members depend on their order: the paths need dir, the digest needs image, and sha1_list
// points into sha1. The descriptor keeps pointers to sha1_list and rom_cfg, so neither may be
// reassigned during a run.
struct StandinTest : ::testing::Test {
  test_support::TempFolder dir;
  std::vector<uint8_t> image = test_support::pattern(8192);
  std::string image_path = dir.file("game.gba");
  std::string rom_cfg = dir.file("rom.cfg");
  std::string sha1 = test_support::sha1_text(image);
  const char* sha1_list[1] = {sha1.c_str()};
  vui_host_desc desc = test_support::gba_desc();
  vui_settings settings = {};
  char out[1024] = {};

  void SetUp() override {
    test_support::reset();
    test_support::write_bytes(image_path, image);
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
    desc.path_file_name = rom_cfg.c_str();
    desc.bios_check = [](const char* path, vui_bios_check_result* r) {
      *r = {};
      r->ok = *path != 0;
      return 1;
    };
    settings.scale = 3;
    settings.volume = 100;
    std::strcpy(settings.bios_path, TEST_BIOS);
  }
  void TearDown() override { test_support::reset(); }

  int run(const std::string& script, const char* remembered = "") {
    test_support::set_script(script);
    return vui_run_window("Zephyrion \xE2\x80\x94 Launcher", &settings, &desc, dir.path().c_str(), remembered,
                          out, sizeof out);
  }
};

TEST_F(StandinTest, PlayReturnsTheImageAndTheEditedSettings) {
  std::memset(&settings.net_session, 0x33, sizeof settings.net_session);
  // Volume is a step, so 100 and -10 give 90, while scale is the new value itself. The blanks
  // around "scale:4" check that the script tolerates them.
  EXPECT_EQ(run("image:" + image_path + "; scale:4 ;volume:-10;fullscreen:1;screen;play"), 0);
  EXPECT_STREQ(out, image_path.c_str());
  EXPECT_EQ(settings.scale, 4);
  EXPECT_EQ(settings.volume, 90);
  EXPECT_EQ(settings.fullscreen, 1);
  EXPECT_EQ(settings.screen, 1);
  EXPECT_STREQ(settings.bios_path, TEST_BIOS);
  EXPECT_EQ(read_text_or_empty(rom_cfg), image_path + "\n");
  EXPECT_EQ(test_support::calls(), 1);
  EXPECT_EQ(test_support::last_title(), "Zephyrion \xE2\x80\x94 Launcher");
}

TEST_F(StandinTest, QuitCopiesSettingsBackButWritesNoFile) {
  test_support::write_text(rom_cfg, "/previous/path\n");
  // Nonzero bytes make the comparison with a zeroed session below meaningful: the run itself has
  // to clear them, even on a quit.
  std::memset(&settings.net_session, 0x33, sizeof settings.net_session);
  std::strcpy(out, "untouched");
  EXPECT_EQ(run("image:" + image_path + ";scale:5;quit"), 1);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(settings.scale, 5);
  const vui_net_session zero = {};
  EXPECT_EQ(std::memcmp(&settings.net_session, &zero, sizeof zero), 0);
  EXPECT_EQ(read_text_or_empty(rom_cfg), "/previous/path\n");

  // A script that ends without PLAY is a closed window: a quit.
  EXPECT_EQ(run("scale:2"), 1);
  EXPECT_EQ(settings.scale, 2);
}

TEST_F(StandinTest, NoWindowChangesNothing) {
  const vui_settings before = settings;
  std::strcpy(out, "untouched");
  // The image and play commands would succeed if they ran, so unchanged settings and a missing
  // file show that nowindow ended the call first.
  EXPECT_EQ(run("nowindow;image:" + image_path + ";play"), 2);
  EXPECT_EQ(std::memcmp(&before, &settings, sizeof before), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_FALSE(std::filesystem::exists(rom_cfg));
}

TEST_F(StandinTest, PlayStaysDisabledForAWrongImageOrWithoutABios) {
  const std::string wrong = dir.file("wrong.gba");
  // As long as the good image but with other bytes, so the digest is what rejects it.
  test_support::write_bytes(wrong, test_support::pattern(8192, 5));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("image:" + wrong + ";play"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PLAY disabled: Select a valid ROM first"),
            std::string::npos);

  settings.bios_path[0] = '\0';
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("image:" + image_path + ";play"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PLAY disabled: Select a valid BIOS first"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rom_cfg));

  // The remembered image the host hands over is selected and checked at start.
  EXPECT_EQ(run("play", image_path.c_str()), 1);
  EXPECT_EQ(run("bios:" TEST_BIOS ";play", image_path.c_str()), 0);
  EXPECT_STREQ(out, image_path.c_str());
}

TEST_F(StandinTest, SkipAndScriptFromTheEnvironment) {
  ::setenv("KLX_STANDIN_SCRIPT", ("image:" + image_path + ";skip;play").c_str(), 1);
  // SetUp cleared the in-process script, which is what lets the environment one apply. The null
  // title becomes "Launcher".
  EXPECT_EQ(vui_run_window(nullptr, &settings, &desc, nullptr, "", out, sizeof out), 0);
  ::unsetenv("KLX_STANDIN_SCRIPT");
  EXPECT_EQ(settings.skip_launcher, 1);
  EXPECT_EQ(test_support::last_title(), "Launcher");
  EXPECT_EQ(test_support::calls(), 1);
}

}  // namespace
