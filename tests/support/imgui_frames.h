// A window-less Dear ImGui context for drawing launcher pieces frame by frame: a font atlas built but never
// uploaded, keys held for one frame, text typed and the mouse clicked by position.
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

namespace test_support {

class ImGuiFrames {
 public:
  explicit ImGuiFrames(ImVec2 display = ImVec2(1100.0f, 880.0f)) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  }
  ~ImGuiFrames() { ImGui::DestroyContext(context_); }
  ImGuiFrames(const ImGuiFrames&) = delete;
  ImGuiFrames& operator=(const ImGuiFrames&) = delete;

  // One frame: the held keys and mouse button are released on the frame after the one they were pressed in.
  void frame(const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    for (int key : held_) io.KeysDown[key] = false;
    held_.clear();
    if (release_mouse_) {
      release_mouse_ = false;
      io.MouseDown[0] = false;
    } else if (io.MouseDown[0]) {
      release_mouse_ = true;
    }
  }
  void frames(int count, const std::function<void()>& draw) {
    for (int i = 0; i < count; ++i) frame(draw);
  }
  void press(ImGuiKey key) {
    ImGui::GetIO().KeysDown[key] = true;
    held_.push_back(key);
  }
  void type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = true;
  }

 private:
  ImGuiContext* context_ = nullptr;
  std::vector<int> held_;
  bool release_mouse_ = false;
};

}  // namespace test_support
