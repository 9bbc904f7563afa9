// The assist tools page and its binding table in window-less frames: the switch, the speed slider, the
// rows' labels and capture, the Controller column's hints and the reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include "pages_frames_test.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::PageFrames;

// Each test draws an assist page body through PageFrames without a window, presses widgets by id
// and then checks the model's settings, labels or capture state. The descriptor from assist_desc
// feeds make_model, and the lambdas passed to draw and press render that model again on each call.
// Presses that arm a capture are ended with vui_capture_cancel, so that the next press starts from
// an unarmed table.
const char* const kLabels[VUI_ASSIST_BINDINGS] = {"Rewind", "Fast-forward"};
const int32_t kKeys[VUI_ASSIST_BINDINGS] = {30, 31};
const int32_t kPads[VUI_ASSIST_BINDINGS] = {109, 111};

// The assist block as the game's host fills it.
vui_host_desc assist_desc(const char* system = "gba") {
  vui_host_desc desc = {};
  vui_host_desc_apply_system(system, &desc);
  desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  desc.offer_assist = 1;
  desc.offer_assist_bindings = 1;
  // The descriptor holds bare pointers, so the label, key and pad arrays live at file scope and
  // stay valid after this function returns.
  desc.assist_labels = kLabels;
  desc.assist_row_count = 2;
  desc.default_assist_keys = kKeys;
  desc.default_assist_pads = kPads;
  desc.ff_min = 2;
  desc.ff_max = 10;
  return desc;
}

TEST(AssistPage, SwitchAndSpeedSlider) {
  vui_host_desc desc = assist_desc();
  auto m = test_support::make_model(&desc);
  PageFrames ui;
  // The lambda captures m by reference, so after m is replaced below, the same body draws the new
  // model.
  const auto body = [&] { vui_assist_tools_body(m.get(), ui.theme()); };
  const float with_slider = ui.draw(body, 2);
  ui.press(body, [] { return PageFrames::id("Enable Assist Tools / Cheats"); });
  EXPECT_EQ(m->settings.assist_tools, 1);

  desc.ff_max = 2;  // minimum and maximum alike: no slider
  m = test_support::make_model(&desc);
  const float without_slider = ui.draw(body, 2);
  // The gap must exceed a whole widget row, so a small change of spacing can't pass for the
  // missing slider.
  EXPECT_GT(with_slider, without_slider + ImGui::GetFrameHeight());
}

TEST(AssistPage, TableLabelsCaptureAndReset) {
  vui_host_desc desc = assist_desc();
  auto m = test_support::make_model(&desc);
  EXPECT_EQ(vui_assist_key_label(m.get(), 0), "1");
  EXPECT_EQ(vui_assist_pad_label(m.get(), 1), "righttrigger+");
  // A chord is 1000 plus one bit per button: 1003 = 1000 + 1 + 2, bits 0 and 1, which reads "a +
  // b".
  m->settings.assist_pads[1] = 1003;
  EXPECT_EQ(vui_assist_pad_label(m.get(), 1), "a + b");
  m->settings.assist_keys[0] = 0;
  EXPECT_EQ(vui_assist_key_label(m.get(), 0), "(unbound)");

  PageFrames ui;
  const auto table = [&] { vui_assist_bind_table(m.get(), ui.theme(), "assist_binds", 0, true); };
  ui.draw(table);
  ui.press(table, [] { return PageFrames::cell_id("assist_binds", 1, "###p"); });
  EXPECT_TRUE(vui_capture_assist_armed(m.get(), 1, true));
  // The code is stored directly rather than through a controller event. The cancel after it must
  // leave the stored 1005 in place.
  vui_capture_store_pad(m.get(), 1005);
  vui_capture_cancel(m.get());
  EXPECT_EQ(m->settings.assist_pads[1], 1005);
  ui.press(table, [] { return PageFrames::cell_id("assist_binds", 0, "###k"); });
  EXPECT_TRUE(vui_capture_assist_armed(m.get(), 0, false));
  vui_capture_cancel(m.get());

  ui.press(table, [] { return PageFrames::id("Reset Assist Controls"); });
  EXPECT_EQ(m->settings.assist_keys[0], 30);
  EXPECT_EQ(m->settings.assist_pads[1], 111);

  // A row limit of one shows the first row alone.
  const auto first_row = [&] { vui_assist_bind_table(m.get(), ui.theme(), "assist_binds", 1, true); };
  // Cleared first, so that the 30 expected after the reset can't be left over from the earlier
  // one.
  m->settings.assist_keys[0] = 0;
  ui.draw(first_row);
  // With one row drawn, the second row's cell does not exist and the press must arm nothing.
  ui.press(first_row, [] { return PageFrames::cell_id("assist_binds", 1, "###k"); });
  EXPECT_FALSE(m->binds.capture.armed);
  ui.press(first_row, [] { return PageFrames::id("Reset Assist Controls"); });
  EXPECT_EQ(m->settings.assist_keys[0], 30);
}

