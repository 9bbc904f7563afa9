// The per-game image stage with a synthetic profile: where the images are looked for, how they are
// checked, and which options it appends.
#include "driver/image_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_test_support.h"
#include "runtime/digest.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;
using test_support::write_file;

// Has to stay above 0x200, because one test changes the byte at that offset as well as the game
// code at 0xAC.
constexpr size_t kCartSize = 4096;

// Builds a cartridge of constant bytes with the four characters of the code at 0xAC to 0xAF; code
// must hold at least four. Equal codes give equal images, so cart_image("ABCD") matches the
// profile's digest wherever it is written.
std::vector<uint8_t> cart_image(const char* code) {
  std::vector<uint8_t> bytes(kCartSize, 0x11);
  for (int i = 0; i < 4; ++i) bytes[0xAC + i] = static_cast<uint8_t>(code[i]);
  return bytes;
}

// The seed changes the digest but not the size of 16384 bytes. SetUp makes seed 7 the accepted
// image; the tests use seed 9 for one that fails only on its digest.
std::vector<uint8_t> bios_image(uint8_t seed) {
  return std::vector<uint8_t>(16384, seed);
}

std::string sha1_of(const std::vector<uint8_t>& bytes) {
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

// Images and a profile that accepts them; the executable lives in <root>/a/b/bin.
class ImageStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder lies two levels below a child of the root because the stage also searches the
    // parent and grandparent of the executable's folder. This depth keeps those places inside the
    // temporary tree.
    exe = root.path() / "a" / "b" / "bin";
    work = root.path() / "work";
    fs::create_directories(exe);
    fs::create_directories(work);
    cart_sha1 = sha1_of(cart_image("ABCD"));
    bios_sha1 = sha1_of(bios_image(7));
    // The profile stores bare pointers into the fixture's strings, so cart_sha1 and bios_sha1 must
    // live and stay unchanged for as long as the profile is used.
    profile.options.rom_sha1 = cart_sha1.c_str();
    // A relative save path is taken against the executable's folder, so the default save becomes
    // <exe>/saves/test.sav.
    profile.options.save_path = "saves/test.sav";
    profile.message_tag = "[test]";
    profile.game_code = "ABCD";
    profile.cart_size = kCartSize;
    profile.bios_sha1 = bios_sha1.c_str();
    profile.bios_file_name = "gba_bios.bin";
    profile.rom_file_name = "Game.gba";
    profile.fallback_bios_path = "";
  }

  // What one run of the stage left behind: its result (0 for success, 1 for failure), the argument
  // list after any additions, and the text it wrote to stderr.
  struct Outcome {
    int result;
    std::vector<std::string> args;
    std::string printed;
  };

  // Runs the stage as if the program had been started from the work folder with these extra
  // arguments. The program name goes in front, so o.args holds one element more than extra, and
  // the stage appends its options to that same list.
  Outcome run(std::vector<std::string> extra) {
    test_support::ScopedWorkingFolder cwd(work);
    Outcome o;
    o.args = {(exe / "tessarine").string()};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    testing::internal::CaptureStderr();
    o.result = tessarine::resolve_game_images(o.args, profile, exe.string());
    o.printed = testing::internal::GetCapturedStderr();
    return o;
  }

  // Returns the element after the first occurrence of the option. An option in last place has no
  // value and gives "<absent>" too; writing the bound as i + 1 also keeps an empty list from
  // wrapping around.
  static std::string value_of(const std::vector<std::string>& args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return "<absent>";
  }

  TempFolder root;
  fs::path exe, work;
  std::string cart_sha1, bios_sha1;
  // The braces value-initialise the profile, so fields that SetUp does not set hold no random
  // contents.
  tessarine::GameProfile profile{};
};

