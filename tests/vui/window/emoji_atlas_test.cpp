// The colour glyphs in the ImGui font atlas, built without a window.
#include <gtest/gtest.h>

#include <string>

#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/theme.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";

struct AtlasContext {
  AtlasContext() {
    ImGui::CreateContext();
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
  const int x = static_cast<int>(glyph->U0 * width + 0.5f);
  const int y = static_cast<int>(glyph->V0 * height + 0.5f);
  const int w = static_cast<int>((glyph->U1 - glyph->U0) * width + 0.5f);
  const int h = static_cast<int>((glyph->V1 - glyph->V0) * height + 0.5f);
  bool coloured = false;
  for (int row = y; row < y + h && !coloured; ++row) {
    for (int column = x; column < x + w; ++column) {
      const unsigned char* p = pixels + (static_cast<size_t>(row) * width + column) * 4;
      if (p[3] > 128 && p[0] > 150 && p[2] < 100) coloured = true;  // the face's yellow
    }
  }
  EXPECT_TRUE(coloured);
}

}  // namespace
