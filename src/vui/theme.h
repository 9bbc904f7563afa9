// The launcher's look: the theme record chosen by system id, the fonts and ImGui style built from it, and
// the page background.
#pragma once

#include <imgui.h>

#include <cstdint>

struct vui_color {
  float r, g, b, a;
};

struct vui_theme {
  vui_color bg_top;
  vui_color bg_bottom;
  vui_color panel;
  vui_color card;
  vui_color field;
  vui_color field_hover;
  vui_color border;
  vui_color accent;
  vui_color accent_dark;
  vui_color on_accent;
  vui_color heading;
  vui_color text;
  vui_color text_muted;
  vui_color ok;
  vui_color warn;
  vui_color focus;
  vui_color scanline;
  float space_xs;
  float space_s;
  float space_m;
  float space_l;
  float card_rounding;
  float window_rounding;
  float button_height_large;
  float font_size;
  float button_height;
  float font_size_small;
  float focus_thickness;
  int32_t scanlines;
};

void vui_theme_default_colors(vui_theme* theme);
void vui_theme_for_system(vui_theme* theme, const char* system_id);

// The theme the widgets draw with; the frame loop makes its theme current.
const vui_theme& vui_current_theme();
void vui_set_current_theme(const vui_theme* theme);

inline ImVec4 vui_vec4(const vui_color& c) {
  return ImVec4(c.r, c.g, c.b, c.a);
}
// Packed with the style's alpha, so that a disabled item's colours fade as ImGui's own do.
inline ImU32 vui_u32(const vui_color& c, float alpha_factor = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_factor));
}

// Rebuilds the font atlas at the content scale (missing font files are skipped; a missing main font gives
// ImGui's default font) and replaces ImGui's style with the theme's.
void vui_fonts_and_style(const vui_theme* theme, float content_scale, const char* main_font,
                         const char* cjk_font, const char* symbols_font, const char* emoji_font);
// Adds a TTF merged into the previous font; nothing for an empty path, no ranges or a file that cannot be
// read.
void vui_font_add_file(const char* path, float pixel_size, float density, const ImWchar* ranges);
// The colour glyph cache at the main font's pixel size: rectangles reserved before the atlas is built, and
// their pixels copied in after it.
void vui_glyph_cache_update(ImFont* font, float pixel_size);
void vui_glyph_cache_copy(ImFont* font);
// A country flag (or "[XY]" in the muted colour) with the next item on the same line, 6 pixels on.
void vui_draw_country_flag(const vui_theme& theme, const char* code);
// InputText callback (with ImGuiInputTextFlags_CallbackEdit): typed emoji become their glyphs.
int vui_emoji_input_callback(ImGuiInputTextCallbackData* data);

// ImGui's style filled from the theme.
void vui_style_apply(const vui_theme* theme);

// The page background: two vertical gradients, the accent haze at the top and the scanlines.
void vui_draw_background(ImVec2 origin, ImVec2 size);
