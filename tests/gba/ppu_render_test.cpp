// Line renderer scenes: each row builds a picture straight into registers and memory and checks pixels whose
// values follow by hand from the hardware rules.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/compose.h"
#include "gba/ppu/line_renderer.h"
#include "support/ppu_scene.h"
#include "support/xorshift.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using test_support::bg;
using test_support::kBackdrop;
using test_support::obj;
using test_support::PpuScene;
using test_support::rgb555;
using namespace test_support;

using Frame = std::vector<uint8_t>;

// DISPCNT bit 12 enables the sprite layer. Sprites that only open the OBJ window do their work
// without it, so some window scenes leave it out on purpose.
constexpr uint16_t kDispObj = 0x1000;
// DISPCNT bit 6 selects one-dimensional mapping, where the tile rows of a sprite follow each other
// in memory. With the bit clear, each row of tiles starts 32 tile numbers after the one above.
// Sprites taller than one tile therefore read different tiles under the two settings.
constexpr uint16_t kDispObj1D = 0x0040;

// One expectation about a finished picture. Coordinates must lie in 0-239 and 0-159, because the
// lookup does no bounds check. The colour is widened before it is compared, so its bit 15 plays no
// part in the result.
struct Pixel {
  int x, y;
  uint16_t colour;  // expected BGR555
};

// Turns a 5-bit channel into 8 bits by repeating its top three bits at the bottom, so 0 stays 0
// and 31 reaches 255. For example 16 gives 128 | 4 = 0x84 and 30 gives 240 | 7 = 0xF7. Red sits in
// the lowest five bits, then green, then blue.
std::array<uint8_t, 3> widen(uint16_t c) {
  auto w = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  return {w(c & 31), w((c >> 5) & 31), w((c >> 10) & 31)};
}

// Frames are packed rows of 240 RGB triples with no padding. The last pixel, (239, 159), starts at
// byte (159 x 240 + 239) x 3 = 115,197 of 115,200.
std::array<uint8_t, 3> pixel_at(const Frame& frame, int x, int y) {
  const uint8_t* p = frame.data() + (y * 240 + x) * 3;
  return {p[0], p[1], p[2]};
}

// Letters and digits stay and each other character becomes an underscore, so scene names with
// spaces, commas or slashes still give one plain file name. Names that differ only in punctuation
// end up in the same file, and the later picture replaces the earlier one.
std::string png_name(const std::string& name) {
  std::string file;
  // The cast matters because isalnum is undefined for negative values other than EOF, which a
  // plain char above 0x7F can be.
  for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return file + ".png";
}

// Written into the working directory so a person can look at a failing picture.
std::string save_png(const Frame& frame, const std::string& name) {
  const std::string file = png_name(name);
  stbi_write_png(file.c_str(), 240, 160, 3, frame.data(), 240 * 3);
  return file;
}

// Gathers the wrong pixels of a picture into one failure, so a broken scene reports its full list
// and writes a single PNG. The failure is non-fatal, so the remaining scenes of a group still run.
// A passing picture writes no file.
void expect_pixels(const Frame& frame, const std::string& name, const std::vector<Pixel>& pixels) {
  std::string failures;
  for (const Pixel& p : pixels) {
    const auto got = pixel_at(frame, p.x, p.y);
    const auto want = widen(p.colour);
    if (got == want) continue;
    // A line for coordinates on the screen takes about 60 characters, and snprintf cuts off
    // anything that would not fit.
    char line[160];
    std::snprintf(line, sizeof line, "  (%d,%d): got rgb %02X %02X %02X, want %02X %02X %02X (BGR555 0x%04X)\n", p.x,
                  p.y, got[0], got[1], got[2], want[0], want[1], want[2], p.colour);
    failures += line;
  }
  if (failures.empty()) return;
  ADD_FAILURE() << name << ":\n" << failures << "  picture written to " << save_png(frame, name);
}

// Compares whole frames byte by byte, sizes included. On a difference both pictures are saved,
// with "_got" and "_want" added to the name, so they can be laid side by side.
void expect_same_frame(const Frame& got, const Frame& want, const std::string& name) {
  if (got == want) return;
  ADD_FAILURE() << name << ": pictures differ; got " << save_png(got, name + "_got") << ", want "
                << save_png(want, name + "_want");
}

// A row of a scene table: build prepares registers and memory, and expect lists the pixels to look
// at after one render. The name becomes part of the failure text and of the PNG's file name.
struct SceneCase {
  const char* name;
  std::function<void(PpuScene&)> build;
  std::vector<Pixel> expect;
};

// Each case gets a new scene, so registers, tiles and OAM left by one case cannot affect the next.
// The palettes are set before build runs, which lets a build function override entries. After that
// bg(n) and obj(n) are the colours expected for index n of the background and sprite palettes.
void run_scenes(const char* group, const std::vector<SceneCase>& cases) {
  for (const SceneCase& c : cases) {
    PpuScene scene;
    scene.identity_palettes();
    c.build(scene);
    expect_pixels(scene.render(), std::string(group) + " " + c.name, c.expect);
  }
}

// Y has eight bits and wraps at 256, so a sprite near the bottom of that range comes back in at
// the top of the screen. Flags go in from bit 8 up: affine, double size or disable, mode, mosaic,
// 256 colours and shape.
uint16_t attr0(int y, uint16_t flags = 0) { return static_cast<uint16_t>((y & 0xFF) | flags); }
// X is a 9-bit two's complement number. A negative argument works directly: -9 becomes 0x1F7 and
// puts the sprite's first nine columns off the left edge.
uint16_t attr1(int x, uint16_t flags = 0) { return static_cast<uint16_t>((x & 0x1FF) | flags); }
// The fields are tile number in bits 0-9, priority in bits 10-11 and palette bank in bits 12-15.
// Arguments are not masked, so tile must stay below 1024, priority below 4 and bank below 16, or
// one field would spill into the next. For example attr2(0, 1, 1) is 0x1400.
uint16_t attr2(uint32_t tile, uint32_t priority = 0, uint32_t bank = 0) {
  return static_cast<uint16_t>(tile | (priority << 10) | (bank << 12));
}

// A text background covering the whole screen with one colour: tile 1 + n of character block 0 filled with
// `nibble`, map in screen block 24 + n.
void solid_text_bg(PpuScene& s, uint32_t n, uint32_t priority, uint8_t nibble) {
  // Each layer gets its own tile and its own screen block, so the four backgrounds can be set up
  // together without overwriting each other. Tile 0 is left alone.
  s.fill_tile4(32 * (1 + n), nibble);
  s.fill_map(24 + n, static_cast<uint16_t>(1 + n));
  // BGCNT registers lie two bytes apart. Priority is in bits 0-1 and the screen block in bits 8
  // and up, so layer 1 at priority 0 gets 25 << 8 = 0x1900. The zero bits in between mean
  // character block 0 and 16 colours, and the zero top bits a 256 x 256 map.
  s.reg16(kBgCnt + 2 * n, static_cast<uint16_t>(priority | ((24 + n) << 8)));
  // The enable bits run from bit 8 for BG0 to bit 11 for BG3 and are ORed in, so several calls add
  // up. A scene that assigns dispcnt as a whole afterwards has to include these bits again.
  s.dispcnt |= static_cast<uint16_t>(0x100 << n);
}

// Fills sprite tile memory up to the end of the 96 KB of VRAM, so whichever tile a sprite names,
// it is opaque. A 16-colour sprite then shows index bank x 16 + nibble: with nibble 1 and bank 2
// that is obj(33).
void fill_obj_tiles(PpuScene& s, uint8_t nibble) {
  for (uint32_t addr = kObjTiles; addr < 0x18000; addr += 32) s.fill_tile4(addr, nibble);
}

// The affine texture: 128 x 128, tile (mx, my) is tile my x 16 + mx (mod 256) filled with that index, tile 0
// transparent; texture point (11, 13) alone has index 250.
void affine_texture(PpuScene& s, uint32_t bg_n) {
  // Tiles of 64 bytes each, numbers 1 to 255, end exactly at 0x4000, where the map begins.
  // Skipping number 0 is what keeps tile 0 transparent.
  for (uint32_t t = 1; t < 256; ++t) s.fill_tile8(t * 64, static_cast<uint8_t>(t));
  // Texture point (11, 13) is texel (3, 5) of the tile at column 1, row 1, which is map entry 1 x
  // 16 + 1 = 17. Being unlike its neighbours, it shows exactly where a transform sends a single
  // texel.
  s.tile8_pixel(17 * 64, 3, 5, 250);
  // Affine maps use one byte per entry and, at this size, 16 entries per row. Point (20, 30) lies
  // in column 2, row 3 and so shows index 3 x 16 + 2 = 50.
  for (uint32_t i = 0; i < 256; ++i) s.vram8(0x4000 + i, static_cast<uint8_t>(i));
  // Screen block 8 starts at 8 x 0x800 = 0x4000. Size 0 makes the map 128 x 128, and with bit 13
  // clear everything outside it is transparent.
  s.reg16(kBgCnt + 2 * bg_n, 8 << 8);
  s.dispcnt |= static_cast<uint16_t>(0x100 << bg_n);
}

// Palette entry 0 is the backdrop, so its colour reaches the screen with no tile or map involved.
// The first and last pixels of the frame are checked.
TEST(PpuRender, ColourWidening) {
  struct Row {
    uint16_t colour;
    std::array<uint8_t, 3> rgb;
  };
  const Row rows[] = {
      {0x0000, {0x00, 0x00, 0x00}},
      {0x7FFF, {0xFF, 0xFF, 0xFF}},
      {0x8000, {0x00, 0x00, 0x00}},  // bit 15 is not a colour bit
      {rgb555(1, 0, 0), {0x08, 0x00, 0x00}},
      {rgb555(16, 2, 30), {0x84, 0x10, 0xF7}},
      {rgb555(0, 31, 0), {0x00, 0xFF, 0x00}},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.set_bg_colour(0, row.colour);
    const Frame frame = s.render();
    EXPECT_EQ(pixel_at(frame, 0, 0), row.rgb) << std::hex << row.colour;
    EXPECT_EQ(pixel_at(frame, 239, 159), row.rgb) << std::hex << row.colour;
  }
}

TEST(PpuRender, ForcedBlankIsWhiteWhateverIsEnabled) {
  PpuScene s;
  s.identity_palettes();
  solid_text_bg(s, 0, 0, 1);
  fill_obj_tiles(s, 1);
  s.set_obj(0, attr0(0), attr1(0), attr2(0));
  // Bit 7 is forced blank. Background 0, the sprite layer and WIN0 are all on as well, so any of
  // them leaking through would break the white.
  s.dispcnt |= 0x0080 | kDispObj | 0x2000;
  const Frame frame = s.render();
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == 0xFF) continue;
    // FAIL leaves the test at the first wrong byte, which keeps a bad frame from producing one
    // message and one picture for each of its 115,200 bytes.
    FAIL() << "byte " << i << " is " << int(frame[i]) << "; picture written to " << save_png(frame, "forced blank");
  }
}

