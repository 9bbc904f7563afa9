// The window under SDL's dummy video and audio drivers: no display or sound device needed.
#include "host/host_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gba/io.h"
#include "host/host_window_impl.h"
#include "host/touch_pad.h"
#include "host_test_support.h"

namespace tessarine {
namespace {

using test_support::read_text;
using test_support::TempFolder;

// Must run before a window is opened, because SDL picks its drivers when its subsystems start. The
// final 1 overwrites values inherited from the shell, and the second call in TearDown keeps a
// setting such as the touch controls of one test from reaching the next.
void headless_env() {
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const char* name : {"TESSARINE_TOUCH_CONTROLS", "TESSARINE_SCREEN", "TESSARINE_AUDIO_DIRECT",
                           "TESSARINE_PRESENT_CADENCE", "TESSARINE_SAFE_INSETS", "TESSARINE_TOUCH_DPI"})
    SDL_setenv(name, "", 1);
}

// Builds a tightly packed RGB frame in which red is the column and green the row, so a wrong pixel
// tells where it was taken from. Both fit a byte at 240x160. Blue mixes the two: x = 239, y = 159
// gives 3740, whose low byte is 156.
std::vector<uint8_t> test_pattern(int w, int h) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    }
  return f;
}

// Holds one window per test and feeds it synthetic SDL events. The helpers only queue an event; it
// takes effect when the test calls host_window_pump_events, so several can be gathered into one
// poll. TearDown destroys the window even where the test has already done so, which means
// host_window_destroy has to accept a second call.
class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_env();
    // SDL's event queue belongs to the process, so events left by an earlier test would otherwise
    // show up in the first poll of this one.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    host_window_destroy(window);
    headless_env();
  }
  // Fetches impl anew after each init, since a test may open several windows in turn through the
  // same handle.
  void open(int scale = 2, const char* screen = nullptr) {
    ASSERT_TRUE(
        host_window_init(window, scale, 240, 160, "tessarine test", screen, false, false, false, true));
    host_window_set_input_source(window, &input);
    impl = host_impl(window);
  }
  // A pushed event does not change SDL's own keyboard state, so the window has to follow held keys
  // from the events alone. A key therefore stays down over later polls until its release is
  // pushed.
  void key(SDL_Keycode sym, SDL_Scancode sc, uint16_t mods, bool down = true, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mods;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
  }
  void button(SDL_GameControllerButton b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(b);
    SDL_PushEvent(&e);
  }
  // Takes drawable pixels and divides by the drawable size, because SDL reports touches as
  // fractions from 0 to 1. impl must already hold that size, so present a frame before the first
  // touch.
  void finger(Uint32 type, int64_t id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / static_cast<float>(impl->drawable_w);
    e.tfinger.y = y / static_cast<float>(impl->drawable_h);
    SDL_PushEvent(&e);
  }

  HostWindow window;
  // A fixture member, so it is still alive when TearDown destroys the window that was pointed at
  // it.
  TrackedInputSource input;
  HostWindowImpl* impl = nullptr;
};

TEST_F(HostWindowTest, ScreenshotShowsFrameScaledByLayout) {
  open(2);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(impl->window, &ww, &wh);
  EXPECT_EQ(ww, 480);
  EXPECT_EQ(wh, 320);
  const std::vector<uint8_t> frame = test_pattern(240, 160);
  host_window_present(window, frame.data());
  std::vector<uint8_t> shot;
  int sw = 0, sh = 0;
  ASSERT_TRUE(host_window_read_pixels(window, &shot, &sw, &sh));
  ASSERT_EQ(sw, 480);
  ASSERT_EQ(sh, 320);
  // Screen pixel (x, y) must equal frame pixel (x / 2, y / 2). Counting the differences gives one
  // result instead of 460,800 separate expectations.
  int mismatches = 0;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 3; ++c)
        mismatches += shot[(static_cast<size_t>(y) * sw + x) * 3 + c] !=
                      frame[(static_cast<size_t>(y / 2) * 240 + x / 2) * 3 + c];
  EXPECT_EQ(mismatches, 0);

  // A 16:9 window letterboxes: 100-pixel bars in the clear colour, the picture 4.5x wide.
  SDL_SetWindowSize(impl->window, 1280, 720);
  // SDL announces the new size through the event queue, so it is polled before the next frame is
  // drawn.
  host_window_pump_events(window);
  host_window_present(window, frame.data());
  ASSERT_TRUE(host_window_read_pixels(window, &shot, &sw, &sh));
  ASSERT_EQ(sw, 1280);
  // The height sets the scale: 720 / 160 = 4.5, the picture is 240 * 4.5 = 1080 wide, and half of
  // the remaining 200 is 100.
  EXPECT_EQ(impl->layout.x, 100);
  EXPECT_EQ(impl->layout.width, 1080);
  const uint8_t* bar = &shot[(360 * 1280 + 50) * 3];
  EXPECT_EQ(bar[0], 7);
  EXPECT_EQ(bar[1], 11);
  EXPECT_EQ(bar[2], 20);
  for (int gy : {0, 37, 80, 159})
    for (int gx : {0, 13, 120, 239}) {
      // Samples near the middle of each scaled pixel, as its edges fall on fractions at 4.5x.
      // Column 13 spans 58.5 to 63 within the picture; 58.5 + 2.25 truncates to 60, which is x =
      // 160 on screen.
      const int x = 100 + static_cast<int>(gx * 4.5 + 2.25), y = static_cast<int>(gy * 4.5 + 2.25);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(shot[(static_cast<size_t>(y) * 1280 + x) * 3 + c],
                  frame[(static_cast<size_t>(gy) * 240 + gx) * 3 + c])
            << gx << "," << gy;
    }
}

