// What the launcher needs from Dear ImGui that version 1.86 (Debian's) does not have, built from what it has.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "platform/spawn.h"

namespace vui_compat {

// The header and the library agree (version text and the sizes of the shared records).
inline bool check_version() {
  return ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle),
                                               sizeof(ImVec2), sizeof(ImVec4), sizeof(ImDrawVert),
                                               sizeof(ImDrawIdx));
}

// Fonts rasterised at size x density and drawn at 1 / density: sharp glyphs on a scaled window without the
// rasteriser density of later versions.
inline ImFont* add_font_file(ImFontAtlas* atlas, const char* path, float size, float density,
                             ImFontConfig* config, const ImWchar* ranges) {
  ImGui::GetIO().FontGlobalScale = 1.0f / density;
  return atlas->AddFontFromFileTTF(path, size * density, config, ranges);
}
inline ImFont* add_default_font(ImFontAtlas* atlas, float size, float density, ImFontConfig* config) {
  ImGui::GetIO().FontGlobalScale = 1.0f / density;
  config->SizePixels = size * density;
  return atlas->AddFontDefault(config);
}

// A child window as tall as its content: the height measured at the end of the previous frame (the first
// frame gets a minimal height). Pair with end_child_auto_height.
inline std::vector<ImGuiID>& auto_height_stack() {
  static std::vector<ImGuiID> stack;
  return stack;
}
inline bool begin_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags = 0) {
  const ImGuiID key = ImGui::GetID(id);
  const float height = ImGui::GetStateStorage()->GetFloat(key, 1.0f);
  auto_height_stack().push_back(key);
  return ImGui::BeginChild(id, ImVec2(width, height), border,
                           flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}
inline void end_child_auto_height() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float content = window->DC.CursorMaxPos.y - window->Pos.y + window->WindowPadding.y;
  ImGui::EndChild();
  const ImGuiID key = auto_height_stack().back();
  auto_height_stack().pop_back();
  ImGui::GetStateStorage()->SetFloat(key, content > 1.0f ? content : 1.0f);
}

// A label with a separator line after it.
inline void separator_text(const char* label) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line_y = at.y + ImGui::GetTextLineHeight() * 0.5f;
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, line_y), ImVec2(right, line_y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::NewLine();
}

// A tooltip for the last item, also while it is disabled.
inline void item_tooltip(const char* text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text);
}

// True while the last item holds the navigation cursor and the cursor is shown.
inline bool item_nav_focused() {
  return ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
}

// The navigation cursor's colour slot (later versions call it NavCursor).
inline constexpr ImGuiCol kNavCursorColor = ImGuiCol_NavHighlight;

// Backspace pressed this frame, by the key map of the API before the 1.87 key events (no ImGuiKey_Backspace
// to ask directly, and no gamepad keys: the launcher reads controller buttons from its own events).
inline bool backspace_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Backspace], false);
}

// A text link in the given colour, underlined while hovered; true when clicked.
inline bool link_button(const char* label, ImU32 color) {
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(label, size);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddText(at, color, label, ImGui::FindRenderedTextEnd(label));
  if (ImGui::IsItemHovered()) {
    list->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), color);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

// Opens a folder or a link in the desktop's handler (later versions ask Platform_OpenInShellFn): xdg-open
// with an argument vector, never a shell. Without xdg-open nothing happens.
inline bool open_in_shell(const char* target) {
  if (!target || !*target) return false;
  const std::string opener = tessarine::platform::resolve_executable("xdg-open");
  if (opener.empty()) return false;
  tessarine::platform::ProcessResult result;
  std::string error;
  return tessarine::platform::run_process({opener, target}, "/dev/null", 10000, &result, &error) &&
         result.exit_code == 0;
}

}  // namespace vui_compat
