// The netplay views drawn in window-less ImGui frames over the fake host: what the frames call, the model
// state they leave and the popups they open; clicks land on items found by hovering.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

#include "fake_netplay_host.h"
#include "support/imgui_frames.h"
#include "vui/netplay/netplay.h"
#include "vui/vui_test_support.h"
#include "vui/window.h"

namespace {

using test_support::FakeNetplayHost;

ImGuiWindow* window_named_part(const char* part) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::strstr(w->Name, part)) return w;
  }
  return nullptr;
}

class NetplayFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    vui_theme_default_colors(&theme_);
    vui_set_current_theme(&theme_);
    desc_ = test_support::gba_desc();
    desc_.netplay_enabled = 1;
    desc_.netplay = host_.ops();
    desc_.players = 2;
    model_ = test_support::make_model(&desc_);
    std::snprintf(model_->net.files_dir, sizeof model_->net.files_dir, "%s", dir_.path().c_str());
    std::snprintf(model_->settings.player_name, sizeof model_->settings.player_name, "Mika");
    vui_moderation_load(dir_.path().string().c_str());
  }
  void TearDown() override {
    vui_set_current_theme(nullptr);
    vui_moderation_reset();
  }
  void draw() { vui_draw_root(model_.get(), theme_, ImGui::GetIO().DisplaySize.x); }
  void frames(int count) {
    ui_.frames(count, [&] { draw(); });
  }
  // Is the popup drawn after two frames (one to open or close it, one to show the result)?
  bool popup_open(const char* title) {
    frames(2);
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    return window && window->Active;
  }
  // The point over which the item with this id is hovered, found along a vertical line in the window.
  bool find_item(ImGuiWindow* window, ImGuiID id, float x, ImVec2* at) {
    if (!window) return false;
    const float top = window->Pos.y, bottom = window->Pos.y + window->Size.y;
    for (float y = top + 2.0f; y < bottom; y += 4.0f) {
      ImGui::GetIO().MousePos = ImVec2(x, y);
      ui_.frame([&] { draw(); });
      if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id ||
          ImGui::GetCurrentContext()->HoveredId == id) {
        *at = ImVec2(x, y);
        return true;
      }
    }
    return false;
  }
  // Right-clicks along the Player column of the seat table until the player menu opens.
  bool right_click_seat_name() {
    ImGuiWindow* seats = window_named_part("lobby_seats");
    if (!seats) return false;
    ImGuiTable* table = ImGui::TableFindByID(ImHashStr("players", 0, seats->ID));
    if (!table) return false;
    const float x = table->Columns[2].WorkMinX + 6.0f;
    for (float y = seats->Pos.y + 2.0f; y < seats->Pos.y + seats->Size.y; y += 6.0f) {
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = ImVec2(x, y);
      io.MouseDown[1] = true;
      frames(1);
      io.MouseDown[1] = false;
      frames(2);
      if (menu_open()) return true;
    }
    return false;
  }
  // The player menu is the only popup that is not a modal.
  bool menu_open() {
    ImGuiWindow* w = open_popup_window();
    return w && w->Active && !(w->Flags & ImGuiWindowFlags_Modal);
  }
  ImGuiWindow* open_popup_window() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
  }
  // Pressed in one frame, held in the next, released in the third.
  void click(ImVec2 at) {
    ui_.click(at);
    frames(3);
  }

  test_support::TempFolder dir_{"tessarine_netplay_frames"};
  test_support::ImGuiFrames ui_{ImVec2(1100.0f, 880.0f)};
  vui_theme theme_;
  FakeNetplayHost host_;
  vui_host_desc desc_;
  std::unique_ptr<vui_model> model_;
};

TEST_F(NetplayFrames, TheLanCardOpensTheListWhichNeverReachesTheServer) {
  vui_set_view(model_.get(), VUI_VIEW_NETPLAY_MODE);
  frames(2);
  EXPECT_EQ(host_.calls(test_support::kSlotPump), 2) << "once per frame";
  ImGuiWindow* body = window_named_part("/body_");
  ASSERT_NE(body, nullptr);
  const ImGuiID card = ImHashStr("##card", 0, ImHashStr("lan", 0, body->ID));
  ImVec2 at;
  ASSERT_TRUE(find_item(body, card, body->Pos.x + 60.0f, &at));
  click(at);
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBIES);
  EXPECT_EQ(model_->net.mode, 1);

  host_.reset_counts();
  host_.lobbies = {test_support::make_lobby("lan:10.0.0.7:7800", "Kitchen", 1, 2, 0, 3)};
  frames(5);
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 0);
  EXPECT_EQ(host_.calls(test_support::kSlotPump), 5);
  EXPECT_GE(host_.calls(test_support::kSlotLobbyCount), 5);
  EXPECT_GE(host_.calls(test_support::kSlotLobbyAt), 5);
  EXPECT_EQ(host_.last_scope, 1);
  EXPECT_EQ(host_.calls(test_support::kSlotErrorCode), 5);
  EXPECT_STREQ(model_->net.status, "");
}