TEST_F(HostWindowTest, ColourModelReachesScreen) {
  // The model comes from the name given to init, or from the environment when that name is null.
  // White goes in, so the expected bytes are what each model makes of full brightness; raw leaves
  // it at 255.
  const struct {
    const char* name;
    const char* env;
    uint8_t r, g, b;
  } cases[] = {
      {"classic", "", 252, 238, 242}, {"Raw", "", 255, 255, 255}, {nullptr, "backlit", 248, 248, 248}};
  const std::vector<uint8_t> white(240 * 160 * 3, 0xFF);
  for (const auto& c : cases) {
    // Set before opening and on each pass, so that only the null name is paired with a model in
    // the environment.
    SDL_setenv("TESSARINE_SCREEN", c.env, 1);
    open(1, c.name);
    host_window_present(window, white.data());
    std::vector<uint8_t> shot;
    ASSERT_TRUE(host_window_read_pixels(window, &shot, nullptr, nullptr));
    EXPECT_EQ(shot[0], c.r) << (c.name ? c.name : c.env);
    EXPECT_EQ(shot[1], c.g);
    EXPECT_EQ(shot[2], c.b);
    host_window_destroy(window);
  }
}

TEST_F(HostWindowTest, InitBoundsAndSetters) {
  // Out-of-range arguments fall back instead of failing: scale 1000 becomes 8, the sizes 0 and -5
  // become 240 and 160, and the null title becomes the default one.
  ASSERT_TRUE(host_window_init(window, 1000, 0, -5, nullptr, nullptr, false, false, false, false));
  impl = host_impl(window);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(impl->window, &ww, &wh);
  EXPECT_EQ(ww, 8 * 240);  // the scale is clamped like the scale step
  EXPECT_EQ(wh, 8 * 160);
  EXPECT_EQ(SDL_GetWindowFlags(impl->window) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_STREQ(SDL_GetWindowTitle(impl->window), "tessarine");

  host_window_step_scale(window, +1);
  EXPECT_EQ(impl->scale, 8);
  // Seven steps bring 8 down to 1; the last three must leave it there.
  for (int i = 0; i < 10; ++i) host_window_step_scale(window, -1);
  EXPECT_EQ(impl->scale, 1);
  SDL_GetWindowSize(impl->window, &ww, &wh);
  EXPECT_EQ(ww, 240);

  const struct { int in, out; } volumes[] = {{250, 100}, {-4, 0}, {55, 55}};
  for (const auto& v : volumes) {
    host_window_set_volume(window, v.in);
    EXPECT_EQ(host_window_volume(window), v.out);
  }

  // A handle that was never initialised still answers each of these getters with a default. Its
  // poll reports quit, so a main loop without a window ends instead of spinning.
  HostWindow none;
  EXPECT_EQ(host_window_fullscreen_mode(none), 0);
  EXPECT_EQ(host_window_volume(none), 100);
  EXPECT_EQ(host_window_fast_forward_multiplier(none), 4);
  EXPECT_TRUE(host_window_assist_tools_enabled(none));
  EXPECT_FLOAT_EQ(host_window_px_per_mm(none), 3.7795277f);
  EXPECT_FALSE(host_window_touch_pad_visible(none));
  EXPECT_FALSE(host_window_show_fps(none));
  EXPECT_TRUE(host_window_pump_events(none).quit);
}

// The periodic pump takes the system's events in and leaves them for the next poll.
TEST_F(HostWindowTest, SystemPumpConsumesNothing) {
  HostWindow none;
  host_window_pump_system_events(none);
  open();
  key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
  // Pumped twice, so that an Escape handled or dropped by either call would be missing from the
  // poll below.
  host_window_pump_system_events(window);
  host_window_pump_system_events(window);
  EXPECT_TRUE(host_window_pump_events(window).quit);
}

TEST_F(HostWindowTest, KeysAndControllerReachKeyInput) {
  open();
  // A held button clears its bit, so ten set bits mean that nothing is pressed. X clears bit 0 and
  // Z bit 1, which makes 0x3FC.
  EXPECT_EQ(host_window_pump_events(window).keyinput, 0x3FF);
  key(SDLK_x, SDL_SCANCODE_X, 0);
  key(SDLK_z, SDL_SCANCODE_Z, 0);
  const HostEvents held = host_window_pump_events(window);
  EXPECT_EQ(held.keyinput, 0x3FC);

  gba::GbaIo io;
  // Passes the mask on to the guest's key register at 0x130, to show that both sides agree on bit
  // order and polarity.
  io.io_set_key_state(held.keyinput);
  EXPECT_EQ(io.io_read16(0x130), 0x3FC);

  button(SDL_CONTROLLER_BUTTON_START, true);
  button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  key(SDLK_x, SDL_SCANCODE_X, 0, false);
  const HostEvents pad = host_window_pump_events(window);
  // Keyboard and controller merge into one mask. Z is still held from the earlier poll (bit 1),
  // Start, Up and the left shoulder add bits 3, 6 and 9, and the released X gets bit 0 back:
  // 0x1B5.
  EXPECT_EQ(pad.keyinput, 0x3FF & ~(1u << 1) & ~(1u << 3) & ~(1u << 6) & ~(1u << 9));
  io.io_set_key_state(pad.keyinput);
  EXPECT_EQ(io.io_read16(0x130), pad.keyinput);
}

TEST_F(HostWindowTest, HotkeysAndSlots) {
  open();
  // F10 is bound to two actions, and both must fire. F1 is bound as well but already loads slot 1,
  // and the slot key must win.
  impl->bindings.hotkeys[kHotkeyWindowBigger] = parse_hotkey("F10");
  impl->bindings.hotkeys[kHotkeyVolumeUp] = parse_hotkey("F10");
  impl->bindings.hotkeys[kHotkeyWindowSmaller] = parse_hotkey("F1");
  const struct {
    const char* name;
    SDL_Keycode sym;
    uint16_t mods;
    uint8_t repeat;
    // The one flag the key should raise, or null when it should raise none.
    bool HostEvents::*flag;
    int save, load;
  } cases[] = {
      {"alt+return", SDLK_RETURN, KMOD_LALT, 0, &HostEvents::toggle_fullscreen, 0, 0},
      {"ctrl+alt+return", SDLK_RETURN, KMOD_LALT | KMOD_LCTRL, 0, nullptr, 0, 0},
      {"shift+p", SDLK_p, KMOD_RSHIFT, 0, &HostEvents::pause, 0, 0},
      {"f", SDLK_f, KMOD_NUM, 0, &HostEvents::display_perf, 0, 0},
      {"f10 twice bound", SDLK_F10, 0, 0, &HostEvents::window_bigger, 0, 0},
      {"shift+f3", SDLK_F3, KMOD_LSHIFT, 0, nullptr, 3, 0},
      {"f1 taken before hotkeys", SDLK_F1, 0, 0, nullptr, 0, 1},
      {"f1 repeat", SDLK_F1, 0, 1, nullptr, 0, 0},
      {"escape", SDLK_ESCAPE, 0, 0, &HostEvents::quit, 0, 0},
  };
  // The cases show how strict modifiers are: an extra Ctrl spoils Alt+Return, while Shift on P and
  // Num Lock on F are ignored. With F3, Shift saves to the slot; F1 alone loads, and its key
  // repeat does nothing.
  for (const auto& c : cases) {
    key(c.sym, SDL_GetScancodeFromKey(c.sym), c.mods, true, c.repeat);
    const HostEvents ev = host_window_pump_events(window);
    const bool flags[] = {ev.toggle_fullscreen, ev.pause,     ev.window_bigger,
                          ev.window_smaller,    ev.volume_up, ev.volume_down,
                          ev.display_perf,      ev.quit,      ev.solar_live};
    // Counts the raised flags, so one that was not expected fails the case too.
    int set = 0;
    for (bool f : flags) set += f;
    if (c.flag) {
      EXPECT_TRUE(ev.*(c.flag)) << c.name;
    }
    // F10 raises volume_up along with window_bigger, hence 2 for that case.
    EXPECT_EQ(set, c.flag ? (c.flag == &HostEvents::window_bigger ? 2 : 1) : 0) << c.name;
    EXPECT_EQ(ev.save_slot, c.save) << c.name;
    EXPECT_EQ(ev.load_slot, c.load) << c.name;
    // Releases the key and polls, so that it is not still held when the next case starts.
    key(c.sym, SDL_GetScancodeFromKey(c.sym), 0, false);
    host_window_pump_events(window);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(host_window_pump_events(window).quit);
}

TEST_F(HostWindowTest, BackgroundReportedOnceAndSuspendLoop) {
  open();
  auto push = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  };
  push(SDL_APP_WILLENTERBACKGROUND);
  push(SDL_APP_DIDENTERBACKGROUND);
  // The two events of one switch to the background arrive in a single poll. The next poll shows
  // that a further one is not reported while the window is already there.
  EXPECT_TRUE(host_window_pump_events(window).background);
  push(SDL_APP_DIDENTERBACKGROUND);
  EXPECT_FALSE(host_window_pump_events(window).background);
  // host_window_suspend waits for events, so whatever ends the wait must be queued beforehand. The
  // user event comes first to show that an unrelated one does not end it.
  push(SDL_USEREVENT);
  push(SDL_APP_DIDENTERFOREGROUND);
  EXPECT_TRUE(host_window_suspend(window));
  host_window_pump_events(window);  // SDL's poll sentinel left behind by the wait
  push(SDL_APP_DIDENTERBACKGROUND);
  // Returning to the foreground arms the report again.
  EXPECT_TRUE(host_window_pump_events(window).background);
  push(SDL_APP_TERMINATING);
  // False tells the caller that the program is ending and should not resume.
  EXPECT_FALSE(host_window_suspend(window));
  HostWindow none;
  EXPECT_FALSE(host_window_suspend(none));
}

// Time moves only when a test changes this, so the repeat timing does not depend on the machine's
// speed.
uint32_t fake_now = 0;
uint32_t fake_clock(void*) {
  return fake_now;
}

TEST_F(HostWindowTest, RewindRepeatsOnInjectedClock) {
  open();
  host_window_set_clock(window, fake_clock, nullptr);
  fake_now = 10000;
  key(SDLK_1, SDL_SCANCODE_1, 0);
  std::vector<uint32_t> steps;
  for (uint32_t t = 0; t < 1200; t += 16) {
    fake_now = 10000 + t;
    if (host_window_pump_events(window).rewind_step) steps.push_back(t);
  }
  // The press steps at once. Polls are 16 ms apart, so the repeats at 512 and 1024 each come 32
  // polls after the step before; the polls between them give nothing.
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 512, 1024}));
  key(SDLK_1, SDL_SCANCODE_1, 0, false);
  EXPECT_FALSE(host_window_pump_events(window).rewind_step);
  // The clock still stands at 1184, only 160 ms after the last step. A fresh press must step at
  // once and not wait out the repeat interval.
  key(SDLK_1, SDL_SCANCODE_1, 0);
  EXPECT_TRUE(host_window_pump_events(window).rewind_step);
}