TEST_F(ImageStageTest, DefaultNamesInSearchOrder) {
  struct Case {
    std::vector<fs::path> bios_places;  // where gba_bios.bin exists
    fs::path expected;
  };
  const fs::path a = root.path() / "a";
  // The expected place comes first in each case and the later ones hold valid copies as well, so a
  // search in another order would return a different path.
  const Case cases[] = {
      {{exe, work}, exe},
      {{exe.parent_path(), a, work}, exe.parent_path()},
      {{a, work}, a},
      {{work}, work},
  };
  for (const Case& c : cases) {
    // Clears the copies of the previous case, since a leftover in an earlier place would win the
    // search. Removing a file that is not there is no error.
    for (const fs::path& p : {exe, exe.parent_path(), a, work}) fs::remove(p / "gba_bios.bin");
    for (const fs::path& p : c.bios_places) write_file((p / "gba_bios.bin").string(), bios_image(7));
    write_file((work / "Game.gba").string(), cart_image("ABCD"));
    const Outcome o = run({});
    ASSERT_EQ(o.result, 0) << o.printed;
    EXPECT_EQ(value_of(o.args, "--bios"), (c.expected / "gba_bios.bin").string());
    EXPECT_EQ(value_of(o.args, "--rom"), (work / "Game.gba").string());
  }
}

TEST_F(ImageStageTest, PathFilesAndTheFallbackPath) {
  write_file((root.path() / "elsewhere.bin").string(), bios_image(7));
  write_file((exe / "gba_bios.bin").string(), bios_image(9));  // wrong digest: must not be reached
  // The blanks and the CRLF after the path must be stripped; with them the name would match no
  // file.
  test_support::write_text((exe / "bios.cfg").string(), (root.path() / "elsewhere.bin").string() + " \t\r\n");
  write_file((root.path() / "game.gba").string(), cart_image("ABCD"));
  test_support::write_text((exe / "rom.cfg").string(), (root.path() / "game.gba").string() + "\n");
  Outcome o = run({});
  ASSERT_EQ(o.result, 0) << o.printed;
  EXPECT_EQ(value_of(o.args, "--bios"), (root.path() / "elsewhere.bin").string());
  EXPECT_EQ(value_of(o.args, "--rom"), (root.path() / "game.gba").string());

  // A remembered BIOS that is gone is rejected; the stage does not fall back to the default names.
  fs::remove(root.path() / "elsewhere.bin");
  // The wrong image still lies in the executable's folder, so a search that went on would report a
  // digest mismatch. The "open failed" message shows that the stage stopped at the remembered
  // path.
  o = run({});
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.printed,
            "[test] BIOS identity rejected: open failed: " + (root.path() / "elsewhere.bin").string() +
                " The path came from " + (exe / "bios.cfg").string() + ".\n");

  // The build's fallback path is tried last.
  fs::remove(exe / "bios.cfg");
  // With the path file gone as well, no BIOS is left in the searched places, and only the fallback
  // can succeed. The ROM still comes from rom.cfg.
  fs::remove(exe / "gba_bios.bin");
  const std::string fallback = (root.path() / "fallback.bin").string();
  write_file(fallback, bios_image(7));
  // Borrows the text of the local string, which has to outlive the run below.
  profile.fallback_bios_path = fallback.c_str();
  o = run({});
  ASSERT_EQ(o.result, 0) << o.printed;
  EXPECT_EQ(value_of(o.args, "--bios"), fallback);
}

