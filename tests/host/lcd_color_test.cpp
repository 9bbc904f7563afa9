/*
 * Checks the table that turns 15-bit colours into what a modelled handheld screen shows. Tests
 * build a table for a screen model, then read single entries or run it over a small image; the raw
 * model is the exception, since it has no table and its pixels are copied.
 */
#include "host/lcd_color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tessarine {
namespace {

struct Rgb {
  int r, g, b;
};

// The index matches the table's layout: red in the low five bits, then green, then blue, three
// bytes per entry. Red 31 with blue 1 is entry 31 + 1024 = 1055, at byte 3165. The table must not
// be empty.
Rgb entry(const LcdColorLut& lut, int r5, int g5, int b5) {
  const size_t i = static_cast<size_t>(r5 | (g5 << 5) | (b5 << 10)) * 3;
  return {lut.rgb[i], lut.rgb[i + 1], lut.rgb[i + 2]};
}

TEST(LcdColor, ModelsMapReferenceColours) {
  struct Case {
    ScreenModel model;
    int r5, g5, b5;
    Rgb expected;
  };
  const Case cases[] = {
      {ScreenModel::classic, 31, 31, 31, {252, 238, 242}},
      {ScreenModel::classic, 31, 0, 0, {232, 53, 111}},
      {ScreenModel::classic, 0, 0, 0, {0, 0, 0}},
      {ScreenModel::unlit, 31, 31, 31, {245, 245, 245}},
      {ScreenModel::unlit, 0, 0, 0, {66, 66, 66}},
      {ScreenModel::frontlit, 0, 0, 0, {48, 48, 48}},
      {ScreenModel::backlit, 31, 31, 31, {248, 248, 248}},
      {ScreenModel::backlit, 0, 0, 0, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    const LcdColorLut lut = build_lcd_lut({c.model, -1.0, ColorTarget::srgb});
    // Stops here if the table is the identity, because entry would then index an empty vector.
    ASSERT_FALSE(lut.identity);
    ASSERT_EQ(lut.rgb.size(), 32768u * 3);
    const Rgb got = entry(lut, c.r5, c.g5, c.b5);
    EXPECT_EQ(got.r, c.expected.r) << static_cast<int>(c.model) << " " << c.r5 << "," << c.g5 << "," << c.b5;
    EXPECT_EQ(got.g, c.expected.g) << static_cast<int>(c.model);
    EXPECT_EQ(got.b, c.expected.b) << static_cast<int>(c.model);
  }
}

TEST(LcdColor, PhysicalModelsKeepGreyNeutralAndOrdered) {
  // D65 model and target: a grey ramp stays grey and brightens monotonically.
  for (ScreenModel m : {ScreenModel::unlit, ScreenModel::frontlit, ScreenModel::backlit}) {
    const LcdColorLut lut = build_lcd_lut({m, -1.0, ColorTarget::srgb});
    // Starts below any byte so that v = 0 passes; equal neighbours are allowed, a drop is not.
    int previous = -1;
    for (int v = 0; v < 32; ++v) {
      const Rgb e = entry(lut, v, v, v);
      EXPECT_NEAR(e.r, e.g, 1);
      EXPECT_NEAR(e.g, e.b, 1);
      EXPECT_GE(e.g, previous);
      previous = e.g;
    }
  }
}

TEST(LcdColor, ParsesExactNamesOnly) {
  const struct {
    const char* text;
    bool ok;
    ScreenModel model;
  } cases[] = {
      {"raw", true, ScreenModel::raw},         {"unlit", true, ScreenModel::unlit},
      {"frontlit", true, ScreenModel::frontlit}, {"backlit", true, ScreenModel::backlit},
      {"classic", true, ScreenModel::classic}, {"Raw", false, ScreenModel::raw},
      {"classic ", false, ScreenModel::raw},   {"", false, ScreenModel::raw},
  };
  for (const auto& c : cases) {
    // The length is passed separately and the match covers all of it, so a trailing space or
    // another letter case fails.
    const auto m = parse_screen_model(c.text, std::strlen(c.text));
    EXPECT_EQ(m.has_value(), c.ok) << c.text;
    if (c.ok && m) {
      EXPECT_EQ(*m, c.model) << c.text;
    }
  }
  EXPECT_FALSE(parse_screen_model(nullptr, 0).has_value());
}

TEST(LcdColor, ApplyUsesTopFiveBitsAndRawCopies) {
  const LcdColorLut lut = build_lcd_lut({ScreenModel::classic, -1.0, ColorTarget::srgb});
  // The channels shift down by three: 0xFF gives 31, 0x07 is the last value that gives 0 and 0x08
  // the first that gives 1.
  const uint8_t src[6] = {0xFF, 0x07, 0x08, 0x00, 0x00, 0x00};
  uint8_t dst[6] = {};
  apply_lcd_lut(&lut, src, dst, 2, 1);
  const Rgb want = entry(lut, 31, 0, 1);
  EXPECT_EQ(dst[0], want.r);
  EXPECT_EQ(dst[1], want.g);
  EXPECT_EQ(dst[2], want.b);
  EXPECT_EQ(dst[3], 0);

  const LcdColorLut raw = build_lcd_lut({ScreenModel::raw, -1.0, ColorTarget::srgb});
  EXPECT_TRUE(raw.identity);
  EXPECT_TRUE(raw.rgb.empty());
  uint8_t copy[6] = {};
  apply_lcd_lut(&raw, src, copy, 2, 1);
  // Raw must keep the low bits as well, so 0x07 comes back as 0x07.
  EXPECT_EQ(0, std::memcmp(src, copy, 6));
}

}  // namespace
}  // namespace tessarine