TEST(PpuRender, TextBackgrounds) {
  run_scenes("text", {
      {"4bpp tile, palette bank, nibble order",
       [](PpuScene& s) {
         s.reg16(kBgCnt, 8 << 8);
         s.fill_tile4(32, 1);
         s.tile4_pixel(32, 3, 2, 5);
         s.tile4_pixel(32, 4, 2, 6);
         // Bank 2 adds 2 x 16 = 32 to the tile's nibbles: 1 becomes entry 33, 5 becomes 37 and 6
         // becomes 38. The two marks at columns 3 and 4 sit in different bytes, one in a high and
         // one in a low nibble, so swapped nibbles would move them.
         s.map_entry(8, 0, 1 | (2 << 12));
         s.dispcnt = 0x0100;
       },
       {{0, 0, bg(33)}, {3, 2, bg(37)}, {4, 2, bg(38)}, {8, 0, kBackdrop}, {0, 8, kBackdrop}}},
      {"8bpp tile ignores the palette bank",
       [](PpuScene& s) {
         // Character block 1 puts tile data at 0x4000, bit 7 selects 256 colours, and screen block
         // 16 is at 0x8000. A tile then takes 64 bytes, which is why tile 2 is written at 0x4000 +
         // 2 x 64.
         s.reg16(kBgCnt, (1 << 2) | (1 << 7) | (16 << 8));
         s.fill_tile8(0x4000 + 2 * 64, 7);
         s.tile8_pixel(0x4000 + 2 * 64, 5, 6, 200);
         // The bank bits are set to 3 on purpose. In 256-colour mode they must change nothing, so
         // index 7 still shows as 7 and not as 55.
         s.map_entry(16, 1, 2 | (3 << 12));
         s.dispcnt = 0x0100;
       },
       {{8, 0, bg(7)}, {13, 6, bg(200)}, {0, 0, kBackdrop}, {16, 0, kBackdrop}}},
      {"horizontal and vertical flips",
       [](PpuScene& s) {
         s.reg16(kBgCnt, 8 << 8);
         s.fill_tile4(32, 1);
         s.tile4_pixel(32, 0, 0, 2);
         s.map_entry(8, 0, 1);
         // The marked texel (0, 0) moves to column 7 when flipped horizontally, so it shows at x 8
         // + 7 = 15. Flipped vertically it moves to row 7, at (16, 7), and with both flips it
         // lands at (24 + 7, 7) = (31, 7).
         s.map_entry(8, 1, 1 | 0x400);
         s.map_entry(8, 2, 1 | 0x800);
         s.map_entry(8, 3, 1 | 0xC00);
         s.dispcnt = 0x0100;
       },
       {{0, 0, bg(2)}, {15, 0, bg(2)}, {8, 0, bg(1)}, {16, 7, bg(2)}, {16, 0, bg(1)}, {31, 7, bg(2)},
        {24, 0, bg(1)}}},
      {"scrolling wraps a 256 x 256 map",
       // HOFS 250, VOFS 300: x 6-13 reach u 256-263 (map column 0), lines 0-3 reach rows 44-47 (map row 5).
       [](PpuScene& s) {
         s.reg16(kBgCnt, 8 << 8);
         s.fill_tile4(32, 3);
         s.map_entry(8, 5 * 32, 1);
         s.reg16(kBgHofs, 250);
         s.reg16(kBgVofs, 300);
         s.dispcnt = 0x0100;
       },
       {{6, 0, bg(3)}, {13, 3, bg(3)}, {5, 0, kBackdrop}, {14, 0, kBackdrop}, {6, 4, kBackdrop}}},
      {"512 x 512 map: right of and below 255 is screen block 3",
       [](PpuScene& s) {
         // Size 3 arranges screen blocks 8 to 11 as two rows of two: 8 and 9 above, 10 and 11
         // below. Scrolling by 256 in both directions puts entry 0 of block 11 in the corner of
         // the screen.
         s.reg16(kBgCnt, (8 << 8) | (3 << 14));
         s.fill_tile4(32, 4);
         s.map_entry(8 + 3, 0, 1);
         s.reg16(kBgHofs, 256);
         s.reg16(kBgVofs, 256);
         s.dispcnt = 0x0100;
       },
       {{0, 0, bg(4)}, {7, 7, bg(4)}, {8, 0, kBackdrop}, {0, 8, kBackdrop}}},
      {"512 x 256 map: past column 63 the line wraps to screen block 0",
       // HOFS 500: x 4-11 show column 63 (screen block 1's last), x 12-19 column 0.
       [](PpuScene& s) {
         s.reg16(kBgCnt, (8 << 8) | (1 << 14));
         s.fill_tile4(32, 4);
         s.fill_tile4(64, 5);
         // Column 63 of the wide map is entry 31 of the second screen block, since each block
         // holds 32 columns. It starts at u = 63 x 8 = 504, which is x 4 at this scroll.
         s.map_entry(8 + 1, 31, 1);
         s.map_entry(8, 0, 2);
         s.reg16(kBgHofs, 500);
         s.dispcnt = 0x0100;
       },
       {{3, 0, kBackdrop}, {4, 0, bg(4)}, {11, 7, bg(4)}, {12, 0, bg(5)}, {19, 7, bg(5)}, {20, 0, kBackdrop}}},
      {"256 x 512 map: below 255 is screen block 1",
       [](PpuScene& s) {
         s.reg16(kBgCnt, (8 << 8) | (2 << 14));
         s.fill_tile4(32, 4);
         s.map_entry(8 + 1, 0, 1);
         // This map is only 256 pixels wide, so a horizontal scroll of 256 wraps back to column 0.
         // Only the vertical scroll moves on to the second screen block.
         s.reg16(kBgHofs, 256);
         s.reg16(kBgVofs, 256);
         s.dispcnt = 0x0100;
       },
       {{0, 0, bg(4)}, {7, 7, bg(4)}, {8, 0, kBackdrop}}},
      {"8bpp tile data beyond 96 KB is transparent, not wrapped",
       // Character block 3 + tile 1000 x 64 lies 14,848 bytes past the end of VRAM.
       [](PpuScene& s) {
         s.reg16(kBgCnt, (3 << 2) | (1 << 7) | (8 << 8));
         s.map_entry(8, 0, 1000);
         // The tile would start at 0xC000 + 64,000 = 113,152. Wrapped at 98,304 bytes that is
         // offset 14,848, so opaque data is planted there. If the address wrapped, index 9 would
         // appear at (0, 0).
         s.fill_tile8(0xC000 + 1000 * 64 - 0x18000, 9);
         s.map_entry(8, 1, 1);
         // Tile 1 of the same character block lies inside VRAM and serves as the control: it
         // proves that the layer, its depth and its map are working next to the transparent tile.
         s.fill_tile8(0xC000 + 64, 9);
         s.dispcnt = 0x0100;
       },
       {{0, 0, kBackdrop}, {8, 0, bg(9)}}},
      {"BG1 at priority 0 is in front of BG0 at priority 1",
       [](PpuScene& s) {
         solid_text_bg(s, 0, 1, 1);
         solid_text_bg(s, 1, 0, 2);
       },
       {{50, 50, bg(2)}}},
      {"equal priorities: BG0 is in front of BG1",
       [](PpuScene& s) {
         solid_text_bg(s, 1, 2, 2);
         solid_text_bg(s, 0, 2, 1);
       },
       {{50, 50, bg(1)}}},
      {"four backgrounds: BG3 at priority 0 in front",
       [](PpuScene& s) {
         for (uint32_t n = 0; n < 4; ++n) solid_text_bg(s, n, 3 - n, static_cast<uint8_t>(n + 1));
       },
       {{0, 0, bg(4)}, {239, 159, bg(4)}}},
      {"a disabled background is not drawn",
       [](PpuScene& s) {
         for (uint32_t n = 0; n < 4; ++n) solid_text_bg(s, n, 3 - n, static_cast<uint8_t>(n + 1));
         // Removes BG3, which has priority 0 in this arrangement. BG2 at priority 1 is then the
         // front layer, and its nibble 3 shows.
         s.dispcnt &= ~0x0800;
       },
       {{0, 0, bg(3)}}},
  });
}

TEST(PpuRender, DisplayModes) {
  // Affine BG2 at priority 1 (tile 1, index 50, 128 x 128) and BG3 at priority 2 (tile 2, index 60, 256 x 256).
  auto affine_layers = [](PpuScene& s) {
    // Both layers read tiles from character block 2 at 0x8000. Their maps are in screen blocks 20
    // (0xA000) and 21 (0xA800), with 16 x 16 and 32 x 32 one-byte entries. Neither overlaps what
    // solid_text_bg writes, so the scenes can combine the two helpers in either order.
    s.fill_tile8(0x8000 + 64, 50);
    s.fill_tile8(0x8000 + 128, 60);
    for (uint32_t i = 0; i < 256; ++i) s.vram8(0xA000 + i, 1);
    for (uint32_t i = 0; i < 1024; ++i) s.vram8(0xA800 + i, 2);
    s.reg16(kBgCnt + 4, 1 | (2 << 2) | (20 << 8));
    s.reg16(kBgCnt + 6, 2 | (2 << 2) | (21 << 8) | (1 << 14));
  };
  run_scenes("mode", {
      {"mode 1 draws affine BG2 and text BG0, never BG3",
       [&](PpuScene& s) {
         affine_layers(s);
         solid_text_bg(s, 0, 2, 1);
         s.dispcnt = 1 | 0x0100 | 0x0400 | 0x0800;
         s.reg16(kBgCnt + 6, 0 | (27 << 8));  // BG3 as a text layer at priority 0 would cover everything
         s.fill_map(27, 1);
       },
       {{0, 0, bg(50)}, {127, 127, bg(50)}, {128, 0, bg(1)}}},
      {"mode 2 draws affine BG2 and BG3, never BG0",
       [&](PpuScene& s) {
         // BG0 gets priority 0 and its enable bit stays on below, so it would cover both affine
         // layers if mode 2 drew it.
         solid_text_bg(s, 0, 0, 1);
         affine_layers(s);
         s.dispcnt = 2 | 0x0100 | 0x0400 | 0x0800;
       },
       {{0, 0, bg(50)}, {128, 0, bg(60)}, {239, 159, bg(60)}}},
      {"mode 6 shows the backdrop and sprites only",
       [](PpuScene& s) {
         solid_text_bg(s, 0, 0, 1);
         fill_obj_tiles(s, 1);
         // Tile 600 is in the upper half of sprite tile memory. Bitmap modes refuse sprites with a
         // first tile below 512, and the higher number keeps this scene independent of whether
         // that rule reaches mode 6.
         s.set_obj(0, attr0(0), attr1(0), attr2(600));
         s.dispcnt = 6 | 0x0100 | 0x0400 | kDispObj;
       },
       {{0, 0, obj(1)}, {8, 0, kBackdrop}}},
      {"mode 7 shows the backdrop and sprites only",
       [](PpuScene& s) {
         solid_text_bg(s, 0, 0, 1);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0), attr1(0), attr2(600));
         s.dispcnt = 7 | 0x0100 | 0x0400 | kDispObj;
       },
       {{0, 0, obj(1)}, {8, 0, kBackdrop}}},
  });
}

TEST(PpuRender, AffineBackgrounds) {
  // Mode 1 makes BG2 an affine layer. Scenes call this first and then change the matrix, the
  // reference point or BGCNT, so their later writes win.
  auto bg2 = [](PpuScene& s) {
    affine_texture(s, 2);
    s.dispcnt |= 1;
  };
  run_scenes("affine", {
      {"identity matrix",
       [&](PpuScene& s) { bg2(s); },
       {{11, 13, bg(250)}, {20, 30, bg(50)}, {127, 127, bg(255)}, {3, 2, kBackdrop}, {128, 0, kBackdrop},
        {0, 128, kBackdrop}}},
      {"reference point with a negative Y and no wrap-around",
       [&](PpuScene& s) {
         bg2(s);
         s.set_affine_bg(kBg2Pa, 256, 0, 0, 256, 10 << 8, -(3 << 8));
       },
       {{1, 16, bg(250)}, {0, 2, kBackdrop}, {0, 3, bg(1)}}},
      {"wrap-around repeats every 128 pixels, also for negative points",
       [&](PpuScene& s) {
         bg2(s);
         // Writes the whole register again with bit 13, the wrap-around flag, so the screen block
         // has to be repeated.
         s.reg16(kBgCnt + 4, (8 << 8) | (1 << 13));
         s.set_affine_bg(kBg2Pa, 256, 0, 0, 256, -(117 << 8), 0);
       },
       {{0, 13, bg(250)}, {128, 13, bg(250)}, {0, 141, bg(250)}}},
      {"without wrap-around a negative point is transparent",
       [&](PpuScene& s) {
         bg2(s);
         // Texture x is screen x - 117: -117 at x 0, 11 at x 128 and 128 at x 245. Only the middle
         // one is inside 0-127.
         s.set_affine_bg(kBg2Pa, 256, 0, 0, 256, -(117 << 8), 0);
       },
       {{0, 13, kBackdrop}, {128, 13, bg(250)}, {245, 13, kBackdrop}}},
      {"half steps magnify two times",
       [&](PpuScene& s) {
         bg2(s);
         // A step of 128 is half a texel per pixel, with the fraction dropped. Pixels 22 and 23
         // both sample column 11, and 21 samples column 10. The last pixel, (239, 159), samples
         // (119, 79), in tile 9 x 16 + 14 = 158.
         s.set_affine_bg(kBg2Pa, 128, 0, 0, 128, 0, 0);
       },
       {{22, 26, bg(250)}, {23, 27, bg(250)}, {21, 26, bg(17)}, {239, 159, bg(158)}}},
      {"quarter turn: texture x runs down the lines, texture y along them",
       // Texture x = 127 - line, texture y = screen x.
       [&](PpuScene& s) {
         bg2(s);
         // Pixel (0, 127) samples texture (0, 0), which belongs to the transparent tile 0, while
         // (0, 128) samples x -1 and (130, 0) samples y 130, both outside the map. The three
         // backdrop pixels therefore have different causes.
         s.set_affine_bg(kBg2Pa, 0, -256, 256, 0, 127 << 8, 0);
       },
       {{13, 116, bg(250)}, {0, 0, bg(15)}, {5, 0, bg(15)}, {130, 0, kBackdrop}, {0, 127, kBackdrop},
        {0, 128, kBackdrop}}},
      {"BG3 with a 256 x 256 map reads 32 tiles a row",
       [](PpuScene& s) {
         s.fill_tile8(5 * 64, 5);
         s.reg16(kBgCnt + 6, (16 << 8) | (1 << 14));
         // Row 2, column 20 with 32 entries per row covers x 160-167 and y 16-23. A reader that
         // assumed 16 entries per row would find the same byte, number 84, at row 5, column 4.
         s.vram8(0x8000 + 2 * 32 + 20, 5);
         s.dispcnt = 2 | 0x0800;
       },
       {{160, 16, bg(5)}, {167, 23, bg(5)}, {168, 16, kBackdrop}, {159, 16, kBackdrop}, {160, 24, kBackdrop}}},
  });
}

