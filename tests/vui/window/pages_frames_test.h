// Launcher pages drawn in window-less ImGui frames: a window of the test's own, items pressed by their ids
// (ImGui's remote activation), the height a piece takes.
#pragma once

#include <imgui_internal.h>

#include <functional>

#include "support/imgui_frames.h"
#include "vui/pages/pages.h"

namespace test_support {

class PageFrames {
 public:
  PageFrames() {
    vui_theme_for_system(&theme_, "gba");
    vui_set_current_theme(&theme_);
  }
  ~PageFrames() { vui_set_current_theme(nullptr); }
  PageFrames(const PageFrames&) = delete;
  PageFrames& operator=(const PageFrames&) = delete;

  const vui_theme& theme() const { return theme_; }

  // Frames of the piece in a 1100 x 880 window; returns the height the last frame's piece took.
  float draw(const std::function<void()>& piece, int frames = 1) {
    float height = 0.0f;
    ui_.frames(frames, [&] {
      begin();
      const float top = ImGui::GetCursorPosY();
      piece();
      height = ImGui::GetCursorPosY() - top;
      ImGui::End();
    });
    return height;
  }
  // Activates an item of the piece as a press would: its id is asked inside the piece's window.
  void press(const std::function<void()>& piece, const std::function<ImGuiID()>& item) {
    ui_.frame([&] {
      begin();
      ImGui::ActivateItem(item());
      piece();
      ImGui::End();
    });
    draw(piece, 2);
  }
  // The id of a button at the window's level, and of one in a table cell pushed with an int id.
  static ImGuiID id(const char* label) { return ImGui::GetID(label); }
  static ImGuiID cell_id(const char* table, int row, const char* label) {
    ImGui::PushOverrideID(ImGui::GetID(table));
    ImGui::PushID(row);
    const ImGuiID id = ImGui::GetID(label);
    ImGui::PopID();
    ImGui::PopID();
    return id;
  }

 private:
  void begin() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
  }

  vui_theme theme_{};
  ImGuiFrames ui_;
};

}  // namespace test_support
