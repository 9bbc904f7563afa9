/*
 * Checks how text turns into key bindings and how controller codes are judged. The file tests
 * share one order: write the ini text to a temporary folder, take the default bindings, resolve
 * the two paths, load, then compare fields; what a file leaves out therefore shows its default or
 * the caller's argument. Controller codes need no files: SDL events build up an input source,
 * which is then asked about one code.
 */
#include "host/key_bindings.h"

#include <memory>

#include <SDL.h>
#include <gtest/gtest.h>

#include "host/host_input.h"
#include "host_test_support.h"

namespace tessarine {
namespace {

using test_support::TempFolder;
using test_support::write_text;

// The mask ORs SDL's left and right bits of each modifier, Shift 0x3, Ctrl 0xC0 and Alt 0x300, so
// Ctrl+Shift gives 0xC3. Text that yields no key leaves both fields zero.
TEST(KeyBindings, ParseHotkeyChords) {
  const struct {
    const char* text;
    int32_t keycode;
    uint16_t mods;
  } cases[] = {
      {"Alt+Return", SDLK_RETURN, 0x300},
      {"Shift+P", SDLK_p, 0x3},
      {"Ctrl+Shift+F11", SDLK_F11, 0xC3},
      {"Shift+Ctrl+Alt+Tab", SDLK_TAB, 0x3C3},
      {"ctrl+F11", 0, 0},  // prefixes match with exact case only
      {"None", 0, 0},
      {"", 0, 0},
      {"F", SDLK_f, 0},
  };
  for (const auto& c : cases) {
    const HotkeyChord h = parse_hotkey(c.text);
    EXPECT_EQ(h.keycode, c.keycode) << c.text;
    EXPECT_EQ(h.mods, c.mods) << c.text;
  }
  EXPECT_EQ(parse_hotkey(nullptr).keycode, 0);
}

TEST(KeyBindings, KeyNamesAndAliases) {
  // These are SDL scancodes, unlike the hotkeys' keycodes. Letter case does not count, and unknown
  // or empty names give 0.
  const struct {
    const char* name;
    int32_t scancode;
  } cases[] = {{"X", 27}, {"x", 27}, {"Return", 40}, {"enter", 40}, {"lshift", 225}, {"RCTRL", 228},
               {"esc", 41}, {"backspace", 42}, {"space", 44}, {"nonsense", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_key_name(c.name), c.scancode) << c.name;
}

TEST(KeyBindings, MissingFilesKeepDefaultsAndCallerAssist) {
  TempFolder dir;
  KeyBindings b = default_key_bindings();
  load_key_bindings(b, resolve_binding_paths(dir.path().string(), nullptr, nullptr), false, 7);
  // Slots 0 to 3 are A, B, Select and Start; slots 4 to 7 hold the arrow keys Right, Left, Up and
  // Down.
  const int32_t defaults[10] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.key_map[i], defaults[i]);
  EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].keycode, SDLK_RETURN);
  EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].mods, kHotkeyAlt);
  EXPECT_EQ(b.hotkeys[kHotkeyTurbo].keycode, SDLK_TAB);
  EXPECT_EQ(b.hotkeys[kHotkeyDisplayPerf].keycode, SDLK_f);
  // The launcher's [KeyMap] defaults: one table for both sides.
  EXPECT_EQ(b.hotkeys[kHotkeyVolumeUp].keycode, SDLK_KP_PLUS);
  EXPECT_EQ(b.hotkeys[kHotkeyVolumeDown].keycode, SDLK_KP_MINUS);
  EXPECT_EQ(b.hotkeys[kHotkeyWindowBigger].keycode, 0);
  EXPECT_FALSE(b.assist_tools);
  EXPECT_EQ(b.fast_forward_multiplier, 7);
  EXPECT_EQ(b.rewind_key, 30);
  EXPECT_EQ(b.fast_forward_pad, 111);
}

