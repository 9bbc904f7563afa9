// The run configuration: defaults, the command-line parser with its messages, and the number readers.
#include "driver/run_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "driver/game_profile.h"

namespace {

using tessarine::RunConfig;

// The outcome of one parse. The configuration is kept even when `ok` is false, so a test can also
// look at the fields that were set before the failure.
struct Parsed {
  bool ok;
  std::string error;
  RunConfig config;
};

// Puts a program name in front of the given words, because the parser takes a whole argv, then
// parses into a new RunConfig so that no case sees values left by another. The vector is taken by
// value, so the insertion does not touch the caller's list.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tessarine");
  // The pointers lead into the strings of `args`, so they are collected only after the insertion,
  // which may move those strings, and `args` must stay unchanged until the parse has returned.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p{false, "", RunConfig()};
  p.ok = tessarine::parse_run_args(static_cast<int>(argv.size()), argv.data(), p.config, &p.error);
  return p;
}

TEST(RunConfigTest, DefaultsOfEveryField) {
  const RunConfig c;
  EXPECT_EQ(c.config_path, "game.toml");
  // The BIOS digest has a built-in default, while the cartridge digest checked next starts out
  // empty.
  EXPECT_EQ(c.bios_sha1, tessarine::kRetailBiosSha1);
  EXPECT_TRUE(c.short_name.empty() && c.bios_path.empty() && c.rom_path.empty() && c.rom_sha1.empty());
  EXPECT_TRUE(c.save_path.empty() && c.dump_bmp_path.empty() && c.dump_png_path.empty() && c.screen.empty());
  // Zero is also what an unreadable --rom-crc32 leaves behind (see the "xyz" case below), so the
  // field alone cannot tell a bad value from an absent option.
  EXPECT_EQ(c.bios_crc32, 0u);
  EXPECT_EQ(c.rom_crc32, 0u);
  EXPECT_FALSE(c.save_type.has_value());
  EXPECT_EQ(c.save_size, 0u);
  EXPECT_EQ(c.steps, 16);
  EXPECT_EQ(c.frames, -1);
  EXPECT_EQ(c.scale, 3);
  EXPECT_EQ(c.tcp_port, 0);
  EXPECT_EQ(c.fullscreen, 0);
  EXPECT_EQ(c.volume, 100);
  EXPECT_FLOAT_EQ(c.gyro_sensitivity, 0.25f);
  // This field has three states: -1 when neither option was typed, 0 after --no-bios-skip-intro
  // and 1 after --bios-skip-intro.
  EXPECT_EQ(c.bios_skip_intro, -1);
  // The default width equals the smallest value --view-width accepts: 240 passes and 239 is
  // refused.
  EXPECT_EQ(c.view_width, 240);
  EXPECT_FLOAT_EQ(c.view_zoom, 1.0f);
  EXPECT_EQ(c.tcp_observe_port, 0);
  // The `_given` and `display_chosen` flags record that the user typed an option, which the value
  // cannot show: typing "--steps 16" would give the same number as the default.
  EXPECT_FALSE(c.steps_given || c.frames_given || c.display_chosen || c.quiet || c.window);
  EXPECT_FALSE(c.linear_filter || c.sharp_filter || c.affine_filter || c.audio_shadow || c.bios_hle ||
               c.bios_hle_keep_intro || c.resize_view || c.touch_emulation || c.view_density);
}

