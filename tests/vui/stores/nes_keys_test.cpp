// The NES title's keybinds.ini: the new file, one-line edits that keep the user's lines, camera keys.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Checks the NES form of keybinds.ini, which holds the players' keys, the zapper switches, the
// camera keys and the gamepad bindings in one file. A missing file is written whole from the text
// below. An existing file is edited line by line, so comments and untouched lines keep their
// bytes. Key edits, the zapper switches and a captured camera key each reach the file through
// their own call, and the labels in the model follow.
const char kNewFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = "
    "Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n\n"
    "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

TEST(NesKeys, AMissingFileIsWrittenWholeAndReadBackUnchanged) {
  BindsModel b("nes");
  b.init();
  EXPECT_EQ(read_text(b.keybinds), kNewFile);
  // In the first section the backslash stands only under select, so button 7 of row 0 is player
  // 1's Select.
  EXPECT_STREQ(b.model->binds.key_labels[0][7], "\\");
  // camera_labels follows the order of the [camera] lines: look_up is 0, zoom_in is 6 and toggle
  // is 11.
  EXPECT_STREQ(b.model->binds.camera_labels[6], "Keypad +");
  EXPECT_TRUE(b.model->binds.zapper_mouse);

  BindsModel again("nes");
  test_support::write_text(again.keybinds, kNewFile);
  again.init();
  EXPECT_EQ(read_text(again.keybinds), kNewFile);
  // SDL's scancode for Backslash is 49.
  EXPECT_EQ(vui_nes_keys_get(1, 6), 49);
  // Resetting a player who already has the defaults must not disturb the file, its comments
  // included.
  vui_binds_reset_player(again.model.get(), 1);
  EXPECT_EQ(read_text(again.keybinds), kNewFile);
}

TEST(NesKeys, EditsAreSingleLinesAndKeepTheUsersOwn) {
  BindsModel b("nes");
  // The blanks after Z and the comment in the middle of the section show whether init() tidies
  // lines it has no reason to touch. It must not.
  test_support::write_text(b.keybinds,
                       "# mine\n[player1]\na = Z   \n; note\n[zapper]\nmouse = Yes\ncrosshair = on\n");
  b.init();
  EXPECT_TRUE(b.model->binds.zapper_mouse);
  // "Yes" counts as true but "on" does not, so this line turns the crosshair off although a new
  // file has it on.
  EXPECT_FALSE(b.model->binds.zapper_crosshair);
  // The old file gained the camera section at start.
  std::string expected =
      "# mine\n[player1]\na = Z   \n; note\n[zapper]\nmouse = Yes\ncrosshair = on\n\n[camera]\n"
      "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
      "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
      "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";
  // Only the camera section is added. The missing player 2 and gamepad sections are not, and the
  // existing lines stay as they were.
  EXPECT_EQ(read_text(b.keybinds), expected);

  // The file has no [player3], so the edit has to create the section, and it goes at the end of
  // the file.
  vui_binds_set_key(b.model.get(), 3, 4, SDL_SCANCODE_Z);  // player 3's a
  vui_binds_set_key(b.model.get(), 1, 4, SDL_SCANCODE_M);
  // The first switch is the mouse and the second the crosshair; both lines exist and are replaced
  // in place.
  vui_binds_nes_zapper_set(b.model.get(), false, true);
  // A camera key captured through the shortcut row.
  b.model->binds.capture = {};
  b.model->binds.capture.shortcut_armed = true;
  // Row 11 is toggle, the last camera key, counted as in camera_labels.
  b.model->binds.capture.shortcut_row = 11;
  const SDL_Event e = test_support::key_down(SDL_SCANCODE_T, SDLK_t);
  // The result 1 says that the event was used. The capture ends with it, so a following key press
  // is not bound as well.
  EXPECT_EQ(vui_bind_capture_event(b.model.get(), &e), 1);
  EXPECT_FALSE(b.model->binds.capture.shortcut_armed);
  // The edited line loses its trailing blanks, since the whole line is replaced and not just the
  // key name. The old text is 8 characters long with them.
  expected.replace(expected.find("a = Z   "), 8, "a = M");
  expected.replace(expected.find("mouse = Yes"), 11, "mouse = false");
  expected.replace(expected.find("crosshair = on"), 14, "crosshair = true");
  expected.replace(expected.find("toggle = Keypad 0"), 17, "toggle = T");
  // A new section starts after a blank line and holds only the key that was set, not a full set of
  // defaults.
  expected += "\n[player3]\na = Z\n";
  EXPECT_EQ(read_text(b.keybinds), expected);
  EXPECT_STREQ(b.model->binds.camera_labels[11], "T");
  EXPECT_STREQ(b.model->binds.key_labels[2][4], "Z");
}

}  // namespace
