// run_game in this process on the profile's images: set-up failures undo what was built, the step and
// frame limits, and the save flush at shutdown.
#include "driver/run_game.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver_test_support.h"
#include "gba/bus.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/yield.h"

namespace {

namespace fs = std::filesystem;
using driver_test::TempFolder;

std::string sha1_of_file(const std::string& path) {
  const std::vector<uint8_t> bytes = driver_test::read_file(path);
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

class RunGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_sha1 = sha1_of_file(PROFILE_ROM);
    bios_sha1 = sha1_of_file(PROFILE_BIOS);
    options.title = "Demo";
    options.rom_sha1 = rom_sha1.c_str();
    options.bios_sha1 = bios_sha1.c_str();
  }

  struct Outcome {
    int result;
    std::string out, err;
  };

  Outcome run(std::vector<std::string> extra) {
    driver_test::ScopedWorkingFolder cwd(folder.path());
    std::vector<std::string> args = {"tessarine", "--rom", PROFILE_ROM, "--bios", PROFILE_BIOS};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.result = tessarine::run_game(static_cast<int>(argv.size()), argv.data(), options);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }

  TempFolder folder;
  std::string rom_sha1, bios_sha1;
  tessarine::RunOptions options;
};

// A failure after the machine is attached leaves nothing attached or hooked behind: here the window
// cannot be created (no video driver of that name).
TEST_F(RunGameTest, LateFailureTearsDownWhatExists) {
  SDL_Quit();
  driver_test::ScopedEnv video("SDL_VIDEODRIVER", "no-such-driver");
  const Outcome o = run({"--window", "--save", folder.file("s.sav")});
  EXPECT_EQ(o.result, 1);
  EXPECT_NE(o.err.find("host_window: SDL_InitSubSystem(VIDEO) failed: "), std::string::npos) << o.err;
  EXPECT_EQ(runtime_bus(), nullptr);
  EXPECT_EQ(runtime_ppu(), nullptr);
  EXPECT_FALSE(runtime_has_periodic_hook());
  EXPECT_FALSE(fs::exists(folder.file("s.sav")));
}

TEST_F(RunGameTest, SetUpFailures) {
  driver_test::write_file(folder.file("big.sav"), std::vector<uint8_t>(32769, 0));
  driver_test::write_text(folder.file("bad.toml"), "[save]\ntype = tape\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--tcp", "70000"}, "[tessarine:runtime] invalid --tcp value\n"},
      {{"--no-window", "--load-state", "x.gbas"}, "[tessarine:runtime] --load-state \"x.gbas\" failed: "},
      {{"--bogus"}, "[tessarine:runtime] unknown argument --bogus\n"},
      {{"--frames"}, "[tessarine:runtime] missing value for --frames\n"},
      {{"--config", "bad.toml"},
       "[tessarine:runtime] invalid [save].type value \"tape\" in " + folder.file("bad.toml") +
           " (expected sram|eeprom|flash512|flash1m)\n"},
      {{"--no-window", "--save", folder.file("big.sav")},
       "[tessarine:runtime] save file too large: " + folder.file("big.sav") +
           " (32769 bytes, SRAM is 32768 bytes)\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.result, 1) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(runtime_bus(), nullptr);
  }
  EXPECT_EQ(driver_test::read_file(folder.file("big.sav")).size(), 32769u)
      << "a refused save is never replaced";
}

TEST_F(RunGameTest, StepAndFrameLimits) {
  struct Case {
    std::vector<std::string> args;
    std::string stats;  // part of the final statistics
  };
  const Case cases[] = {
      {{"--steps", "0"}, "steps=0 cycles=0 "},
      {{"--steps", "-4"}, "steps=0 cycles=0 "},
      {{"--no-window", "--frames", "2"}, "ppu_frames=2 "},
      {{"--no-window"}, "ppu_frames=1 "},  // a headless run without a limit lasts one frame
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save", folder.file("s.sav"), "--quiet"});
    const Outcome o = run(args);
    EXPECT_EQ(o.result, 0) << o.err;
    EXPECT_NE(o.out.find(c.stats), std::string::npos) << o.out;
  }
}

