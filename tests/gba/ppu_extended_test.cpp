// The extended line renderer: pictures with margins around the 240 x 160 picture. The central picture is the
// normal renderer's; the margins continue the backgrounds and sprites, and the expected margin pixels
// follow by hand from the hardware rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gba/ppu.h"
#include "gba/ppu/extended_renderer.h"
#include "gba/ppu/line_renderer.h"
#include "support/ppu_scene.h"
#include "support/xorshift.h"

namespace {

using gba::PpuMargins;
using test_support::bg;
using test_support::kBackdrop;
using test_support::obj;
using test_support::PpuScene;
using test_support::rgb555;
using namespace test_support;

using Frame = std::vector<uint8_t>;

constexpr uint16_t kDispObj = 0x1000;
constexpr uint16_t kDispObj1D = 0x0040;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0x7FFF;

// The hooks are process-wide: every test leaves them as it found them.
class PpuExtended : public ::testing::Test {
 protected:
  void SetUp() override { gba::ppu_reset_view_hooks(); }
  void TearDown() override { gba::ppu_reset_view_hooks(); }
};

std::array<uint8_t, 3> widen(uint16_t c) {
  auto w = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  return {w(c & 31), w((c >> 5) & 31), w((c >> 10) & 31)};
}

Frame render(const PpuScene& s, const PpuMargins& m) {
  Frame frame(size_t{m.width()} * m.height() * 3, 0xAA);
  gba::ppu_render_extended_frame(m, frame.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                 s.palette.data());
  return frame;
}

// The pixel at guest (x, y): -left <= x < 240 + right, -top <= y < 160 + bottom.
std::array<uint8_t, 3> at(const Frame& f, const PpuMargins& m, int x, int y) {
  const size_t i = (static_cast<size_t>(y + static_cast<int>(m.top)) * m.width() + x + m.left) * 3;
  return {f[i], f[i + 1], f[i + 2]};
}

struct Pixel {
  int x, y;         // guest coordinates
  uint16_t colour;  // expected BGR555
};

void expect_pixels(const Frame& f, const PpuMargins& m, const std::string& name,
                   const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    EXPECT_EQ(at(f, m, p.x, p.y), widen(p.colour)) << name << " at guest (" << p.x << "," << p.y << ")";
  }
}

// The central 240 x 160 of an extended picture.
Frame centre(const Frame& f, const PpuMargins& m) {
  Frame out;
  for (int y = 0; y < 160; ++y) {
    const size_t row = (static_cast<size_t>(y + static_cast<int>(m.top)) * m.width() + m.left) * 3;
    out.insert(out.end(), f.begin() + static_cast<ptrdiff_t>(row),
               f.begin() + static_cast<ptrdiff_t>(row + 240 * 3));
  }
  return out;
}

uint16_t attr0(int y, uint16_t flags = 0) {
  return static_cast<uint16_t>((y & 0xFF) | flags);
}
uint16_t attr1(int x, uint16_t flags = 0) {
  return static_cast<uint16_t>((x & 0x1FF) | flags);
}

// BG0: a 256 x 256 map in screen block 24 whose every entry is tile 1 (index 1), except map column 31 (tile
// 2, index 2) and column 30 (tile 3, index 3); 16-colour tiles filled with their number.
void striped_text_bg(PpuScene& s) {
  for (uint32_t t = 1; t <= 3; ++t) s.fill_tile4(32 * t, static_cast<uint8_t>(t));
  s.fill_map(24, 1);
  for (uint32_t row = 0; row < 32; ++row) {
    s.map_entry(24, row * 32 + 31, 2);
    s.map_entry(24, row * 32 + 30, 3);
  }
  s.reg16(kBgCnt, 24 << 8);
  s.dispcnt |= 0x0100;
}

