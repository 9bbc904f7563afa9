// Bindings from the launcher window to the game window: the test host, copied into a temporary folder and
// driven by the debug script offscreen, captures a key, a hotkey and an assist chord into the files the run
// driver resolves; the game window, opened here on the same resolved paths, reads them and acts on them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host_input.h"
#include "host/host_window.h"
#include "host/ini_writer.h"
#include "host/key_bindings.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class BindingWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = (dir_.path() / "vui_test_host").string();
    fs::copy_file(VUI_TEST_HOST, host_);
    paths_ = tessarine::resolve_binding_paths(dir_.path().string(), nullptr, nullptr);
  }
  void TearDown() override { tessarine::host_window_destroy(window_); }

  // Runs the launcher with the script; its standard output.
  std::string launcher(const std::string& script, const std::string& env = "",
                       const std::string& extra = "") {
    const std::string folder = dir_.path().string();
    const std::string command = "cd '" + folder +
                                "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=offscreen "
                                "KLX_FORCE_USABLE_BOUNDS=1400x1000 " +
                                env + " KLX_SCRIPT='" + script + "' timeout 120 '" + host_ + "' --rom-cfg '" +
                                folder + "/rom.cfg' --keybinds '" + paths_.keybinds + "' --config '" +
                                paths_.config + "' " + extra + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test_support::read_text(folder + "/err.txt");
    return test_support::read_text(folder + "/out.txt");
  }

  // The game window under SDL's dummy drivers, its bindings read from the resolved paths.
  void open_game_window() {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(tessarine::host_window_init(window_, 2, 240, 160, "tessarine test", nullptr, false, false,
                                            false, true));
    tessarine::host_window_set_input_source(window_, &input_);
    tessarine::host_window_load_bindings(window_, paths_, true, 4);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  tessarine::HostEvents key(SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    SDL_PushEvent(&e);
    return tessarine::host_window_pump_events(window_);
  }
  tessarine::HostEvents button(SDL_GameControllerButton b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(b);
    SDL_PushEvent(&e);
    return tessarine::host_window_pump_events(window_);
  }

  test_support::TempFolder dir_{"tessarine_vui_bindings"};
  std::string host_;
  tessarine::BindingPaths paths_;
  tessarine::HostWindow window_;
  tessarine::TrackedInputSource input_;
};

// "capbtn:6" arms the keyboard capture of L, "caphk:2" that of Pause; the keys pushed next are stored.
TEST_F(BindingWindows, AKeyAndAHotkeyCapturedInTheLauncherDriveTheGameWindow) {
  const std::string out = launcher(
      "view:controller;wait:1;capbtn:6;wait:1;key:q;wait:2;view:settings;wait:1;caphk:2;wait:1;"
      "key:F10;wait:2;quit");
  ASSERT_NE(out.find("result=1\n"), std::string::npos) << out;
  EXPECT_NE(test_support::read_text(paths_.keybinds).find("l       = Q\n"), std::string::npos);

  open_game_window();
  constexpr uint16_t kAllUp = 0x3FF;
  constexpr int kL = 9, kA = 0;
  EXPECT_EQ(key(SDLK_q, true).keyinput, kAllUp & ~(1u << kL));
  EXPECT_EQ(key(SDLK_q, false).keyinput, kAllUp);
  EXPECT_EQ(key(SDLK_c, true).keyinput, kAllUp);  // L's old key is free
  key(SDLK_c, false);
  EXPECT_EQ(key(SDLK_x, true).keyinput, kAllUp & ~(1u << kA));  // the others keep theirs
  key(SDLK_x, false);
  EXPECT_TRUE(key(SDLK_F10, true).pause);
  key(SDLK_F10, false);
  EXPECT_FALSE(key(SDLK_p, true).pause);  // "PauseDimmed" keeps P; "Pause" is F10 now
}

// A and B pressed together on a virtual controller, while the Fast-forward row's controller cell listens:
// the chord code 1000 + (A | B), written to [Launcher] as the run driver writes it, is active only while
// both buttons are held.
TEST_F(BindingWindows, AnAssistChordBoundInTheLauncherNeedsAllItsButtons) {
  const std::string ready = dir_.file("ready.png");
  // The dashboard's "Assist Tools" (the header's right button), then the Fast-forward row's Controller cell
  // on the assist page (window 1100 x 880, ImGui's default font).
  const std::string out =
      launcher("wait:2;click:1021,41;wait:3;click:483,530;wait:2;shot:" + ready + ";wait:150;quit",
               "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1", "--assist --chord");
  const size_t at = out.find("assist_pads=");
  ASSERT_NE(at, std::string::npos) << out;
  int rewind = 0, fast = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "assist_pads=%d,%d", &rewind, &fast), 2);
  EXPECT_EQ(rewind, 109);  // the other row keeps the game's default
  ASSERT_EQ(fast, 1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_B)) << out;

  // The run driver's part: the launcher's assist codes into config.ini [Launcher].
  ASSERT_TRUE(tessarine::ini_replace_section(
      paths_.config, "[Launcher]",
      {"assist_rewind_pad = " + std::to_string(rewind), "assist_fast_pad = " + std::to_string(fast)}));
  open_game_window();
  EXPECT_FALSE(tessarine::host_window_pump_events(window_).fast_forward);
  EXPECT_FALSE(button(SDL_CONTROLLER_BUTTON_A, true).fast_forward);
  EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_B, true).fast_forward);
  EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_X, true).fast_forward);  // more held than the chord still counts
  EXPECT_FALSE(button(SDL_CONTROLLER_BUTTON_A, false).fast_forward);
  EXPECT_FALSE(button(SDL_CONTROLLER_BUTTON_X, false).fast_forward);
  EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_A, true).fast_forward);
  EXPECT_FALSE(button(SDL_CONTROLLER_BUTTON_B, false).fast_forward);
}

}  // namespace
