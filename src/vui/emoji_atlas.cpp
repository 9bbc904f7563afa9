// The colour glyphs in the font atlas, the country flag beside a name, and the text field's emoji.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/theme.h"
#include "vui/widgets.h"

namespace {

// Brings the cached emoji bitmaps into ImGui's font atlas in two steps. The update step has
// waiting entries drawn and reserves a rectangle per bitmap; once the atlas is laid out, the copy
// step writes the pixels into those rectangles. The reservation list links the two, so the cache
// must not be reset between them. Flags and text fields use expanded text, whose private-use code
// points select these glyphs.
struct Reserved {
  int32_t index;  // cache entry
  int rect;       // custom rectangle of the atlas
};

std::vector<Reserved>& reserved() {
  static std::vector<Reserved> list;
  return list;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void vui_glyph_cache_update(ImFont* font, float size) {
  // Reservations belong to one atlas build, so old rectangle numbers are dropped even when there
  // is no font.
  reserved().clear();
  vui_emoji_render_cache(static_cast<int32_t>(size + 0.5f));
  if (!font) return;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (int32_t i = 0; i < vui_emoji_cache_count(); ++i) {
    const vui_emoji_bitmap* b = vui_emoji_entry_bitmap(i);
    if (!b) continue;
    const ImWchar code_point = static_cast<ImWchar>(kVuiEmojiFirstCodePoint + static_cast<uint32_t>(i));
    const int rect =
        atlas->AddCustomRectFontGlyph(font, code_point, b->width, b->height, static_cast<float>(b->width + 1),
                                      ImVec2(0.0f, (size - static_cast<float>(b->height)) / 2.0f));
    reserved().push_back({i, rect});
  }
}

void vui_glyph_cache_copy(ImFont* font) {
  if (!font || reserved().empty()) return;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // Returns the atlas's own buffer, building the atlas first if needed, so writes to it change the
  // texture data.
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!pixels) return;
  for (const Reserved& r : reserved()) {
    const vui_emoji_bitmap* b = vui_emoji_entry_bitmap(r.index);
    const ImFontAtlasCustomRect* rect = atlas->GetCustomRectByIndex(r.rect);
    if (!b || !rect->IsPacked()) continue;
    const int rows = std::min<int>(rect->Height, b->height);
    const int columns = std::min<int>(rect->Width, b->width);
    for (int y = 0; y < rows; ++y) {
      // The atlas and the bitmap have different row lengths, so rows are copied one by one.
      std::memcpy(pixels + (static_cast<size_t>(rect->Y + y) * width + rect->X) * 4,
                  b->rgba + static_cast<size_t>(y) * b->width * 4, static_cast<size_t>(columns) * 4);
    }
    // Drawn in its own colours, not tinted by the text colour.
    const ImWchar code_point = static_cast<ImWchar>(kVuiEmojiFirstCodePoint + static_cast<uint32_t>(r.index));
    if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(code_point)) {
      const_cast<ImFontGlyph*>(glyph)->Colored = 1;
    }
  }
}

void vui_draw_country_flag(const vui_theme& theme, const char* code) {
  char text[32];
  vui_country_flag_text(code, text, sizeof text);
  if (!text[0]) return;
  // A glyph's text starts with a private-use character, so a bracket can only mean the "[XY]"
  // form.
  if (text[0] == '[') {
    ImGui::TextColored(vui_vec4(theme.text_muted), "%s", text);
  } else {
    ImGui::TextUnformatted(text);
    // Text that is not empty proves that code has two letters to read.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", upper(code[0]), upper(code[1]));
  }
  ImGui::SameLine(0.0f, 6.0f);
}

int vui_emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char collapsed[1024];
  char expanded[1024];
  // Collapsing first lets a stored glyph join what was typed after it: a hand glyph followed by a
  // skin tone becomes one sequence and then one glyph.
  vui_emoji_collapse(data->Buf, collapsed, sizeof collapsed);
  vui_emoji_expand(collapsed, expanded, sizeof expanded);
  const int length = static_cast<int>(std::strlen(expanded));
  if (std::strcmp(expanded, data->Buf) == 0 || length >= data->BufSize) return 0;
  // The cursor goes where the text before it lands after the same round.
  char before[1024];
  const int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
  std::snprintf(before, sizeof before, "%.*s", cursor, data->Buf);
  vui_emoji_collapse(before, collapsed, sizeof collapsed);
  vui_emoji_expand(collapsed, before, sizeof before);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, expanded);
  // Set after InsertChars, which moves the cursor itself. The text before the cursor may end
  // inside a sequence and come out longer than the whole: an element and a joiner take 6 bytes,
  // the full sequence 3. Hence the limit.
  data->CursorPos = std::min(static_cast<int>(std::strlen(before)), length);
  data->SelectionStart = data->SelectionEnd = data->CursorPos;
  return 0;
}
