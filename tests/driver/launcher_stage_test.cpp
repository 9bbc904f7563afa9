// The launcher stage against the scripted stand-in of the launcher window (the real launcher model behind
// it): when the launcher shows, what it is handed, and what PLAY, quit and a missing window leave in the
// argument list and in config.ini, rom.cfg and bios.cfg.
#include "driver/launcher_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_config.h"
#include "driver_test_support.h"
#include "runtime/digest.h"
#include "vui/run_window_standin.h"
#include "vui/vui.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_file;
using test_support::write_text;
using Args = std::vector<std::string>;

// The digest comes back as hex text, the form in which RunOptions, the launcher's expected digests
// and the BIOS messages carry it.
std::string sha1_text(const std::vector<uint8_t>& bytes) {
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

// The switches appended when config.ini holds no value that changes them. Lists are compared
// element by element, so the order here is part of the expectation. Fullscreen is absent at its
// default and shows up only once set, as the single word "--fullscreen=2".
const Args kDefaultSettings = {"--scale",        "3", "--volume", "100", "--linear-filter", "0",
                               "--sharp-filter", "1", "--screen", "raw"};

// Takes the first list by value, so temporaries and shared constants can be passed and the
// caller's list stays as it was.
Args concat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct LauncherStageTest : ::testing::Test {
  TempFolder folder;
  std::string bin = folder.file("bin");
  std::string rom = folder.file("images/game.gba");
  std::string bios = folder.file("images/bios.bin");
  std::string config_ini = folder.file("bin/config.ini");
  std::string rom_cfg = folder.file("bin/rom.cfg");
  std::string bios_cfg = folder.file("bin/bios.cfg");
  // The digest strings are members because options keeps only their c_str() pointers. They must
  // outlive every run and must not be reassigned after SetUp.
  std::string rom_sha1;
  std::string bios_sha1;
  tessarine::RunOptions options;
  // A display for the stage, and no switch of the user's environment in the way.
  ScopedEnv video{"SDL_VIDEODRIVER", "offscreen"};
  ScopedEnv no_launcher{"TESSARINE_NO_LAUNCHER", nullptr};
  ScopedEnv script{"KLX_STANDIN_SCRIPT", nullptr};
  test_support::ScopedWorkingFolder cwd{folder.path()};

  void SetUp() override {
    fs::create_directories(bin);
    write_file(rom, read_file(PROFILE_ROM));
    write_file(bios, read_file(PROFILE_BIOS));
    rom_sha1 = sha1_text(read_file(PROFILE_ROM));
    bios_sha1 = sha1_text(read_file(PROFILE_BIOS));
    options.title = "Zephyrion";
    options.region = "USA, Europe";
    options.rom_sha1 = rom_sha1.c_str();
    options.bios_sha1 = bios_sha1.c_str();
    // Relative on purpose: WhatTheLauncherIsHanded expects it to arrive joined to bin, not to the
    // working folder.
    options.save_path = "saves/zephyrion.sav";
    test_support::reset();
  }
  void TearDown() override { test_support::reset(); }

  int run(Args& args, const std::string& commands) {
    test_support::set_script(commands);
    return tessarine::start_with_launcher(args, options, bin);
  }
  // Commands are separated by semicolons and run in order, so both images are chosen before
  // "play".
  std::string play_script() const { return "image:" + rom + ";bios:" + bios + ";play"; }
};

TEST_F(LauncherStageTest, WhenTheLauncherShows) {
  struct Case {
    Args args;        // after the program name
    const char* env;  // TESSARINE_NO_LAUNCHER; null: unset
    bool shown;
    Args left;  // the list afterwards, after the program name
  };
  // Three rules show in the rows. A switch that asks for a particular run, such as "--tcp" or
  // "--rom", keeps the window away even next to "--launcher". The two launcher switches are
  // removed from the list whatever the outcome, while near misses such as "--Launcher" stay and
  // change nothing. In the environment "1" and "false" hide the window, but "0", "01" and an empty
  // value do not, and "--launcher" overrides a "1".
  const Case cases[] = {
      {{}, nullptr, true, {}},
      {{"--launcher", "--tcp", "0"}, nullptr, false, {"--tcp", "0"}},
      {{"--steps", "9"}, nullptr, false, {"--steps", "9"}},
      {{"--frames", "9", "--launcher"}, nullptr, false, {"--frames", "9"}},
      {{"--no-window"}, nullptr, false, {"--no-window"}},
      {{"--dump-bmp", "a.bmp"}, nullptr, false, {"--dump-bmp", "a.bmp"}},
      {{"--dump-png", "a.png"}, nullptr, false, {"--dump-png", "a.png"}},
      {{"--load-state", "s.state"}, nullptr, false, {"--load-state", "s.state"}},
      {{"--rom", "x.gba"}, nullptr, false, {"--rom", "x.gba"}},
      {{"--help"}, nullptr, false, {"--help"}},
      {{"-h"}, nullptr, false, {"-h"}},
      {{"-help", "--h", "--Launcher"}, nullptr, true, {"-help", "--h", "--Launcher"}},
      {{"--no-launcher", "--scale", "2"}, nullptr, false, {"--scale", "2"}},
      {{"--launcher", "--no-launcher", "--scale", "2", "--launcher"}, nullptr, true, {"--scale", "2"}},
      {{}, "1", false, {}},
      {{"--launcher"}, "1", true, {}},
      {{}, "false", false, {}},
      {{}, "0", true, {}},
      {{}, "01", true, {}},
      {{}, "", true, {}},
  };
  for (const Case& c : cases) {
    // Shadows the fixture's own setting for one round. A null value unsets the variable, which
    // differs from the row that sets it to an empty string.
    ScopedEnv env("TESSARINE_NO_LAUNCHER", c.env);
    test_support::reset();
    Args args = concat({"prog"}, c.args);
    // With "quit" as the script the result is 1 exactly when a window was shown, so the result and
    // the call count check each other.
    const int result = run(args, "quit");
    const std::string name = ::testing::PrintToString(c.args) + " env " + (c.env ? c.env : "(unset)");
    EXPECT_EQ(test_support::calls(), c.shown ? 1 : 0) << name;
    EXPECT_EQ(result, c.shown ? 1 : 0) << name;
    EXPECT_EQ(args, concat({"prog"}, c.left)) << name;
  }
  // Holds after all the rows: neither quitting nor passing the launcher by creates a config.ini.
  EXPECT_FALSE(fs::exists(config_ini));
}

// Without a display (and no SDL video driver chosen) no window is tried: the run goes on as typed.
TEST_F(LauncherStageTest, NoDisplayShowsNothing) {
  // All three variables have to go. The fixture's "offscreen" driver alone would count as a
  // display.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  // The saved skip would normally append settings to the list. Expecting a bare {"prog"} below
  // shows that the missing display is decided first and leaves even those out.
  write_text(config_ini, "[Launcher]\nskip_launcher = 1\n");
  for (const Args& given : {Args{"prog"}, Args{"prog", "--launcher"}}) {
    Args args = given;
    testing::internal::CaptureStderr();
    // The script would choose images and play, so a window opened by mistake would show up as
    // extra arguments as well as in the call count.
    EXPECT_EQ(run(args, play_script()), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(args, Args{"prog"});
    EXPECT_EQ(test_support::calls(), 0);
    // The message is for a user who asked for the window: it is expected with "--launcher" (two
    // arguments) and must be absent for the plain start (one).
    EXPECT_EQ(printed.find("no display") != std::string::npos, given.size() > 1) << printed;
  }
  {
    // An empty driver name counts as no driver chosen. The block ends the override before the X11
    // case begins.
    ScopedEnv empty_driver("SDL_VIDEODRIVER", "");
    Args args = {"prog"};
    EXPECT_EQ(run(args, "quit"), 0);
    EXPECT_EQ(test_support::calls(), 0);
  }
  ScopedEnv x11("DISPLAY", ":7");
  Args args = {"prog", "--launcher"};
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::calls(), 1);
}

TEST_F(LauncherStageTest, PlayWritesTheSettingsAndAppendsTheChoices) {
  // The [Launcher] section sits between two others so that the rewrite is visible: the comment,
  // [Touch] and [KeyMap] must survive in order, while [Launcher] is taken out and written again at
  // the end.
  const std::string kept =
      "; mine\n[Touch]\npad_visible = 1\n\n[Launcher]\nscale = 2\nvolume = 40\n[KeyMap]\nUp=W\n";
  write_text(config_ini, kept);
  Args args = {"prog", "--save", "s.sav"};
  // "scale:4" sets a value, but "volume:10" is a step: the saved 40 becomes 50, both in the
  // arguments and in the file. "screen" moves from raw to unlit.
  EXPECT_EQ(run(args, "image:" + rom + ";bios:" + bios + ";scale:4;fullscreen:2;volume:10;screen;play"), 0);
  // What was typed stays in front. The image paths follow, then the settings.
  EXPECT_EQ(args, concat({"prog", "--save", "s.sav", "--rom", rom, "--bios", bios},
                         {"--scale", "4", "--volume", "50", "--linear-filter", "0", "--sharp-filter", "1",
                          "--screen", "unlit", "--fullscreen=2"}));
  const std::string text = read_text(config_ini);
  // Finding the text at position 0 with rfind is a prefix test, so the settings after fullscreen
  // may grow without breaking this check.
  EXPECT_EQ(
      text.rfind(
          "; mine\n[Touch]\npad_visible = 1\n\n[KeyMap]\nUp=W\n\n[Launcher]\nscale = 4\nfullscreen = 2\n", 0),
      0u)
      << text;
  EXPECT_NE(text.find("\nvolume = 50\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsharp_filter = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nassist_tools = 1\nassist_fast_forward_multiplier = 4\n"), std::string::npos) << text;
  EXPECT_EQ(read_text(rom_cfg), rom + "\n");
  EXPECT_EQ(read_text(bios_cfg), bios + "\n");
  // A leftover temporary file beside any of the three would mean that a write was not finished.
  for (const std::string& file : {config_ini, rom_cfg, bios_cfg})
    EXPECT_FALSE(fs::exists(file + ".tmp")) << file;

  // The next start hands the saved settings and the remembered images to the launcher.
  Args again = {"prog"};
  // This start has no arguments of its own, so everything checked below must have come back
  // through the three files.
  EXPECT_EQ(run(again, "quit"), 1);
  const test_support::Handed& h = test_support::handed();
  EXPECT_EQ(h.settings.scale, 4);
  EXPECT_EQ(h.settings.fullscreen, 2);
  EXPECT_EQ(h.settings.volume, 50);
  // The stored number behind "--screen unlit"; the default, raw, is left behind by the "screen"
  // command above.
  EXPECT_EQ(h.settings.screen, 1);
  EXPECT_STREQ(h.settings.bios_path, bios.c_str());
  EXPECT_EQ(h.default_image, rom);
}

TEST_F(LauncherStageTest, QuitAndNoWindowWriteAndAppendNothing) {
  // The CRLF line ends and the trailing note make any rewrite visible, even one that would save
  // the same values.
  write_text(config_ini, "[Launcher]\r\nscale=2\r\n# note\r\n");
  write_text(rom_cfg, rom + "\n");
  write_text(bios_cfg,
             "images/bios.bin\n");  // relative: from the folder of bios.cfg, which holds no such file
  // Three ways to end without playing: settings changed and then quit, an image chosen and then
  // quit, and a window that cannot be opened. In the last one the "play" must have no effect.
  for (const std::string& commands :
       {std::string("scale:5;skip;quit"), "image:" + rom + ";quit", std::string("nowindow;play")}) {
    Args args = {"prog", "--save", "s.sav"};
    // A missing window is no reason to stop, so the run goes on as typed with 0. Quitting gives 1.
    EXPECT_EQ(run(args, commands), commands.rfind("nowindow", 0) == 0 ? 0 : 1) << commands;
    EXPECT_EQ(args, (Args{"prog", "--save", "s.sav"})) << commands;
    EXPECT_EQ(read_text(config_ini), "[Launcher]\r\nscale=2\r\n# note\r\n") << commands;
    EXPECT_EQ(read_text(rom_cfg), rom + "\n") << commands;
    EXPECT_EQ(read_text(bios_cfg), "images/bios.bin\n") << commands;
  }
}

TEST_F(LauncherStageTest, WhatTheLauncherIsHanded) {
  // The multiplier 12 lies above the offered maximum of 10, so it must be replaced by the default
  // 4, not clamped to 10. The other three values are valid and must arrive as written.
  write_text(config_ini,
             "[Launcher]\nsharp_filter = 0\nassist_tools = 0\nassist_fast_forward_multiplier = 12\n"
             "assist_rewind_key = 4\n");
  write_text(bios_cfg, bios + "\n");
  Args args = {"prog"};
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::last_title(), "Zephyrion \xE2\x80\x94 Launcher");
  const test_support::Handed& h = test_support::handed();
  EXPECT_EQ(h.exe_dir, bin);
  EXPECT_EQ(h.title, "Zephyrion");
  EXPECT_EQ(h.subtitle, "USA, Europe");
  // The digest of the game's own image is the one accepted while launcher_digest_text is not set;
  // the second half of this test replaces it.
  EXPECT_EQ(h.expected_sha1, std::vector<std::string>{rom_sha1});
  EXPECT_EQ(h.path_file_name, rom_cfg);
  EXPECT_EQ(h.config_ini_path, config_ini);
  EXPECT_EQ(h.keybinds_ini_path, folder.file("bin/keybinds.ini"));
  EXPECT_EQ(h.save_path, folder.file("bin/saves/zephyrion.sav"));
  EXPECT_EQ(h.desc.uses_bios, 1);
  EXPECT_NE(h.desc.bios_check, nullptr);
  EXPECT_EQ(h.desc.offer_sharp_filter, 1);
  EXPECT_EQ(h.desc.offer_affine_filter, 0);
  EXPECT_EQ(h.desc.offer_adaptive_view, 0);
  EXPECT_EQ(h.desc.offer_widescreen, 0);
  EXPECT_EQ(h.desc.offer_solar, 0);
  EXPECT_EQ(h.desc.offer_gyro, 0);
  EXPECT_EQ(h.desc.offer_rom_patch, 0);
  EXPECT_EQ(h.desc.offer_assist, 1);
  EXPECT_EQ(h.desc.ff_min, 2);
  EXPECT_EQ(h.desc.ff_max, 10);
  EXPECT_EQ(h.assist_labels, (std::vector<std::string>{"Rewind", "Fast-forward"}));
  EXPECT_EQ(
      h.assist_text,
      "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
      "Keyboard and controller controls can be changed below.");
  // Eight slots are handed over, but only the first two are filled, one for each assist label. The
  // rest stay 0.
  EXPECT_EQ(h.default_keys, (std::vector<int32_t>{30, 31, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.default_pads, (std::vector<int32_t>{109, 111, 0, 0, 0, 0, 0, 0}));

  const vui_settings& s = h.settings;
  EXPECT_EQ(s.renderer, 2);
  EXPECT_EQ(s.scale, 3);
  EXPECT_EQ(s.audio_enabled, 1);
  EXPECT_EQ(s.sample_rate, 32768);
  EXPECT_EQ(s.volume, 100);
  EXPECT_EQ(s.input_source[0], 1);
  EXPECT_EQ(s.sharp_filter, 0);   // as saved
  EXPECT_EQ(s.affine_filter, 0);  // unset: the game's default
  EXPECT_EQ(s.assist_tools, 0);   // as saved
  EXPECT_EQ(s.ff_multiplier, 4);  // out of range: the game's default
  // Saved keys are applied one by one: config.ini names only the rewind key, so slot 0 becomes 4
  // and slot 1 keeps its default 31.
  EXPECT_EQ(s.assist_keys[0], 4);
  EXPECT_EQ(s.assist_keys[1], 31);
  EXPECT_EQ(s.assist_pads[0], 109);
  EXPECT_EQ(s.assist_pads[1], 111);
  EXPECT_FLOAT_EQ(s.gyro_sensitivity, 1.0f);
  EXPECT_STREQ(s.bios_path, bios.c_str());
  EXPECT_EQ(s.solar_country[0], '\0');  // no solar sensor: no solar values
  // rom.cfg does not exist yet in this test, so there is no image to suggest.
  EXPECT_EQ(h.default_image, "");

  // Another text for the accepted digest; a title without a name.
  options.launcher_digest_text = "0123456789abcdef0123456789abcdef01234567";
  options.title = nullptr;
  // With no save path given, it is derived from the image: images/game.gba gives images/game.sav.
  // That is why rom.cfg is written before the next run.
  options.save_path = nullptr;
  write_text(rom_cfg, rom + "\n");
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::handed().expected_sha1, std::vector<std::string>{options.launcher_digest_text});
  EXPECT_EQ(test_support::last_title(), "GBA cartridge \xE2\x80\x94 Launcher");
  EXPECT_EQ(test_support::handed().save_path, folder.file("images/game.sav"));
}

TEST_F(LauncherStageTest, SkipLauncherAppendsTheSavedSettings) {
  // With the skip saved, the stage acts as if PLAY had been pressed for the settings only. They go
  // after the typed ones, so "--scale 2" remains in the list and "--scale 4" follows it.
  write_text(config_ini, "[Launcher]\nskip_launcher = 1\nscale = 4\n");
  Args args = {"prog", "--scale", "2"};
  EXPECT_EQ(run(args, "quit"), 0);
  EXPECT_EQ(test_support::calls(), 0);
  EXPECT_EQ(args, concat({"prog", "--scale", "2"}, {"--scale", "4", "--volume", "100", "--linear-filter", "0",
                                                    "--sharp-filter", "1", "--screen", "raw"}));

  // "--launcher" brings it back; "--no-launcher" skips it with nothing appended.
  args = {"prog", "--launcher"};
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::calls(), 1);
  // The switch overrides the saved skip for this start only; the launcher still receives the value
  // 1 and can show it.
  EXPECT_EQ(test_support::handed().settings.skip_launcher, 1);
  args = {"prog", "--no-launcher"};
  EXPECT_EQ(run(args, "quit"), 0);
  EXPECT_EQ(args, Args{"prog"});

  // Turned on in the launcher: the next start skips it.
  write_text(config_ini, "");
  args = {"prog"};
  EXPECT_EQ(run(args, "image:" + rom + ";bios:" + bios + ";skip;play"), 0);
  EXPECT_NE(read_text(config_ini).find("skip_launcher = 1\n"), std::string::npos);
  // Clears the count left by the PLAY run, so the zero below speaks for the next start alone.
  test_support::reset();
  args = {"prog"};
  EXPECT_EQ(run(args, "quit"), 0);
  EXPECT_EQ(test_support::calls(), 0);
  // rom.cfg and bios.cfg now exist, yet a skipped launcher adds no "--rom" or "--bios", just the
  // settings.
  EXPECT_EQ(args, concat({"prog"}, kDefaultSettings));
}

