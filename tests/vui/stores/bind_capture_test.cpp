// The capture filter: synthetic key and mouse events and a virtual SDL game controller, turned into codes,
// labels and binding-file lines; chords, the axis threshold, the idle dead band, unbinding and cancelling.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;
using test_support::key_down;
using test_support::mouse_button;
using test_support::plain_event;

// A virtual controller of 6 axes and 15 buttons: SDL maps it as a standard game controller.
class VirtualPad {
 public:
  VirtualPad() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (index < 0) return;
    pad_ = SDL_GameControllerOpen(index);
    joystick_ = SDL_GameControllerGetJoystick(pad_);
    instance_ = SDL_JoystickInstanceID(joystick_);
    drain();
  }
  ~VirtualPad() {
    if (pad_) SDL_GameControllerClose(pad_);
    SDL_JoystickDetachVirtual(0);
    drain();
  }
  bool ok() const { return pad_ != nullptr; }
  SDL_JoystickID instance() const { return instance_; }

  // Sets the raw state and returns the controller events SDL makes of it.
  std::vector<SDL_Event> button(int b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    return drain();
  }
  std::vector<SDL_Event> axis(int a, int16_t raw) {
    SDL_JoystickSetVirtualAxis(joystick_, a, raw);
    return drain();
  }
  std::vector<SDL_Event> buttons(std::initializer_list<int> pressed) {
    for (const int b : pressed) SDL_JoystickSetVirtualButton(joystick_, b, 1);
    return drain();
  }

 private:
  static std::vector<SDL_Event> drain() {
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP ||
          e.type == SDL_CONTROLLERAXISMOTION)
        events.push_back(e);
    }
    return events;
  }

  SDL_GameController* pad_ = nullptr;
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

class BindCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  // Feeds events while a capture is armed (later ones would reach the UI); 1 when all fed were consumed.
  static int feed(vui_model* m, const std::vector<SDL_Event>& events) {
    int consumed = 1;
    for (const SDL_Event& e : events) {
      if (!armed(m)) break;
      consumed &= vui_bind_capture_event(m, &e);
    }
    return consumed;
  }

  static void arm_key(vui_model* m, int32_t button, int32_t slot = 0) {
    m->binds.capture = {};
    m->binds.capture.armed = true;
    m->binds.capture.button_target = true;
    m->binds.capture.index = button;
    m->binds.capture.alternate = slot;
  }
  static void arm_pad(vui_model* m, int32_t button) {
    arm_key(m, button);
    m->binds.capture.from_pad = true;
  }
  static void arm_assist(vui_model* m, int32_t row, bool pad) {
    m->binds.capture = {};
    m->binds.capture.armed = true;
    m->binds.capture.assist_target = true;
    m->binds.capture.from_pad = pad;
    m->binds.capture.index = row;
  }
  static void arm_hotkey(vui_model* m, int32_t hotkey) {
    m->binds.capture = {};
    m->binds.capture.hotkey_armed = true;
    m->binds.capture.hotkey_index = hotkey;
  }
  static bool armed(const vui_model* m) {
    const vui_capture& c = m->binds.capture;
    return c.armed || c.hotkey_armed || c.shortcut_armed;
  }
};

TEST_F(BindCapture, NothingArmedLetsEveryEventThroughAndAnArmedCaptureConsumesAll) {
  BindsModel b;
  b.init();
  const SDL_Event events[] = {
      key_down(SDL_SCANCODE_Q, SDLK_q), key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
      plain_event(SDL_MOUSEMOTION),     plain_event(SDL_WINDOWEVENT),
      plain_event(SDL_TEXTINPUT),       mouse_button(SDL_MOUSEBUTTONDOWN, 1),
  };
  for (const SDL_Event& e : events) EXPECT_EQ(vui_bind_capture_event(b.model.get(), &e), 0) << e.type;
  for (const uint32_t type :
       {SDL_MOUSEMOTION, SDL_WINDOWEVENT, SDL_TEXTINPUT, SDL_KEYUP, SDL_MOUSEBUTTONUP}) {
    arm_key(b.model.get(), 0);
    const SDL_Event e = plain_event(type);
    EXPECT_EQ(vui_bind_capture_event(b.model.get(), &e), 1) << type;
    EXPECT_TRUE(armed(b.model.get())) << type;
  }
  EXPECT_EQ(vui_bind_capture_event(nullptr, &events[0]), 0);
}

