// config.ini's [Launcher] and [Solar] sections: the case-sensitive readers with their clamps, and the writers
// that regenerate one section at the end and keep everything else.
#include "driver/launcher_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempFolder;
using test_support::write_text;
using tessarine::LauncherOptions;
using tessarine::SolarOptions;

// Writes small config.ini texts, reads them into option records, and compares whole files after a
// section has been written back. This helper starts each read from a default record, so a line
// that is ignored shows up as the default value. Reading and writing are not exact opposites: the
// reader clamps and corrects values, while the writer puts down the record it is given. The
// Launcher and Solar writers share one file, and each must keep the other's section, so the order
// of the calls decides the order in the file.
LauncherOptions read_launcher(const TempFolder& folder, const std::string& text) {
  write_text(folder.file("config.ini"), text);
  LauncherOptions options;
  tessarine::read_launcher_section(folder.file("config.ini"), options);
  return options;
}

TEST(LauncherConfigTest, ReadsValuesAndClamps) {
  // A pointer to member lets each row name the one field it checks, so a single loop serves them
  // all.
  struct Case {
    const char* text;
    int32_t LauncherOptions::*field;
    int32_t want;
  };
  using L = LauncherOptions;
  // A want of 3 for scale is the default and means the line was not taken. Scale is clamped to
  // 1..8 and volume to 0..100, but a fullscreen value outside 0..2 falls back to 0 instead of the
  // nearest bound. Screen names must match in full, so a trailing "; lamp" spoils the name, while
  // a number simply ends at the first character that does not fit. The multiplier, the keys and
  // sharp_filter are not limited here.
  const Case cases[] = {
      {"[Launcher]\nscale=12\n", &L::scale, 8},
      {"[Launcher]\nscale=0\n", &L::scale, 1},
      {"[Launcher]\nscale = 4 ; four\n", &L::scale, 4},  // atoi stops at the blank
      {"[Launcher]\nscale=+5x\n", &L::scale, 5},
      {"[Launcher]\nscale=abc\n", &L::scale, 1},  // no digits: 0, then clamped
      {"[Launcher]\nvolume=-5\n", &L::volume, 0},
      {"[Launcher]\nvolume=99999999999999\n", &L::volume, 100},  // saturates, never wraps
      {"[Launcher]\nfullscreen=3\n", &L::fullscreen, 0},
      {"[Launcher]\nfullscreen=-1\n", &L::fullscreen, 0},
      {"[Launcher]\nfullscreen=2\n", &L::fullscreen, 2},
      {"[Launcher]\nscreen=backlit\n", &L::screen, 3},
      {"[Launcher]\nscreen=Backlit\n", &L::screen, 0},
      {"[Launcher]\nscreen=backlit ; lamp\n", &L::screen, 0},
      {"[Launcher]\nScale=5\n", &L::scale, 3},  // keys are case-sensitive
      {"[launcher]\nscale=5\n", &L::scale, 3},  // and so is the header
      {"[Launcher] trailing text\nscale=5\n", &L::scale, 5},
      {"scale=5\n[Launcher]\n", &L::scale, 3},  // before any header: no section
      {"[Launcher]\nscale=5\n[Touch]\nscale=6\n", &L::scale, 5},
      {"[Launcher]\nscale=5\n[Touch]\n[Launcher]\nscale=6\n", &L::scale, 6},  // read each time, last wins
      {"[Launcher]\r\n  scale\t=\t7  \r\n", &L::scale, 7},
      {"[Launcher]\n# scale=7\n; scale=7\nscale 7\n", &L::scale, 3},
      {"[Launcher]\nassist_tools=5\n", &L::assist_tools, 1},
      {"[Launcher]\nassist_tools=-9\n", &L::assist_tools, -1},
      {"[Launcher]\nsharp_filter=7\n", &L::sharp_filter, 7},  // taken as read
      {"[Launcher]\nassist_fast_forward_multiplier=40\n", &L::assist_fast_forward_multiplier, 40},
      {"[Launcher]\nassist_rewind_key=513\n", &L::assist_rewind_key, 513},
      {"[Launcher]\nrom_patch_enabled=1\n", &L::rom_patch_enabled, 0},  // no patch path
      {"[Launcher]\nrom_patch_enabled=2\nrom_patch_path=/p.ips\n", &L::rom_patch_enabled, 1},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    EXPECT_EQ(read_launcher(folder, c.text).*c.field, c.want) << c.text;
  }

  struct Fraction {
    const char* value;
    float want;
  };
  // The range is 0.25 to 4. "nan" parses as a float, and every ordered comparison with it is
  // false, so a plain min/max clamp could let it through; it has to end at the lower bound. Text
  // without a number reads as 0 and is raised to 0.25.
  for (const Fraction& f : {Fraction{"9", 4.0f}, Fraction{"0.1", 0.25f}, Fraction{"1.5", 1.5f},
                            Fraction{"2.5x", 2.5f}, Fraction{"nan", 0.25f}, Fraction{"x", 0.25f}}) {
    EXPECT_FLOAT_EQ(
        read_launcher(folder, std::string("[Launcher]\ngyro_sensitivity=") + f.value + "\n").gyro_sensitivity,
        f.want)
        << f.value;
  }
  // Blanks around the value go, while the one inside the path stays.
  EXPECT_EQ(read_launcher(folder, "[Launcher]\nrom_patch_path =  /a b/c.ips \n").rom_patch_path,
            "/a b/c.ips");
}

