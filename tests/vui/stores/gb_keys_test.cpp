// runtime_prefs.ini keyboard lines: the duplicate rule, edits in place and other lines kept.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Lines run by button index 0 to 7 (up, down, left, right, a, b, start, select), with slot 0
// before slot 1. The numbers are SDL scancodes, and an empty slot is written out as "none".
const char kDefaults[] =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

TEST(GameBoyKeys, EditsReplaceTheirLinesAndKeepTheOthers) {
  BindsModel b("gb", "runtime_prefs.ini");
  test_support::write_text(b.keybinds, "volume=80\r\n  keyboard.up.0 = key:82\nscale=3\n");
  b.init();
  // W is scancode 26, the default of up's second slot. A key has one holder, so giving it to
  // select also empties that slot, and both changes must reach the file.
  vui_binds_set_key_slot(b.model.get(), 1, 7, 0, SDL_SCANCODE_W);  // select slot 0: W leaves up slot 1
  EXPECT_EQ(vui_gb_keys_get(0, 1), 0);
  // The existing up.0 line is rewritten where it stands, without its indent and inner blanks; the
  // 15 lines the file lacked follow at the end in default order.
  std::string expected =
      "volume=80\nkeyboard.up.0=key:82\nscale=3\nkeyboard.up.1=none\nkeyboard.down.0=key:81\n"
      "keyboard.down.1=key:22\nkeyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\n"
      "keyboard.right.1=key:7\nkeyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\n"
      "keyboard.b.1=key:14\nkeyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:26\n"
      "keyboard.select.1=key:229\n";
  EXPECT_EQ(read_text(b.keybinds), expected);
  EXPECT_STREQ(b.model->binds.key_labels[0][7], "W");
  EXPECT_STREQ(b.model->binds.key2_labels[0][0], "(unbound)");

  // Read back by a fresh start, the bindings are the same and writing them changes no byte.
  BindsModel again("gb", "runtime_prefs.ini");
  test_support::write_text(again.keybinds, expected);
  again.init();
  EXPECT_EQ(vui_gb_keys_get(7, 0), SDL_SCANCODE_W);
  // Up's first slot already holds 82, so this save must not count the key as taken by another
  // slot.
  vui_binds_set_key_slot(again.model.get(), 1, 0, 0, 82);
  EXPECT_EQ(read_text(again.keybinds), expected);

  // A mouse code is refused.
  vui_binds_set_key_slot(again.model.get(), 1, 0, 0, 513);
  EXPECT_EQ(vui_gb_keys_get(0, 0), 82);

  vui_binds_reset_player(again.model.get(), 1);
  const std::string defaults = kDefaults;
  // The first default line is cut off because up.0 keeps its place between the two foreign lines.
  EXPECT_EQ(read_text(again.keybinds),
            "volume=80\nkeyboard.up.0=key:82\nscale=3\n" + defaults.substr(defaults.find('\n') + 1));
}

TEST(GameBoyKeys, AFileThatBindsAKeyTwiceKeepsTheNonDefaultHolder) {
  // Each case lists the file and one slot to check afterwards. Scancode 29 is the default of a's
  // first slot, so when the file gives it to b.1, the explicit binding wins and a.0 drops to 0.
  // With 9 on both start.0 and up.1 neither is a default; start.0 wins although up is the lower
  // button, so button number alone does not decide.
  const struct {
    const char* name;
    const char* file;
    int button, slot;
    int32_t code;
  } cases[] = {
      {"Z on b's second slot beats a's default", "keyboard.b.1=key:29\n", 4, 0, 0},
      {"and stays on b", "keyboard.b.1=key:29\n", 5, 1, 29},
      {"two non-defaults: the first in slot order", "keyboard.start.0=key:9\nkeyboard.up.1=key:9\n", 6, 0, 9},
      {"and the later loses", "keyboard.start.0=key:9\nkeyboard.up.1=key:9\n", 0, 1, 0},
      {"none unbinds", "keyboard.start.0 = none\n", 6, 0, 0},
      {"garbage leaves the default", "keyboard.start.0=key:x\nkeyboard.a.0=button:3\n", 6, 0, 40},
      {"names are exact", "Keyboard.start.0=key:9\n", 6, 0, 40},
  };
  for (const auto& c : cases) {
    // The gbc console reads the same file format and has the same defaults as gb.
    BindsModel b("gbc", "runtime_prefs.ini");
    test_support::write_text(b.keybinds, c.file);
    b.init();
    EXPECT_EQ(vui_gb_keys_get(c.button, c.slot), c.code) << c.name;
  }
}

TEST(GameBoyKeys, DefaultsWrittenWhole) {
  BindsModel b("gb", "runtime_prefs.ini");
  b.init();
  // No file exists yet, so the reset has to create it with all 16 lines.
  vui_binds_reset_player(b.model.get(), 1);
  EXPECT_EQ(read_text(b.keybinds), kDefaults);
}

}  // namespace
