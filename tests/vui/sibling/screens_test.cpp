// The screens of hosts for other consoles in window-less ImGui frames, with the fake media host: rows are
// found by their ImGui ids, clicked, and the model and the host's calls checked. No display is named, so a
// picker opens the built-in browser, which the test answers.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/imgui_frames.h"
#include "support/stub_dialog.h"
#include "vui/pages/pages.h"
#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

class SiblingScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    vui_theme_default_colors(&theme_);
    vui_set_current_theme(&theme_);
    vui_builtin_picker_finish(nullptr);
  }
  void TearDown() override {
    vui_builtin_picker_finish(nullptr);
    vui_set_current_theme(nullptr);
  }

  void frame(const std::function<void()>& body) {
    ui_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 840));
      ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    });
  }

  // The window whose name holds the fragment ("/mcp0_" for the child "mcp0").
  static ImGuiWindow* window_named(const char* fragment) {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::strstr(w->Name, fragment)) return w;
    }
    return nullptr;
  }

  // The id of a labelled item in a window, under an optional integer id pushed first.
  static ImGuiID item_id(ImGuiWindow* w, const char* label, std::optional<int> pushed = std::nullopt) {
    ImGuiID seed = w->ID;
    if (pushed) {
      const int n = *pushed;
      seed = ImHashData(&n, sizeof n, seed);
    }
    return ImHashStr(label, 0, seed);
  }

  // Moves the mouse over the window until the item is hovered; false when it never is.
  bool find(const std::function<void()>& body, const char* fragment, const char* label,
            std::optional<int> pushed, ImVec2* at) {
    // Children as tall as their content take their height over a few frames.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    for (int i = 0; i < 4; ++i) frame(body);
    ImGuiWindow* w = window_named(fragment);
    if (!w) return false;
    const ImGuiID id = item_id(w, label, pushed);
    const ImRect rect = w->Rect();
    for (float y = rect.Min.y + 2.0f; y < rect.Max.y; y += 6.0f) {
      for (float x = rect.Min.x + 2.0f; x < rect.Max.x; x += 12.0f) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        frame(body);
        if (GImGui->HoveredId == id) {
          *at = ImVec2(x, y);
          return true;
        }
      }
    }
    return false;
  }

  // Finds the item and clicks it; false when it is not there.
  bool click(const std::function<void()>& body, const char* fragment, const char* label,
             std::optional<int> pushed = std::nullopt) {
    ImVec2 at;
    if (!find(body, fragment, label, pushed, &at)) return false;
    ui_.click(at);
    for (int i = 0; i < 3; ++i) frame(body);
    // Away from every row, so that nothing stays hovered.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    for (int i = 0; i < 30; ++i) frame(body);
    return true;
  }

  // The built-in browser's request, answered with a path.
  std::string answer_picker(const std::string& path) {
    vui_builtin_picker_state& state = vui_builtin_picker_state_get();
    if (!state.open) return "(no picker)";
    const std::string title = state.title;
    vui_builtin_picker_finish(path.c_str());
    return title;
  }

  test_support::ScopedEnvValue no_display_{"DISPLAY", nullptr};
  test_support::ScopedEnvValue no_wayland_{"WAYLAND_DISPLAY", nullptr};
  test_support::ImGuiFrames ui_;
  vui_theme theme_{};
  test_support::TempFolder dir_{"tessarine-vui-sibling"};
  test_support::FakeMediaHost host_;
};

