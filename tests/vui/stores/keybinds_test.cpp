// keybinds.ini: the file written from the defaults, edits through the bridge, and reading it back.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Pins the exact bytes of keybinds.ini and the key codes read from it. The expected text is the
// fixed header plus one section per player, compared with what a BindsModel leaves on disk after
// init() and after edits through the bridge. A test that needs particular file content writes it
// before init(), since init() creates a missing file and reads an existing one. The vui_keybinds
// calls take no model, so they answer from state shared by the whole process, which the last test
// resets before and after its work.
const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The three line arguments replace whole lines, so each must bring its own padding and newline.
// The closing blank line belongs to the section, which lets two results be joined directly.
std::string player_section(int player, const std::string& a_line, const std::string& l_line,
                           const std::string& select_line) {
  return "[player" + std::to_string(player) + "]\n" + a_line +
         "b       = Z\n"
         "x       = S\n"
         "y       = A\n" +
         l_line +
         "r       = V\n"
         "start   = Return\n" +
         select_line +
         "up      = Up\n"
         "down    = Down\n"
         "left    = Left\n"
         "right   = Right\n"
         "l2      = Q\n"
         "r2      = E\n"
         "l3      = None\n"
         "r3      = None\n"
         "\n";
}

// The order of the lines in a section also gives the action numbers of vui_keybinds_get: a is 0, l
// is 4, start is 6, select is 7, l3 is 14. The bridge and key_labels number buttons differently,
// with A at 4, L at 6 and Select at 9.
const std::string kDefaultA = "a       = X\n", kDefaultL = "l       = C\n",
                  kDefaultSelect = "select  = Right Shift\n";

TEST(Keybinds, AMissingFileIsWrittenWithTheDefaultsAndAnExistingOneOnlyRead) {
  BindsModel b;
  b.init();
  EXPECT_EQ(read_text(b.keybinds), kHeader + player_section(1, kDefaultA, kDefaultL, kDefaultSelect) +
                                       player_section(2, kDefaultA, kDefaultL, kDefaultSelect));
  // The first index is the player less one, so row 0 belongs to player 1.
  EXPECT_STREQ(b.model->binds.key_labels[0][4], "X");  // gba button 4 is A
  EXPECT_STREQ(b.model->binds.key_labels[0][9], "Right Shift");

  BindsModel existing;
  test_support::write_text(existing.keybinds, "[player1]\nA = return\n");
  existing.init();
  // The file names one key only, yet init() must neither add the header nor fill in the other
  // actions.
  EXPECT_EQ(read_text(existing.keybinds), "[player1]\nA = return\n");
  // Key names match without regard to case, and the label shows SDL's own spelling: "return"
  // becomes "Return".
  EXPECT_STREQ(existing.model->binds.key_labels[0][4], "Return");
}