TEST_F(LauncherStageTest, RememberedImages) {
  // A relative path in rom.cfg is taken from rom.cfg's folder, not from the working folder.
  write_file(folder.file("bin/near.gba"), read_file(PROFILE_ROM));
  // The carriage return must be dropped along with the newline, or the name would match no file.
  write_text(rom_cfg, "near.gba\r\n");
  Args args = {"prog"};
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::handed().default_image, folder.file("bin/near.gba"));

  // A remembered image that was deleted is forgotten; PLAY with another image rewrites rom.cfg.
  fs::remove(folder.file("bin/near.gba"));
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::handed().default_image, "");
  // PLAY extends args, which is why the loop below starts each round from a fresh list.
  EXPECT_EQ(run(args, play_script()), 0);
  EXPECT_EQ(read_text(rom_cfg), rom + "\n");

  // A folder, a path with a control byte, and one over the launcher's length are no remembered path.
  struct Case {
    std::string line;
    const char* message;  // printed once; null: nothing
  };
  fs::create_directories(folder.file("bin/folder.gba"));
  // A folder is dropped silently, as a deleted file is. The other two are malformed lines and need
  // a message; the last is 1101 bytes long against a limit of 1023.
  const Case cases[] = {
      {folder.file("bin/folder.gba"), nullptr},
      {rom + "\x01", "control characters"},
      {"/" + std::string(1100, 'a'), "longer than 1023 bytes"},
  };
  for (const Case& c : cases) {
    write_text(rom_cfg, c.line + "\n");
    testing::internal::CaptureStderr();
    args = {"prog"};
    EXPECT_EQ(run(args, "quit"), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test_support::handed().default_image, "") << c.line.substr(0, 40);
    if (c.message) {
      // The message has to name the file at fault, so that the user knows which one to mend.
      EXPECT_NE(printed.find("[tessarine:launcher] " + rom_cfg), std::string::npos) << printed;
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
  }

  // A BIOS path that does not fit the launcher's field is not cut.
  write_text(bios_cfg, "/" + std::string(600, 'b') + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 511 bytes"), std::string::npos);
  EXPECT_STREQ(test_support::handed().settings.bios_path, "");
}

TEST_F(LauncherStageTest, PerGameFileFillsWhatThePathFilesLack) {
  fs::create_directories(folder.file("work"));
  test_support::ScopedWorkingFolder inside(folder.file("work"));
  // The path goes up from the folder of game.toml and is normalised, so it must equal rom exactly.
  // The unquoted BIOS value is ignored.
  write_text(folder.file("work/game.toml"),
             "[rom]\npath = \"../images/./game.gba\"\n[bios]\npath = unquoted.bin\n");
  Args args = {"prog"};
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::handed().default_image, rom);
  EXPECT_STREQ(test_support::handed().settings.bios_path, "");

  // Beside the executable, when the working folder has none; rom.cfg wins over it.
  fs::remove(folder.file("work/game.toml"));
  write_text(folder.file("bin/game.toml"), "[bios]\npath = \"" + bios + "\"\n[rom]\npath=\"missing.gba\"\n");
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_STREQ(test_support::handed().settings.bios_path, bios.c_str());
  // Unlike a line in rom.cfg, a path from game.toml is handed over even when no such file exists.
  EXPECT_EQ(test_support::handed().default_image, folder.file("bin/missing.gba"));
  write_text(rom_cfg, rom + "\n");
  EXPECT_EQ(run(args, "quit"), 1);
  EXPECT_EQ(test_support::handed().default_image, rom);
}