TEST(PpuRender, BitmapBackgrounds) {
  run_scenes("bitmap", {
      {"mode 3 direct colours: 0 is black, bit 15 ignored",
       [](PpuScene& s) {
         s.vram16((5 + 7 * 240) * 2, 0x1234);
         // The same colour with bit 15 set, which must display like its neighbour. The rest of the
         // bitmap is zero and shows black instead of the backdrop, because direct colours have no
         // transparent value.
         s.vram16((6 + 7 * 240) * 2, 0x9234);
         s.dispcnt = 3 | 0x0400;
       },
       {{5, 7, 0x1234}, {6, 7, 0x1234}, {0, 0, 0x0000}, {239, 159, 0x0000}}},
      {"mode 3 has one frame whatever the frame bit",
       [](PpuScene& s) {
         s.vram16((5 + 7 * 240) * 2, 0x1234);
         // Bit 4 picks the frame in modes 4 and 5. One mode 3 picture takes 240 x 160 x 2 = 76,800
         // bytes, so VRAM has no room for a second and the bit must be ignored.
         s.dispcnt = 3 | 0x0400 | 0x0010;
       },
       {{5, 7, 0x1234}}},
      {"mode 3 without the BG2 enable shows the backdrop",
       [](PpuScene& s) {
         s.vram16((5 + 7 * 240) * 2, 0x1234);
         s.dispcnt = 3;
       },
       {{5, 7, kBackdrop}}},
      {"mode 3 with PA of 2.0 samples every second pixel",
       [](PpuScene& s) {
         s.vram16(20 * 2, 0x001F);
         // PA 512 is 2.0, so screen x 10 samples column 20, where the red pixel is, and x 11
         // samples column 22.
         s.set_affine_bg(kBg2Pa, 512, 0, 0, 256, 0, 0);
         s.dispcnt = 3 | 0x0400;
       },
       {{10, 0, 0x001F}, {11, 0, 0x0000}}},
      {"mode 4 indices: 0 shows the backdrop",
       [](PpuScene& s) {
         s.vram8(5 + 7 * 240, 60);
         // The two frames hold different indices at the same point, 60 and 61, so the colour tells
         // which frame was read. The next scene swaps only the frame bit.
         s.vram8(0xA000 + 5 + 7 * 240, 61);
         s.dispcnt = 4 | 0x0400;
       },
       {{5, 7, bg(60)}, {0, 0, kBackdrop}}},
      {"mode 4 second frame at 0xA000",
       [](PpuScene& s) {
         s.vram8(5 + 7 * 240, 60);
         s.vram8(0xA000 + 5 + 7 * 240, 61);
         s.dispcnt = 4 | 0x0400 | 0x0010;
       },
       {{5, 7, bg(61)}, {0, 0, kBackdrop}}},
      {"mode 5 is 160 x 128",
       [](PpuScene& s) {
         s.vram16((159 + 127 * 160) * 2, 0x0421);
         s.vram16(0, 0x7FFF);
         s.dispcnt = 5 | 0x0400;
       },
       {{159, 127, 0x0421}, {0, 0, 0x7FFF}, {160, 0, kBackdrop}, {0, 128, kBackdrop}}},
      {"mode 5 second frame at 0xA000",
       [](PpuScene& s) {
         // White goes into the first frame only. With the second frame selected, (0, 0) must be
         // black, the zero of that frame, and not this white.
         s.vram16(0, 0x7FFF);
         // A mode 5 frame is 160 x 128 x 2 = 40,960 bytes, exactly 0xA000, so the second one
         // starts right after the first. Rows are 160 pixels apart here, not 240.
         s.vram16(0xA000 + (3 + 4 * 160) * 2, 0x03E0);
         s.dispcnt = 5 | 0x0400 | 0x0010;
       },
       {{3, 4, 0x03E0}, {0, 0, 0x0000}}},
  });
}

TEST(PpuRender, MosaicSettingsChangeNothing) {
  PpuScene s;
  s.identity_palettes();
  s.reg16(kBgCnt, 8 << 8);
  // Neighbouring texels differ both along and down the tile, so repeating a pixel over a block of
  // even two by two would change the picture.
  for (uint32_t c = 0; c < 8; ++c)
    for (uint32_t r = 0; r < 8; ++r) s.tile4_pixel(32, c, r, static_cast<uint8_t>(1 + ((c + r) & 7)));
  s.fill_map(8, 1);
  s.tile4_pixel(kObjTiles, 2, 3, 5);
  s.fill_tile4(kObjTiles + 32, 6);
  s.set_obj(0, attr0(40), attr1(40, 1 << 14), attr2(0));
  s.dispcnt = 0x0100 | kDispObj | kDispObj1D;
  const Frame plain = s.render();

  // Asks for the largest blocks, 16 x 16, for backgrounds and sprites. BGCNT bit 6 and attribute 0
  // bit 12 then request the effect for BG0 and the sprite, and the frame must still equal the one
  // drawn without them.
  s.reg16(kMosaic, 0xFFFF);
  s.reg16(kBgCnt, (8 << 8) | (1 << 6));
  s.set_obj(0, attr0(40, 1 << 12), attr1(40, 1 << 14), attr2(0));
  expect_same_frame(s.render(), plain, "mosaic");
}

TEST(PpuRender, SpriteSizesAndShapes) {
  // Shape goes into attribute 0 bits 14-15 and size into attribute 1 bits 14-15. Together they
  // select the box in pixels.
  struct Row {
    uint16_t shape, size;
    int width, height;
  };
  const Row rows[] = {
      {0, 0, 8, 8},   {0, 1, 16, 16}, {0, 2, 32, 32}, {0, 3, 64, 64}, {1, 0, 16, 8},  {1, 1, 32, 8},
      {1, 2, 32, 16}, {1, 3, 64, 32}, {2, 0, 8, 16},  {2, 1, 8, 32},  {2, 2, 16, 32}, {2, 3, 32, 64},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.identity_palettes();
    fill_obj_tiles(s, 1);
    s.set_obj(0, attr0(30, static_cast<uint16_t>(row.shape << 14)), attr1(20, static_cast<uint16_t>(row.size << 14)),
              attr2(0));
    s.dispcnt = kDispObj | kDispObj1D;
    const int right = 20 + row.width, bottom = 30 + row.height;
    // The box must be filled from its first to its last texel, and the pixel just beyond each of
    // its four edges must be backdrop, so a box one pixel too large or too small fails.
    expect_pixels(s.render(), "sprite shape " + std::to_string(row.shape) + " size " + std::to_string(row.size),
                  {{20, 30, obj(1)},
                   {right - 1, bottom - 1, obj(1)},
                   {right, 30, kBackdrop},
                   {20, bottom, kBackdrop},
                   {19, 30, kBackdrop},
                   {20, 29, kBackdrop}});
  }
}

TEST(PpuRender, Sprites) {
  // A 16 x 16 sprite's four tile quadrants under each mapping, 16 and 256 colours.
  auto quadrant_tiles4 = [](PpuScene& s) {
    // A 16 x 16 sprite from tile 0 uses tiles 0-3 in one-dimensional mapping and 0, 1, 32, 33 in
    // two-dimensional mapping. The top half is the same either way; the bottom half shows 3 and 4
    // or 5 and 6.
    const std::pair<uint32_t, uint8_t> tiles[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {32, 5}, {33, 6}};
    for (auto [t, n] : tiles) s.fill_tile4(kObjTiles + t * 32, n);
    s.set_obj(0, attr0(0), attr1(0, 1 << 14), attr2(0));
  };
  auto quadrant_tiles8 = [](PpuScene& s) {
    // Tile numbers count units of 32 bytes, and a 256-colour tile takes two of them. The quadrants
    // are therefore 0, 2, 4, 6 in one-dimensional mapping and 0, 2, 32, 34 in two-dimensional
    // mapping.
    const std::pair<uint32_t, uint8_t> tiles[] = {{0, 10}, {2, 20}, {4, 30}, {6, 40}, {32, 50}, {34, 60}};
    for (auto [t, i] : tiles) s.fill_tile8(kObjTiles + t * 32, i);
    s.set_obj(0, attr0(0, 1 << 13), attr1(0, 1 << 14), attr2(0));
  };
  // 16 x 16, 16 colours, 1D: tiles 0-3 filled with 1, with marks the affine rows look for.
  auto texture16 = [](PpuScene& s) {
    for (uint32_t t = 0; t < 4; ++t) s.fill_tile4(kObjTiles + t * 32, 1);
    s.tile4_pixel(kObjTiles, 0, 0, 7);       // texture (0, 0)
    s.tile4_pixel(kObjTiles, 4, 4, 8);       // texture (4, 4)
    s.tile4_pixel(kObjTiles, 1, 2, 9);       // texture (1, 2)
    s.tile4_pixel(kObjTiles + 96, 7, 7, 10);  // texture (15, 15)
    s.dispcnt = kDispObj | kDispObj1D;
  };
  // Bit 9 has two meanings: on an affine sprite it doubles the box, and on a normal one it
  // disables the sprite.
  const uint16_t affine = 1 << 8, double_size = 1 << 9;
  run_scenes("sprite", {
      {"1D mapping, 16 colours",
       [&](PpuScene& s) {
         quadrant_tiles4(s);
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(1)}, {8, 0, obj(2)}, {0, 8, obj(3)}, {15, 15, obj(4)}}},
      {"2D mapping, 16 colours",
       [&](PpuScene& s) {
         quadrant_tiles4(s);
         s.dispcnt = kDispObj;
       },
       {{0, 0, obj(1)}, {8, 0, obj(2)}, {0, 8, obj(5)}, {15, 15, obj(6)}}},
      {"1D mapping, 256 colours",
       [&](PpuScene& s) {
         quadrant_tiles8(s);
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(10)}, {8, 0, obj(20)}, {0, 8, obj(30)}, {15, 15, obj(40)}}},
      {"2D mapping, 256 colours",
       [&](PpuScene& s) {
         quadrant_tiles8(s);
         s.dispcnt = kDispObj;
       },
       {{0, 0, obj(10)}, {8, 0, obj(20)}, {0, 8, obj(50)}, {15, 15, obj(60)}}},
      {"flips of an 8 x 16 sprite",
       [](PpuScene& s) {
         s.fill_tile4(kObjTiles, 1);
         s.tile4_pixel(kObjTiles, 0, 0, 7);
         s.fill_tile4(kObjTiles + 32, 2);
         const uint16_t tall = 2 << 14;
         s.set_obj(0, attr0(0, tall), attr1(0), attr2(0));
         s.set_obj(1, attr0(0, tall), attr1(20, 1 << 12), attr2(0));
         // A vertical flip turns the whole sprite over, not each tile by itself. Tile 1 comes to
         // the top, so (40, 0) shows 2, and the mark at texel (0, 0) ends up in row 15.
         s.set_obj(2, attr0(0, tall), attr1(40, 1 << 13), attr2(0));
         s.set_obj(3, attr0(0, tall), attr1(60, 3 << 12), attr2(0));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(7)}, {0, 8, obj(2)}, {27, 0, obj(7)}, {20, 0, obj(1)}, {40, 15, obj(7)}, {40, 0, obj(2)},
        {67, 15, obj(7)}, {60, 15, obj(1)}}},
      {"Y 200 with 64 rows covers lines 0-7",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(200), attr1(0, 3 << 14), attr2(0));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 7, obj(1)}, {63, 0, obj(1)}, {0, 8, kBackdrop}}},
      {"X 0x1FC shows the last 4 columns, X 0x1F0 nothing",
       [](PpuScene& s) {
         s.fill_tile4(kObjTiles, 1);
         // X 0x1FC is -4, so columns 4-7 show at x 0-3 and the marked column 4 is the first one
         // visible. X 0x1F0 is -16, which puts all eight columns off the screen.
         for (uint32_t r = 0; r < 8; ++r) s.tile4_pixel(kObjTiles, 4, r, 9);
         s.set_obj(0, attr0(0), attr1(0x1FC), attr2(0));
         s.set_obj(1, attr0(20), attr1(0x1F0), attr2(0));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(9)}, {3, 0, obj(1)}, {4, 0, kBackdrop}, {0, 20, kBackdrop}, {239, 20, kBackdrop}}},
      {"bit 9 disables a normal sprite; mode 3 and shape 3 are not drawn",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0, double_size), attr1(0), attr2(0));
         s.set_obj(1, attr0(0, 3 << 10), attr1(20), attr2(0));
         s.set_obj(2, attr0(0, 3 << 14), attr1(40), attr2(0));
         // The control: the same tiles with no disabling bits, which must show while the other
         // three entries do not.
         s.set_obj(3, attr0(0), attr1(60), attr2(0));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, kBackdrop}, {20, 0, kBackdrop}, {40, 0, kBackdrop}, {60, 0, obj(1)}}},
      {"DISPCNT bit 12 clear hides every sprite",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0), attr1(0), attr2(0));
         s.dispcnt = kDispObj1D;
       },
       {{0, 0, kBackdrop}}},
      {"equal priority: the lower OAM index is in front",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         // The two sprites overlap at x 4-7. Banks 2 and 1 make them show index 33 and 17, so the
         // colour at x 7 tells which one is in front, and x 8 shows that the other is there at
         // all.
         s.set_obj(7, attr0(0), attr1(4), attr2(0, 0, 2));
         s.set_obj(3, attr0(0), attr1(0), attr2(0, 0, 1));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(17)}, {7, 0, obj(17)}, {8, 0, obj(33)}}},
      {"priority beats the OAM index",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj(7, attr0(0), attr1(4), attr2(0, 0, 2));
         // Only the priority differs from the scene before: entry 3 drops to 1, so entry 7 wins
         // the overlap although its index is higher.
         s.set_obj(3, attr0(0), attr1(0), attr2(0, 1, 1));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(17)}, {4, 0, obj(33)}, {7, 0, obj(33)}}},
      {"a transparent texel of the front sprite shows the sprite behind",
       [](PpuScene& s) {
         s.fill_tile4(kObjTiles, 1);
         s.tile4_pixel(kObjTiles, 0, 0, 0);
         s.fill_tile4(kObjTiles + 32, 2);
         s.set_obj(0, attr0(0), attr1(0), attr2(0, 0, 1));
         s.set_obj(1, attr0(0), attr1(0), attr2(1, 0, 0));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{0, 0, obj(2)}, {1, 0, obj(17)}}},
      {"bitmap modes skip sprites whose first tile is below 512",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0), attr1(0), attr2(100));
         s.set_obj(1, attr0(0), attr1(20), attr2(600));
         s.dispcnt = 3 | 0x0400 | kDispObj | kDispObj1D;
       },
       {{0, 0, 0x0000}, {20, 0, obj(1)}}},
      {"affine double size with the identity matrix centres the texture",
       [&](PpuScene& s) {
         texture16(s);
         s.set_obj_affine(1, 256, 0, 0, 256);
         // Attribute 1 bits 9-13 choose the affine group, here group 1. The box is 32 x 32 from
         // (40, 40) with its centre at (56, 56), and texture point (8, 8) lands there. The 16 x 16
         // texture thus covers 48-63 in both directions.
         s.set_obj(0, attr0(40, affine | double_size), attr1(40, (1 << 9) | (1 << 14)), attr2(0));
       },
       {{48, 48, obj(7)}, {63, 63, obj(10)}, {56, 56, obj(1)}, {47, 48, kBackdrop}, {48, 47, kBackdrop},
        {64, 63, kBackdrop}, {63, 64, kBackdrop}}},
      {"affine half steps magnify the texture centre two times",
       // Box column i samples texture column 8 + floor((i - 8) / 2): 4 at i 0-1, 5 at i 2-3, 11 at i 15.
       [&](PpuScene& s) {
         texture16(s);
         s.set_obj_affine(1, 128, 0, 0, 128);
         s.set_obj(0, attr0(40, affine), attr1(40, (1 << 9) | (1 << 14)), attr2(0));
       },
       {{40, 40, obj(8)}, {41, 41, obj(8)}, {42, 42, obj(1)}, {55, 55, obj(1)}, {56, 40, kBackdrop}}},
      {"affine sprite off the left edge ends with its box",
       // Box columns 9-15 at screen x 0-6; the texture point of box column 16 would still be inside.
       [&](PpuScene& s) {
         texture16(s);
         s.set_obj_affine(1, 128, 0, 0, 128);
         s.set_obj(0, attr0(40, affine), attr1(-9, (1 << 9) | (1 << 14)), attr2(0));
       },
       {{0, 40, obj(1)}, {6, 40, obj(1)}, {7, 40, kBackdrop}, {7, 55, kBackdrop}}},
      {"affine quarter turn",
       // Texture x = 8 - (r - 8), texture y = 8 + (i - 8): texture (1, 2) lands at box (2, 15).
       [&](PpuScene& s) {
         texture16(s);
         // Row 0 of the box samples texture x 16, one past the edge, so it is empty. Row 1 samples
         // x 15 and shows. Texture edges have to be tested after the transform, not on the box.
         s.set_obj_affine(1, 0, -256, 256, 0);
         s.set_obj(0, attr0(40, affine), attr1(40, (1 << 9) | (1 << 14)), attr2(0));
       },
       {{42, 55, obj(9)}, {40, 40, kBackdrop}, {41, 40, kBackdrop}, {40, 41, obj(1)}}},
      {"no per-line budget: the last entry shows behind 127 large affine sprites",
       [](PpuScene& s) {
         fill_obj_tiles(s, 1);
         s.set_obj_affine(0, 256, 0, 0, 256);
         // Each box is 128 x 128 at the origin, and its 64 x 64 texture covers 32-95, which leaves
         // (0, 0) empty. A console would run out of sprite time on these lines long before entry
         // 127; the renderer must still draw it.
         for (uint32_t i = 0; i < 127; ++i) s.set_obj(i, attr0(0, affine | double_size), attr1(0, 3 << 14), attr2(0));
         s.set_obj(127, attr0(0), attr1(200), attr2(0, 3, 1));
         s.dispcnt = kDispObj | kDispObj1D;
       },
       {{40, 40, obj(1)}, {0, 0, kBackdrop}, {200, 0, obj(17)}, {207, 7, obj(17)}}},
  });
}