TEST_F(NetplayFrames, OnlineListShowsTheStatusUntilConnectedAndErrorsOnce) {
  model_->net.mode = 2;
  host_.connect_succeeds = false;
  host_.connecting = true;
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(2);
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 0) << "already connecting";
  EXPECT_STREQ(model_->net.status, "Connecting to lobby server\xE2\x80\xA6");
  host_.connecting = false;
  frames(1);
  EXPECT_STREQ(model_->net.status, "Could not reach lobby server.");
  host_.errors = {"odd_code"};
  frames(1);
  EXPECT_STREQ(model_->net.status, "Lobby error: odd_code");
  EXPECT_EQ(host_.calls(test_support::kSlotClearError), 1);
  EXPECT_EQ(host_.last_scope, 2);
}

TEST_F(NetplayFrames, HostLobbyFormKeepsCreateDisabledForAPortOutOfRange) {
  model_->net.mode = 1;
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(2);
  vui_footer_host_lobby_action(model_.get());
  ASSERT_TRUE(popup_open("Host Lobby"));
  int port = 44000;
  while (!vui_net_port_free(port)) ++port;
  std::snprintf(model_->net.port, sizeof model_->net.port, "%d", port);
  frames(2);
  ImGuiWindow* form = ImGui::FindWindowByName("Host Lobby");
  ASSERT_NE(form, nullptr);
  const ImGuiID create = ImHashStr("Create Lobby", 0, form->ID);
  const float x =
      form->Pos.x + ImGui::GetStyle().WindowPadding.x + 150.0f + ImGui::GetStyle().ItemSpacing.x + 60.0f;
  ImVec2 at;
  ASSERT_TRUE(find_item(form, create, x, &at));

  for (const char* bad : {"70000", "0", "7a"}) {
    std::snprintf(model_->net.port, sizeof model_->net.port, "%s", bad);
    click(at);
    EXPECT_EQ(host_.calls(test_support::kSlotCreate), 0) << bad;
  }
  std::snprintf(model_->net.port, sizeof model_->net.port, "%d", port);
  click(at);
  EXPECT_EQ(host_.calls(test_support::kSlotCreate), 1);
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 0) << "a LAN lobby";
  frames(2);
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBY_ROOM);
  EXPECT_FALSE(popup_open("Host Lobby"));
}

TEST_F(NetplayFrames, FooterFormsOpenTheirPopups) {
  model_->net.mode = 2;
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(1);
  vui_footer_network_settings_action(model_.get());
  EXPECT_TRUE(popup_open("Network Settings"));
  EXPECT_STREQ(model_->net.url_edit, "wss://lobby.example");
  model_->net.settings_open = false;
  frames(1);
  model_->settings.player_name[0] = '\0';
  vui_footer_host_lobby_action(model_.get());
  EXPECT_TRUE(popup_open("Player Name")) << "no name: the name form first";
  EXPECT_FALSE(popup_open("Host Lobby"));
}

TEST_F(NetplayFrames, ARoomShowsWhileInALobbyAndADeclinedSwapRefusesForAWhile) {
  host_.in_lobby = true;
  host_.host = false;
  host_.members = {test_support::make_member(0, "Rin", "a2", 1, 0, 40),
                   test_support::make_member(1, "Mika", "a1", 0, 1, -1)};
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(2);
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBY_ROOM);
  host_.swap_waiting = true;
  host_.swap_seat = 0;
  EXPECT_TRUE(popup_open("Swap seats?"));
  EXPECT_TRUE(host_.swap_answers.empty()) << "the player is asked";
  host_.swap_waiting = false;
  EXPECT_FALSE(popup_open("Swap seats?"));
  // Within the period after "Keep my seat" a new request is refused without asking.
  model_->net.decline_until = ImGui::GetTime() + 30.0;
  host_.swap_waiting = true;
  EXPECT_FALSE(popup_open("Swap seats?"));
  ASSERT_EQ(host_.swap_answers.size(), 1u);
  EXPECT_EQ(host_.swap_answers[0], 0);

  host_.in_lobby = false;
  frames(1);
  vui_net_leave_lobby(model_.get());
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBIES);
  EXPECT_EQ(host_.calls(test_support::kSlotLeave), 1);
}