TEST(LauncherStagePaths, IniReadPath) {
  TempFolder folder;
  const std::string file = folder.file("game.toml");
  struct Case {
    const char* text;
    std::string want;
  };
  // The parser is strict about names and quotes but forgiving about lines it cannot use. For a
  // second path line after an unquoted one, the search goes on and returns "/second.gba"; after a
  // usable one, the first wins. In the last row the folder "sub" does not exist, so ".." is
  // resolved on the text alone.
  const Case cases[] = {
      {"[rom]\npath = \"/abs/x.gba\"\n", "/abs/x.gba"},
      {"  [rom]\n\tpath\t = \"/abs/x.gba\" # note\n", "/abs/x.gba"},
      {"[rom]\npath = \"/a\" and \"b\"\n", "/a\" and \"b"},  // from the first to the last quote
      {"[rom]\npath = /abs/x.gba\npath = \"/second.gba\"\n", "/second.gba"},  // unquoted: skipped
      {"[rom]\npath = \"/one\npath = \"/second.gba\"\n", "/second.gba"},      // one quote: skipped
      {"[rom]\npath = \"/first.gba\"\npath = \"/second.gba\"\n", "/first.gba"},
      {"[ rom ]\npath = \"/x.gba\"\n", ""},  // section names are not trimmed
      {"[Rom]\npath = \"/x.gba\"\n", ""},
      {"[rom\npath = \"/x.gba\"\n", ""},                // no ']': still before any section
      {"[rom]\n[bios\npath = \"/x.gba\"\n", "/x.gba"},  // and here still in [rom]
      {"[rom]\nPath = \"/x.gba\"\n", ""},
      {"[rom]\n# path = \"/x.gba\"\n; path = \"/y.gba\"\n", ""},
      {"[bios]\npath = \"/x.gba\"\n[rom]\nother = \"/y\"\n", ""},
      {"[rom]\npath = \"sub/../x.gba\"\n", folder.file("x.gba")},
  };
  for (const Case& c : cases) {
    write_text(file, c.text);
    EXPECT_EQ(tessarine::ini_read_path(file, "rom", "path"), c.want) << c.text;
  }
  // A missing file gives the same empty result as a missing key, so callers need no check of their
  // own.
  EXPECT_EQ(tessarine::ini_read_path(folder.file("missing.toml"), "rom", "path"), "");
}

