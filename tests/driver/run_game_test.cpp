// run_game in this process on the profile's images: set-up failures undo what was built, the step and
// frame limits, and the save flush at shutdown.
#include "driver/run_game.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run_session.h"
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

// An exception that ends the run still leaves the progress in the save file.
TEST_F(RunGameTest, AnExceptionOutOfTheRunStillWritesTheSave) {
  tessarine::RunProbe probe;
  probe.finished = [](tessarine::RunSession&) { throw std::runtime_error("out of the run"); };
  tessarine::set_run_probe(&probe);
  bool thrown = false;
  try {
    run({"--no-window", "--frames", "30", "--save", folder.file("s.sav")});
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  tessarine::set_run_probe(nullptr);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(driver_test::read_file(folder.file("s.sav")).size(), 32768u);
  EXPECT_EQ(runtime_bus(), nullptr);
}

}  // namespace
