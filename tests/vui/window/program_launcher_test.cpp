// The game program with the launcher window, end to end: installed in a temporary folder with absolute path
// files, started with "--launcher" and a script that presses PLAY; the game then runs to its frame dump.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void copy_into(const std::string& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TEST(ProgramWithLauncher, PlayStartsTheRememberedGameWithTheLauncherSettings) {
  test_support::TempFolder folder("tessarine_vui_program");
  const fs::path bin = folder.path() / "bin";
  const std::string rom = folder.file("images/game.gba");
  const std::string bios = folder.file("images/bios.bin");
  copy_into(PROFILE_ROM, rom);
  copy_into(PROFILE_BIOS, bios);
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_hard_link(LAUNCHER_EXE, bin / "tessarine", ec);
  if (ec) fs::copy_file(LAUNCHER_EXE, bin / "tessarine");
  std::ofstream(bin / "rom.cfg") << rom << "\n";
  std::ofstream(bin / "bios.cfg") << bios << "\n";
  fs::create_directories(folder.file("dumps"));

  const std::string command =
      "cd '" + folder.path().string() +
      "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
      "KLX_FORCE_USABLE_BOUNDS=1400x1000 KLX_SCRIPT='wait:2;key:backspace;wait:2;key:space;wait:60;quit' "
      "TESSARINE_FRAMEDUMP_DIR=dumps TESSARINE_FRAMEDUMP_START=5 TESSARINE_FRAMEDUMP_COUNT=1 timeout 120 "
      "bin/tessarine --launcher --save '" +
      folder.file("s.sav") + "' > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  const std::string out = test_support::read_text(folder.file("out.txt"));
  const std::string err = test_support::read_text(folder.file("err.txt"));
  ASSERT_TRUE(WIFEXITED(status)) << err;
  ASSERT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_NE(err.find("[launcher] SDL runtime "), std::string::npos) << err;
  // The launcher's answer appended to the arguments: the images, then its settings as options.
  EXPECT_NE(
      out.find("  [3] --rom\n  [4] " + rom + "\n  [5] --bios\n  [6] " + bios + "\n  [7] --scale\n  [8] 3\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("ppu_frames=5 "), std::string::npos) << out;
  const std::string config = test_support::read_text((bin / "config.ini").string());
  EXPECT_EQ(config.rfind("[Launcher]\n", 0), 0u) << config;
  EXPECT_EQ(test_support::read_text((bin / "rom.cfg").string()), rom + "\n");
}

}  // namespace