// A whole frame draws the sprite layer of several lines at a time, sprite by sprite (textures decoded a few
// rows a load, whole affine textures at once); a line drawn alone goes sprite by sprite per line. Over noise
// textures both must give the same picture: sizes, depths, flips, both mappings, boxes that cross from one
// group of lines to the next or start halfway into a group of tile rows, and textures that run past VRAM.
TEST(PpuRender, SpritesOfAWholeFrameMatchLinesDrawnAlone) {
  constexpr uint16_t kAffine = 1 << 8, kDoubleSize = 1 << 9, kSemi = 1 << 10, kColour256 = 1 << 13;
  // Vertical flip and 256 colours are both bit 13 but live in different halfwords, attribute 1 and
  // attribute 0, so each may only go into its own flags field.
  constexpr uint16_t kHFlip = 1 << 12, kVFlip = 1 << 13;
  // Flags are merged with the coordinates by attr0 and attr1. An affine sprite reuses the flip
  // bits for its group number, so its rows give a group and no flips.
  struct Sprite {
    int x, y;
    uint16_t attr0_flags, attr1_flags;  // shape, mode, depth, affine; size, flips or group
    uint32_t tile;
  };
  struct Case {
    const char* name;
    bool mapping_1d;
    std::vector<Sprite> sprites;
  };
  // Places the size field in attribute 1. It serves wide and tall sprites as well; the shape
  // itself goes into attr0_flags.
  const auto sq = [](uint16_t size) { return static_cast<uint16_t>(size << 14); };
  const Case cases[] = {
      {"16 colours, every size and flip",
       true,
       {{3, 5, 0, sq(1), 0},
        {30, 13, 0, static_cast<uint16_t>(sq(1) | kHFlip), 8},
        {60, 29, 0, static_cast<uint16_t>(sq(2) | kVFlip), 40},
        {100, 47, 0, static_cast<uint16_t>(sq(2) | kHFlip | kVFlip), 100},
        {150, 70, 0, static_cast<uint16_t>(sq(3) | kVFlip), 200},
        {-20, 100, 0, static_cast<uint16_t>(sq(3) | kHFlip), 300},
        {200, 150, 0, sq(0), 7},
        {220, 33, 0, static_cast<uint16_t>(sq(0) | kHFlip | kVFlip), 9}}},
      {"256 colours, both mappings' wide and tall shapes",
       true,
       {{10, 7, static_cast<uint16_t>(kColour256 | (1 << 14)), static_cast<uint16_t>(sq(3) | kVFlip), 2},
        {90, 21, static_cast<uint16_t>(kColour256 | (2 << 14)), static_cast<uint16_t>(sq(3) | kHFlip), 130},
        {170, 60, kColour256, static_cast<uint16_t>(sq(1) | kHFlip | kVFlip), 64},
        {40, 90, kColour256, static_cast<uint16_t>(sq(0) | kVFlip), 31},
        {5, 200, kColour256, sq(3), 500}}},  // from line -56
      {"two-dimensional mapping",
       false,
       {{0, 3, 0, static_cast<uint16_t>(sq(3) | kVFlip), 5},
        {70, 40, kColour256, static_cast<uint16_t>(sq(2) | kHFlip), 34},
        {150, 99, static_cast<uint16_t>(1 << 14), sq(2), 700}}},
      {"textures past the end of VRAM",
       false,
       {{10, 10, 0, sq(3), 1020},
        {90, 50, kColour256, static_cast<uint16_t>(sq(3) | kHFlip), 1010},
        {170, 90, static_cast<uint16_t>(kAffine | kDoubleSize), static_cast<uint16_t>(sq(3) | (3 << 9)), 1000}}},
      {"affine sprites over normal ones, semi-transparent across groups of lines",
       true,
       {{20, 10, static_cast<uint16_t>(kAffine | kSemi), static_cast<uint16_t>(sq(2) | (1 << 9)), 16},
        {-30, 40, static_cast<uint16_t>(kAffine | kDoubleSize), static_cast<uint16_t>(sq(2) | (2 << 9)), 48},
        {100, 77, static_cast<uint16_t>(kAffine | kColour256), static_cast<uint16_t>(sq(3) | (3 << 9)), 200},
        {200, 120, static_cast<uint16_t>(kAffine | kDoubleSize | (2 << 14)), static_cast<uint16_t>(sq(2)), 300},
        {30, 20, kSemi, static_cast<uint16_t>(sq(2) | kHFlip), 80},
        {110, 90, 0, sq(3), 400}}},
  };
  // The fixed seed makes the noise the same on each run, so a failure can be repeated. The
  // generator is not restarted between cases, so adding a case in front changes the textures of
  // those after it.
  test_support::XorShift32 next{0x9E3779B9u};
  for (const Case& c : cases) {
    PpuScene s;
    s.identity_palettes();
    // About a quarter of the bytes are forced to zero, which gives both depths transparent texels,
    // so sprites and BG0 show through each other.
    for (uint32_t a = kObjTiles; a < 0x18000; ++a) s.vram8(a, (next() & 3) ? static_cast<uint8_t>(next()) : 0);
    solid_text_bg(s, 0, 2, 3);
    s.set_obj_affine(1, 200, -60, 70, 190);
    s.set_obj_affine(2, 256, 0, 0, 256);
    s.set_obj_affine(3, -180, 90, 100, 230);
    for (size_t i = 0; i < c.sprites.size(); ++i) {
      const Sprite& sp = c.sprites[i];
      // Priorities cycle through 0, 1 and 2, so OAM order and priority disagree in places. None is
      // behind BG0, which has priority 2, because sprites win ties. The index also serves as
      // palette bank, so a case can hold at most 16 sprites.
      s.set_obj(static_cast<uint32_t>(i), attr0(sp.y, sp.attr0_flags), attr1(sp.x, sp.attr1_flags),
                attr2(sp.tile, static_cast<uint32_t>(i % 3), static_cast<uint32_t>(i)));
    }
    s.dispcnt = static_cast<uint16_t>(s.dispcnt | kDispObj | (c.mapping_1d ? kDispObj1D : 0));
    s.reg16(kBldCnt, 0x0100);  // no effect but the blending a semi-transparent sprite forces, over BG0
    // EVA is 6 and EVB is 10, which sum to 16. Unequal weights make a swap of the two visible.
    s.reg16(kBldAlpha, 0x0A06);
    Frame by_lines(240 * 160 * 3, 0);
    for (uint32_t y = 0; y < 160; ++y) s.render_line(y, by_lines);
    const Frame whole = s.render();
    expect_same_frame(whole, by_lines, c.name);
    // Two empty pictures would also be equal. Drawing the same scene with the sprite layer off and
    // demanding a difference proves that the comparison covered some sprites.
    PpuScene without_sprites = s;
    without_sprites.dispcnt = static_cast<uint16_t>(s.dispcnt & ~kDispObj);
    EXPECT_NE(whole, without_sprites.render()) << c.name << ": no sprite on the picture";
  }
}

// A whole frame draws each text background a row of tiles at a time (all eight lines of a tile decoded at
// once); a line drawn alone reads its own tile rows. Over noise tiles and map entries with every flip and
// bank, both must give the same picture: both depths, every map size, scrolls that start halfway into a row
// of tiles and wrap, 256-colour tiles past the end of VRAM, and lines on which a background shows nothing.
TEST(PpuRender, TextBackgroundsOfAWholeFrameMatchLinesDrawnAlone) {
  constexpr uint16_t kColour256 = 1 << 7;
  struct Case {
    const char* name;
    uint16_t cnt;  // BGCNT of BG0 but the screen block
    uint16_t hofs, vofs;
    bool one_opaque_row;  // only tile row 6 of each tile has pixels: most lines show none of BG0
  };
  const Case cases[] = {
      {"16 colours, 256 x 256", 0, 0, 0, false},
      {"16 colours, 512 x 512, scrolled to wrap", static_cast<uint16_t>(3 << 14), 251, 301, false},
      {"256 colours, 512 x 256", static_cast<uint16_t>(kColour256 | (1 << 2) | (1 << 14)), 13, 5, false},
      {"256 colours past the end of VRAM, 256 x 512",
       static_cast<uint16_t>(kColour256 | (3 << 2) | (2 << 14)), 500, 250, false},
      {"16 colours, one opaque tile row", 0, 3, 2, true},
      {"256 colours, one opaque tile row", static_cast<uint16_t>(kColour256 | (1 << 2)), 7, 6, true},
  };
  test_support::XorShift32 next{0x85EBCA6Bu};
  for (const Case& c : cases) {
    PpuScene s;
    s.identity_palettes();
    const bool colour256 = c.cnt & kColour256;
    // BGCNT bits 2-3 count blocks of 16 KB. The case with block 3 starts at 0xC000, where
    // 256-colour tiles from number 768 up begin past the 96 KB of VRAM.
    const uint32_t char_base = ((c.cnt >> 2) & 3) * 0x4000;
    const uint32_t row_bytes = colour256 ? 8 : 4;
    // Noise in all of background VRAM, so that a tile read wrapped past the end would show.
    for (uint32_t a = 0; a < 0x10000; ++a) {
      // The address divided by the bytes per tile row gives a running row number, and modulo 8 the
      // row inside its tile. With 256 colours row 6 is bytes 48-55 of each tile. In the one-row
      // cases all other rows are zero.
      const bool opaque_row = !c.one_opaque_row || (a / row_bytes) % 8 == 6;
      s.vram8(a, opaque_row && (next() & 3) ? static_cast<uint8_t>(next()) : 0);
    }
    // Maps in screen blocks 28-31, clear of the tiles the entries name in character blocks 0 and 1.
    constexpr uint32_t kMapBlock = 28;
    // 4,096 entries fill four screen blocks of 1,024 entries, from 0xE000 to 0xFFFF. That covers
    // the largest map, and smaller maps use a part of it. This runs after the noise loop because
    // it overwrites the noise there.
    for (uint32_t e = 0; e < 4096; ++e) {
      uint16_t entry = static_cast<uint16_t>(next());
      // Character block 0 or 1 keeps its tiles below the maps: tiles of the first 24 KB only, but for the
      // case that reads past VRAM.
      if (char_base < 0xC000)
        entry = static_cast<uint16_t>((entry & 0xFC00) | ((entry & 0x3FF) % (colour256 ? 384 : 768)));
      // Limits the map to tiles 1-8 while keeping the random flips and banks. A vertically flipped
      // tile shows its one opaque row at row 1 instead of row 6, so one map row has pixels on two
      // of its eight lines at most.
      if (c.one_opaque_row) entry = static_cast<uint16_t>((entry & 0xFC00) | (1 + (entry & 7)));
      s.map_entry(kMapBlock, e, entry);
    }
    s.reg16(kBgCnt, static_cast<uint16_t>(c.cnt | (kMapBlock << 8)));
    s.reg16(kBgHofs, c.hofs);
    s.reg16(kBgVofs, c.vofs);
    s.dispcnt = 0x0100;
    Frame by_lines(240 * 160 * 3, 0);
    for (uint32_t y = 0; y < 160; ++y) s.render_line(y, by_lines);
    const Frame whole = s.render();
    expect_same_frame(whole, by_lines, c.name);
    // Guards against a comparison of two blank frames: with BG0 switched off the picture must
    // differ.
    PpuScene without_bg = s;
    without_bg.dispcnt = 0;
    EXPECT_NE(whole, without_bg.render()) << c.name << ": no background on the picture";
  }
}

