// The built-in file browser's window: drawn from its state each frame, in the root window's modal popup.
#include <string>
#include <vector>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

constexpr const char* kModal = "##builtin_picker_modal";

// The finish calls the completion, which may start another request: the popup is closed first.
void close_popup(bool in_own_popup) {
  if (in_own_popup) ImGui::CloseCurrentPopup();
}

void listing(vui_builtin_picker_state& s) {
  std::vector<vui_picker_entry> entries;
  vui_builtin_picker_list(&entries);
  if (!ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true)) {
    ImGui::EndChild();
    return;
  }
  const vui_picker_entry* clicked = nullptr;
  for (const vui_picker_entry& entry : entries) {
    const std::string label = (entry.folder ? "[Folder] " + entry.name : entry.name) + "##" + entry.path;
    const bool selected = !entry.folder && entry.path == s.name;
    if (ImGui::Selectable(label.c_str(), selected) && !clicked) clicked = &entry;
  }
  if (clicked) vui_builtin_picker_click(*clicked);
  ImGui::EndChild();
}

}  // namespace

void vui_builtin_picker(vui_model*, const vui_theme& t, bool in_own_popup) {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  ImGui::TextColored(vui_vec4(t.accent), "%s", s.title);
  ImGui::TextColored(vui_vec4(t.text_muted), "Built-in browser (no desktop file-picker service required)");
  if (!s.description.empty()) ImGui::Text("Showing: %s", s.description.c_str());

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Folder");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    vui_builtin_picker_folder_typed();
  }
  ImGui::SameLine();
  if (ImGui::Button("Up", ImVec2(82.0f, 30.0f))) vui_builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82.0f, 30.0f))) vui_builtin_picker_home();

  listing(s);

  if (s.kind != VUI_PICK_FOLDER) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s.kind == VUI_PICK_SAVE ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (s.focus_name) {
      ImGui::SetKeyboardFocusHere();
      s.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", s.name, sizeof s.name)) vui_builtin_picker_name_edited();
  }
  if (s.message[0]) ImGui::TextColored(vui_vec4(t.warn), "%s", s.message);

  // The label before the press: a confirm may finish the browser and reset its state.
  const std::string confirm = vui_builtin_picker_confirm_label();
  if (ImGui::Button(confirm.c_str(), ImVec2(180.0f, 34.0f))) {
    if (vui_builtin_picker_confirm()) close_popup(in_own_popup);
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(110.0f, 34.0f))) {
    close_popup(in_own_popup);
    vui_builtin_picker_cancel();
  }
}

void vui_builtin_picker_modal(vui_model* m, const vui_theme& t) {
  const vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (!s.open || s.embedded) return;
  if (!ImGui::IsPopupOpen(kModal)) ImGui::OpenPopup(kModal);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(720.0f, 0.0f), ImVec2(720.0f, 1.0e6f));
  if (!ImGui::BeginPopupModal(kModal, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoTitleBar)) {
    return;
  }
  vui_builtin_picker(m, t, true);
  ImGui::EndPopup();
}