// The options whose value is the next argument, in the order the early scan knows them; the others take
// none or carry it joined.
TEST(RunConfigTest, TheOptionTable) {
  // The order counts, since whole vectors are compared. A new option that takes the next argument
  // needs an entry here at the same place as in kRunOptions.
  const std::vector<std::string> with_value = {"--config",
                                               "--bios",
                                               "--rom",
                                               "--bios-sha1",
                                               "--rom-sha1",
                                               "--rom-crc32",
                                               "--steps",
                                               "--frames",
                                               "--scale",
                                               "--tcp",
                                               "--tcp-observe",
                                               "--dump-bmp",
                                               "--dump-png",
                                               "--load-state",
                                               "--view-width",
                                               "--widescreen",
                                               "--save",
                                               "--save-path",
                                               "--gyro-sensitivity",
                                               "--sharp-filter",
                                               "--linear-filter",
                                               "--affine-filter",
                                               "--screen",
                                               "--volume"};
  std::vector<std::string> found;
  // The loop variable must be a reference: the address compared below has to be that of the
  // table's own entry, not of a local copy.
  for (const tessarine::RunOption& option : tessarine::kRunOptions) {
    // Comparing addresses also keeps names unique. If two entries shared a name, the lookup could
    // return only one of them and the check would fail for the other.
    EXPECT_EQ(tessarine::find_run_option(option.name), &option) << option.name;
    if (tessarine::takes_next_value(option.name)) found.push_back(option.name);
  }
  EXPECT_EQ(found, with_value);
  // An option with a joined value is found from the whole word, value included.
  EXPECT_EQ(tessarine::find_run_option("--fullscreen=2"),
            &tessarine::run_option(tessarine::RunOptionId::kFullscreenMode));
  EXPECT_EQ(tessarine::find_run_option("--launcher"), nullptr);
  // The joined form belongs only to options declared that way; --rom takes its value as a separate
  // word, so "--rom=x" matches nothing.
  EXPECT_EQ(tessarine::find_run_option("--rom=x"), nullptr);
}

// What append_run_option writes, the parser reads back: the writer of options from settings relies on it.
TEST(RunConfigTest, AppendedOptionsParseBack) {
  using tessarine::RunOptionId;
  std::vector<std::string> args = {"tessarine"};
  tessarine::append_run_option(args, RunOptionId::kScale, "4");
  tessarine::append_run_option(args, RunOptionId::kSharpFilter, "1");
  tessarine::append_run_option(args, RunOptionId::kScreen, "backlit");
  // This option is written as the single word "--fullscreen=2", while --scale above becomes two
  // words, "--scale" and "4".
  tessarine::append_run_option(args, RunOptionId::kFullscreenMode, "2");
  tessarine::append_run_option(args, RunOptionId::kResizeView);
  tessarine::append_run_option(args, RunOptionId::kGyroSensitivity, "0.500000");
  // The exact words are checked before parsing, so a mistake in the writer is not mixed up with
  // one in the reader.
  EXPECT_EQ(args, (std::vector<std::string>{"tessarine", "--scale", "4", "--sharp-filter", "1", "--screen",
                                            "backlit", "--fullscreen=2", "--resize-view",
                                            "--gyro-sensitivity", "0.500000"}));
  // Taken after the last append, because a growing vector may move its strings and leave earlier
  // pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  RunConfig config;
  std::string error;
  // An assertion that ends the test, since after a failed parse the later fields would still hold
  // their defaults and the checks below would only add noise.
  ASSERT_TRUE(tessarine::parse_run_args(static_cast<int>(argv.size()), argv.data(), config, &error)) << error;
  EXPECT_EQ(config.scale, 4);
  EXPECT_TRUE(config.sharp_filter);
  EXPECT_EQ(config.screen, "backlit");
  EXPECT_EQ(config.fullscreen, 2);
  EXPECT_TRUE(config.resize_view);
  EXPECT_FLOAT_EQ(config.gyro_sensitivity, 0.5f);
}

