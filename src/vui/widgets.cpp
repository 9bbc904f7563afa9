// The launcher's widgets, drawn with the current theme.
#include "vui/widgets.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "vui/imgui_compat.h"

namespace {

// Draws each widget straight into the current window: it reads the cursor's screen position,
// computes rectangles from it and adds shapes to the window's draw list. Draw list calls do not
// move ImGui's cursor, so the drawn widgets also submit an item of their size (Dummy or
// InvisibleButton) to make the layout advance. The other widgets wrap ordinary ImGui items and
// push and pop style colours in matched pairs. Some functions fetch the theme themselves and
// others take it as a parameter; the widgets need an open ImGui window.
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // …
// The limit counts the ellipsis's three bytes, so a cut text keeps at most 316 bytes of its tail.
constexpr size_t kMaxFitBytes = 319;

ImVec2 operator+(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}

// Going through intptr_t gives the final cast an integer as wide as a pointer.
ImTextureID texture_id(const vui_texture& texture) {
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id));
}

// The size test also protects the callers, which divide by width and height.
bool has_texture(const vui_texture& texture) {
  return texture.id != 0 && texture.width > 0 && texture.height > 0;
}

}  // namespace

void vui_section_header(const char* title) {
  const vui_theme& t = vui_current_theme();
  const char* text = vui_str_or_empty(title);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 color = vui_u32(t.heading);
  list->AddRectFilled(ImVec2(at.x, at.y + 0.12f * h), ImVec2(at.x + 3.0f, at.y + 0.9f * h), color, 1.5f);
  float x = at.x + 10.0f;
  // Each character is its own AddText call because the 2.2 pixel letter spacing has to be added
  // between them by hand.
  for (const char* c = text; *c; ++c) {
    list->AddText(ImVec2(x, at.y), color, c, c + 1);
    x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(x - at.x, h));
  ImGui::Spacing();
}

// Paints from the largest rectangle inwards so the translucent layers add up towards the edge.
// With 6 layers and strength 1, the outermost grows 12 pixels at alpha 0.017 and the innermost 2
// pixels at alpha 0.1. The rounding grows with the rectangle to keep the corners concentric.
void vui_draw_glow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const vui_color& color,
                   float strength, int32_t layers) {
  if (!list || layers <= 0) return;
  for (int32_t n = layers; n >= 1; --n) {
    const float alpha = 0.1f * strength * static_cast<float>(layers - n + 1) / static_cast<float>(layers);
    const float grow = 2.0f * static_cast<float>(n);
    list->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                        vui_u32(color, alpha), rounding + grow);
  }
}

bool vui_card_button(const char* id, const char* label, ImVec2 size, bool enabled, bool with_arrow) {
  const vui_theme& t = vui_current_theme();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max = min + size;
  bool clicked = false;
  bool hovered = false;
  if (!enabled) ImGui::BeginDisabled();
  // The button is submitted before anything is drawn because hover and focus, which choose the
  // colours below, are queries about the last submitted item. It also moves the cursor, which is
  // why min was read first.
  clicked = ImGui::InvisibleButton(id, size);
  if (enabled) hovered = ImGui::IsItemHovered();
  const bool focused = vui_compat::item_nav_focused();
  ImDrawList* list = ImGui::GetWindowDrawList();
  vui_draw_glow(list, min, max, t.card_rounding, t.accent, hovered ? 1.3f : 1.0f, 6);
  list->AddRectFilled(min, max, vui_u32(t.accent_dark), t.card_rounding);
  list->PushClipRect(min, max, true);
  // The gradient ends in the colour of the rounded fill beneath it, so its square lower corners
  // blend in.
  const ImU32 top = vui_u32(t.accent);
  const ImU32 bottom = vui_u32(t.accent_dark);
  // The gradient stays inside the rounded fill's corners.
  const float inset = t.card_rounding * 0.3f;
  list->AddRectFilledMultiColor(ImVec2(min.x + inset, min.y), ImVec2(max.x - inset, max.y), top, top, bottom,
                                bottom);
  list->PopClipRect();
  list->AddRect(min, max, vui_u32(t.accent, hovered ? 0.9f : 0.5f), t.card_rounding, 0, 1.0f);
  if (focused) {
    list->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), vui_u32(t.focus),
                  t.card_rounding + 2.0f, 0, t.focus_thickness);
  }
  const char* text = vui_str_or_empty(label);
  // The true argument stops measuring at "##", and FindRenderedTextEnd cuts the drawn text at the
  // same place, so an id suffix in the label neither shows nor shifts the centring.
  const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, true);
  // An 11 pixel triangle and a 10 pixel gap are centred together with the text. For a 200 pixel
  // button and 79 pixel text, the group is 100 wide and starts 50 pixels in.
  const float arrow = with_arrow ? 11.0f + 10.0f : 0.0f;
  const float x0 = min.x + (size.x - (arrow + text_size.x)) * 0.5f;
  const float cy = min.y + size.y * 0.5f;
  const ImU32 ink = vui_u32(t.on_accent);
  if (with_arrow) {
    list->AddTriangleFilled(ImVec2(x0, cy - 6.05f), ImVec2(x0, cy + 6.05f), ImVec2(x0 + 11.0f, cy), ink);
  }
  list->AddText(ImVec2(x0 + arrow, cy - text_size.y * 0.5f), ink, text, ImGui::FindRenderedTextEnd(text));
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

