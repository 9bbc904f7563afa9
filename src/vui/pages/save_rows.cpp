// The save rows of the game section: the game password with its editor, then the battery save's name,
// "Import" and "Clear".
#include <algorithm>
#include <cstdio>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

// Draws the save area of the game section: a password line that switches between display and
// editing, then the battery save's file name with its buttons. Either part appears only when the
// host gives a path for it. The editing flag and the edit buffer live in the model's sibling
// state, so an edit lasts across frames and reaches the stored password only through Save.
constexpr const char* kEllipsis = "\xE2\x80\xA6";
// Room kept for a pair of buttons, Save and Cancel or Import and Clear. It is a fixed figure, not
// measured from the labels, so longer labels need a larger one.
constexpr float kButtonsWidth = 168.0f;

std::string file_name(const char* path) {
  const std::string whole = vui_str_or_empty(path);
  // Both separators count, so "saves\slot/game.srm" gives "game.srm". A path without one is
  // returned whole.
  const size_t cut = whole.find_last_of("/\\");
  return cut == std::string::npos ? whole : whole.substr(cut + 1);
}

// The text, or its longest head with an ellipsis that fits; the ellipsis alone when nothing does.
std::string fit_right(const std::string& text, float max_width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= max_width) return text;
  std::string head = text;
  while (!head.empty()) {
    // One whole character off the end: its continuation bytes, then its first byte.
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) head.pop_back();
    if (!head.empty()) head.pop_back();
    const std::string candidate = head + kEllipsis;
    if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) return candidate;
  }
  // Reached when even the lone ellipsis is too wide, so the result can exceed max_width.
  return kEllipsis;
}

bool given(const char* text) {
  return text && *text;
}

void password_rows(vui_model* m, const vui_theme& t) {
  const vui_host_desc& h = m->host;
  vui_sibling& s = m->sibling;
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* label = given(h.password_save_label) ? h.password_save_label
                      : given(h.password_label)    ? h.password_label
                                                   : "Password";
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  if (s.password_editing) {
    ImGui::SetNextItemWidth(
        std::max(ImGui::GetContentRegionAvail().x - kButtonsWidth - 2.0f * style.ItemSpacing.x, 80.0f));
    // Typing changes only the edit buffer, so Cancel has nothing to restore.
    ImGui::InputText("##pwedit", s.password_edit, sizeof s.password_edit);
    ImGui::SameLine();
    if (ImGui::Button("Save##pw")) {
      vui_password_store(m, s.password_edit);
      s.password_editing = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel##pw")) s.password_editing = false;
    return;
  }
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  if (s.password_text[0]) {
    ImGui::TextUnformatted(s.password_text);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextUnformatted("(Not set)");
    ImGui::PopStyleColor();
  }
  const float edit_width = ImGui::CalcTextSize("Edit").x + 2.0f * style.FramePadding.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - edit_width));
  if (ImGui::Button("Edit##pw")) {
    // Every edit starts from the current password, which replaces what a cancelled edit left
    // behind; snprintf cuts it to the buffer.
    std::snprintf(s.password_edit, sizeof s.password_edit, "%s", s.password_text);
    s.password_editing = true;
  }
}

}  // namespace

void vui_save_rows(vui_model* m, const vui_theme& t) {
  if (given(m->host.password_save_path) || given(m->host.password_text_path)) {
    password_rows(m, t);
    if (!given(m->host.save_path)) return;
  }
  if (!given(m->host.save_path)) return;
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_x = ImGui::GetCursorPosX();
  const float right = row_x + ImGui::GetContentRegionAvail().x;
  vui_row_label("Save", t, 76.0f);
  // Read once, so the name and the Clear button agree within the frame. Import stays available
  // without a save.
  const bool present = vui_battery_save_present(m);
  if (present) {
    // With a right edge of 500, the cursor at 84 and spacings of 8 and 4, the name gets 500 - 84 -
    // 168 - 8 - 4 = 236 pixels. A narrow section gives 0, not a negative width.
    const float room = std::max(0.0f, right - ImGui::GetCursorPosX() - kButtonsWidth - style.ItemSpacing.x -
                                          style.ItemInnerSpacing.x);
    ImGui::TextUnformatted(fit_right(file_name(m->host.save_path), room).c_str());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextUnformatted("no save yet");
    ImGui::PopStyleColor();
  }
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - kButtonsWidth - style.ItemSpacing.x));
  if (ImGui::Button("Import##save")) {
    vui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                  [m](const char* path) {
                    if (path) vui_battery_save_import(m, path);
                  });
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!present);
  if (ImGui::Button("Clear##save")) vui_battery_save_clear(m);
  ImGui::EndDisabled();
}
