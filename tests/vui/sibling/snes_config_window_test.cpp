// The Super Nintendo host's config.ini around a whole launcher run: read before the window opens, and only
// what the player changed written back when it closes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(VuiSnesConfigWindow, ARunReadsTheFileAndWritesBackTheChange) {
  test_support::TempFolder dir{"tessarine-vui-snes"};
  const std::string host = dir.file("vui_test_host");
  fs::copy_file(VUI_TEST_HOST, host);
  const std::string config = dir.file("config.ini");
  const std::string before = "; kept\n[Graphics]\nWindowScale = 5\n[Sound]\nVolume = 40 ; quiet\n";
  test_support::write_text(config, before);
  // "Skip launcher on boot" in the footer, then the dialog's confirm button (window 1100 x 880).
  const std::string command =
      "cd '" + dir.path().string() +
      "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
      "KLX_FORCE_USABLE_BOUNDS=1400x1000 "
      "KLX_SCRIPT='wait:2;click:40,818;wait:3;click:522,497;wait:3;quit' timeout 120 '" +
      host + "' --system snes --config '" + config + "' --rom-cfg '" + dir.file("rom.cfg") +
      "' > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_support::read_text(dir.file("err.txt"));
  const std::string out = test_support::read_text(dir.file("out.txt"));
  EXPECT_NE(out.find("result=1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("scale=5 volume=40"), std::string::npos) << out;
  EXPECT_NE(out.find("skip_launcher=1"), std::string::npos) << out;
  EXPECT_EQ(test_support::read_text(config), before + "\n[General]\nSkipLauncher = 1\n");
}

}  // namespace
