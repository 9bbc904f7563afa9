// The controller configuration page in window-less frames: the binding table armed by its buttons and
// completed by the capture filter, Auto Map All, the heading and the input-source items.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "pages_frames_test.h"
#include "vui/stores/binds_test_support.h"

namespace {

using test_support::BindsModel;
using test_support::key_down;
using test_support::PageFrames;

// Runs the controller page's widgets against a BindsModel, whose bindings are kept in a file that
// some tests read back. A press on a table cell arms the capture in m->binds,
// vui_bind_capture_event then receives a made-up SDL key event and completes or ends it, and the
// button labels show the prompt or the new binding. Auto map repeats this cycle button by button,
// with frames drawn between the events. The remaining tests check the source list, the deadzone
// range, the column count and the page's height.
TEST(ControllerPage, ABindingButtonArmsItsKeyAndTheFilterWritesTheStore) {
  BindsModel b;  // "gba": one key per button, no pad store
  b.init();
  vui_model* m = b.model.get();
  PageFrames ui;
  const auto table = [&] { vui_controller_bind_table(m, ui.theme()); };
  ui.draw(table);
  EXPECT_EQ(vui_bind_button_label(m, 0, 6, 0, false), "C");

  ui.press(table, [] { return PageFrames::cell_id("binds", 6, "###b6_0"); });  // L
  EXPECT_TRUE(vui_capture_button_armed(m, 6, false));
  EXPECT_EQ(vui_bind_button_label(m, 0, 6, 0, false), "[ press a key... ]");
  const SDL_Event q = key_down(SDL_SCANCODE_Q, SDLK_q);
  EXPECT_EQ(vui_bind_capture_event(m, &q), 1);
  EXPECT_FALSE(m->binds.capture.armed);
  EXPECT_EQ(vui_bind_button_label(m, 0, 6, 0, false), "Q");
  EXPECT_NE(test_support::read_text(b.keybinds).find("l       = Q\n"), std::string::npos);

  ui.press(table, [] { return PageFrames::id("Reset to Defaults"); });
  EXPECT_EQ(vui_bind_button_label(m, 0, 6, 0, false), "C");
  EXPECT_NE(test_support::read_text(b.keybinds).find("l       = C\n"), std::string::npos);
}

// Both key slots of a button share one capture index, so only the alternate field tells them
// apart. The prompt must show in the pressed slot alone, and the captured key must land there.
TEST(ControllerPage, TwoKeySlotsEachArmTheirOwn) {
  BindsModel b("gb", "runtime_prefs.ini");
  b.init();
  vui_model* m = b.model.get();
  PageFrames ui;
  const auto table = [&] { vui_controller_bind_table(m, ui.theme()); };
  ui.draw(table);
  ui.press(table, [] { return PageFrames::cell_id("binds", 1, "###b1_1"); });  // Down's second key
  // A reference, so the checks read the live capture state after the press.
  const vui_capture& c = m->binds.capture;
  EXPECT_TRUE(c.armed && c.index == 1 && c.alternate == 1 && !c.from_pad);
  EXPECT_EQ(vui_bind_button_label(m, 0, 1, 1, false), "[ press a key... ]");
  EXPECT_NE(vui_bind_button_label(m, 0, 1, 0, false), "[ press a key... ]");
  const SDL_Event k = key_down(SDL_SCANCODE_K, SDLK_k);
  vui_bind_capture_event(m, &k);
  EXPECT_EQ(vui_bind_button_label(m, 0, 1, 1, false), "K");
}

// The status counts from one while the capture index counts from zero: button 0 is shown as 1/10.
TEST(ControllerPage, AutoMapArmsEachButtonInTurnUntilEscape) {
  BindsModel b;
  b.init();
  vui_model* m = b.model.get();
  PageFrames ui;
  const auto table = [&] { vui_controller_bind_table(m, ui.theme()); };
  ui.draw(table);
  ui.press(table, [] { return PageFrames::id("Auto Map All"); });
  ASSERT_TRUE(m->binds.auto_map.on);
  EXPECT_TRUE(vui_capture_button_armed(m, 0, false));
  EXPECT_EQ(vui_auto_map_status(m), "Auto Map 1/10 - press Up");
  const SDL_Event w = key_down(SDL_SCANCODE_W, SDLK_w);
  vui_bind_capture_event(m, &w);
  // The check for the next button follows another drawn frame, as in the running launcher, where
  // events and frames alternate.
  ui.draw(table);
  EXPECT_TRUE(vui_capture_button_armed(m, 1, false));
  EXPECT_EQ(vui_auto_map_status(m), "Auto Map 2/10 - press Down");
  EXPECT_STREQ(m->binds.key_labels[0][0], "W");

  // Escape ends the whole run instead of being bound to Down or skipping it: both the run and the
  // armed capture are off afterwards, and the status is empty.
  const SDL_Event escape = key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  vui_bind_capture_event(m, &escape);
  ui.draw(table, 2);
  EXPECT_FALSE(m->binds.auto_map.on);
  EXPECT_FALSE(m->binds.capture.armed);
  EXPECT_EQ(vui_auto_map_status(m), "");
}

TEST(ControllerPage, PadBindingsOnlyWhereTheStoreKeepsThem) {
  const struct {
    const char* system;
    int32_t source;
    bool pads;
    const char* heading;
  } cases[] = {
      {"gba", 2, false, "KEYBOARD BINDINGS - PLAYER 1"},  // this console's pad map is fixed
      {"gba", 1, false, "KEYBOARD BINDINGS - PLAYER 1"},
      {"genesis", 2, true, "INPUT BINDINGS - PLAYER 1"},
      {"genesis", 1, false, "KEYBOARD BINDINGS - PLAYER 1"},
      {"snes", 2, true, "INPUT BINDINGS - PLAYER 1"},
  };
  // Each case builds its own model and frames, so an armed capture or a changed source can't carry
  // over to the next one.
  for (const auto& c : cases) {
    BindsModel b(c.system);
    b.init();
    vui_model* m = b.model.get();
    vui_set_input_source(m, 0, c.source, 0, "Pad", "0300aa");
    EXPECT_EQ(vui_bindings_show_pads(m, 0), c.pads) << c.system << c.source;
    EXPECT_EQ(vui_bind_heading(m, 0), c.heading) << c.system << c.source;
    // The first binding button arms a pad capture only where pads are shown.
    PageFrames ui;
    const auto table = [&] { vui_controller_bind_table(m, ui.theme()); };
    ui.draw(table);
    ui.press(table, [] { return PageFrames::cell_id("binds", 0, "###b0_0"); });
    EXPECT_TRUE(m->binds.capture.armed) << c.system;
    EXPECT_EQ(m->binds.capture.from_pad, c.pads) << c.system << c.source;
    // The cell id is the same for both kinds of capture. The last argument chooses whether the pad
    // or the key binding is read, and with it the prompt.
    EXPECT_EQ(vui_bind_button_label(m, 0, 0, 0, c.pads),
              c.pads ? "[ press a button... ]" : "[ press a key... ]");
  }
}

TEST(ControllerPage, InputSourceItems) {
  BindsModel b;
  vui_model* m = b.model.get();
  const auto texts = [&] {
    std::vector<std::string> out;
    // Flattens each item to one string with its disabled and selected marks, so that a single
    // comparison covers the texts, the order and both flags.
    for (const vui_source_item& item : vui_input_source_items(m, 0))
      out.push_back(item.text + (item.disabled ? " [off]" : "") + (item.selected ? " [on]" : ""));
    return out;
  };
  m->settings.input_source[0] = 1;
  EXPECT_EQ(texts(), (std::vector<std::string>{"None", "Keyboard [on]", "(no gamepad connected) [off]"}));

  // The connected pad is written into the model by hand: an entry in pads and a matching
  // pad_count, with no real device.
  m->pads[0] = {};
  m->pads[0].instance_id = 4;
  std::snprintf(m->pads[0].name, sizeof m->pads[0].name, "%s", "Arcade Stick");
  std::snprintf(m->pads[0].guid, sizeof m->pads[0].guid, "%s", "0300bb");
  m->pad_count = 1;
  // Neither instance 9 nor this guid matches the connected pad, so the chosen source gets an extra
  // item at the end, selected but disabled.
  vui_set_input_source(m, 0, 2, 9, "Old Pad", "0300aa");  // remembered, not connected
  EXPECT_EQ(texts(), (std::vector<std::string>{"None", "Keyboard", "Arcade Stick #4",
                                               "Old Pad (disconnected) [off] [on]"}));
  // Once the choice matches the connected pad, its own item is selected and the disconnected one
  // is gone.
  vui_set_input_source(m, 0, 2, 4, "Arcade Stick", "0300bb");
  EXPECT_EQ(texts(), (std::vector<std::string>{"None", "Keyboard", "Arcade Stick #4 [on]"}));

  b.model->host.offer_keyboard_mouse = 1;
  // Source 1 alone selects "Keyboard". With keyboard_mouse set as well, the mark moves to
  // "Keyboard + Mouse", so just one item is selected.
  m->settings.input_source[0] = 1;
  m->settings.keyboard_mouse = 1;
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"None", "Keyboard", "Keyboard + Mouse [on]", "Arcade Stick #4"}));
}

