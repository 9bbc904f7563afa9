// The battery save row's import, backup, self-import and clear, on a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

class BatterySave : public ::testing::Test {
 protected:
  void SetUp() override {
    desc_.save_path = save_.c_str();
    model_ = test_support::make_model(&desc_);
  }
  std::string file(const char* name) const { return dir_.file(name); }

  test_support::TempFolder dir_{"tessarine-vui-save"};
  std::string save_ = dir_.file("game.sav");
  std::string backup_ = save_ + ".bak";
  vui_host_desc desc_ = test_support::gba_desc();
  std::unique_ptr<vui_model> model_;
};

TEST_F(BatterySave, ImportKeepsTheOldSaveAsItsBackup) {
  write_text(file("other.srm"), "OTHER");
  // No save yet: the import creates it, and no backup.
  vui_battery_save_import(model_.get(), file("other.srm").c_str());
  EXPECT_EQ(read_text(save_), "OTHER");
  EXPECT_FALSE(fs::exists(backup_));
  // Over a save: the old one becomes the backup.
  write_text(file("newer.sav"), "NEWER");
  vui_battery_save_import(model_.get(), file("newer.sav").c_str());
  EXPECT_EQ(read_text(save_), "NEWER");
  EXPECT_EQ(read_text(backup_), "OTHER");
  EXPECT_FALSE(fs::exists(save_ + ".tmp"));
  // The backup itself imported back: save and backup change places, nothing is lost.
  vui_battery_save_import(model_.get(), backup_.c_str());
  EXPECT_EQ(read_text(save_), "OTHER");
  EXPECT_EQ(read_text(backup_), "NEWER");
}

TEST_F(BatterySave, ImportOfTheSaveItselfIsRefused) {
  write_text(save_, "SAVE");
  write_text(backup_, "OLD");
  fs::create_symlink(save_, file("link.sav"));
  fs::create_hard_link(save_, file("hard.sav"));
  for (const std::string& self : {save_, file("link.sav"), file("hard.sav"), dir_.path().string() + "/./game.sav"}) {
    SCOPED_TRACE(self);
    vui_battery_save_import(model_.get(), self.c_str());
    EXPECT_EQ(read_text(save_), "SAVE");
    EXPECT_EQ(read_text(backup_), "OLD");
  }
}

TEST_F(BatterySave, ImportOfWhatIsNoRegularFileChangesNothing) {
  write_text(save_, "SAVE");
  ASSERT_EQ(mkfifo(file("pipe.sav").c_str(), 0600), 0);
  for (const std::string& picked : {file("missing.sav"), dir_.path().string(), file("pipe.sav"), std::string()}) {
    SCOPED_TRACE(picked);
    vui_battery_save_import(model_.get(), picked.c_str());
    EXPECT_EQ(read_text(save_), "SAVE");
    EXPECT_FALSE(fs::exists(backup_));
  }
}

TEST_F(BatterySave, ClearKeepsTheFirstBackup) {
  write_text(save_, "SAVE");
  EXPECT_TRUE(vui_battery_save_present(model_.get()));
  vui_battery_save_clear(model_.get());
  EXPECT_FALSE(fs::exists(save_));
  EXPECT_EQ(read_text(backup_), "SAVE");
  EXPECT_FALSE(vui_battery_save_present(model_.get()));
  // A second clear finds no save and leaves the backup alone.
  vui_battery_save_clear(model_.get());
  EXPECT_EQ(read_text(backup_), "SAVE");
}

TEST_F(BatterySave, ClearStopsWhenTheBackupCannotBeWritten) {
  write_text(save_, "SAVE");
  // A folder in the backup's place: the copy fails, so the save stays.
  fs::create_directories(backup_);
  vui_battery_save_clear(model_.get());
  EXPECT_EQ(read_text(save_), "SAVE");
  // Likewise an import.
  write_text(file("other.srm"), "OTHER");
  vui_battery_save_import(model_.get(), file("other.srm").c_str());
  EXPECT_EQ(read_text(save_), "SAVE");
}

TEST_F(BatterySave, OnlyARegularFileCountsAsTheSave) {
  ASSERT_EQ(mkfifo(save_.c_str(), 0600), 0);
  // By its status alone: a FIFO is neither opened nor cleared.
  EXPECT_FALSE(vui_battery_save_present(model_.get()));
  vui_battery_save_clear(model_.get());
  EXPECT_TRUE(fs::is_fifo(save_));
  EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(BatterySave, FileCopyTakesRegularFilesOnly) {
  write_text(file("a"), "AAAA");
  EXPECT_TRUE(vui_file_copy(file("a").c_str(), file("b").c_str()));
  EXPECT_EQ(read_text(file("b")), "AAAA");
  EXPECT_FALSE(vui_file_copy(file("missing").c_str(), file("b").c_str()));
  EXPECT_FALSE(vui_file_copy(dir_.path().c_str(), file("b").c_str()));
  EXPECT_EQ(read_text(file("b")), "AAAA");
  EXPECT_FALSE(fs::exists(file("b.tmp")));
}

// "<save>.bak" holds at most 599 characters; a longer one is no backup (never a cut name).
TEST_F(BatterySave, ABackupNameTooLongIsNoBackup) {
  EXPECT_EQ(vui_battery_save_backup_path(model_.get()), backup_);
  for (const size_t length : {595u, 596u}) {
    const std::string save = "/" + std::string(length - 1, 'd');
    desc_.save_path = save.c_str();
    model_ = test_support::make_model(&desc_);
    EXPECT_EQ(vui_battery_save_backup_path(model_.get()), length == 595 ? save + ".bak" : "") << length;
  }
}

}  // namespace
