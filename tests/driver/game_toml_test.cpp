// The per-game TOML file: its lexical rules, its keys, its errors, the overlays, and the precedence of the
// sources of a run's settings.
#include "driver/game_toml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/run_config.h"
#include "driver_test_support.h"
#include "gba/cart_header.h"

namespace {

using tessarine::RunConfig;
using test_support::TempFolder;
using test_support::write_text;

// Outcome of one read_toml call. The region has its own field because read_game_toml hands it back
// through a separate pointer instead of storing it in the RunConfig.
struct Read {
  bool ok;
  std::string error;
  std::string region;
  RunConfig config;
};

// Writes the text as game.toml in the given folder, replacing the one from an earlier call, and
// reads it into a fresh RunConfig. A key the text leaves out therefore shows its default in the
// result. Paths in the result depend on the folder, so tests compare them with folder.path().
Read read_toml(const TempFolder& folder, const std::string& text) {
  const std::string path = folder.file("game.toml");
  write_text(path, text);
  Read r{false, "", "", RunConfig()};
  r.ok = tessarine::read_game_toml(path, r.config, &r.region, &r.error);
  return r;
}

TEST(GameTomlTest, LexicalRules) {
  TempFolder folder;
  // Each line of the text covers one rule. A key before the first section is dropped, a CRLF
  // ending is accepted, and a line without an equals sign is skipped without failing the read.
  const Read r = read_toml(folder,
                           "# leading comment\n"
                           "short_name = \"ignored: no section yet\"\n"
                           "[game]\r\n"
                           "  short_name = \"my # game\"   # the quoted '#' stays\n"
                           "default_region = usa\n"
                           "no equals sign here\n"
                           "[ rom ]\n"
                           "sha1 = \"ABCDEF\"\n"
                           "sha1 = TBD\n"
                           "[bios]\n"
                           "sha1 = 0123ABCD\n"
                           "[Video]\n"
                           "view_width = 300\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.short_name, "my # game");
  EXPECT_EQ(r.region, "usa");
  EXPECT_EQ(r.config.rom_sha1, "");  // the later TBD wins and empties it
  // Digests are stored in lower case, and the reader accepts one without quotes and of only eight
  // digits, so it does not check the length.
  EXPECT_EQ(r.config.bios_sha1, "0123abcd");
  EXPECT_EQ(r.config.view_width, 240);  // section names are case-sensitive
}

TEST(GameTomlTest, KeysAndTheirForms) {
  TempFolder folder;
  const Read r = read_toml(folder,
                           "[bios]\npath = bios/gba.bin\ncrc32 = 0x1234ABCD\nhle = true\nhle_keep_intro = 1\n"
                           "skip_intro = ture\n"
                           "[rom]\npath = \"roms/#1.gba\" # comment\ncrc32 = 123456789\n"
                           "[save]\npath = /abs/save.sav\ntype = FLASH1M\nsize = 0x20000\n"
                           "[video]\nscreen = backlit\nwidescreen = 8\nresize_view = true\nsharp_filter = 1\n"
                           "affine_filter = yes\n"
                           "[audio]\nshadow = true\n");
  ASSERT_TRUE(r.ok) << r.error;
  const RunConfig& c = r.config;
  // A relative path is joined to the folder of the TOML file, not to the working folder. The file
  // need not exist for the read to succeed.
  EXPECT_EQ(c.bios_path, (folder.path() / "bios/gba.bin").string());
  EXPECT_EQ(c.bios_crc32, 0x1234ABCDu);
  // Both "true" and "1" switch a flag on. Any other word tried here, such as "ture" or "yes",
  // leaves the flag off and raises no error.
  EXPECT_TRUE(c.bios_hle);
  EXPECT_TRUE(c.bios_hle_keep_intro);
  EXPECT_EQ(c.bios_skip_intro, 0);  // a misspelt true reads as false
  EXPECT_EQ(c.rom_path, (folder.path() / "roms/#1.gba").string());
  // The digits are read as hexadecimal even without 0x: 123456789 as a decimal number would fit in
  // 32 bits, but 0x123456789 needs 33, so the value is dropped and the read still succeeds.
  EXPECT_EQ(c.rom_crc32, 0u);  // wider than 32 bits
  EXPECT_EQ(c.save_path, "/abs/save.sav");
  ASSERT_TRUE(c.save_type.has_value());
  // The type name is matched without regard to case. The 1M counts bits, so the chip holds 128
  // KiB, which agrees with the size key: 0x20000 is 131072.
  EXPECT_EQ(*c.save_type, gba::kSaveFlash128);
  EXPECT_EQ(c.save_size, 131072u);
  EXPECT_EQ(c.screen, "backlit");
  // No view_width is given, so the 256 comes from widescreen = 8: the normal 240 columns plus
  // twice 8.
  EXPECT_EQ(c.view_width, 256);
  EXPECT_TRUE(c.resize_view && c.sharp_filter && c.audio_shadow);
  EXPECT_FALSE(c.affine_filter);
}

TEST(GameTomlTest, PathsAreNormalisedAgainstTheFileFolder) {
  TempFolder folder;
  const Read r = read_toml(folder, "[rom]\npath = ./a/../b/./c.gba\n[save]\npath = \"\"\n");
  ASSERT_TRUE(r.ok);
  // The "a/.." pair cancels out and the "." parts vanish, which leaves b/c.gba. None of these
  // folders exists, so the result comes from the text of the path alone.
  EXPECT_EQ(r.config.rom_path, (folder.path() / "b/c.gba").string());
  EXPECT_EQ(r.config.save_path, "");  // an empty path changes nothing
}

TEST(GameTomlTest, BadSaveValuesFail) {
  // The message is kept in two halves because the path in its middle lies in a temporary folder
  // that differs for each case.
  struct Case {
    const char* text;
    const char* error_head;  // followed by the path
    const char* error_tail;
  };
  // Signs, unit suffixes and numbers beyond 64 bits are refused, even "+32768", whose plain form
  // is a valid size. The last two cases give type and size in opposite orders, so the pair has to
  // be checked in a way that does not depend on which key comes first.
  const Case cases[] = {
      {"[save]\ntype = flash\n", "invalid [save].type value \"flash\" in ",
       " (expected sram|eeprom|flash512|flash1m)"},
      {"[save]\nsize = 32k\n", "invalid [save].size value in ", ""},
      {"[save]\nsize = -1\n", "invalid [save].size value in ", ""},
      {"[save]\nsize = +32768\n", "invalid [save].size value in ", ""},
      {"[save]\nsize = 99999999999999999999999\n", "invalid [save].size value in ", ""},
      {"[save]\nsize = 1234\n", "invalid [save].size value in ", ""},  // no chip has that size
      {"[save]\nsize = 32768\ntype = eeprom\n", "invalid [save].size value in ", ""},
      {"[save]\ntype = flash512\nsize = 0x20000\n", "invalid [save].size value in ", ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Read r = read_toml(folder, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error_head + folder.file("game.toml") + c.error_tail) << c.text;
  }
}

TEST(GameTomlTest, GoodSaveSizesAndSkippedValues) {
  struct Case {
    const char* text;
    uint64_t size;
  };
  // A size may stand without a type, and the two may come in either order. Decimal and hexadecimal
  // both work: 0x8000 is 32768. TBD counts as not given, so the size stays 0 and the read
  // succeeds.
  const Case cases[] = {
      {"[save]\nsize = 512\ntype = eeprom\n", 512},    {"[save]\nsize = 8192\n", 8192},
      {"[save]\nsize = 0x8000\ntype = SRAM\n", 32768}, {"[save]\nsize = 65536\ntype = flash512\n", 65536},
      {"[save]\nsize = TBD\ntype = TBD\n", 0},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Read r = read_toml(folder, c.text);
    EXPECT_TRUE(r.ok) << c.text << r.error;
    EXPECT_EQ(r.config.save_size, c.size) << c.text;
  }
}

TEST(GameTomlTest, MissingFiles) {
  TempFolder folder;
  // The default configuration is looked for in the working folder. Moving to an empty folder keeps
  // a game.toml lying where the tests are started from changing the result.
  test_support::ScopedWorkingFolder cwd(folder.path());
  RunConfig defaults;
  std::string error;
  EXPECT_TRUE(defaults.load_game_config(&error)) << error;  // the default file is optional

  RunConfig named;
  // Setting config_path makes the file required, so the same absence that passed above is now an
  // error.
  named.config_path = "other.toml";
  EXPECT_FALSE(named.load_game_config(&error));
  EXPECT_EQ(error, "config file does not exist: other.toml");

  // The reader called directly has no optional case: a missing file fails with its own wording,
  // which differs from that of load_game_config. The null region pointer shows that this output
  // may be left out.
  EXPECT_FALSE(tessarine::read_game_toml(folder.file("nope.toml"), named, nullptr, &error));
  EXPECT_EQ(error, "could not open config " + folder.file("nope.toml"));
}

// A status query that fails (here a link loop) is reported, not thrown.
TEST(GameTomlTest, FailedStatusQueryIsAnError) {
  TempFolder folder;
  // A link that points to itself makes the status query fail with an error other than "not found",
  // so the file can be treated neither as absent nor as present.
  std::filesystem::create_symlink(folder.file("loop.toml"), folder.file("loop.toml"));
  RunConfig config;
  config.config_path = folder.file("loop.toml");
  std::string error;
  // Starts as true so that the check below fails if the call throws before it assigns a result.
  bool ok = true;
  EXPECT_NO_THROW(ok = config.load_game_config(&error));
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("could not query " + folder.file("loop.toml")), std::string::npos) << error;
}

// A FIFO or a folder named as the configuration is refused at once with the reader's message.
TEST(GameTomlTest, NonRegularFilesAreRefusedAtOnce) {
  TempFolder folder;
  const std::string fifo = test_support::make_fifo(folder.file("fifo.toml"));
  std::filesystem::create_directory(folder.file("folder.toml"));
  for (const std::string& path : {fifo, folder.file("folder.toml")}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading normally waits for a writer, and none exists here. The timed
    // attempt comes first and is an ASSERT, so a reader that blocks ends the test here instead of
    // hanging in the plain calls below. It also passes null for the error text, which both readers
    // must accept.
    ASSERT_TRUE(test_support::returns_within(std::chrono::seconds(5), [&] {
      RunConfig config;
      tessarine::read_game_toml(path, config, nullptr, nullptr);
      std::vector<uint8_t> bytes;
      tessarine::read_binary_file(path, bytes, nullptr);
    })) << "a read blocked";
    RunConfig config;
    config.config_path = path;
    std::string error;
    EXPECT_FALSE(config.load_game_config(&error));
    EXPECT_EQ(error, "could not open config " + path + ": not a regular file");
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(tessarine::read_binary_file(path, bytes, &error));
    EXPECT_EQ(error, "could not open " + path + ": not a regular file");
  }
}

TEST(GameTomlTest, RegionOverlaysInOrder) {
  TempFolder folder;
  write_text(folder.file("game.toml"),
             "[game]\nshort_name = my_game\ndefault_region = usa\n[video]\nscreen = a\n");
  // The screen key is set in each layer to a different letter, so the final value tells which file
  // was applied last. The eu region named here must not redirect the search: the region is settled
  // by game.toml before the overlays are read.
  write_text(folder.file("config/usa.toml"),
             "[video]\nscreen = b\nview_width = 250\n[game]\ndefault_region = eu\n");
  write_text(folder.file("config/my_game_usa.toml"), "[video]\nscreen = c\n[rom]\nsha1 = AA\n");
  // The last overlay uses the short name with its underscores removed: my_game gives
  // mygame_usa.toml.
  write_text(folder.file("config/mygame_usa.toml"), "[video]\nscreen = d\n");
  write_text(folder.file("config/eu.toml"), "[video]\nscreen = never\n");
  RunConfig config;
  config.config_path = folder.file("game.toml");
  std::string error;
  ASSERT_TRUE(config.load_game_config(&error)) << error;
  EXPECT_EQ(config.screen, "d");
  // Only usa.toml sets the width, and it survives the two later overlays, since each one replaces
  // just the keys it holds.
  EXPECT_EQ(config.view_width, 250);
  EXPECT_EQ(config.rom_sha1, "aa");

  // A short name without "_" tries only the first two overlays; a bad overlay stops the load.
  write_text(folder.file("game.toml"), "[game]\nshort_name = solo\ndefault_region = usa\n");
  write_text(folder.file("config/solo_usa.toml"), "[save]\ntype = tape\n");
  RunConfig second;
  second.config_path = folder.file("game.toml");
  EXPECT_FALSE(second.load_game_config(&error));
  // The new game.toml sets no screen, so "b" comes from config/usa.toml, which was applied before
  // solo_usa.toml failed. A failed load leaves the settings read so far in the RunConfig.
  EXPECT_EQ(second.screen, "b");
  EXPECT_NE(error.find("solo_usa.toml"), std::string::npos);
}

// Defaults, then the TOML file, then the command line left to right.
TEST(GameTomlTest, PrecedenceOfTheSources) {
  struct Case {
    const char* toml;
    std::vector<std::string> args;
    // A pointer to the member under test lets one table cover several string settings.
    std::string RunConfig::*field;
    const char* expected;
  };
  // The last two rows belong together: an empty file keeps the built-in BIOS digest, while TBD
  // clears it, so TBD is not the same as leaving the key out.
  const Case cases[] = {
      {"", {}, &RunConfig::screen, ""},
      {"[video]\nscreen = toml\n", {}, &RunConfig::screen, "toml"},
      {"[video]\nscreen = toml\n", {"--screen", "cli"}, &RunConfig::screen, "cli"},
      {"[video]\nscreen = toml\n", {"--screen", "first", "--screen", "last"}, &RunConfig::screen, "last"},
      {"[rom]\nsha1 = TOML\n", {}, &RunConfig::rom_sha1, "toml"},
      {"[rom]\nsha1 = TOML\n", {"--rom-sha1", "CLI"}, &RunConfig::rom_sha1, "cli"},
      {"[save]\npath = /toml.sav\n", {"--save-path", "/cli.sav"}, &RunConfig::save_path, "/cli.sav"},
      {"[save]\npath = /toml.sav\n", {"--rom", "x.gba"}, &RunConfig::save_path, "/toml.sav"},
      {"[bios]\nsha1 = TBD\n", {}, &RunConfig::bios_sha1, ""},
      {"", {}, &RunConfig::bios_sha1, "300c20df6731a33952ded8c436f7f186d25d3492"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_text(folder.file("game.toml"), c.toml);
    std::vector<std::string> args = {"tessarine", "--config", folder.file("game.toml")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // These pointers borrow the text of args, so args must not change from here until parsing is
    // done.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    RunConfig config;
    // The order of the three steps gives the precedence. The path of the file has to be taken from
    // the command line first, then the file is loaded, and the full parse comes last so that typed
    // options overwrite the file's values.
    tessarine::find_config_arg(static_cast<int>(argv.size()), argv.data(), config.config_path);
    std::string error;
    ASSERT_TRUE(config.load_game_config(&error)) << error;
    ASSERT_TRUE(tessarine::parse_run_args(static_cast<int>(argv.size()), argv.data(), config, &error))
        << error;
    EXPECT_EQ(config.*c.field, c.expected) << c.toml;
  }
}

TEST(GameTomlTest, ReadBinaryFile) {
  TempFolder folder;
  // Starts with content so that reading an empty file also proves that old bytes are cleared.
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  test_support::write_file(folder.file("empty.bin"), {});
  EXPECT_TRUE(tessarine::read_binary_file(folder.file("empty.bin"), bytes, &error));
  EXPECT_TRUE(bytes.empty());
  test_support::write_file(folder.file("four.bin"), {9, 8, 7, 6});
  EXPECT_TRUE(tessarine::read_binary_file(folder.file("four.bin"), bytes, &error));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
  // The last argument limits the size: four bytes exceed the limit of 3, so the call fails and
  // leaves the vector empty, not cut to three bytes.
  EXPECT_FALSE(tessarine::read_binary_file(folder.file("four.bin"), bytes, &error, 3));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(tessarine::read_binary_file(folder.file("none.bin"), bytes, &error));
  EXPECT_EQ(error, "could not open " + folder.file("none.bin"));
}

}  // namespace