TEST(PpuRender, AffineSpriteWithIdentityDrawsLikeTheNormalSprite) {
  PpuScene s;
  s.identity_palettes();
  // The pattern changes along both axes and from tile to tile, and takes the value 0 in places, so
  // wrong rows, wrong columns, wrong tiles and lost transparency would each show.
  for (uint32_t t = 0; t < 8; ++t)
    for (uint32_t c = 0; c < 8; ++c)
      for (uint32_t r = 0; r < 8; ++r)
        s.tile4_pixel(kObjTiles + t * 32, c, r, static_cast<uint8_t>((c * 3 + r * 5 + t) % 16));
  s.set_obj(0, attr0(30, 1 << 14), attr1(50, 2 << 14), attr2(0));  // 32 x 16, 1D
  s.dispcnt = kDispObj | kDispObj1D;
  const Frame normal = s.render();
  // Texel (1, 0) of tile 0 is 3, hence opaque. Texel (0, 0) is 0 and transparent, so x 50 could
  // not prove that the sprite was drawn.
  EXPECT_NE(pixel_at(normal, 51, 30), widen(kBackdrop));

  // With the identity matrix the centre of the box maps to the centre of the texture, so each
  // pixel samples the texel the normal sprite shows there. Group 2 is chosen through attribute 1
  // bits 9-13 below.
  s.set_obj_affine(2, 256, 0, 0, 256);
  s.set_obj(0, attr0(30, (1 << 14) | (1 << 8)), attr1(50, (2 << 14) | (2 << 9)), attr2(0));
  expect_same_frame(s.render(), normal, "affine identity sprite");
}

TEST(PpuRender, SpritePriorityAgainstBackgrounds) {
  struct Row {
    uint32_t obj_priority, bg_priority;
    bool sprite_in_front;
  };
  // The rule behind the rows: the sprite is in front when its priority number is lower than or
  // equal to the background's. The three ties, at 0, 1 and 3, go to the sprite.
  const Row rows[] = {
      {1, 0, false}, {1, 1, true}, {1, 2, true}, {1, 3, true}, {0, 0, true}, {2, 1, false}, {3, 3, true}, {3, 2, false},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.identity_palettes();
    solid_text_bg(s, 0, row.bg_priority, 1);
    fill_obj_tiles(s, 2);
    s.set_obj(0, attr0(0), attr1(0), attr2(0, row.obj_priority));
    s.dispcnt |= kDispObj | kDispObj1D;
    expect_pixels(s.render(),
                  "sprite priority " + std::to_string(row.obj_priority) + " vs BG priority " +
                      std::to_string(row.bg_priority),
                  {{0, 0, row.sprite_in_front ? obj(2) : bg(1)}, {8, 0, bg(1)}});
  }
}

TEST(PpuRender, BackgroundColourEffects) {
  struct Row {
    const char* name;
    uint16_t top, under;
    int backgrounds;  // BG0 top (priority 0), BG1 under (priority 1), BG2 under BG1 (priority 2)
    // BLDCNT holds first targets in bits 0-5, the effect in bits 6-7 and second targets in bits
    // 8-13, in the order BG0-BG3, OBJ, backdrop. So 0x0241 is alpha with BG0 over BG1. BLDALPHA
    // has EVA in its low byte and EVB in its high byte: 0x060A is 10 and 6.
    uint16_t bldcnt, bldalpha, bldy;
    uint16_t expected;
  };
  const uint16_t sample = rgb555(20, 10, 4), other = rgb555(10, 20, 31);
  // Green is blended with six bits, its five colour bits with bit 15 below them, and halved again
  // at the end. In the first row 10 becomes 20 and 20 becomes 40, the sum gives 28, and the pixel
  // shows 14.
  const Row rows[] = {
      // red (20x10 + 10x6 + 8) >> 4 = 16; green6 (20x10 + 40x6 + 8) >> 4 = 28; blue (4x10 + 31x6 + 8) >> 4 = 14
      {"alpha EVA 10 EVB 6", sample, other, 2, 0x0241, 0x060A, 0, rgb555(16, 14, 14)},
      {"alpha sums cap at 31", 0x7FFF, 0x7FFF, 2, 0x0241, 0x1010, 0, 0x7FFF},
      {"EVA 31 acts as 16", sample, other, 2, 0x0241, 0x001F, 0, sample},
      {"6-bit green takes bit 15: (3 x 8 + 8) >> 4 = 2", static_cast<uint16_t>(0x8000 | rgb555(1, 1, 0)), 0, 2,
       0x0241, 0x0008, 0, rgb555(1, 1, 0)},
      {"6-bit green without bit 15: (2 x 8 + 8) >> 4 = 1", rgb555(1, 1, 0), 0, 2, 0x0241, 0x0008, 0,
       rgb555(1, 0, 0)},
      {"no first target, no blend", sample, other, 2, 0x0240, 0x0808, 0, sample},
      {"no second target, no blend", sample, other, 2, 0x0041, 0x0808, 0, sample},
      {"effect mode none", sample, other, 2, 0x0201, 0x0808, 16, sample},
      // red 10 + (21x4 + 8) >> 4 = 15; green6 0 + (63x4 + 8) >> 4 = 16; blue stays 31
      {"brighten EVY 4", rgb555(10, 0, 31), other, 2, 0x0081, 0, 4, rgb555(15, 8, 31)},
      {"brighten EVY 16 turns black white", 0x0000, other, 2, 0x0081, 0, 16, 0x7FFF},
      {"darken EVY 16 turns white black", 0x7FFF, other, 2, 0x00C1, 0, 16, 0x0000},
      // red 1 - (8 + 7) >> 4 = 1; green6 40 - (320 + 7) >> 4 = 20; blue 31 - (248 + 7) >> 4 = 16
      {"darken EVY 8 rounds with 7", rgb555(1, 20, 31), other, 2, 0x00C1, 0, 8, rgb555(1, 10, 16)},
      {"BLDY 20 acts as 16", 0x7FFF, other, 2, 0x00C1, 0, 20, 0x0000},
      {"EVY 0 leaves the colour", sample, other, 2, 0x0081, 0, 0, sample},
      {"brightness needs a first target", sample, other, 2, 0x0080, 0, 16, sample},
      // red (20x8 + 8) >> 4 = 10; green6 (20x8 + 8) >> 4 = 10; blue (4x8 + 31x8 + 8) >> 4 = 18
      {"the backdrop as second target", sample, 0, 1, 0x2041, 0x0808, 0, rgb555(10, 5, 18)},
      {"the backdrop as first target", sample, 0, 0, 0x00A0, 0, 16, 0x7FFF},
      {"a second target hidden behind another layer is never blended", sample, other, 3, 0x0441, 0x0808, 0,
       sample},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.identity_palettes();
    if (row.backgrounds > 0) solid_text_bg(s, 0, 0, 1);
    if (row.backgrounds > 1) solid_text_bg(s, 1, 1, 2);
    if (row.backgrounds > 2) solid_text_bg(s, 2, 2, 3);
    s.set_bg_colour(1, row.top);
    // With three backgrounds BG1 takes a colour of its own, and the colour under test moves to BG2
    // behind it. Only the layer directly below the top may blend, so BG2 being a second target
    // must have no effect.
    s.set_bg_colour(2, row.backgrounds > 2 ? rgb555(5, 5, 5) : row.under);
    s.set_bg_colour(3, row.under);
    // Without backgrounds the backdrop itself is the top layer. In the row with one background it
    // keeps its identity colour, blue 31, and the expected blue (4 x 8 + 31 x 8 + 8) >> 4 = 18
    // relies on that.
    if (row.backgrounds == 0) s.set_bg_colour(0, row.top);
    s.reg16(kBldCnt, row.bldcnt);
    s.reg16(kBldAlpha, row.bldalpha);
    s.reg16(kBldY, row.bldy);
    expect_pixels(s.render(), std::string("effect ") + row.name, {{0, 0, row.expected}, {239, 159, row.expected}});
  }
}

// A line on which no layer can show is drawn without the layer machinery. The same line with a background,
// or a sprite, that is enabled but transparent everywhere goes the general way; the pixels must not differ,
// colour effects, windows and forced blank included. The backdrop has bit 15 set, which feeds green's low
// bit in the effects: c = (20, 10, 4), green at 6 bits 21.
TEST(PpuRender, BackdropOnlyLinesMatchTheLayeredPath) {
  struct Row {
    const char* name;
    std::function<void(PpuScene&)> set;
    uint16_t inside, outside;  // (60, 40) inside WIN0 or the OBJ window when one is on, (200, 150)
  };
  const uint16_t c = static_cast<uint16_t>(0x8000 | rgb555(20, 10, 4));
  // The colour as it shows when no effect applies. Bit 15 is not displayed, so it only makes
  // itself felt once an effect computes with it.
  const uint16_t plain = rgb555(20, 10, 4);
  // red 20 + (11 x 8 + 8) >> 4 = 26; green6 21 + (42 x 8 + 8) >> 4 = 42; blue 4 + (27 x 8 + 8) >> 4 = 18
  const uint16_t bright8 = rgb555(26, 21, 18);
  const std::vector<Row> rows = {
      {"no effect", [](PpuScene&) {}, plain, plain},
      {"brighten EVY 8",
       [](PpuScene& s) {
         s.reg16(kBldCnt, 0x00A0);
         s.reg16(kBldY, 8);
       },
       bright8, bright8},
      // red 20 + (11 + 8) >> 4 = 21; green6 21 + (42 + 8) >> 4 = 24; blue 4 + (27 + 8) >> 4 = 6
      {"brighten EVY 1 with green's low bit from bit 15",
       [](PpuScene& s) {
         s.reg16(kBldCnt, 0x00A0);
         s.reg16(kBldY, 1);
       },
       rgb555(21, 12, 6), rgb555(21, 12, 6)},
      // red 20 - (100 + 7) >> 4 = 14; green6 21 - (105 + 7) >> 4 = 14; blue 4 - (20 + 7) >> 4 = 3
      {"darken EVY 5",
       [](PpuScene& s) {
         s.reg16(kBldCnt, 0x00E0);
         s.reg16(kBldY, 5);
       },
       rgb555(14, 7, 3), rgb555(14, 7, 3)},
      {"BLDY 31 acts as 16",
       [](PpuScene& s) {
         s.reg16(kBldCnt, 0x00A0);
         s.reg16(kBldY, 31);
       },
       0x7FFF, 0x7FFF},
      {"brightness mode, backdrop not a first target",
       [](PpuScene& s) {
         // Brighten mode with the backdrop named as second target only. Brightness looks at first
         // targets, bit 5 for the backdrop, so even EVY 16 leaves the colour as it was.
         s.reg16(kBldCnt, 0x0080 | 0x2000);
         s.reg16(kBldY, 16);
       },
       plain, plain},
      {"alpha mode blends nothing under the backdrop",
       [](PpuScene& s) {
         // The backdrop is both first and second target of an alpha blend. Nothing lies below it,
         // so there is no second colour to mix in.
         s.reg16(kBldCnt, 0x0060 | 0x2000);
         s.reg16(kBldAlpha, 0x0808);
       },
       plain, plain},
      {"WIN0 allows effects inside only",
       [](PpuScene& s) {
         s.dispcnt |= 0x2000;
         s.reg16(kWin0H, (40 << 8) | 100);
         s.reg16(kWin0V, (20 << 8) | 60);
         // Only bit 5, the effect bit, is set inside, and only the five layer bits outside. The
         // backdrop needs no layer bit, so it shows in both regions but is brightened only inside.
         s.reg16(kWinIn, 0x20);
         s.reg16(kWinOut, 0x1F);
         s.reg16(kBldCnt, 0x00A0);
         s.reg16(kBldY, 8);
       },
       bright8, plain},
      {"an OBJ window with the sprite layer off",
       [](PpuScene& s) {
         // The OBJ window is on while the sprite layer stays off. A shortcut for empty lines
         // therefore may not test the sprite layer alone, since this sprite still decides where
         // the backdrop darkens.
         s.dispcnt |= 0x8000 | kDispObj1D;
         for (uint32_t t = 0; t < 64; ++t) s.fill_tile4(kObjTiles + 32 * t, 1);
         s.set_obj(0, attr0(0, 2 << 10), attr1(0, 3 << 14), attr2(0));  // 64 x 64 OBJ-window sprite
         s.reg16(kWinOut, 0x1F | (0x20 << 8));
         s.reg16(kBldCnt, 0x00E0);
         s.reg16(kBldY, 16);
       },
       0x0000, plain},
      {"forced blank", [](PpuScene& s) { s.dispcnt |= 0x0080; }, 0x7FFF, 0x7FFF},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.set_bg_colour(0, c);
    row.set(s);
    const Frame backdrop_only = s.render();
    expect_pixels(backdrop_only, std::string("backdrop only, ") + row.name,
                  {{60, 40, row.inside}, {200, 150, row.outside}});

    // The copies are made after the row's settings, so registers, windows and effects are the same
    // and only the invisible layer differs.
    PpuScene with_bg = s;
    with_bg.dispcnt |= 0x0100;  // BG0 over tile 0, which is transparent
    expect_same_frame(with_bg.render(), backdrop_only, std::string("transparent BG0, ") + row.name);

    PpuScene with_sprite = s;
    with_sprite.dispcnt |= kDispObj | kDispObj1D;
    with_sprite.set_obj(1, attr0(50), attr1(100), attr2(512));  // tile 512 is transparent
    expect_same_frame(with_sprite.render(), backdrop_only, std::string("transparent sprite, ") + row.name);
  }
}

