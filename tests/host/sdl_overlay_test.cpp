/*
 * Draws overlay shapes with SDL's software renderer and reads the pixels back from memory, so no
 * window or graphics card is needed. The fixture gives a fixed view in a 1280x720 surface; a false
 * flag on a drawing call means game coordinates, which the view's offset and scale turn into
 * screen pixels, and true means screen pixels as given.
 */
#include "host/sdl_overlay.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/host_window_impl.h"

namespace tessarine {
namespace {

// A software renderer on a plain surface: a 960x640 view at (160, 40) over the 240x160 game.
class SdlOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA8888);
    ASSERT_NE(surface, nullptr);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    impl = std::make_unique<HostWindowImpl>();
    impl->drawable_w = 1280;
    impl->drawable_h = 720;
    impl->layout = {160, 40, 960, 640, 4};
  }
  void TearDown() override {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  bool lit(int x, int y) const {
    // Pitch counts bytes and a pixel has four. The format keeps alpha in the low byte, which the
    // mask drops, so opaque black counts as unlit.
    const Uint32 p = static_cast<const Uint32*>(surface->pixels)[y * (surface->pitch / 4) + x];
    return (p & 0xFFFFFF00u) != 0;
  }
  int lit_rows_in_column(int x) const {
    int n = 0;
    for (int y = 0; y < surface->h; ++y) n += lit(x, y);
    return n;
  }

  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<HostWindowImpl> impl;
};

TEST_F(SdlOverlayTest, MapsGameSpaceAndScalesLengths) {
  SdlOverlay o(impl.get(), 1234, renderer);
  float x = 0, y = 0;
  o.to_screen(120, 80, false, &x, &y);
  EXPECT_FLOAT_EQ(x, 640);
  EXPECT_FLOAT_EQ(y, 360);
  o.to_screen(7, 9, true, &x, &y);
  EXPECT_FLOAT_EQ(x, 7);
  EXPECT_EQ(o.time_ms(), 1234u);
  EXPECT_FALSE(o.supports_text());

  const uint32_t white = overlay_rgba(255, 255, 255, 255);
  o.line(10, 50, 100, 50, 1, white, false);  // 1 game pixel = 4 screen pixels
  EXPECT_EQ(lit_rows_in_column(400), 4);
  // Column 600 lies past the first line, which ends at 160 + 100 x 4 = 560, so this counts the
  // second line alone.
  o.line(0, 400, 1000, 400, 0.1f, white, true);  // at least 1 pixel wide
  EXPECT_EQ(lit_rows_in_column(600), 1);
  SDL_RenderClear(renderer);
  o.line(30, 30, 30, 30, 5, white, false);
  o.polyline(nullptr, 0, 2, white, false);
  const OverlayPoint one{50, 50};
  o.polyline(&one, 1, 2, white, false);
  int any = 0;
  // A stray dot two game pixels wide covers eight screen columns, so a step of eight cannot miss
  // it.
  for (int col = 0; col < 1280; col += 8) any += lit_rows_in_column(col);
  EXPECT_EQ(any, 0);

  // x and y still hold 7 and 9 here, so the zeros show that to_screen writes its outputs even
  // without a view.
  impl->layout = {};
  o.to_screen(120, 80, false, &x, &y);  // no view yet
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 0);
}

TEST_F(SdlOverlayTest, SegmentCounts) {
  const struct {
    float radius;
    int segments;
  } circles[] = {{5, 12}, {40, 32}, {200, 64}};
  for (const auto& c : circles) EXPECT_EQ(SdlOverlay::circle_segments(c.radius), c.segments) << c.radius;
  // The results fit the product of the arguments held between 8 and 96: 0.25 x 20 = 5 becomes 8
  // and 500 becomes 96.
  EXPECT_EQ(SdlOverlay::arc_segments(1.0f, 50), 50);
  EXPECT_EQ(SdlOverlay::arc_segments(0.25f, 20), 8);
  EXPECT_EQ(SdlOverlay::arc_segments(1.0f, 500), 96);
}

TEST_F(SdlOverlayTest, FilledShapesCoverTheirArea) {
  SdlOverlay o(impl.get(), 0, renderer);
  const uint32_t red = overlay_rgba(255, 0, 0, 255);
  o.fill_rect(0, 0, 10, 10, 3, red, false);  // game (0,0)-(10,10) = screen (160,40)-(200,80)
  EXPECT_TRUE(lit(180, 60));
  EXPECT_FALSE(lit(205, 60));
  o.fill_circle(600, 500, 30, red, true);
  EXPECT_TRUE(lit(600, 500));
  // 25 pixels from the centre is inside the radius of 30; 40 is outside.
  EXPECT_TRUE(lit(625, 500));
  EXPECT_FALSE(lit(640, 500));
  o.ring(900, 300, 40, 3, red, true);
  EXPECT_TRUE(lit(900, 260));   // top of the ring
  EXPECT_FALSE(lit(900, 300));  // hollow centre
}

}  // namespace
}  // namespace tessarine
