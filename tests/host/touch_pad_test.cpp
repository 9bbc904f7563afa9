/*
 * Checks the on-screen pad: where its parts land for a drawable and view, which button bit a point
 * hits, and how its settings go to and from the [Touch] section of config.ini. The window states
 * fix a density in pixels per millimetre, from which the expected sizes follow. The hit test takes
 * a finished layout, so its points are derived from that layout.
 */
#include "host/touch_pad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "host/host_window_impl.h"
#include "host_test_support.h"

namespace tessarine {
namespace {

using test_support::read_text;
using test_support::TempFolder;
using test_support::write_text;

std::unique_ptr<HostWindowImpl> landscape() {
  auto impl = std::make_unique<HostWindowImpl>();
  impl->touch_px_per_mm = 4;
  impl->drawable_w = 1920;
  impl->drawable_h = 1080;
  impl->layout = {240, 60, 1440, 960, 6};
  impl->pad_available = impl->pad_shown = true;
  return impl;
}

TEST(TouchPad, LandscapeLayout) {
  auto impl = landscape();
  const TouchPadLayout L = touch_pad_layout(*impl);
  EXPECT_FLOAT_EQ(L.dpad_x, 120);
  EXPECT_FLOAT_EQ(L.dpad_reach, 46);
  // At 4 px per mm the toggle is 8 mm wide, and its right edge, 1892 + 16 = 1908, stays 12 px from
  // the drawable's edge.
  EXPECT_FLOAT_EQ(L.toggle.w, 32);
  EXPECT_FLOAT_EQ(L.toggle.h, 23.04f);
  EXPECT_FLOAT_EQ(L.toggle.x + L.toggle.w / 2, 1892);
  EXPECT_NEAR(L.toggle.y + L.toggle.h / 2, 1056.48f, 1e-3);

  impl->toggle_custom = true;
  // The saved position is a fraction for the toggle's centre; 1.0 would put half of it off the
  // edge, so the centre is pulled in by half the width, 16 px.
  impl->toggle_x = 1.0f;
  impl->toggle_y = 0.0f;
  const TouchPadLayout moved = touch_pad_layout(*impl);
  EXPECT_FLOAT_EQ(moved.toggle.x + moved.toggle.w / 2, 1920 - 16);  // clamped inside the safe area
  EXPECT_NEAR(moved.toggle.y + moved.toggle.h / 2, 11.52f, 1e-3);
}

TEST(TouchPad, PortraitBandAboveBottom) {
  auto impl = std::make_unique<HostWindowImpl>();
  impl->touch_px_per_mm = 10;
  impl->drawable_w = 720;
  impl->drawable_h = 1280;
  impl->layout = {0, 500, 720, 480, 3};  // 300 px (30 mm) left under the view
  const TouchPadLayout L = touch_pad_layout(*impl);
  EXPECT_FLOAT_EQ(L.dpad_reach, 115);  // scale 1
  // The band begins 50 mm above the bottom, at 780, which overlaps the view that ends at 980.
  EXPECT_FLOAT_EQ(L.l.y, 1280 - 500);
  EXPECT_FLOAT_EQ(L.l.x, 40);
}

TEST(TouchPad, HitTest) {
  auto impl = landscape();
  const TouchPadLayout L = touch_pad_layout(*impl);
  // The dead zone is 18% of the reach, 8.28 px here, and a point on its edge still counts as dead.
  const float reach = L.dpad_reach, dead = 0.18f * reach;
  // Equal offsets, such as 20 and -20, go to the vertical axis, so a diagonal presses one
  // direction. Buttons also catch near misses: 1.29 radii from B, or 8 px right of Start.
  const struct {
    const char* name;
    float x, y;
    uint16_t mask;
  } cases[] = {
      {"centre", L.dpad_x, L.dpad_y, 0},
      {"dead zone", L.dpad_x + dead, L.dpad_y, 0},
      {"right", L.dpad_x + reach, L.dpad_y, 1u << 4},
      {"left", L.dpad_x - reach, L.dpad_y + 2, 1u << 5},
      {"diagonal goes vertical", L.dpad_x + 20, L.dpad_y - 20, 1u << 6},
      {"down", L.dpad_x, L.dpad_y + reach, 1u << 7},
      {"beyond reach", L.dpad_x + 1.4f * reach, L.dpad_y, 0},
      {"A", L.a_x, L.a_y, 1u << 0},
      {"B edge", L.b_x + 1.29f * L.b_r, L.b_y, 1u << 1},
      {"start 2 mm out", L.start.x + L.start.w + 8, L.start.y, 1u << 3},
      {"select", L.select.x + 1, L.select.y + 1, 1u << 2},
      {"L", L.l.x + 1, L.l.y + 1, 1u << 9},
      {"R", L.r.x + 1, L.r.y + 1, 1u << 8},
  };
  for (const auto& c : cases) EXPECT_EQ(touch_pad_hit_test(L, c.x, c.y, 4), c.mask) << c.name;
}

TEST(TouchPad, ReadsTouchSection) {
  TempFolder dir;
  // The first pad_visible belongs to another section and the pad starts shown, so hidden can come
  // only from [TOUCH], read despite its capitals. Fractions outside 0 to 1 are clamped.
  write_text(dir.file("config.ini"),
             "[Launcher]\npad_visible = 1\n[TOUCH]\npad_visible = 0 # off\ntoggle_x = 1.7\ntoggle_y = -3\n");
  auto impl = landscape();
  read_touch_config(*impl, dir.file("config.ini"));
  EXPECT_FALSE(impl->pad_shown);
  EXPECT_TRUE(impl->visibility_saved);
  EXPECT_TRUE(impl->toggle_custom);
  EXPECT_FLOAT_EQ(impl->toggle_x, 1.0f);
  EXPECT_FLOAT_EQ(impl->toggle_y, 0.0f);

  write_text(dir.file("config.ini"), "[Touch]\npad_visible=1\n");
  impl->pad_available = false;
  read_touch_config(*impl, dir.file("config.ini"));
  EXPECT_FALSE(impl->pad_shown);  // touch controls off hide the pad
}

TEST(TouchPad, SaveRewritesOnlyTouchThroughTemporaryFile) {
  TempFolder dir;
  auto impl = landscape();
  impl->config_folder = dir.path().string();
  impl->visibility_saved = true;
  impl->pad_shown = true;
  impl->toggle_custom = true;
  impl->toggle_x = 0.25f;
  impl->toggle_y = 0.125f;

  // No other section: exactly the [Touch] lines.
  ASSERT_TRUE(save_touch_config(*impl));
  EXPECT_EQ(read_text(dir.file("config.ini")), "[Touch]\npad_visible = 1\ntoggle_x = 0.25\ntoggle_y = 0.125\n");

  // The section spelled [Touch] is taken out, though indented, and written anew at the end, while
  // [touch] stays like other text. Line ends become plain newlines and the trailing blank lines
  // shrink to one.
  write_text(dir.file("config.ini"),
             "[Launcher]\r\nscale=3\r\n\r\n  [Touch]\npad_visible = 0\n[touch]\ntoggle_x=0.5\n[KeyMap]\nPause=F\n\n\n");
  ASSERT_TRUE(save_touch_config(*impl));
  EXPECT_EQ(read_text(dir.file("config.ini")),
            "[Launcher]\nscale=3\n\n[touch]\ntoggle_x=0.5\n[KeyMap]\nPause=F\n\n[Touch]\npad_visible = 1\n"
            "toggle_x = 0.25\ntoggle_y = 0.125\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("config.ini.tmp")));
}

TEST(TouchPad, SaveSkipsUnreadableConfig) {
  TempFolder dir;
  // A config.ini that exists but cannot be read as a file must survive untouched.
  std::filesystem::create_directory(dir.file("config.ini"));
  // The file inside shows that the directory was not replaced or emptied by a failed save.
  write_text(dir.file("config.ini") + "/keep", "x");
  auto impl = landscape();
  impl->config_folder = dir.path().string();
  impl->visibility_saved = true;
  EXPECT_FALSE(save_touch_config(*impl));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("config.ini")));
  EXPECT_EQ(read_text(dir.file("config.ini") + "/keep"), "x");

  impl->config_folder.clear();
  EXPECT_FALSE(save_touch_config(*impl));
}

}  // namespace
}  // namespace tessarine
