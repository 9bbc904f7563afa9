// input.cfg of the Nintendo 64 sibling: the written file, reading rules and labels.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Checks input.cfg, where each line ties a device, an input and an index to one source. The first
// test compares the written file with the header and default text below, then edits it through the
// bridge and through vui_n64_cfg_set. The second reads small files back as a kind and a value, and
// the third turns such pairs into labels. One keyboard layout serves all players, so the player
// number of a key edit does not choose a section.
const char kHeader[] =
    "# Glassmoor input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Keyboard lines come first, then pad lines, both in input order from A as 0 to STICK_RIGHT as 17.
// Index 1 appears only where an input has a second binding, such as kb.Z.1; an empty one gets no
// line.
const char kDefaults[] =
    "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
    "kb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_RIGHT.0=key:79\nkb.L.0=key:"
    "20\n"
    "kb.R.0=key:8\nkb.C_UP.0=key:12\nkb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\n"
    "kb.STICK_UP.0=key:26\nkb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n"
    "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\npad.START.0=button:6\n"
    "pad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\npad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:"
    "14\n"
    "pad.L.0=button:9\npad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
    "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\npad.STICK_LEFT.0=axis-:0\n"
    "pad.STICK_RIGHT.0=axis+:0\n";

TEST(N64Cfg, BindingsWrittenMatchTheFixtureAndReadBackUnchanged) {
  BindsModel b("n64", "input.cfg");
  b.init();
  vui_binds_reset_player(b.model.get(), 1);
  EXPECT_EQ(read_text(b.keybinds), std::string(kHeader) + kDefaults);

  // In keybinds.ini scancode 0 unbinds, but here it is stored as key:0. The edit names player 3
  // and still lands on the shared kb.A.0.
  vui_binds_set_key(b.model.get(), 3, 0, 0);                // kb.A.0 = key 0 is still a key
  vui_binds_set_key(b.model.get(), 1, 1, SDL_SCANCODE_M);   // B
  // Inputs end at 17, so 18 must change nothing in the file.
  vui_binds_set_key(b.model.get(), 1, 18, SDL_SCANCODE_M);  // no such input
  std::string expected = std::string(kHeader) + kDefaults;
  // The length 13 covers the whole old entry, "kb.A.0=key:27", so the shorter new value leaves no
  // digit behind.
  expected.replace(expected.find("kb.A.0=key:27"), 13, "kb.A.0=key:0");
  expected.replace(expected.find("kb.B.0=key:29"), 13, "kb.B.0=key:16");
  EXPECT_EQ(read_text(b.keybinds), expected);
  EXPECT_STREQ(b.model->binds.key_labels[4][1], "M");  // every player shows the one keyboard layout

  BindsModel again("n64", "input.cfg");
  test_support::write_text(again.keybinds, expected);
  again.init();
  // Device 0, input 1, index 0, kind 1, value 16 is the kb.B.0=key:16 already in the file, so this
  // forces a write that must not alter a byte.
  vui_n64_cfg_set(again.keybinds.c_str(), 0, 1, 0, 1, 16);
  EXPECT_EQ(read_text(again.keybinds), expected);
}

TEST(N64Cfg, ReadingRules) {
  // Kind 0 with value -1 means unbound. Naming index 0 of an input clears its default index 1:
  // after kb.Z.0=key:29 the default key:44 is gone. A line that breaks a rule leaves the default,
  // so trigger:7 still gives button 9 for pad.L.0.
  const struct {
    const char* name;
    const char* file;
    int device, input, index;
    int32_t kind, value;
  } cases[] = {
      {"a first binding drops the default second", "kb.Z.0=key:29\n", 0, 2, 1, 0, -1},
      {"and sets the first", "kb.Z.0=key:29\n", 0, 2, 0, 1, 29},
      {"lower-case input ignored", "kb.a.0=key:29\n", 0, 0, 0, 1, 27},
      {"blanks ignored", "kb.A.0 = key:29\n", 0, 0, 0, 1, 27},
      {"none", "pad.A.0=none\n", 1, 0, 0, 0, -1},
      {"joystick axis", "pad.L.1=joyaxis-:7\r\n", 1, 8, 1, 7, 7},
      {"unknown field", "pad.L.0=trigger:7\n", 1, 8, 0, 2, 9},
      {"index 2", "kb.A.2=key:29\n", 0, 0, 0, 1, 27},
      {"one dot", "kb.A=key:29\n", 0, 0, 0, 1, 27},
      {"comment", "#kb.A.0=key:29\n", 0, 0, 0, 1, 27},
  };
  for (const auto& c : cases) {
    BindsModel b("n64", "input.cfg");
    test_support::write_text(b.keybinds, c.file);
    b.init();
    // The value -9 is in none of the rows, so a call that fails to set its outputs shows up.
    int32_t kind = -9, value = -9;
    vui_n64_cfg_get(b.keybinds.c_str(), c.device, c.input, c.index, &kind, &value);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(N64Cfg, Labels) {
  // A number without a name falls back to a general label: button 20 gives "Button", axis 9 gives
  // "Axis-" and scancode 3 gives "Key 3". Kind 0 gives a dash encoded in UTF-8.
  const struct {
    int32_t kind, value;
    const char* label;
  } cases[] = {
      {1, 4, "A"},       {1, 3, "Key 3"},         {2, 11, "D-Pad Up"},
      {2, 20, "Button"}, {3, 0, "L-Stick Right"}, {4, 1, "L-Stick Up"},
      {4, 9, "Axis-"},   {5, 3, "Btn 3"},         {6, 2, "Axis 2+"},
      {7, 2, "Axis 2-"}, {0, -1, "\xE2\x80\x94"},
  };
  for (const auto& c : cases) {
    char out[32];
    vui_n64_cfg_label(c.kind, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.value;
  }
}

}  // namespace
