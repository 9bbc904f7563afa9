// The transfer-pak card on a Nintendo 64 host's dashboard, in a screenshot of the test host run offscreen:
// the card's header bar is probed at the theme's accent colour.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vui/screenshot_probe.h"
#include "vui/theme.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

using Shot = test_support::Image;
using test_support::load_png;

// Places where a block of the colour, 2 pixels wide and 7 high, stands in the right part of the page: the
// 3-pixel header bar of a card (its rounded ends and edges blend; glyph strokes are thinner).
int accent_bars(const Shot& shot, const vui_color& c, float scanline_alpha, int from_x, int to_y) {
  // Every third row lies under a scanline, which darkens it.
  const test_support::Rgb bright = test_support::rgb_of(c), dark = test_support::rgb_of(c, 1.0f - scanline_alpha);
  auto is = [&](int x, int y) {
    return test_support::near(shot.at(x, y), bright, 3) || test_support::near(shot.at(x, y), dark, 3);
  };
  int bars = 0;
  for (int x = from_x; x + 1 < shot.width; ++x) {
    for (int y = 0; y + 7 < std::min(to_y, shot.height); ++y) {
      bool block = true;
      for (int dy = 0; dy < 7 && block; ++dy) block = is(x, y + dy) && is(x + 1, y + dy);
      if (block) {
        ++bars;
        y += 7;
      }
    }
  }
  return bars;
}

TEST(VuiTransferPakWindow, TheDashboardShowsACardForThePortWithAPak) {
  test_support::TempFolder dir{"tessarine-vui-tpak"};
  const std::string host = dir.file("vui_test_host");
  fs::copy_file(VUI_TEST_HOST, host);
  vui_theme theme;
  vui_theme_for_system(&theme, "n64");
  const struct {
    const char* extra;
    bool card;
  } cases[] = {{"--tpak", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string shot = dir.file(c.card ? "pak.png" : "none.png");
    const std::string command = "cd '" + dir.path().string() +
                                "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                                "KLX_FORCE_USABLE_BOUNDS=1400x1000 KLX_SCRIPT='wait:3;shot:" +
                                shot + ";quit' timeout 120 '" + host + "' --system n64 --config '" +
                                dir.file("config.ini") + "' --rom-cfg '" + dir.file("rom.cfg") + "' " +
                                c.extra + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test_support::read_text(dir.file("err.txt"));
    const Shot image = load_png(shot);
    ASSERT_GT(image.width, 820) << test_support::read_text(dir.file("err.txt"));
    // Right of the game column, above the footer.
    const int bars = accent_bars(image, theme.accent, theme.scanline.a, 420, image.height - 100);
    if (c.card) {
      EXPECT_GE(bars, 1);
    } else {
      EXPECT_EQ(bars, 0);
    }
  }
}

}  // namespace
