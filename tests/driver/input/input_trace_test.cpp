// The input trace: its line form, the reader's rules, the staged recording and replay.
#include "driver/input/input_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/returns_within.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tessarine::InputTraceEvent;

// Exercises the text form of a key trace from single lines up to whole files, then recording and
// replay. The fixture gives file tests a folder in which they write input, run the loader or the
// writer, and read the result back. Recording goes to a .tmp file beside the trace and takes the
// trace's place only when the writer is closed or destroyed, so checks before and after that
// moment expect different contents. Line parsing and replay need no files and use plain tests.
class TraceFolder : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The temporary stream is destroyed at the end of its statement, so the text is flushed and the
  // file closed before the path is returned. Binary mode keeps \r\n as written on every platform.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  static std::string read(const std::string& path) { return test_support::read_text(path); }
  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
  test_support::TempFolder folder_{"tessarine-input"};
};

TEST(InputTraceLineTest, NumbersAreReadWhole) {
  // Refused rows leave the numbers at their defaults. The value decides, not the digit count:
  // twenty hex digits that amount to 1 pass, while 0x10000000000000001 must fail, since in 64 bits
  // it would wrap to 1. Keys end at 0x3FF, and exactly one trailing \r is tolerated.
  const struct {
    const char* line;
    bool ok;
    uint64_t frame = 0;
    uint16_t keys = 0;
  } cases[] = {
      {"10,0x3FE", true, 10, 0x3FE},
      {"0,0x03ff", true, 0, 0x3FF},
      {"5,0X1FE", true, 5, 0x1FE},
      {"7,0x0001\r", true, 7, 0x001},
      {"18446744073709551615,0x0", true, UINT64_MAX, 0},
      {"5,0x00000000000000000001", true, 5, 1},
      {"5,0x400", false},
      {"5,1FE", false},
      {"5,0x", false},
      {"-5,0x1", false},
      {"+5,0x1", false},
      {" 5,0x1", false},
      {"5, 0x1", false},
      {"5,0x1 ", false},
      {"5,0x1z", false},
      {"5,0x1\r\r", false},
      {"5,0x+1", false},
      {"18446744073709551616,0x1", false},
      {"5,0x10000000000000001", false},
      {",0x1", false},
      {"5;0x1", false},
      {"5,0x1,6", false},
  };
  for (const auto& c : cases) {
    InputTraceEvent event;
    EXPECT_EQ(tessarine::parse_input_trace_line(c.line, &event), c.ok) << c.line;
    // What a refused line leaves in the event is not part of the contract tested here.
    if (!c.ok) continue;
    EXPECT_EQ(event.frame, c.frame) << c.line;
    EXPECT_EQ(event.keys, c.keys) << c.line;
  }
}

TEST_F(TraceFolder, TraceFilesAreReadWithTheirRules) {
  std::vector<InputTraceEvent> events;
  std::string error;
  // Mixes \r\n and \n, blank lines and comments, which must all be skipped without ending the
  // read. Frame 10 appears twice: frames may repeat but not go down, and both events are kept in
  // file order.
  const std::string good = write(
      "good.txt",
      "# tessarine-keyinput-v1\r\n# frame,keyinput_active_low\r\n\r\n3,0x03FF\r\n10,0x3FE\n\n10,0x3FD\n");
  ASSERT_TRUE(tessarine::load_input_trace(good, &events, &error)) << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].frame, 10u);
  EXPECT_EQ(events[2].keys, 0x3FD);

  // The long row has 4 + 100000 = 100004 bytes, and its echo keeps the first 64: "5,0x" and sixty
  // digits.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {write("down.txt", "10,0x3FF\n4,0x3FF\n"), "invalid input trace line: 4,0x3FF"},
      {write("wide.txt", "5,0x400\n"), "invalid input trace line: 5,0x400"},
      // A long bad line is echoed as its start and its length, never whole.
      {write("long.txt", "5,0x" + std::string(100000, '1') + "\n"),
       "invalid input trace line: 5,0x" + std::string(60, '1') + "... (100004 bytes)"},
      {write("comments.txt", "# tessarine-keyinput-v1\n# nothing\n"),
       "input trace has no events: " + file("comments.txt")},
      {file("missing.txt"), "could not open input trace " + file("missing.txt")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(tessarine::load_input_trace(c.path, &events, &error)) << c.path;
    EXPECT_EQ(error, c.message);
  }

  // A FIFO or a folder is refused at once, not waited on or read as an empty trace.
  const std::string fifo = file("fifo.txt");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(file("folder.txt"));
  for (const std::string& path : {fifo, file("folder.txt")}) {
    // The guarded call comes first, so a blocking read fails the assertion after five seconds and
    // ends the test before the unguarded call below could hang it.
    ASSERT_TRUE(test_support::returns_within(std::chrono::seconds(5),
                                             [&] {
                                               std::vector<InputTraceEvent> none;
                                               // The error pointer is optional; a null one must be
                                               // accepted on the failure path too.
                                               tessarine::load_input_trace(path, &none, nullptr);
                                             }))
        << path << ": the read blocked";
    EXPECT_FALSE(tessarine::load_input_trace(path, &events, &error));
    EXPECT_EQ(error, "could not open input trace " + path + ": not a regular file");
  }
}