TEST_F(ImageStageTest, FailuresPrintOneMessage) {
  const std::string bios = (root.path() / "bios.bin").string();
  const std::string rom = (root.path() / "rom.gba").string();
  struct Case {
    std::vector<uint8_t> bios_bytes;  // empty: no file
    std::vector<uint8_t> rom_bytes;
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<uint8_t> short_cart = cart_image("ABCD");
  short_cart.pop_back();
  std::vector<uint8_t> other_cart = cart_image("ABCD");
  // Flips one bit outside the game code, so this image passes the size and code checks and fails
  // on the digest alone.
  other_cart[0x200] ^= 1;
  const std::string bios_digest_of_9 = sha1_of(bios_image(9));
  // The expected messages also fix the order of the checks. The BIOS comes before the ROM, as the
  // first case lacks both and names only the BIOS. Size comes before digest, and the game code
  // before the ROM digest: the WXYZ image differs in both, yet only the code is reported. A value
  // missing at the end of the line is an error for --frames as well as for the image options.
  const Case cases[] = {
      {{}, {}, {}, "[test] Retail GBA BIOS required: select it in the launcher or pass --bios.\n"},
      {bios_image(9),
       cart_image("ABCD"),
       {"--bios", bios, "--rom", rom},
       "[test] BIOS identity rejected: BIOS SHA-1 mismatch: got " + bios_digest_of_9 + " expected " +
           bios_sha1 + "\n"},
      {std::vector<uint8_t>(100, 7),
       cart_image("ABCD"),
       {"--bios", bios, "--rom", rom},
       "[test] BIOS identity rejected: BIOS size mismatch: expected 16384 bytes, got 100\n"},
      {bios_image(7),
       {},
       {"--bios", bios},
       "[test] ROM required: select it in the launcher or pass --rom.\n"},
      {bios_image(7),
       short_cart,
       {"--bios", bios, "--rom", rom},
       "[test] ROM must be exactly 4096 bytes; select it in the launcher or pass --rom.\n"},
      {bios_image(7),
       cart_image("WXYZ"),
       {"--bios", bios, "--rom", rom},
       "[test] Game code mismatch at 0xAC; expected 'ABCD'.\n"},
      {bios_image(7),
       other_cart,
       {"--bios", bios, "--rom", rom},
       "[test] ROM SHA-1 mismatch; expected " + cart_sha1 + ", got " + sha1_of(other_cart) + ".\n"},
      {bios_image(7), cart_image("ABCD"), {"--bios", bios, "--rom"}, "[test] missing value for --rom\n"},
      {bios_image(7), cart_image("ABCD"), {"--rom", rom, "--bios"}, "[test] missing value for --bios\n"},
      {bios_image(7),
       cart_image("ABCD"),
       {"--rom", rom, "--bios", bios, "--frames"},
       "[test] missing value for --frames\n"},
  };
  for (const Case& c : cases) {
    // Both files are removed first so that an empty byte list in a case really means that no file
    // exists.
    fs::remove(bios);
    fs::remove(rom);
    if (!c.bios_bytes.empty()) write_file(bios, c.bios_bytes);
    if (!c.rom_bytes.empty()) write_file(rom, c.rom_bytes);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.result, 1) << c.message;
    EXPECT_EQ(o.printed, c.message);
    // The one extra element is the program name that run() puts in front.
    EXPECT_EQ(o.args.size(), c.args.size() + 1) << "nothing appended after a failure";
    EXPECT_FALSE(fs::exists(exe / "saves")) << "no save folder after a failure";
  }
}

TEST_F(ImageStageTest, AppendsWhatIsMissing) {
  const std::string bios = (root.path() / "bios.bin").string();
  const std::string rom = (root.path() / "rom.gba").string();
  write_file(bios, bios_image(7));
  write_file(rom, cart_image("ABCD"));
  // The expected digest in upper case still matches.
  std::string upper;
  for (char c : cart_sha1) upper += static_cast<char>(std::toupper(c));
  // The appended --rom-sha1 carries the profile's text as it stands, so the cases below expect the
  // upper-case form.
  profile.options.rom_sha1 = upper.c_str();

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> appended;
  };
  const std::string save = (exe / "saves/test.sav").string();
  // A typed digest is neither checked nor replaced here: "x" passes because the stage compares the
  // ROM with the profile. The third case shows that --save-path counts as a save option, so no
  // default --save is added.
  const Case cases[] = {
      {{"--bios", bios, "--rom", rom}, {"--rom-sha1", upper, "--save", save}},
      {{"--rom", rom, "--bios", bios, "--rom-sha1", "x", "--save", "mine.sav"}, {}},
      {{"--rom", rom, "--bios", bios, "--save-path", "mine.sav"}, {"--rom-sha1", upper}},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    ASSERT_EQ(o.result, 0) << o.printed;
    std::vector<std::string> expected = {(exe / "tessarine").string()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(o.args, expected);
  }
  // Created during the first case, the only one that uses the default save path; the stage makes
  // the folder but no save file.
  EXPECT_TRUE(fs::is_directory(exe / "saves"));

  // Both images found by the stage itself are appended, in that order.
  fs::rename(bios, exe / "gba_bios.bin");
  // Under the default names in the executable's folder both images can be found by the search; in
  // the root folder, where they lay before, they could not.
  fs::rename(rom, exe / "Game.gba");
  const Outcome o = run({"--no-window"});
  ASSERT_EQ(o.result, 0) << o.printed;
  EXPECT_EQ(o.args, (std::vector<std::string>{
                        (exe / "tessarine").string(), "--no-window", "--rom", (exe / "Game.gba").string(),
                        "--bios", (exe / "gba_bios.bin").string(), "--rom-sha1", upper, "--save", save}));
}

