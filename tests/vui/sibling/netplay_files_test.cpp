// The netplay tables without a window: moderation.ini, the UDP port search, the network settings file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_netplay_host.h"
#include "vui/netplay/netplay.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

// UDP sockets bound to 127.0.0.1 for the test's lifetime.
struct OccupiedPorts {
  std::vector<int> fds;
  // True when the port is now held by this test (false when something else already has it).
  bool hold(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    fds.push_back(fd);
    return true;
  }
  ~OccupiedPorts() {
    for (int fd : fds) close(fd);
  }
};

// A port that is free now, with the next few free as well.
int free_run(int length) {
  for (int base = 41000; base < 60000; base += 97) {
    bool all = true;
    for (int i = 0; i < length && all; ++i) all = vui_net_port_free(base + i);
    if (all) return base;
  }
  return -1;
}

class Moderation : public ::testing::Test {
 protected:
  void TearDown() override { vui_moderation_reset(); }
  std::string ini() const { return (dir_.path() / "moderation.ini").string(); }
  void load(const std::string& text) {
    test_support::write_text(ini(), text);
    vui_moderation_load(dir_.path().string().c_str());
  }
  test_support::TempFolder dir_{"tessarine_moderation"};
};

TEST_F(Moderation, LoadReadsTheTwoSectionsAndSkipsTheRest) {
  const std::string id40(40, 'x');
  const std::string id39(39, 'y');
  load(
      "stray = before any section\r\n"
      "# comment\n"
      "; another\n"
      "[ignored]\n"
      "  acct-1 = Rin  \r\n"
      "acct-2\n"
      "\n"
      "[other]\n"
      "acct-3 = skipped\n"
      "[blocked]\n" +
      id40 + " = too long\n" + id39 + " = fits\n" + "acct-4 = Kai = the second\n");
  ASSERT_EQ(vui_moderation_count(), 4);
  const struct {
    const char* id;
    const char* label;
    int state;
  } rows[] = {
      {"acct-1", "Rin", 1}, {"acct-2", "", 1}, {id39.c_str(), "fits", 2}, {"acct-4", "Kai = the second", 2}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(vui_moderation_at(i)->account_id, rows[i].id);
    EXPECT_STREQ(vui_moderation_at(i)->label, rows[i].label);
    EXPECT_EQ(vui_moderation_at(i)->state, rows[i].state);
  }
  EXPECT_EQ(vui_moderation_state("acct-3"), 0);
  EXPECT_TRUE(vui_moderation_listed("acct-2"));
  EXPECT_FALSE(vui_moderation_blocked("acct-2"));
  EXPECT_TRUE(vui_moderation_blocked("acct-4"));
  EXPECT_EQ(vui_moderation_path(), ini());
}