TEST_F(PpuExtended, CentralPictureIsTheNormalRenderersOnEveryScene) {
  struct Scene {
    const char* name;
    std::function<PpuScene()> build;
  };
  const Scene scenes[] = {
      {"busy text scene with sprites, a window and blending", [] { return busy_scene(); }},
      {"affine backgrounds in mode 2, rotated and wrapped",
       [] {
         PpuScene s = busy_scene();
         s.reg16(kBgCnt + 4, 1 | (1 << 2) | (20 << 8) | (1 << 13) | (1 << 14));
         s.reg16(kBgCnt + 6, 2 | (0 << 2) | (28 << 8) | (2 << 14));
         s.set_affine_bg(kBg2Pa, 200, -70, 70, 200, 3000, -1500);
         s.set_affine_bg(kBg3Pa, 300, 20, -20, 300, -700, 900);
         s.dispcnt = static_cast<uint16_t>(2 | 0x0C00 | kDispObj | kDispObj1D | 0x8000);
         return s;
       }},
      {"mode 3 bitmap zoomed, with the OBJ window",
       [] {
         PpuScene s = busy_scene();
         s.set_affine_bg(kBg2Pa, 180, 0, 0, 200, 1000, 500);
         s.dispcnt = static_cast<uint16_t>(3 | 0x0400 | kDispObj | kDispObj1D | 0x8000);
         s.reg16(kWinOut, 0x3A15);
         return s;
       }},
      {"mode 4 bitmap, page 2, brightened",
       [] {
         PpuScene s = busy_scene();
         s.dispcnt = static_cast<uint16_t>(4 | 0x0010 | 0x0400 | kDispObj);
         s.reg16(kBldCnt, 0x0084);
         s.reg16(kBldY, 9);
         return s;
       }},
  };
  const PpuMargins margins{24, 40, 16, 8};
  for (const Scene& scene : scenes) {
    const PpuScene s = scene.build();
    const Frame extended = render(s, margins);
    EXPECT_TRUE(centre(extended, margins) == s.render()) << scene.name;
    // The margin rows stay black without the widescreen extension.
    for (int x = -24; x < 280; x += 7) {
      EXPECT_EQ(at(extended, margins, x, -16), widen(kBlack)) << scene.name;
      EXPECT_EQ(at(extended, margins, x, 167), widen(kBlack)) << scene.name;
    }
  }
}

