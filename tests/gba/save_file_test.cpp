#include "gba/save_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cart_test_support.h"
#include "gba/bus.h"
#include "gba/cart_header.h"
#include "io_guest_harness.h"

namespace gba {
namespace {

using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;
namespace fs = std::filesystem;

// ---- Configuration ----

TEST(SaveConfig, ParseSaveTypeAcceptsTheFourWordsInAnyCase) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t type;
  };
  const Case cases[] = {
      {"sram", true, kSaveSram},
      {"SRAM", true, kSaveSram},
      {"Flash1M", true, kSaveFlash128},
      {"FLASH512", true, kSaveFlash64},
      {"eEpRoM", true, kSaveEeprom},
      {"flash", false, 0},
      {"", false, 0},
      {"sram ", false, 0},
      {"flash1m\n", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t out = 99;
    EXPECT_EQ(parse_save_type(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.type : 99u) << c.text;
  }
  EXPECT_FALSE(parse_save_type("sram", nullptr));
}

TEST(SaveConfig, ResolveFollowsEnvironmentThenGameConfigThenSignature) {
  struct Case {
    const char* name;
    uint32_t detected;
    std::optional<uint32_t> config_type;
    uint64_t config_size;
    const char* env;
    bool ok;
    SaveConfig result;
    const char* error;
  };
  const Case cases[] = {
      {"environment wins", kSaveSram, std::nullopt, 0, "Flash1M", true, {kSaveFlash128, 131072, 2}, ""},
      {"environment over config", kSaveSram, kSaveEeprom, 0, "sram", true, {kSaveSram, 32768, 2}, ""},
      {"unknown environment word",
       kSaveSram,
       std::nullopt,
       0,
       "flash",
       false,
       {},
       "unknown TESSARINE_SAVE_TYPE=\"flash\" (expected sram|eeprom|flash512|flash1m)"},
      {"config type", kSaveSram, kSaveEeprom, 512, nullptr, true, {kSaveEeprom, 512, 1}, ""},
      {"eeprom defaults to 8 KB", kSaveEeprom, std::nullopt, 0, nullptr, true, {kSaveEeprom, 8192, 0}, ""},
      {"eeprom 4096",
       kSaveNone,
       kSaveEeprom,
       4096,
       nullptr,
       false,
       {},
       "save size 4096 is incompatible with EEPROM (expected 512 or 8192)"},
      {"sram 64 KB",
       kSaveSram,
       std::nullopt,
       65536,
       nullptr,
       false,
       {},
       "save size 65536 is incompatible with SRAM (expected 32768)"},
      {"config size applies under the environment",
       kSaveNone,
       std::nullopt,
       512,
       "flash512",
       false,
       {},
       "save size 512 is incompatible with Flash 64KB (512 Kbit) (expected 65536)"},
      {"nothing at all", kSaveNone, std::nullopt, 0, nullptr, true, {kSaveNone, 0, 0}, ""},
      {"size without a chip",
       kSaveNone,
       std::nullopt,
       8192,
       nullptr,
       false,
       {},
       "save size 8192 is incompatible with unknown (expected 0)"},
      {"flash 128 by signature", kSaveFlash128, std::nullopt, 0, nullptr, true, {kSaveFlash128, 131072, 0}, ""},
  };
  for (const Case& c : cases) {
    SaveConfig out;
    out.save_type = 77;
    std::string error;
    EXPECT_EQ(resolve_save_config(c.detected, c.config_type, c.config_size, c.env, &out, &error), c.ok) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (c.ok) {
      EXPECT_EQ(out.save_type, c.result.save_type) << c.name;
      EXPECT_EQ(out.size, c.result.size) << c.name;
      EXPECT_EQ(out.source, c.result.source) << c.name;
    } else {
      EXPECT_EQ(out.save_type, 77u) << c.name;
    }
  }
  std::string error;
  EXPECT_FALSE(resolve_save_config(kSaveSram, std::nullopt, 0, nullptr, nullptr, &error));
  EXPECT_EQ(error, "save configuration output is null");
}

TEST(SaveConfig, SourceNames) {
  EXPECT_STREQ(save_config_source_name(0), "rom-signature");
  EXPECT_STREQ(save_config_source_name(1), "game-config");
  EXPECT_STREQ(save_config_source_name(2), "environment");
  EXPECT_STREQ(save_config_source_name(3), "unknown");
}

// ---- Loading and flushing ----

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<GbaBus>();
    options.save_path = folder.file("game.sav");
    options.quiet = true;
  }

  void configure(uint32_t type, uint64_t size) {
    SaveConfig config;
    config.save_type = type;
    config.size = size;
    configure_save_chip(bus->save, config);
  }

