// The staged writer of reports built in pieces: what reaches the path, and when the old file stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tessarine::platform::StagedWriter;

// The checks on the old content must come before commit, and those on the result come after the
// block, once the writer is destroyed.
TEST(StagedWriterTest, CommitReplacesThePathWithEveryPiece) {
  test_support::TempFolder folder("staged-writer");
  const std::string path = folder.file("report.csv");
  std::ofstream(path) << "old\n";
  std::string expected = "idx,value\n";
  {
    StagedWriter f(path);
    ASSERT_TRUE(f.ok());
    f.print("idx,value\n");
    // Enough rows to pass the writer's in-memory chunk several times.
    for (int i = 0; i < 20000; ++i) {
      f.print("%d,0x%08X\n", i, static_cast<unsigned>(i * 7));
      // The longest row, "19999,0x000222D9" and its newline, takes 17 characters, so 32 bytes hold
      // it with its terminator.
      char row[32];
      std::snprintf(row, sizeof row, "%d,0x%08X\n", i, static_cast<unsigned>(i * 7));
      expected += row;
    }
    // The zero in the middle shows that write goes by the length given and does not stop at a NUL
    // as string output would.
    const uint8_t tail[3] = {'e', 0, 'f'};
    f.write(tail, sizeof tail);
    expected.append(reinterpret_cast<const char*>(tail), sizeof tail);
    EXPECT_EQ(test_support::read_text(path), "old\n");  // untouched until the commit
    EXPECT_TRUE(f.commit());
  }
  EXPECT_EQ(test_support::read_text(path), expected);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(StagedWriterTest, UncommittedOrUnopenedLeavesThePathAsItWas) {
  test_support::TempFolder folder("staged-writer");
  const std::string path = folder.file("report.csv");
  std::ofstream(path) << "old\n";
  {
    // The block ends without a commit, so the destructor has to drop the staged text and its .tmp
    // file.
    StagedWriter f(path);
    f.print("new %d\n", 1);
  }
  EXPECT_EQ(test_support::read_text(path), "old\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // The parent folder does not exist, so opening fails. Printing is still allowed then, commit
  // reports the failure, and the writer does not create the folder.
  StagedWriter missing(folder.file("no-such-folder/report.csv"));
  EXPECT_FALSE(missing.ok());
  missing.print("x\n");
  EXPECT_FALSE(missing.commit());
  EXPECT_FALSE(fs::exists(folder.file("no-such-folder")));
}

}  // namespace