TEST_F(HostWindowTest, FastForwardSources) {
  open();
  key(SDLK_TAB, SDL_SCANCODE_TAB, 0);
  EXPECT_TRUE(host_window_pump_events(window).fast_forward);
  key(SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LCTRL);  // the Turbo chord has no Ctrl
  EXPECT_FALSE(host_window_pump_events(window).fast_forward);
  key(SDLK_TAB, SDL_SCANCODE_TAB, 0, false);
  key(SDLK_2, SDL_SCANCODE_2, 0);
  EXPECT_TRUE(host_window_pump_events(window).fast_forward);
  key(SDLK_2, SDL_SCANCODE_2, 0, false);
  EXPECT_FALSE(host_window_pump_events(window).fast_forward);

  // Code 111 answers to axis 5 pushed positive and 104 to axis 2 pushed negative, with 16,000
  // already enough and 15,999 too little. Code 130 stays off even with axis 5 at its limit.
  const struct {
    int code, axis, value;
    bool active;
  } pads[] = {{111, 5, 16000, true},
              {111, 5, 15999, false},
              {104, 2, -16000, true},
              {104, 2, 16000, false},
              {130, 5, 32767, false}};
  for (const auto& p : pads) {
    impl->bindings.fast_forward_pad = p.code;
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(p.axis);
    e.caxis.value = static_cast<Sint16>(p.value);
    SDL_PushEvent(&e);
    EXPECT_EQ(host_window_pump_events(window).fast_forward, p.active) << p.code << " " << p.value;
  }
  impl->bindings.fast_forward_pad = 22;  // button 21 is out of range
  button(static_cast<SDL_GameControllerButton>(20), true);
  EXPECT_FALSE(host_window_pump_events(window).fast_forward);
}