  bool flush(std::string* error = nullptr) { return flush_save(*bus, options, error); }

  TempFolder folder;
  std::unique_ptr<GbaBus> bus;
  SaveFileOptions options;
};

TEST_F(SaveFileTest, MissingFileLeavesTheChipErased) {
  configure(kSaveSram, 32768);
  std::string error;
  EXPECT_TRUE(load_save_file(bus->save, options, &error)) << error;
  EXPECT_EQ(bus->save.sram_export(), std::vector<uint8_t>(32768, 0xFF));
  EXPECT_EQ(options.save_path, folder.file("game.sav"));
}

TEST_F(SaveFileTest, ShorterFileFillsTheStartOfTheChip) {
  configure(kSaveSram, 32768);
  write_file(options.save_path, std::vector<uint8_t>(20000, 0x12));
  options.quiet = false;
  testing::internal::CaptureStdout();
  std::string error;
  EXPECT_TRUE(load_save_file(bus->save, options, &error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "save_loaded path=\"" + options.save_path + "\" size=20000/32768\n");
  const std::vector<uint8_t> chip = bus->save.sram_export();
  EXPECT_EQ(chip[19999], 0x12);
  EXPECT_EQ(chip[20000], 0xFF);
  EXPECT_FALSE(bus->save.dirty);
}

// A file of another size than the chip's is padded when written back: the original is kept as
// "<save>.bak" before the first write over it, and only then.
TEST_F(SaveFileTest, ShorterFileIsKeptBeforeItIsFirstWrittenOver) {
  for (const size_t size : {size_t{20000}, size_t{0}}) {
    bus = std::make_unique<GbaBus>();
    configure(kSaveSram, 32768);
    const std::vector<uint8_t> original(size, 0x12);
    write_file(options.save_path, original);
    fs::remove(options.save_path + ".bak");
    std::string error;
    ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
    EXPECT_FALSE(fs::exists(options.save_path + ".bak")) << "nothing kept while nothing is written";

    bus->write8(0x0E000000, 0x34);
    ASSERT_TRUE(flush(&error)) << error;
    EXPECT_EQ(read_file(options.save_path + ".bak"), original);
    EXPECT_EQ(read_file(options.save_path).size(), 32768u);
    EXPECT_FALSE(fs::exists(options.save_path + ".bak.tmp"));

    // Later flushes write over a file of the chip's size: the kept original stays as it is.
    fs::remove(options.save_path + ".bak");
    bus->write8(0x0E000001, 0x56);
    ASSERT_TRUE(flush(&error)) << error;
    EXPECT_FALSE(fs::exists(options.save_path + ".bak"));
  }

  // A file of the chip's size is written over without a copy.
  bus = std::make_unique<GbaBus>();
  configure(kSaveSram, 32768);
  write_file(options.save_path, std::vector<uint8_t>(32768, 0x12));
  std::string error;
  ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
  bus->write8(0x0E000000, 0x34);
  ASSERT_TRUE(flush(&error)) << error;
  EXPECT_FALSE(fs::exists(options.save_path + ".bak"));
}

// While the original cannot be kept, it is not written over; the chip stays dirty for the next flush.
TEST_F(SaveFileTest, AnOriginalThatCannotBeKeptIsNotWrittenOver) {
  configure(kSaveSram, 32768);
  const std::vector<uint8_t> original(100, 0x12);
  write_file(options.save_path, original);
  fs::create_directory(options.save_path + ".bak.tmp");
  std::string error;
  ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
  bus->write8(0x0E000000, 0x34);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flush(&error));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "could not keep the original save as " + options.save_path +
                       ".bak: could not open save file for write " + options.save_path + ".bak.tmp");
  EXPECT_EQ(printed, "[tessarine:runtime] " + error + "\n");
  EXPECT_EQ(read_file(options.save_path), original);
  EXPECT_TRUE(bus->save.dirty);

  fs::remove(options.save_path + ".bak.tmp");
  ASSERT_TRUE(flush(&error)) << error;
  EXPECT_EQ(read_file(options.save_path + ".bak"), original);
}

