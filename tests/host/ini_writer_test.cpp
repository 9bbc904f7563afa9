// Rewriting one INI section: what is kept, what goes, what an old section carries over, and the files that
// are never rewritten.
#include "host/ini_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_test_support.h"

namespace tessarine {
namespace {

using test_support::read_text;
using test_support::TempFolder;
using test_support::write_text;

TEST(IniWriter, ReplacesTheSectionAtTheEnd) {
  struct Case {
    const char* name;
    const char* before;  // null: no file
    const char* after;
  };
  const Case cases[] = {
      {"no file", nullptr, "[Pad]\na = 1\n"},
      {"empty file", "", "[Pad]\na = 1\n"},
      {"last line without a line end", "[Other]\nx=1", "[Other]\nx=1\n\n[Pad]\na = 1\n"},
      {"every old section goes, other headers and comments stay",
       "; top\n[Pad] old\nb=2\n\n[pad]\nc=3\n  [Pad]\nd=4\n# end\n\n\n",
       "; top\n[pad]\nc=3\n\n[Pad]\na = 1\n"},
      {"carriage returns stripped", "[Other]\r\r\nx=1\r\n[Pad]\r\nb=2\r\n", "[Other]\nx=1\n\n[Pad]\na = 1\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.file("config.ini");
    if (c.before) write_text(path, c.before);
    ASSERT_TRUE(ini_replace_section(path, "[Pad]", {"a = 1"})) << c.name;
    EXPECT_EQ(read_text(path), c.after) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << c.name;
  }

  // Lines of the old section that the caller keeps follow the new ones, in their order.
  TempFolder dir;
  const std::string path = dir.file("config.ini");
  write_text(path, "[Pad]\nmine = 1\na = 0\n; note\n[Pad]\nalso = 2\n");
  ASSERT_TRUE(ini_replace_section(path, "[Pad]", {"a = 1"}, [](const std::string& line) {
    return line.rfind("a =", 0) != 0 && line[0] != ';';
  }));
  EXPECT_EQ(read_text(path), "[Pad]\na = 1\nmine = 1\nalso = 2\n");
}

TEST(IniWriter, NeverRewritesAFileItCannotRead) {
  TempFolder dir;
  const std::string path = dir.file("config.ini");
  std::filesystem::create_directory(path);
  EXPECT_FALSE(ini_replace_section(path, "[Pad]", {"a = 1"}));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace tessarine