TEST_F(HostWindowTest, GyroDeadZonesAndMouseDrag) {
  open();
  // The device sensor's dead zone ends between 0.02 and 0.03, while the controller's is wider and
  // still swallows 0.03. A value beyond the zone comes through whole, without the zone's width
  // taken off.
  const struct {
    bool controller;
    float z, expected;
  } cases[] = {
      {false, 0.02f, 0}, {false, 0.03f, 0.03f}, {false, -0.5f, -0.5f}, {true, 0.03f, 0}, {true, 0.2f, 0.2f}};
  for (const auto& c : cases) {
    TrackedInputSource source;
    host_window_set_input_source(window, &source);
    if (c.controller) {
      // The device reports a strong turn at the same time, so the expected values also show that
      // the controller's reading is used instead.
      source.set_device_gyro(0, 0, 1.0f);
      source.set_controller_gyro(0, 0, c.z);
    } else {
      source.set_device_gyro(0, 0, c.z);
    }
    EXPECT_FLOAT_EQ(host_window_pump_events(window).gyro_z, c.expected) << c.controller << " " << c.z;
  }
  // The loop's sources are gone by now, so the window is pointed back at the fixture's before it
  // polls again.
  host_window_set_input_source(window, &input);
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&down);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.xrel = 5;
  SDL_PushEvent(&move);
  const HostEvents ev = host_window_pump_events(window);
  EXPECT_TRUE(ev.mouse_drag);
  EXPECT_EQ(ev.mouse_dx, 5);
  // Movement is counted per poll: with no new motion it is back to 0, although the button is still
  // down.
  EXPECT_EQ(host_window_pump_events(window).mouse_dx, 0);
}