// A save path that is a symbolic link is resolved once: the target is read and written in its own
// folder, and the link stays a link to it.
TEST_F(SaveFileTest, ASymbolicLinkKeepsPointingAtTheSave) {
  fs::create_directories(folder.file("real"));
  fs::create_directories(folder.file("links"));
  struct Case {
    const char* name;
    std::string link_target;  // as written in the link
    std::string target;       // the file it stands for
    bool target_exists;
  };
  const Case cases[] = {
      {"absolute", folder.file("real/a.sav"), folder.file("real/a.sav"), true},
      {"relative", "../real/b.sav", folder.file("links/../real/b.sav"), true},
      {"dangling", "../real/c.sav", folder.file("links/../real/c.sav"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus = std::make_unique<GbaBus>();
    configure(kSaveSram, 32768);
    const std::string link = folder.file(std::string("links/") + c.name + ".sav");
    fs::create_symlink(c.link_target, link);
    if (c.target_exists) write_file(c.target, std::vector<uint8_t>(32768, 0x21));
    options.save_path = link;
    std::string error;
    ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
    EXPECT_EQ(options.file_path, c.target);
    EXPECT_EQ(bus->save.sram_export()[0], c.target_exists ? 0x21 : 0xFF);

    bus->write8(0x0E000000, 0x43);
    ASSERT_TRUE(flush(&error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    const std::vector<uint8_t> written = read_file(c.target);
    ASSERT_EQ(written.size(), 32768u);
    EXPECT_EQ(written[0], 0x43);
    EXPECT_FALSE(fs::exists(link + ".tmp"));
    EXPECT_FALSE(fs::exists(c.target + ".tmp"));
  }

  // A chain of links ends at the last target; a loop is refused, and nothing is written through it.
  fs::create_symlink(folder.file("links/absolute.sav"), folder.file("links/chain.sav"));
  options.save_path = folder.file("links/chain.sav");
  std::string error;
  ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
  EXPECT_EQ(options.file_path, folder.file("real/a.sav"));
  fs::create_symlink(folder.file("links/loop.sav"), folder.file("links/loop.sav"));
  options.save_path = folder.file("links/loop.sav");
  EXPECT_FALSE(load_save_file(bus->save, options, &error));
  EXPECT_EQ(error, "too many levels of symbolic links: " + folder.file("links/loop.sav"));
  bus->save.dirty = true;
  EXPECT_FALSE(flush(&error));
  EXPECT_TRUE(fs::is_symlink(folder.file("links/loop.sav")));
}

TEST_F(SaveFileTest, LargerFileIsRefusedAndNeverOverwritten) {
  struct Case {
    uint32_t type;
    uint64_t size;
    const char* chip;
  };
  for (const Case& c :
       {Case{kSaveSram, 32768, "SRAM"}, Case{kSaveFlash64, 65536, "flash"}, Case{kSaveEeprom, 512, "EEPROM"}}) {
    bus = std::make_unique<GbaBus>();
    options.save_path = folder.file("big.sav");
    configure(c.type, c.size);
    const std::vector<uint8_t> original(c.size + 1, 0x77);
    write_file(options.save_path, original);
    const std::string path = options.save_path;
    std::string error;
    EXPECT_FALSE(load_save_file(bus->save, options, &error));
    EXPECT_EQ(error, "save file too large: " + path + " (" + std::to_string(c.size + 1) + " bytes, " + c.chip + " is " +
                         std::to_string(c.size) + " bytes)");
    // Even if the run went on and the game saved, the refused file stays as it was.
    bus->save.dirty = true;
    EXPECT_FALSE(flush(&error));
    EXPECT_EQ(read_file(path), original);
  }
}

TEST_F(SaveFileTest, SomethingOtherThanAFileAtTheSavePathIsRefused) {
  configure(kSaveSram, 32768);
  fs::create_directory(options.save_path);
  std::string error;
  EXPECT_FALSE(load_save_file(bus->save, options, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(SaveFileTest, FlushWritesOnlyWhenDirtyAndClearsTheFlag) {
  configure(kSaveSram, 32768);
  EXPECT_TRUE(flush());
  EXPECT_FALSE(fs::exists(options.save_path));  // nothing changed: nothing written

  bus->write8(0x0E000003, 0x99);
  options.quiet = false;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(flush());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_flushed path=\"" + options.save_path + "\" size=32768\n");
  EXPECT_FALSE(bus->save.dirty);
  const std::vector<uint8_t> file = read_file(options.save_path);
  ASSERT_EQ(file.size(), 32768u);
  EXPECT_EQ(file[3], 0x99);
  EXPECT_FALSE(fs::exists(options.save_path + ".tmp"));

  fs::remove(options.save_path);
  options.quiet = true;
  EXPECT_TRUE(flush());  // the second flush after one write writes nothing
  EXPECT_FALSE(fs::exists(options.save_path));
}

TEST_F(SaveFileTest, FlushWithoutChipOrChangesSucceedsButADirtyChipNeedsAPath) {
  EXPECT_TRUE(flush());  // no chip
  configure(kSaveEeprom, 512);
  options.save_path.clear();
  EXPECT_TRUE(flush());  // clean
  bus->save.dirty = true;
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flush(&error));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "save chip holds unsaved changes but no save path is set");
  EXPECT_TRUE(bus->save.dirty);
}

TEST_F(SaveFileTest, FlushCreatesMissingFolders) {
  configure(kSaveFlash128, 131072);
  options.save_path = folder.file("a/b/c/game.sav");
  bus->save.dirty = true;
  EXPECT_TRUE(flush());
  EXPECT_EQ(read_file(options.save_path).size(), 131072u);
}

TEST_F(SaveFileTest, FailedWritesKeepThePreviousFileAndTheDirtyFlag) {
  struct Case {
    const char* name;
    void (*block)(const std::string& path);
    std::string (*error)(const std::string& path);
  };
  const Case cases[] = {
      {"temporary file cannot be created",
       [](const std::string& path) {
         fs::create_directories(path + ".tmp/busy");  // a folder with contents cannot be unlinked
       },
       [](const std::string& path) { return "could not open save file for write " + path + ".tmp"; }},
      {"target cannot be replaced",
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directories(path + "/busy");
       },
       [](const std::string&) { return std::string("save rename failed: "); }},
  };
  for (const Case& c : cases) {
    TempFolder case_folder;
    options.save_path = case_folder.file("game.sav");
    bus = std::make_unique<GbaBus>();
    configure(kSaveSram, 32768);
    const std::vector<uint8_t> previous(32768, 0x5A);
    write_file(options.save_path, previous);
    c.block(options.save_path);
    const bool target_is_file = fs::is_regular_file(options.save_path);
    bus->write8(0x0E000000, 0x01);
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(flush(&error)) << c.name;
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind(c.error(options.save_path), 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(printed, "[tessarine:runtime] " + error + "\n") << c.name;
    EXPECT_TRUE(bus->save.dirty) << c.name;
    if (target_is_file) {
      EXPECT_EQ(read_file(options.save_path), previous) << c.name;
    }
    if (!target_is_file) {
      EXPECT_FALSE(fs::exists(options.save_path + ".tmp")) << c.name;
    }
  }
}

TEST_F(SaveFileTest, ParentThatIsAFileNamesTheFolder) {
  configure(kSaveSram, 32768);
  write_file(folder.file("plain"), {1, 2, 3});
  options.save_path = folder.file("plain/game.sav");
  bus->save.dirty = true;
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(flush(&error));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "could not create save directory " + folder.file("plain") + ": Not a directory");
}

TEST_F(SaveFileTest, LeftoverTemporaryFileFromACrashIsReplacedNotFollowed) {
  configure(kSaveSram, 32768);
  const std::vector<uint8_t> previous(32768, 0x5A);
  write_file(options.save_path, previous);
  // A crash mid-write left half a temporary file: the save file itself still loads whole.
  write_file(options.save_path + ".tmp", std::vector<uint8_t>(100, 0xEE));
  std::string error;
  ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
  EXPECT_EQ(bus->save.sram_export(), previous);

  bus->write8(0x0E000000, 0x01);
  ASSERT_TRUE(flush(&error)) << error;
  std::vector<uint8_t> expected = previous;
  expected[0] = 0x01;
  EXPECT_EQ(read_file(options.save_path), expected);
  EXPECT_FALSE(fs::exists(options.save_path + ".tmp"));

  // A link planted at the temporary name is removed, and what it points at is left alone.
  const std::string victim = folder.file("victim");
  write_file(victim, {1, 2, 3});
  fs::create_symlink(victim, options.save_path + ".tmp");
  bus->write8(0x0E000001, 0x02);
  ASSERT_TRUE(flush(&error)) << error;
  EXPECT_EQ(read_file(victim), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(read_file(options.save_path)[1], 0x02);
  EXPECT_FALSE(fs::is_symlink(options.save_path + ".tmp"));
}

// A serial or command sequence that breaks off before it completes has changed nothing, so a flush at that
// moment (the window going to the background, the program told to end) leaves the previous save as it was.
TEST_F(SaveFileTest, WriteSequenceInterruptedHalfWayLeavesThePreviousSaveIntact) {
  struct Case {
    const char* name;
    uint32_t type;
    uint64_t size;
    void (*half_write)(GbaBus& bus);
  };
  const Case cases[] = {
      {"flash program without its data byte", kSaveFlash64, 65536,
       [](GbaBus& bus) {
         bus.write8(0x0E005555, 0xAA);
         bus.write8(0x0E002AAA, 0x55);
         bus.write8(0x0E005555, 0xA0);
       }},
      {"flash erase prefix only", kSaveFlash128, 131072,
       [](GbaBus& bus) {
         bus.write8(0x0E005555, 0xAA);
         bus.write8(0x0E002AAA, 0x55);
         bus.write8(0x0E005555, 0x80);
         bus.write8(0x0E005555, 0xAA);
       }},
      {"eeprom write frame cut after 40 of 81 bits", kSaveEeprom, 8192,
       [](GbaBus& bus) {
         bus.write16(0x0D000000, 1);
         bus.write16(0x0D000000, 0);
         for (int i = 0; i < 38; ++i) bus.write16(0x0D000000, 0);
       }},
  };
  for (const Case& c : cases) {
    TempFolder case_folder;
    options.save_path = case_folder.file("game.sav");
    bus = std::make_unique<GbaBus>();
    configure(c.type, c.size);
    std::vector<uint8_t> previous(c.size);
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(i * 13);
    write_file(options.save_path, previous);
    std::string error;
    ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
    c.half_write(*bus);
    EXPECT_TRUE(flush(&error)) << c.name << ": " << error;
    EXPECT_EQ(read_file(options.save_path), previous) << c.name;
    EXPECT_FALSE(fs::exists(options.save_path + ".tmp")) << c.name;
  }
}

// ---- Background flushes ----

// Holds the background writer before its write until opened, so that what a test does meanwhile happens
// while that write is pending.
class WriteGate {
 public:
  ~WriteGate() {
    open();
    if (opener_.joinable()) opener_.join();
  }
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return opened_; });
  }
  // Until a write is held (or the gate is open): that write is under way.
  void wait_until_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_ || opened_; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_ = true;
    }
    changed_.notify_all();
  }
  // Opens from another thread after a pause: for a caller that is about to wait for the write itself.
  void open_later(int milliseconds = 100) {
    opener_ = std::thread([this, milliseconds] {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return opened_; });
      }
      open();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false;
  bool held_ = false;
  std::thread opener_;
};