TEST(LauncherStagePaths, ResolvedPaths) {
  TempFolder folder;
  write_text(folder.file("a/x.gba"), "x");
  // Pure text work: no /exe folder has to exist. Null and empty both choose the default name, and
  // an absolute name ignores the folder.
  EXPECT_EQ(tessarine::resolve_ini_path("/exe", nullptr, "config.ini"), "/exe/config.ini");
  EXPECT_EQ(tessarine::resolve_ini_path("/exe", "", "rom.cfg"), "/exe/rom.cfg");
  EXPECT_EQ(tessarine::resolve_ini_path("/exe", "my.ini", "config.ini"), "/exe/my.ini");
  EXPECT_EQ(tessarine::resolve_ini_path("/exe", "/etc/my.ini", "config.ini"), "/etc/my.ini");

  const std::string cfg = folder.file("a/rom.cfg");
  // Remembered paths must name an existing file, hence the a/x.gba created above; anything else
  // comes back empty.
  EXPECT_EQ(tessarine::resolve_remembered_path("", cfg), "");
  EXPECT_EQ(tessarine::resolve_remembered_path("x.gba", cfg), folder.file("a/x.gba"));
  EXPECT_EQ(tessarine::resolve_remembered_path("../a/./x.gba", cfg), folder.file("a/x.gba"));
  EXPECT_EQ(tessarine::resolve_remembered_path(folder.file("a/x.gba"), "/elsewhere/rom.cfg"),
            folder.file("a/x.gba"));
  EXPECT_EQ(tessarine::resolve_remembered_path("missing.gba", cfg), "");
  EXPECT_EQ(tessarine::resolve_remembered_path(".", cfg), "");  // a folder is no image

  // Config values are joined and normalised in the same way but not checked on disk: b/y.gba was
  // not created here.
  EXPECT_EQ(tessarine::resolve_config_value_path(folder.file("a/game.toml"), "../b/./y.gba"),
            folder.file("b/y.gba"));
  EXPECT_EQ(tessarine::resolve_config_value_path(folder.file("a/game.toml"), "/p/../q.gba"), "/q.gba");
}

