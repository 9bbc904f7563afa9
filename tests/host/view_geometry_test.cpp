#include "host/view_geometry.h"

#include <gtest/gtest.h>

#include "host/host_window_impl.h"

namespace tessarine {
namespace {

TEST(ViewGeometry, WidescreenWidthAndExtendedClamp) {
  int32_t w = 0;
  EXPECT_TRUE(widescreen_view_width(8, &w));
  EXPECT_EQ(w, 256);
  EXPECT_TRUE(widescreen_view_width(1073741703u, &w));
  EXPECT_FALSE(widescreen_view_width(1073741704u, &w));

  const struct {
    int32_t request, game_max;
    bool lift;
    ViewSize expected;
  } cases[] = {
      {400, 240, false, {240, 0, 0, 160, 0, 0}},  // this game: wider views are refused
      {400, 240, true, {400, 80, 80, 160, 0, 0}},
      {241, 240, true, {241, 0, 1, 160, 0, 0}},
      {100, 240, true, {240, 0, 0, 160, 0, 0}},
      {9000, 240, true, {576, 168, 168, 160, 0, 0}},
      {300, 100, false, {240, 0, 0, 160, 0, 0}},
      {300, 280, false, {280, 20, 20, 160, 0, 0}},
  };
  for (const auto& c : cases) {
    const ViewSize v = clamp_extended_view(c.request, c.game_max, c.lift);
    EXPECT_EQ(v.width, c.expected.width) << c.request;
    EXPECT_EQ(v.left, c.expected.left) << c.request;
    EXPECT_EQ(v.right, c.expected.right) << c.request;
    EXPECT_EQ(v.height, 160);
  }
}

TEST(PresentationLayout, LayoutRules) {
  const struct {
    const char* name;
    int W, H, lw, lh;
    bool extended, adaptive, top_anchor;
    int inset_top;
    PresentationLayout expected;
  } cases[] = {
      {"letterbox 16:9", 1280, 720, 240, 160, false, false, false, 0, {100, 0, 1080, 720, 0}},
      {"aspect match", 1200, 800, 240, 160, false, false, false, 0, {0, 0, 1200, 800, 0}},
      {"pillar tall", 480, 720, 240, 160, false, false, false, 0, {0, 200, 480, 320, 0}},
      {"extended 5:2", 1920, 1080, 400, 160, true, false, false, 0, {0, 156, 1920, 768, 0}},
      {"extended exact", 960, 640, 480, 320, true, false, false, 0, {0, 0, 960, 640, 2}},
      {"adaptive square", 1000, 1000, 240, 160, false, true, false, 0, {0, 166, 1000, 667, 0}},
      {"adaptive integer", 720, 480, 240, 160, false, true, false, 0, {0, 0, 720, 480, 3}},
      {"top anchor", 1080, 1920, 240, 160, false, true, true, 48, {0, 48, 1080, 720, 0}},
      {"top anchor inset", 1080, 1920, 240, 160, false, true, true, 2000, {0, 1200, 1080, 720, 0}},
      {"extended too small", 4, 1, 400, 160, true, false, false, 0, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const PresentationLayout l =
        layout_for_drawable(c.W, c.H, c.lw, c.lh, c.extended, c.adaptive, c.top_anchor, c.inset_top);
    EXPECT_EQ(l.x, c.expected.x) << c.name;
    EXPECT_EQ(l.y, c.expected.y) << c.name;
    EXPECT_EQ(l.width, c.expected.width) << c.name;
    EXPECT_EQ(l.height, c.expected.height) << c.name;
    EXPECT_EQ(l.integer_scale, c.expected.integer_scale) << c.name;
  }
}

TEST(PresentationLayout, FpsTitleCutsAtCharacterBoundary) {
  // 63 three-byte characters (189 bytes): the " — " separator would straddle the 191-byte limit.
  std::string base;
  for (int i = 0; i < 63; ++i) base += "\xE3\x81\x82";
  const std::string t = fps_title(base, 59.7);
  EXPECT_LE(t.size(), 191u);
  EXPECT_EQ(t.size(), 190u);  // base plus the space; the dash's three bytes do not fit
  for (size_t i = 0; i < t.size();) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ASSERT_LE(i + len, t.size()) << "split character at " << i;
    i += len;
  }
  EXPECT_EQ(fps_title("Zephyrion", 59.66), "Zephyrion \xE2\x80\x94 59.7 fps");
}

}  // namespace
}  // namespace tessarine