TEST_F(TraceFolder, RecordingWritesTheHeaderAndEveryChange) {
  const std::string path = write("rec.txt", "an older trace\n");
  const std::string lines =
      "# tessarine-keyinput-v1\n# frame,keyinput_active_low\n5,0x03FF\n8,0x03FE\n12,0x03FF\n";
  {
    // The writer lives in an inner scope because its destructor finishes the recording; the checks
    // after the brace depend on that.
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, path, &error)) << error;
    // Only changes are written. Frames 6 and 7 repeat the keys of frame 5, and frame 9 those of
    // frame 8, so six calls give three event lines.
    for (uint64_t frame : {5, 6, 7}) ASSERT_TRUE(tessarine::input_trace_record(writer, frame, 0x3FF, &error));
    ASSERT_TRUE(tessarine::input_trace_record(writer, 8, 0x3FE, &error));
    ASSERT_TRUE(tessarine::input_trace_record(writer, 9, 0x3FE, &error));
    ASSERT_TRUE(tessarine::input_trace_record(writer, 12, 0x3FF, &error));
    // Each line is on disk beside the trace as soon as it is recorded; the older trace stays until the end.
    EXPECT_EQ(read(path + ".tmp"), lines);
    EXPECT_EQ(read(path), "an older trace\n");
  }
  EXPECT_EQ(read(path), lines);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  std::vector<InputTraceEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::load_input_trace(path, &events, &error)) << error;
  EXPECT_EQ(events.size(), 3u);

  tessarine::InputTraceWriter writer;
  // The parent folder is missing and is not created for the caller; the message names the trace,
  // not the .tmp file.
  EXPECT_FALSE(tessarine::input_trace_open(writer, file("no/such/folder/rec.txt"), &error));
  EXPECT_EQ(error, "could not create input trace " + file("no/such/folder/rec.txt"));
}

// A recording that ends without an event line (a run that never pumped) leaves an existing trace as it was.
TEST_F(TraceFolder, ARecordingOfNothingLeavesTheTraceAlone) {
  const std::string path = write("rec.txt", "an older trace\n");
  {
    tessarine::InputTraceWriter writer;
    std::string error;
    // Opening succeeds, but no event follows, so the destructor has to drop the .tmp file instead
    // of moving it over the trace.
    ASSERT_TRUE(tessarine::input_trace_open(writer, path, &error)) << error;
    EXPECT_EQ(read(path), "an older trace\n") << "not truncated at the start";
  }
  EXPECT_EQ(read(path), "an older trace\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A leftover of a recording that died is replaced, and the trace is never written through a link.
  write("rec.txt.tmp", "left over");
  // The link sits at the staging name and points to a file that does not exist. An open that
  // followed it would create elsewhere.txt, which the last check of this test rules out.
  fs::create_symlink(file("elsewhere.txt"), file("link.txt.tmp"));
  for (const char* name : {"rec.txt", "link.txt"}) {
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, file(name), &error)) << error;
    ASSERT_TRUE(tessarine::input_trace_record(writer, 1, 0x3FE, &error));
    // Closed by hand because the result is read while the writer is still in scope.
    tessarine::input_trace_close(writer);
    EXPECT_EQ(read(file(name)), "# tessarine-keyinput-v1\n# frame,keyinput_active_low\n1,0x03FE\n");
  }
  EXPECT_FALSE(fs::exists(file("elsewhere.txt")));
}

TEST_F(TraceFolder, AFailedLineIsReportedOnceAndMarksTheWriter) {
  tessarine::InputTraceWriter writer;
  std::string error;
  ASSERT_TRUE(tessarine::input_trace_open(writer, file("rec.txt"), &error)) << error;
  // The disk fills up after the header.
  const int full = ::open("/dev/full", O_WRONLY);
  // Writes to /dev/full fail with "no space left", and dup2 puts it behind the writer's own
  // descriptor number, so the writer carries on unaware. Systems without the device skip the test.
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  ::dup2(full, writer.file.fd);
  ::close(full);
  EXPECT_FALSE(tessarine::input_trace_record(writer, 1, 0x3FF, &error));
  EXPECT_EQ(error, "input trace write failed: " + file("rec.txt"));
  EXPECT_TRUE(writer.failed);
  // Cleared so that the next call can show it adds no second message.
  error.clear();
  // After a failure, calls return true without an error, so the return value alone does not tell
  // whether the recording is whole; the failed flag does, and it stays set.
  EXPECT_TRUE(tessarine::input_trace_record(writer, 2, 0x3FE, &error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(writer.failed);
}

TEST(InputReplayTest, EventsTakeEffectAtTheirFrameAndTheLastOfAFrameWins) {
  tessarine::InputReplay replay;
  replay.events = {{10, 0x3FE}, {10, 0x3FD}, {20, 0x3FF}};
  uint16_t keys = 0;
  // Before the first event there are no keys to give, and the call says so instead of inventing a
  // neutral mask.
  EXPECT_FALSE(tessarine::input_replay_keys(replay, 5, &keys));
  const struct {
    uint64_t frame;
    uint16_t keys;
  } steps[] = {{10, 0x3FD}, {15, 0x3FD}, {25, 0x3FF}};
  // Frame 15 lies between events and holds the last keys, 0x3FD from the second event of frame 10.
  // Frame 25 steps past the event at 20 and still applies it.
  for (const auto& s : steps) {
    ASSERT_TRUE(tessarine::input_replay_keys(replay, s.frame, &keys)) << s.frame;
    EXPECT_EQ(keys, s.keys) << s.frame;
  }
  // The cursor never moves back: after a load to an earlier frame the keys stay as they are.
  EXPECT_FALSE(tessarine::input_replay_keys(replay, 12, &keys));
}

}  // namespace
