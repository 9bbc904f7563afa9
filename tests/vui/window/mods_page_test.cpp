// View 4 without a mods table: the ROM PATCH section when the title offers patches, else nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/vui_test_support.h"

namespace {

// The height the mods page takes in one window-less frame.
float mods_page_height(vui_model* m) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 600);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  vui_theme theme;
  vui_theme_default_colors(&theme);
  vui_set_current_theme(&theme);
  ImGui::NewFrame();
  ImGui::Begin("page");
  // The page's height is the distance the cursor moves. A page that draws nothing leaves it in
  // place, so the difference is exactly 0 and the test can compare without a tolerance.
  const float top = ImGui::GetCursorPosY();
  vui_page_mods(m, theme);
  const float height = ImGui::GetCursorPosY() - top;
  ImGui::End();
  ImGui::EndFrame();
  ImGui::DestroyContext();
  // The theme is a local of this function, so the current-theme pointer is cleared before it goes
  // out of scope.
  vui_set_current_theme(nullptr);
  return height;
}

TEST(VuiModsPage, ShowsTheRomPatchSectionOnlyWhenPatchesAreOffered) {
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  EXPECT_EQ(mods_page_height(m.get()), 0.0f);

  desc.offer_rom_patch = 1;
  desc.rom_patch_note = "Patches change the game; the original image is never written.";
  // The model is made again after the descriptor changes, so the page sees the offer and its note
  // from the start.
  m = test_support::make_model(&desc);
  EXPECT_GE(mods_page_height(m.get()), 170.0f);
  vui_rom_patch_set_path(m.get(), "/patches/fix.ips");
  std::strcpy(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
  EXPECT_GE(mods_page_height(m.get()), 170.0f);
}

}  // namespace
