/*
 * Checks the arithmetic that decides how large the game's view is and where it sits in the
 * drawable, first as plain functions over tables of cases, then through a window. The window tests
 * run update_resize_view on a shared context: it takes the drawable size, works out the view, then
 * passes new margins to the renderer, the frame copy, the window and the callbacks. A view starts
 * from 240x160, and extra columns or rows are split into margins on both sides.
 */
#include "host/view_geometry.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gba/ppu.h"
#include "gba/ppu/extended_renderer.h"
#include "host/host_window_impl.h"

namespace tessarine {
namespace {

TEST(ViewGeometry, WidescreenWidthAndExtendedClamp) {
  int32_t w = 0;
  EXPECT_TRUE(widescreen_view_width(8, &w));
  EXPECT_EQ(w, 256);
  // The width is 240 plus twice the argument, as in 240 + 2 x 8 = 256. 1073741703 gives
  // 2147483646, the last result that fits a signed 32-bit integer; one more would overflow and is
  // refused.
  EXPECT_TRUE(widescreen_view_width(1073741703u, &w));
  EXPECT_FALSE(widescreen_view_width(1073741704u, &w));

  // The result stays between 240 and the game's maximum, and a maximum below 240 counts as 240.
  // With lift the game's maximum is set aside and 576 is the limit, so 9000 becomes 576 with (576
  // - 240) / 2 = 168 on either side. An odd column goes right: 241 gives 0 and 1.
  const struct {
    int32_t request, game_max;
    bool lift;
    ViewSize expected;
  } cases[] = {
      {400, 240, false, {240, 0, 0, 160, 0, 0}},  // this game: wider views are refused
      {400, 240, true, {400, 80, 80, 160, 0, 0}}, {241, 240, true, {241, 0, 1, 160, 0, 0}},
      {100, 240, true, {240, 0, 0, 160, 0, 0}},   {9000, 240, true, {576, 168, 168, 160, 0, 0}},
      {300, 100, false, {240, 0, 0, 160, 0, 0}},  {300, 280, false, {280, 20, 20, 160, 0, 0}},
  };
  for (const auto& c : cases) {
    const ViewSize v = clamp_extended_view(c.request, c.game_max, c.lift);
    EXPECT_EQ(v.width, c.expected.width) << c.request;
    EXPECT_EQ(v.left, c.expected.left) << c.request;
    EXPECT_EQ(v.right, c.expected.right) << c.request;
    EXPECT_EQ(v.height, 160);
  }
}

TEST(ViewGeometry, ResizeDrivenViewSizes) {
  // In aspect mode one side grows: a drawable wider than 3:2 widens the view, a taller one
  // heightens it. In density mode both may grow: m is the number of drawable pixels per view
  // pixel, and the fill scale, min(1920 / 240, 1080 / 160) = 6.75, keeps the view from falling
  // below 240x160. An odd row goes to the bottom, so 427 - 160 = 267 splits into 133 and 134. A
  // drawable without area gives the native view.
  const struct {
    const char* name;
    int32_t w, h;
    ResizeViewRule rule;
    ViewSize expected;
  } cases[] = {
      // (1920 x 160 + 540) / 1080 = 284.
      {"aspect, wide drawable", 1920, 1080, {576, 864, false, 0.3f, 3.78f, 1.0f}, {284, 22, 22, 160, 0, 0}},
      // The width stays 240; (1920 x 240 + 540) / 1080 = 427.
      {"aspect, tall drawable", 1080, 1920, {576, 864, false, 0.3f, 3.78f, 1.0f}, {240, 0, 0, 427, 133, 134}},
      {"aspect, 3:2 drawable", 960, 640, {576, 864, false, 0.3f, 3.78f, 1.0f}, {240, 0, 0, 160, 0, 0}},
      {"aspect, this game's maximum",
       1920,
       1080,
       {240, 160, false, 0.3f, 3.78f, 1.0f},
       {240, 0, 0, 160, 0, 0}},
      {"aspect, empty drawable", 0, 1080, {576, 864, false, 0.3f, 3.78f, 1.0f}, {240, 0, 0, 160, 0, 0}},
      {"aspect, maximum beyond the buffers",
       4000,
       1000,
       {9000, 9000, false, 0.3f, 3.78f, 1.0f},
       {576, 168, 168, 160, 0, 0}},
      // s = 10: m = min(6.75, max(10, 3.33, 1.25)) = 6.75.
      {"density, scale capped by the fill scale",
       1920,
       1080,
       {576, 864, true, 10.0f, 1.0f, 1.0f},
       {284, 22, 22, 160, 0, 0}},
      // s = 0.3 x 4 x 1 = 1.2: m = max(1.2, 1920 / 576, 1080 / 864) = 3.333; 1080 / m + 0.5 = 324.5.
      {"density, view at its maximum width",
       1920,
       1080,
       {576, 864, true, 0.3f, 4.0f, 1.0f},
       {576, 168, 168, 324, 82, 82}},
      // s = 0.05 x 0.25 x 0.25 after the floors; m = max(s, 1000 / 576, 800 / 864) = 1.736.
      {"density, floors of the factors",
       1000,
       800,
       {576, 864, true, 0.0f, 0.0f, 0.0f},
       {576, 168, 168, 461, 150, 151}},
      {"density, empty drawable", 1920, 0, {576, 864, true, 10.0f, 1.0f, 1.0f}, {240, 0, 0, 160, 0, 0}},
  };
  for (const auto& c : cases) {
    const ViewSize v = resize_view_size(c.w, c.h, c.rule);
    EXPECT_EQ(v.width, c.expected.width) << c.name;
    EXPECT_EQ(v.left, c.expected.left) << c.name;
    EXPECT_EQ(v.right, c.expected.right) << c.name;
    EXPECT_EQ(v.height, c.expected.height) << c.name;
    EXPECT_EQ(v.top, c.expected.top) << c.name;
    EXPECT_EQ(v.bottom, c.expected.bottom) << c.name;
  }
}

// A window under SDL's dummy driver, whose size the test sets: the drawable the view follows.
class ResizeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver names must be set before the window is created; the last argument replaces values
    // already in the environment.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The renderer's view hooks are global state, so they are reset here and in TearDown to keep
    // one test's setup out of the next.
    gba::ppu_reset_view_hooks();
    ASSERT_TRUE(host_window_init(window, 2, 240, 160, "resize test", nullptr, false, false, true, true));
    context.window = &window;
    context.ppu = &ppu;
    context.resize_active = true;
    context.rule.max_width = 576;
    context.rule.max_height = 864;
    context.view_width = &view_width;
    context.frame_copy = &frame_copy;
    // This lambda captures nothing, so what it records goes to the static told, which outlives a
    // test and is cleared below.
    context.on_first_margins = [](uint32_t left, uint32_t right) { told.push_back({left, right}); };
    context.publish_geometry = [this] { ++published; };
    context.refresh_touch_layout = [this] { ++touch_layouts; };
    told.clear();
  }
  void TearDown() override {
    host_window_destroy(window);
    gba::ppu_reset_view_hooks();
  }