// Keyboard capture of a player button on the one-slot "gba" profile: the key reaches keybinds.ini at once.
TEST_F(BindCapture, KeyboardCaptureStoresTheScancodeOrUnbindsOrCancels) {
  const struct {
    const char* name;
    int32_t button;
    std::vector<SDL_Event> events;
    const char* label;  // of the button afterwards
    const char* line;   // its keybinds.ini line
    bool still_armed;
  } cases[] = {
      {"Q for L", 6, {key_down(SDL_SCANCODE_Q, SDLK_q)}, "Q", "l       = Q", false},
      {"the '#' key", 4, {key_down(SDL_SCANCODE_NONUSHASH, SDLK_HASH)}, "#", "a       = #", false},
      {"Backspace unbinds",
       6,
       {key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)},
       "(unbound)",
       "l       = None",
       false},
      {"Escape cancels", 6, {key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, "C", "l       = C", false},
      {"a held Backspace repeats without unbinding",
       6,
       {key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true)},
       "C",
       "l       = C",
       true},
      {"a mouse click needs two key slots",
       6,
       {mouse_button(SDL_MOUSEBUTTONDOWN, 1)},
       "C",
       "l       = C",
       true},
      {"key up waits", 6, {test_support::key_event(SDL_KEYUP, SDL_SCANCODE_Q, SDLK_q)}, "C", "l       = C", true},
  };
  for (const auto& c : cases) {
    BindsModel b;
    b.init();
    arm_key(b.model.get(), c.button);
    EXPECT_EQ(feed(b.model.get(), c.events), 1) << c.name;
    EXPECT_STREQ(b.model->binds.key_labels[0][c.button], c.label) << c.name;
    EXPECT_NE(read_text(b.keybinds).find(std::string("\n") + c.line + "\n"), std::string::npos) << c.name;
    EXPECT_EQ(armed(b.model.get()), c.still_armed) << c.name;
  }
}

TEST_F(BindCapture, BackspaceHeldDownUnbindsOnce) {
  BindsModel b;
  b.init();
  arm_key(b.model.get(), 6);
  const SDL_Event down = key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  const SDL_Event repeat = key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &down), 1);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &repeat), 0);  // capture over: the repeat goes on
  EXPECT_EQ(vui_keybinds_get(1, 4), 0);
}

TEST_F(BindCapture, TheGameBoyProfileFillsTheArmedKeySlot) {
  BindsModel b("gb", "runtime_prefs.ini");
  b.init();
  arm_key(b.model.get(), 0, 1);  // up, second slot (W by default)
  const SDL_Event backspace = key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &backspace), 1);
  EXPECT_EQ(vui_gb_keys_get(0, 1), 0);
  EXPECT_EQ(vui_gb_keys_get(0, 0), 82);
  EXPECT_NE(read_text(b.keybinds).find("keyboard.up.1=none\n"), std::string::npos);
  EXPECT_STREQ(b.model->binds.key2_labels[0][0], "(unbound)");

  arm_key(b.model.get(), 4, 1);  // a, second slot: a mouse button is refused by this store
  const SDL_Event click = mouse_button(SDL_MOUSEBUTTONDOWN, 1);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &click), 1);
  EXPECT_EQ(vui_gb_keys_get(4, 1), 13);
  EXPECT_FALSE(armed(b.model.get()));
}

TEST_F(BindCapture, HotkeyCaptureWaitsThroughModifiersAndWritesTheChord) {
  const struct {
    const char* name;
    std::vector<SDL_Event> events;
    const char* label;
    const char* line;  // in config.ini
    bool still_armed;
  } cases[] = {
      {"Ctrl alone", {key_down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL)}, "Ctrl+R", nullptr, true},
      {"Ctrl then R",
       {key_down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), key_down(SDL_SCANCODE_R, SDLK_r, KMOD_LCTRL)},
       "Ctrl+R",
       "Reset = Ctrl+R",
       false},
      {"Ctrl Shift R",
       {key_down(SDL_SCANCODE_R, SDLK_r, KMOD_RCTRL | KMOD_LSHIFT)},
       "Ctrl+Shift+R",
       "Reset = Ctrl+Shift+R",
       false},
      {"Alt F8", {key_down(SDL_SCANCODE_F8, SDLK_F8, KMOD_RALT)}, "Alt+F8", "Reset = Alt+F8", false},
      {"the '#' key", {key_down(SDL_SCANCODE_UNKNOWN, SDLK_HASH)}, "#", "Reset = #", false},
      {"Backspace", {key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, "(unbound)", "Reset = None", false},
      {"Escape", {key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, "Ctrl+R", nullptr, false},
      {"a controller button", {plain_event(SDL_CONTROLLERBUTTONDOWN)}, "Ctrl+R", nullptr, true},
  };
  for (const auto& c : cases) {
    BindsModel b;
    b.init();
    arm_hotkey(b.model.get(), 1);
    EXPECT_EQ(feed(b.model.get(), c.events), 1) << c.name;
    EXPECT_STREQ(b.model->hotkey_labels[1], c.label) << c.name;
    const std::string config = read_text(b.config);
    if (c.line) {
      EXPECT_EQ(config, std::string("[KeyMap]\n") + c.line + "\n") << c.name;
    } else {
      EXPECT_EQ(config, "") << c.name;
    }
    EXPECT_EQ(armed(b.model.get()), c.still_armed) << c.name;
  }
}