class BackgroundFlushTest : public SaveFileTest {
 protected:
  void SetUp() override {
    SaveFileTest::SetUp();
    configure(kSaveSram, 32768);
    options.before_background_write = [this] { gate.hold(); };
  }
  // No write may still wait on the gate when the test's objects go.
  void TearDown() override {
    gate.open();
    testing::internal::CaptureStderr();
    wait_for_background_flush(*bus, options);
    testing::internal::GetCapturedStderr();
  }

  std::string failure_lines(const std::string& error) {
    return "[tessarine:runtime] " + error + "\n[tessarine:runtime] save flush failed: " + error + "\n";
  }

  WriteGate gate;
};

// The background writer works from a copy taken when the flush was asked for: the chip is clean from
// there, a later guest write leaves the copy as it was, and the result is told once, when it is taken.
TEST_F(BackgroundFlushTest, TheWriteIsOfTheCopyAndReportsOnceWhenTaken) {
  options.quiet = false;
  bus->write8(0x0E000000, 0x11);
  flush_save_in_background(*bus, options);
  EXPECT_FALSE(bus->save.dirty);
  bus->write8(0x0E000000, 0x22);
  EXPECT_TRUE(bus->save.dirty);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(collect_background_flush(*bus, options));  // still held: nothing to take yet
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(options.save_path));

  gate.open();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(wait_for_background_flush(*bus, options));
  EXPECT_TRUE(collect_background_flush(*bus, options));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_flushed path=\"" + options.save_path + "\" size=32768\n");
  const std::vector<uint8_t> file = read_file(options.save_path);
  ASSERT_EQ(file.size(), 32768u);
  EXPECT_EQ(file[0], 0x11);
  EXPECT_FALSE(fs::exists(options.save_path + ".tmp"));
  EXPECT_TRUE(bus->save.dirty) << "the write after the copy is still to be flushed";
}