// Sprites take colour effects like backgrounds (BLDCNT bit 4); a semi-transparent sprite also forces alpha
// blending. Only the front-most sprite pixel enters the layers, so it blends with what lies behind the sprite
// layer, never with another sprite.
TEST(PpuRender, SpriteColourEffects) {
  struct Row {
    const char* name;
    bool semi;
    uint32_t priority;   // BG0 has priority 1
    bool sprite_behind;  // a second, ordinary sprite under the first one
    uint16_t bldcnt, bldalpha, bldy;
    uint16_t expected;
    uint16_t expected_beside;  // BG0 next to the sprite
  };
  const uint16_t sprite = rgb555(20, 10, 4), plain_bg = rgb555(10, 20, 30);
  // red (20x8 + 10x8 + 8) >> 4 = 15; green6 (20x8 + 40x8 + 8) >> 4 = 30; blue (4x8 + 30x8 + 8) >> 4 = 17
  const uint16_t blended = rgb555(15, 15, 17);
  // In BLDCNT, bit 4 makes sprites a first target and bit 12 a second one. A semi-transparent
  // sprite blends without bit 4 and whatever the effect mode, but needs a second target right
  // below. Without one it falls back to the brightness mode, as the 0x0080 row shows by turning
  // white.
  const Row rows[] = {
      {"ordinary sprite darkened through BLDCNT bit 4", false, 0, false, 0x00D0, 0, 16, 0x0000, plain_bg},
      {"ordinary sprite brightened through BLDCNT bit 4", false, 0, false, 0x0090, 0, 16, 0x7FFF, plain_bg},
      {"ordinary sprite without BLDCNT bit 4 keeps its colour", false, 0, false, 0x00C1, 0, 16, sprite, 0x0000},
      {"ordinary sprite alpha-blended as a first target", false, 0, false, 0x0150, 0x0808, 0, blended, plain_bg},
      {"ordinary sprite is not forced into alpha blending", false, 0, false, 0x0110, 0x0808, 0, sprite, plain_bg},
      {"semi-transparent sprite blends with effect mode none", true, 0, false, 0x0100, 0x0808, 0, blended,
       plain_bg},
      {"semi-transparent sprite blends under brighten mode", true, 0, false, 0x0180, 0x0808, 16, blended,
       plain_bg},
      {"semi-transparent sprite with no second target takes the brightness", true, 0, false, 0x0080, 0x0808, 16,
       0x7FFF, plain_bg},
      {"semi-transparent sprite behind a background is not blended", true, 2, false, 0x1000, 0x0808, 0, plain_bg,
       plain_bg},
      {"semi-transparent sprite over a sprite blends with the background", true, 0, true, 0x0100, 0x0808, 0,
       blended, plain_bg},
      {"semi-transparent sprite over a sprite never blends with it", true, 0, true, 0x1000, 0x0808, 0, sprite,
       plain_bg},
  };
  for (const Row& row : rows) {
    PpuScene s;
    s.identity_palettes();
    solid_text_bg(s, 0, 1, 1);
    s.set_bg_colour(1, plain_bg);
    fill_obj_tiles(s, 1);
    s.set_obj_colour(1, sprite);
    // The sprite behind uses bank 1, so its colour is entry 17. Pure red makes it obvious if the
    // front sprite were blended with it instead of with BG0.
    s.set_obj_colour(17, rgb555(31, 0, 0));
    s.set_obj(0, attr0(0, row.semi ? 1 << 10 : 0), attr1(0), attr2(0, row.priority));
    // Same position and priority 0, so entry 0 is in front by its lower index alone.
    if (row.sprite_behind) s.set_obj(1, attr0(0), attr1(0), attr2(0, 0, 1));
    s.dispcnt |= kDispObj | kDispObj1D;
    s.reg16(kBldCnt, row.bldcnt);
    s.reg16(kBldAlpha, row.bldalpha);
    s.reg16(kBldY, row.bldy);
    expect_pixels(s.render(), std::string("sprite effect ") + row.name,
                  {{0, 0, row.expected}, {7, 7, row.expected}, {8, 0, row.expected_beside}});
  }
}

TEST(PpuRender, Windows) {
  // BG0 (index 1) in front of BG1 (index 2) everywhere.
  auto layers = [](PpuScene& s) {
    // The two layers cover the screen with different colours. Most scenes allow one layer inside a
    // window and the other outside, so each pixel's colour says which region it belongs to.
    solid_text_bg(s, 0, 0, 1);
    solid_text_bg(s, 1, 1, 2);
  };
  run_scenes("window", {
      {"windows off: every layer everywhere",
       [&](PpuScene& s) { layers(s); },
       {{0, 0, bg(1)}, {239, 159, bg(1)}}},
      {"WIN0 right 5 runs to column 239, bottom 200 to line 159",
       [&](PpuScene& s) {
         layers(s);
         s.dispcnt |= 0x2000;
         // A right edge smaller than the left one counts as 240, so the window covers columns
         // 10-239. The bottom value 200 in the next register is cut to 160.
         s.reg16(kWin0H, (10 << 8) | 5);
         s.reg16(kWin0V, (20 << 8) | 200);
         s.reg16(kWinIn, 0x02);
         s.reg16(kWinOut, 0x01);
       },
       {{10, 20, bg(2)}, {239, 159, bg(2)}, {9, 20, bg(1)}, {10, 19, bg(1)}}},
      {"WIN0 left 0 right 0 covers no column",
       [&](PpuScene& s) {
         layers(s);
         s.dispcnt |= 0x2000;
         // Equal edges give an empty window, unlike a right edge that is smaller than the left.
         s.reg16(kWin0H, 0);
         s.reg16(kWin0V, 160);
         s.reg16(kWinIn, 0x02);
         s.reg16(kWinOut, 0x01);
       },
       {{0, 0, bg(1)}, {120, 80, bg(1)}}},
      {"WIN0 bottom above top runs to line 159",
       [&](PpuScene& s) {
         layers(s);
         s.dispcnt |= 0x2000;
         s.reg16(kWin0H, 240);
         s.reg16(kWin0V, (50 << 8) | 10);
         s.reg16(kWinIn, 0x02);
         s.reg16(kWinOut, 0x01);
       },
       {{0, 50, bg(2)}, {0, 159, bg(2)}, {0, 49, bg(1)}, {0, 10, bg(1)}}},
      {"WIN0 wins over WIN1",
       [&](PpuScene& s) {
         layers(s);
         s.dispcnt |= 0x6000;
         s.reg16(kWin0H, (20 << 8) | 40);
         s.reg16(kWin1H, (30 << 8) | 60);
         s.reg16(kWin0V, 160);
         s.reg16(kWin1V, 160);
         // WIN0's layers are in the low byte and WIN1's in the high one, which is 0 here, so WIN1
         // shows the backdrop. At x 35 both windows apply and BG1 shows, so WIN0 decided. At x 50
         // only WIN1 is left, and x 60 is already past its exclusive right edge.
         s.reg16(kWinIn, 0x0002);
         s.reg16(kWinOut, 0x01);
       },
       {{35, 0, bg(2)}, {50, 0, kBackdrop}, {10, 0, bg(1)}, {60, 0, bg(1)}}},
      {"a mode-2 sprite opens the OBJ window with sprites off",
       [&](PpuScene& s) {
         layers(s);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(50, 2 << 10), attr1(100), attr2(0));
         s.dispcnt |= 0x8000;
         // The low byte of WINOUT rules the outside of all windows and the high byte the inside of
         // the OBJ window. BG1 inside and BG0 outside trace the sprite's shape.
         s.reg16(kWinOut, 0x01 | (0x02 << 8));
       },
       {{100, 50, bg(2)}, {107, 57, bg(2)}, {108, 50, bg(1)}, {100, 58, bg(1)}}},
      {"transparent texels do not open the OBJ window",
       [&](PpuScene& s) {
         layers(s);
         fill_obj_tiles(s, 1);
         s.tile4_pixel(kObjTiles, 0, 0, 0);
         s.set_obj(0, attr0(50, 2 << 10), attr1(100), attr2(0));
         s.dispcnt |= 0x8000 | kDispObj;
         // Sprites are allowed in both regions, and the sprite layer is on. That (101, 50) still
         // shows BG1 proves that a sprite in window mode is not itself drawn.
         s.reg16(kWinOut, 0x11 | (0x12 << 8));
       },
       {{100, 50, bg(1)}, {101, 50, bg(2)}}},
      {"WIN0 over the OBJ window",
       [&](PpuScene& s) {
         layers(s);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(50, 2 << 10), attr1(100), attr2(0));
         s.dispcnt |= 0x8000 | 0x2000;
         s.reg16(kWin0H, (100 << 8) | 104);
         s.reg16(kWin0V, 160);
         // Nothing is allowed inside WIN0, so columns 100-103 show the backdrop although the OBJ
         // window covers them too. From column 104 the OBJ window applies again.
         s.reg16(kWinIn, 0x00);
         s.reg16(kWinOut, 0x01 | (0x02 << 8));
       },
       {{100, 50, kBackdrop}, {103, 50, kBackdrop}, {104, 50, bg(2)}}},
      {"bitmap modes: tiles below 512 do not open the OBJ window",
       [](PpuScene& s) {
         s.vram16((100 + 50 * 240) * 2, 0x0011);
         s.vram16((120 + 50 * 240) * 2, 0x0011);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(50, 2 << 10), attr1(100), attr2(100));
         s.set_obj(1, attr0(50, 2 << 10), attr1(120), attr2(600));
         s.dispcnt = 3 | 0x0400 | 0x8000;
         // BG2 is allowed outside, and the high byte for the OBJ window is 0. The pixel at x 120
         // disappears because tile 600 opens the window there; at x 100 the sprite with tile 100
         // opens nothing and the bitmap stays.
         s.reg16(kWinOut, 0x04);
       },
       {{100, 50, 0x0011}, {120, 50, kBackdrop}}},
      {"a window without bit 4 hides sprites",
       [&](PpuScene& s) {
         layers(s);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0), attr1(0), attr2(0));
         s.dispcnt |= 0x2000 | kDispObj;
         s.reg16(kWin0H, 4);
         s.reg16(kWin0V, 160);
         s.reg16(kWinIn, 0x01);
         s.reg16(kWinOut, 0x11);
       },
       {{0, 0, bg(1)}, {3, 0, bg(1)}, {4, 0, obj(1)}}},
      {"the window's effect bit gates brightness",
       [&](PpuScene& s) {
         layers(s);
         s.dispcnt |= 0x2000;
         s.reg16(kWin0H, 120);
         s.reg16(kWin0V, 160);
         s.reg16(kWinIn, 0x21);
         s.reg16(kWinOut, 0x01);
         s.reg16(kBldCnt, 0x00C1);
         s.reg16(kBldY, 16);
       },
       {{0, 0, 0x0000}, {119, 159, 0x0000}, {120, 0, bg(1)}}},
      {"the window's effect bit gates a semi-transparent sprite",
       // OBJ (1, 0, 16) over BG0 (1, 0, 0) at 8/8: red (8 + 8 + 8) >> 4 = 1, blue (128 + 8) >> 4 = 8.
       [&](PpuScene& s) {
         layers(s);
         fill_obj_tiles(s, 1);
         s.set_obj(0, attr0(0, 1 << 10), attr1(0), attr2(0));
         s.dispcnt |= 0x2000 | kDispObj;
         s.reg16(kWin0H, 4);
         s.reg16(kWin0V, 160);
         // Inside, bits 0, 1 and 4 allow both backgrounds and sprites but not effects; outside,
         // bit 5 is added. The semi-transparent sprite keeps its own colour at x 0-3 and blends
         // from x 4 on.
         s.reg16(kWinIn, 0x13);
         s.reg16(kWinOut, 0x33);
         s.reg16(kBldCnt, 0x0100);
         s.reg16(kBldAlpha, 0x0808);
       },
       {{0, 0, obj(1)}, {4, 0, rgb555(1, 0, 8)}}},
  });
}

TEST(PpuRender, RegisterChangesBetweenLinesShow) {
  PpuScene s;
  s.identity_palettes();
  s.reg16(kBgCnt, 8 << 8);
  // Each column of the tile has its own index, c + 1, so a pixel's colour gives the scroll: with a
  // scroll of 4, x 0 shows index 5 and x 4 shows index 1.
  for (uint32_t c = 0; c < 8; ++c)
    for (uint32_t r = 0; r < 8; ++r) s.tile4_pixel(32, c, r, static_cast<uint8_t>(c + 1));
  s.fill_map(8, 1);
  s.dispcnt = 0x0100;
  Frame frame(240 * 160 * 3, 0);

  s.render_line(10, frame);
  s.reg16(kBgHofs, 4);
  s.render_line(11, frame);
  s.dispcnt |= 0x0080;  // forced blank for one line
  s.render_line(12, frame);
  s.dispcnt &= ~0x0080;
  s.render_line(13, frame);
  expect_pixels(frame, "raster effect",
                {{0, 10, bg(1)}, {4, 10, bg(5)}, {0, 11, bg(5)}, {4, 11, bg(1)}, {0, 12, 0x7FFF}, {0, 13, bg(5)},
                 {0, 9, 0x0000}});

  // Lines past the picture draw nothing.
  std::vector<uint8_t> row(240 * 3, 0x5A);
  gba::ppu_render_normal_line(160, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                              row.data());
  EXPECT_EQ(row, std::vector<uint8_t>(240 * 3, 0x5A));
}