TEST_F(HostWindowTest, TouchPadFingersPressButtons) {
  // Set before the window opens, after headless_env has blanked it in SetUp.
  SDL_setenv("TESSARINE_TOUCH_CONTROLS", "1", 1);
  open(4);
  ASSERT_TRUE(impl->pad_available);
  ASSERT_TRUE(host_window_touch_pad_visible(window));
  const std::vector<uint8_t> frame = test_pattern(240, 160);
  host_window_present(window, frame.data());  // caches the drawable size the fingers map through
  // Asks the layout for the button positions, so the test does not depend on the pad's exact
  // geometry.
  const TouchPadLayout pad = touch_pad_layout(*impl);
  finger(SDL_FINGERDOWN, 11, pad.a_x, pad.a_y);
  EXPECT_EQ(host_window_pump_events(window).keyinput, 0x3FE);
  // The same finger id moves, so A must be let go as B is pressed: bit 0 returns, bit 1 clears,
  // and 0x3FE turns into 0x3FD.
  finger(SDL_FINGERMOTION, 11, pad.b_x, pad.b_y);  // sliding onto B
  EXPECT_EQ(host_window_pump_events(window).keyinput, 0x3FD);
  finger(SDL_FINGERUP, 11, pad.b_x, pad.b_y);
  EXPECT_EQ(host_window_pump_events(window).keyinput, 0x3FF);
  finger(SDL_FINGERUP, 12, pad.b_x, pad.b_y);  // no slot holds it
  EXPECT_EQ(host_window_pump_events(window).keyinput, 0x3FF);

  // Eleven fingers: the eleventh finds no slot.
  for (int i = 0; i < 11; ++i) finger(SDL_FINGERDOWN, 100 + i, 5.0f * i + 300, 20);
  host_window_pump_events(window);
  int down = 0;
  for (const TouchPointerSlot& s : impl->touch_slots) down += s.down;
  EXPECT_EQ(down, 10);
  // Checks no pixels; it only runs the drawing code with fingers down.
  host_window_present(window, frame.data());  // draws the pad through SdlOverlay
}