// A flush hands its copy over while the writer is still held by an earlier one: the run does not wait on
// the disk, however many flushes come while the writer is held. (Should it wait, the gate opens after a
// second and the file is there too early.)
TEST_F(BackgroundFlushTest, ALaterFlushDoesNotWaitForAHeldWrite) {
  for (const int flushes : {2, 40}) {
    SCOPED_TRACE(flushes);
    TempFolder case_folder;
    options.save_path = case_folder.file("game.sav");
    WriteGate held;
    options.before_background_write = [&held] { held.hold(); };
    held.open_later(1000);
    for (int i = 1; i <= flushes; ++i) {
      bus->write8(0x0E000000, static_cast<uint8_t>(i));
      flush_save_in_background(*bus, options);
    }
    EXPECT_FALSE(fs::exists(options.save_path));
    EXPECT_FALSE(bus->save.dirty);
    held.open();
    EXPECT_TRUE(wait_for_background_flush(*bus, options));
    EXPECT_EQ(read_file(options.save_path)[0], flushes);
  }
}

// While one write is under way, a newer copy takes the place of the one waiting behind it: a writer that
// falls behind writes only the newest contents, never older ones after newer, and every flush still
// reports once. A final flush of a dirty chip writes over a waiting copy itself instead of waiting for it.
TEST_F(BackgroundFlushTest, AWriterThatFallsBehindWritesOnlyTheNewestCopy) {
  struct Case {
    const char* name;
    std::function<void(GbaBus&, SaveFileOptions&)> behind;  // while the first write is held
    bool final_flush;
    std::vector<int> file_before_writes;  // byte 0 of the file before each background write; -1: none yet
    uint8_t expected;                      // byte 0 of the file at the end
    size_t reported;                       // "save_flushed" lines
  };
  const auto flush_byte = [](uint8_t value) {
    return [value](GbaBus& bus, SaveFileOptions& options) {
      bus.write8(0x0E000000, value);
      flush_save_in_background(bus, options);
    };
  };
  const auto three_flushes = [flush_byte](GbaBus& bus, SaveFileOptions& options) {
    for (const uint8_t value : {0x02, 0x03, 0x04}) flush_byte(value)(bus, options);
  };
  const auto flush_then_write = [flush_byte](GbaBus& bus, SaveFileOptions& options) {
    flush_byte(0x02)(bus, options);
    bus.write8(0x0E000000, 0x03);
  };
  const Case cases[] = {
      {"three flushes behind", three_flushes, false, {-1, 0x01}, 0x04, 4},
      {"final flush of a dirty chip", flush_then_write, true, {-1}, 0x03, 3},
      {"final flush of a clean chip", flush_byte(0x02), true, {-1, 0x01}, 0x02, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder case_folder;
    options.save_path = case_folder.file("game.sav");
    options.quiet = false;
    WriteGate first;
    std::vector<int> seen;
    options.before_background_write = [&] {
      const std::vector<uint8_t> file = read_file(options.save_path);
      seen.push_back(file.empty() ? -1 : file[0]);
      first.hold();
    };
    testing::internal::CaptureStdout();
    flush_byte(0x01)(*bus, options);
    first.wait_until_held();
    c.behind(*bus, options);
    if (c.final_flush) {
      first.open_later();
      EXPECT_TRUE(flush_save(*bus, options, nullptr));
    } else {
      first.open();
      EXPECT_TRUE(wait_for_background_flush(*bus, options));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, c.file_before_writes);
    EXPECT_EQ(read_file(options.save_path)[0], c.expected);
    EXPECT_FALSE(bus->save.dirty);
    size_t lines = 0;
    for (size_t at = out.find("save_flushed"); at != std::string::npos; at = out.find("save_flushed", at + 1)) ++lines;
    EXPECT_EQ(lines, c.reported) << out;
  }
}

// A newer copy is never overwritten by an older one: the copies are written in the order they were handed
// over, and a flush that writes itself finishes those first.
TEST_F(BackgroundFlushTest, WritesReachTheFileInTheOrderTheyWereAskedFor) {
  struct Case {
    const char* name;
    std::function<void(GbaBus&)> change;  // while the first write is held
    std::function<bool(GbaBus&, SaveFileOptions&)> next;
    uint8_t expected;  // byte 0 of the file at the end
  };
  // Two more copies queue behind the held one.
  const auto two_background = [](GbaBus& bus, SaveFileOptions& options) {
    flush_save_in_background(bus, options);
    bus.write8(0x0E000000, 0x23);
    flush_save_in_background(bus, options);
    return wait_for_background_flush(bus, options);
  };
  const auto final_flush = [](GbaBus& bus, SaveFileOptions& options) { return flush_save(bus, options, nullptr); };
  const auto guest_write = [](GbaBus& bus) { bus.write8(0x0E000000, 0x22); };
  // As a savestate load restores a chip that was dirty when the state was taken.
  const auto chip_restored = [](GbaBus& bus) {
    ASSERT_TRUE(bus.save.sram_import(std::vector<uint8_t>(32768, 0x33).data(), 32768));
    bus.save.dirty = true;
  };
  // As a savestate load restores a chip that was clean: nothing more is written.
  const auto chip_restored_clean = [](GbaBus& bus) {
    ASSERT_TRUE(bus.save.sram_import(std::vector<uint8_t>(32768, 0x44).data(), 32768));
  };
  const Case cases[] = {
      {"two background flushes", guest_write, two_background, 0x23},
      {"final flush", guest_write, final_flush, 0x22},
      {"final flush after a restored dirty chip", chip_restored, final_flush, 0x33},
      {"final flush after a restored clean chip", chip_restored_clean, final_flush, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder case_folder;
    options.save_path = case_folder.file("game.sav");
    bus = std::make_unique<GbaBus>();
    configure(kSaveSram, 32768);
    WriteGate first;
    options.before_background_write = [&first] { first.hold(); };
    bus->write8(0x0E000000, 0x11);
    flush_save_in_background(*bus, options);
    options.before_background_write = nullptr;
    c.change(*bus);
    first.open_later();
    EXPECT_TRUE(c.next(*bus, options));
    EXPECT_TRUE(wait_for_background_flush(*bus, options));
    const std::vector<uint8_t> file = read_file(options.save_path);
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file[0], c.expected);
    EXPECT_FALSE(fs::exists(options.save_path + ".tmp"));
  }
}

// A background write that fails is reported as a failed flush, once for every flush it stood for, and its
// contents are written by a later flush: the chip is dirty again, whoever takes the result.
TEST_F(BackgroundFlushTest, AFailedWriteIsReportedAndWrittenAgain) {
  struct Case {
    const char* name;
    bool final_flush_takes_it;
    int flushes;  // the first write is held until all are asked for, so the later ones share one write
  };
  const Case cases[] = {
      {"taken by waiting", false, 1},
      {"taken by the final flush", true, 1},
      {"three flushes, taken by waiting", false, 3},
      {"three flushes, taken by the final flush", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder case_folder;
    write_file(case_folder.file("plain"), {1, 2, 3});  // a file where the save's folder should be
    options.save_path = case_folder.file("plain/game.sav");
    bus = std::make_unique<GbaBus>();
    configure(kSaveSram, 32768);
    WriteGate held;
    options.before_background_write = [&held] { held.hold(); };
    for (int i = 0; i < c.flushes; ++i) {
      bus->write8(0x0E000000, static_cast<uint8_t>(0x55 + i));
      flush_save_in_background(*bus, options);
      if (i == 0) held.wait_until_held();
    }
    held.open();
    const std::string error = "could not create save directory " + case_folder.file("plain") + ": Not a directory";
    std::string failures;
    for (int i = 0; i < c.flushes; ++i) failures += failure_lines(error);

    testing::internal::CaptureStderr();
    std::string final_error;
    if (c.final_flush_takes_it) {
      EXPECT_FALSE(flush_save(*bus, options, &final_error));
      EXPECT_EQ(final_error, error);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), failures + "[tessarine:runtime] " + error + "\n");
    } else {
      EXPECT_FALSE(wait_for_background_flush(*bus, options));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), failures);
    }
    EXPECT_TRUE(bus->save.dirty);

    fs::remove(case_folder.file("plain"));
    EXPECT_TRUE(flush_save(*bus, options, &final_error)) << final_error;
    const std::vector<uint8_t> file = read_file(options.save_path);
    ASSERT_EQ(file.size(), 32768u);
    EXPECT_EQ(file[0], 0x55 + c.flushes - 1);
  }
}