  // One update with the drawable at w x h; what it printed.
  std::pair<bool, std::string> update(int w, int h) {
    // Resizes before the capture begins, so the text returned comes from the update alone.
    SDL_SetWindowSize(host_impl(window)->window, w, h);
    testing::internal::CaptureStdout();
    const bool changed = update_resize_view(context);
    return {changed, testing::internal::GetCapturedStdout()};
  }

  HostWindow window;
  gba::GbaPpu ppu;
  ViewContext context;
  int32_t view_width = 240;
  std::vector<uint8_t> frame_copy;
  int published = 0, touch_layouts = 0;
  static std::vector<std::pair<uint32_t, uint32_t>> told;
};
std::vector<std::pair<uint32_t, uint32_t>> ResizeViewTest::told;

TEST_F(ResizeViewTest, FollowsTheDrawableAndAppliesTheMargins) {
  auto [changed, log] = update(1920, 1080);
  EXPECT_TRUE(changed);
  EXPECT_EQ(log,
            "[tessarine:runtime] resize-driven view: drawable=1920x1080 logical=284x160 margins=22/22\n");
  EXPECT_EQ(ppu.margin_left, 22u);
  EXPECT_EQ(ppu.margin_right, 22u);
  EXPECT_EQ(view_width, 284);
  // The copy is resized along with the view and zeroed: 284 x 160 x 3 = 136320 bytes.
  EXPECT_EQ(frame_copy, std::vector<uint8_t>(284 * 160 * 3, 0));
  EXPECT_EQ(frame_buffer_bytes(ppu), 284u * 160 * 3);
  EXPECT_EQ(host_impl(window)->logical_w, 284);
  EXPECT_TRUE(host_impl(window)->extended);
  EXPECT_EQ(host_impl(window)->margin_left, 22);
  EXPECT_EQ(gba::g_ppu_view.extra_columns, 22u);
  EXPECT_EQ(gba::g_ppu_view.width, 284u);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(touch_layouts, 1);

  // The same drawable again: nothing changes and nothing is said.
  std::tie(changed, log) = update(1920, 1080);
  EXPECT_FALSE(changed);
  EXPECT_EQ(log, "");
  EXPECT_EQ(published, 1);

  std::tie(changed, log) = update(1080, 1920);
  EXPECT_TRUE(changed);
  EXPECT_EQ(log, "[tessarine:runtime] resize-driven view: drawable=1080x1920 logical=240x427 margins=0/0\n");
  EXPECT_EQ(ppu.margin_top, 133u);
  EXPECT_EQ(ppu.margin_bottom, 134u);
  EXPECT_EQ(frame_copy.size(), 240u * 427 * 3);
  EXPECT_EQ(host_impl(window)->logical_h, 427);
  // The first-margin hook is told once, however often the margins change.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::pair<uint32_t, uint32_t>{22, 22}));

  // A quiet run applies without a word.
  context.quiet = true;
  std::tie(changed, log) = update(1920, 1080);
  EXPECT_TRUE(changed);
  EXPECT_EQ(log, "");
}