TEST_F(PpuExtended, MarginsContinueTheLayers) {
  struct Case {
    const char* name;
    PpuMargins margins;
    std::function<void(PpuScene&)> build;
    std::vector<Pixel> expect;
  };
  const Case cases[] = {
      // Guest x -1 is map column 31, x -9 column 30; x 240 column 30 again, x 256 column 0 (u wraps at 256).
      {"text map wraps into both side margins",
       {16, 24, 0, 0},
       [](PpuScene& s) { striped_text_bg(s); },
       {{-16, 0, bg(3)},
        {-9, 0, bg(3)},
        {-8, 0, bg(2)},
        {-1, 159, bg(2)},
        {0, 0, bg(1)},
        {239, 5, bg(1)},
        {240, 0, bg(3)},
        {248, 0, bg(2)},
        {256, 0, bg(1)},
        {263, 159, bg(1)}}},
      // HOFS 4: guest x -1 is u 3, map column 0; x -5 is u -1, column 31.
      {"scrolled text map",
       {8, 0, 0, 0},
       [](PpuScene& s) {
         striped_text_bg(s);
         s.reg16(kBgHofs, 4);
       },
       {{-1, 0, bg(1)}, {-4, 0, bg(1)}, {-5, 0, bg(2)}, {-8, 0, bg(2)}}},
      // Identity, X = 0: column i starts at x0 = (i - left) x 256. Without wrap-around the left margin is
      // transparent; with it guest x -8 is texel 120 of the 128-pixel texture.
      {"affine background without wrap-around leaves the left margin to the backdrop",
       {8, 8, 0, 0},
       [](PpuScene& s) {
         for (uint32_t t = 1; t < 256; ++t) s.fill_tile8(t * 64, static_cast<uint8_t>(t));
         for (uint32_t i = 0; i < 256; ++i) s.vram8(0x4000 + i, static_cast<uint8_t>(i));
         s.reg16(kBgCnt + 4, 8 << 8);
         s.dispcnt = 1 | 0x0400;
       },
       {{-8, 0, kBackdrop},
        {-1, 20, kBackdrop},
        {0, 0, kBackdrop},
        {8, 0, bg(1)},
        {127, 127, bg(255)},
        {128, 0, kBackdrop}}},
      {"affine background with wrap-around repeats into the margin",
       {8, 0, 0, 0},
       [](PpuScene& s) {
         for (uint32_t t = 1; t < 256; ++t) s.fill_tile8(t * 64, static_cast<uint8_t>(t));
         for (uint32_t i = 0; i < 256; ++i) s.vram8(0x4000 + i, static_cast<uint8_t>(i));
         s.reg16(kBgCnt + 4, (8 << 8) | (1 << 13));
         s.dispcnt = 1 | 0x0400;
       },
       // Guest (-8, 0) is texel (120, 0): map byte 15, index 15. Guest (-1, 8) is texel (127, 8): byte 31.
       {{-8, 0, bg(15)}, {-1, 8, bg(31)}}},
      // PA 128: guest x 300 is bitmap column 150, x 480 column 240 (outside); PC 0, PD 256.
      {"mode 3 bitmap zoomed continues into the right margin",
       {0, 300, 0, 0},
       [](PpuScene& s) {
         s.set_affine_bg(kBg2Pa, 128, 0, 0, 256, 0, 0);
         s.vram16(2 * (150 + 3 * 240), rgb555(7, 8, 9));
         s.vram16(2 * (239 + 3 * 240), rgb555(1, 2, 3));
         s.dispcnt = 3 | 0x0400;
       },
       {{300, 3, rgb555(7, 8, 9)},
        {301, 3, rgb555(7, 8, 9)},
        {478, 3, rgb555(1, 2, 3)},
        {480, 3, kBackdrop},
        {0, 3, kBlack}}},
      // X = 0x1F0 (-16): the 8 x 8 sprite lies wholly in the left margin; X = 236 runs 4 columns into the
      // right one.
      {"sprites are drawn over the whole width",
       {16, 16, 0, 0},
       [](PpuScene& s) {
         for (uint32_t a = kObjTiles; a < kObjTiles + 64; a += 32) s.fill_tile4(a, 5);
         s.set_obj(0, attr0(10), attr1(-16), 0);
         s.set_obj(1, attr0(30), attr1(236), 0);
         s.dispcnt = kDispObj;
       },
       {{-16, 10, obj(5)},
        {-9, 17, obj(5)},
        {-8, 10, kBackdrop},
        {0, 10, kBackdrop},
        {236, 30, obj(5)},
        {243, 37, obj(5)},
        {244, 30, kBackdrop}}},
      // WIN0 covers the whole picture and lets BG0 through; WINOUT lets nothing but the backdrop through.
      {"with windows on the margins take WINOUT",
       {8, 8, 0, 0},
       [](PpuScene& s) {
         striped_text_bg(s);
         s.dispcnt |= 0x2000;
         s.reg16(kWin0H, 0x00F0);
         s.reg16(kWin0V, 0x00A0);
         s.reg16(kWinIn, 0x01);
         s.reg16(kWinOut, 0x00);
       },
       {{-8, 0, kBackdrop}, {-1, 80, kBackdrop}, {0, 0, bg(1)}, {239, 159, bg(1)}, {240, 0, kBackdrop}}},
      {"forced blank whitens the whole width of the picture rows only",
       {8, 8, 4, 4},
       [](PpuScene& s) {
         striped_text_bg(s);
         s.dispcnt |= 0x0080;
       },
       {{-8, 0, kWhite}, {247, 159, kWhite}, {0, -1, kBlack}, {-8, 160, kBlack}}},
  };
  for (const Case& c : cases) {
    PpuScene s;
    s.identity_palettes();
    c.build(s);
    expect_pixels(render(s, c.margins), c.margins, c.name, c.expect);
  }
}

// Records every question and answers by guest x: left of -4 with tile 3, -4 to -1 with the background's
// own entry, and nothing right of the picture.
std::vector<std::array<int, 3>> g_questions;
int test_provider(int background, int x, int y, uint16_t* entry) {
  g_questions.push_back({background, x, y});
  if (x < -4) {
    *entry = 3;
    return 1;
  }
  if (x < 0) return 2;
  return 0;
}

