// Netplay operations over the fake host: errors, connect, join, create, the match start policy and the
// hand-off of the session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_netplay_host.h"
#include "vui/netplay/netplay.h"
#include "vui/vui_services.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::FakeNetplayHost;

// Occupies UDP ports on the loopback address for as long as the object lives, so a test can make a
// port look busy and free it again by leaving the scope.
struct HeldPorts {
  std::vector<int> fds;
  // A port that cannot be bound is skipped without failing the test. A caller that depends on the
  // port being held here has to compare fds.size() with the number it asked for.
  void hold(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      fds.push_back(fd);
    } else {
      // An unbound socket holds no port, so it is closed at once and left out of fds; the size of
      // fds then equals the number of ports held.
      close(fd);
    }
  }
  // Closing the descriptors releases the ports. Tests that retry the same operation after the
  // inner scope rely on this happening at the closing brace.
  ~HeldPorts() {
    for (int fd : fds) close(fd);
  }
};

// Gives each test its own temporary folder, fake host, descriptor and model. The model reaches the
// fake through the descriptor's operation table, so a test acts on the model and then reads what
// the fake recorded.
class NetplaySession : public ::testing::Test {
 protected:
  // The descriptor is filled in before make_model receives its address. The folder and player name
  // are written afterwards because they live in the model itself.
  void SetUp() override {
    desc_ = test_support::gba_desc();
    desc_.netplay_enabled = 1;
    desc_.netplay = host_.ops();
    desc_.players = 4;
    model_ = test_support::make_model(&desc_);
    // Points the netplay files at the temporary folder, which is where settings_text() later looks
    // for what was saved.
    std::snprintf(model_->net.files_dir, sizeof model_->net.files_dir, "%s", dir_.path().c_str());
    // The moderation list is not part of the model: vui_moderation_set takes no model argument. It
    // is therefore loaded from this test's folder here and reset in TearDown, or blocked ids would
    // leak into the next test.
    vui_moderation_load(dir_.path().string().c_str());
    std::snprintf(model_->settings.player_name, sizeof model_->settings.player_name, "Mika");
  }
  void TearDown() override { vui_moderation_reset(); }
  vui_net_state& net() { return model_->net; }
  // Reads the saved netplay settings back from disk, so a test can check what was written and also
  // what was kept out of the file.
  std::string settings_text() const {
    return test_support::read_text((dir_.path() / "saves" / "netplay" / "network settings").string());
  }

  // The declaration order matters on teardown. Members are destroyed in reverse, so the model goes
  // first, then the descriptor it was built from, then the fake host behind the operation table,
  // and the folder last.
  test_support::TempFolder dir_{"tessarine_net_session"};
  FakeNetplayHost host_;
  vui_host_desc desc_;
  std::unique_ptr<vui_model> model_;
};

TEST_F(NetplaySession, NothingHappensWithoutTheFlagOrTheTable) {
  // The copy keeps the filled operation table and clears just the flag, so a table that is present
  // must not be enough to enable netplay.
  vui_host_desc off = desc_;
  off.netplay_enabled = 0;
  auto m = test_support::make_model(&off);
  vui_net_connect(m.get());
  vui_footer_host_lobby_action(m.get());
  vui_net_start_match(m.get());
  // An error is queued so that vui_net_error_message would have something to fetch if it ignored
  // the flag.
  host_.errors = {"need_players"};
  vui_net_error_message(m.get());
  // Any operation that slipped through to the host shows up as a nonzero count, with the slot
  // number in the failure text. Slot 0 is not part of this check.
  for (int slot = 1; slot < test_support::kSlotCount; ++slot) EXPECT_EQ(host_.calls(slot), 0) << slot;
  EXPECT_EQ(vui_net_ops(m.get()), nullptr);
}

