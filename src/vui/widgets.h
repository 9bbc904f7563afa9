// The launcher's drawing pieces over Dear ImGui: section header, card button, pictures, status mark, table
// rows, read-only field, text fitting, and the small text and colour helpers. All draw with the current
// theme.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "vui/theme.h"
#include "vui/vui_internal.h"

// A section title: the heading bar and the letter-spaced title.
void vui_section_header(const char* title);
// The large accent button; true only when clicked and enabled.
bool vui_card_button(const char* id, const char* label, ImVec2 size, bool enabled, bool with_arrow);
// The box art at the given height and at most the given width, or the drawn cartridge placeholder.
void vui_box_art(const vui_texture& texture, float height, float max_width);
// A picture scaled into width x height keeping its shape; without one an empty space of that size.
void vui_image_fit(const vui_texture& texture, float width, float height);
void vui_draw_glow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const vui_color& color,
                   float strength, int32_t layers);
// A check mark (ok) or a cross in a square one text line high.
void vui_status_mark(bool ok, const vui_theme& theme);
void vui_table_row(const char* label, const char* value, const vui_theme& theme, bool show_mark, bool ok);
void vui_input_text_styled(const char* label, char* buffer, size_t buffer_size, const vui_theme& theme);
// The text when it fits into max_width, else its longest tail after an ellipsis that fits, else the ellipsis.
// A cut never falls inside a UTF-8 character.
std::string vui_text_fit_left(const char* text, float max_width);
ImU32 vui_color_scale_alpha(const ImVec4& color, float factor);
void vui_center_vertically(float line_height, float item_height);
std::string vui_str_lower(const std::string& text);
// UTF-8 bytes of a code point (1..4); no terminator.
int32_t vui_utf8_encode(uint32_t code_point, char* out);

// A row label in the label colour, aligned to the frame padding; the cursor then goes column_width past the
// label's start (one spacing after the label for 0).
void vui_row_label(const char* text, const vui_theme& theme, float column_width);
// A row label, and the cursor placed so that a control of the given width ends at the right edge.
void vui_row_label_width(const char* text, const vui_theme& theme, float control_width);