TEST_F(NetplayFrames, ATableWithOnlyTheListSlotsDrawsTheList) {
  vui_netplay_ops bare = {};
  bare.user = host_.table.user;
  bare.lobby_count = host_.table.lobby_count;
  bare.lobby_at = host_.table.lobby_at;
  desc_.netplay = &bare;
  model_ = test_support::make_model(&desc_);
  std::snprintf(model_->settings.player_name, sizeof model_->settings.player_name, "Mika");
  std::snprintf(model_->net.files_dir, sizeof model_->net.files_dir, "%s", dir_.path().c_str());
  model_->net.mode = 2;
  host_.lobbies = {test_support::make_lobby("id-1", "", 1, 2, 1, -1)};
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(3);
  EXPECT_GE(host_.calls(test_support::kSlotLobbyAt), 3);
  EXPECT_EQ(window_named_part("server_chat"), nullptr);
  EXPECT_EQ(window_named_part("players_online"), nullptr);
  vui_set_view(model_.get(), VUI_VIEW_NETPLAY_MODE);
  frames(2);
  vui_set_view(model_.get(), VUI_VIEW_LOBBY_ROOM);
  frames(2);
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBY_ROOM);
}

TEST_F(NetplayFrames, RightClickingASeatOpensThePlayerMenuWhichBlocks) {
  model_->net.mode = 2;
  host_.connected = true;
  host_.in_lobby = true;
  host_.members = {test_support::make_member(0, "Rin", "acct-rin", 1, 0, 40),
                   test_support::make_member(1, "Mika", "acct-mika", 0, 1, -1)};
  vui_set_view(model_.get(), VUI_VIEW_LOBBY_ROOM);
  frames(2);
  ASSERT_TRUE(right_click_seat_name());
  EXPECT_STREQ(model_->net.menu_name, "Rin");
  EXPECT_STREQ(model_->net.menu_account, "acct-rin");
  ImGuiWindow* menu = open_popup_window();
  ASSERT_NE(menu, nullptr);
  const float x = menu->Pos.x + 20.0f;
  ImVec2 at;
  EXPECT_FALSE(find_item(menu, ImHashStr("Report Message...", 0, menu->ID), x, &at))
      << "a seat row has no message to report";
  ASSERT_TRUE(find_item(menu, ImHashStr("Block Player", 0, menu->ID), x, &at));
  click(at);
  EXPECT_EQ(vui_moderation_state("acct-rin"), 2);
  EXPECT_FALSE(menu_open());

  // The same menu again: Ignore is disabled while blocked, and Block now unblocks.
  ASSERT_TRUE(right_click_seat_name());
  menu = open_popup_window();
  ASSERT_TRUE(find_item(menu, ImHashStr("Block Player", 0, menu->ID), x, &at));
  click(at);
  EXPECT_EQ(vui_moderation_state("acct-rin"), 0);

  // LAN / Direct IP has no accounts to remember: no menu.
  model_->net.mode = 1;
  EXPECT_FALSE(right_click_seat_name());
}

TEST_F(NetplayFrames, ThePlayerMenuOffersReportOnlyForAMessageAndIgnoreOnlyForAnAccount) {
  model_->net.mode = 2;
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(2);
  struct Case {
    const char* account;
    const char* message;
    bool ignore, report;
  };
  const Case cases[] = {
      {"acct-rin", "msg-1", true, true}, {"acct-rin", "", true, false}, {"", "msg-1", false, true}};
  for (const Case& c : cases) {
    std::snprintf(model_->net.menu_name, sizeof model_->net.menu_name, "Rin");
    std::snprintf(model_->net.menu_account, sizeof model_->net.menu_account, "%s", c.account);
    std::snprintf(model_->net.menu_message_id, sizeof model_->net.menu_message_id, "%s", c.message);
    model_->net.menu_requested = true;
    frames(2);
    ImGuiWindow* menu = open_popup_window();
    ASSERT_NE(menu, nullptr);
    const float x = menu->Pos.x + 20.0f;
    ImVec2 at;
    EXPECT_EQ(find_item(menu, ImHashStr("Ignore Player", 0, menu->ID), x, &at), c.ignore) << c.account;
    EXPECT_EQ(find_item(menu, ImHashStr("Report Message...", 0, menu->ID), x, &at), c.report) << c.message;
    ASSERT_TRUE(find_item(menu, ImHashStr("Moderation list...", 0, menu->ID), x, &at));
    if (!c.report) continue;
    ASSERT_TRUE(find_item(menu, ImHashStr("Report Message...", 0, menu->ID), x, &at));
    click(at);
    EXPECT_TRUE(popup_open("Report Message"));
    model_->net.report_open = false;
    frames(2);
  }
}