// A flush that cannot be handed over runs at once and reports as a failed flush does.
TEST_F(BackgroundFlushTest, WhatCannotBeHandedOverRunsAtOnce) {
  // A file shorter than the chip is kept as "<save>.bak" before the first write, here and now.
  write_file(options.save_path, std::vector<uint8_t>(100, 0x12));
  std::string error;
  ASSERT_TRUE(load_save_file(bus->save, options, &error)) << error;
  bus->write8(0x0E000000, 0x34);
  flush_save_in_background(*bus, options);
  EXPECT_EQ(read_file(options.save_path + ".bak"), std::vector<uint8_t>(100, 0x12));
  EXPECT_EQ(read_file(options.save_path).size(), 32768u);
  EXPECT_FALSE(bus->save.dirty);

  // No save path: the chip stays dirty and the failure is told.
  options.save_path.clear();
  options.file_path.clear();
  bus->write8(0x0E000000, 0x35);
  testing::internal::CaptureStderr();
  flush_save_in_background(*bus, options);
  const std::string text = "save chip holds unsaved changes but no save path is set";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), failure_lines(text));
  EXPECT_TRUE(bus->save.dirty);
}

// Writes still queued when the run's save options go are finished first, never cut off.
TEST(BackgroundFlush, AWriteStillRunningIsFinishedWhenTheOptionsGo) {
  TempFolder folder;
  const auto bus = std::make_unique<GbaBus>();
  bus->save.configure_sram(32768);
  WriteGate gate;
  {
    SaveFileOptions options;
    options.save_path = folder.file("game.sav");
    options.quiet = true;
    options.before_background_write = [&gate] { gate.hold(); };
    bus->write8(0x0E000000, 0x66);
    flush_save_in_background(*bus, options);
    bus->write8(0x0E000000, 0x67);
    flush_save_in_background(*bus, options);
    gate.open_later();
  }
  const std::vector<uint8_t> file = read_file(folder.file("game.sav"));
  ASSERT_EQ(file.size(), 32768u);
  EXPECT_EQ(file[0], 0x67);
}