// Every option with a good value sets its field.
TEST(RunConfigTest, OptionsSetTheirFields) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const RunConfig&)> check;
  };
  // Some values are changed on the way in. "010" is octal and gives 8, --widescreen 8 adds 8
  // columns on both sides for 240 + 2 * 8 = 256, and --fullscreen= clamps 7 to 2 and -3 to 0. A
  // CRC is read as hexadecimal with or without "0x"; nine digits do not fit 32 bits and give 0
  // without an error. When an option is repeated, the last one wins, and --tcp turns on quiet even
  // for port 0.
  const Case cases[] = {
      {{"--bios", "b.bin"}, [](const RunConfig& c) { return c.bios_path == "b.bin"; }},
      {{"--rom", "-odd.gba"}, [](const RunConfig& c) { return c.rom_path == "-odd.gba"; }},
      {{"--bios-sha1", "ABCDEF"}, [](const RunConfig& c) { return c.bios_sha1 == "abcdef"; }},
      {{"--rom-sha1", "AbC"}, [](const RunConfig& c) { return c.rom_sha1 == "abc"; }},
      {{"--rom-crc32", "0xDEADBEEF"}, [](const RunConfig& c) { return c.rom_crc32 == 0xDEADBEEFu; }},
      {{"--rom-crc32", "1234abcd"}, [](const RunConfig& c) { return c.rom_crc32 == 0x1234ABCDu; }},
      {{"--rom-crc32", "xyz"}, [](const RunConfig& c) { return c.rom_crc32 == 0; }},
      {{"--rom-crc32", "123456789"}, [](const RunConfig& c) { return c.rom_crc32 == 0; }},
      {{"--steps", "5", "--steps", "-3"}, [](const RunConfig& c) { return c.steps == -3 && c.steps_given; }},
      {{"--frames", "0x10"}, [](const RunConfig& c) { return c.frames == 16 && c.frames_given; }},
      {{"--scale", "010"}, [](const RunConfig& c) { return c.scale == 8; }},
      {{"--tcp", "0"}, [](const RunConfig& c) { return c.tcp_port == 0 && c.quiet; }},
      {{"--tcp", "65535"}, [](const RunConfig& c) { return c.tcp_port == 65535; }},
      {{"--tcp-observe", "1"}, [](const RunConfig& c) { return c.tcp_observe_port == 1; }},
      {{"--widescreen", "0"}, [](const RunConfig& c) { return c.view_width == 240; }},
      {{"--widescreen", "8"}, [](const RunConfig& c) { return c.view_width == 256; }},
      {{"--view-width", "240"}, [](const RunConfig& c) { return c.view_width == 240; }},
      {{"--save-path", "s.sav"}, [](const RunConfig& c) { return c.save_path == "s.sav"; }},
      {{"--fullscreen"}, [](const RunConfig& c) { return c.fullscreen == 1; }},
      {{"--fullscreen=7"}, [](const RunConfig& c) { return c.fullscreen == 2; }},
      {{"--fullscreen=-3"}, [](const RunConfig& c) { return c.fullscreen == 0; }},
      {{"--volume", "0x40"}, [](const RunConfig& c) { return c.volume == 64; }},
      {{"--volume", "100"}, [](const RunConfig& c) { return c.volume == 100; }},
      {{"--sharp-filter", "1", "--affine-filter", "1", "--linear-filter", "1"},
       [](const RunConfig& c) { return c.sharp_filter && c.affine_filter && c.linear_filter; }},
      {{"--gyro-sensitivity", "0.25"}, [](const RunConfig& c) { return c.gyro_sensitivity == 0.25f; }},
      {{"--gyro-sensitivity", "4"}, [](const RunConfig& c) { return c.gyro_sensitivity == 4.0f; }},
      {{"--bios-hle", "--bios-hle-keep-intro", "--no-bios-skip-intro"},
       [](const RunConfig& c) { return c.bios_hle && c.bios_hle_keep_intro && c.bios_skip_intro == 0; }},
      {{"--bios-hle", "--no-bios-hle", "--bios-skip-intro"},
       [](const RunConfig& c) { return !c.bios_hle && c.bios_skip_intro == 1; }},
      {{"--window", "--no-window"},
       [](const RunConfig& c) { return !c.window && c.quiet && c.display_chosen; }},
      {{"--resize-view", "--touch-emulation", "--view-density", "--quiet"},
       [](const RunConfig& c) { return c.resize_view && c.touch_emulation && c.view_density && c.quiet; }},
      {{"game.toml", "--help", "-h"}, [](const RunConfig& c) { return c.config_path == "game.toml"; }},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_TRUE(p.ok) << c.args[0] << ": " << p.error;
    // The second word is printed only if there is one, as reading args[1] of a one-word case would
    // run past the end.
    EXPECT_TRUE(c.check(p.config)) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(RunConfigTest, BadValuesFailWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The limits are tested just outside the range. For --widescreen, 240 + 2 * 1073741704 =
  // 2147483648 is one more than an int32_t holds, so the value is refused although it is positive.
  // Port 0 is an error for --tcp-observe but not for --tcp. A --gyro-sensitivity without a value
  // reports its range, not a missing value, and "nan" must fail although every ordered comparison
  // with it is false.
  const Case cases[] = {
      {{"--steps"}, "missing value for --steps"},
      {{"--rom"}, "missing value for --rom"},
      {{"--steps", "12x"}, "invalid --steps value"},
      {{"--frames", ""}, "invalid --frames value"},
      {{"--scale", "three"}, "invalid --scale value"},
      {{"--tcp", "x"}, "invalid --tcp value"},
      {{"--tcp", "65536"}, "invalid --tcp value"},
      {{"--tcp", "-1"}, "invalid --tcp value"},
      {{"--tcp-observe", "0"}, "invalid --tcp-observe port"},
      {{"--tcp-observe", "65536"}, "invalid --tcp-observe port"},
      {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
      {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
      {{"--widescreen", "1073741704"}, "invalid --widescreen value (expected >= 0)"},
      {{"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"},
      {{"--fullscreen=a"}, "invalid --fullscreen value (expected 0..2)"},
      {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
      {{"--volume", "-1"}, "invalid --volume value (expected 0..100)"},
      {{"--linear-filter", "2"}, "invalid --linear-filter value (expected 0 or 1)"},
      {{"--sharp-filter", "2"}, "invalid --sharp-filter value (expected 0 or 1)"},
      {{"--affine-filter", "2"}, "invalid --affine-filter value (expected 0 or 1)"},
      {{"--gyro-sensitivity"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "4.5"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "inf"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--frobnicate"}, "unknown argument --frobnicate"},
      {{"--launcher"}, "unknown argument --launcher"},
      {{""}, "unknown argument "},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    // The whole message must match, without the bracketed prefix that the program puts before it
    // on stderr.
    EXPECT_EQ(p.error, c.error) << c.args[0];
  }
}

TEST(RunConfigTest, FirstFailureEndsTheWalkAndKeepsEarlierFields) {
  // Scale 5 is stored, volume 200 lies outside 0..100 and stops the walk, and "--steps 9" is never
  // reached. A caller therefore gets a partly filled configuration along with the failure.
  const Parsed p = parse({"--scale", "5", "--volume", "200", "--steps", "9"});
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.config.scale, 5);
  EXPECT_FALSE(p.config.steps_given);
}

TEST(RunConfigTest, EarlyScanFindsTheConfigFile) {
  struct Case {
    std::vector<std::string> args;
    const char* config_path;
  };
  // The last name wins, whether it is bare or follows --config. The program name in argv[0] does
  // not count as a bare name, and a --config at the end with no value is passed over without an
  // error here.
  const Case cases[] = {
      {{}, "game.toml"},
      {{"--config", "a.toml"}, "a.toml"},
      {{"--config", "a.toml", "b.toml"}, "b.toml"},
      {{"b.toml", "--config", "a.toml"}, "a.toml"},
      {{"--rom", "x.gba", "--save", "y.sav"}, "game.toml"},  // values of value options are not bare names
      {{"--quiet", "c.toml"}, "c.toml"},
      {{"--config"}, "game.toml"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"tessarine"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    // The scan writes to `path` only when it finds a name, so the caller has to put the default in
    // first.
    std::string path = "game.toml";
    tessarine::find_config_arg(static_cast<int>(argv.size()), argv.data(), path);
    EXPECT_EQ(path, c.config_path);
  }
}

TEST(RunConfigTest, IntegerTextsWithAutomaticBaseAndSaturation) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // The prefix picks the base: "0x1F" is 31 and "017" is 1 * 8 + 7 = 15. Leading blanks are
  // accepted, but anything left after the digits fails, even a single space. A number that is too
  // large is still a success and sticks at the nearest int32_t limit.
  const Case cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {"  7", true, 7},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"017", true, 15},
      {"+3", true, 3},
      {"7 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"1e3", false, 0},
      {"2147483647", true, INT32_MAX},
      {"2147483648", true, INT32_MAX},
      {"-2147483649", true, INT32_MIN},
      {"99999999999999999999999", true, INT32_MAX},
  };
  for (const Case& c : cases) {
    // A marker that no case expects as a result, so the check below can show that a failed read
    // leaves the output untouched.
    int32_t v = -99;
    EXPECT_EQ(tessarine::parse_int_strict(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
  }
}

// Environment numbers read "like atoi": same values in range, saturation instead of overflow beyond it.
TEST(RunConfigTest, DecimalSettingsSaturate) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Unlike the strict reader, this one stops at the first character that is not a digit, so
  // "12abc" gives 12, and text without a number gives 0, the same as a real zero. The twenty-digit
  // cases exceed 64 bits too, so widening the sum to int64_t would not be enough to saturate
  // correctly.
  const Case cases[] = {
      {"200", 200},
      {"  -5", -5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(tessarine::parse_decimal_saturating(c.text), c.value) << c.text;
}

}  // namespace
