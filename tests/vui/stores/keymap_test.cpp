// config.ini [KeyMap]: the hotkey labels read back, exact names, the "#" key, and chords written.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;
using test_support::BindsModel;

// Checks the [KeyMap] section of config.ini in both directions. init() turns the file's text into
// hotkey_labels, vui_keymap_set writes a chord into the file and updates the label, and
// vui_keymap_load reads the file again. The numbers here are rows of hotkey_labels and also the
// hotkey argument of vui_keymap_set. The last test calls the chord and value helpers directly,
// without a model.
constexpr int kReset = 1, kPause = 2, kPauseDimmed = 3, kWindowBigger = 5, kVolumeUp = 7, kRewind = 14;

TEST(Keymap, LoadLabelsDefaultsThenTheFirstMatchingSection) {
  // Rows about ignored lines expect the default label, Shift+P for Pause and F8 for Rewind. A
  // hotkey with an empty default shows "", while one that the file sets to nothing or None shows
  // "(unbound)".
  const struct {
    const char* name;
    const char* file;  // nullptr: none
    int hotkey;
    const char* label;
  } cases[] = {
      {"no file: default", nullptr, kVolumeUp, "Keypad +"},
      {"no file: empty default", nullptr, kWindowBigger, ""},
      {"value", "[KeyMap]\nPause = Ctrl+P\n", kPause, "Ctrl+P"},
      {"section and key ignore case", "  [keymap]\r\n  pause=F2  \r\n", kPause, "F2"},
      {"PauseDimmed does not hit Pause", "[KeyMap]\nPauseDimmed = F3\n", kPause, "Shift+P"},
      {"Pause does not hit PauseDimmed", "[KeyMap]\nPause = F3\n", kPauseDimmed, "P"},
      {"a longer name is another key", "[KeyMap]\nPauseX = F3\nPaus = F4\n", kPause, "Shift+P"},
      {"None", "[KeyMap]\nRewind = none\n", kRewind, "(unbound)"},
      {"(unbound)", "[KeyMap]\nRewind = (Unbound)\n", kRewind, "(unbound)"},
      {"empty", "[KeyMap]\nRewind =\n", kRewind, "(unbound)"},
      {"comment cut", "[KeyMap]\nRewind = F5 # old F8\n", kRewind, "F5"},
      {"the '#' key", "[KeyMap]\nRewind = #\n", kRewind, "#"},
      {"a chord on '#'", "[KeyMap]\nRewind = Shift+# # comment\n", kRewind, "Shift+#"},
      {"commented line", "[KeyMap]\n# Rewind = F5\n", kRewind, "F8"},
      {"another header closes", "[KeyMap]\n[Launcher]\nRewind = F5\n", kRewind, "F8"},
      {"a longer header is another section", "[KeyMaps]\nRewind = F5\n", kRewind, "F8"},
  };
  for (const auto& c : cases) {
    BindsModel b;
    // With no file text config.ini is left absent, which is a different case from an empty file.
    if (c.file) test_support::write_text(b.config, c.file);
    b.init();
    EXPECT_STREQ(b.model->hotkey_labels[c.hotkey], c.label) << c.name;
  }
}

TEST(Keymap, SetWritesTheChordAndTheGameWindowsValueRuleReadsItBack) {
  BindsModel b;
  test_support::write_text(b.config,
                       "[Launcher]\nskip_launcher = 0\n\n[KeyMap]\n# Rewind = F8\n\n[Touch]\nx = 1\n");
  b.init();
  // The commented Rewind line is replaced where it stands, while Reset and Pause, which have no
  // line yet, are added at the end of the section, before the blank line and [Touch].
  vui_keymap_set(b.model.get(), kRewind, SDLK_HASH, KMOD_LSHIFT);
  // Left and right modifiers are written alike, and Ctrl comes before Shift whichever side each
  // was on.
  vui_keymap_set(b.model.get(), kReset, SDLK_r, KMOD_LCTRL | KMOD_RSHIFT);
  // Modifiers without a key make no chord, so the hotkey is stored as None.
  vui_keymap_set(b.model.get(), kPause, 0, KMOD_CTRL);
  vui_keymap_set(b.model.get(), 18, SDLK_a, 0);  // no such hotkey
  EXPECT_EQ(
      read_text(b.config),
      "[Launcher]\nskip_launcher = 0\n\n[KeyMap]\nRewind = Shift+#\nReset = Ctrl+Shift+R\nPause = None\n\n"
      "[Touch]\nx = 1\n");
  EXPECT_STREQ(b.model->hotkey_labels[kRewind], "Shift+#");
  EXPECT_STREQ(b.model->hotkey_labels[kPause], "(unbound)");
  // Loading again gives the same labels.
  vui_keymap_load(b.model.get());
  EXPECT_STREQ(b.model->hotkey_labels[kRewind], "Shift+#");
  EXPECT_STREQ(b.model->hotkey_labels[kReset], "Ctrl+Shift+R");
  EXPECT_STREQ(b.model->hotkey_labels[kPause], "(unbound)");
}

TEST(Keymap, ChordsAndValues) {
  EXPECT_EQ(vui_keymap_chord(SDLK_KP_PLUS, 0), "Keypad +");
  EXPECT_EQ(vui_keymap_chord(SDLK_RETURN, KMOD_LALT), "Alt+Return");
  EXPECT_EQ(vui_keymap_chord(0, KMOD_CTRL), "");
  EXPECT_EQ(vui_keymap_chord(0x40000FFF, KMOD_CTRL), "");  // SDL names no such key: no modifiers either
  // A "#" is the key when it stands where a key name is due, at the start or after "+", with a
  // blank or the end behind it. So "Ctrl+#  # note" keeps the first and cuts at the second, "F8#x"
  // is cut to F8, and "#x" is all comment and gives "".
  const struct {
    const char* raw;
    const char* value;
  } values[] = {
      {"  F8  ", "F8"},     {"F8#x", "F8"},
      {"#", "#"},           {" # note", "#"},
      {"Ctrl+#", "Ctrl+#"}, {"Ctrl+#  # note", "Ctrl+#"},
      {"#x", ""},           {"", ""},
  };
  for (const auto& v : values) EXPECT_EQ(vui_keymap_value(v.raw), v.value) << v.raw;
}

}  // namespace
