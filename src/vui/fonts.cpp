// The font atlas at the window's content scale.
#include <cstdio>

#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/theme.h"

namespace {

// Latin, general punctuation, arrows and the few signs the pages print (×, ², —, …, →, −).
constexpr ImWchar kMainRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2212, 0x2212, 0};
// Noto Sans Symbols 2: technical signs, shapes, symbols and dingbats (✓, ⚡).
constexpr ImWchar kSymbolRanges[] = {0x2300, 0x23FF, 0x25A0, 0x27BF, 0x2B00, 0x2BFF, 0};
// The black-and-white emoji font: the emoji of the basic plane (pictographs above it need the colour path).
constexpr ImWchar kEmojiRanges[] = {0x2600, 0x27BF, 0x2B00, 0x2BFF, 0};

bool readable(const char* path) {
  if (!path || !*path) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

void vui_font_add_file(const char* path, float pixel_size, float density, const ImWchar* ranges) {
  if (!ranges || !readable(path)) return;
  ImFontConfig config;
  config.MergeMode = true;
  config.PixelSnapH = true;
  config.OversampleH = 2;
  config.OversampleV = 2;
  vui_compat::add_font_file(ImGui::GetIO().Fonts, path, pixel_size, density > 0.0f ? density : 1.0f, &config,
                            ranges);
}

void vui_fonts_and_style(const vui_theme* theme, float content_scale, const char* main_font,
                         const char* cjk_font, const char* symbols_font, const char* emoji_font) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  const float scale = content_scale > 0.0f ? content_scale : 1.0f;
  const float size = theme->font_size;

  ImFontConfig main_config;
  main_config.OversampleH = 2;
  main_config.OversampleV = 2;
  ImFont* main = nullptr;
  if (readable(main_font)) {
    main = vui_compat::add_font_file(atlas, main_font, size, scale, &main_config, kMainRanges);
  }
  if (!main) {
    ImFontConfig fallback;
    main = vui_compat::add_default_font(atlas, size, scale, &fallback);
  }
  if (readable(cjk_font)) {
    ImFontConfig config;
    config.MergeMode = true;
    config.OversampleH = 2;
    config.OversampleV = 2;
    vui_compat::add_font_file(atlas, cjk_font, size, scale, &config, atlas->GetGlyphRangesJapanese());
  }
  vui_font_add_file(symbols_font, size, scale, kSymbolRanges);
  vui_font_add_file(emoji_font, size, scale, kEmojiRanges);
  // The font is rasterised at size x scale: so are its colour glyphs.
  vui_glyph_cache_update(main, size * scale);
  atlas->Build();
  vui_glyph_cache_copy(main);
  static bool told = false;
  if (!told) {
    told = true;
    std::printf("[vui] color emoji backend: %s; flags: %s\n", vui_emoji_provider_name(),
                vui_flag_sheet_loaded() ? "bundled sheet" : "provider");
  }
  vui_style_apply(theme);
}