// ---- Guest programs: each chip driven by cartridge code, then the save file round trip ----

class SaveGuestTest : public test_support::IoGuestTest {
 protected:
  // Runs the cartridge with the chip its header names and `previous` as the save file; returns the file
  // the flush wrote.
  std::vector<uint8_t> run_with_save(const std::string& name, const std::vector<uint8_t>& previous) {
    std::vector<uint8_t> image;
    std::string error;
    if (!test_support::load_guest_image(name, image, error)) {
      ADD_FAILURE() << error;
      return {};
    }
    const CartHeader header = parse_cart_header(image.data(), image.size());
    EXPECT_TRUE(header.valid) << header.error;
    SaveConfig config;
    EXPECT_TRUE(resolve_save_config(header.save_type, std::nullopt, 0, nullptr, &config, &error)) << error;
    configure_save_chip(bus->save, config);
    SaveFileOptions options;
    options.save_path = folder.file("zephyrion.sav");
    options.quiet = true;
    write_file(options.save_path, previous);
    EXPECT_TRUE(load_save_file(bus->save, options, &error)) << error;

    test_support::expect_passed(run_cart(name));
    EXPECT_TRUE(bus->save.dirty);
    EXPECT_TRUE(flush_save(*bus, options, &error)) << error;

    // The written file loads into a fresh chip of the same kind unchanged.
    CartSave reloaded;
    configure_save_chip(reloaded, config);
    EXPECT_TRUE(load_save_file(reloaded, options, &error)) << error;
    const std::vector<uint8_t> file = read_file(options.save_path);
    EXPECT_EQ(reloaded.sram_present    ? reloaded.sram_export()
              : reloaded.flash_present ? reloaded.flash_export()
                                       : reloaded.eeprom_export(),
              file);
    return file;
  }

