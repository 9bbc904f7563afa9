// Snapshot files, savestate slot names and the suspend marker, in a fresh temporary folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "driver/snapshot/slots.h"
#include "snapshot_fixture.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Hides the shared class of the same name inside this namespace and fixes its name prefix, so a
// fixture can hold one as a plain member. The base has to be written with its namespace, because
// the bare name already means this class here.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("tessarine-snapshot") {}
};

// A file that cannot be opened comes back as an empty vector, so a missing file and an empty one
// look alike to the caller.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and rewrites the file in place, so a hard link to the same file sees the new bytes
// too.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SnapshotFileTest : public SnapshotMachineTest {
 protected:
  void SetUp() override {
    SnapshotMachineTest::SetUp();
    // An ASSERT in the base SetUp leaves only that function. Without this check the run below
    // would start on a half-built machine.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run_to_frame(8));
  }
  TempFolder folder_;
};

TEST_F(SnapshotFileTest, SavedFileLoadsBackAndLeavesNoTemporary) {
  const std::string path = folder_.file("game.state1");
  std::string error;
  ASSERT_TRUE(tessarine::save_snapshot_file(path, request(), &error)) << error;
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // The machine has not stepped since the save and its clock stands still, so writing it again
  // must give the same bytes.
  EXPECT_EQ(read_file(path), snapshot());
  const Dump saved = dump();
  // Moves the machine away from the saved state. Otherwise the comparison below would hold even if
  // loading changed nothing.
  ASSERT_TRUE(run_to_frame(12));
  ASSERT_TRUE(tessarine::load_snapshot_file(path, request(), &error)) << error;
  expect_same(saved, dump(), {"clock"});
}

// The new contents reach the path by a move: the old file's storage (here shared with a hard link) is
// never rewritten, and a temporary that cannot be created leaves the old file as it was.
TEST_F(SnapshotFileTest, FilesAreReplacedThroughATemporaryAndAMove) {
  const std::string path = folder_.file("game.state2");
  const std::string twin = folder_.file("twin");
  const std::vector<uint8_t> old_contents = {'o', 'l', 'd'};
  write_file(path, old_contents);
  // Both names now share one file, so a save that wrote into the old file would show up in the
  // twin.
  fs::create_hard_link(path, twin);
  std::string error;
  ASSERT_TRUE(tessarine::save_snapshot_file(path, request(), &error)) << error;
  EXPECT_EQ(read_file(twin), old_contents);
  EXPECT_EQ(read_file(path), snapshot());

  write_file(path, old_contents);
  // A directory holding an entry occupies the temporary's name, so it can neither be opened as a
  // file nor removed by a plain delete.
  fs::create_directory(path + ".tmp");
  fs::create_directory(path + ".tmp/blocker");
  EXPECT_FALSE(tessarine::save_snapshot_file(path, request(), &error));
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // lets further text follow the path.
  EXPECT_EQ(error.rfind("snapshot: cannot open for write: " + path, 0), 0u) << error;
  EXPECT_EQ(read_file(path), old_contents);
}

TEST_F(SnapshotFileTest, UnreadableFilesAreRefusedWithTheirCause) {
  const std::string empty = folder_.file("empty.state");
  write_file(empty, {});
  const std::string cut = folder_.file("cut.state");
  std::vector<uint8_t> bytes = snapshot();
  // The lengths stored in the container stay as written, so the cut shows only when a section
  // claims more bytes than are left.
  bytes.resize(bytes.size() - 100);
  write_file(cut, bytes);
  // Each message is a prefix. The entry with the empty file name gets past opening and fails at
  // the read, which has its own message.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder_.file("missing.state"), "snapshot: cannot open for read: " + folder_.file("missing.state")},
      {empty, "snapshot: empty/unreadable: " + empty},
      {folder_.file(""), "snapshot: read failed: "},
      {cut, "snapshot: section overruns file"},
  };
  for (const auto& c : cases) {
    const Dump before = dump();
    std::string error;
    EXPECT_FALSE(tessarine::load_snapshot_file(c.path, request(), &error)) << c.path;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.path << ": " << error;
    // No part is skipped here, not even the clock: a refused load must leave the counters alone as
    // well.
    expect_same(before, dump());
  }
}

TEST(SnapshotSlotsTest, PathsBesideTheImage) {
  EXPECT_EQ(tessarine::savestate_path("/games/zeph.gba", 3), "/games/zeph.state3");
  EXPECT_EQ(tessarine::savestate_path("/games/zeph.gba", 10), "/games/zeph.state10");
  // The dot belongs to a folder, so it does not count as the start of an extension and the whole
  // path is kept.
  EXPECT_EQ(tessarine::savestate_path("/games.v2/zeph", 1), "/games.v2/zeph.state1");
  EXPECT_EQ(tessarine::suspend_state_path("/games/zeph.gba"), "/games/zeph.suspend.state");
  EXPECT_EQ(tessarine::suspend_marker_path("/games/zeph.gba"), "/games/zeph.suspend.pending");
}

TEST(SnapshotSlotsTest, SuspendMarkerProtocol) {
  TempFolder folder;
  const std::string rom = folder.file("zeph.gba");
  EXPECT_FALSE(tessarine::suspend_resume_pending(rom));
  ASSERT_TRUE(tessarine::write_suspend_marker(rom, 1234));
  const std::vector<uint8_t> marker = read_file(tessarine::suspend_marker_path(rom));
  EXPECT_EQ(std::string(marker.begin(), marker.end()), "1234\n");
  // A marker without its snapshot does not resume.
  EXPECT_FALSE(tessarine::suspend_resume_pending(rom));
  // One byte is no valid container, so the pending check does not depend on the state being
  // loadable.
  write_file(tessarine::suspend_state_path(rom), {1});
  EXPECT_TRUE(tessarine::suspend_resume_pending(rom));
  tessarine::clear_suspend_marker(rom);
  EXPECT_FALSE(fs::exists(tessarine::suspend_marker_path(rom)));
  EXPECT_FALSE(tessarine::suspend_resume_pending(rom));
  tessarine::clear_suspend_marker(rom);  // already gone: no error
}

}  // namespace
}  // namespace test_support
