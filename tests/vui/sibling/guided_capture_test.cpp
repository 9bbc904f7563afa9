// The PlayStation "Map All Bindings" sequence through the capture filter, from the keyboard and from a
// virtual controller, and the NES Zapper toggles.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::BindsModel;
using test_support::key_down;
using test_support::read_text;

// SDL is started once for the whole suite and shut down after its last test. Each test builds its
// own BindsModel and feeds events straight to vui_bind_capture_event, so no window or event loop
// is needed.
class GuidedCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without this hint SDL can drop controller presses while the program lacks keyboard focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }
};

// A distinct key for each step: A, B, C, ...
SDL_Event step_key(int step) {
  // SDL numbers the letter scancodes in sequence, so steps 0 to 23 give A to X. A step above 25
  // would leave the letters.
  const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + step);
  return key_down(scancode, SDL_GetKeyFromScancode(scancode));
}

TEST_F(GuidedCapture, KeyboardAsksEveryButtonInOrder) {
  BindsModel b("psx");
  b.init();
  vui_model* m = b.model.get();
  vui_psx_capture_all_start(m);
  std::vector<int32_t> asked;
  // The two conditions catch both kinds of error: a sequence that stops early leaves asked too
  // short, and one that does not stop is cut at 24 and fails the armed check below.
  for (int step = 0; step < 24 && b.capture().armed; ++step) {
    // Read before the key is sent, because the event binds this index and moves the capture to the
    // next one.
    asked.push_back(b.capture().index);
    EXPECT_FALSE(b.capture().from_pad);
    EXPECT_EQ(b.capture().alternate, 0);
    const SDL_Event e = step_key(step);
    EXPECT_EQ(vui_bind_capture_event(m, &e), 1);
  }
  // The order table maps a step to a binding index; the two numbers differ, as step 4 asking for
  // index 16 shows.
  EXPECT_EQ(std::vector<int32_t>(vui_psx_guided_order, vui_psx_guided_order + 24), asked);
  EXPECT_EQ(asked[4], 16);  // L-Stick Up after the four directions
  // The 24th key ends the sequence with nothing armed.
  EXPECT_FALSE(b.capture().armed);
  EXPECT_EQ(b.capture().guided, 0);
  EXPECT_EQ(b.capture().guided_step, 0u);
  // Step 23 sent 'A' + 23, which is X, and its binding index is 13.
  EXPECT_STREQ(b.model->binds.key_labels[0][13], "X");  // R3, the last step
}

TEST_F(GuidedCapture, EscapeEndsTheSequenceKeepingWhatWasBound) {
  BindsModel b("psx");
  b.init();
  vui_model* m = b.model.get();
  vui_psx_capture_all_start(m);
  for (int step = 0; step < 10; ++step) {
    const SDL_Event e = step_key(step);
    vui_bind_capture_event(m, &e);
  }
  ASSERT_EQ(b.capture().guided_step, 10u);
  // Escape is consumed like any other key but ends the sequence instead of being bound to step 10.
  const SDL_Event escape = key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_EQ(vui_bind_capture_event(m, &escape), 1);
  EXPECT_FALSE(b.capture().armed);
  EXPECT_EQ(b.capture().guided, 0);
  for (int step = 0; step < 10; ++step) {
    // Keys A to J belong to steps 0 to 9, so each label follows from its step.
    const std::string expected(1, static_cast<char>('A' + step));
    EXPECT_EQ(b.model->binds.key_labels[0][vui_psx_guided_order[step]], expected) << step;
  }
  // K is the key step 10 would have received; its binding must not have taken it.
  EXPECT_STRNE(b.model->binds.key_labels[0][vui_psx_guided_order[10]], "K");
}

TEST_F(GuidedCapture, OnlyOnThePlayStationProfile) {
  BindsModel b("snes");
  vui_psx_capture_all_start(b.model.get());
  EXPECT_EQ(b.capture().guided, 0);
  EXPECT_FALSE(b.capture().armed);
  // Asking for the next step with no sequence running must not arm a capture either.
  vui_psx_capture_all_next(b.model.get());
  EXPECT_FALSE(b.capture().armed);
}