  TempFolder folder;
};

TEST_F(SaveGuestTest, SramProgramRoundTripsThroughTheSaveFile) {
  std::vector<uint8_t> previous(32768, 0xFF);
  previous[0] = 0x5A;
  previous[0x7FFF] = 0xA5;
  const std::vector<uint8_t> file = run_with_save("cart_sram", previous);
  ASSERT_EQ(file.size(), 32768u);
  std::vector<uint8_t> expected = previous;
  for (int i = 0; i < 256; ++i) expected[0x100 + i] = static_cast<uint8_t>(i ^ 0x3C);
  expected[0x10] = 0x34;
  expected[0x20] = 0xBE;
  EXPECT_EQ(file, expected);
}

TEST_F(SaveGuestTest, FlashProgramRoundTripsThroughTheSaveFile) {
  std::vector<uint8_t> previous(131072, 0x66);
  previous[0] = 0x11;
  previous[0x10000] = 0x22;
  const std::vector<uint8_t> file = run_with_save("cart_flash", previous);
  ASSERT_EQ(file.size(), 131072u);
  std::vector<uint8_t> expected = previous;
  std::fill(expected.begin(), expected.begin() + 0x1000, 0xFF);
  for (int i = 0; i < 16; ++i) expected[i] = static_cast<uint8_t>(0x40 + i);
  expected[0x10001] = 0x33;
  EXPECT_EQ(file, expected);
}

TEST_F(SaveGuestTest, EepromProgramOverDmaRoundTripsThroughTheSaveFile) {
  std::vector<uint8_t> previous(8192, 0xFF);
  for (int k = 0; k < 8; ++k) previous[5 * 8 + k] = static_cast<uint8_t>(0xA0 + k);
  const std::vector<uint8_t> file = run_with_save("cart_eeprom", previous);
  ASSERT_EQ(file.size(), 8192u);
  std::vector<uint8_t> expected = previous;
  for (int k = 0; k < 8; ++k) expected[9 * 8 + k] = static_cast<uint8_t>(0x10 + k);
  EXPECT_EQ(file, expected);
}

}  // namespace
}  // namespace gba