TEST_F(PpuExtended, MarginTileProviderAnswers) {
  PpuScene s;
  s.identity_palettes();
  striped_text_bg(s);
  g_margin_tile_provider = test_provider;
  g_questions.clear();
  const PpuMargins m{8, 8, 0, 0};
  const Frame f = render(s, m);
  expect_pixels(f, m, "provider",
                {{-8, 0, bg(3)},       // 1: the supplied entry, tile 3
                 {-5, 7, bg(3)},       //
                 {-4, 0, bg(2)},       // 2: the own entry, map column 31
                 {-1, 159, bg(2)},     //
                 {0, 0, bg(1)},        // the central picture never asks
                 {240, 0, kBackdrop},  // anything else: transparent
                 {247, 80, kBackdrop}});
  ASSERT_EQ(g_questions.size(), 160u * 16u);
  for (const auto& q : g_questions) {
    EXPECT_EQ(q[0], 0);
    EXPECT_TRUE(q[1] < 0 || q[1] >= 240) << q[1];
  }
}

TEST_F(PpuExtended, MarginRowsNeedTheExtensionAndNoPillarbox) {
  PpuScene s;
  s.identity_palettes();
  striped_text_bg(s);
  for (uint32_t a = kObjTiles; a < kObjTiles + 32; a += 32) s.fill_tile4(a, 5);
  s.set_obj(0, attr0(0), attr1(-8), 0);
  s.dispcnt |= kDispObj;
  const PpuMargins m{8, 8, 4, 4};
  g_margin_tile_provider = [](int, int, int, uint16_t*) { return 2; };
  struct Case {
    const char* name;
    bool extension, pillarbox;
    std::vector<Pixel> expect;
  };
  const Case cases[] = {
      {"provider alone: margin rows black",
       false,
       false,
       {{0, -1, kBlack}, {-8, 163, kBlack}, {-8, 0, obj(5)}}},
      // Row -1 is map row 31 (VOFS 0 wraps), tile row 7.
      {"extension on: margin rows drawn",
       true,
       false,
       {{0, -4, bg(1)}, {-1, -1, bg(2)}, {240, 163, bg(3)}, {-8, 0, obj(5)}}},
      {"pillarbox: margin rows black, side margins show the backdrop",
       true,
       true,
       {{0, -1, kBlack},
        {-8, 163, kBlack},
        {-1, 0, kBackdrop},
        {-8, 0, kBackdrop},
        {240, 100, kBackdrop},
        {0, 0, bg(1)}}},
  };
  for (const Case& c : cases) {
    g_ppu_margin_extension = c.extension;
    g_ws_pillarbox = c.pillarbox;
    expect_pixels(render(s, m), m, c.name, c.expect);
  }
}

TEST_F(PpuExtended, AffineFilterBlendsNeighbouringTexels) {
  // Texture row 0: texel 0 red 0, texel 1 red 30, texel 2 transparent. Identity step, X = 128: every
  // pixel samples halfway between two texels.
  PpuScene s;
  s.set_bg_colour(0, kBackdrop);
  s.set_bg_colour(1, rgb555(0, 0, 0));
  s.set_bg_colour(2, rgb555(30, 10, 0));
  s.tile8_pixel(64, 0, 0, 1);
  s.tile8_pixel(64, 1, 0, 2);
  s.vram8(0x4000, 1);
  s.reg16(kBgCnt + 4, 8 << 8);
  s.set_affine_bg(kBg2Pa, 256, 0, 0, 256, 128, 0);
  s.dispcnt = 1 | 0x0400;
  const PpuMargins m{0, 8, 0, 0};
  expect_pixels(render(s, m), m, "unfiltered", {{0, 0, rgb555(0, 0, 0)}, {1, 0, rgb555(30, 10, 0)}});
  gba::g_ppu_affine_filter = true;
  const Frame f = render(s, m);
  // Halfway: (0 + 30) / 2 = 15, (0 + 10) / 2 = 5. Texel 1's right neighbour is transparent: its own colour.
  expect_pixels(f, m, "filtered", {{0, 0, rgb555(15, 5, 0)}, {1, 0, rgb555(30, 10, 0)}, {2, 0, kBackdrop}});
  // The normal renderer is exact whatever the switch says.
  const Frame normal = s.render();
  EXPECT_EQ((std::array<uint8_t, 3>{normal[0], normal[1], normal[2]}), widen(rgb555(0, 0, 0)));
}

