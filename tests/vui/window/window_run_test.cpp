// The launcher window run by the test host, copied into a temporary folder: offscreen (and once under an
// Xvfb of the test's own), driven by the debug script, checked by its result, the settings it hands back
// and screenshots probed at the theme's colours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_test_support.h"
#include "support/stub_dialog.h"
#include "support/temp_folder.h"
#include "vui/screenshot_probe.h"
#include "vui/theme.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int exit_code;
  std::string out, err;
};

using test_support::Found;
using test_support::Image;
using test_support::Rgb;
using test_support::find;
using test_support::load_png;
using test_support::near;
using test_support::rgb_of;

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host alone in the folder: no assets beside it, so the pages draw with ImGui's default font.
    host_ = (dir_.path() / "vui_test_host").string();
    fs::copy_file(VUI_TEST_HOST, host_);
    fs::copy_file(DEMO_IMAGE, demo_);
    std::ofstream(wrong_, std::ios::binary) << std::string(4096, 'Z');
    vui_theme_for_system(&theme_, "gba");
  }

  // Runs the host with the script; env holds further NAME=value words.
  HostRun run(const std::string& script, const std::string& image, const std::string& env = "",
              const std::string& extra = "") {
    const std::string folder = dir_.path().string();
    // In a sanitizer build the host still stops at any memory error, but its leak check is off: the GL
    // driver that SDL unloads at exit leaves allocations whose stacks name no module to suppress.
    std::string command = "cd '" + folder +
                          "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                          "KLX_FORCE_USABLE_BOUNDS=1400x1000 " +
                          env + " KLX_SCRIPT='" + script + "' timeout 120 '" + host_ + "' --image '" + image +
                          "' --expect '" + demo_ + "' --bios '" + std::string(TEST_BIOS) + "' --rom-cfg '" +
                          folder + "/rom.cfg' " + extra + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    HostRun r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = test_support::read_text(folder + "/out.txt");
    r.err = test_support::read_text(folder + "/err.txt");
    return r;
  }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }

  test_support::TempFolder dir_{"tessarine_vui_window"};
  std::string host_;
  std::string demo_ = file("demo.gba");
  std::string wrong_ = file("wrong.gba");
  vui_theme theme_;
};

TEST_F(LauncherWindow, SmokeFramesEndWithQuit) {
  const HostRun r = run("", demo_, "KLX_SMOKE_FRAMES=3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("scale=3 volume=100"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[launcher] SDL runtime 2."), std::string::npos) << r.err;
}