TEST_F(ResizeViewTest, HookAndSwitches) {
  // The game's hook asks for the native view, anchored at the top.
  context.view_hook = [](bool* native, bool* top) {
    *native = true;
    *top = true;
  };
  // Starts with margins in place, so the native view counts as a change and must bring all four
  // back to 0.
  ppu.ppu_set_margins(10, 10, 0, 0);
  auto [changed, log] = update(1920, 1080);
  EXPECT_TRUE(changed);
  EXPECT_EQ(ppu.margin_left + ppu.margin_right + ppu.margin_top + ppu.margin_bottom, 0u);
  EXPECT_TRUE(host_impl(window)->top_anchor);
  EXPECT_TRUE(told.empty()) << "no margins: the first-margin hook waits";

  // Not active: the hook still sets the anchor, the view stays.
  context.view_hook = [](bool* native, bool* top) { *top = false; };
  context.resize_active = false;
  std::tie(changed, log) = update(1920, 1080);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(host_impl(window)->top_anchor);
  EXPECT_EQ(ppu.margin_left, 0u);

  // Without a window nothing happens.
  context.resize_active = true;
  // This window was never initialised, and the update must leave the margins alone.
  HostWindow none;
  context.window = &none;
  EXPECT_FALSE(update_resize_view(context));
  EXPECT_EQ(ppu.margin_left, 0u);
}

TEST(PresentationLayout, LayoutRules) {
  // The largest rectangle with the view's shape is centred: 720 x 240 / 160 = 1080 wide leaves
  // 200, so x is 100. A whole-number scale is reported in the extended and adaptive cases, but
  // 1200x800 without either gives 0 although it is exactly 5 times. A top anchor puts y at the
  // inset, capped so that the picture fits: 1920 - 720 = 1200 for an inset of 2000. A 4x1 drawable
  // is too small for the extended view and gives an empty rectangle.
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
  // Steps from lead byte to lead byte: 0xE3 >> 4 is 14, a three-byte character. A cut inside one
  // would make the last step run past the end.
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
