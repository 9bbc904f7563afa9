// The built-in file browser drawn in window-less ImGui frames: typed into, clicked, and answering its request.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/imgui_frames.h"
#include "support/temp_folder.h"
#include "vui/pages/pages.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

class FileBrowserFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    vui_theme_for_system(&theme_, "gba");
    vui_set_current_theme(&theme_);
    vui_builtin_picker_finish(nullptr);
    fs::create_directories(dir_.path() / "sub");
    test_support::write_text(dir_.file("game.gba"), "x");
    test_support::write_text(dir_.file("notes.txt"), "x");
    // The working folder is elsewhere, and holds a file of the same name.
    test_support::write_text(dir_.file("sub/game.gba"), "x");
    before_ = fs::current_path();
    fs::current_path(dir_.path() / "sub");
  }
  void TearDown() override {
    fs::current_path(before_);
    vui_builtin_picker_finish(nullptr);
    vui_set_current_theme(nullptr);
  }

  void open(int32_t kind) {
    vui_picker_request request{};
    request.kind = kind;
    request.patterns = {"*.gba"};
    request.description = "GBA ROM (.gba)";
    request.default_path = dir_.path().string();
    request.completion = [this](const char* path) {
      ++calls_;
      answer_ = path ? std::optional<std::string>(path) : std::nullopt;
    };
    vui_builtin_picker_open(model_.get(), std::move(request));
  }

  // The browser in a window of the test's own; the buttons' row is found from the last item drawn (Cancel).
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 860));
    ImGui::Begin("browser");
    if (vui_builtin_picker_state_get().open) {
      vui_builtin_picker(model_.get(), theme_, false);
      cancel_ = ImGui::GetItemRectMin();
    }
    ImGui::End();
  }
  ImVec2 confirm_button() const {
    return ImVec2(cancel_.x - ImGui::GetStyle().ItemSpacing.x - 90.0f, cancel_.y + 17.0f);
  }
  // Half a second of frames after the click, so that the next one is no double click (whose release
  // presses nothing).
  void click_confirm(test_support::ImGuiFrames& ui) {
    ui.click(confirm_button());
    ui.frames(30, [this] { draw(); });
  }

  test_support::TempFolder dir_{"tessarine-vui-browser"};
  fs::path before_;
  vui_theme theme_{};
  vui_host_desc desc_ = test_support::gba_desc();
  std::unique_ptr<vui_model> model_ = test_support::make_model(&desc_);
  ImVec2 cancel_;
  int calls_ = 0;
  std::optional<std::string> answer_;
};

TEST_F(FileBrowserFrames, BareNameTypedIsAFileOfTheShownFolder) {
  test_support::ImGuiFrames ui;
  open(VUI_PICK_OPEN);
  ui.frames(2, [this] { draw(); });
  // The name field has the focus from the first frame: typing goes there.
  ui.type("game.gba");
  ui.frames(2, [this] { draw(); });
  EXPECT_STREQ(vui_builtin_picker_state_get().name, "game.gba");
  click_confirm(ui);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, dir_.file("game.gba"));
  EXPECT_FALSE(vui_builtin_picker_state_get().open);
}

TEST_F(FileBrowserFrames, SaveOverAnExistingNameArmsOverwrite) {
  test_support::ImGuiFrames ui;
  open(VUI_PICK_SAVE);
  ui.frames(2, [this] { draw(); });
  ui.type("game.gba");
  ui.frames(2, [this] { draw(); });
  click_confirm(ui);
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(vui_builtin_picker_state_get().overwrite_armed);
  EXPECT_STREQ(vui_builtin_picker_state_get().message,
               "That file already exists. Press Overwrite to replace it.");
  // Typing disarms it; two more confirms arm and then save. The confirm took the focus: back to the name.
  vui_builtin_picker_state_get().focus_name = true;
  ui.frames(2, [this] { draw(); });
  ui.type("x");
  ui.frames(2, [this] { draw(); });
  EXPECT_FALSE(vui_builtin_picker_state_get().overwrite_armed);
  ui.press(ImGuiKey_Backspace);
  ui.frames(2, [this] { draw(); });
  EXPECT_STREQ(vui_builtin_picker_state_get().name, "game.gba");
  click_confirm(ui);
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(vui_builtin_picker_state_get().overwrite_armed);
  click_confirm(ui);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, dir_.file("game.gba"));
}

TEST_F(FileBrowserFrames, CancelAnswersNullAndTheModalDraws) {
  test_support::ImGuiFrames ui;
  open(VUI_PICK_FOLDER);
  // The root window's modal holds it when it is not embedded.
  bool modal_open = false;
  ui.frames(3, [&] {
    vui_builtin_picker_modal(model_.get(), theme_);
    modal_open = ImGui::IsPopupOpen("##builtin_picker_modal");
  });
  EXPECT_TRUE(modal_open);
  ui.frames(2, [this] { draw(); });
  ui.click(ImVec2(cancel_.x + 55.0f, cancel_.y + 17.0f));
  ui.frames(3, [this] { draw(); });
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(answer_, std::nullopt);
}

}  // namespace