TEST(KeyBindings, ReadsPlayerOneKeyMapAndLauncher) {
  TempFolder dir;
  // The second section asks for Q, scancode 20, so slot 0 still reading 27 shows that it does not
  // reach this map. The carriage return after enter must not spoil the name.
  write_text(dir.file("keybinds.ini"),
             "; bindings\n"
             "[PLAYER1]\n"
             "  A = x   # comment\n"
             "start=enter\r\n"
             "select = Nope\n"
             "up =\n"
             "b\n"
             "[player2]\n"
             "a = Q\n");
  // A value that parses to no key clears the default instead of keeping it: VolumeUp starts as
  // keypad plus and ends at 0.
  write_text(dir.file("config.ini"),
             "[keymap ]\n"
             "Pause = Shift+Q\n"
             "[KeyMap]\n"
             "fullscreen = Ctrl+Shift+F11\n"
             "Pause = None\n"
             "VolumeUp = ctrl+F11\n"
             "LauncherAction = F2\n"
             "[Launcher]\n"
             "assist_tools = 0\n"
             "assist_fast_forward_multiplier = 25\n"
             "assist_rewind_key = 22\n"
             "assist_fast_pad = 104\n");
  KeyBindings b = default_key_bindings();
  // The arguments say assist on and multiplier 4, but the file wins; its 25 is then held to 10.
  load_key_bindings(b, resolve_binding_paths(dir.path().string(), nullptr, nullptr), true, 4);
  EXPECT_EQ(b.key_map[0], 27);  // A
  EXPECT_EQ(b.key_map[1], 29);  // B: a line without "=" is ignored
  EXPECT_EQ(b.key_map[2], 0);   // Select: unknown name unbinds
  EXPECT_EQ(b.key_map[3], 40);  // Start
  EXPECT_EQ(b.key_map[6], 0);   // Up: empty unbinds
  EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].keycode, SDLK_F11);
  EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].mods, 0xC3);
  EXPECT_EQ(b.hotkeys[kHotkeyPause].keycode, 0);
  EXPECT_EQ(b.hotkeys[kHotkeyVolumeUp].keycode, 0);
  EXPECT_FALSE(b.assist_tools);
  EXPECT_EQ(b.fast_forward_multiplier, 10);
  EXPECT_EQ(b.rewind_key, 22);
  EXPECT_EQ(b.fast_forward_pad, 104);
}

TEST(KeyBindings, TheHashKeyReadsBackAsThatKey) {
  TempFolder dir;
  // A hash that begins the value is the key itself; one after a complete name opens a comment. So
  // # old reads as the hash key and Return # note as Return.
  write_text(dir.file("keybinds.ini"), "[player1]\na       = #\nb = # old\nstart = Return # note\n");
  // After a plus the hash is still a key, while in F2#x it ends the name even without a space
  // before it.
  write_text(dir.file("config.ini"), "[KeyMap]\nPause = Shift+#\nTurbo = #\nFullscreen = F2#x\n");
  KeyBindings b = default_key_bindings();
  load_key_bindings(b, resolve_binding_paths(dir.path().string(), nullptr, nullptr), true, 4);
  EXPECT_EQ(b.key_map[0], SDL_SCANCODE_NONUSHASH);
  EXPECT_EQ(b.key_map[1], SDL_SCANCODE_NONUSHASH);
  EXPECT_EQ(b.key_map[3], SDL_SCANCODE_RETURN);
  EXPECT_EQ(b.hotkeys[kHotkeyPause].keycode, SDLK_HASH);
  EXPECT_EQ(b.hotkeys[kHotkeyPause].mods, kHotkeyShift);
  EXPECT_EQ(b.hotkeys[kHotkeyTurbo].keycode, SDLK_HASH);
  EXPECT_EQ(b.hotkeys[kHotkeyFullscreen].keycode, SDLK_F2);
}