// The busy picture under each display mode, effect and window: the frames the line renderer drew before it
// was reworked for speed, as FNV-1a hashes of the RGB bytes.
uint64_t frame_hash(const std::vector<uint8_t>& frame) {
  uint64_t h = 0xcbf29ce484222325ull;
  // FNV-1a mixes each byte in before multiplying, so the order of the bytes counts. The product
  // wraps modulo 2^64, which is well defined for an unsigned type.
  for (uint8_t b : frame) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// A change made to a fresh busy scene. Both the hash test and the test of palette changes under a
// line cache run through these variants.
struct BusyVariant {
  const char* name;
  std::function<void(PpuScene&)> change;
};

// The order is tied to the list of hashes in BusyPicturesAreUnchanged: a variant added, removed or
// moved here needs the same step there.
std::vector<BusyVariant> busy_variants() {
  return {
      {"as benchmarked", [](PpuScene&) {}},
      {"brighten, OBJ window, 2D mapping, flips",
       [](PpuScene& s) {
         // Clears the one-dimensional mapping bit and turns on the OBJ window and WIN1, keeping
         // the scene's other settings.
         s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~0x0040) | 0x8000 | 0x4000);
         // Byte 1 of an OAM entry is the upper half of attribute 0, with the sprite mode in bits
         // 2-3. Each fifth sprite is set to mode 2 and so becomes part of the OBJ window.
         for (uint32_t i = 0; i < 128; i += 5) s.oam[8 * i + 1] = static_cast<uint8_t>((s.oam[8 * i + 1] & 0xF3) | 0x08);
         // Bits 4 and 5 of byte 3 are attribute 1 bits 12-13. On normal sprites this toggles both
         // flips; on affine ones it selects another matrix.
         for (uint32_t i = 2; i < 128; i += 3) s.oam[8 * i + 3] ^= 0x30;
         // Left 100 is greater than right 30, so WIN1 runs from column 100 to the right edge of
         // the screen.
         s.reg16(kWin1H, (100 << 8) | 30);
         s.reg16(kWin1V, (0 << 8) | 90);
         s.reg16(kWinIn, 0x3F | (0x15 << 8));
         s.reg16(kWinOut, 0x2E | (0x3B << 8));
         s.reg16(kBldCnt, 0x0080 | 0x0017);
         s.reg16(kBldY, 9);
       }},
      {"mode 1, rotated wrapping BG2, darken",
       [](PpuScene& s) {
         s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 1);
         s.reg16(kBgCnt + 4, static_cast<uint16_t>(1 | (1 << 2) | (28 << 8) | (1 << 13) | (1 << 14)));
         s.set_affine_bg(kBg2Pa, 200, -90, 77, 230, 0x1234, -0x2345);
         s.reg16(kBldCnt, 0x00C0 | 0x0025);
         s.reg16(kBldY, 6);
         s.reg16(kBldAlpha, 0x0C04);
       }},
      {"mode 2, two affine backgrounds without wrap, alpha",
       [](PpuScene& s) {
         s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 2);
         // Size 2 of an affine map is 512 x 512 pixels, or 64 x 64 one-byte entries. From screen
         // block 30 at 0xF000 these 4,096 bytes end exactly at 0x10000, where sprite tiles begin.
         s.reg16(kBgCnt + 6, static_cast<uint16_t>(2 | (1 << 2) | (30 << 8) | (2 << 14)));
         s.set_affine_bg(kBg3Pa, -300, 40, 30, 180, 0x5000, 0x300);
         s.reg16(kBldCnt, 0x0040 | 0x0008 | 0x0400 | 0x2000);
         s.reg16(kBldAlpha, 0x0709);
       }},
      {"mode 3 colours with upper-tile sprites",
       [](PpuScene& s) {
         s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 3);
         s.set_affine_bg(kBg2Pa, 256, 0, 0, 256, 0x80, 0x100);
       }},
      {"mode 4 second frame, scaled",
       [](PpuScene& s) {
         s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 4 | 0x10);
         // The reference x is -4.0 with steps of 300/256, so screen columns 0-3 sample left of the
         // bitmap and are transparent. Column 4 samples (-1024 + 4 x 300) / 256, which is column
         // 0.
         s.set_affine_bg(kBg2Pa, 300, 0, 0, 200, -0x400, 0);
       }},
      {"mode 5 small picture",
       [](PpuScene& s) { s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 5); }},
  };
}

TEST(PpuRender, BusyPicturesAreUnchanged) {
  const uint64_t expected[] = {
      0xd89bfbf051daab07ull,  // as benchmarked
      0xf0cd0ea4e62c91c5ull,  // brighten, OBJ window, 2D mapping, flips
      0x38a753fe9962e69eull,  // mode 1, rotated wrapping BG2, darken
      0x7e9e8af0f3f19532ull,  // mode 2, two affine backgrounds without wrap, alpha
      0xabd7ec976fd2e8bfull,  // mode 3 colours with upper-tile sprites
      0x10d9dd7e6cdebcbdull,  // mode 4 second frame, scaled
      0xc4bf0db1d4f9f868ull,  // mode 5 small picture
  };
  const std::vector<BusyVariant> variants = busy_variants();
  // Fatal on purpose: with lists of different length the loop below would read past the hashes or
  // compare the wrong pairs.
  ASSERT_EQ(variants.size(), std::size(expected));
  for (size_t i = 0; i < variants.size(); ++i) {
    PpuScene s = busy_scene();
    variants[i].change(s);
    const Frame frame = s.render();
    // A hash says that some byte differs but not where, so the picture is saved for a look.
    // Replace an expected value only when the picture is meant to change.
    if (frame_hash(frame) != expected[i])
      ADD_FAILURE() << "busy picture " << variants[i].name << " changed; written to "
                    << save_png(frame, std::string("busy ") + variants[i].name);
  }
}

// The line cache keeps which entries cover which line for the OAM it copied; OAM rewritten between lines, in
// the same frame, must show on the very next line.
TEST(PpuRender, SpriteLineCacheFollowsOamChangesBetweenLines) {
  PpuScene s;
  s.identity_palettes();
  fill_obj_tiles(s, 1);
  s.set_obj(5, attr0(10), attr1(20), attr2(0));
  s.dispcnt = kDispObj | kDispObj1D;
  Frame cached(240 * 160 * 3, 0), plain(240 * 160 * 3, 0);
  gba::LineRenderCache cache;
  // Draws the same line twice from the same state, once through the long-lived cache and once
  // without it. Comparing the two frames at the end then covers all steps, and lines not drawn
  // stay zero in both.
  auto line = [&](uint32_t y) {
    gba::ppu_render_normal_line(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                cached.data() + y * gba::kPictureRowBytes, &cache);
    s.render_line(y, plain);
  };
  for (uint32_t y = 0; y < 12; ++y) line(y);  // the table is built from line 1 on
  s.set_obj(5, attr0(10), attr1(60), attr2(0));  // moved right
  line(12);
  line(13);
  s.set_obj(5, attr0(14, 1 << 14), attr1(100, 2 << 14), attr2(600));  // moved down, now 32 x 16
  for (uint32_t y = 14; y < 20; ++y) line(y);
  s.set_obj(6, attr0(20), attr1(0), attr2(100));  // another entry; first tile below 512
  line(20);
  line(21);
  // OAM is untouched here; only the display mode changes. Entry 6 with tile 100 must vanish
  // because bitmap modes refuse tiles below 512, while entry 5 with tile 600 stays.
  s.dispcnt = static_cast<uint16_t>(s.dispcnt | 3 | 0x0400);  // bitmap mode: tile 100 no longer shows
  line(22);
  s.set_obj(5, attr0(14, 0x0200), attr1(100, 1 << 14), attr2(600));  // disabled
  line(23);
  s.set_obj(5, attr0(14, 0x0300), attr1(100, 1 << 14), attr2(600));  // affine double size: 32 x 32 box
  s.set_obj_affine(0, 256, 0, 0, 256);
  for (uint32_t y = 24; y < 46; ++y) line(y);
  expect_same_frame(cached, plain, "sprite line cache");
  expect_pixels(cached, "sprite line cache",
                {{20, 11, obj(1)}, {60, 11, kBackdrop}, {60, 12, obj(1)}, {20, 12, kBackdrop}, {100, 13, kBackdrop},
                 {100, 14, obj(1)}, {131, 19, obj(1)}, {0, 21, obj(1)}, {0, 22, 0x0000}, {100, 22, obj(1)},
                 {100, 23, 0x0000}, {116, 30, obj(1)}, {116, 37, obj(1)}, {116, 38, 0x0000}, {107, 30, 0x0000}});
}

// The line cache keeps the window mask of the last line while the window registers and the lines the windows
// cover stay the same; any change to one of them, and an OBJ window line in between, must show on the next line.
TEST(PpuRender, CachedWindowMasksFollowWindowChangesBetweenLines) {
  PpuScene s;
  s.identity_palettes();
  solid_text_bg(s, 0, 0, 1);
  solid_text_bg(s, 1, 1, 2);
  fill_obj_tiles(s, 1);
  s.set_obj(0, attr0(0, (2 << 10) | (1 << 14)), attr1(150, 3 << 14), attr2(0));  // OBJ window sprite, 64 x 32
  s.dispcnt = static_cast<uint16_t>(0x0300 | kDispObj1D | 0x2000);
  s.reg16(kBldCnt, 0x0081 | 0x0002);  // brighten BG0 and BG1
  s.reg16(kBldY, 8);
  s.reg16(kWin0H, (10 << 8) | 50);
  s.reg16(kWin0V, 160);
  s.reg16(kWin1H, (30 << 8) | 90);
  s.reg16(kWin1V, 160);
  // WIN0 allows BG1 without effects, WIN1 allows BG1 with effects, and outside there is BG0 with
  // effects. The three regions look different, so a stale mask shows up.
  s.reg16(kWinIn, 0x2202);
  s.reg16(kWinOut, 0x0021);
  Frame cached(240 * 160 * 3, 0), plain(240 * 160 * 3, 0);
  gba::LineRenderCache cache;
  uint32_t y = 0;
  // Draws the next n lines both ways. The line number lives outside the lambda and runs on from
  // call to call.
  auto lines = [&](uint32_t n) {
    for (uint32_t end = y + n; y < end; ++y) {
      gba::ppu_render_normal_line(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                  cached.data() + y * gba::kPictureRowBytes, &cache);
      s.render_line(y, plain);
    }
  };
  lines(3);
  const std::vector<std::function<void()>> changes = {
      [&] { s.reg16(kWin0H, (12 << 8) | 50); },  // left edge
      [&] { s.reg16(kWin0H, (12 << 8) | 70); },  // right edge
      [&] { s.reg16(kWinIn, 0x2201); },          // inside WIN0: BG0 for BG1
      [&] { s.reg16(kWinIn, 0x2221); },          // inside WIN0: effects
      [&] { s.dispcnt = static_cast<uint16_t>(s.dispcnt | 0x4000); },  // WIN1 on
      [&] { s.reg16(kWin1H, (30 << 8) | 110); },
      [&] { s.reg16(kWinIn, 0x0121); },           // inside WIN1
      [&] { s.reg16(kWinOut, 0x0002); },          // outside
      [&] { s.reg16(kWin0V, (0 << 8) | 21); },    // WIN0 ends above the next line
      [&] { s.reg16(kWin1V, (0 << 8) | 23); },    // and so does WIN1
      [&] { s.reg16(kWin0V, 160); },              // WIN0 back
      [&] { s.dispcnt = static_cast<uint16_t>(s.dispcnt | 0x8000); },  // the OBJ window for one line
      [&] { s.dispcnt = static_cast<uint16_t>(s.dispcnt & ~0x8000); },  // and the masks before it again
      [&] { s.dispcnt = static_cast<uint16_t>(s.dispcnt & ~0x6000); },  // no window
      [&] { s.dispcnt = static_cast<uint16_t>(s.dispcnt | 0x2000); },
  };
  for (const auto& change : changes) {
    change();
    lines(2);
  }
  expect_same_frame(cached, plain, "window mask cache");
}

// A layer that the window hides on every pixel of a line is not drawn there; one pixel of it left open shows.
TEST(PpuRender, LayerHiddenOnAWholeLineByTheWindow) {
  PpuScene s;
  s.identity_palettes();
  solid_text_bg(s, 0, 0, 1);
  solid_text_bg(s, 1, 1, 2);
  fill_obj_tiles(s, 3);
  s.set_obj(0, attr0(0, 1 << 14), attr1(0, 3 << 14), attr2(0, 2));  // 64 x 32 behind both
  s.dispcnt |= 0x2000 | kDispObj | kDispObj1D;
  s.reg16(kWin0H, (0 << 8) | 240);
  s.reg16(kWin0V, (0 << 8) | 10);
  s.reg16(kWinIn, 0x12);   // lines 0-9: BG1 and sprites only
  s.reg16(kWinOut, 0x3C);  // below: neither BG0 nor BG1
  Frame frame = s.render();
  expect_pixels(frame, "whole-line window",
                {{0, 0, bg(2)}, {100, 9, bg(2)}, {0, 10, obj(3)}, {63, 31, obj(3)}, {64, 20, kBackdrop},
                 {239, 159, kBackdrop}});
  s.reg16(kWin0H, (5 << 8) | 6);  // WIN0 now one column wide: the outside rules the rest of lines 0-9
  s.reg16(kWinOut, 0x11);
  frame = s.render();
  expect_pixels(frame, "one-column window",
                {{5, 0, bg(2)}, {4, 0, bg(1)}, {6, 9, bg(1)}, {5, 10, bg(1)}, {70, 5, bg(1)}, {0, 20, bg(1)}});
}

}  // namespace

