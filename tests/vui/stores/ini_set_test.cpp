// vui_ini_set: one key line in one section, every other line kept, nothing from outside adding lines.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds_test_support.h"

namespace {

using test_support::read_text;

TEST(IniSet, SetsOneLineAndKeepsTheRest) {
  // A live assignment is preferred, then a commented-out one, and only then is a line inserted.
  // The written line takes the caller's spelling and loses its indent, so "  REWIND=F5" becomes
  // "Rewind = F8", while the section header keeps its own spelling.
  const struct {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"missing file", nullptr, "Section", "Key", "v", "[Section]\nKey = v\n"},
      {"empty file", "", "KeyMap", "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
      {"new section after a blank line", "[A]\nx = 1\n", "B", "y", "2", "[A]\nx = 1\n\n[B]\ny = 2\n"},
      {"new section when the file ends blank", "[A]\nx = 1\n\n", "B", "y", "2", "[A]\nx = 1\n\n[B]\ny = 2\n"},
      {"replaced in place, case ignored", "[keymap]\n  REWIND=F5\nPause = P\n", "KeyMap", "Rewind", "F8",
       "[keymap]\nRewind = F8\nPause = P\n"},
      {"commented-out assignment revived", "[keymap]\n#Rewind=F5\n", "KeyMap", "Rewind", "F8",
       "[keymap]\nRewind = F8\n"},
      {"a live line beats a commented one", "[K]\n# a = 1\na = 2\n", "K", "a", "3", "[K]\n# a = 1\na = 3\n"},
      {"inserted after the last non-blank body line", "[K]\na = 1\n\n\n[L]\nb = 2\n", "K", "c", "3",
       "[K]\na = 1\nc = 3\n\n\n[L]\nb = 2\n"},
      {"CR LF becomes LF", "[K]\r\na = 1\r\n[L]\r\nb = 2", "L", "b", "5", "[K]\na = 1\n[L]\nb = 5\n"},
      {"only the first of two sections", "[KeyMap]\nA = 1\n[KeyMap]\nA = 2\n", "KeyMap", "A", "9",
       "[KeyMap]\nA = 9\n[KeyMap]\nA = 2\n"},
      {"a longer key is another key", "[C]\nDeadzone2 = 5\n", "C", "Deadzone", "10",
       "[C]\nDeadzone2 = 5\nDeadzone = 10\n"},
      {"a header with the name as prefix is another section", "[KeyMapX]\nA = 1\n", "KeyMap", "A", "2",
       "[KeyMapX]\nA = 1\n\n[KeyMap]\nA = 2\n"},
      {"a missing value", "", "S", "k", nullptr, "[S]\nk = \n"},
  };
  for (const auto& c : cases) {
    test_support::TempFolder dir;
    const std::string path = dir.file("config.ini");
    // With nullptr the path stays absent, which is a different start from an empty file.
    if (c.before) test_support::write_text(path, c.before);
    vui_ini_set(path.c_str(), c.section, c.key, c.value);
    EXPECT_EQ(read_text(path), c.after) << c.name;
  }
}

// A device name, a key or a section from outside can never start a line or a section of its own.
TEST(IniSet, ControlBytesFromOutsideAreDroppedSoEachValueIsOneLine) {
  test_support::TempFolder dir;
  const std::string path = dir.file("config.ini");
  test_support::write_text(path, "[KeyMap]\nReset = Ctrl+R\n");
  // CR, LF, 0x01 and 0x7F vanish, but brackets in a value stay: inside a line they cannot open a
  // section. If the line breaks survived, the text would add a second [KeyMap] section with its
  // own Reset line.
  vui_ini_set(path.c_str(), "Controller.0300abcd", "Name", "Pad\r\n[KeyMap]\nReset = X\x01\x7f");
  // In a section name the brackets are dropped as well, because a "]" would end the header early.
  // "Evil]", the line break and "[KeyMap" join into one harmless name, and the real [KeyMap] keeps
  // its Reset line.
  vui_ini_set(path.c_str(), "Evil]\n[KeyMap", "Key\nReset", "1");
  EXPECT_EQ(read_text(path),
            "[KeyMap]\nReset = Ctrl+R\n\n[Controller.0300abcd]\nName = Pad[KeyMap]Reset = X\n\n"
            "[EvilKeyMap]\nKeyReset = 1\n");
}

TEST(IniSet, LongLinesAreCutOnACharacterBoundary) {
  test_support::TempFolder dir;
  const std::string path = dir.file("config.ini");
  // The "k = " prefix counts toward the line length: 4 + 761 = 765 bytes, so the first two-byte
  // character ends at byte 767 and the second would need 769.
  std::string value(761, 'x');
  value += "\xC3\xA9\xC3\xA9";  // "é" twice: the cut at 767 bytes would split the second
  vui_ini_set(path.c_str(), "S", "k", value.c_str());
  const std::string text = read_text(path);
  // Skips the "[S]" header so that only the key line is compared.
  const std::string line = text.substr(text.find('\n') + 1);
  EXPECT_EQ(line, "k = " + std::string(761, 'x') + "\xC3\xA9\n");
}

TEST(IniSet, TheFileIsReplacedThroughATemporaryAndAnUnreadableOneIsLeftAlone) {
  test_support::TempFolder dir;
  const std::string path = dir.file("config.ini");
  test_support::write_text(path, "[Touch]\nx = 1\n");
  vui_ini_set(path.c_str(), "KeyMap", "Pause", "P");
  // A leftover temporary would mean that the final rename over the real file did not happen.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(read_text(path), "[Touch]\nx = 1\n\n[KeyMap]\nPause = P\n");

  // A folder where the file should be: nothing is written over it.
  const std::string folder = dir.file("folder.ini");
  std::filesystem::create_directory(folder);
  // A path that exists but cannot be read as a file must not be treated like a missing one, which
  // would be created with just the new section. The call reports nothing, so the test looks at the
  // folder itself.
  vui_ini_set(folder.c_str(), "KeyMap", "Pause", "P");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