TEST_F(SiblingScreens, MemoryCardSlotsToggleBrowseAndCreate) {
  vui_host_desc desc = host_.desc("psx");
  host_.memcard.valid = 1;
  host_.memcard.blocks[2] = 1;
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  auto body = [&] { vui_section_draw("save", model, theme_); };
  frame(body);
  ASSERT_NE(window_named("/mcp0_"), nullptr);
  ASSERT_NE(window_named("/mcp1_"), nullptr);
  EXPECT_EQ(host_.memcard_calls, 0);  // no card has a path yet

  ASSERT_TRUE(click(body, "/mcp1_", "Enabled", 1));
  EXPECT_EQ(model->settings.memcard_enabled[1], 1);
  EXPECT_EQ(model->settings.memcard_enabled[0], 0);

  ASSERT_TRUE(click(body, "/mcp0_", "Browse", 0));
  EXPECT_EQ(answer_picker("/cards/one.mcd"), "Select memory card image");
  EXPECT_STREQ(model->settings.memcard_paths[0], "/cards/one.mcd");
  EXPECT_EQ(host_.memcard_calls, 1);
  EXPECT_EQ(vui_memcard_blocks_used(model, 0), 1);

  const std::string card = dir_.file("new.mcd");
  ASSERT_TRUE(click(body, "/mcp1_", "New", 1));
  EXPECT_EQ(answer_picker(card), "Create new memory card");
  EXPECT_EQ(fs::file_size(card), 131072u);
  EXPECT_EQ(model->sibling.memcard_fresh[1], 1);
  EXPECT_EQ(host_.memcard_calls, 2);
  EXPECT_EQ(host_.memcard_paths.back(), card);
}

TEST_F(SiblingScreens, OtherTitlesShowTheBatterySaveRowsInTheSaveSection) {
  vui_host_desc desc = host_.desc("snes");
  const std::string save = dir_.file("game.srm");
  desc.save_path = save.c_str();
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  auto body = [&] { vui_section_draw("save", model, theme_); };
  frame(body);
  EXPECT_EQ(window_named("/mcp0_"), nullptr);
  ASSERT_NE(window_named("/save_"), nullptr);
  ASSERT_TRUE(click(body, "/save_", "Import##save"));
  EXPECT_EQ(answer_picker("/nowhere/x.srm"), "Import SRAM save");
  EXPECT_EQ(host_.memcard_calls, 0);
}

TEST_F(SiblingScreens, InputSectionSwitchesMultitapAndStylus) {
  vui_host_desc desc = host_.desc("psx");
  desc.players = 4;
  desc.offer_stylus = 1;
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  auto body = [&] { vui_section_draw("input", model, theme_); };
  frame(body);
  ASSERT_TRUE(click(body, "/input_", "Multitap"));
  EXPECT_EQ(model->settings.multitap, 1);
  EXPECT_EQ(vui_seat_count(model), 4);
  ASSERT_TRUE(click(body, "/input_", "Multitap analog (hack)"));
  EXPECT_EQ(model->settings.multitap_analog, 1);
  ASSERT_TRUE(click(body, "/input_", "Virtual Stylus"));
  EXPECT_EQ(model->settings.stylus, -1);

  // A two-player title without the stylus has no multitap rows.
  vui_host_desc two = host_.desc("psx");
  auto plain = test_support::make_model(&two);
  vui_model* p = plain.get();
  auto plain_body = [&] { vui_section_draw("input", p, theme_); };
  frame(plain_body);
  ImVec2 at;
  EXPECT_FALSE(find(plain_body, "/input_", "Multitap", std::nullopt, &at));
}

TEST_F(SiblingScreens, TransferPakCardInsertsAndRemovesACartridge) {
  vui_host_desc desc = host_.desc("n64");
  desc.players = 2;
  std::strcpy(host_.tpak.title, "POKEMON BLUE");
  vui_settings s = {};
  s.pak_kind[1] = 1;
  auto m = test_support::make_model(&desc, &s);
  vui_model* model = m.get();
  auto body = [&] { vui_section_draw("tpak", model, theme_); };
  frame(body);
  EXPECT_EQ(window_named("/pak0_"), nullptr);  // port 1 has no pak
  ASSERT_NE(window_named("/pak1_"), nullptr);

  ASSERT_TRUE(click(body, "/pak1_", "Insert cartridge...", 1));
  EXPECT_EQ(answer_picker("/gb/blue.gb"), "Select Game Boy cartridge");
  EXPECT_EQ(host_.tpak_calls, 1);
  EXPECT_TRUE(model->sibling.tpak_loaded[1]);
  for (int i = 0; i < 2; ++i) frame(body);

  ASSERT_TRUE(click(body, "/pak1_", "Browse save...", 1));
  EXPECT_EQ(answer_picker("/gb/blue.srm"), "Select battery save");
  EXPECT_EQ(host_.tpak_saves.back(), "/gb/blue.srm");
  for (int i = 0; i < 2; ++i) frame(body);

  ASSERT_TRUE(click(body, "/pak1_", "Remove", 1));
  EXPECT_STREQ(model->settings.tpak_cart_paths[1], "");
  EXPECT_FALSE(model->sibling.tpak_loaded[1]);
  // The port keeps an empty transfer pak.
  EXPECT_EQ(vui_pak_kind_of_port(model, 1), 1);
  frame(body);
  EXPECT_NE(window_named("/pak1_"), nullptr);
}