TEST_F(HostWindowTest, AudioFollowsTheGuestRate) {
  open();
  ASSERT_NE(impl->audio_device, 0u);
  ASSERT_TRUE(impl->resampler_ready);
  EXPECT_EQ(impl->resampler.cfg.input_rate, 32768.0);
  // At volume 50, -3 becomes -1 after truncation, and the ring stores it as -1/32768.
  std::vector<int16_t> block(549, -3);
  host_window_set_volume(window, 50);
  SDL_LockAudioDevice(impl->audio_device);  // keep the callback off the ring while we look
  host_window_push_audio(window, block.data(), block.size(), 32768);
  EXPECT_EQ(impl->resampler.write_count, 549u);
  EXPECT_FLOAT_EQ(impl->resampler.ring[0], -1.0f / 32768.0f);
  SDL_UnlockAudioDevice(impl->audio_device);
  host_window_push_audio(window, block.data(), block.size(), 65536);
  EXPECT_EQ(impl->input_rate, 65536u);
  EXPECT_EQ(impl->resampler.cfg.input_rate, 65536.0);
  // The step is input samples per output sample. The tolerance leaves room for the resampler's
  // steering, which moves it by about half a percent: some 0.007 at a 48,000 Hz device.
  EXPECT_NEAR(impl->resampler.step, 65536.0 / impl->device_rate, 0.01);
  // A null block with a count above zero must be ignored rather than read.
  host_window_push_audio(window, nullptr, 10, 65536);
  // At about 59.73 frames a second, two frames are 1,097.2 samples at 32,768 Hz and 2,194.5 at
  // 65,536 Hz, both rounded up. Doubling a rounded single frame would give 2,196 for the second.
  EXPECT_EQ(host_audio_pop_size(32768), 1098u);
  EXPECT_EQ(host_audio_pop_size(65536), 2195u);
}

TEST_F(HostWindowTest, DirectQueueOpensAtGuestRate) {
  SDL_setenv("TESSARINE_AUDIO_DIRECT", "1", 1);
  open();
  ASSERT_NE(impl->audio_device, 0u);
  EXPECT_EQ(impl->device_rate, 32768);
  std::vector<int16_t> block(8191, 100);
  host_window_push_audio(window, block.data(), block.size(), 65536);
  EXPECT_EQ(impl->device_rate, 65536);  // reopened at the block's rate
  EXPECT_FALSE(impl->direct_playing);   // 8,191 samples are under 125 ms
  // One more sample makes 8,192, exactly 125 ms at 65,536 Hz, and playback starts. The count
  // therefore has to carry over between pushes.
  host_window_push_audio(window, block.data(), 1, 65536);
  EXPECT_TRUE(impl->direct_playing);
}

TEST_F(HostWindowTest, PresentCadenceCsv) {
  TempFolder dir;
  SDL_setenv("TESSARINE_PRESENT_CADENCE", "1", 1);
  SDL_setenv("TESSARINE_PRESENT_CADENCE_DUMP", dir.file("cadence.csv").c_str(), 1);
  open(1);
  const std::vector<uint8_t> frame = test_pattern(240, 160);
  for (int i = 0; i < 361; ++i) host_window_present(window, frame.data());
  // Destroyed here because the file is read back next, and because the temporary folder goes when
  // the test body ends, before TearDown.
  host_window_destroy(window);
  const std::string csv = read_text(dir.file("cadence.csv"));
  ASSERT_EQ(csv.rfind("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", 0), 0u);
  size_t lines = 0;
  for (char c : csv) lines += c == '\n';
  // One header line and 361 rows, numbered from 0 to 360.
  EXPECT_EQ(lines, 362u);
  EXPECT_NE(csv.find("\n360,"), std::string::npos);
  EXPECT_NE(csv.find(",0,-1,0\n"), std::string::npos);  // no compositor timing: refresh 0, rdelta -1
}

}  // namespace
}  // namespace tessarine