// Without labels both the table and the shortcuts section take no height, even though the
// descriptor still offers bindings and has default codes.
TEST(AssistPage, NoActionNamesNoTable) {
  vui_host_desc desc = assist_desc();
  desc.assist_labels = nullptr;
  auto m = test_support::make_model(&desc);
  PageFrames ui;
  EXPECT_EQ(ui.draw([&] { vui_assist_bind_table(m.get(), ui.theme(), "assist_binds", 0, true); }), 0.0f);
  EXPECT_EQ(ui.draw([&] { vui_assist_shortcuts(m.get(), ui.theme()); }), 0.0f);
}

TEST(AssistPage, PlayStationControllerColumnAndChordHint) {
  vui_host_desc desc = assist_desc("psx");
  auto m = test_support::make_model(&desc);
  // No gamepad for player 1: no Controller column, and the hint says why.
  EXPECT_FALSE(vui_assist_shortcuts_available(m.get()));
  m->settings.input_source[0] = 1;
  EXPECT_STREQ(vui_assist_controller_hint(m.get()),
               "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
  // Source 2 is a gamepad, but the model has no connected pad, so the hint changes from choosing a
  // source to connecting one.
  m->settings.input_source[0] = 2;
  EXPECT_STREQ(vui_assist_controller_hint(m.get()),
               "Controller shortcuts hidden: Player 1's gamepad is not connected.");
  PageFrames ui;
  const auto table = [&] { vui_assist_bind_table(m.get(), ui.theme(), "assist_binds", 0, true); };
  ui.draw(table);
  ui.press(table, [] { return PageFrames::cell_id("assist_binds", 1, "###p"); });
  EXPECT_FALSE(m->binds.capture.armed);  // no Controller column
  ui.press(table, [] { return PageFrames::cell_id("assist_binds", 1, "###k"); });
  EXPECT_TRUE(vui_capture_assist_armed(m.get(), 1, false));
  vui_capture_cancel(m.get());

  // Single buttons read "select + x" and bring the chord hint; a chord does not.
  m->settings.assist_pads[0] = 1;  // button 0
  // Row 0 holds a single button, stored as its index plus one; row 1 holds a chord. One
  // single-button row is enough to bring the hint.
  m->settings.assist_pads[1] = 1003;
  EXPECT_EQ(vui_assist_pad_label(m.get(), 0), "select + a");
  EXPECT_EQ(vui_assist_pad_label(m.get(), 1), "a + b");
  EXPECT_TRUE(vui_assist_chord_hint(m.get()));
  // 1006 = 1000 + 2 + 4 is a chord too, so no single button is left in either row and the hint
  // goes.
  m->settings.assist_pads[0] = 1006;
  EXPECT_FALSE(vui_assist_chord_hint(m.get()));

  // The same code 1 reads plain "a" under "gba": the "select + " prefix and the hint depend on the
  // system.
  vui_host_desc gba = assist_desc();
  auto other = test_support::make_model(&gba);
  other->settings.assist_pads[0] = 1;
  EXPECT_EQ(vui_assist_pad_label(other.get(), 0), "a");
  EXPECT_FALSE(vui_assist_chord_hint(other.get()));
}

}  // namespace