void vui_image_fit(const vui_texture& texture, float width, float height) {
  if (!has_texture(texture)) {
    ImGui::Dummy(ImVec2(width, height));
    return;
  }
  // The smaller ratio wins so neither side overflows: a 256x128 texture in a 100x100 space gives
  // 100x50. The item then takes only 100x50 of the layout and is not centred, unlike the empty
  // case, which takes the full space.
  const float ratio =
      std::min(width / static_cast<float>(texture.width), height / static_cast<float>(texture.height));
  ImGui::Image(texture_id(texture), ImVec2(texture.width * ratio, texture.height * ratio), ImVec2(0, 0),
               ImVec2(1, 1));
}

void vui_box_art(const vui_texture& texture, float height, float max_width) {
  const vui_theme& t = vui_current_theme();
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (has_texture(texture)) {
    float w = height * texture.width / texture.height;
    float h = height;
    // A picture too wide at full height is sized from its width instead. A 400x200 texture with
    // height 100 and max_width 150 first gives w = 200, then becomes 150x75.
    if (w > max_width) {
      w = max_width;
      h = max_width * texture.height / texture.width;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (max_width - w) * 0.5f);
    // Read after the cursor was moved, otherwise the picture would be drawn left of the space
    // reserved for it.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max = min + ImVec2(w, h);
    list->AddImageRounded(texture_id(texture), min, max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    list->AddRect(min, max, vui_u32(t.border), 4.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(w, h));
    return;
  }
  // Without a texture the box keeps a fixed shape: height 200 gives a width of 144, unless
  // max_width is smaller.
  const float b = std::min(max_width, 0.72f * height);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (max_width - b) * 0.5f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max = min + ImVec2(b, height);
  list->AddRectFilled(min, max, vui_u32(t.card), 6.0f);
  list->AddRect(min, max, vui_u32(t.border), 6.0f, 0, 1.0f);
  const float c = 0.52f * b;
  const float d = 1.04f * c;
  const float left = min.x + (b - c) * 0.5f;
  const float top = min.y + (height - d) * 0.5f;
  const float right = left + c;
  const float bottom = top + d;
  list->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), vui_u32(t.accent_dark), 0.1f * c);
  // The strips start at 0.2, 0.44 and 0.68 of the width c and are 0.12 wide, so the last ends at
  // 0.8 and both margins are equal. They begin slightly above the top edge.
  for (int i = 0; i < 3; ++i) {
    const float x = left + (0.2f + 0.24f * i) * c;
    list->AddRectFilled(ImVec2(x, top - 0.05f * d), ImVec2(x + 0.12f * c, top + 0.1f * d), vui_u32(t.accent),
                        0.03f * c);
  }
  list->AddRectFilled(ImVec2(left + 0.16f * c, top + 0.3f * d), ImVec2(right - 0.16f * c, bottom - 0.16f * d),
                      vui_u32(t.panel), 0.04f * c);
  ImGui::Dummy(ImVec2(b, height));
}