namespace {

// Lines drawn through the cache (palette RGB words, sprite line table) against lines drawn without one, each
// busy picture with palette RAM rewritten between lines: the cache must see every rewrite on the very line.
TEST(PpuRender, CachedLinesMatchUncachedLinesWhilePaletteChanges) {
  struct PaletteChange {
    uint32_t line;  // before this line is drawn
    // Counts through the whole palette of 512 colours, with sprite colours from 256 on: entry 300
    // is sprite colour 44.
    uint32_t entry;
    uint16_t colour;
  };
  const PaletteChange changes[] = {
      {0, 0, rgb555(3, 9, 27)},   // the backdrop
      {2, 17, rgb555(31, 0, 0)},  // a BG entry the 16-colour tiles use
      {3, 300, rgb555(0, 31, 0)},  // an OBJ entry
      {3, 5, rgb555(1, 1, 1)},
      {40, 200, rgb555(9, 9, 9)},
      {41, 201, rgb555(8, 8, 8)},  // two lines in a row: no line with the table built in between
      {42, 202, rgb555(7, 7, 7)},
      {100, 0, rgb555(31, 31, 31)},
  };
  for (const BusyVariant& variant : busy_variants()) {
    PpuScene s = busy_scene();
    variant.change(s);
    Frame cached(240 * 160 * 3, 0), plain(240 * 160 * 3, 0);
    gba::LineRenderCache cache;
    for (uint32_t y = 0; y < 160; ++y) {
      for (const PaletteChange& c : changes)
        if (c.line == y) s.set_bg_colour(c.entry, c.colour);
      gba::ppu_render_normal_line(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                  cached.data() + y * gba::kPictureRowBytes, &cache);
      s.render_line(y, plain);
    }
    expect_same_frame(cached, plain, variant.name);
  }
}

// The order of the backgrounds kept on the cache, and their tags, follow every register they come from,
// between any two lines.
TEST(PpuRender, CachedLinesFollowBackgroundOrderChanges) {
  // The functions capture nothing and so fit a plain function pointer; each works on the scene it
  // is handed.
  struct OrderChange {
    uint32_t line;  // before this line is drawn
    const char* what;
    void (*change)(PpuScene&);
  };
  const OrderChange changes[] = {
      {5, "BG3 to the back", [](PpuScene& s) { s.io[kBgCnt + 6] |= 3; }},
      {6, "BG0 to the front", [](PpuScene& s) { s.io[kBgCnt] &= static_cast<uint8_t>(~3); }},
      {7, "BG1 and BG2 swap", [](PpuScene& s) { std::swap(s.io[kBgCnt + 2], s.io[kBgCnt + 4]); }},
      {20, "BG2 off", [](PpuScene& s) { s.dispcnt &= static_cast<uint16_t>(~0x0400); }},
      {21, "BG2 on, BG0 off", [](PpuScene& s) { s.dispcnt ^= 0x0500; }},
      {40, "mode 1", [](PpuScene& s) { s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 1); }},
      {41, "mode 2", [](PpuScene& s) { s.dispcnt = static_cast<uint16_t>((s.dispcnt & ~7) | 2); }},
      {42, "mode 0", [](PpuScene& s) { s.dispcnt &= static_cast<uint16_t>(~7); }},
      {60, "BG3 from priority 3 to 1",
       [](PpuScene& s) { s.io[kBgCnt + 6] = static_cast<uint8_t>((s.io[kBgCnt + 6] & ~3) | 1); }},
      // Inside the window, where alpha blending shows.
      {70, "BG3 a first target", [](PpuScene& s) { s.io[kBldCnt] |= 0x08; }},
      {71, "BG2 no second target", [](PpuScene& s) { s.io[kBldCnt + 1] &= static_cast<uint8_t>(~0x04); }},
      {72, "BG0 no first target, BG1 one", [](PpuScene& s) { s.io[kBldCnt] ^= 0x03; }},
      {73, "BG0 a second target", [](PpuScene& s) { s.io[kBldCnt + 1] |= 0x01; }},
  };
  PpuScene s = busy_scene();
  Frame cached(240 * 160 * 3, 0), plain(240 * 160 * 3, 0);
  gba::LineRenderCache cache;
  for (uint32_t y = 0; y < 160; ++y) {
    for (const OrderChange& c : changes)
      if (c.line == y) c.change(s);
    gba::ppu_render_normal_line(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                cached.data() + y * gba::kPictureRowBytes, &cache);
    s.render_line(y, plain);
  }
  expect_same_frame(cached, plain, "background order changes");
}

// Text background lines kept from frame to frame: every change to what a line reads (tile data, map entry
// flips and banks, scroll, colour mode), between frames or between the lines of one frame, must show at once.
TEST(PpuRender, KeptTextLinesFollowVramAndRegisterChanges) {
  PpuScene s = busy_scene();
  s.dispcnt = 0x0100;  // BG0 alone, so every change to it is on the picture
  gba::LineRenderCache cache;
  // The test owns this storage and the line cache only points to it, so it has to live as long as
  // lines are drawn through the cache.
  const auto kept = std::make_unique<gba::ppu::TextLineCache>();
  cache.text_lines = kept.get();
  // BG0: map block 24 (wide), tiles from 0, scroll (5, 3): screen (0, 0) is entry 0, tile row 3.
  auto entry = [&s](uint32_t e) {
    // Puts the little-endian map entry together from its two bytes. It reads current VRAM, so it
    // sees the effect of changes already applied.
    return static_cast<uint16_t>(s.vram[24 * 0x800 + 2 * e] | (s.vram[24 * 0x800 + 2 * e + 1] << 8));
  };
  auto flip_bits = [&s, &entry](uint32_t e, uint16_t bits) {
    s.map_entry(24, e, static_cast<uint16_t>(entry(e) ^ bits));
  };
  struct Change {
    const char* name;
    uint32_t before_line;  // 0: between frames
    std::function<void()> apply;
  };
  // The steps build on each other and are not undone: once "256 colours" has run, later steps
  // address tiles of 64 bytes and rows of 8. Moving a step can make it alter something that is no
  // longer on the screen.
  const Change changes[] = {
      {"nothing", 0, [] {}},
      {"tile row of the first entry", 0, [&] { s.vram[(entry(0) & 0x3FF) * 32 + 12] ^= 0x11; }},
      {"horizontal flip", 0, [&] { flip_bits(5, 0x0400); }},
      {"vertical flip", 0, [&] { flip_bits(6, 0x0800); }},
      {"palette bank", 0, [&] { flip_bits(7, 0x3000); }},
      {"tile number", 0, [&] { flip_bits(8, 0x0001); }},
      {"scroll inside a tile", 0, [&] { s.reg16(kBgHofs, 6); }},
      {"scroll by a tile", 0, [&] { s.reg16(kBgHofs, 14); }},
      // Skewed by 6 from map column 1: the line's 31st tile, column 31, shows at x 234-239.
      {"tile row of the last tile", 0, [&] { s.vram[(entry(31) & 0x3FF) * 32 + 3 * 4 + 1] ^= 0x11; }},
      {"palette bank of the last tile", 0, [&] { flip_bits(31, 0x3000); }},
      {"no skew", 0, [&] { s.reg16(kBgHofs, 16); }},
      {"256 colours", 0, [&] { s.io[kBgCnt] |= 0x80; }},
      {"256-colour tile row", 0, [&] { s.vram[(entry(2) & 0x3FF) * 64 + 3 * 8 + 1] ^= 0x40; }},
      {"256 colours, skewed", 0, [&] { s.reg16(kBgHofs, 14); }},
      {"256-colour tile row of the last tile", 0,
       [&] {
         // At scroll 14 the last screen column samples 14 + 239 = 253, texel 5 of map column 31.
         // Only six of the tile's eight columns are visible, and which ones depends on the flip,
         // so all eight bytes are altered.
         for (uint32_t i = 0; i < 8; ++i) s.vram[(entry(31) & 0x3FF) * 64 + 3 * 8 + i] ^= 0x40;
       }},
      {"tile row mid-frame", 80, [&] { s.vram[(entry(3 + 32 * 10) & 0x3FF) * 64 + 3 * 8] ^= 0x40; }},
  };
  Frame previous;
  for (const Change& c : changes) {
    // The frames are new for each step but the cache is the same one throughout. Anything it kept
    // from the frame before is therefore put to the test by the change.
    Frame cached(240 * 160 * 3, 0), plain(240 * 160 * 3, 0);
    if (c.before_line == 0) c.apply();
    for (uint32_t y = 0; y < 160; ++y) {
      if (c.before_line != 0 && y == c.before_line) c.apply();
      gba::ppu_render_normal_line(y, s.dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.palette.data(),
                                  cached.data() + y * gba::kPictureRowBytes, &cache);
      s.render_line(y, plain);
    }
    expect_same_frame(cached, plain, std::string("kept text lines, ") + c.name);
    if (!previous.empty() && std::string(c.name) != "nothing") {
      // Agreement between the two ways means little if the change touched nothing visible, so each
      // step but "nothing" must alter the uncached picture.
      EXPECT_NE(plain, previous) << c.name << " does not change the picture";
    }
    previous = plain;
  }
}

// Composition through the palette's RGB888 table and through the colours themselves must give the same row for
// every effect setting: random layer words (any mix of target flags, semi-transparency and empty unders) over a
// random palette, coefficients at and above 16 included; neither writes past the row.
TEST(PpuRender, CompositionPathsAgreeOnEveryEffect) {
  struct Effect {
    const char* name;
    uint16_t bldcnt, bldalpha, bldy;
    bool semi_transparent_obj;
  };
  const Effect effects[] = {
      {"none", 0x0000, 0x0808, 16, false},
      {"none with semi-transparent sprites", 0x0000, 0x0A06, 16, true},
      {"alpha", 0x0040, 0x0A06, 0, false},
      {"alpha with both coefficients at 16", 0x0040, 0x1010, 0, true},
      {"alpha with coefficients above 16", 0x0040, 0x1F11, 0, true},
      {"alpha with EVA 0", 0x0040, 0x0500, 0, false},
      {"brighten", 0x0080, 0x0808, 9, false},
      {"brighten at BLDY 31 with semi-transparent sprites", 0x0080, 0x1F1F, 31, true},
      {"darken", 0x00C0, 0x0C04, 6, false},
      {"darken at 16 with semi-transparent sprites", 0x00C0, 0x0311, 16, true},
      {"darken with BLDY 0", 0x00C0, 0x0808, 0, true},
  };
  test_support::XorShift32 next{0x9E3779B9u};
  std::vector<uint8_t> io(0x60, 0), palette(1024);
  for (auto& b : palette) b = static_cast<uint8_t>(next());
  uint32_t rgb[gba::ppu::kPaletteEntries];
  // The table is built once, which is enough because the palette does not change again during the
  // test.
  gba::ppu::build_rgb_table(palette.data(), rgb);
  for (const Effect& effect : effects) {
    // The effect table uses only bits 6-7 of BLDCNT, so its high byte stays zero. Which pixels are
    // targets comes from the random layer words instead.
    io[gba::ppu::kRegBldCnt] = static_cast<uint8_t>(effect.bldcnt);
    io[gba::ppu::kRegBldAlpha] = static_cast<uint8_t>(effect.bldalpha);
    io[gba::ppu::kRegBldAlpha + 1] = static_cast<uint8_t>(effect.bldalpha >> 8);
    io[gba::ppu::kRegBldY] = static_cast<uint8_t>(effect.bldy);
    // Only the registers and the palette are supplied. The null pointers hold as long as the calls
    // below read nothing else through this input.
    const gba::ppu::LineInput in{0, 0, io.data(), nullptr, nullptr, palette.data()};
    for (int line = 0; line < 18; ++line) {
      gba::ppu::LayerBuffer layers{};
      // Words without the direct-colour flag; some stretches with no target at all, so runs of every kind occur.
      // Lines 16 and 17 have targets in their last run of 16 pixels only, or in their first only.
      const uint16_t keep = line % 4 == 0 && line < 16 ? 0x01FF : 0xFDFF;
      for (int x = 0; x < gba::ppu::kLineWidth; ++x) {
        const bool plain_stretch = line < 16 ? (x / 16 + line) % 3 == 0 : line == 16 ? x < 224 : x >= 16;
        // 0x01FF keeps just the nine bits of a palette index, 0-511. The other mask keeps the
        // flags too but clears bit 9, the direct-colour flag.
        const uint16_t flags = plain_stretch ? 0x01FF : keep;
        layers.top[x] = static_cast<uint16_t>(next() & flags);
        // About one word in five is zero, which stands for a pixel with nothing underneath. The
        // others get the same mask as the top word.
        layers.under[x] = static_cast<uint16_t>(next() % 5 == 0 ? 0 : next() & flags);
      }
      // Has to come after the words are filled in and before the rows are composed. Both paths
      // then work from the same marks.
      gba::ppu::mark_effect_runs(in, layers);
      // Room past the row, which neither path may write into.
      constexpr size_t kRowBytes = 240 * 3, kGuardBytes = 16;
      // The fill value makes untouched bytes recognisable and is the same in both buffers, so the
      // guard bytes do not disturb the comparison.
      std::vector<uint8_t> by_table(kRowBytes + kGuardBytes, 0xA5), by_colours(kRowBytes + kGuardBytes, 0xA5);
      gba::ppu::compose_row(in, layers, effect.semi_transparent_obj, rgb, by_table.data());
      // A null table selects the path that computes from the colours themselves; everything else
      // is the same as in the call above.
      gba::ppu::compose_row(in, layers, effect.semi_transparent_obj, nullptr, by_colours.data());
      ASSERT_TRUE(by_table == by_colours) << effect.name << ", line " << line;
      // Checking one buffer is enough, because the two were just found equal over their full
      // length, guard bytes included.
      for (size_t i = kRowBytes; i < by_table.size(); ++i)
        ASSERT_EQ(by_table[i], 0xA5) << effect.name << ", line " << line << ": byte " << i << " past the row";
    }
  }
}

}  // namespace