TEST_F(NetplayFrames, TheReportFormSendsTheReasonCodeAndNoteAndClosesOnSuccess) {
  model_->net.mode = 2;
  vui_set_view(model_.get(), VUI_VIEW_LOBBIES);
  frames(2);
  std::snprintf(model_->net.menu_name, sizeof model_->net.menu_name, "Rin");
  std::snprintf(model_->net.menu_message_id, sizeof model_->net.menu_message_id, "msg-7");
  model_->net.report_reason = 4;
  std::snprintf(model_->net.report_note, sizeof model_->net.report_note, "same link ten times");
  model_->net.report_open = true;
  ASSERT_TRUE(popup_open("Report Message"));
  ImGuiWindow* form = ImGui::FindWindowByName("Report Message");
  ImVec2 at;
  const float x =
      form->Pos.x + ImGui::GetStyle().WindowPadding.x + 120.0f + ImGui::GetStyle().ItemSpacing.x + 40.0f;
  ASSERT_TRUE(find_item(form, ImHashStr("Send Report", 0, form->ID), x, &at));

  host_.report_result = 1;
  click(at);
  EXPECT_STREQ(model_->net.status, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(popup_open("Report Message")) << "a failure keeps the form";
  ASSERT_EQ(host_.report_ids, (std::vector<std::string>{"msg-7"}));
  EXPECT_EQ(host_.report_reason, "spam");
  EXPECT_EQ(host_.report_note, "same link ten times");

  host_.report_result = 0;
  click(at);
  EXPECT_EQ(host_.calls(test_support::kSlotReport), 2);
  EXPECT_STREQ(model_->net.status, "Report sent to the moderation queue.");
  EXPECT_FALSE(popup_open("Report Message"));
}

TEST_F(NetplayFrames, TheSignInViewStartsRetriesAndMovesOnWhenSignedIn) {
  vui_set_view(model_.get(), VUI_VIEW_SIGN_IN);
  frames(2);
  EXPECT_EQ(host_.calls(test_support::kSlotPump), 2) << "once per frame";
  ImGuiWindow* body = window_named_part("/body_");
  ASSERT_NE(body, nullptr);
  const float x = body->Pos.x + ImGui::GetStyle().WindowPadding.x + 40.0f;
  ImVec2 at;
  ASSERT_TRUE(find_item(body, ImHashStr("Sign in with Discord", 0, body->ID), x, &at));
  click(at);
  EXPECT_EQ(host_.calls(test_support::kSlotStartSignIn), 1);
  EXPECT_EQ(host_.sign_in, 1);
  const ImGuiID retry = ImHashStr("Retry Discord Sign In", 0, body->ID);
  EXPECT_FALSE(find_item(body, retry, x, &at)) << "no retry in the first ten seconds";
  model_->net.sign_in_started_at = ImGui::GetTime() - 11.0;
  ASSERT_TRUE(find_item(body, retry, x, &at));
  click(at);
  EXPECT_EQ(host_.calls(test_support::kSlotStartSignIn), 2);
  ImGui::GetIO().MousePos = ImVec2(0.0f, 0.0f);  // off the button it hovered
  frames(2);
  EXPECT_FALSE(find_item(body, retry, x, &at)) << "the retry restarts the clock";

  host_.sign_in = 3;
  host_.sign_in_error = "denied";
  ASSERT_TRUE(find_item(body, ImHashStr("Back", 0, body->ID), x, &at));
  click(at);
  EXPECT_EQ(model_->view, VUI_VIEW_NETPLAY_MODE);

  vui_set_view(model_.get(), VUI_VIEW_SIGN_IN);
  host_.sign_in = 2;
  frames(2);
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBIES);
  EXPECT_EQ(model_->net.mode, 2);
}

TEST_F(NetplayFrames, TheOnlineSectionEditsTheNameAndShowsTheHostsNote) {
  vui_host_desc nds = {};
  vui_host_desc_apply_system("nds", &nds);
  nds.path_file_name = desc_.path_file_name;
  nds.offer_identity = 1;
  nds.identity_text = "Set on the console.";
  model_ = test_support::make_model(&nds);
  frames(6);  // auto-height children settle over a few frames
  ImGuiWindow* section = window_named_part("/identity_");
  ASSERT_NE(section, nullptr) << "the dashboard draws the section";
  ImVec2 at;
  ASSERT_TRUE(find_item(section, ImHashStr("##identity_name", 0, section->ID),
                        section->Pos.x + section->Size.x - 40.0f, &at));
  click(at);
  ui_.type("Sora");
  frames(2);
  EXPECT_STREQ(model_->settings.player_name, "Sora");

  nds.offer_identity = 0;
  model_ = test_support::make_model(&nds);
  frames(2);
  section = window_named_part("/identity_");
  EXPECT_TRUE(section == nullptr || !section->Active) << "no offer, no section";
}

}  // namespace
