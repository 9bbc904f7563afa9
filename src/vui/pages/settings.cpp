// The settings screen: the profile's sections in one or two columns, HOTKEYS across the bottom.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"

namespace {

// Builds the settings page from the section list held for the model's profile: video first, audio
// and the remaining right-column sections beside or under it, and hotkeys along the bottom when
// the right column has not taken them. Sections are drawn by id through one table, which
// vui_section_draw also opens to other callers. The layout rests on cursor positions saved while
// drawing, so the order of the steps in vui_page_settings matters.
constexpr float kEmptySectionHeight = 240.0f;

struct SectionDraw {
  const char* id;
  void (*draw)(vui_model* model, const vui_theme& theme);
};

// Fits vui_section_game, which takes a third argument, to the table's two-argument signature.
void draw_game(vui_model* m, const vui_theme& t) {
  vui_section_game(m, t, false);
}

// The sections this build draws; others in a profile's lists come with their own builds.
constexpr SectionDraw kSectionDraws[] = {
    {"game", draw_game},
    {"controller", vui_section_draw_controller},
    {"video", vui_section_display},
    {"audio", vui_section_audio},
    {"hotkeys", vui_section_hotkeys},
    {"solar", vui_section_solar},
    {"system", vui_section_system},
    {"controller_config", vui_page_controller_config},
    {"save", vui_section_save},
    {"tpak", vui_section_tpak},
    {"input", vui_section_input},
    {"identity", vui_section_identity},
};

bool settings_has(const vui_model* m, const char* id) {
  for (const vui_section* row : vui_page_sections(m, VUI_PAGE_SETTINGS, -1)) {
    if (std::strcmp(row->id, id) == 0) return true;
  }
  return false;
}

// One sample-rate choice, audio device or language is enough to let the section take its natural
// height.
bool audio_offers_nothing(const vui_model* m) {
  return !m->host.offer_sample_rate && m->host.audio_device_count <= 0 && m->host.language_count <= 0;
}

// A section in its child: as tall as its content, or of a fixed height when it has nothing to offer.
void section_child(const char* child_id, const char* section_id, vui_model* m, const vui_theme& t,
                   float width, bool fixed) {
  if (fixed) {
    // ImGui wants EndChild whatever BeginChild returned, so just the drawing is conditional.
    if (ImGui::BeginChild(child_id, ImVec2(width, kEmptySectionHeight), false))
      vui_section_draw(section_id, m, t);
    ImGui::EndChild();
    return;
  }
  if (vui_compat::begin_child_auto_height(child_id, width, false)) vui_section_draw(section_id, m, t);
  vui_compat::end_child_auto_height();
}

}  // namespace

// A null or unlisted id draws nothing and returns false.
bool vui_section_draw(const char* id, vui_model* m, const vui_theme& t) {
  if (!id) return false;
  for (const SectionDraw& row : kSectionDraws) {
    if (std::strcmp(row.id, id) == 0) {
      row.draw(m, t);
      return true;
    }
  }
  return false;
}

// With spacing 8 and a 200 px label each column needs 200 + 150 + 24 = 374 px: 1000 px gives 496
// and splits, 740 px gives 366 and stays single.
bool vui_settings_use_two_columns(float available_width, float spacing, float widest_label_width) {
  return (available_width - spacing) * 0.5f >= widest_label_width + 150.0f + 3.0f * spacing;
}

void vui_page_settings(vui_model* m, const vui_theme& t) {
  if (m->saving_hint) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextUnformatted("Changes are saved when you press Play or close the launcher.");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(1.0f, t.space_s));
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float available = ImGui::GetContentRegionAvail().x;
  // Measured in the current font, so the switch to two columns follows the text size.
  const float widest = ImGui::CalcTextSize("Affine background smoothing").x;
  const bool two = vui_settings_use_two_columns(available, spacing, widest);
  // Set before the sections are drawn, so one that reads it through the model sees this frame's
  // layout.
  m->settings_two_columns = two;
  const float column = two ? (available - spacing) * 0.5f : available;
  const bool video = settings_has(m, "video");
  const bool audio = settings_has(m, "audio");

  const float top = ImGui::GetCursorPosY();
  const float left_x = ImGui::GetCursorPosX();
  // Starts at the top so that a page without video still has a left edge to compare below.
  float left_bottom = top;
  if (video) {
    section_child("set_l", "video", m, t, column, two && !vui_display_options_offered(m));
    left_bottom = ImGui::GetCursorPosY();
  }
  const float right_x = two ? left_x + column + spacing : left_x;
  // Drawing video moved the cursor down; the right column has to climb back to the saved top.
  if (two) ImGui::SetCursorPos(ImVec2(right_x, top));
  if (audio) {
    if (!two && video) ImGui::Dummy(ImVec2(1.0f, spacing));
    ImGui::SetCursorPosX(right_x);
    section_child("set_r", "audio", m, t, column, two && audio_offers_nothing(m));
  }
  const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
  bool hotkeys_placed = false;
  for (const vui_section* row : vui_page_sections(m, VUI_PAGE_SETTINGS, -1)) {
    // Audio is left out because it has already been drawn above.
    const bool right = row->column == VUI_COLUMN_RIGHT && std::strcmp(row->id, "audio") != 0;
    const bool hotkeys_right = psx && std::strcmp(row->id, "hotkeys") == 0;
    if (!right && !hotkeys_right) continue;
    hotkeys_placed = hotkeys_placed || hotkeys_right;
    // The prefix and terminator leave 33 characters for the section id; snprintf cuts a longer
    // one.
    char child_id[40];
    std::snprintf(child_id, sizeof child_id, "set_r_%s", row->id);
    ImGui::Dummy(ImVec2(1.0f, spacing));
    ImGui::SetCursorPosX(right_x);
    if (audio) {
      section_child(child_id, row->id, m, t, column, false);
    } else {
      vui_section_draw(row->id, m, t);
    }
  }
  const float right_bottom = ImGui::GetCursorPosY();
  // Continues below the taller column: bottoms at 420 and 610 with spacing 8 put the cursor at
  // 618.
  ImGui::SetCursorPos(ImVec2(left_x, std::max(left_bottom, right_bottom) + spacing));
  if (!hotkeys_placed && settings_has(m, "hotkeys")) vui_section_draw("hotkeys", m, t);
}