TEST_F(SiblingScreens, DiscCardSwitchesTheCurrentDisc) {
  vui_host_desc desc = host_.desc("psx");
  const std::string one = dir_.file("Game (Disc 1).cue");
  const std::string two = dir_.file("Game (Disc 2).cue");
  test_support::write_text(one, "1");
  test_support::write_text(two, "2");
  host_.set_discs(&desc, {one, two});
  host_.disc_verdict.verdict = 3;
  auto m = test_support::make_model(&desc, nullptr, one.c_str());
  vui_model* model = m.get();
  EXPECT_EQ(host_.disc_calls, 1);
  EXPECT_EQ(model->disc_verdict, 3);
  EXPECT_FALSE(vui_play_enabled(model));
  auto body = [&] { vui_card_disc(model, theme_, 400.0f); };
  frame(body);
  ASSERT_TRUE(click(body, "screen", "##disc_selection"));
  host_.disc_verdict.verdict = 1;
  ASSERT_TRUE(click(body, "##Combo_", "Disc 2", 1));
  EXPECT_EQ(model->current_disc, 1);
  EXPECT_STREQ(model->image_path, two.c_str());
  EXPECT_EQ(host_.disc_calls, 2);
  EXPECT_EQ(host_.disc_paths.back(), two);
  EXPECT_EQ(model->settings.disc_number, 2);
  EXPECT_EQ(model->sibling.verdict.verdict, 1);
}

TEST_F(SiblingScreens, SetupStepFindsTheOtherDiscs) {
  vui_host_desc desc = host_.desc("psx");
  const std::string one = dir_.file("Game (Disc 1).cue");
  test_support::write_text(one, "1");
  test_support::write_text(dir_.file("Game (Disc 2).cue"), "2");
  host_.set_discs(&desc, {one, "/elsewhere/Game (Disc 2).cue"});
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  const char* patterns[] = {"*.cue"};
  auto body = [&] { vui_setup_discs(model, theme_, patterns, 1, "Disc (.cue)", "All discs."); };
  frame(body);
  EXPECT_EQ(vui_disc_located_count(model), 1);
  ASSERT_TRUE(click(body, "screen", "Find other discs"));
  EXPECT_STREQ(model->sibling.setup_message, "Located 1 more disc image(s).");
  EXPECT_EQ(vui_disc_located_count(model), 2);

  ASSERT_TRUE(click(body, "/##setup_discs_", "Browse", 0));
  EXPECT_EQ(answer_picker(one), "Select Disc 1 (.cue/.bin/.car/.chd)");
}