// The PPU's own rows: every line through ppu_render_line lands at row (line + top) of the render target, the
// margin rows with line 0, and the presented frame is what ppu_render_frame draws.
TEST_F(PpuExtended, PpuRendersAndPresentsThePictureWithMargins) {
  PpuScene s = busy_scene();
  g_margin_tile_provider = [](int, int, int, uint16_t*) { return 2; };
  g_ppu_margin_extension = true;
  gba::GbaPpu ppu;
  ppu.ppu_set_margins(20, 12, 6, 10);
  for (uint32_t line = 0; line < 160; ++line)
    ppu.ppu_render_line(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  ppu.ppu_present();
  const PpuMargins m{20, 12, 6, 10};
  const size_t bytes = size_t{m.width()} * m.height() * 3;
  Frame drawn(bytes, 0);
  ppu.ppu_render_frame(drawn.data(), s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data());
  EXPECT_TRUE(Frame(ppu.presented_frame.begin(),
                    ppu.presented_frame.begin() + static_cast<ptrdiff_t>(bytes)) == drawn);
  EXPECT_TRUE(drawn == render(s, m));
  EXPECT_TRUE(centre(drawn, m) == s.render());
}

// Random scenes: memory full of sparse noise and every display register at random, drawn by the normal
// renderer (line by line, through its line cache, and as a whole frame) and by the extended renderer without
// margins, which works pixel by pixel from the hardware rules; the pictures must be the same.
TEST_F(PpuExtended, RandomScenesMatchTheNormalRenderer) {
  test_support::XorShift32 next{0x2545F491u};
  // Bytes whose nibbles are often 0, so transparent texels are common.
  auto sparse_byte = [&next] {
    const uint32_t r = next();
    const uint32_t lo = (r & 3) ? (r >> 4) & 15 : 0, hi = (r & 12) ? (r >> 8) & 15 : 0;
    return static_cast<uint8_t>(lo | (hi << 4));
  };
  for (int scene = 0; scene < 200; ++scene) {
    PpuScene s;
    for (auto& b : s.vram) b = sparse_byte();
    for (auto& b : s.palette) b = static_cast<uint8_t>(next());
    for (auto& b : s.oam) b = static_cast<uint8_t>(next());
    // Most sprites hidden, so that each line carries a console-like load.
    for (uint32_t i = 0; i < 128; ++i)
      if (next() % 4 != 0) s.oam[8 * i + 1] = static_cast<uint8_t>((s.oam[8 * i + 1] & 0xFC) | 0x02);
    for (uint32_t offset = 0x008; offset < 0x056; ++offset) s.io[offset] = static_cast<uint8_t>(next());
    // Affine steps near 1.0 now and then, so textures are not always noise at every pixel.
    for (uint32_t base : {kBg2Pa, kBg3Pa})
      if (next() % 2) s.set_affine_bg(base, 256, 0, 0, 256, static_cast<int32_t>(next() % 4096), 0);
    if (next() % 2) s.reg16(kBldCnt, static_cast<uint16_t>(next() & 0x3FFF));
    const uint16_t mode = static_cast<uint16_t>(next() % 8);
    s.dispcnt = static_cast<uint16_t>((next() & 0xFF70) | mode);
    std::vector<uint8_t> by_lines(240 * 160 * 3, 0);
    gba::LineRenderCache cache;
    for (uint32_t line = 0; line < 160; ++line)
      gba::ppu_render_normal_line(line, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                  by_lines.data() + line * gba::kPictureRowBytes, &cache);
    const Frame reference = render(s, PpuMargins{});
    ASSERT_TRUE(by_lines == reference) << "scene " << scene << ", DISPCNT " << s.dispcnt;
    ASSERT_TRUE(s.render() == reference) << "whole frame, scene " << scene << ", DISPCNT " << s.dispcnt;
  }
}

}  // namespace