TEST(LauncherStageBios, CheckTexts) {
  TempFolder folder;
  const std::string bios_sha1 = sha1_text(read_file(PROFILE_BIOS));
  std::vector<uint8_t> wrong = read_file(PROFILE_BIOS);
  // Changing one byte keeps the length right, so the case reaches the digest comparison instead of
  // failing on size.
  wrong[100] ^= 0xFF;
  write_file(folder.file("wrong.bin"), wrong);
  fs::create_directories(folder.file("dir.bin"));
  struct Case {
    std::string path;
    int ok;
    std::string message;
  };
  const Case cases[] = {
      {"", 0, "Retail Game Boy Advance BIOS required (16 KB)."},
      {PROFILE_BIOS, 1, "Retail Game Boy Advance BIOS verified (16 KB)."},
      {folder.file("wrong.bin"), 0,
       "BIOS SHA-1 mismatch: got " + sha1_text(wrong) + " expected " + bios_sha1},
      {folder.file("missing.bin"), 0, "open failed: " + folder.file("missing.bin")},
      {folder.file("dir.bin"), 0, "not a regular file: " + folder.file("dir.bin")},
  };
  for (const Case& c : cases) {
    vui_bios_check_result result;
    // Fills the struct with a non-zero pattern, so a field that the check forgets to set cannot
    // pass as 0.
    std::memset(&result, 0x55, sizeof result);
    // The return value says only that a result was filled in; the verdict is in result.ok. A null
    // result, further down, is what gives 0.
    EXPECT_EQ(tessarine::check_launcher_bios(c.path.c_str(), bios_sha1, &result), 1) << c.path;
    EXPECT_EQ(result.ok, c.ok) << c.path;
    EXPECT_STREQ(result.message, c.message.c_str()) << c.path;
    EXPECT_EQ(result.present, 0);
    EXPECT_EQ(result.needs_rebuild, 0);
  }
  // Without a digest of its own the retail BIOS is expected: our test BIOS is not it.
  vui_bios_check_result result;
  EXPECT_EQ(tessarine::check_launcher_bios(PROFILE_BIOS, "", &result), 1);
  EXPECT_EQ(result.ok, 0);
  EXPECT_NE(std::string(result.message).find("expected 300c20df"), std::string::npos) << result.message;
  EXPECT_EQ(tessarine::check_launcher_bios("", bios_sha1, nullptr), 0);

  // A long message is cut inside the field, at a character boundary.
  // The two bytes of the last character straddle the field's last place.
  const size_t prefix = std::string("open failed: " + folder.file("")).size();
  const std::string deep = folder.file(std::string(158 - prefix, 'd') + "\xC3\xA9.bin");
  EXPECT_EQ(tessarine::check_launcher_bios(deep.c_str(), bios_sha1, &result), 1);
  const std::string message = result.message;
  EXPECT_LE(message.size(), 159u);
  EXPECT_EQ(message.rfind("open failed: ", 0), 0u);
  // A plain cut at 159 bytes would keep half of the character. Dropping it whole leaves 158 bytes,
  // ending in the last 'd'.
  EXPECT_EQ(message.size(), 158u);
  EXPECT_EQ(message.back(), 'd');
}

}  // namespace
