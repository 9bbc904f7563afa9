// The SOLAR SENSOR section: live sunlight by postal code and country, or a fixed level.
#include <algorithm>
#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

// One edited text of the section: its buffer and whether it is being edited.
struct SolarEdit {
  // Room for 15 characters and the terminator. The capacity passed in an EditRow must not exceed
  // this size, since edit_row uses it as the limit for this buffer.
  char buffer[16];
  bool editing;
};
// Kept outside the functions because the section is redrawn each frame and half-typed text has to
// survive between frames.
SolarEdit g_postal = {};
SolarEdit g_country = {};

struct EditRow {
  const char* label;
  const char* input_id;
  // Size of the settings field being edited. It limits both the copy into the buffer and the
  // typing, so the text cannot outgrow the field it is stored in.
  size_t capacity;
  float min_width;
  const char* save_id;
  const char* cancel_id;
  const char* edit_id;
};

// Shows the stored text with an Edit button, or the input with Save and Cancel. The stored text
// changes through the store callback alone.
void edit_row(vui_model* m, const vui_theme& t, const EditRow& row, SolarEdit* edit, const char* stored,
              const char* unset, void (*store)(vui_model*, const char*)) {
  vui_row_label(row.label, t, 0.0f);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (edit->editing) {
    // Leaves room for two 78 px buttons and the gaps before them: 400 px with spacing 8 gives an
    // input of 400 - 156 - 16 = 228 px.
    ImGui::SetNextItemWidth(
        std::max(row.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * spacing));
    const bool entered =
        ImGui::InputText(row.input_id, edit->buffer, row.capacity, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool save = ImGui::Button(row.save_id, ImVec2(78.0f, 28.0f));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(row.cancel_id, ImVec2(78.0f, 28.0f));
    // Enter counts as Save. Cancel just leaves editing; the abandoned buffer is refilled at the
    // next Edit.
    if (entered || save) {
      store(m, edit->buffer);
      edit->editing = false;
    } else if (cancel) {
      edit->editing = false;
    }
    return;
  }
  if (stored[0]) {
    ImGui::TextUnformatted(stored);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextUnformatted(unset);
    ImGui::PopStyleColor();
  }
  ImGui::SameLine();
  if (ImGui::Button(row.edit_id)) {
    tessarine::vui::copy_text_cut(edit->buffer, row.capacity, stored);
    edit->editing = true;
  }
}

}  // namespace

void vui_section_solar(vui_model* m, const vui_theme& t) {
  vui_section_header("SOLAR SENSOR");
  vui_settings& s = m->settings;
  vui_row_label("Light source", t, 0.0f);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Right-aligns the two 96 px buttons, but never moves left of the cursor.
  ImGui::SameLine(
      std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 2.0f * 96.0f - spacing));
  const bool fixed = s.solar_fixed != 0;
  if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96.0f, 28.0f))) vui_solar_set_fixed(m, 0);
  vui_compat::item_tooltip("Read the current sunlight where you are.");
  ImGui::SameLine();
  if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96.0f, 28.0f))) vui_solar_set_fixed(m, 1);
  vui_compat::item_tooltip("Hold a chosen level. Makes no network request.");
  // Reads the setting again instead of the earlier copy, so a change made by the buttons above
  // shows in this same frame.
  if (s.solar_fixed) {
    vui_row_label("Level", t, 0.0f);
    // The slider works on a copy, and the setter is called when the value moves.
    int level = s.solar_level;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8", ImGuiSliderFlags_AlwaysClamp)) {
      vui_solar_set_level(m, level);
    }
    return;
  }
  edit_row(m, t, {"Postal code", "##solarzip", sizeof s.solar_postal_code, 80.0f, "Save", "Cancel", "Edit"},
           &g_postal, s.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)",
           vui_solar_set_postal_code);
  // The text after ## is not displayed but is part of the ImGui id, which keeps these buttons
  // apart from the postal code's.
  edit_row(m, t,
           {"Country", "##solarcc", sizeof s.solar_country, 60.0f, "Save##cc", "Cancel##cc", "Edit##cc"},
           &g_country, s.solar_country, "us", vui_solar_set_country);
  vui_row_label("Full sun", t, 0.0f);
  // Zero or less counts as unset and shows 900; nothing is stored until the slider is moved.
  int full_sun = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::SliderInt("##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2",
                       ImGuiSliderFlags_AlwaysClamp)) {
    vui_solar_set_full_sun(m, full_sun);
  }
  vui_compat::item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}