TEST_F(Moderation, SetRemovesByMovingTheLastRowAndSavesTheFile) {
  load("");
  vui_moderation_set("a", "First", 1);
  vui_moderation_set("b", "Second", 2);
  vui_moderation_set("c", "Third", 1);
  vui_moderation_set("a", "", 0);
  ASSERT_EQ(vui_moderation_count(), 2);
  EXPECT_STREQ(vui_moderation_at(0)->account_id, "c");
  EXPECT_STREQ(vui_moderation_at(1)->account_id, "b");
  // An empty label keeps the old one; the state changes.
  vui_moderation_set("b", "", 1);
  EXPECT_STREQ(vui_moderation_at(1)->label, "Second");
  vui_moderation_set("", "Nobody", 2);
  EXPECT_EQ(vui_moderation_count(), 2);
  const std::string text = test_support::read_text(ini());
  EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n#\n", 0), 0u);
  EXPECT_NE(
      text.find(
          "# Written by the launcher; safe to edit by hand while it is closed.\n\n[ignored]\nc = Third\n"
          "b = Second\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("\n[blocked]\n"), std::string::npos) << "an empty section is left out";
  EXPECT_FALSE(fs::exists(ini() + ".tmp"));
}

TEST_F(Moderation, ServerTextsLoseTheirControlBytesBeforeTheFile) {
  load("");
  vui_moderation_set("acct\n[blocked]\nvictim", "Evil\r\nvictim2 = x\x1b[2J", 1);
  const std::string text = test_support::read_text(ini());
  EXPECT_EQ(text.find("\n[blocked]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  vui_moderation_load(dir_.path().string().c_str());
  ASSERT_EQ(vui_moderation_count(), 1);
  EXPECT_STREQ(vui_moderation_at(0)->account_id, "acct[blocked]victim");
  EXPECT_STREQ(vui_moderation_at(0)->label, "Evilvictim2 = x[2J");
}

TEST_F(Moderation, TheFullListTakesNoNewRowAndLeavesTheFile) {
  load("");
  for (int i = 0; i < kVuiModerationRows; ++i) vui_moderation_set(("id" + std::to_string(i)).c_str(), "n", 2);
  ASSERT_EQ(vui_moderation_count(), kVuiModerationRows);
  test_support::write_text(ini(), "marker");
  vui_moderation_set("one-more", "n", 1);
  EXPECT_EQ(vui_moderation_count(), kVuiModerationRows);
  EXPECT_EQ(test_support::read_text(ini()), "marker");
  // A row already listed still changes.
  vui_moderation_set("id3", "", 1);
  EXPECT_EQ(vui_moderation_state("id3"), 1);
}

TEST_F(Moderation, BlockedIdsLeaveOutWhatDoesNotFitAndReportTheFullLength) {
  load("[blocked]\nabc\ndefgh\nij\n[ignored]\nzz\n");
  char big[64];
  EXPECT_EQ(vui_moderation_blocked_ids(big, sizeof big), 12u);
  EXPECT_STREQ(big, "abc;defgh;ij");
  char small[8];
  EXPECT_EQ(vui_moderation_blocked_ids(small, sizeof small), 12u);
  EXPECT_STREQ(small, "abc;ij");
}

TEST_F(Moderation, SaveIsRefusedBeforeALoad) {
  vui_moderation_reset();
  EXPECT_EQ(vui_moderation_save(), -1);
  vui_moderation_set("a", "b", 1);
  EXPECT_FALSE(fs::exists(ini()));
}

TEST(NetplayPorts, PortOfTakesTheNumberAfterTheLastColon) {
  const struct {
    const char* text;
    int port;
  } cases[] = {{"1.2.3.4:9000", 9000}, {"[::1]:65535", 65535},
               {"host:0", 7777},       {"host:70000", 7777},
               {"host:", 7777},        {"", 7777},
               {"hostonly", 7777},     {"a:b:1", 1}};
  for (const auto& c : cases) EXPECT_EQ(vui_net_port_of(c.text), c.port) << c.text;
  EXPECT_EQ(vui_net_port_of(nullptr), 7777);
}

TEST(NetplayPorts, TheSearchSkipsPortsHeldOnLoopback) {
  const int base = free_run(4);
  ASSERT_GT(base, 0);
  EXPECT_TRUE(vui_net_port_free(base));
  OccupiedPorts held;
  ASSERT_TRUE(held.hold(base));
  ASSERT_TRUE(held.hold(base + 1));
  EXPECT_FALSE(vui_net_port_free(base));
  EXPECT_EQ(vui_net_first_free_port(base, 4), base + 2);
  EXPECT_EQ(vui_net_first_free_port(base, 2), -1);
  EXPECT_FALSE(vui_net_port_free(0));
  EXPECT_FALSE(vui_net_port_free(65536));
  // The search never goes above 65535.
  if (vui_net_port_free(65535)) {
    EXPECT_EQ(vui_net_first_free_port(65535, 8), 65535);
  }
}

TEST(NetplayPorts, TheBindAddressFailsWhenEveryPortNearItIsTaken) {
  OccupiedPorts held;
  char out[32];
  ASSERT_EQ(vui_net_bind_address(out, sizeof out), 0);
  int port = 0;
  ASSERT_EQ(std::sscanf(out, "0.0.0.0:%d", &port), 1) << out;
  EXPECT_GE(port, 7778);
  EXPECT_LE(port, 7809);
  EXPECT_EQ(vui_net_bind_address(out, 15), -1);
  for (int port = 7778; port <= 7809; ++port) held.hold(port);
  EXPECT_EQ(vui_net_bind_address(out, sizeof out), -1);
}

TEST(NetplayPorts, RewriteKeepsTheHostPart) {
  const struct {
    const char* address;
    int port;
    size_t capacity;
    int result;
    const char* out;
  } cases[] = {{"10.0.0.2:7777", 7790, 32, 0, "10.0.0.2:7790"},
               {":7777", 80, 32, 0, "0.0.0.0:80"},
               {"", 80, 32, 0, "0.0.0.0:80"},
               {"host", 81, 32, 0, "host:81"},
               {"10.0.0.2:1", 0, 32, -1, ""},
               {"10.0.0.2:1", 5, 3, -1, ""},
               {"10.0.0.2:1", 7790, 10, -1, ""}};
  for (const auto& c : cases) {
    char out[64] = {};
    EXPECT_EQ(vui_net_rewrite_address(c.address, c.port, out, c.capacity), c.result) << c.address;
    if (c.result == 0) {
      EXPECT_STREQ(out, c.out);
    }
  }
}

class NetworkSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    desc_ = test_support::gba_desc();
    desc_.netplay_enabled = 1;
    desc_.netplay = host_.ops();
    model_ = test_support::make_model(&desc_);
    std::snprintf(model_->net.files_dir, sizeof model_->net.files_dir, "%s", dir_.path().c_str());
  }
  void TearDown() override { vui_moderation_reset(); }
  std::string file() const { return (dir_.path() / "saves" / "netplay" / "network settings").string(); }
  test_support::TempFolder dir_{"tessarine_net_settings"};
  test_support::FakeNetplayHost host_;
  vui_host_desc desc_;
  std::unique_ptr<vui_model> model_;
};

TEST_F(NetworkSettingsFile, WrittenInNestedFoldersNeverABackslashName) {
  std::snprintf(model_->net.lobby_url, sizeof model_->net.lobby_url, "wss://a.example\n[evil]");
  std::snprintf(model_->net.advertised_ip, sizeof model_->net.advertised_ip, "10.0.0.9");
  std::snprintf(model_->net.port, sizeof model_->net.port, "7790");
  ASSERT_TRUE(vui_net_settings_write(model_.get()));
  EXPECT_EQ(vui_net_settings_path(model_.get()), file());
  EXPECT_TRUE(fs::is_directory(dir_.path() / "saves" / "netplay"));
  EXPECT_FALSE(fs::exists(dir_.path() / "saves\\netplay"));
  EXPECT_EQ(test_support::read_text(file()),
            "lobby_url=wss://a.example[evil]\npreferred_ip=10.0.0.9\npreferred_port=7790\n");
  EXPECT_FALSE(fs::exists(file() + ".tmp"));
}

TEST_F(NetworkSettingsFile, ReadTakesTheKnownKeysAndPassesTheUrlOn) {
  fs::create_directories(dir_.path() / "saves" / "netplay");
  test_support::write_text(file(),
                           "lobby_url=wss://b.example\r\npreferred_ip=10.1.1.1\r\nmystery=1\r\n"
                           "preferred_port=9100\r\n");
  vui_net_settings_read(model_.get());
  EXPECT_STREQ(model_->net.lobby_url, "wss://b.example");
  EXPECT_STREQ(model_->net.advertised_ip, "10.1.1.1");
  EXPECT_STREQ(model_->net.preferred_ip, "10.1.1.1");
  EXPECT_STREQ(model_->net.port, "9100");
  EXPECT_EQ(host_.url, "wss://b.example");
  EXPECT_EQ(host_.calls(test_support::kSlotSetLobbyUrl), 1);

  // An empty value leaves the URL as it was.
  test_support::write_text(file(), "lobby_url=\n");
  vui_net_settings_read(model_.get());
  EXPECT_STREQ(model_->net.lobby_url, "wss://b.example");
}

}  // namespace
