// config.ini [GamepadMap] and [Controller.<GUID>]: the Super Nintendo pad layout written and read back.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// This is the order of the file's list, which is not the button order the setters take: button 4
// (A) is the seventh entry here, "B", and button 8 (L) is the eleventh, "Lb".
const char kDefaultList[] = "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb";

TEST(GamepadMap, PadBindingsWrittenMatchTheFixtureAndReadBackUnchanged) {
  BindsModel b("snes");
  test_support::write_text(b.config, "[Launcher]\nscale = 3\n");
  b.init();
  EXPECT_STREQ(b.model->binds.pad_labels[0][0], "D-Pad Up");
  EXPECT_STREQ(b.model->binds.pad_labels[0][8], "L1");  // L
  // Arguments are player from 1, button, source kind, index and direction. Y then stands in the
  // list twice, since a pad source may serve two buttons.
  vui_binds_set_pad(b.model.get(), 1, 4, 1, 3, 0);      // A on SDL's Y
  vui_binds_set_pad(b.model.get(), 2, 9, 2, 5, 1);      // player 2's R on the right trigger
  vui_binds_set_pad(b.model.get(), 2, 8, 2, 5, -1);     // a trigger's negative direction is refused
  vui_binds_set_pad(b.model.get(), 1, 11, 1, 15, 0);    // no name for SDL button 15
  vui_binds_set_pad(b.model.get(), 3, 0, 1, 0, 0);      // no third player
  // Each player's line carries all twelve entries although one button changed, and the three
  // refused calls leave no trace in it.
  const std::string expected =
      "[Launcher]\nscale = 3\n\n[GamepadMap]\n"
      "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, Y, A, Y, X, Lb, Rb\n"
      "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, R2\n";
  EXPECT_EQ(read_text(b.config), expected);
  EXPECT_STREQ(b.model->binds.pad_labels[0][4], "Y");
  EXPECT_STREQ(b.model->binds.pad_labels[1][9], "R2");

  BindsModel again("snes");
  test_support::write_text(again.config, expected);
  again.init();
  EXPECT_EQ(vui_gamepadmap_in_button_order(again.model.get(), 0).names[4], "Y");
  // Load and save count players from 0, while the vui_binds_ calls count from 1. Saving what was
  // just loaded must give back the same bytes.
  vui_gamepadmap_save(again.model.get(), 0, vui_gamepadmap_load(again.model.get(), 0));
  vui_gamepadmap_save(again.model.get(), 1, vui_gamepadmap_load(again.model.get(), 1));
  EXPECT_EQ(read_text(again.config), expected);

  vui_binds_reset_player(again.model.get(), 2);
  EXPECT_NE(read_text(again.config).find(std::string("ControlsP2 = ") + kDefaultList + "\n"),
            std::string::npos);
}

TEST(GamepadMap, ReadingRulesAndLabels) {
  BindsModel b("snes");
  // Section and key names match in any case, blanks and a stray CR around an entry are trimmed,
  // and "#" ends the list. The empty third entry counts as given, so it unbinds instead of falling
  // back to the default.
  test_support::write_text(b.config,
                       "[gamepadmap]\n; not a comment here\ncontrols = Lb ,\tRb\r, , X # rest\n"
                       "[Controller.03ab]\nName = My Pad \n; Deadzone = 5\nDeadzone=\n");
  b.init();
  const vui_gamepad_map map = vui_gamepadmap_load(b.model.get(), 0);
  EXPECT_EQ(map.names[0], "Lb");
  EXPECT_EQ(map.names[1], "Rb");
  EXPECT_EQ(map.names[2], "");
  EXPECT_EQ(map.names[3], "X");
  EXPECT_EQ(map.names[4], "Back");  // missing entries keep their defaults
  EXPECT_STREQ(b.model->binds.pad_labels[0][2], "(unbound)");

  char out[8];
  // The GUID and the key ignore case as well, and the trailing blank after "My Pad" is dropped.
  EXPECT_EQ(vui_ini_controller_get(b.config.c_str(), "03AB", "name", out, sizeof out), 1);
  EXPECT_STREQ(out, "My Pad");
  // The line starting with a semicolon does not supply the key, and an empty value reports 0, just
  // like a missing section.
  EXPECT_EQ(vui_ini_controller_get(b.config.c_str(), "03ab", "Deadzone", out, sizeof out), 0);
  EXPECT_EQ(vui_ini_controller_get(b.config.c_str(), "ffff", "Name", out, sizeof out), 0);

  // Names from either spelling, "Rb" or "l1", get the same style of label; an unknown name is
  // shown as it stands.
  const struct {
    const char* name;
    const char* label;
  } labels[] = {{"dpadleft", "D-Pad Left"}, {"Rb", "R1"},   {"l1", "L1"},
                {"Guide", "Guide"},         {"Foo", "Foo"}, {"", "(unbound)"}};
  for (const auto& l : labels) EXPECT_EQ(vui_gamepadmap_label(l.name), l.label) << l.name;
}

}  // namespace