TEST(LauncherConfigTest, UnreadableFileKeepsTheRecordUnclamped) {
  TempFolder folder;
  LauncherOptions options;
  options.scale = 40;  // not clamped when nothing was read
  tessarine::read_launcher_section(folder.file("missing.ini"), options);
  EXPECT_EQ(options.scale, 40);
  // A folder can exist under the file's name, so a check for existence alone would not be enough
  // to decide that there is something to read.
  fs::create_directory(folder.file("dir.ini"));
  tessarine::read_launcher_section(folder.file("dir.ini"), options);
  EXPECT_EQ(options.scale, 40);
  const std::string fifo = test_support::make_fifo(folder.file("fifo.ini"));
  tessarine::read_launcher_section(fifo, options);  // must not block
  EXPECT_EQ(options.scale, 40);
}

TEST(LauncherConfigTest, WriterRegeneratesTheSectionAtTheEnd) {
  // This is the exact text for a default record, in the writer's fixed key order. The -1 values
  // are written as they are, and an empty path still gets its key with a blank after the equals
  // sign.
  const std::string defaults =
      "[Launcher]\nscale = 3\nfullscreen = 0\nlinear_filter = 0\nsharp_filter = -1\naffine_filter = -1\n"
      "screen = raw\nvolume = 100\nskip_launcher = 0\nwidescreen = 0\naspect_index = 0\nadaptive_view = 0\n"
      "netplay_view = 0\ngyro_sensitivity = 1\nassist_tools = -1\nassist_fast_forward_multiplier = 0\n"
      "assist_rewind_key = 30\nassist_fast_key = 31\nassist_rewind_pad = 109\nassist_fast_pad = 111\n"
      "rom_patch_enabled = 0\nrom_patch_path = \n";
  struct Case {
    const char* name;
    const char* before;  // null: no file
    std::string after;
  };
  // A single blank line separates kept text from the new section, and it is left out when nothing
  // is kept. An indented header with trailing text still counts as the old section and is removed,
  // but [launcher] in lower case is a different section and stays. Kept lines come back with \n
  // even if they had \r\n.
  const Case cases[] = {
      {"missing file", nullptr, defaults},
      {"empty file", "", defaults},
      {"only the old section", "[Launcher]\nscale=5\n\n\n", defaults},
      {"a section in the middle",
       "# settings\n[Launcher]\nscale=5\n\n[Touch]\npad_visible = 1\n; kept comment\n",
       "# settings\n[Touch]\npad_visible = 1\n; kept comment\n\n" + defaults},
      {"two old sections and CRLF",
       "[KeyMap]\r\nUp=W\r\n  [Launcher] old\r\nscale=5\r\n[launcher]\r\nx=1\r\n[Launcher]\r\nvolume=2\r\n",
       "[KeyMap]\nUp=W\n[launcher]\nx=1\n\n" + defaults},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("config.ini");
    // A null text leaves the file missing, which the writer must treat as empty and not as a
    // failure.
    if (c.before) write_text(path, c.before);
    EXPECT_TRUE(tessarine::write_launcher_section(path, LauncherOptions())) << c.name;
    EXPECT_EQ(read_text(path), c.after) << c.name;
    // No staging file may be left beside the result once the write has succeeded.
    EXPECT_FALSE(fs::exists(path + ".tmp")) << c.name;
  }

  // Values as the reader takes them back; a patch without a path reads as off.
  TempFolder folder;
  const std::string path = folder.file("config.ini");
  LauncherOptions options;
  options.scale = 5;
  options.screen = 4;
  options.gyro_sensitivity = 0.25f;
  options.assist_fast_forward_multiplier = 7;
  options.rom_patch_enabled = 1;
  ASSERT_TRUE(tessarine::write_launcher_section(path, options));
  const std::string text = read_text(path);
  for (const char* line : {"scale = 5\n", "screen = classic\n", "gyro_sensitivity = 0.25\n",
                           "assist_fast_forward_multiplier = 7\n", "rom_patch_enabled = 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  LauncherOptions back;
  tessarine::read_launcher_section(path, back);
  EXPECT_EQ(back.scale, 5);
  EXPECT_EQ(back.screen, 4);
  EXPECT_FLOAT_EQ(back.gyro_sensitivity, 0.25f);
  // The writer stored 1, as the text check above shows, but without a patch path the reader turns
  // it into 0. This round trip therefore changes the record on purpose.
  EXPECT_EQ(back.rom_patch_enabled, 0);
  // Fractions are written in short form, 1.5 and not 1.500000, just as the default appears as 1.
  options.gyro_sensitivity = 1.5f;
  ASSERT_TRUE(tessarine::write_launcher_section(path, options));
  EXPECT_NE(read_text(path).find("gyro_sensitivity = 1.5\n"), std::string::npos);
}

TEST(LauncherConfigTest, WriterLeavesAnUnreadableFileAlone) {
  TempFolder folder;
  const std::string path = folder.file("config.ini");
  // A folder takes the place of the file, with an entry inside, so the checks can tell that it was
  // neither replaced nor emptied. Both writers must report false, because writing without having
  // read the old content could lose it.
  fs::create_directory(path);
  write_text(path + "/keep", "x");
  EXPECT_FALSE(tessarine::write_launcher_section(path, LauncherOptions()));
  EXPECT_FALSE(tessarine::write_solar_section(path, SolarOptions()));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(read_text(path + "/keep"), "x");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(LauncherConfigTest, SolarSection) {
  TempFolder folder;
  const std::string path = folder.file("config.ini");
  // Mixes known keys with a comment and a key the reader does not know, lamp, to see later which
  // of them survive a rewrite.
  write_text(path,
             "[Solar]\nzip = 12345\ncountry = de\nsource = manual\nmanual_step = 3\nfull_sun = 1000\n"
             "# a comment\nlamp = on\n[Launcher]\nscale = 4\n");
  SolarOptions solar;
  tessarine::read_solar_section(path, solar);
  EXPECT_EQ(solar.zip, "12345");
  EXPECT_EQ(solar.country, "de");
  EXPECT_EQ(solar.source, 1);
  EXPECT_EQ(solar.manual_step, 3);
  EXPECT_EQ(solar.full_sun, 1000);
  // Names are case-sensitive here too: "Manual" is not recognised, so source stays at 0, the live
  // setting, and the keys that are absent keep their defaults.
  write_text(path + "2", "[Solar]\nsource = Manual\n");
  SolarOptions live;
  tessarine::read_solar_section(path + "2", live);
  EXPECT_EQ(live.source, 0);
  EXPECT_EQ(live.country, "us");
  EXPECT_EQ(live.full_sun, 900);

  // [Launcher] first, then [Solar]: the comment of the old section goes, the line with a key of its own
  // follows the new lines.
  solar.source = 0;
  // Each writer moves its own section to the end. After this call [Solar] comes first, and the
  // next call moves it behind [Launcher].
  ASSERT_TRUE(tessarine::write_launcher_section(path, LauncherOptions()));
  ASSERT_TRUE(tessarine::write_solar_section(path, solar));
  const std::string text = read_text(path);
  EXPECT_EQ(text.find("# a comment"), std::string::npos) << text;
  const size_t launcher = text.find("[Launcher]\n");
  const size_t solar_at = text.find("[Solar]\n");
  ASSERT_NE(launcher, std::string::npos);
  EXPECT_GT(solar_at, launcher);
  // Comparing from the header to the end of the file also proves that nothing follows the section.
  // Source 0 is written as its name, live, and lamp = on comes after the regenerated keys.
  EXPECT_EQ(
      text.substr(solar_at),
      "[Solar]\nzip = 12345\ncountry = de\nsource = live\nmanual_step = 3\nfull_sun = 1000\nlamp = on\n");
}

TEST(LauncherConfigTest, TrimBlanks) {
  // Only spaces and tabs count as blanks. A carriage return stays in place, and a text of nothing
  // but blanks becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {" \t ", ""}, {" a b\t", "a b"}, {"\ra\r", "\ra\r"}, {"x", "x"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(tessarine::trim_blanks(in), want) << in;
}

}  // namespace