TEST(KeyBindings, OneResolverGivesBothSidesTheirPaths) {
  const BindingPaths plain = resolve_binding_paths("/games/z", nullptr, "");
  EXPECT_EQ(plain.keybinds, "/games/z/keybinds.ini");
  EXPECT_EQ(plain.config, "/games/z/config.ini");
  // A relative name joins the folder and its dot segments fold away; an absolute path stands
  // alone.
  const BindingPaths named = resolve_binding_paths("/games/z/", "sub/../keys.ini", "/etc/z/settings.ini");
  EXPECT_EQ(named.keybinds, "/games/z/keys.ini");
  EXPECT_EQ(named.config, "/etc/z/settings.ini");

  // The game window reads the files at the resolved paths, whatever they are named.
  TempFolder dir;
  write_text(dir.file("keys.ini"), "[player1]\na = Q\n");
  write_text(dir.file("cfg.ini"), "[KeyMap]\nPause = F4\n");
  KeyBindings b = default_key_bindings();
  load_key_bindings(b, resolve_binding_paths(dir.path().string(), "keys.ini", "cfg.ini"), true, 4);
  EXPECT_EQ(b.key_map[0], SDL_SCANCODE_Q);
  EXPECT_EQ(b.hotkeys[kHotkeyPause].keycode, SDLK_F4);
}

TEST(KeyBindings, PadCodesButtonsAxesAndChords) {
  // Feeds the presses, and one stick motion when axis is not negative, through observe, so codes
  // are judged on tracked state.
  const auto pad_with = [](std::initializer_list<int> buttons, int axis = -1, int value = 0) {
    auto in = std::make_unique<TrackedInputSource>();
    for (const int b : buttons) {
      SDL_Event e = {};
      e.type = SDL_CONTROLLERBUTTONDOWN;
      e.cbutton.button = static_cast<uint8_t>(b);
      in->observe(e);
    }
    if (axis >= 0) {
      SDL_Event e = {};
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.axis = static_cast<uint8_t>(axis);
      e.caxis.value = static_cast<int16_t>(value);
      in->observe(e);
    }
    return in;
  };
  // Chord codes are 1000 plus a mask with bit n for button n: a and b give 1003, a and select,
  // button 4, give 1017.
  const int a_b = 1000 + 0b11;            // a + b
  const int select_a = 1000 + 0b10001;    // a + select
  // A lone button's code is its number plus one, which leaves 0 for unbound. A chord needs its
  // whole mask held and tolerates extra buttons; a zero mask stays inactive. Stick codes turn on
  // at 16000.
  const struct {
    const char* name;
    std::unique_ptr<TrackedInputSource> in;
    int code;
    bool active;
  } cases[] = {
      {"a held", pad_with({0}), 1, true},
      {"a not held", pad_with({1}), 1, false},
      {"chord with both held", pad_with({0, 1}), a_b, true},
      {"chord with one held", pad_with({0}), a_b, false},
      {"chord with the other held", pad_with({1}), a_b, false},
      {"chord with more held", pad_with({0, 1, 6}), a_b, true},
      {"select chord", pad_with({4, 0}), select_a, true},
      {"select alone", pad_with({4}), select_a, false},
      {"a chord is no axis", pad_with({}, 0, 30000), a_b, false},
      {"empty chord", pad_with({0}), 1000, false},
      {"chord past button 20", pad_with({0}), 1000 + (1 << 21) + 1, false},
      {"axis right", pad_with({}, 0, 16000), 101, true},
      {"axis short", pad_with({}, 0, 15999), 101, false},
      {"axis left", pad_with({}, 1, -20000), 102, true},
      {"unbound", pad_with({0}), 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pad_code_active(*c.in, c.code), c.active) << c.name;
}

TEST(KeyBindings, MultiplierClamps) {
  // The range is 2 to 10, and text without a number gives 2 rather than the caller's 4.
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"25", 10}, {"1", 2}, {"abc", 2}, {"6", 6}};
  for (const auto& c : cases) {
    TempFolder dir;
    write_text(dir.file("config.ini"), std::string("[Launcher]\nassist_fast_forward_multiplier=") + c.value + "\n");
    KeyBindings b = default_key_bindings();
    load_key_bindings(b, resolve_binding_paths(dir.path().string(), nullptr, nullptr), true, 4);
    EXPECT_EQ(b.fast_forward_multiplier, c.expected) << c.value;
  }
}

}  // namespace
}  // namespace tessarine