// The MSU-1 offer in the game section: either button answers it, and the block goes away.
TEST_F(SiblingScreens, Msu1OfferPatchesOrSkips) {
  const std::string image = dir_.file("game.sfc");
  const std::string patch = dir_.file("msu1.ips");
  const std::vector<uint8_t> rom = test_support::pattern(2048);
  test_support::write_bytes(image, rom);
  test_support::write_bytes(patch, {'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 1, 0xAA, 'E', 'O', 'F'});
  const std::string copy = dir_.file("game.msu1.sfc");
  const struct {
    const char* button;
    bool patched;
  } cases[] = {{"Patch ROM", true}, {"Skip (Play Unpatched)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    fs::remove(copy);
    vui_host_desc desc = host_.desc("snes");
    desc.offer_msu1 = 1;
    desc.msu1_patch = patch.c_str();
    desc.has_expected_crc32 = 1;
    desc.expected_crc32 = vui_crc32(rom.data(), rom.size());
    auto m = test_support::make_model(&desc, nullptr, image.c_str());
    vui_model* model = m.get();
    ASSERT_TRUE(model->msu1_offer);
    auto body = [&] { vui_section_game(model, theme_, false); };
    frame(body);
    ASSERT_NE(window_named("/msu1_patch_block_"), nullptr);
    ASSERT_TRUE(click(body, "/msu1_patch_block_", c.button));
    EXPECT_FALSE(model->msu1_offer);
    EXPECT_EQ(fs::exists(copy), c.patched);
    EXPECT_STREQ(model->image_path, c.patched ? copy.c_str() : image.c_str());
    EXPECT_EQ(model->msu1_declined, !c.patched);
    frame(body);
    EXPECT_EQ(window_named("/msu1_patch_block_"), nullptr);
    // Choosing the image again does not bring the offer back.
    vui_image_select(model, image.c_str());
    EXPECT_FALSE(model->msu1_offer);
  }
}

TEST_F(SiblingScreens, AudioSectionSwitchesMsu1AndPicksItsMusicFolder) {
  vui_host_desc desc = host_.desc("snes");
  desc.offer_msu1 = 1;
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  auto body = [&] { vui_section_audio(model, theme_); };
  ASSERT_TRUE(click(body, "screen", "Enable MSU-1 music"));
  EXPECT_EQ(model->settings.msu1_enabled, 1);
  ASSERT_TRUE(click(body, "screen", "Browse##msu1"));
  EXPECT_EQ(answer_picker(dir_.path().string()), "Select MSU-1 music folder");
  EXPECT_STREQ(model->settings.msu1_dir, dir_.path().string().c_str());

  // A host without MSU-1 has no such rows.
  vui_host_desc plain = host_.desc("snes");
  auto other = test_support::make_model(&plain);
  vui_model* o = other.get();
  ImVec2 at;
  EXPECT_FALSE(
      find([&] { vui_section_audio(o, theme_); }, "screen", "Enable MSU-1 music", std::nullopt, &at));
}

// The password rows: Edit opens the editor with the current text, Save stores a well-formed password into
// the save's record, Cancel and a malformed password change nothing.
TEST_F(SiblingScreens, PasswordRowEditsTheStoredPassword) {
  vui_host_desc desc = host_.desc("snes");
  const std::string save = dir_.file("game.srm");
  desc.save_path = save.c_str();
  desc.password_save_path = save.c_str();
  desc.password_save_label = "Continue code";
  auto m = test_support::make_model(&desc);
  vui_model* model = m.get();
  auto body = [&] { vui_save_rows(model, theme_); };
  EXPECT_STREQ(model->sibling.password_text, "");

  const struct {
    const char* typed;
    const char* confirm;
    const char* stored;
  } cases[] = {
      {"1234-5678-1234", "Save##pw", "1234-5678-1234"},
      {"9999-9999-9999", "Save##pw", "1234-5678-1234"},  // a 9: nothing stored
      {"8888 8888 8888", "Cancel##pw", "1234-5678-1234"},
      {"876543218765", "Save##pw", "8765-4321-8765"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(click(body, "screen", "Edit##pw"));
    ASSERT_TRUE(model->sibling.password_editing);
    EXPECT_STREQ(model->sibling.password_edit, model->sibling.password_text);
    ASSERT_TRUE(click(body, "screen", "##pwedit"));
    // The editor opens with the stored text: cleared first.
    ui_.press(ImGuiKey_End);
    frame(body);
    for (int i = 0; i < 20; ++i) ui_.press(ImGuiKey_Backspace), frame(body), frame(body);
    ui_.type(c.typed);
    frame(body);
    EXPECT_STREQ(model->sibling.password_edit, c.typed);
    ASSERT_TRUE(click(body, "screen", c.confirm));
    EXPECT_FALSE(model->sibling.password_editing);
    EXPECT_STREQ(model->sibling.password_text, c.stored);
  }
  // The record made the save: its row now names the file.
  EXPECT_TRUE(fs::exists(save));
  EXPECT_TRUE(vui_battery_save_present(model));
}

// The dashboard's layouts: the memory cards beside the game section from 820 pixels, under it below; with
// three seats and more the player rows get their own region; the transfer-pak cards in the right column.
TEST_F(SiblingScreens, DashboardPlacesTheSaveAndTransferPakSections) {
  const struct {
    const char* system;
    int players;
    float width;
    const char* left;  // "" for the one-column layout
    const char* rows;  // the player rows' own region, "" for none
    const char* card;  // a card and the region that holds it
    const char* holder;
  } cases[] = {
      {"psx", 2, 1000.0f, "/dash_l_", "", "/mcp0_", "/dash_r_"},
      {"psx", 2, 819.0f, "", "", "/mcp1_", "screen/mcc1_"},
      {"psx", 4, 1000.0f, "/dash_l_", "/dash_ctrl_", "/mcp1_", "/dash_r_"},
      {"n64", 2, 1000.0f, "/dash_l_", "", "/pak0_", "/dash_r_"},
      {"n64", 2, 700.0f, "", "", "/pak0_", "screen/pk0_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + std::to_string(c.players) + " " + std::to_string(c.width));
    vui_host_desc desc = host_.desc(c.system);
    desc.players = c.players;
    desc.max_pak_ports = 4;
    vui_settings s = {};
    s.pak_kind[0] = 1;
    s.multitap = 1;  // four PlayStation seats
    auto m = test_support::make_model(&desc, &s);
    vui_model* model = m.get();
    auto body = [&] { vui_page_dashboard(model, theme_, c.width); };
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_EQ(window_named("/dash_l_") != nullptr, *c.left != '\0');
    EXPECT_EQ(window_named("/dash_ctrl_") != nullptr, *c.rows != '\0');
    ImGuiWindow* card = window_named(c.card);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(std::strstr(card->Name, c.holder), nullptr) << card->Name;
    ASSERT_NE(window_named("/game_"), nullptr);
    // The player rows stand above the cards.
    ImGuiWindow* row = window_named("/player0_");
    ASSERT_NE(row, nullptr);
    EXPECT_LT(row->Pos.y, card->Pos.y);
  }
}

// A disc title's game section: the disc card, and the picker button for the current disc of the set.
TEST_F(SiblingScreens, GameSectionShowsTheDiscCardAndTheDiscPicker) {
  vui_host_desc desc = host_.desc("psx");
  const std::string one = dir_.file("Game (Disc 1).cue");
  const std::string two = dir_.file("Game (Disc 2).cue");
  test_support::write_text(one, "1");
  test_support::write_text(two, "2");
  host_.set_discs(&desc, {one, two});
  host_.disc_verdict.verdict = 1;
  std::strcpy(host_.disc_verdict.serial, "SLUS-00001");
  auto m = test_support::make_model(&desc, nullptr, two.c_str());
  vui_model* model = m.get();
  auto body = [&] { vui_section_game(model, theme_, false); };
  frame(body);
  ImGuiWindow* game = window_named("/game_");
  ASSERT_NE(game, nullptr);
  EXPECT_NE(ImGui::TableFindByID(item_id(game, "verdict_checklist")), nullptr);
  ASSERT_TRUE(click(body, "/game_", "Browse For Disc 2 / SBI"));
  EXPECT_EQ(answer_picker(one), "Select Disc 2");
  // Disc 1's file picked for the current disc switches the set to disc 1.
  EXPECT_EQ(model->current_disc, 0);
  EXPECT_STREQ(model->image_path, one.c_str());
  frame(body);
  ImVec2 at;
  EXPECT_TRUE(find(body, "/game_", "Browse For Disc 1 / SBI", std::nullopt, &at));

  // A single-disc title without an SBI callback: the plain label.
  vui_host_desc single = host_.desc("psx");
  single.sbi_select = nullptr;
  auto plain = test_support::make_model(&single);
  vui_model* p = plain.get();
  EXPECT_TRUE(
      find([&] { vui_section_game(p, theme_, false); }, "/game_", "Browse For Disc", std::nullopt, &at));
}

}  // namespace
