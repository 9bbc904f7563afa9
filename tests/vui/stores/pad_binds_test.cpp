// The pad-binding engine: input.ini written for a device, read back unchanged, and the repairs at load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Checks input.ini, where [mapping] holds the common layout, [mapping.<guid>] the layout of one
// device and [gamepads] the names of known devices. The first test goes through a model and
// follows one binding into input.ini and input.cfg. The others call the engine directly with a
// spec, which fixes the console's actions, and a file path. Loaded state outlives a model or a
// folder, so those tests reset it or reload the file where the bytes on disk must decide.
const char kN64Header[] =
    "; runnel input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Only the source of b varies. The text ends without a blank line, so callers add the one that
// separates sections.
std::string n64_actions(const std::string& b_source) {
  return "a           = a\nb           = " + b_source +
         "\nz           = lefttrigger+\nstart       = start\ndpad_up     = dpup\n"
         "dpad_down   = dpdown\ndpad_left   = dpleft\ndpad_right  = dpright\nl           = leftshoulder\n"
         "r           = rightshoulder\nc_up        = righty-\nc_down      = righty+\nc_left      = rightx-\n"
         "c_right     = rightx+\nstick_up    = lefty-\nstick_down  = lefty+\nstick_left  = leftx-\n"
         "stick_right = leftx+\n";
}

// A device name from outside holding CR, LF and a section header stays one line of [gamepads].
TEST(PadBinds, ADeviceBindingIsWrittenAsTheFixtureAndReadsBackUnchanged) {
  BindsModel b("n64", "input.cfg");
  b.init();
  const std::string ini = b.dir.file("input.ini");
  // With no device seen yet, the new file has the common layout only and no [gamepads] section.
  EXPECT_EQ(read_text(ini), kN64Header + std::string("[mapping]\n") + n64_actions("b") + "\n");

  // Player 1 gets a source, a GUID and a name before the binding is set, because the binding is
  // filed under that device and not in [mapping].
  b.model->settings.input_source[0] = 2;
  // Line breaks and brackets are dropped from the GUID, giving 0300abmapping, so it cannot open a
  // section of its own.
  std::strcpy(b.model->settings.pad_guid[0], "0300ab\n[mapping]");
  // A name loses only its line breaks. Brackets and "=" may stay, as the name stands after the
  // first "=" of its line.
  std::strcpy(b.model->pad_name[0], "Pad\r\n[gamepads]\nx = y");
  vui_binds_set_pad(b.model.get(), 1, 1, 2, 3, -1);  // B on the right stick up
  // A rewrite keeps the lines outside the managed sections, without their empty lines.
  const std::string kept = std::string(kN64Header).substr(0, sizeof kN64Header - 2);
  // The common section keeps b on button b; only the device's section has righty-. That section
  // also carries the deadzone and the name flag.
  const std::string expected = kept + std::string("[gamepads]\n0300abmapping = Pad[gamepads]x = y\n\n") +
                               "[mapping]\n" + n64_actions("b") + "\n[mapping.0300abmapping]\n" +
                               "deadzone    = 15\nname_custom = 0\n" + n64_actions("righty-") + "\n";
  EXPECT_EQ(read_text(ini), expected);
  EXPECT_STREQ(b.model->binds.pad_labels[0][1], "righty-");
  // The same binding goes to input.cfg in that file's own form: axis 3 with direction -1 is
  // righty- here and axis-:3 there.
  EXPECT_NE(read_text(b.keybinds).find("pad.B.0=axis-:3\n"), std::string::npos);

  // The reload makes the next two answers come from the file and not from what the edit left in
  // memory.
  vui_pad_binds_reload(&vui_pad_spec_n64, ini.c_str());
  EXPECT_EQ(vui_pad_binds_text(&vui_pad_spec_n64, ini.c_str(), "0300abmapping", 1), "righty-");
  EXPECT_EQ(vui_pad_binds_name(&vui_pad_spec_n64, ini.c_str(), "0300abmapping"), "Pad[gamepads]x = y");
  // For a known device a general name and a deadzone of -1 replace nothing: the stored name and
  // the 15 both stay.
  vui_pad_binds_remember(&vui_pad_spec_n64, ini.c_str(), "0300abmapping", "Gamepad", -1);
  EXPECT_EQ(read_text(ini), expected);
}