// FIFOs and folders where the stage reads: refused at once, never waited on.
TEST_F(ImageStageTest, NonRegularFilesAreRefusedAtOnce) {
  const std::string bios = (root.path() / "bios.bin").string();
  const std::string rom = (root.path() / "rom.gba").string();
  write_file(bios, bios_image(7));
  write_file(rom, cart_image("ABCD"));
  // Valid images under the default names let the last case succeed once both path files have been
  // passed over.
  write_file((exe / "gba_bios.bin").string(), bios_image(7));
  write_file((exe / "Game.gba").string(), cart_image("ABCD"));
  // The path files are FIFOs too: they hold no path, and the search goes on to the default names.
  const std::string fifo = test_support::make_fifo((exe / "bios.cfg").string());
  test_support::make_fifo((exe / "rom.cfg").string());
  const std::string folder = (root.path() / "folder").string();
  fs::create_directory(folder);
  const std::string size_message =
      "[test] ROM must be exactly 4096 bytes; select it in the launcher or pass --rom.\n";
  struct Case {
    std::vector<std::string> args;  // none: the stage passes
    std::string message;
  };
  // A ROM that is no regular file gets the same message as one of the wrong size, while the BIOS
  // check names the real reason. The last case prints two notes and still succeeds, so output on
  // stderr alone does not mean failure.
  const Case cases[] = {
      {{"--bios", fifo, "--rom", rom}, "[test] BIOS identity rejected: not a regular file: " + fifo + "\n"},
      {{"--bios", folder, "--rom", rom},
       "[test] BIOS identity rejected: not a regular file: " + folder + "\n"},
      {{"--bios", bios, "--rom", fifo}, size_message},
      {{"--bios", bios, "--rom", folder}, size_message},
      {{},
       "[test] not a regular file: " + fifo + "; no path taken from it\n[test] not a regular file: " +
           (exe / "rom.cfg").string() + "; no path taken from it\n"},
  };
  for (const Case& c : cases) {
    // The timed run comes first, so a stage that waits on a FIFO ends the test here and never
    // reaches the plain run below.
    ASSERT_TRUE(test_support::returns_within(std::chrono::seconds(5), [&] { run(c.args); }))
        << "the stage blocked";
    const Outcome o = run(c.args);
    EXPECT_EQ(o.result, c.args.empty() ? 0 : 1) << o.printed;
    EXPECT_EQ(o.printed, c.message);
  }
}