TEST(ControllerPage, DeadzoneSliderRangeAndTableColumns) {
  BindsModel b;
  vui_model* m = b.model.get();
  // The slider ends at 50 unless the stored value lies above it: 60 widens it to 100, while 40 and
  // exactly 50 keep 50.
  vui_set_deadzone(m, 0, 60);
  EXPECT_EQ(vui_deadzone_slider_max(m, 0), 100);
  vui_set_deadzone(m, 0, 40);
  EXPECT_EQ(vui_deadzone_slider_max(m, 0), 50);
  vui_set_deadzone(m, 0, 50);
  EXPECT_EQ(vui_deadzone_slider_max(m, 0), 50);

  const struct {
    float width, column;
    int32_t columns;
  } tables[] = {{1000.0f, 250.0f, 4}, {999.0f, 250.0f, 3}, {2000.0f, 250.0f, 4}, {100.0f, 250.0f, 1}};
  for (const auto& t : tables) EXPECT_EQ(vui_bind_table_columns(t.width, t.column), t.columns) << t.width;
}

TEST(ControllerPage, TheWholePageDrawsItsRegions) {
  BindsModel b;
  b.init();
  vui_model* m = b.model.get();
  // Static, because the model's host descriptor keeps only the pointer.
  static const char* const kLabels[VUI_ASSIST_BINDINGS] = {"Rewind", "Fast-forward"};
  m->host.assist_labels = kLabels;
  PageFrames ui;
  const float with_shortcuts = ui.draw([&] { vui_page_controller_config(m, ui.theme()); }, 3);
  m->host.assist_labels = nullptr;
  const float bare = ui.draw([&] { vui_page_controller_config(m, ui.theme()); }, 3);
  // The assist shortcuts of the test descriptor's two rows make the page longer.
  EXPECT_GT(with_shortcuts, bare + 40.0f);
  // A floor for the bare page, so that the comparison above can't pass with a page that drew
  // nothing.
  EXPECT_GT(bare, 200.0f);
}

}  // namespace