TEST_F(LauncherWindow, NoGlGivesNoLauncherWindow) {
  const HostRun r = run("", demo_, "SDL_VIDEODRIVER=dummy KLX_SMOKE_FRAMES=3");
  EXPECT_NE(r.out.find("result=2\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("[launcher] SDL_CreateWindow failed: "), std::string::npos) << r.err;
}

// Screenshots of the dashboard and the settings screen, for our demo image (verified) and a wrong one.
TEST_F(LauncherWindow, ScreenshotsShowTheThemeAndTheVerdict) {
  const struct {
    std::string image;
    bool verified;
  } cases[] = {{demo_, true}, {wrong_, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    const HostRun r = run(
        "wait:2;shot:" + file("dash.png") + ";view:settings;wait:2;shot:" + file("settings.png") + ";quit",
        c.image);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[dbg] script: 6 commands"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + file("dash.png") + " (1100x880)"), std::string::npos) << r.err;
    const Image dash = load_png(file("dash.png"));
    ASSERT_EQ(dash.width, 1100);
    ASSERT_EQ(dash.height, 880);

    // The background at the gradient's middle row (0.42 of the height, off the scanlines) in the padding.
    EXPECT_TRUE(near(dash.at(6, 370), rgb_of(theme_.bg_bottom), 3))
        << int(dash.at(6, 370)[0]) << "," << int(dash.at(6, 370)[1]) << "," << int(dash.at(6, 370)[2]);
    // PLAY at the footer's right: the accent gradient across a 210 x 46 box, washed out while disabled.
    const Found play = find(dash, rgb_of(theme_.accent), 10, 700, 700, 1100, 880);
    if (c.verified) {
      ASSERT_GT(play.count, 200);
      EXPECT_NEAR(play.max_x - play.min_x + 1, 210, 4);
      EXPECT_LE(play.max_y - play.min_y + 1, 46);
      EXPECT_GE(play.max_x, 1100 - 24 - 4);
    } else {
      EXPECT_EQ(play.count, 0);
    }
    // The verdict line under the box art (the left column): ok for the demo, warn for a wrong image.
    const Found ok = find(dash, rgb_of(theme_.ok), 16, 24, 80, 424, 760);
    const Found warn = find(dash, rgb_of(theme_.warn), 16, 24, 80, 424, 760);
    EXPECT_GT(c.verified ? ok.count : warn.count, 20);
    EXPECT_EQ(c.verified ? warn.count : ok.count, 0);

    // The settings screen: two columns at 1100 pixels, each opening with a heading bar.
    const Image settings = load_png(file("settings.png"));
    ASSERT_EQ(settings.width, 1100);
    const Found left = find(settings, rgb_of(theme_.heading), 6, 24, 80, 40, 300);
    const Found right = find(settings, rgb_of(theme_.heading), 6, 560, 80, 580, 300);
    EXPECT_GT(left.count, 10);
    EXPECT_GT(right.count, 10);
  }
}

// PLAY by Backspace (focus) and Space (press), and by a click at its centre (210 x 46 at the footer's right).
TEST_F(LauncherWindow, PlayByKeyboardOrMouseReturnsTheVerifiedImage) {
  for (const char* script :
       {"wait:2;key:backspace;wait:2;key:space;wait:30;quit", "wait:2;click:971,819;wait:30;quit"}) {
    SCOPED_TRACE(script);
    fs::remove(file("rom.cfg"));
    const HostRun r = run(script, demo_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("result=0\nlaunch_path=" + demo_ + "\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(test_support::read_text(file("rom.cfg")), demo_ + "\n");
  }
}

// The skip-launcher check box asks first: "Skip on Boot" sets the flag, "Cancel" leaves it.
TEST_F(LauncherWindow, SkipLauncherIsConfirmedInItsDialog) {
  const struct {
    const char* button;  // centre of the dialog's button (ImGui's default font, window 1100 x 880)
    const char* expected;
  } cases[] = {{"522,497", "skip_launcher=1"}, {"376,497", "skip_launcher=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const HostRun r =
        run(std::string("wait:2;click:40,818;wait:3;click:") + c.button + ";wait:3;quit", demo_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
}

// "Restore Defaults" in the settings footer asks first; confirmed, the host's defaults replace the settings.
TEST_F(LauncherWindow, RestoreDefaultsIsConfirmedInItsDialog) {
  const struct {
    const char* button;  // the dialog's button (ImGui's default font, window 1100 x 880)
    const char* expected;
  } cases[] = {{"538,488", "scale=2 volume=80"}, {"386,488", "scale=3 volume=100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const HostRun r =
        run(std::string("view:settings;wait:2;click:99,818;wait:3;click:") + c.button + ";wait:3;quit", demo_,
            "", "--defaults");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
  // Without defaults from the host the footer has no such button: the click does nothing.
  const HostRun r = run("view:settings;wait:2;click:99,818;wait:3;click:538,488;wait:3;quit", demo_);
  EXPECT_NE(r.out.find("scale=3 volume=100"), std::string::npos) << r.out;
}

// The SOLAR SENSOR section of a title with the sensor (positions for ImGui's default font at 1100 x 880):
// Enter in the postal-code input stores the trimmed text and ends editing; "Fixed" holds a level.
TEST_F(LauncherWindow, SolarSectionStoresItsEdits) {
  const struct {
    const char* steps;
    const char* expected;
  } cases[] = {
      {"click:1007,610;wait:2;click:700,610;wait:2;text: 4711 ;wait:2;key:return;wait:2",
       "solar_postal_code=\"4711\" solar_country=\"\" solar_fixed=0"},
      {"click:1013,568;wait:2", "solar_postal_code=\"\" solar_country=\"\" solar_fixed=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    const HostRun r = run(std::string("view:settings;wait:2;") + c.steps + ";quit", demo_, "", "--solar");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
}

// The picker self-test prints what it probed, through a stub "zenity" ahead of the system's folders, and the
// launcher then opens no window.
TEST_F(LauncherWindow, PickerSelfTestPrintsWhatItProbed) {
  const std::string stub = file("stub");
  fs::create_directories(stub);
  const struct {
    const char* body;
    const char* display;  // "": none
    const char* expected;
  } cases[] = {
      {"printf '/roms/zephyrion.gba\\n'", ":97",
       "native_available=1\n[picker-selftest] result=1 path=[/roms/zephyrion.gba]\n"
       "[picker-selftest] builtin_fallback=no\n"},
      {"exit 1", ":97", "native_available=1\n[picker-selftest] result=0 path=[]\n[picker-selftest] builtin_fallback=no\n"},
      {"echo 'cannot open display' >&2; exit 1", ":97",
       "native_available=1\n[picker-selftest] result=-2 path=[]\n[picker-selftest] builtin_fallback=yes\n"},
      {"printf '/x\\n'", "",
       "native_available=0\n[picker-selftest] result=0 path=[]\n[picker-selftest] builtin_fallback=yes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test_support::write_stub_zenity(stub, c.body);
    fs::remove(stub + "/args.txt");
    const std::string display = *c.display ? std::string("DISPLAY=") + c.display : std::string();
    const HostRun r = run("", demo_, "VANTOR_UI_PICKER_SELFTEST=1 PATH=" + stub + ":/usr/bin:/bin " + display);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("[picker-selftest] ") + c.expected), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("result=2\n"), std::string::npos) << r.out;
    EXPECT_EQ(fs::exists(stub + "/args.txt"), *c.display != 0);
  }
  // "0" and "false" turn it off: the window opens as usual.
  for (const char* off : {"0", "false"}) {
    const HostRun r = run("", demo_, std::string("KLX_SMOKE_FRAMES=2 VANTOR_UI_PICKER_SELFTEST=") + off);
    EXPECT_EQ(r.out.find("[picker-selftest]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out;
  }
}

TEST_F(LauncherWindow, ScriptMistakesAreReportedAndSkipped) {
  const HostRun r = run("bogus:1;key:nosuchkey;size:900x700;wait:2;shot:" + file("small.png") + ";quit",
                        demo_, "KLX_BOOT_TIMING=1");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[dbg] unknown command: bogus:1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(900x700)"), std::string::npos) << r.err;
  const Image small = load_png(file("small.png"));
  EXPECT_EQ(small.width, 900);
  EXPECT_EQ(small.height, 700);
  for (const char* mark : {"vui:run_window:enter", "vui:platform_open:window+gl_ready", "vui:first_swap",
                           "vui:backend_closed", "vui:platform_closed"}) {
    EXPECT_NE(r.err.find(std::string("ms  ") + mark + "\n"), std::string::npos) << mark;
  }
}

TEST_F(LauncherWindow, PlayStaysDisabledForAWrongImage) {
  const HostRun r = run("wait:2;key:backspace;wait:2;key:space;wait:10;quit", wrong_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("result=1\n"), std::string::npos) << r.out << r.err;
}

TEST_F(LauncherWindow, PlayByAVirtualController) {
  const HostRun r = run("wait:1;shot:" + file("ready.png") + ";wait:900;quit", demo_,
                        "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1", "--pad");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("result=0\nlaunch_path=" + demo_ + "\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("[launcher] gamepad opened: id="), std::string::npos) << r.err;
}

TEST_F(LauncherWindow, PlayUnderXvfb) {
  test_support::XvfbServer xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const HostRun r =
      run("wait:2;shot:" + file("x.png") + ";key:backspace;wait:2;key:space;wait:30;quit", demo_,
          "SDL_VIDEODRIVER=x11 KLX_FORCE_USABLE_BOUNDS=1024x768 DISPLAY=" + xvfb.display());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("result=0\nlaunch_path=" + demo_ + "\n"), std::string::npos) << r.out << r.err;
  const Image shot = load_png(file("x.png"));
  // The X screen's 1024 x 768 fit the window to 880 x 704.
  ASSERT_EQ(shot.width, 880);
  ASSERT_EQ(shot.height, 704);
  EXPECT_TRUE(near(shot.at(6, 296), rgb_of(theme_.bg_bottom), 3));
}

}  // namespace