// Assist shortcuts from the virtual controller: buttons, chords, a lone select, sticks and triggers.
TEST_F(BindCapture, AssistPadCaptureTakesButtonsChordsAndFarAxes) {
  const struct {
    const char* name;
    std::function<std::vector<SDL_Event>(VirtualPad&)> input;
    int32_t code;  // stored in assist pad row 1; -1: nothing stored, the capture stays armed
    const char* label;
  } cases[] = {
      {"A", [](VirtualPad& p) { return p.button(0, true); }, 1, "a"},
      {"A and B together",
       [](VirtualPad& p) {
         return p.buttons({0, 1});
       },
       1003, "a + b"},
      {"select alone waits", [](VirtualPad& p) { return p.button(4, true); }, -1, nullptr},
      {"select then A",
       [](VirtualPad& p) {
         auto events = p.button(4, true);
         for (const SDL_Event& e : p.button(0, true)) events.push_back(e);
         return events;
       },
       1017, "a + select"},
      {"start", [](VirtualPad& p) { return p.button(6, true); }, 7, "start"},
      {"stick right at 20000", [](VirtualPad& p) { return p.axis(0, 20000); }, 101, "leftx+"},
      {"stick left at -20000", [](VirtualPad& p) { return p.axis(0, -20000); }, 100, "leftx-"},
      {"stick at 19999", [](VirtualPad& p) { return p.axis(1, 19999); }, -1, nullptr},
      {"stick at -19999", [](VirtualPad& p) { return p.axis(1, -19999); }, -1, nullptr},
      // A trigger's raw r reads about (r + 32768) / 2 (SDL scales by 32767 / 65535 and truncates): raw 7233
      // reaches 20000, raw 7231 only 19999.
      {"trigger at raw 7233", [](VirtualPad& p) { return p.axis(4, 7233); }, 109, "lefttrigger+"},
      {"trigger at raw 7231", [](VirtualPad& p) { return p.axis(5, 7231); }, -1, nullptr},
  };
  for (const auto& c : cases) {
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    BindsModel b;
    b.init();
    b.model->settings.assist_pads[1] = 55;
    arm_assist(b.model.get(), 1, true);
    const std::vector<SDL_Event> events = c.input(pad);
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(feed(b.model.get(), events), 1) << c.name;
    if (c.code < 0) {
      EXPECT_EQ(b.model->settings.assist_pads[1], 55) << c.name;
      EXPECT_TRUE(armed(b.model.get())) << c.name;
      continue;
    }
    EXPECT_EQ(b.model->settings.assist_pads[1], c.code) << c.name;
    EXPECT_FALSE(armed(b.model.get())) << c.name;
    char label[32];
    vui_bind_label(c.code, label, sizeof label);
    EXPECT_STREQ(label, c.label) << c.name;
  }
}

TEST_F(BindCapture, AssistRowsUnbindAndTakeKeys) {
  BindsModel b;
  b.init();
  b.model->settings.assist_pads[0] = 109;
  arm_assist(b.model.get(), 0, true);
  const SDL_Event backspace = key_down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &backspace), 1);
  EXPECT_EQ(b.model->settings.assist_pads[0], 0);

  arm_assist(b.model.get(), 1, false);
  const SDL_Event f4 = key_down(SDL_SCANCODE_F4, SDLK_F4);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &f4), 1);
  EXPECT_EQ(b.model->settings.assist_keys[1], SDL_SCANCODE_F4);
  EXPECT_FALSE(armed(b.model.get()));

  // A row past the host's count stores nothing.
  arm_assist(b.model.get(), 5, false);
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &f4), 1);
  EXPECT_EQ(b.model->settings.assist_keys[5], 0);
}

