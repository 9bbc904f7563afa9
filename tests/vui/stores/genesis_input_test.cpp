// settings.ini [input.pN] of the Genesis sibling: a player's section written in place, reading rules.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Player 2's default section, with the C key line left to the caller so a test can vary that one
// binding. Buttons follow index order: four directions, A, B, C, Start, X, Y, Z, Mode, so C is 6
// and Mode 11.
std::string player2_section(const std::string& c_line) {
  return "[input.p2]\n"
         "key.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\n" +
         c_line +
         "key.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
         "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
         "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
         "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";
}

TEST(GenesisInput, AMissingSectionIsAppendedWholeAndOtherLinesStay) {
  BindsModel b("genesis", "settings.ini");
  test_support::write_text(b.keybinds, "[video]\nscale = 3\n");
  b.init();
  // V is scancode 25. The file has no section for player 2, so one changed key brings in all 24
  // lines, set off by a blank line.
  vui_binds_set_key(b.model.get(), 2, 6, SDL_SCANCODE_V);  // player 2's C
  const std::string expected = "[video]\nscale = 3\n\n" + player2_section("key.C = 25\n");
  EXPECT_EQ(read_text(b.keybinds), expected);
  EXPECT_STREQ(b.model->binds.key_labels[1][6], "V");

  // Read back, the same bindings; changing a pad source replaces that one line.
  BindsModel again("genesis", "settings.ini");
  test_support::write_text(again.keybinds, expected);
  again.init();
  EXPECT_EQ(vui_genesis_key_get(1, 6), SDL_SCANCODE_V);
  // Kind 2 is an axis: axis 2 with direction -1 is stored as "axis:2:-".
  vui_binds_set_pad(again.model.get(), 2, 4, 2, 2, -1);
  std::string changed = expected;
  // 16 is the length of the old text, "pad.A = button:1".
  changed.replace(changed.find("pad.A = button:1"), 16, "pad.A = axis:2:-");
  EXPECT_EQ(read_text(again.keybinds), changed);
  EXPECT_STREQ(again.model->binds.pad_labels[1][4], "rightx-");
}

TEST(GenesisInput, EditsReplaceOnlyExactKeysAndInsertAfterTheLastFilledLine) {
  BindsModel b("genesis", "settings.ini");
  test_support::write_text(b.keybinds, "[input.p1]\nKey.Up = 82\nkey.Up=1\n\n[other]\nx = 1\n");
  b.init();
  // Key names are case-sensitive here, so "Key.Up" is skipped and the 1 from "key.Up" counts.
  EXPECT_EQ(vui_genesis_key_get(0, 0), 1);
  vui_binds_reset_player(b.model.get(), 1);
  const std::string text = read_text(b.keybinds);
  // The 44 characters cover the header (11), the untouched foreign line (12), the rewritten line
  // (12) and "key.Down " (9). They show that the edit stayed in place and the missing keys came
  // after it.
  EXPECT_EQ(text.substr(0, 44), "[input.p1]\nKey.Up = 82\nkey.Up = 82\nkey.Down ");
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[other]\nx = 1\n"), std::string::npos);
}

TEST(GenesisInput, ReadingRules) {
  const struct {
    const char* name;
    const char* line;
    vui_pad_source source;  // of player 1's A
  } cases[] = {
      {"axis with sign", "pad.A = axis:2:-", {2, 2, -1}},
      {"axis without sign", "pad.A = axis:2", {2, 2, 1}},
      {"button", "pad.A = button:7", {1, 7, 0}},
      {"anything else unbinds", "pad.A = trigger", {0, 0, 0}},
      {"none", "pad.A = none", {0, 0, 0}},
      {"capital P ignored", "Pad.A = button:7", {1, 1, 0}},
  };
  for (const auto& c : cases) {
    BindsModel b("genesis", "settings.ini");
    test_support::write_text(b.keybinds, std::string("[input.p1]\r\n") + c.line + "\r\n");
    b.init();
    const vui_pad_source s = vui_genesis_pad_get(0, 4);
    EXPECT_EQ(s.kind, c.source.kind) << c.name;
    EXPECT_EQ(s.index, c.source.index) << c.name;
    EXPECT_EQ(s.direction, c.source.direction) << c.name;
  }
  EXPECT_EQ(vui_genesis_button_index("Mode"), 11);
  // Lookup by name is case-sensitive too, with -1 for no match.
  EXPECT_EQ(vui_genesis_button_index("mode"), -1);
}

}  // namespace
