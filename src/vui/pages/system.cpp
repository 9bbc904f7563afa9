// The SYSTEM section: the BIOS the title needs.
#include <algorithm>
#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

// Shows which BIOS is in use and offers buttons to browse for one or drop the selection. The text
// is the chosen path when there is one, otherwise a fallback that depends on the profile, and the
// section draws it muted to tell the two apart. Changes go through vui_pick_bios and
// vui_bios_select; the section itself writes no settings.
const char* vui_bios_line_text(const vui_model* m) {
  if (m->settings.bios_path[0]) return m->settings.bios_path;
  const bool gba = m->profile && std::strcmp(m->profile->id, "gba") == 0;
  return gba ? "Retail GBA BIOS required" : "OpenBIOS";
}

void vui_section_system(vui_model* m, const vui_theme& t) {
  vui_section_header("SYSTEM");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, 8.0f));
  const bool gba = m->profile && std::strcmp(m->profile->id, "gba") == 0;
  const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
  const bool selected = m->settings.bios_path[0] != 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("BIOS");
  ImGui::SameLine();
  const float path_x = ImGui::GetCursorPosX();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Keeps the 96 px Browse button and its gap free, with at least 50 px for the path.
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - spacing);
  const char* shown = vui_bios_line_text(m);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(selected ? t.text : t.text_muted));
  ImGui::TextUnformatted(vui_text_fit_left(shown, room).c_str());
  ImGui::PopStyleColor();
  // The row may show a shortened path, so the tooltip carries the full one.
  if (selected) vui_compat::item_tooltip(m->settings.bios_path);
  ImGui::SameLine(std::max(path_x, ImGui::GetWindowContentRegionMax().x - 96.0f));
  if (ImGui::Button("Browse##bios", ImVec2(96.0f, 34.0f))) vui_pick_bios(m);
  // On psx this row stays visible with its button disabled; other profiles get it once a BIOS is
  // selected.
  if (psx || selected) {
    ImGui::SetCursorPosX(path_x);
    if (psx) {
      ImGui::BeginDisabled(!selected);
      if (ImGui::Button("Use OpenBIOS")) vui_bios_select(m, "");
      ImGui::EndDisabled();
      vui_compat::item_tooltip(selected ? "Switch to bundled OpenBIOS (no rebuild)."
                                        : "OpenBIOS is already selected.");
    } else {
      if (ImGui::Button("Clear##bios")) vui_bios_select(m, "");
      vui_compat::item_tooltip(
          gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
              : "Stop using this BIOS and go back to the one included with this build.");
    }
  }
  // Balances the push at the top, so an early return must not be added between them.
  ImGui::PopStyleVar();
}
