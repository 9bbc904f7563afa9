// The HOTKEYS section: the title's hotkeys in a table, each with its binding.
#include <algorithm>
#include <cmath>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

// Lays the title's hotkeys out in a table of one to three columns, each cell holding a name and a
// button that shows the binding. Pressing a button starts a capture for that hotkey, and while it
// stays armed the button shows the prompt in the accent color. One name width is measured over all
// rows before the table opens, so the buttons line up within every column.
int32_t vui_hotkey_columns(float available_width) {
  return std::clamp(static_cast<int32_t>(std::floor(available_width / 280.0f)), 1, 3);
}

const char* vui_hotkey_button_label(const vui_model* m, int32_t hotkey) {
  if (hotkey < 0 || hotkey >= kVuiHotkeyCount) return "(unbound)";
  if (vui_capture_hotkey_armed(m, hotkey)) return "[ press... ]";
  return m->hotkey_labels[hotkey][0] ? m->hotkey_labels[hotkey] : "(unbound)";
}

void vui_section_hotkeys(vui_model* m, const vui_theme& t) {
  vui_section_header("HOTKEYS");
  const std::vector<int32_t> rows = vui_hotkey_rows(m);
  float name_width = 0.0f;
  for (const int32_t hotkey : rows)
    name_width = std::max(name_width, ImGui::CalcTextSize(vui_hotkey_label(hotkey)).x);
  const int32_t columns = vui_hotkey_columns(ImGui::GetContentRegionAvail().x);
  if (!ImGui::BeginTable("hk", columns)) return;
  for (const int32_t hotkey : rows) {
    ImGui::TableNextColumn();
    ImGui::PushID(hotkey);
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(vui_hotkey_label(hotkey));
    // SameLine's position counts from the window in a table cell; the cursor is placed in the cell instead.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(start + name_width + 16.0f);
    // Read once before the button, so the color push and pop stay paired even when this click arms
    // the capture.
    const bool armed = vui_capture_hotkey_armed(m, hotkey);
    const char* label = vui_hotkey_button_label(m, hotkey);
    if (armed) ImGui::PushStyleColor(ImGuiCol_Button, vui_vec4(t.accent));
    if (ImGui::Button(label, ImVec2(130.0f, 0.0f))) vui_capture_begin_hotkey(m, hotkey);
    if (armed) ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::EndTable();
}