// The view width: the environment's request clamped by the game's validated maximum (lifted by the
// widescreen work-in-progress switch), split into left and right margins, told to the game once.
std::vector<std::pair<uint32_t, uint32_t>> g_view_margins;
TEST_F(RunGameTest, ExtendedViewWidth) {
  options.on_view_margins = [](uint32_t left, uint32_t right) { g_view_margins.push_back({left, right}); };
  struct Case {
    const char* view_width;
    const char* widescreen;
    const char* wip;
    uint16_t max_view_width;
    std::vector<std::string> said, unsaid;
    uint32_t left, right;
  };
  const std::string no_clamp = "clamping";
  const Case cases[] = {
      // An odd width keeps its odd column on the right.
      {"241",
       nullptr,
       "1",
       240,
       {"[tessarine:runtime] extended view ON: requested=241x160 effective=241x160 margins=0/1; set "
        "--view-width "
        "240 for the faithful view\n"},
       {no_clamp},
       0,
       1},
      {"400",
       nullptr,
       nullptr,
       240,
       {"[tessarine:runtime] extended view requested at 400x160, but this game has not opted in; rendering "
        "faithful 240x160\n"},
       {no_clamp, "extended view ON"},
       0,
       0},
      {"400",
       nullptr,
       nullptr,
       300,
       {"[tessarine:runtime] requested view 400x160 exceeds this game's validated maximum; clamping to "
        "300x160\n",
        "effective=300x160 margins=30/30;"},
       {"has not opted in"},
       30,
       30},
      {"281", nullptr, nullptr, 300, {"effective=281x160 margins=20/21;"}, {no_clamp}, 20, 21},
      {"9000", nullptr, "1", 240, {"clamping to 576x160\n", "margins=168/168;"}, {}, 168, 168},
      // An invalid width falls back to the widescreen columns.
      {"239",
       "8",
       "1",
       240,
       {"[tessarine:runtime] ignoring invalid TESSARINE_VIEW_WIDTH='239' (expected >= 240)\n",
        "requested=256x160 effective=256x160 margins=8/8;"},
       {no_clamp},
       8,
       8},
      {nullptr, "-3", "1", 240, {}, {"extended view"}, 0, 0},
  };
  for (const Case& c : cases) {
    driver_test::ScopedEnv width("TESSARINE_VIEW_WIDTH", c.view_width);
    driver_test::ScopedEnv widescreen("TESSARINE_WIDESCREEN", c.widescreen);
    driver_test::ScopedEnv wip("TESSARINE_WS_WIP", c.wip);
    options.max_view_width = c.max_view_width;
    g_view_margins.clear();
    const std::string bmp = folder.file("last.bmp");
    const Outcome o =
        run({"--no-window", "--frames", "1", "--save", folder.file("s.sav"), "--dump-bmp", bmp});
    const std::string name = std::string(c.view_width ? c.view_width : "-") + " max " +
                             std::to_string(c.max_view_width) + (c.wip ? " wip" : "");
    ASSERT_EQ(o.result, 0) << name << o.err;
    for (const std::string& text : c.said) EXPECT_NE(o.out.find(text), std::string::npos) << name << o.out;
    for (const std::string& text : c.unsaid) EXPECT_EQ(o.out.find(text), std::string::npos) << name << o.out;
    // The last frame's picture is as wide as the view.
    const std::vector<uint8_t> image = driver_test::read_file(bmp);
    ASSERT_GE(image.size(), 26u) << name;
    EXPECT_EQ(image[18] | (image[19] << 8), static_cast<int>(240 + c.left + c.right)) << name;
    if (c.left + c.right) {
      ASSERT_EQ(g_view_margins.size(), 1u) << name;
      EXPECT_EQ(g_view_margins[0], (std::pair<uint32_t, uint32_t>{c.left, c.right})) << name;
    } else {
      EXPECT_TRUE(g_view_margins.empty()) << name;
    }
  }
}

// The flush at shutdown decides the exit code and says why it failed.
TEST_F(RunGameTest, FailedFinalFlush) {
  // A folder where the temporary file must go: the save itself reads as missing, every write fails.
  fs::create_directory(folder.file("s.sav.tmp"));
  const Outcome o = run({"--no-window", "--frames", "120", "--save", folder.file("s.sav")});
  EXPECT_EQ(o.result, 1);
  const std::string message = "[tessarine:runtime] save flush failed: could not open save file for write " +
                              folder.file("s.sav.tmp") + "\n";
  size_t count = 0;
  for (size_t at = o.err.find(message); at != std::string::npos; at = o.err.find(message, at + 1)) ++count;
  // Frames 60 and 120, then shutdown: the chip stays dirty, so every flush tries again.
  EXPECT_EQ(count, 3u) << o.err;
  EXPECT_EQ(o.out.find("save_flushed"), std::string::npos);
}

}  // namespace