void vui_status_mark(bool ok, const vui_theme& theme) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float s = ImGui::GetTextLineHeight();
  const float x = at.x;
  const float ym = at.y + s * 0.5f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (ok) {
    const ImVec2 points[3] = {ImVec2(x + 0.16f * s, ym), ImVec2(x + 0.4f * s, ym + 0.26f * s),
                              ImVec2(x + 0.84f * s, ym - 0.26f * s)};
    // Flag 0 leaves the line open; a closed one would join the last point to the first and make a
    // triangle.
    list->AddPolyline(points, 3, vui_u32(theme.ok), 0, 2.0f);
  } else {
    const ImU32 color = vui_u32(theme.warn);
    list->AddLine(ImVec2(x + 0.22f * s, ym - 0.24f * s), ImVec2(x + 0.78f * s, ym + 0.24f * s), color, 2.0f);
    list->AddLine(ImVec2(x + 0.78f * s, ym - 0.24f * s), ImVec2(x + 0.22f * s, ym + 0.24f * s), color, 2.0f);
  }
  ImGui::Dummy(ImVec2(s, s));
}

void vui_table_row(const char* label, const char* value, const vui_theme& theme, bool show_mark, bool ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(theme.text_muted));
  ImGui::TextUnformatted(vui_str_or_empty(label));
  ImGui::PopStyleColor();
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(vui_str_or_empty(value));
  // TableSetColumnIndex returns false when the column is not visible, which skips the mark.
  // Callers that pass show_mark need a table with at least three columns.
  if (show_mark && ImGui::TableSetColumnIndex(2)) vui_status_mark(ok, theme);
}

void vui_input_text_styled(const char* label, char* buffer, size_t buffer_size, const vui_theme& theme) {
  // One darkened colour serves the normal, hovered and active states, so the field does not react
  // like an editable one. Text can still be selected and copied.
  const ImVec4 frame(theme.field.r * 0.65f, theme.field.g * 0.65f, theme.field.b * 0.65f, theme.field.a);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(theme.text_muted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::InputText(label, buffer, buffer_size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

std::string vui_text_fit_left(const char* text, float max_width) {
  const std::string whole = vui_str_or_empty(text);
  if (ImGui::CalcTextSize(whole.c_str()).x <= max_width) return whole;
  // Cuts are tried from the left, so the first one that fits keeps the most text. The search
  // starts at 1 because the whole text has already failed.
  for (size_t i = 1; i < whole.size(); ++i) {
    // Only character starts: a tail never begins inside a UTF-8 sequence.
    if ((static_cast<unsigned char>(whole[i]) & 0xC0) == 0x80) continue;
    std::string candidate = std::string(kEllipsis) + whole.substr(i);
    // Overlong tails are skipped before the costlier measuring: in a 1000 byte text, cuts before
    // byte 684 are never measured.
    if (candidate.size() > kMaxFitBytes) continue;
    if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) return candidate;
  }
  // Reached when not even the last character fits; the ellipsis itself may be wider than
  // max_width.
  return kEllipsis;
}

// GetColorU32 also multiplies by the style's global alpha, so the result follows the window's
// fading.
ImU32 vui_color_scale_alpha(const ImVec4& color, float factor) {
  return ImGui::GetColorU32(ImVec4(color.x, color.y, color.z, color.w * factor));
}

// Call it before submitting the item: a 20 pixel item in a 30 pixel line moves down 5, and an item
// taller than the line moves up.
void vui_center_vertically(float line_height, float item_height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (line_height - item_height) * 0.5f));
}

std::string vui_str_lower(const std::string& text) {
  std::string out = text;
  // tolower is undefined for negative values other than EOF, so each char is made unsigned first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The lead byte tells the length and each following byte carries six bits: 0x20AC becomes E2 82
// AC. The caller provides room for up to four bytes.
int32_t vui_utf8_encode(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void vui_row_label(const char* text, const vui_theme& theme, float column_width) {
  const float start = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(theme.text_muted));
  ImGui::TextUnformatted(vui_str_or_empty(text));
  ImGui::PopStyleColor();
  if (column_width > 0.0f) {
    // SameLine counts from the window's left side, as GetCursorPosX does, so the label's start
    // must be added. A label longer than column_width is overlapped by the control.
    ImGui::SameLine(start + column_width);
  } else {
    ImGui::SameLine();
  }
}

void vui_row_label_width(const char* text, const vui_theme& theme, float control_width) {
  const float start = ImGui::GetCursorPosX();
  // Must be read before the label is submitted, while the cursor still stands at the row's start.
  const float available = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(theme.text_muted));
  ImGui::TextUnformatted(vui_str_or_empty(text));
  ImGui::PopStyleColor();
  const float label_end = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x;
  // With 300 pixels available and a 120 pixel control, the control starts at 180. A label ending
  // at 208 wins instead, so the two never overlap but the control passes the right edge.
  ImGui::SameLine(start + std::max(label_end, available - control_width));
}
