// View 4: the mods page. This build's host has no mod manager, so it holds the ROM PATCH section alone.
#include <algorithm>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

void vui_section_rom_patch(vui_model* m, const vui_theme& t) {
  if (!m->host.offer_rom_patch) return;
  const vui_settings& s = m->settings;
  if (ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true)) {
    vui_section_header("ROM PATCH");
    bool enabled = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &enabled)) vui_rom_patch_toggle(m);
    const ImVec2 browse(95.0f, 28.0f);
    const ImVec2 clear(70.0f, 28.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(),
                             ImGui::GetWindowContentRegionMax().x - browse.x - spacing - clear.x));
    if (ImGui::Button("Browse...", browse)) vui_pick_rom_patch(m);
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.rom_patch_path[0]);
    if (ImGui::Button("Clear", clear)) vui_rom_patch_clear(m);
    ImGui::EndDisabled();

    if (s.rom_patch_path[0]) {
      ImGui::TextUnformatted(vui_text_fit_left(s.rom_patch_path, 384.0f).c_str());
      vui_compat::item_tooltip(s.rom_patch_path);
    } else {
      ImGui::TextColored(vui_vec4(t.text_muted), "No patch selected");
    }
    const char* note = m->host.rom_patch_note;
    if (note && *note) ImGui::TextWrapped("%s", note);
    if (m->patch_status[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.warn));
      ImGui::TextWrapped("%s", m->patch_status);
      ImGui::PopStyleColor();
    }
  }
  ImGui::EndChild();
}

void vui_page_mods(vui_model* m, const vui_theme& t) {
  if (!m->host.offer_rom_patch) return;
  vui_section_rom_patch(m, t);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
}