TEST(PadBinds, LoadRepairsAndUpgradesOldFilesKeepingForeignLines) {
  test_support::TempFolder dir;
  tessarine::vui::binds_reset_for_tests();
  const std::string ini = dir.file("input.ini");
  test_support::write_text(ini,
                       "; mine\n[controller]\nenabled = false\n\n[mapping]\ncross = a, x\nl2 = disabled\n"
                       "[mapping.abc]\nleft = dpright\nright = dpright\nname = First\nname = Second\n");
  // A device without a section falls back to [mapping]. Of the list "a, x" only the first source
  // is kept.
  EXPECT_EQ(vui_pad_binds_text(&vui_pad_spec_psx, ini.c_str(), "unknown", 6), "a");
  // "disabled" names no source, so the action answers with lefttrigger instead of being left
  // empty.
  EXPECT_EQ(vui_pad_binds_text(&vui_pad_spec_psx, ini.c_str(), "unknown", 9), "lefttrigger");
  // Left and right were both on dpright, which would make one press mean both directions.
  EXPECT_EQ(vui_pad_binds_text(&vui_pad_spec_psx, ini.c_str(), "abc", 2), "dpleft");  // repaired
  // Where a key is repeated in a section, the first one counts.
  EXPECT_EQ(vui_pad_binds_name(&vui_pad_spec_psx, ini.c_str(), "abc"), "First");
  const std::string text = read_text(ini);
  // Rewritten: no stick action was in the file. The foreign lines stay in front, in order.
  EXPECT_EQ(text.substr(0, 54), "; mine\n[controller]\nenabled = false\n[gamepads]\nabc = F");
  EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos);
  // The repair is saved as well, not just applied in memory.
  EXPECT_NE(text.find("left      = dpleft\n"), std::string::npos);

  // Sixteen devices fill the slots; a seventeenth is refused.
  for (int i = 0; i < 16; ++i) {
    const std::string guid = "d" + std::to_string(i);
    vui_pad_binds_remember(&vui_pad_spec_n64, dir.file("n64.ini").c_str(), guid.c_str(), "P", 20);
  }
  vui_pad_binds_remember(&vui_pad_spec_n64, dir.file("n64.ini").c_str(), "d16", "P", 20);
  // Seventeen devices were offered, d0 to d16, and the count stays at 16.
  EXPECT_EQ(vui_pad_binds_device_count(&vui_pad_spec_n64, dir.file("n64.ini").c_str()), 16);
  std::string guid, label;
  ASSERT_TRUE(vui_pad_binds_device_at(&vui_pad_spec_psx, ini.c_str(), 0, &guid, &label));
  EXPECT_EQ(label, "First");
  // An empty custom name still adds the device, at index 1 behind abc, and its label is then made
  // from the last eight characters of the GUID.
  vui_pad_binds_set_custom_name(&vui_pad_spec_psx, ini.c_str(), "0123456789ab", "");
  ASSERT_TRUE(vui_pad_binds_device_at(&vui_pad_spec_psx, ini.c_str(), 1, &guid, &label));
  // The literal is split because the digits 456789ab would otherwise be read as part of the hex
  // escape before them.
  EXPECT_EQ(label,
            "Controller \xE2\x80\xA6"
            "456789ab");
  tessarine::vui::binds_reset_for_tests();
}

TEST(PadBinds, SiblingPaths) {
  // The folder ends at the last separator of either kind, so "C:\x/y\input.cfg" keeps "C:\x/y\". A
  // path without a separator, or a null one, gives the bare file name.
  char out[64];
  vui_sibling_path("/a/b/keybinds.ini", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "/a/b/input.ini");
  vui_sibling_path("C:\\x/y\\input.cfg", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "C:\\x/y\\input.ini");
  vui_sibling_path("input.cfg", "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "input.ini");
  vui_sibling_path(nullptr, "input.ini", out, sizeof out);
  EXPECT_STREQ(out, "input.ini");
}

}  // namespace