TEST_F(NetplaySession, ErrorCodesShowOnceAndAreCleared) {
  // The first two codes have fixed sentences, an unknown code is shown after "Lobby error: ", and
  // cooldown without a queue error falls back to its own text.
  const struct {
    const char* code;
    const char* status;
  } cases[] = {{"need_players", "Need two players before starting."},
               {"game_mismatch", "This lobby is for a different game."},
               {"mystery_code", "Lobby error: mystery_code"},
               {"cooldown", "Cooldown For Declining"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    host_.errors = {c.code};
    // Cleared so that text left by the previous row cannot satisfy the comparison.
    net().status[0] = '\0';
    vui_net_error_message(model_.get());
    EXPECT_STREQ(net().status, c.status);
    EXPECT_TRUE(host_.errors.empty());
    net().status[0] = '\0';
    // With the host's error already consumed, a second call has to leave the emptied status alone.
    // Otherwise the same message would come back whenever errors are polled.
    vui_net_error_message(model_.get());
    EXPECT_STREQ(net().status, "");
  }
  // The same cooldown code now yields the queue's own explanation, because a queue error is
  // present and takes precedence over the fallback text.
  host_.queue_error = "wait 20 s";
  host_.errors = {"cooldown"};
  vui_net_error_message(model_.get());
  EXPECT_STREQ(net().status, "Matchmaking: wait 20 s");

  // The name codes go to their forms.
  host_.errors = {"name_rejected"};
  // A rejected player name also wipes the stored name, "Mika" until now, so the refused name is
  // not kept in the settings.
  vui_net_error_message(model_.get());
  EXPECT_TRUE(net().name_form_open);
  EXPECT_STREQ(net().name_message, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(model_->settings.player_name, "");
  host_.errors = {"lobby_name_rejected"};
  vui_net_error_message(model_.get());
  EXPECT_TRUE(net().host_open);
  EXPECT_STREQ(net().host_message, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(NetplaySession, ConnectSendsTheNameAndOnlyOnlineModeReachesTheServer) {
  // Mode 2 is the online mode and mode 1 the LAN mode. Both refresh the lobby list, but just the
  // online mode connects to the server.
  net().mode = 2;
  vui_net_connect(model_.get());
  EXPECT_EQ(host_.last_player_name, "Mika");
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 1);
  EXPECT_EQ(host_.calls(test_support::kSlotRefresh), 1);
  EXPECT_TRUE(net().connect_requested);
  vui_net_connect(model_.get());
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 1) << "already connected";

  // A second fake is used so that its counters start at zero and the calls made by the online
  // model above cannot blur the result.
  FakeNetplayHost lan_host;
  vui_host_desc lan_desc = desc_;
  lan_desc.netplay = lan_host.ops();
  auto lan = test_support::make_model(&lan_desc);
  lan->net.mode = 1;
  vui_net_connect(lan.get());
  EXPECT_EQ(lan_host.calls(test_support::kSlotConnect), 0);
  EXPECT_EQ(lan_host.calls(test_support::kSlotRefresh), 1);
  EXPECT_STREQ(lan->net.status, "");
}

TEST_F(NetplaySession, JoinSelectedNeedsAFreeUdpPortAndFollowsTheLanPrefix) {
  // The tests below select by index into this list: 0 is the online room, 1 the LAN room, whose
  // record gives no maximum, and 2 the locked room.
  host_.lobbies = {test_support::make_lobby("id-1", "Online room", 1, 4, 0, 40),
                   test_support::make_lobby("lan:10.0.0.7:7800", "Kitchen", 1, 0, 0, -1),
                   test_support::make_lobby("id-3", "Locked", 1, 2, 1, 10)};
  vui_net_join_selected(model_.get(), nullptr);
  EXPECT_STREQ(net().status, "Select a lobby from the server list.");

  // A null password on a locked lobby opens the prompt instead of calling the host. Passing a
  // password, as done further down with "guess", goes straight to the join.
  net().selected_lobby = 2;
  vui_net_join_selected(model_.get(), nullptr);
  EXPECT_TRUE(net().join_open) << "a locked lobby asks for its password";
  EXPECT_EQ(host_.calls(test_support::kSlotJoin), 0);

  net().selected_lobby = 1;
  {
    HeldPorts held;
    // The range 7778 to 7809 covers 32 ports, which is the whole span the join has to find
    // occupied before it gives up.
    for (int port = 7778; port <= 7809; ++port) held.hold(port);
    // If some other program already has one of these ports, not all 32 can be held here, and the
    // check is skipped rather than failing on a busy machine.
    if (held.fds.size() == 32) {
      vui_net_join_selected(model_.get(), nullptr);
      EXPECT_STREQ(net().status, "No free UDP port near 7778. Try again.");
      EXPECT_EQ(host_.calls(test_support::kSlotJoin), 0);
    }
  }
  // The held ports were released at the end of the block, so the identical call now gets through.
  // The count of exactly one also confirms that the earlier attempts did not reach the host.
  vui_net_join_selected(model_.get(), nullptr);
  ASSERT_EQ(host_.calls(test_support::kSlotJoin), 1);
  EXPECT_EQ(host_.last_join_text, "lan:10.0.0.7:7800");
  // Just the start of the bind text is compared, since the port chosen depends on what is free on
  // the machine.
  EXPECT_EQ(host_.last_bind.rfind("0.0.0.0:7", 0), 0u) << host_.last_bind;
  EXPECT_TRUE(net().direct_lobby);
  // The host receives the full "lan:" text, while the address shown in the room has the prefix
  // removed.
  EXPECT_STREQ(net().room_address, "10.0.0.7:7800");
  EXPECT_EQ(net().lobby_max, vui_net_player_limit(model_.get()))
      << "no max in the record: the title's players";
  EXPECT_EQ(model_->view, VUI_VIEW_LOBBY_ROOM);

  net().selected_lobby = 0;
  // The host's negative results choose the message: -3 means nothing answered at the address and
  // -2 means the password was wrong.
  host_.join_result = -3;
  vui_net_join_selected(model_.get(), nullptr);
  EXPECT_STREQ(net().status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  net().selected_lobby = 2;
  host_.join_result = -2;
  vui_net_join_selected(model_.get(), "guess");
  EXPECT_STREQ(net().status, "Incorrect password.");
  EXPECT_EQ(host_.last_password, "guess");
  // Index 9 lies past the three listed lobbies, as can happen when the list shrinks after a row
  // was selected. It must produce a message and not a read outside the list.
  net().selected_lobby = 9;
  vui_net_join_selected(model_.get(), nullptr);
  EXPECT_STREQ(net().status, "Selected lobby is no longer available.");
}

TEST_F(NetplaySession, DirectJoinNeedsAnAddressAndAPortInRange) {
  // A port has to consist of digits and lie between 1 and 65535, so 65535 passes while 0, 65536,
  // "77a7" and an empty text fail. An empty address disables the join even with a good port.
  const struct {
    const char* ip;
    const char* port;
    bool enabled;
  } cases[] = {{"10.0.0.5", "7777", true},   {"10.0.0.5", "65535", true}, {"10.0.0.5", "0", false},
               {"10.0.0.5", "65536", false}, {"10.0.0.5", "77a7", false}, {"10.0.0.5", "", false},
               {"", "7777", false}};
  for (const auto& c : cases) {
    std::snprintf(net().direct_ip, sizeof net().direct_ip, "%s", c.ip);
    std::snprintf(net().direct_port, sizeof net().direct_port, "%s", c.port);
    EXPECT_EQ(vui_net_direct_join_enabled(model_.get()), c.enabled) << c.ip << ":" << c.port;
    // The join is called for the disabled rows too, which shows that it checks the fields itself
    // and does not rely on the button being greyed out.
    vui_net_join_direct(model_.get());
    EXPECT_EQ(host_.calls(test_support::kSlotJoin), c.enabled ? 1 : 0) << c.port;
    // Counts start again for the next row, so the expected number of joins stays 0 or 1.
    host_.reset_counts();
  }
  std::snprintf(net().direct_ip, sizeof net().direct_ip, "10.0.0.5");
  std::snprintf(net().direct_port, sizeof net().direct_port, "7790");
  std::snprintf(net().direct_password, sizeof net().direct_password, "hunter2");
  // The same -3 as in the list join gives a different text here, because the player typed the
  // address and port by hand.
  host_.join_result = -3;
  vui_net_join_direct(model_.get());
  EXPECT_EQ(host_.last_join_text, "lan:10.0.0.5:7790");
  EXPECT_EQ(host_.last_password, "hunter2");
  // This join failed, so the password is cleared regardless of the outcome and has to be typed
  // again for a retry.
  EXPECT_STREQ(net().direct_password, "") << "the password is not kept after it went to the host";
  EXPECT_EQ(std::string(net().status).rfind("No response from that IP:port.", 0), 0u);
  host_.join_result = 0;
  vui_net_join_direct(model_.get());
  EXPECT_STREQ(net().room_address, "10.0.0.5:7790");
  EXPECT_TRUE(net().direct_lobby);
}

TEST_F(NetplaySession, CreateLanLobbyRefusesABusyPortAndNeverConnects) {
  net().mode = 1;
  // Opening the form fills in its defaults: LAN only because of the mode, a lobby name made from
  // the player's name, and an address to advertise.
  vui_footer_host_lobby_action(model_.get());
  ASSERT_TRUE(net().host_open);
  EXPECT_TRUE(net().lan_only);
  EXPECT_STREQ(net().lobby_name, "Mika's Lobby");
  EXPECT_STREQ(net().advertised_ip, "192.168.1.20") << "the local address when no interface is listed";
  // Searches upwards from 42000 for a port that is free now, so the test does not depend on one
  // fixed number being unused.
  int port = 42000;
  while (!vui_net_port_free(port)) ++port;
  std::snprintf(net().port, sizeof net().port, "%d", port);
  std::snprintf(net().host_password, sizeof net().host_password, "s3cret-pw");
  {
    HeldPorts held;
    // In LAN mode a busy port is refused with a message and the port is left as typed. The online
    // test below shows the other policy, where the next free port is taken.
    held.hold(port);
    vui_net_create_lobby(model_.get());
    EXPECT_EQ(
        std::string(net().host_message),
        "Port " + std::to_string(port) + " is already in use. Choose a different port for this LAN lobby.");
    EXPECT_EQ(host_.calls(test_support::kSlotCreate), 0);
  }
  // The fields are not filled in again, so this call also proves that the refused attempt kept the
  // port and the password in the form.
  vui_net_create_lobby(model_.get());
  ASSERT_EQ(host_.calls(test_support::kSlotCreate), 1);
  EXPECT_EQ(host_.last_address, "192.168.1.20:" + std::to_string(port));
  EXPECT_EQ(host_.last_lan_only, 1);
  EXPECT_EQ(host_.last_password, "s3cret-pw");
  EXPECT_EQ(host_.calls(test_support::kSlotConnect), 0);
  EXPECT_TRUE(net().direct_lobby);
  EXPECT_STREQ(net().room_address, host_.last_address.c_str());
  // The password reached only the host's slot: not the settings file, not the model.
  const std::string file = settings_text();
  EXPECT_NE(file.find("preferred_port=" + std::to_string(port)), std::string::npos) << file;
  // Searching for the first part of the password finds it under whatever key it might have been
  // written.
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_STREQ(net().host_password, "");
}

TEST_F(NetplaySession, CreateOnlineLobbyMovesToTheNextFreePort) {
  net().mode = 2;
  vui_footer_host_lobby_action(model_.get());
  // Two neighbouring free ports are needed: the first is then held by the test and the second is
  // where the lobby must end up. With 43000 held, the expected address ends in 43001.
  int port = 43000;
  while (!vui_net_port_free(port) || !vui_net_port_free(port + 1)) ++port;
  std::snprintf(net().port, sizeof net().port, "%d", port);
  HeldPorts held;
  held.hold(port);
  vui_net_create_lobby(model_.get());
  EXPECT_EQ(host_.last_address, "192.168.1.20:" + std::to_string(port + 1));
  EXPECT_EQ(host_.last_lan_only, 0);
  // At least one connect is required rather than exactly one, as both opening the form and
  // creating the lobby come before this check.
  EXPECT_GE(host_.calls(test_support::kSlotConnect), 1);
  // The form is updated to the port really used, so what the player sees matches the address given
  // to the host.
  EXPECT_STREQ(net().port, std::to_string(port + 1).c_str());
  EXPECT_FALSE(net().direct_lobby) << "connected to the server";

  // A name refused while creating gives the same message as the "lobby_name_rejected" code handled
  // by vui_net_error_message.
  host_.rejected_names = {"Bad Lobby"};
  std::snprintf(net().lobby_name, sizeof net().lobby_name, "Bad Lobby");
  vui_net_create_lobby(model_.get());
  EXPECT_STREQ(net().host_message, "That lobby name can't be used. Please rename the lobby.");
}

TEST_F(NetplaySession, CreateStaysDisabledForAPortOutOfRange) {
  // A usable address is set first, so the port alone decides the result in the first loop. The
  // valid port 7777 then stays in place while the addresses vary.
  std::snprintf(net().advertised_ip, sizeof net().advertised_ip, "10.0.0.3");
  for (const char* port : {"0", "65536", "12a", ""}) {
    std::snprintf(net().port, sizeof net().port, "%s", port);
    EXPECT_FALSE(vui_net_create_enabled(model_.get())) << port;
  }
  std::snprintf(net().port, sizeof net().port, "7777");
  EXPECT_TRUE(vui_net_create_enabled(model_.get()));
  // The two words are placeholder texts, not addresses. They are not empty, so a plain emptiness
  // check would wrongly enable the button; "Unavailable" is what vui_net_local_interfaces stores
  // when it finds nothing.
  for (const char* ip : {"", "Unavailable", "Detecting..."}) {
    std::snprintf(net().advertised_ip, sizeof net().advertised_ip, "%s", ip);
    EXPECT_FALSE(vui_net_create_enabled(model_.get())) << ip;
  }
}

TEST_F(NetplaySession, InterfacesSkipEmptyAndRepeatedAddresses) {
  vui_net_interface a = {"Wired", "10.0.0.2"}, b = {"Empty", ""}, c = {"Again", "10.0.0.2"},
                    d = {"Wireless", "10.0.0.9"};
  host_.interfaces = {a, b, c, d};
  // The address already advertised is still among the interfaces, so it must stay the preferred
  // one instead of being replaced by the first entry.
  std::snprintf(net().advertised_ip, sizeof net().advertised_ip, "10.0.0.9");
  vui_net_local_interfaces(model_.get());
  ASSERT_EQ(net().interface_count, 2);
  EXPECT_STREQ(net().interfaces[1].label, "Wireless");
  EXPECT_STREQ(net().preferred_ip, "10.0.0.9");
  host_.interfaces.clear();
  host_.local_address.clear();
  vui_net_local_interfaces(model_.get());
  EXPECT_STREQ(net().advertised_ip, "Unavailable");
}

TEST_F(NetplaySession, AutomaticDelayFollowsTheSlowestPeer) {
  // The rows sit on both sides of a step: without rollback the delay goes from 4 to 5 between 33
  // and 34, with rollback from 3 to 4 between 49 and 50. A latency of 600 stops at 20, and a
  // negative one counts as the lowest.
  const struct {
    int latency;
    bool rollback;
    int delay;
  } cases[] = {{0, false, 4}, {1, false, 4}, {33, false, 4}, {34, false, 5},  {600, false, 20},
               {49, true, 3}, {50, true, 4}, {259, true, 9}, {260, true, 10}, {-5, true, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(vui_net_auto_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
  }
  // These values fit the delay plus 4, held between 6 and 16: 3 gives 7, 1 would give 5 and is
  // raised to 6, 20 would give 24 and is cut to 16.
  EXPECT_EQ(vui_net_auto_prediction(3), 7);
  EXPECT_EQ(vui_net_auto_prediction(1), 6);
  EXPECT_EQ(vui_net_auto_prediction(20), 16);
  // Values outside the range are clamped before use, 25 to 20 and 1 to 2, and the host receives
  // the clamped number, so model and host agree.
  vui_net_set_input_delay(model_.get(), 25);
  vui_net_set_prediction(model_.get(), 1);
  EXPECT_EQ(net().input_delay, 20);
  EXPECT_EQ(net().prediction, 2);
  EXPECT_EQ(host_.delays_set.back(), 20);
  EXPECT_EQ(host_.predictions_set.back(), 2);
}

TEST_F(NetplaySession, StartMatchPushesTheSettingsInOrderAndHandsTheSessionOver) {
  // The local player has the far larger latency on purpose. Rin's 120 gives a rollback delay of 7,
  // whereas counting the 900 would push it higher, as 260 already gives 10.
  host_.members = {test_support::make_member(0, "Mika", "a1", 1, 1, 900),
                   test_support::make_member(1, "Rin", "a2", 0, 0, 120)};
  net().rollback = true;
  vui_net_start_match(model_.get());
  // The settings have to reach the host before "start", since the match begins with whatever was
  // set by then.
  EXPECT_EQ(host_.call_order,
            (std::vector<std::string>{"rollback", "delay", "prediction", "start_option", "start"}));
  EXPECT_EQ(host_.delays_set.back(), 7) << "the local player's latency is not counted";
  EXPECT_EQ(host_.predictions_set.back(), 11);
  EXPECT_EQ(host_.last_start_option, 1) << "no start option source";
  EXPECT_STREQ(net().status, "Starting match\xE2\x80\xA6");
  // A successful start request alone does not launch anything; the model waits until the host
  // reports the match as started.
  EXPECT_EQ(model_->action, VUI_ACTION_NONE);

  host_.start_result = 1;
  vui_net_start_match(model_.get());
  EXPECT_STREQ(net().status, "Could not start lobby (need at least two players, or server rejected start).");

  // Started at once: the session goes into the settings only once its ready flag is set.
  host_.start_result = 0;
  // Makes the fake report the match as started during the start call itself, so the launch is
  // attempted at once, with a session that is not ready yet.
  host_.started_on_start = true;
  net().manual_delay = true;
  net().input_delay = 12;
  // Emptied so that the check below sees just what this start pushes, not the values of the two
  // starts before it.
  host_.delays_set.clear();
  vui_net_start_match(model_.get());
  EXPECT_TRUE(host_.delays_set.empty()) << "a manual delay is not replaced";
  EXPECT_EQ(model_->action, VUI_ACTION_NONE) << "the session is not ready";
  host_.session = test_support::make_lobby("", "Match", 2, 2, 0, 30);
  // The ready flag is an int32 at the beginning of the session's lobby data. Until it is nonzero
  // the session must not be handed over.
  const int32_t ready = 1;
  std::memcpy(host_.session.lobby, &ready, sizeof ready);
  vui_net_launch_match(model_.get());
  EXPECT_EQ(model_->action, VUI_ACTION_PLAY);
  // The whole structure is compared byte by byte, so a field dropped in the hand-off would be
  // noticed.
  EXPECT_EQ(std::memcmp(&model_->settings.net_session, &host_.session, sizeof host_.session), 0);
  EXPECT_EQ(host_.calls(test_support::kSlotLaunching), 1);
}

TEST_F(NetplaySession, TheRoomSnapshotSeatsPlayersAndSpectators) {
  // Twelve players are reported but the room shows at most 8 seats. The member with index 9
  // therefore has no seat, which leaves three of the four members counted as occupying one.
  host_.max_players = 12;
  host_.members = {test_support::make_member(0, "Mika", "a1", 1, 1, -1),
                   test_support::make_member(2, "Rin", "a2", 0, 0, 20),
                   test_support::make_member(3, "Kai", "a3", 0, 0, 20),
                   test_support::make_member(9, "Off", "a4", 0, 0, 20)};
  // Clears the flag for Kai and then for Rin. The names still come out as "Rin, Kai", in member
  // order.
  host_.members[2].has_mods = 0;
  host_.members[1].has_mods = 0;
  vui_lobby_view v;
  vui_lobby_view_build(model_.get(), &v);
  EXPECT_EQ(v.seats, 8);
  EXPECT_EQ(v.occupied_count, 3);
  EXPECT_TRUE(v.occupied[2]);
  EXPECT_FALSE(v.occupied[1]);
  EXPECT_EQ(v.missing_mods_count, 2);
  EXPECT_STREQ(v.missing_mods_names, "Rin, Kai");
  EXPECT_EQ(v.spectator_seats, 0);
  // A maximum of 0 means the host does not know it, and the limit remembered in lobby_max is used
  // instead.
  host_.max_players = 0;
  net().lobby_max = 3;
  vui_lobby_view_build(model_.get(), &v);
  EXPECT_EQ(v.seats, 3);
}

TEST_F(NetplaySession, BlockedIdsAreSentWhenTheyChangeAndAgainAfterAReconnect) {
  host_.connected = true;
  vui_moderation_set("bad-1", "Troll", 2);
  vui_net_sync_blocked(model_.get());
  // The list has not changed since the call before, so this one sends nothing; the sync can be
  // called repeatedly at no cost to the server.
  vui_net_sync_blocked(model_.get());
  ASSERT_EQ(host_.blocked_sent.size(), 1u);
  EXPECT_EQ(host_.blocked_sent[0], "bad-1");
  vui_moderation_set("bad-2", "Troll 2", 2);
  vui_net_sync_blocked(model_.get());
  // The full list goes out again, joined by semicolons, and not just the id that was added.
  EXPECT_EQ(host_.blocked_sent.back(), "bad-1;bad-2");
  host_.connected = false;
  // Syncing while offline sends nothing. After the reconnect the unchanged list is sent once more,
  // which makes three sends in total: the first id, both ids, and the repeat.
  vui_net_sync_blocked(model_.get());
  host_.connected = true;
  vui_net_sync_blocked(model_.get());
  EXPECT_EQ(host_.blocked_sent.size(), 3u);
}

TEST_F(NetplaySession, SavedNameFollowsIntoTheDefaultLobbyName) {
  // This is the default name built from the old player name, so it follows the change to "Sora".
  // The edit text has blanks around it to show that they are trimmed.
  std::snprintf(net().lobby_name, sizeof net().lobby_name, "Mika's Lobby");
  std::snprintf(net().name_edit, sizeof net().name_edit, "  Sora ");
  net().name_form_open = true;
  vui_net_save_player_name(model_.get());
  EXPECT_STREQ(model_->settings.player_name, "Sora");
  EXPECT_STREQ(net().lobby_name, "Sora's Lobby");
  EXPECT_EQ(host_.last_player_name, "Sora");
  EXPECT_FALSE(net().name_form_open);
  // A refused name gives a message and leaves "Sora" stored, unlike the "name_rejected" error
  // code, which empties the stored name.
  host_.rejected_names = {"Bad"};
  std::snprintf(net().name_edit, sizeof net().name_edit, "Bad");
  vui_net_save_player_name(model_.get());
  EXPECT_STREQ(net().name_message, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(model_->settings.player_name, "Sora");
}

// A PlayStation room: the second seat taken by Rin, who may bring a memory card.
class NetplayPsxRoom : public NetplaySession {
 protected:
  // The base SetUp runs first, and its Game Boy Advance descriptor is copied before desc_ is
  // cleared and rebuilt for PlayStation. The gba_ model gets its own descriptor so that this
  // rebuild does not touch it.
  void SetUp() override {
    NetplaySession::SetUp();
    gba_desc_ = desc_;
    gba_ = test_support::make_model(&gba_desc_);
    desc_ = {};
    vui_host_desc_apply_system("psx", &desc_);
    desc_.path_file_name = gba_desc_.path_file_name;
    desc_.players = 4;
    desc_.netplay_enabled = 1;
    desc_.netplay = host_.ops();
    // Replaces the model made by the base class, so values the base SetUp wrote into the earlier
    // model do not carry over.
    model_ = test_support::make_model(&desc_);
    host_.members = {test_support::make_member(0, "Mika", "a1", 1, 1, -1),
                     test_support::make_member(1, "Rin", "a2", 0, 0, 30)};
  }
  // Takes a new snapshot on each call. Call it after changing host_.members, as a view built
  // earlier does not follow such changes.
  vui_lobby_view view() {
    vui_lobby_view v;
    vui_lobby_view_build(model_.get(), &v);
    return v;
  }
  // The reference points into the members vector, so it must not be kept across an assignment to
  // the vector or used once Rin has been removed.
  vui_net_member& p2() { return host_.members[1]; }
  vui_host_desc gba_desc_;
  std::unique_ptr<vui_model> gba_;
};

TEST_F(NetplayPsxRoom, CardStateIsPushedWithTheOfferUnchanged) {
  // The state is -1 outside PlayStation, 1 when no card is usable and 0 when slot 1 is enabled and
  // has a path.
  EXPECT_EQ(vui_net_memcard_state(gba_.get()), -1);
  EXPECT_EQ(vui_net_memcard_state(model_.get()), 1) << "no card enabled";
  model_->settings.memcard_enabled[0] = 1;
  EXPECT_EQ(vui_net_memcard_state(model_.get()), 1) << "enabled without a file";
  // Nothing in this test creates the file, so a path that is set is enough for the state to become
  // 0.
  std::snprintf(model_->settings.memcard_paths[0], sizeof model_->settings.memcard_paths[0], "cards/a.mcd");
  EXPECT_EQ(vui_net_memcard_state(model_.get()), 0);
  vui_net_push_memcard_state(model_.get());
  ASSERT_EQ(host_.memcard_offers.size(), 1u);
  // The pair holds the card state and the offer. An offer of -1 leaves the current one as it is,
  // while 0 withdraws it, as the click test below shows.
  EXPECT_EQ(host_.memcard_offers[0], std::make_pair(0, -1));
  host_.memcard_offers.clear();
  vui_net_push_memcard_state(gba_.get());
  EXPECT_TRUE(host_.memcard_offers.empty()) << "outside PlayStation nothing is pushed";
}

TEST_F(NetplayPsxRoom, TheCardButtonExplainsTheOffer) {
  struct Case {
    const char* what;
    int can_bring, has_card, offered, is_local;
    bool guest_cards;
    const char* tooltip_start;
  };
  // The rows also fix which reason wins. An older build is named even though a card is present and
  // offered, and the host's switch overrides an offer already made.
  const Case cases[] = {
      {"older build", 0, 1, 1, 0, true, "Rin's launcher cannot bring a memory card (older build)."},
      {"cards off", 1, 1, 1, 0, false, "Guest memory cards are turned off by the host"},
      {"offered", 1, 1, 1, 0, true, "P2's memory card is in: Rin brings their slot-1 card"},
      {"no card here", 1, 0, 0, 1, true, "No memory card enabled in your slot 1."},
      {"no card there", 1, 0, 0, 0, true, "Rin has no slot-1 memory card to bring."},
      {"not offered", 1, 1, 0, 0, true, "Rin has a memory card but has not offered it. Only Rin can turn"},
  };
  for (const Case& c : cases) {
    p2().can_bring_card = c.can_bring;
    p2().has_slot1_card = c.has_card;
    p2().card_offered = c.offered;
    p2().is_local = c.is_local;
    // Keeps exactly one of the two members local, since the wording depends on whether the reader
    // is Rin or the other player.
    host_.members[0].is_local = !c.is_local;
    host_.guest_cards = c.guest_cards;
    const std::string tip = vui_net_memcard_tooltip(model_.get(), view());
    EXPECT_EQ(tip.rfind(c.tooltip_start, 0), 0u) << c.what << ": " << tip;
  }
  host_.members.pop_back();
  EXPECT_EQ(vui_net_memcard_tooltip(model_.get(), view()), "") << "an open seat has no button";
}

TEST_F(NetplayPsxRoom, TheLocalP2FlipsItsOfferAndTheHostFlipsGuestCards) {
  model_->settings.memcard_enabled[0] = 1;
  std::snprintf(model_->settings.memcard_paths[0], sizeof model_->settings.memcard_paths[0], "a.mcd");
  // Moves this machine to the second seat, so the click acts on the player's own offer and not on
  // the host's switch.
  host_.members[0].is_local = 0;
  p2().is_local = 1;
  p2().card_offered = 1;
  EXPECT_TRUE(vui_net_memcard_clickable(view()));
  vui_net_memcard_click(model_.get(), view());
  ASSERT_EQ(host_.memcard_offers.size(), 1u);
  EXPECT_EQ(host_.memcard_offers[0], std::make_pair(0, 0)) << "the offer inverted";
  EXPECT_EQ(host_.calls(test_support::kSlotSetGuestCards), 0);

  // Back in the first seat and hosting, the same button now toggles guest cards for the room: two
  // clicks turn them off and on again, and no further offer is pushed.
  host_.members[0].is_local = 1;
  p2().is_local = 0;
  host_.host = true;
  vui_net_memcard_click(model_.get(), view());
  EXPECT_FALSE(host_.guest_cards);
  vui_net_memcard_click(model_.get(), view());
  EXPECT_TRUE(host_.guest_cards);
  EXPECT_EQ(host_.memcard_offers.size(), 1u);

  host_.host = false;
  EXPECT_FALSE(vui_net_memcard_clickable(view())) << "a guest that is not P2";
  // The click is made although the button is not clickable. The count stays at the host's two
  // clicks, so the click handler checks the permission itself.
  vui_net_memcard_click(model_.get(), view());
  EXPECT_EQ(host_.calls(test_support::kSlotSetGuestCards), 2);
}

TEST_F(NetplayPsxRoom, TheBiosNoteFollowsWhatTheMembersReport) {
  struct Case {
    int host_reported, host_openbios, host_dump, guest_reported, guest_dump;
    const char* note_start;  // null: no note
  };
  // No note appears until the host has reported. The host's own OpenBIOS choice wins even if both
  // have the dump, and one reporting member without it forces the fallback. In the last row the
  // guest has not reported and is left out, so the users still "agree".
  const Case cases[] = {
      {0, 0, 0, 0, 0, nullptr},
      {1, 1, 1, 1, 1, "Host has selected OpenBIOS for this session."},
      {1, 0, 1, 1, 1, "All users agree on proprietary BIOS SCPH1001.bin for this session."},
      {1, 0, 1, 1, 0, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."},
      {1, 0, 1, 0, 0, "All users agree"},
  };
  for (const Case& c : cases) {
    host_.members[0].bios_reported = c.host_reported;
    host_.members[0].uses_openbios = c.host_openbios;
    host_.members[0].has_scph1001 = c.host_dump;
    p2().bios_reported = c.guest_reported;
    p2().has_scph1001 = c.guest_dump;
    const char* note = vui_net_bios_note(model_.get(), view());
    // The null case is settled here and skipped, because building a std::string from a null
    // pointer below would be undefined.
    if (!c.note_start) {
      EXPECT_EQ(note, nullptr);
      continue;
    }
    ASSERT_NE(note, nullptr) << c.note_start;
    EXPECT_EQ(std::string(note).rfind(c.note_start, 0), 0u) << note;
    EXPECT_NE(std::strstr(note, "\nNote: Save states are not cross compatible"), nullptr);
  }
  EXPECT_EQ(vui_net_bios_note(gba_.get(), view()), nullptr);
}

TEST_F(NetplaySession, PlayerOneHeaderNamesTheLocalSeat) {
  struct Case {
    const char* what;
    std::vector<vui_net_member> members;
    const char* header;
  };
  // Marked local and carrying the player's name, so both ways of finding the local member would
  // match it; just the spectator flag keeps it from being given a seat.
  vui_net_member spectator = test_support::make_member(9, "Mika", "a1", 0, 1, -1);
  spectator.is_spectator = 1;
  // The seat index counts from 0 and the header from 1, so index 2 reads "PLAYER 3". When no
  // member is marked local, the one whose name equals the player's, "Mika", is taken.
  const Case cases[] = {
      {"no lobby", {}, "PLAYER 1 / NETPLAY"},
      {"marked local",
       {test_support::make_member(0, "Rin", "a2", 1, 0, 3),
        test_support::make_member(2, "Sora", "a3", 0, 1, -1)},
       "PLAYER 3 / NETPLAY"},
      {"by name",
       {test_support::make_member(0, "Rin", "a2", 1, 0, 3),
        test_support::make_member(1, "Mika", "a1", 0, 0, -1)},
       "PLAYER 2 / NETPLAY"},
      {"a spectator has no seat", {spectator}, "PLAYER 1 / NETPLAY"},
  };
  for (const Case& c : cases) {
    host_.members = c.members;
    EXPECT_EQ(vui_player_header(model_.get(), 0), c.header) << c.what;
  }
  EXPECT_EQ(vui_player_header(model_.get(), 1), "PLAYER 2") << "only player 1 carries the seat";
  // Done last, since model_ was built from this same descriptor and the checks above need netplay
  // enabled.
  desc_.netplay_enabled = 0;
  auto offline = test_support::make_model(&desc_);
  EXPECT_EQ(vui_player_header(offline.get(), 0), "PLAYER 1");
}

TEST_F(NetplaySession, TheQueueShowsItsTimeAndWaitingCountOnlyWhileQueued) {
  // The host has figures ready while the player is not queued, so the zero count and the plain
  // label must come from the queued flag.
  host_.queue_seconds = 125;
  host_.queue_waiting = 3;
  vui_queue_figures q = vui_net_queue_figures(model_.get());
  EXPECT_FALSE(q.queued);
  EXPECT_EQ(q.waiting, 0);
  EXPECT_EQ(vui_net_automatch_label(q), "\xE2\x9A\xA1 Automatch");
  host_.queued = true;
  q = vui_net_queue_figures(model_.get());
  // 125 seconds are 2 minutes and 5 seconds, with the seconds padded to two digits.
  EXPECT_EQ(vui_net_automatch_label(q), "\xE2\x9A\xA1 Queued 2:05");
  EXPECT_EQ(q.waiting, 3);
  EXPECT_FALSE(q.offer_pending);
  // A negative time is shown as 0:00 instead of producing a minus sign in the label.
  host_.queue_seconds = -4;
  EXPECT_EQ(vui_net_automatch_label(vui_net_queue_figures(model_.get())), "\xE2\x9A\xA1 Queued 0:00");
  // Offer states 2 and 3 count as pending; state 1, checked after the loop, does not.
  for (int state : {2, 3}) {
    host_.offer_state = state;
    EXPECT_TRUE(vui_net_queue_figures(model_.get()).offer_pending) << state;
  }
  host_.offer_state = 1;
  EXPECT_FALSE(vui_net_queue_figures(model_.get()).offer_pending);
}

// What the mods table's lobby step saw and answers.
struct LobbyMods {
  int result = 1;  // nonzero: applied
  std::string error;
  int calls = 0;
  std::string lobby_name;
};

TEST_F(NetplaySession, AModsFailureAtStartKeepsTheLauncherOpenUntilANewStart) {
  LobbyMods lobby_mods;
  vui_mods_ops mods = {};
  // The address of lobby_mods travels as an integer handle. The callbacks capture nothing and turn
  // that handle back into the object to record the call and give the prepared answer.
  mods.user = reinterpret_cast<uint64_t>(&lobby_mods);
  mods.apply_lobby_mods = [](uint64_t user, const vui_net_session* session) {
    LobbyMods* l = reinterpret_cast<LobbyMods*>(user);
    ++l->calls;
    l->lobby_name = session->name;
    return l->result;
  };
  // The returned text belongs to lobby_mods.error and stays valid just until that string is
  // changed.
  mods.last_error = [](uint64_t user) { return reinterpret_cast<LobbyMods*>(user)->error.c_str(); };
  model_->mods = &mods;
  // The session is ready and the match reported as started, so the refused mods are the one thing
  // left that can hold back the launch.
  host_.session = test_support::make_lobby("", "Match", 2, 2, 0, 30);
  const int32_t ready = 1;
  std::memcpy(host_.session.lobby, &ready, sizeof ready);
  host_.started = true;

  struct Case {
    const char* error;
    const char* status;
  };
  const Case cases[] = {
      {"mod 'turbo' is missing", "Cannot start: mod 'turbo' is missing"},
      {"", "Cannot start: this lobby's mods could not be applied on this machine."},
  };
  for (const Case& c : cases) {
    // Resets the call counter too, so the count of 1 below covers this row's start and both of its
    // polls.
    lobby_mods = {};
    lobby_mods.result = 0;
    lobby_mods.error = c.error;
    vui_net_start_match(model_.get());  // a new start clears the refusal
    vui_net_poll_match(model_.get());
    // The second poll finds the match still started. The refusal has to be remembered here, or the
    // mods would be applied again on each frame.
    vui_net_poll_match(model_.get());
    EXPECT_STREQ(net().status, c.status);
    EXPECT_EQ(model_->action, VUI_ACTION_NONE);
    EXPECT_EQ(host_.calls(test_support::kSlotLaunching), 0);
    EXPECT_EQ(lobby_mods.calls, 1) << "not retried every frame";
    EXPECT_EQ(lobby_mods.lobby_name, "Match");
  }
  // This is the result of the last row, whose error text was empty, so the general sentence stands
  // in for it.
  EXPECT_STREQ(model_->mods_status, "The mod operation failed.");

  // The host reports the match over, then started again: the mods are tried once more, and now apply.
  host_.started = false;
  // The poll in between is required: it lets the model see that the match is no longer started,
  // which ends the refusal without a new start from the player.
  vui_net_poll_match(model_.get());
  host_.started = true;
  lobby_mods.result = 1;
  vui_net_poll_match(model_.get());
  // One call is left from the last row of the loop and one comes from the poll just made.
  EXPECT_EQ(lobby_mods.calls, 2);
  EXPECT_EQ(model_->action, VUI_ACTION_PLAY);
  EXPECT_EQ(host_.calls(test_support::kSlotLaunching), 1);
}

}  // namespace