// The per-game file's [bios], [rom] and [save] paths stand in for the search and the default save; an
// option the user typed wins over the file.
TEST_F(ImageStageTest, PathsOfThePerGameFile) {
  // The search would find these, and fail on the BIOS.
  write_file((exe / "gba_bios.bin").string(), bios_image(9));
  write_file((exe / "Game.gba").string(), cart_image("ABCD"));
  const fs::path conf = root.path() / "conf";
  write_file((conf / "images/bios.bin").string(), bios_image(7));
  write_file((conf / "images/game.gba").string(), cart_image("ABCD"));
  test_support::write_text((conf / "game.toml").string(),
                           "[bios]\npath = images/bios.bin\n[rom]\npath = \"images/game.gba\"\n"
                           "[save]\npath = progress/game.sav\n");
  const std::string typed_bios = (root.path() / "typed.bin").string();
  write_file(typed_bios, bios_image(7));
  struct Case {
    std::vector<std::string> args;
    std::string bios, rom, save;
  };
  const std::string config = (conf / "game.toml").string();
  // The second case names the file without --config, as a bare argument, and replaces the BIOS and
  // save paths while the ROM still comes from the file. Paths in the file are relative to conf,
  // not to the working or executable folder.
  const Case cases[] = {
      {{"--config", config},
       (conf / "images/bios.bin").string(),
       (conf / "images/game.gba").string(),
       (conf / "progress/game.sav").string()},
      {{config, "--bios", typed_bios, "--save", "typed.sav"},
       typed_bios,
       (conf / "images/game.gba").string(),
       "typed.sav"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    ASSERT_EQ(o.result, 0) << o.printed;
    EXPECT_EQ(value_of(o.args, "--bios"), c.bios);
    EXPECT_EQ(value_of(o.args, "--rom"), c.rom);
    EXPECT_EQ(value_of(o.args, "--save"), c.save);
  }
  // The parent folder of the save path taken from the file is created just like that of the
  // default save, while the default one is never made.
  EXPECT_TRUE(fs::is_directory(conf / "progress"));
  EXPECT_FALSE(fs::exists(exe / "saves"));

  // game.toml in the working folder is read without being named; a bad file is left to the run to report
  // and the stage searches as without one.
  test_support::write_text((work / "game.toml").string(),
                           "[rom]\npath = " + (conf / "images/game.gba").string() + "\n");
  Outcome o = run({"--bios", typed_bios});
  ASSERT_EQ(o.result, 0) << o.printed;
  // A valid Game.gba also lies in the executable's folder, so this path proves that the file was
  // used before the search.
  EXPECT_EQ(value_of(o.args, "--rom"), (conf / "images/game.gba").string());
  test_support::write_text(
      (work / "game.toml").string(),
      "[rom]\npath = " + (conf / "images/game.gba").string() + "\n[save]\ntype = tape\n");
  o = run({"--bios", typed_bios});
  ASSERT_EQ(o.result, 0) << o.printed;
  // The bad save type comes after a valid ROM path, yet that path is not used either: one error
  // discards the whole file for this stage, and the ROM is found by the search.
  EXPECT_EQ(value_of(o.args, "--rom"), (exe / "Game.gba").string());
}

// A remembered path that fails names the path file it came from, whichever check it fails; a path file
// whose line is no usable path counts as none, with one message, and the search goes on.
TEST_F(ImageStageTest, RememberedPathsNameTheirFile) {
  const std::string bios_cfg = (exe / "bios.cfg").string();
  const std::string rom_cfg = (exe / "rom.cfg").string();
  const std::string from_bios = " The path came from " + bios_cfg + ".\n";
  const std::string from_rom = " The path came from " + rom_cfg + ".\n";
  write_file((work / "bios.bin").string(), bios_image(7));
  write_file((work / "wrong.bin").string(), bios_image(9));
  write_file((work / "game.gba").string(), cart_image("ABCD"));
  write_file((work / "other.gba").string(), cart_image("WXYZ"));
  // These default images are good, so a case fails only if the stage really used the remembered
  // path, and a path file that counts as none ends in success.
  write_file((exe / "gba_bios.bin").string(), bios_image(7));
  write_file((exe / "Game.gba").string(), cart_image("ABCD"));
  struct Case {
    std::string bios_line, rom_line;  // empty: no path file
    int result;
    std::string message;
  };
  // Which image fails decides which path file is named, and the same sentence follows a failed
  // open, size, code or digest check. The unusable lines, 5000 characters against a limit of 4095
  // and one holding a control character, give result 0 with a note.
  const Case cases[] = {
      // Relative lines are taken against the working folder, as an older run wrote them.
      {"bios.bin", "game.gba", 0, ""},
      {"missing.bin", "", 1, "[test] BIOS identity rejected: open failed: missing.bin" + from_bios},
      {"wrong.bin", "", 1,
       "[test] BIOS identity rejected: BIOS SHA-1 mismatch: got " + sha1_of(bios_image(9)) + " expected " +
           bios_sha1 + from_bios},
      {"", "other.gba", 1, "[test] Game code mismatch at 0xAC; expected 'ABCD'." + from_rom},
      {"", "missing.gba", 1,
       "[test] ROM must be exactly 4096 bytes; select it in the launcher or pass --rom." + from_rom},
      {std::string(5000, 'x'), "", 0,
       "[test] " + bios_cfg + " holds a path longer than 4095 bytes; no path taken from it\n"},
      {"bios\x01.bin", "", 0,
       "[test] " + bios_cfg + " holds a path with control characters; no path taken from it\n"},
  };
  for (const Case& c : cases) {
    // A path file left over from the previous case would be read again, because an empty line in a
    // case means that the file is absent.
    fs::remove(bios_cfg);
    fs::remove(rom_cfg);
    if (!c.bios_line.empty()) test_support::write_text(bios_cfg, c.bios_line + "\n");
    if (!c.rom_line.empty()) test_support::write_text(rom_cfg, c.rom_line + "\n");
    const Outcome o = run({});
    EXPECT_EQ(o.result, c.result) << o.printed;
    EXPECT_EQ(o.printed, c.message);
  }
}

// The expected cartridge size in the size message: whole MiB, fractions of them, and plain bytes below
// one MiB (never "0.00 MiB").
TEST_F(ImageStageTest, TheSizeMessageNamesTheRealSize) {
  const std::string bios = (root.path() / "bios.bin").string();
  write_file(bios, bios_image(7));
  // The cases sit on both sides of the one MiB limit: 1048575 is still given in plain bytes and
  // 1048576 as 1 MiB. For 3 << 19, 1572864 / 1048576 is 1.5, which is printed with two decimals.
  const struct {
    uint64_t size;
    std::string text;
  } cases[] = {
      {4096, "4096 bytes"},
      {(1u << 20) - 1, "1048575 bytes"},
      {1u << 20, "1 MiB (1048576 bytes)"},
      {3u << 19, "1.50 MiB (1572864 bytes)"},
      {16u << 20, "16 MiB (16777216 bytes)"},
  };
  for (const auto& c : cases) {
    profile.cart_size = c.size;
    // A ROM that does not exist gets the size message too, so the text can be checked without
    // writing files of up to 16 MiB. The BIOS must be valid, because it is checked first.
    const Outcome o = run({"--bios", bios, "--rom", (root.path() / "none.gba").string()});
    EXPECT_EQ(o.printed,
              "[test] ROM must be exactly " + c.text + "; select it in the launcher or pass --rom.\n");
  }
}

TEST_F(ImageStageTest, HelpDoesNothing) {
  // There is no BIOS and the ROM path leads nowhere, so the stage would fail if the help option
  // did not end it before any check. The four arguments are the program name and the three typed
  // here, so nothing was appended.
  const Outcome o = run({"--rom", "/nowhere.gba", "-h"});
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.args.size(), 4u);
  EXPECT_TRUE(o.printed.empty());
}

TEST(ImageStageHelpersTest, ExecutableFolder) {
  EXPECT_EQ(tessarine::host_exe_dir({"tessarine"}), ".");
  EXPECT_EQ(tessarine::host_exe_dir({"/usr/bin/tessarine"}), "/usr/bin");
  // An empty argument list has no program name to take a folder from, and gives the same answer as
  // a name without a slash.
  EXPECT_EQ(tessarine::host_exe_dir({}), ".");
}

}  // namespace