// A player's pad capture: the PlayStation's D-pad rule, the player's own controller and waiting for release.
TEST_F(BindCapture, PlayerPadCaptureListensToThePlayersControllerOnly) {
  VirtualPad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  BindsModel b("psx");
  b.init();
  vui_model* m = b.model.get();

  // No controller assigned: the PlayStation accepts none.
  arm_pad(m, 4);
  EXPECT_EQ(feed(m, pad.button(0, true)), 1);
  EXPECT_TRUE(armed(m));
  feed(m, pad.button(0, false));

  m->binds.pad_assigned[0] = true;
  m->binds.pad_instance[0] = static_cast<uint32_t>(pad.instance());
  // Triangle refuses the D-pad and takes a face button.
  EXPECT_EQ(feed(m, pad.button(11, true)), 1);
  EXPECT_TRUE(armed(m));
  feed(m, pad.button(11, false));
  feed(m, pad.button(3, true));
  EXPECT_FALSE(armed(m));
  feed(m, pad.button(3, false));

  // Up takes only D-pad up; a stick axis only binds the stick directions.
  arm_pad(m, 0);
  feed(m, pad.button(0, true));
  EXPECT_TRUE(armed(m));
  feed(m, pad.button(0, false));
  feed(m, pad.axis(1, -30000));
  EXPECT_TRUE(armed(m));
  feed(m, pad.axis(1, 0));
  feed(m, pad.button(11, true));
  EXPECT_FALSE(armed(m));
  feed(m, pad.button(11, false));

  // Waiting for release: a held button keeps the wait; once idle (axes inside the dead band) it ends, and
  // still no binding is taken from that event.
  arm_pad(m, 5);
  m->binds.capture.wait_release = 1;
  feed(m, pad.button(0, true));
  EXPECT_EQ(m->binds.capture.wait_release, 1);
  feed(m, pad.button(0, false));
  EXPECT_EQ(m->binds.capture.wait_release, 0);
  EXPECT_TRUE(armed(m));
  m->binds.capture.wait_release = 1;
  feed(m, pad.axis(2, 8000));
  EXPECT_EQ(m->binds.capture.wait_release, 1);
  feed(m, pad.axis(2, 7999));
  EXPECT_EQ(m->binds.capture.wait_release, 0);
  EXPECT_TRUE(armed(m));

  // Another controller's events are ignored.
  m->binds.pad_instance[0] = static_cast<uint32_t>(pad.instance()) + 100;
  feed(m, pad.button(1, true));
  EXPECT_TRUE(armed(m));
}

// Once per frame, without an event: the wait for release ends when the player's controller is idle, and on
// the PlayStation a D-pad row takes its direction while it is held.
TEST_F(BindCapture, TheFrameStepEndsTheWaitAndTakesAHeldDpadDirection) {
  VirtualPad pad;
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  BindsModel b("psx");
  b.init();
  vui_model* m = b.model.get();
  m->binds.pad_assigned[0] = true;
  m->binds.pad_instance[0] = static_cast<uint32_t>(pad.instance());

  arm_pad(m, 2);  // Left
  m->binds.capture.wait_release = 1;
  pad.button(13, true);  // D-pad left, already held
  vui_bind_capture_frame(m);
  EXPECT_EQ(m->binds.capture.wait_release, 1);
  EXPECT_FALSE(vui_player_pad_idle(m, 0));
  pad.button(13, false);
  vui_bind_capture_frame(m);
  EXPECT_EQ(m->binds.capture.wait_release, 0);
  EXPECT_TRUE(armed(m));
  pad.button(12, true);  // D-pad down is not Left's
  vui_bind_capture_frame(m);
  EXPECT_TRUE(armed(m));
  pad.button(13, true);
  vui_bind_capture_frame(m);
  EXPECT_FALSE(armed(m));

  // Other consoles bind from events only.
  BindsModel genesis("genesis");
  genesis.init();
  genesis.model->binds.pad_assigned[0] = true;
  genesis.model->binds.pad_instance[0] = static_cast<uint32_t>(pad.instance());
  arm_pad(genesis.model.get(), 2);
  vui_bind_capture_frame(genesis.model.get());
  EXPECT_TRUE(armed(genesis.model.get()));
}

}  // namespace
