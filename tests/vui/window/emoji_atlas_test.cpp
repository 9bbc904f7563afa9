// The colour glyphs in the ImGui font atlas, built without a window.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/theme.h"

namespace {

// Builds the font atlas in memory and inspects its glyphs and pixels directly. Expanding an emoji
// or a country flag to text puts a glyph request in a shared cache, and the next atlas build turns
// it into a coloured glyph of the main font. The expansion must therefore come before
// AtlasContext::build. The cache lives outside the ImGui context, so AtlasContext clears it at
// both ends and each test's first request gets the first code point of the block.
const std::string kGrin = "\xF0\x9F\x98\x80";

struct AtlasContext {
  AtlasContext() {
    ImGui::CreateContext();
    // Keeps ImGui from reading or writing a settings file in the working folder.
    ImGui::GetIO().IniFilename = nullptr;
    vui_theme_default_colors(&theme);
    vui_emoji_cache_reset();
  }
  ~AtlasContext() {
    ImGui::DestroyContext();
    vui_emoji_cache_reset();
  }
  void build(float scale) {
    const std::string fonts = VUI_FONT_DIR;
    vui_fonts_and_style(
        &theme, scale, (fonts + "/LatoLatin-Regular.ttf").c_str(), (fonts + "/NotoSansJP-Subset.ttf").c_str(),
        (fonts + "/NotoSansSymbols2-Regular.ttf").c_str(), (fonts + "/OpenMoji-black-glyf.ttf").c_str());
  }
  vui_theme theme;
};

TEST(VuiEmojiAtlas, NoMergedFontCoversTheColourGlyphBlock) {
  AtlasContext context;
  context.build(1.0f);
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  // A font with its own glyphs in this range would clash with the code points handed out to
  // coloured ones. The lookup without fallback returns null for a missing glyph instead of a
  // substitute.
  for (uint32_t c = kVuiEmojiFirstCodePoint; c < kVuiEmojiFirstCodePoint + kVuiEmojiMaxEntries; ++c) {
    ASSERT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << c;
  }
}

TEST(VuiEmojiAtlas, AnExpandedEmojiIsAColouredGlyphOfTheMainFont) {
  if (!vui_emoji_available()) GTEST_SKIP() << "no colour emoji font";
  AtlasContext context;
  char expanded[16];
  vui_emoji_expand(kGrin.c_str(), expanded, sizeof expanded);
  EXPECT_TRUE(vui_emoji_cache_pending());
  context.build(1.5f);
  EXPECT_FALSE(vui_emoji_cache_pending());
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImFontGlyph* glyph =
      atlas->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(kVuiEmojiFirstCodePoint));
  ASSERT_NE(glyph, nullptr);
  EXPECT_TRUE(glyph->Colored);
  // Rasterised at the font's size times the scale: 18 x 1.5 = 27 pixels high.
  EXPECT_NEAR(glyph->Y1 - glyph->Y0, 27.0f, 0.5f);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  // Texture coordinates run from 0 to 1. Multiplying by the atlas size gives pixels, and the added
  // 0.5 rounds, since the cast cuts off the fraction.
  const int x = static_cast<int>(glyph->U0 * width + 0.5f);
  const int y = static_cast<int>(glyph->V0 * height + 0.5f);
  const int w = static_cast<int>((glyph->U1 - glyph->U0) * width + 0.5f);
  const int h = static_cast<int>((glyph->V1 - glyph->V0) * height + 0.5f);
  bool coloured = false;
  for (int row = y; row < y + h && !coloured; ++row) {
    for (int column = x; column < x + w; ++column) {
      const unsigned char* p = pixels + (static_cast<size_t>(row) * width + column) * 4;
      // Plain glyphs come out white with their coverage in alpha, so a low blue value rules them
      // out.
      if (p[3] > 128 && p[0] > 150 && p[2] < 100) coloured = true;  // the face's yellow
    }
  }
  EXPECT_TRUE(coloured);
}

TEST(VuiEmojiAtlas, ASheetFlagIsItsCellInTheAtlas) {
  // A sheet of 6 x 4 cells with one drawn: "DE" (row D, column E), red on the left and blue on the right.
  test_support::TempFolder folder{"tessarine-atlas-flags"};
  // One cell for each pair of letters, 26 by 26, which makes the sheet 156 x 104 pixels.
  const int width = 26 * 6, height = 26 * 4;
  std::vector<unsigned char> sheet(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      // D is row 3 and E is column 4, so the cell's top left pixel is at x = 4 * 6 = 24, y = 3 * 4
      // = 12.
      unsigned char* p = &sheet[(static_cast<size_t>(3 * 4 + y) * width + 4 * 6 + x) * 4];
      p[x < 3 ? 0 : 2] = 255;
      p[3] = 255;
    }
  }
  const std::string path = folder.file("flags.png");
  ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, sheet.data(), width * 4), 0);
  ASSERT_TRUE(vui_flag_sheet_load(path.c_str()));
  // The loaded sheet is global state. The destructor drops it even when a failed ASSERT leaves the
  // test early.
  struct Unload {
    ~Unload() { vui_flag_sheet_reset(); }
  } unload;

  AtlasContext context;
  char text[32];
  vui_country_flag_text("de", text, sizeof text);
  ASSERT_NE(text[0], '[');
  context.build(1.0f);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const ImFontGlyph* glyph =
      atlas->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(kVuiEmojiFirstCodePoint));
  ASSERT_NE(glyph, nullptr);
  EXPECT_TRUE(glyph->Colored);
  // 18 pixels high at scale 1, and 18 x 6 / 4 = 27 wide.
  unsigned char* pixels = nullptr;
  int atlas_width = 0, atlas_height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
  const int x = static_cast<int>(glyph->U0 * atlas_width + 0.5f);
  const int y = static_cast<int>(glyph->V0 * atlas_height + 0.5f);
  const int w = static_cast<int>((glyph->U1 - glyph->U0) * atlas_width + 0.5f);
  const int h = static_cast<int>((glyph->V1 - glyph->V0) * atlas_height + 0.5f);
  // Asserted before any pixel is read, because the positions below are valid only for a glyph of
  // 27 x 18.
  ASSERT_EQ(w, 27);
  ASSERT_EQ(h, 18);
  const auto at = [&](int column, int row) {
    const unsigned char* p = pixels + (static_cast<size_t>(y + row) * atlas_width + x + column) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Six columns become 27, so red meets blue at 3 * 4.5 = 13.5. Columns 12 and 14 lie on either
  // side of that edge and must have pure colours; column 13, which straddles it, is not checked.
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(12, 17), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(14, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(26, 17), (std::vector<int>{0, 0, 255, 255}));
}

}  // namespace