TEST_F(GuidedCapture, AControllerMustBeReleasedBeforeTheNextStep) {
  // A virtual pad with 6 axes, 15 buttons and no hats, so the test needs no hardware.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  ASSERT_NE(pad, nullptr);
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  // Sets one button, lets SDL turn the change into events and drains the whole queue. Only button
  // events are returned, and the caller decides whether the filter gets to see them.
  auto events = [&](int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    std::vector<SDL_Event> out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) out.push_back(e);
    }
    return out;
  };
  // Throws away what attaching and opening the pad left in the queue.
  events(0, false);

  BindsModel b("psx");
  b.init();
  vui_model* m = b.model.get();
  m->settings.input_source[0] = 2;
  std::strcpy(m->settings.pad_guid[0], "03000000de2800000112000001000000");
  m->binds.pad_assigned[0] = true;
  // Button events carry the instance id, not the device index used to open the pad, so this is the
  // number to match.
  m->binds.pad_instance[0] = static_cast<uint32_t>(SDL_JoystickInstanceID(joystick));
  ASSERT_TRUE(vui_player_uses_gamepad(m, 0));

  vui_psx_capture_all_start(m);
  ASSERT_TRUE(b.capture().armed);
  ASSERT_TRUE(b.capture().from_pad);
  for (const SDL_Event& e : events(SDL_CONTROLLER_BUTTON_DPAD_UP, true)) vui_bind_capture_event(m, &e);
  EXPECT_EQ(b.capture().guided_step, 1u);
  EXPECT_EQ(b.capture().index, 1);
  // The press is bound and the index has moved on, but the next step stays shut until the release.
  EXPECT_EQ(b.capture().wait_release, 1);
  // Still holding up: pressing down binds nothing.
  for (const SDL_Event& e : events(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true)) vui_bind_capture_event(m, &e);
  EXPECT_EQ(b.capture().guided_step, 1u);
  EXPECT_EQ(b.capture().wait_release, 1);
  // This release is drained and not passed on. The filter sees the release of Down alone, at a
  // time when both buttons are up.
  events(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  for (const SDL_Event& e : events(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false)) vui_bind_capture_event(m, &e);
  EXPECT_EQ(b.capture().wait_release, 0);
  EXPECT_EQ(b.capture().guided_step, 1u);
  // The same press that was ignored above now binds, because the wait is over.
  for (const SDL_Event& e : events(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true)) vui_bind_capture_event(m, &e);
  EXPECT_EQ(b.capture().guided_step, 2u);
  EXPECT_EQ(b.capture().index, 2);
  vui_capture_cancel(m);
  // The pad is closed before its device is detached.
  SDL_GameControllerClose(pad);
  SDL_JoystickDetachVirtual(index);
}

TEST_F(GuidedCapture, ZapperTogglesWriteBothFlags) {
  BindsModel b("nes");
  b.init();
  vui_model* m = b.model.get();
  // The toggle is ignored here, so the flag keeps its starting value of true.
  vui_nes_zapper_toggle_crosshair(m);  // not a light-gun title
  EXPECT_TRUE(m->binds.zapper_crosshair);
  m->host.light_gun_title = 1;
  // The crosshair toggle below must write this untouched flag too, and the file check relies on it
  // being true.
  ASSERT_TRUE(m->binds.zapper_mouse);
  vui_nes_zapper_toggle_crosshair(m);
  EXPECT_FALSE(m->binds.zapper_crosshair);
  // The toggle saves by itself; the test makes no separate save call.
  const std::string text = read_text(b.keybinds);
  EXPECT_NE(text.find("[zapper]"), std::string::npos);
  EXPECT_NE(text.find("mouse = true"), std::string::npos) << text;
  EXPECT_NE(text.find("crosshair = false"), std::string::npos) << text;
  vui_nes_zapper_toggle_mouse(m);
  EXPECT_NE(read_text(b.keybinds).find("mouse = false"), std::string::npos);
}

}  // namespace
