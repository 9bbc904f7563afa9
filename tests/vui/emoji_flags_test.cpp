// The flag sheet: which images load, which cells count as drawn, how a cell is scaled, and how the sheet and
// the emoji font share the country flags. Each sheet is a small PNG the test writes itself.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/stub_dialog.h"
#include "support/temp_folder.h"
#include "vui/emoji.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// The two regional indicators of a code.
std::string flag_pair(char first, char second) {
  // U+1F1E6, the indicator for A, ends in byte 0xA6, and Z ends in 0xBF, so the 26 letters differ
  // in the last byte alone. 'D' gives 0xA6 + 3 = 0xA9. Both letters must be upper case; nothing
  // here folds or checks them.
  return {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + first - 'A'),
          '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + second - 'A')};
}

// A clear sheet of 26 x 26 cells; paint() colours pixels of one cell (row = first letter).
class SheetImage {
 public:
  SheetImage(int32_t cell_width, int32_t cell_height)
      : cell_width_(cell_width), cell_height_(cell_height), pixels_(size_t(width()) * height() * 4, 0) {}
  int32_t width() const { return cell_width_ * 26; }
  int32_t height() const { return cell_height_ * 26; }

  void paint(char first, char second, int32_t x, int32_t y, Rgba colour) {
    // The second letter picks the column. In 6 x 4 cells, paint('F', 'R', 5, 3) reaches sheet
    // pixel x = 17 * 6 + 5 = 107, y = 5 * 4 + 3 = 23. Neither x nor y is checked, so an x past the
    // cell's width would land in the neighbouring cell.
    const size_t sx = size_t(second - 'A') * cell_width_ + x;
    const size_t sy = size_t(first - 'A') * cell_height_ + y;
    std::memcpy(&pixels_[(sy * width() + sx) * 4], colour.data(), 4);
  }
  // The left half of the cell in one colour, the right half in another.
  void halves(char first, char second, Rgba left, Rgba right) {
    for (int32_t y = 0; y < cell_height_; ++y) {
      // The half is a whole-number division, so in a cell three pixels wide column 0 is left and
      // columns 1 and 2 are right.
      for (int32_t x = 0; x < cell_width_; ++x)
        paint(first, second, x, y, x < cell_width_ / 2 ? left : right);
    }
  }
  std::string write(const test_support::TempFolder& folder, const std::string& name) const {
    const std::string path = folder.file(name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method returns a
    // string. After a failed write the path still goes back to the caller.
    EXPECT_NE(stbi_write_png(path.c_str(), width(), height(), 4, pixels_.data(), width() * 4), 0) << path;
    return path;
  }

 private:
  // Both sizes are declared ahead of pixels_ because members are built in declaration order, and
  // the buffer's size comes from width() and height(), which read them.
  int32_t cell_width_;
  int32_t cell_height_;
  std::vector<uint8_t> pixels_;
};

Rgba pixel(const vui_emoji_bitmap& b, int32_t x, int32_t y) {
  // Rows follow one another without padding, four bytes to a pixel. The caller keeps x and y
  // inside the bitmap.
  const uint8_t* p = b.rgba + (size_t(y) * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The sheet, the glyph cache and the provider outlive a test, so they are cleared on both sides of
// it. TearDown also drops the provider, since a test may have chosen another font; locals of the
// test body are already destroyed by then.
struct FlagSheetTest : ::testing::Test {
  void SetUp() override {
    vui_flag_sheet_reset();
    vui_emoji_cache_reset();
  }
  void TearDown() override {
    vui_flag_sheet_reset();
    vui_emoji_cache_reset();
    vui_emoji_provider_reset();
  }
  // GoogleTest builds a new fixture for each test, so file names can repeat between tests.
  test_support::TempFolder folder{"tessarine-flag-sheet"};
};

TEST_F(FlagSheetTest, OnlySidesOfWholeCellsLoad) {
  // Both sides must be multiples of 26: 156 x 104 makes cells of 6 x 4, while 39 is one and a half
  // cells and 13 is half of one.
  const struct {
    int32_t width, height;
    bool loads;
  } cases[] = {
      {26, 26, true},  {156, 104, true}, {25, 26, false}, {26, 25, false},
      {27, 26, false}, {52, 39, false},  {13, 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // A refused file leaves the earlier sheet in place, so without this reset the 25 x 26 case
    // would still find the 156 x 104 sheet loaded.
    vui_flag_sheet_reset();
    std::vector<uint8_t> pixels(size_t(c.width) * c.height * 4, 255);
    const std::string path = folder.file("sheet.png");
    ASSERT_NE(stbi_write_png(path.c_str(), c.width, c.height, 4, pixels.data(), c.width * 4), 0);
    EXPECT_EQ(vui_flag_sheet_load(path.c_str()), c.loads);
    EXPECT_EQ(vui_flag_sheet_loaded(), c.loads);
  }
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the load below reads it.
  std::ofstream(folder.file("text.png")) << "not an image\n";
  for (const std::string& path : {folder.file("missing.png"), folder.file("text.png"), std::string()}) {
    EXPECT_FALSE(vui_flag_sheet_load(path.c_str())) << path;
  }
  EXPECT_FALSE(vui_flag_sheet_load(nullptr));
  // The loop's last case, 13 x 13, was refused after a reset, so no sheet is left over from there
  // and a true here would come from the bad paths.
  EXPECT_FALSE(vui_flag_sheet_loaded());
  EXPECT_FALSE(vui_flag_available('D', 'E'));
}

TEST_F(FlagSheetTest, ACellIsDrawnWhenAnyOfItsPixelsHasAlpha) {
  SheetImage image(6, 4);
  image.halves('D', 'E', kRed, kBlue);
  // This pixel borders the cells of F S and G R, so a scan that runs one column or row too far
  // would report those as drawn.
  image.paint('F', 'R', 5, 3, {0, 0, 0, 1});        // the cell's last pixel, nearly clear
  image.paint('J', 'P', 0, 0, {255, 255, 255, 0});  // colour without alpha
  ASSERT_TRUE(vui_flag_sheet_load(image.write(folder, "flags.png").c_str()));
  // Lower case finds the same cell. '1' and '@' lie below 'A' and would give a negative row or
  // column if they were not turned away.
  const struct {
    char first, second;
    bool drawn;
  } cases[] = {
      {'D', 'E', true},  {'d', 'e', true},  {'E', 'D', false},  // rows are the first letter
      {'F', 'R', true},  {'F', 'S', false}, {'G', 'R', false},  // the pixel stays in its own cell
      {'J', 'P', false}, {'Z', 'Z', false}, {'A', 'A', false}, {'1', 'E', false}, {'D', '@', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vui_flag_available(c.first, c.second), c.drawn) << c.first << c.second;
  }
}

TEST_F(FlagSheetTest, ARefusedFileKeepsTheSheetAndANewOneReplacesIt) {
  SheetImage first(2, 2);
  first.halves('D', 'E', kRed, kRed);
  ASSERT_TRUE(vui_flag_sheet_load(first.write(folder, "first.png").c_str()));
  EXPECT_FALSE(vui_flag_sheet_load(folder.file("missing.png").c_str()));
  // A readable PNG of the wrong size, so the refusal comes from its sides and not, as with the
  // missing file, from failing to open it.
  std::vector<uint8_t> odd(27 * 26 * 4, 255);
  const std::string odd_path = folder.file("odd.png");
  ASSERT_NE(stbi_write_png(odd_path.c_str(), 27, 26, 4, odd.data(), 27 * 4), 0);
  EXPECT_FALSE(vui_flag_sheet_load(odd_path.c_str()));
  EXPECT_TRUE(vui_flag_sheet_loaded());
  EXPECT_TRUE(vui_flag_available('D', 'E'));

  // The cell is three wide where the first sheet's was two, so the width rendered at height 2
  // tells which sheet was used.
  SheetImage second(3, 2);
  second.halves('F', 'R', kBlue, kBlue);
  ASSERT_TRUE(vui_flag_sheet_load(second.write(folder, "second.png").c_str()));
  EXPECT_FALSE(vui_flag_available('D', 'E'));
  EXPECT_TRUE(vui_flag_available('F', 'R'));
  vui_emoji_bitmap b = {0, 0, nullptr};
  ASSERT_TRUE(vui_flag_render('F', 'R', 2, &b));
  EXPECT_EQ(b.width, 3);  // the new sheet's cell
  vui_emoji_bitmap_free(&b);
}

TEST_F(FlagSheetTest, ACellScaledToThePixelHeight) {
  SheetImage image(6, 4);
  image.halves('D', 'E', kRed, kBlue);
  ASSERT_TRUE(vui_flag_sheet_load(image.write(folder, "flags.png").c_str()));
  // The width is 6 * height / 4 rounded to nearest, halves upward: height 3 gives 4.5, so 5. The
  // rows fit whole-number source bounds, from x * 6 / width up to (x + 1) * 6 / width. At width 5
  // the middle pixel takes column 2 alone and stays red; at width 3 it takes columns 2 and 3, and
  // 255 / 2 rounds to 128.
  const struct {
    int32_t height;
    int32_t width;
    std::vector<Rgba> row;  // every row alike
  } cases[] = {
      {4, 6, {kRed, kRed, kRed, kBlue, kBlue, kBlue}},
      {8, 12, {kRed, kRed, kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue}},
      {2, 3, {kRed, {128, 0, 128, 255}, kBlue}},  // the middle pixel covers one of each
      {1, 2, {kRed, kBlue}},                      // 1.5 + 0.5 columns
      {3, 5, {kRed, kRed, kRed, kBlue, kBlue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    vui_emoji_bitmap b = {0, 0, nullptr};
    ASSERT_TRUE(vui_flag_render('d', 'E', c.height, &b));
    // The sizes are asserted first because c.row[x] below is unchecked, and a wider bitmap would
    // read past the vector's end.
    ASSERT_EQ(b.height, c.height);
    ASSERT_EQ(b.width, c.width);
    for (int32_t y = 0; y < b.height; ++y) {
      for (int32_t x = 0; x < b.width; ++x) EXPECT_EQ(pixel(b, x, y), c.row[x]) << x << "," << y;
    }
    vui_emoji_bitmap_free(&b);
  }
  for (const int32_t height : {0, -4, kVuiEmojiMaxSide + 1}) {
    // The width starts at 1 so that the check for 0 proves a refused call clears the bitmap.
    vui_emoji_bitmap b = {1, 1, nullptr};
    EXPECT_FALSE(vui_flag_render('D', 'E', height, &b)) << height;
    EXPECT_EQ(b.rgba, nullptr);
    EXPECT_EQ(b.width, 0);
  }
  vui_emoji_bitmap b = {0, 0, nullptr};
  EXPECT_FALSE(vui_flag_render('F', 'R', 4, &b));  // a clear cell
  EXPECT_EQ(b.rgba, nullptr);
}

TEST_F(FlagSheetTest, TheAverageWeighsColoursByTheirAlpha) {
  // A 2 x 2 cell, red on the left and green on the right, drawn one pixel wide.
  const struct {
    // With alpha 85 the averaged alpha is (255 + 85) / 2 = 170, red is 255 * 255 / 340 = 191 and
    // green 255 * 85 / 340 = 64. With alpha 0 the red stays at 255, where a plain average would
    // darken it to 128.
    uint8_t green_alpha;
    Rgba averaged;
  } cases[] = {
      {0, {255, 0, 0, 128}},
      {85, {191, 64, 0, 170}},
      {255, {128, 128, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.green_alpha));
    SheetImage image(2, 2);
    image.halves('N', 'L', kRed, {0, 255, 0, c.green_alpha});
    ASSERT_TRUE(vui_flag_sheet_load(image.write(folder, "flags.png").c_str()));
    vui_emoji_bitmap b = {0, 0, nullptr};
    ASSERT_TRUE(vui_flag_render('N', 'L', 1, &b));
    ASSERT_EQ(b.width, 1);
    EXPECT_EQ(pixel(b, 0, 0), c.averaged);
    vui_emoji_bitmap_free(&b);
  }
}

TEST_F(FlagSheetTest, CellsTooNarrowOrTooWideAreRefused) {
  const struct {
    int32_t cell_width, cell_height, pixel_height;
    int32_t width;  // 0: refused
  } cases[] = {
      {1, 100, 1, 0},      // 0.51 columns
      {1, 100, 100, 1},    //
      {1, 100, 150, 2},    // 1.5 + 0.5
      {100, 1, 10, 1000},  //
      {100, 1, 11, 0},     // 1,100 columns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell_width) + " x " + std::to_string(c.cell_height) + " at " +
                 std::to_string(c.pixel_height));
    SheetImage image(c.cell_width, c.cell_height);
    // One opaque pixel makes the cell count as drawn, so a refusal below can come from the width
    // alone. The other pixels are clear, which is why just the top left one is compared.
    image.paint('U', 'S', 0, 0, kBlue);
    ASSERT_TRUE(vui_flag_sheet_load(image.write(folder, "flags.png").c_str()));
    vui_emoji_bitmap b = {0, 0, nullptr};
    EXPECT_EQ(vui_flag_render('U', 'S', c.pixel_height, &b), c.width != 0);
    EXPECT_EQ(b.width, c.width);
    if (c.width) {
      EXPECT_EQ(pixel(b, 0, 0), kBlue);
    }
    // Reached after a refusal too, with the bitmap still empty.
    vui_emoji_bitmap_free(&b);
  }
}

// The sheet's own cells: "DE" in red and blue, and "ZZ", a code of no country, which stays text.
std::string write_country_sheet(const test_support::TempFolder& folder) {
  SheetImage image(6, 4);
  image.halves('D', 'E', kRed, kBlue);
  // Z Z is painted so that its text form is due to the country list and not to an empty cell.
  image.halves('Z', 'Z', kBlue, kBlue);
  return image.write(folder, "flags.png");
}

TEST_F(FlagSheetTest, WithoutAProviderOnlyTheSheetsCellsAreFlags) {
  // The variable is set before the reset so that the provider is next looked up with the missing
  // font. The object needs a name: an unnamed temporary would be gone by the next line.
  test_support::ScopedEnvValue font(kVuiEmojiFontVariable, "/nonexistent/NoSuchEmoji.ttf");
  vui_emoji_provider_reset();
  ASSERT_FALSE(vui_emoji_available());
  char out[32];
  vui_country_flag_text("de", out, sizeof out);
  EXPECT_STREQ(out, "[DE]");  // no sheet yet

  ASSERT_TRUE(vui_flag_sheet_load(write_country_sheet(folder).c_str()));
  const struct {
    const char* code;
    char first, second;
    bool flag;
  } cases[] = {
      {"de", 'D', 'E', true},  {"DE", 'D', 'E', true},  {"zz", 'Z', 'Z', false},
      {"fr", 'F', 'R', false}, {"ed", 'E', 'D', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    vui_country_flag_text(c.code, out, sizeof out);
    if (!c.flag) {
      EXPECT_EQ(out, "[" + std::string(1, c.first) + c.second + "]");
      continue;
    }
    // The flag text holds the cache's own code point, so it is collapsed to the original sequence
    // before it is compared with the indicator pair.
    char collapsed[32];
    vui_emoji_collapse(out, collapsed, sizeof collapsed);
    EXPECT_EQ(collapsed, flag_pair(c.first, c.second));
  }
  // The cache draws the glyph from the sheet.
  const std::string de = flag_pair('D', 'E');
  // The lookup comes before the render because it creates the entry to be drawn, or finds the one
  // made above. The entry's index is its distance from the first code point. At height 8 the 6 x 4
  // cell doubles to 12 x 8.
  const uint32_t code_point = vui_emoji_lookup(de.data(), de.size());
  vui_emoji_render_cache(8);
  const vui_emoji_bitmap* b =
      vui_emoji_entry_bitmap(static_cast<int32_t>(code_point - kVuiEmojiFirstCodePoint));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 12);
  EXPECT_EQ(b->height, 8);
  EXPECT_EQ(pixel(*b, 0, 0), kRed);
  EXPECT_EQ(pixel(*b, 11, 7), kBlue);
  vui_emoji_bitmap out_bitmap = {0, 0, nullptr};
  const std::string fr = flag_pair('F', 'R');
  // F R is a listed country, but its cell is clear and there is no font to fall back on.
  EXPECT_FALSE(vui_emoji_render(fr.data(), fr.size(), 8, &out_bitmap));
}

TEST_F(FlagSheetTest, TheSheetGoesBeforeTheFont) {
  // Looks the provider up afresh. The test needs a colour emoji font on the machine and fails,
  // rather than skips, without one.
  vui_emoji_provider_reset();
  ASSERT_TRUE(vui_emoji_available()) << "no colour emoji font at " << vui_emoji_font_path();
  ASSERT_TRUE(vui_flag_sheet_load(write_country_sheet(folder).c_str()));
  const struct {
    char first, second;
    bool drawn;
    int32_t width;  // 0: the font's
  } cases[] = {
      {'D', 'E', true, 6},   // the sheet's cell, not the font's flag
      {'Z', 'Z', false, 0},  // held by the sheet, but no country
      {'F', 'R', true, 0},   // the font's flag
      {'X', 'K', false, 0},  // neither the sheet's nor a country of the list
  };
  for (const auto& c : cases) {
    const std::string code = {c.first, c.second};
    SCOPED_TRACE(code);
    const std::string pair = flag_pair(c.first, c.second);
    vui_emoji_bitmap b = {0, 0, nullptr};
    // Height 4 is the cell's own height, so the sheet's flag comes out unscaled, six wide, with
    // blue in its last pixel at 5, 3.
    ASSERT_EQ(vui_emoji_render(pair.data(), pair.size(), 4, &b), c.drawn);
    if (c.width) {
      EXPECT_EQ(b.width, c.width);
      EXPECT_EQ(pixel(b, 5, 3), kBlue);
    }
    vui_emoji_bitmap_free(&b);
    char out[32];
    vui_country_flag_text(code.c_str(), out, sizeof out);
    // The text form must agree with the drawing: a leading bracket stands exactly where the render
    // was refused.
    EXPECT_EQ(out[0] == '[', !c.drawn) << out;
  }
}

}  // namespace