TEST(Keybinds, TheBridgeWritesEachChangeAndTheFileReadsBackUnchanged) {
  BindsModel b;
  b.init();
  vui_binds_set_key(b.model.get(), 1, 6, SDL_SCANCODE_Q);          // L
  // Scancode 0 means no key: the file gets None and the label reads "(unbound)".
  vui_binds_set_key(b.model.get(), 1, 9, 0);                       // Select
  vui_binds_set_key(b.model.get(), 2, 4, SDL_SCANCODE_NONUSHASH);  // player 2's A: SDL's "#"
  vui_binds_set_key(b.model.get(), 1, 10, SDL_SCANCODE_W);         // no eleventh button on this console
  vui_binds_set_key(b.model.get(), 3, 0, SDL_SCANCODE_W);          // nor a third player
  const std::string expected = kHeader + player_section(1, kDefaultA, "l       = Q\n", "select  = None\n") +
                               player_section(2, "a       = #\n", kDefaultL, kDefaultSelect);
  // The last two calls carry an index out of range and must leave no trace, so W is bound nowhere
  // in the expected text.
  EXPECT_EQ(read_text(b.keybinds), expected);
  EXPECT_STREQ(b.model->binds.key_labels[0][6], "Q");
  EXPECT_STREQ(b.model->binds.key_labels[0][9], "(unbound)");

  // A fresh start reads the same bindings and, saving them again, writes the same bytes.
  BindsModel again;
  test_support::write_text(again.keybinds, expected);
  again.init();
  // Bridge button 6 and action 4 are the same L key, just as bridge button 4 and action 0 are both
  // A.
  EXPECT_EQ(vui_keybinds_get(1, 4), SDL_SCANCODE_Q);
  // The value "#" must be read as a key here and not as the start of a comment, or player 2's A
  // would be lost on reading.
  EXPECT_EQ(vui_keybinds_get(2, 0), SDL_SCANCODE_NONUSHASH);
  vui_keybinds_save();
  EXPECT_EQ(read_text(again.keybinds), expected);

  // Only the named player goes back to the defaults; the "#" of player 2 has to survive the
  // rewrite.
  vui_binds_reset_player(again.model.get(), 1);
  EXPECT_EQ(read_text(again.keybinds), kHeader + player_section(1, kDefaultA, kDefaultL, kDefaultSelect) +
                                           player_section(2, "a       = #\n", kDefaultL, kDefaultSelect));
}

TEST(Keybinds, ReadingRules) {
  // The codes are SDL scancodes. A line that is ignored leaves the default: the three rows with
  // Tab on start expect 40, Return, where an accepted Tab would give 43. An unknown name is
  // different, as it unbinds and gives 0 instead of the default 27, X.
  const struct {
    const char* name;
    const char* file;
    int player;
    int action;
    int32_t code;
  } cases[] = {
      {"alias", "[player1]\nA = return\n", 1, 0, 40},
      {"nonsense unbinds", "[player1]\nA = nonsense\n", 1, 0, 0},
      {"no blanks", "[player1]\nstart=Return\n", 1, 6, 40},
      {"capital P is no player section", "[Player1]\nstart = Tab\n", 1, 6, 40},
      {"before any header", "start = Tab\n[player1]\n", 1, 6, 40},
      {"another header ends the player", "[player2]\n[other]\nstart = Tab\n", 2, 6, 40},
      {"player 2", "[player2]\nl3 = Space\n", 2, 14, 44},
      {"comment", "[player1]\n; a = Tab\n# a = Tab\n", 1, 0, 27},
      {"SDL name with blanks", "[player1]\nselect = Left Shift\n", 1, 7, 225},
      {"CR LF", "[player1]\r\nr = esc\r\n", 1, 5, 41},
  };
  for (const auto& c : cases) {
    BindsModel b;
    test_support::write_text(b.keybinds, c.file);
    b.init();
    EXPECT_EQ(vui_keybinds_get(c.player, c.action), c.code) << c.name;
  }
}

TEST(Keybinds, InitLocatesTheFileBesideAGivenPath) {
  test_support::TempFolder dir;
  tessarine::vui::binds_reset_for_tests();
  const std::string rom = dir.file("rom.gba");
  vui_keybinds_init(rom.c_str());
  EXPECT_EQ(std::string(vui_keybinds_path()), dir.file("keybinds.ini"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("keybinds.ini")));
  // The init creates the file it names: here one relative name, made inside the temporary folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // Where a backslash is an ordinary character, the path below is a single relative file name, so
  // the working folder decides where the file is created.
  std::filesystem::current_path(dir.path());
  vui_keybinds_init("C:\\games\\x\\rom.gba");
  // The folder part is cut at the last backslash too, whatever system the test runs on.
  EXPECT_STREQ(vui_keybinds_path(), "C:\\games\\x\\keybinds.ini");
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // goes away.
  std::filesystem::current_path(before);
  tessarine::vui::binds_reset_for_tests();
}

}  // namespace
