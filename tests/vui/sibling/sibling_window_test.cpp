// The mods view and the first-run setup in an offscreen window: the host over the fake tables, copied into
// a temporary folder, driven by the debug script; screenshots decoded and probed at the theme's colours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "vui/screenshot_probe.h"
#include "vui/theme.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

using test_support::Image;
using test_support::load_png;

// Pixels within the tolerance of the colour inside a rectangle.
int count(const Image& image, const vui_color& c, int tolerance, int x0, int y0, int x1, int y1) {
  return test_support::find(image, test_support::rgb_of(c), tolerance, x0, y0, x1, y1).count;
}

class SiblingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = dir_.file("sibling_window_host");
    fs::copy_file(SIBLING_HOST, host_);
    vui_theme_for_system(&theme_, "gba");
  }
  std::string run(const std::string& args, const std::string& script) {
    const std::string command = "cd '" + dir_.path().string() +
                                "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                                "KLX_FORCE_USABLE_BOUNDS=1400x1000 KLX_SCRIPT='" +
                                script + "' timeout 120 '" + host_ + "' " + args + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_support::read_text(dir_.file("err.txt"));
    return test_support::read_text(dir_.file("out.txt"));
  }
  test_support::TempFolder dir_{"tessarine_sibling_window"};
  std::string host_;
  vui_theme theme_;
};

TEST_F(SiblingWindow, ModsViewScreenshot) {
  const std::string out = run("--mods", "wait:3;shot:" + dir_.file("mods.png") + ";quit");
  EXPECT_NE(out.find("action=2 "), std::string::npos) << out;
  const Image shot = load_png(dir_.file("mods.png"));
  ASSERT_EQ(shot.width, 1100);
  ASSERT_EQ(shot.height, 880);
  // The feature list (300 wide at the body's left) and the detail beside it both hold text.
  EXPECT_GT(count(shot, theme_.text, 40, 20, 120, 320, 700), 50);
  EXPECT_GT(count(shot, theme_.text, 40, 340, 120, 1080, 700), 50);
  // The experimental badge in the warning colour, in the list.
  EXPECT_GT(count(shot, theme_.warn, 30, 20, 120, 320, 700), 10);
}

TEST_F(SiblingWindow, FirstRunSetupClosedDuringAJobReturnsAfterTheWorker) {
  const std::string image = dir_.file("game.gba");
  test_support::write_bytes(image, test_support::pattern(64));
  const std::string out =
      run("--setup '" + image + "'", "wait:3;shot:" + dir_.file("setup.png") + ";click:374,548;wait:30;shot:" +
                                         dir_.file("overlay.png"));
  EXPECT_NE(out.find("result=1 started=1 ended_before_return=1 closed_while_running=1"), std::string::npos)
      << out << test_support::read_text(dir_.file("err.txt"));
  // The setup modal (640 wide, centred): the image row's "OK" in the ok colour, and nothing of it outside.
  const Image setup = load_png(dir_.file("setup.png"));
  ASSERT_EQ(setup.width, 1100);
  EXPECT_GT(count(setup, theme_.ok, 30, 230, 180, 870, 700), 10);
  EXPECT_EQ(count(setup, theme_.ok, 30, 0, 100, 220, 700), 0);
  // The working overlay (480 wide): its progress bar filled to the reported 0.3 in ImGui's bar colour.
  const Image overlay = load_png(dir_.file("overlay.png"));
  ASSERT_EQ(overlay.width, 1100);
  const vui_color bar = {0.90f, 0.70f, 0.0f, 1.0f};
  int left = 1100, right = -1;
  for (int y = 480; y < 530; ++y) {
    for (int x = 310; x < 790; ++x) {
      if (count(overlay, bar, 30, x, y, x + 1, y + 1)) left = std::min(left, x), right = std::max(right, x);
    }
  }
  ASSERT_GT(right, left);
  EXPECT_NEAR(right - left + 1, 0.3 * 430, 20);
}

}  // namespace
