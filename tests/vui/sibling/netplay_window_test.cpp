// The netplay chooser, lobby list and lobby room in the launcher window, offscreen: screenshots taken by the
// debug script, decoded and probed at the theme's colours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "support/temp_folder.h"
#include "vui/screenshot_probe.h"
#include "vui/theme.h"

namespace {

namespace fs = std::filesystem;

using test_support::Found;
using test_support::Image;
using test_support::Rgb;
using test_support::find;
using test_support::load_png;
using test_support::rgb_of;

class NetplayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = (dir_.path() / "netplay_test_host").string();
    fs::copy_file(NETPLAY_TEST_HOST, host_);
    vui_theme_for_system(&theme_, "gba");
  }
  std::string run(const std::string& script, const std::string& args) {
    const std::string folder = dir_.path().string();
    const std::string command = "cd '" + folder +
                                "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                                "KLX_FORCE_USABLE_BOUNDS=1400x1000 KLX_SCRIPT='" +
                                script + "' timeout 120 '" + host_ + "' " + args + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return test_support::read_text(folder + "/out.txt") + test_support::read_text(folder + "/err.txt");
  }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }

  test_support::TempFolder dir_{"tessarine_netplay_window"};
  std::string host_;
  vui_theme theme_;
};

TEST_F(NetplayWindow, ChooserAndLobbyListScreenshots) {
  const std::string out = run("view:netplay_mode;wait:3;shot:" + file("chooser.png") +
                                  ";view:netplay;wait:3;shot:" + file("list.png") + ";quit",
                              "");
  ASSERT_NE(out.find("result=1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("pump=0 "), std::string::npos) << "the netplay views pump the host: " << out;

  const Image chooser = load_png(file("chooser.png"));
  ASSERT_EQ(chooser.width, 1100) << out;
  ASSERT_EQ(chooser.height, 880);
  // Two 420 x 150 cards side by side, 30 apart, in the card colour (the scanlines darken every other row).
  const Found cards = find(chooser, rgb_of(theme_.card), 2, 0, 80, 1100, 780);
  EXPECT_GT(cards.count, 2 * 420 * 150 / 2);
  EXPECT_NEAR(cards.width(), 870, 6);
  EXPECT_NEAR(cards.max_y - cards.min_y + 1, 150, 4);
  // The chooser has no PLAY.
  EXPECT_EQ(find(chooser, rgb_of(theme_.accent), 10, 700, 790, 1100, 880).count, 0);

  const Image list = load_png(file("list.png"));
  ASSERT_EQ(list.width, 1100);
  // "Host Lobby" in the accent style at the footer's left, 190 wide.
  const Found host = find(list, rgb_of(theme_.accent), 10, 0, 790, 400, 880);
  EXPECT_GT(host.count, 200);
  EXPECT_NEAR(host.width(), 190, 6);
  // Two "Join" buttons (64 x 24, the button colour) at the table's right.
  const Found join = find(list, rgb_of(theme_.field), 1, 900, 80, 1100, 400);
  EXPECT_GT(join.count, 2 * 64 * 24 / 3);
  EXPECT_NEAR(join.width(), 64, 4);
  EXPECT_GT(join.max_y - join.min_y, 40) << "one per lobby row";
  EXPECT_LT(find(list, rgb_of(theme_.card), 2, 0, 80, 1100, 780).count, 2000) << "the cards are gone";
}

TEST_F(NetplayWindow, LobbyRoomScreenshot) {
  const std::string out = run("view:netplay;wait:4;shot:" + file("room.png") + ";quit", "--room");
  ASSERT_NE(out.find("result=1\n"), std::string::npos) << out;
  const Image room = load_png(file("room.png"));
  ASSERT_EQ(room.width, 1100) << out;
  // The host's PLAY at the footer's right: both seats taken, so it is enabled (the full accent), 210 wide.
  const Found play = find(room, rgb_of(theme_.accent), 10, 700, 790, 1100, 880);
  EXPECT_GT(play.count, 200);
  EXPECT_NEAR(play.width(), 210, 6);
  // "Leave Lobby" (150) and "Settings" (130) at the left, 10 apart, in the button colour.
  const Found left = find(room, rgb_of(theme_.field), 1, 0, 790, 600, 880);
  EXPECT_NEAR(left.width(), 290, 4);
  // The chat in the side panel at the right: the sender's name in the accent colour.
  EXPECT_GT(find(room, rgb_of(theme_.accent), 12, 712, 200, 1100, 260).count, 6);
  EXPECT_EQ(find(room, rgb_of(theme_.accent), 12, 300, 200, 690, 260).count, 0);
  // One kick button per seat (34 x 34, the button colour) at the seat table's right, 46 apart.
  const Found kick = find(room, rgb_of(theme_.field), 3, 600, 130, 690, 260);
  EXPECT_GT(kick.count, 2 * 34 * 34 / 4);
  EXPECT_NEAR(kick.max_y - kick.min_y + 1, 34 + 46, 6);
}

}  // namespace
