// The mods view and the first-run setup in an offscreen window: the host over the fake tables, copied into
// a temporary folder, driven by the debug script; screenshots decoded and probed at the theme's colours.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "vui/theme.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

Image load_png(const std::string& path) {
  Image image;
  int channels = 0;
  uint8_t* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (!pixels) return image;
  image.rgb.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return image;
}

// Pixels within the tolerance of the colour inside a rectangle.
int count(const Image& image, const vui_color& c, int tolerance, int x0, int y0, int x1, int y1) {
  const int r = static_cast<int>(c.r * 255.0f + 0.5f), g = static_cast<int>(c.g * 255.0f + 0.5f),
            b = static_cast<int>(c.b * 255.0f + 0.5f);
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
      const uint8_t* p = image.at(x, y);
      if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++n;
    }
  }
  return n;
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
