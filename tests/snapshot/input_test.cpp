// The input trace, the assist script and the demo input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "driver/input/assist_script.h"
#include "driver/input/demo_input.h"
#include "driver/input/input_trace.h"
#include "support/returns_within.h"

namespace {

namespace fs = std::filesystem;
using tessarine::InputTraceEvent;

// Gives each test a folder of its own, so fixed names such as rec.txt never meet files of another
// test.
class TraceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers keep test processes running side by side apart; create_directories would
    // accept an existing folder without complaint.
    folder_ =
        fs::temp_directory_path() / ("tessarine-input-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code form does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Only builds the path and creates nothing, which is why it also serves for files that must be
  // missing.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  // Binary mode keeps \r\n as given. The temporary stream is closed at the end of its statement,
  // so the text is in the file before the path is returned.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a
  // mismatch with the expected text.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path folder_;
};

// A line is a decimal frame, a comma and hex keys with a required 0x or 0X, and one trailing \r is
// tolerated. Limits apply to the value, not the number of digits: twenty digits ending in 1 are
// simply 1. Overflow is refused and never wraps: 18446744073709551616 is 2^64 and would become
// frame 0, and 0x10000000000000001 would become key value 1.
TEST(InputTraceLineTest, NumbersAreReadWhole) {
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
    // For a refused line only the answer counts; the event's content is not part of the check.
    if (!c.ok) continue;
    EXPECT_EQ(event.frame, c.frame) << c.line;
    EXPECT_EQ(event.keys, c.keys) << c.line;
  }
}

TEST_F(TraceFolder, TraceFilesAreReadWithTheirRules) {
  std::vector<InputTraceEvent> events;
  std::string error;
  // Mixes both line endings with comments and blank lines, leaving three events. Frame 10 appears
  // twice: equal frames are allowed and both events are kept in file order, while a falling frame
  // is refused below.
  const std::string good = write(
      "good.txt",
      "# tessarine-keyinput-v1\r\n# frame,keyinput_active_low\r\n\r\n3,0x03FF\r\n10,0x3FE\n\n10,0x3FD\n");
  ASSERT_TRUE(tessarine::load_input_trace(good, &events, &error)) << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].frame, 10u);
  EXPECT_EQ(events[2].keys, 0x3FD);

  // The echo of a long line keeps 64 bytes, "5,0x" and 60 ones, and the length given is 4 + 100000
  // = 100004, without the newline. A file of nothing but comments is an error of its own, not an
  // empty success.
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
  // The vector and the error text are reused from the load that succeeded, so each failure has to
  // replace the previous message.
  for (const auto& c : cases) {
    EXPECT_FALSE(tessarine::load_input_trace(c.path, &events, &error)) << c.path;
    EXPECT_EQ(error, c.message);
  }

  // A FIFO or a folder is refused at once, not waited on or read as an empty trace.
  const std::string fifo = file("fifo.txt");
  // Opening a FIFO for reading normally waits until some process opens it for writing, and here
  // none ever does.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(file("folder.txt"));
  for (const std::string& path : {fifo, file("folder.txt")}) {
    // The first try runs under a time limit, and the ASSERT ends the test if it blocks, so the
    // direct call below cannot hang the whole run. It also passes a null error pointer, which the
    // loader has to accept.
    ASSERT_TRUE(test_support::returns_within(std::chrono::seconds(5),
                                             [&] {
                                               std::vector<InputTraceEvent> none;
                                               tessarine::load_input_trace(path, &none, nullptr);
                                             }))
        << path << ": the read blocked";
    EXPECT_FALSE(tessarine::load_input_trace(path, &events, &error));
    EXPECT_EQ(error, "could not open input trace " + path + ": not a regular file");
  }
}

// Only changes are written: frames 5, 6 and 7 hold the same keys and give one line, 8 and 12 bring
// new keys, and 9 adds nothing.
TEST_F(TraceFolder, RecordingWritesTheHeaderAndEveryChange) {
  const std::string path = write("rec.txt", "an older trace\n");
  const std::string lines =
      "# tessarine-keyinput-v1\n# frame,keyinput_active_low\n5,0x03FF\n8,0x03FE\n12,0x03FF\n";
  {
    // The inner scope matters: the writer's destructor is what puts the finished recording in
    // place of the older trace.
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, path, &error)) << error;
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
  // Reads the recording back through the loader, so writer and reader are held to the same format.
  std::vector<InputTraceEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::load_input_trace(path, &events, &error)) << error;
  EXPECT_EQ(events.size(), 3u);

  // The writer does not create missing folders, and the message names the path that was asked for,
  // not the temporary one.
  tessarine::InputTraceWriter writer;
  EXPECT_FALSE(tessarine::input_trace_open(writer, file("no/such/folder/rec.txt"), &error));
  EXPECT_EQ(error, "could not create input trace " + file("no/such/folder/rec.txt"));
}

// A recording that ends without an event line (a run that never pumped) leaves an existing trace as it was.
TEST_F(TraceFolder, ARecordingOfNothingLeavesTheTraceAlone) {
  // Opening and closing without a record must not replace this text, not even with a header.
  const std::string path = write("rec.txt", "an older trace\n");
  {
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, path, &error)) << error;
    EXPECT_EQ(read(path), "an older trace\n") << "not truncated at the start";
  }
  EXPECT_EQ(read(path), "an older trace\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A leftover of a recording that died is replaced, and the trace is never written through a link.
  write("rec.txt.tmp", "left over");
  // The link's target does not exist. Writing through the link would create elsewhere.txt, which
  // the last check of this test would notice.
  fs::create_symlink(file("elsewhere.txt"), file("link.txt.tmp"));
  // The first name has an older trace and a stale temporary file, the second has no trace and a
  // link in the temporary file's place. Both must end up with nothing but the new recording.
  for (const char* name : {"rec.txt", "link.txt"}) {
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, file(name), &error)) << error;
    ASSERT_TRUE(tessarine::input_trace_record(writer, 1, 0x3FE, &error));
    // Closed explicitly because the writer is still in scope when the file is read on the next
    // line.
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
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  ::dup2(full, writer.file.fd);
  ::close(full);
  EXPECT_FALSE(tessarine::input_trace_record(writer, 1, 0x3FF, &error));
  EXPECT_EQ(error, "input trace write failed: " + file("rec.txt"));
  EXPECT_TRUE(writer.failed);
  // Cleared so that the next check can tell a silent call from one that reports again.
  error.clear();
  // After a failure, recording answers true and leaves the error text alone. A caller that prints
  // a message on false therefore prints it once, and writer.failed is what still tells that the
  // recording is incomplete.
  EXPECT_TRUE(tessarine::input_trace_record(writer, 2, 0x3FE, &error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(writer.failed);
}

// Both events of frame 10 are taken in one call and the later, 0x3FD, stands. Frame 15 has no
// event and still answers true with 0x3FD, because a reached event holds until the next one; by
// frame 25 the event of frame 20 has taken over.
TEST(InputReplayTest, EventsTakeEffectAtTheirFrameAndTheLastOfAFrameWins) {
  tessarine::InputReplay replay;
  replay.events = {{10, 0x3FE}, {10, 0x3FD}, {20, 0x3FF}};
  uint16_t keys = 0;
  // Before the first event the replay has no keys to give and says so with false.
  EXPECT_FALSE(tessarine::input_replay_keys(replay, 5, &keys));
  const struct {
    uint64_t frame;
    uint16_t keys;
  } steps[] = {{10, 0x3FD}, {15, 0x3FD}, {25, 0x3FF}};
  for (const auto& s : steps) {
    ASSERT_TRUE(tessarine::input_replay_keys(replay, s.frame, &keys)) << s.frame;
    EXPECT_EQ(keys, s.keys) << s.frame;
  }
  // The cursor never moves back: after a load to an earlier frame the keys stay as they are.
  EXPECT_FALSE(tessarine::input_replay_keys(replay, 12, &keys));
}

// A script is a row of pump:action segments split by semicolons, and a semicolon after the last
// one is allowed.
TEST(AssistScriptTest, FiveEventsOfEveryKind) {
  std::vector<tessarine::AssistScriptEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::parse_assist_script("120:fast_on;600:fast_off;900:save1;1200:load1;1500:rewind;",
                                             &events, &error))
      << error;
  ASSERT_EQ(events.size(), 5u);
  const uint32_t kinds[] = {tessarine::kAssistFastOn, tessarine::kAssistFastOff, tessarine::kAssistSaveSlot,
                            tessarine::kAssistLoadSlot, tessarine::kAssistRewind};
  const uint64_t pumps[] = {120, 600, 900, 1200, 1500};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].kind, kinds[i]);
    EXPECT_EQ(events[i].pump, pumps[i]);
  }
  // The slot is the number at the end of the action, while action keeps the whole word, so load1
  // can be reported as it was written.
  EXPECT_EQ(events[2].slot, 1u);
  EXPECT_EQ(events[3].action, "load1");
  // Parsing replaces the earlier result, so this event is at index 0 and not appended as a sixth.
  // Slot 10 also shows that both digits are read.
  ASSERT_TRUE(tessarine::parse_assist_script("5:save10", &events, &error));
  EXPECT_EQ(events[0].slot, 10u);
}

// Pumps start at 1 and may not fall, slots run from 1 to 10, and numbers are bare digits without
// sign or space. The error names only the segment at fault: in "20:fast_on;10:fast_off" the first
// is fine and the second is named. An empty segment between two semicolons is refused, unlike the
// one after a final semicolon.
TEST(AssistScriptTest, BadSegmentsAreNamed) {
  const struct {
    const char* script;
    const char* segment;
  } cases[] = {
      {"0:fast_on", "0:fast_on"},   {"20:fast_on;10:fast_off", "10:fast_off"},
      {"10:save0", "10:save0"},     {"10:save11", "10:save11"},
      {"10:save1x", "10:save1x"},   {"10:save", "10:save"},
      {"10:load 1", "10:load 1"},   {"10:load+1", "10:load+1"},
      {"10:pause", "10:pause"},     {"10fast_on", "10fast_on"},
      {"+10:rewind", "+10:rewind"}, {" 10:rewind", " 10:rewind"},
      {"10 :rewind", "10 :rewind"}, {"99999999999999999999:rewind", "99999999999999999999:rewind"},
      {"5:rewind;;6:rewind", ""},
  };
  for (const auto& c : cases) {
    std::vector<tessarine::AssistScriptEvent> events;
    std::string error;
    EXPECT_FALSE(tessarine::parse_assist_script(c.script, &events, &error)) << c.script;
    EXPECT_EQ(error, std::string("invalid Assist script event: ") + c.segment) << c.script;
  }
}

// The playback counts pumps itself, one per step, so the three steps are pumps 1, 2 and 3. The
// first has nothing due, and the other two apply three events each.
TEST(AssistScriptTest, PlaybackFiresDueEventsInScriptOrder) {
  std::vector<tessarine::AssistScriptEvent> events;
  std::string error;
  ASSERT_TRUE(tessarine::parse_assist_script("2:fast_on;2:save3;2:save4;3:fast_off;3:rewind;3:load2", &events,
                                             &error));
  // Fast forward lives here and lasts from pump to pump, while save, load and rewind are requests
  // for one pump. That is why each step gets a fresh AssistPumpRequests.
  tessarine::AssistScriptPlayback playback;
  // Holds pointers into events, so that vector must not change while the list is in use. Steps
  // append to it, which takes the size from 3 to 6.
  std::vector<const tessarine::AssistScriptEvent*> applied;
  tessarine::AssistPumpRequests first;
  tessarine::assist_script_step(playback, events, &first, &applied);
  EXPECT_TRUE(applied.empty());
  tessarine::AssistPumpRequests second;
  tessarine::assist_script_step(playback, events, &second, &applied);
  EXPECT_EQ(applied.size(), 3u);
  EXPECT_TRUE(playback.fast_forward);
  // Both save3 and save4 count as applied, but one pump carries a single save slot.
  EXPECT_EQ(second.save_slot, 4u);  // the later event of one kind wins
  EXPECT_FALSE(second.rewind);
  tessarine::AssistPumpRequests third;
  tessarine::assist_script_step(playback, events, &third, &applied);
  EXPECT_FALSE(playback.fast_forward);
  EXPECT_TRUE(third.rewind);
  EXPECT_EQ(third.load_slot, 2u);
  // Zero means that no save was asked for; it cannot be mistaken for a slot, since the parser
  // refuses slot 0.
  EXPECT_EQ(third.save_slot, 0u);
  ASSERT_EQ(applied.size(), 6u);
  EXPECT_EQ(applied[3]->action, "fast_off");
}

constexpr uint16_t kA = 1, kB = 2, kStart = 8, kRight = 16, kLeft = 32, kDown = 128, kR = 256, kL = 512;
// Keys are active low, so a pressed key clears its bit among the ten: held(kStart) is 0x3FF & ~8 =
// 0x3F7, and held(0) is 0x3FF, nothing pressed. The cast is needed because ~ works on int.
constexpr uint16_t held(uint16_t keys) {
  return static_cast<uint16_t>(0x3FF & ~keys);
}

TEST(DemoInputTest, GeneratorsPressTheirKeys) {
  // Each row asks a generator for one frame, several of them on either side of a change: in combat
  // kB joins at frame 36, and by frame 45 both kA and kB are released. A strategy name that is not
  // known gives the same keys as demo_keys_safe at the same frame.
  const struct {
    const char* what;
    uint16_t got;
    uint16_t want;
  } cases[] = {
      {"table 0", tessarine::demo_keys_table_walk(0), held(kStart)},
      {"table 6", tessarine::demo_keys_table_walk(6), held(0)},
      {"table 12", tessarine::demo_keys_table_walk(12), held(kA)},
      {"table 36", tessarine::demo_keys_table_walk(36), held(kDown)},
      {"table 144", tessarine::demo_keys_table_walk(144), held(kStart)},
      {"walk 0", tessarine::demo_keys_walk(0), held(kRight | kA)},
      {"walk 2", tessarine::demo_keys_walk(2), held(kRight)},
      {"walk 180", tessarine::demo_keys_walk(180), held(kDown | kA)},
      {"walk 545", tessarine::demo_keys_walk(545), held(0x40)},
      {"combat 35", tessarine::demo_keys_combat(35), held(kRight | kL | kA)},
      {"combat 36", tessarine::demo_keys_combat(36), held(kRight | kL | kA | kB)},
      {"combat 45", tessarine::demo_keys_combat(45), held(kRight | kL)},
      {"combat 60", tessarine::demo_keys_combat(60), held(kRight | kB)},
      {"traverse 20", tessarine::demo_keys_traverse(20), held(kRight | kL | kA | kB)},
      {"traverse 55", tessarine::demo_keys_traverse(55), held(kRight | kL)},
      {"traverse 85", tessarine::demo_keys_traverse(85), held(kRight)},
      {"safe 18", tessarine::demo_keys_safe(18), held(kRight | kA)},
      {"safe 50", tessarine::demo_keys_safe(50), held(kRight | kB)},
      {"golem 30", tessarine::demo_keys_boss("golem_attempt", 30), held(kR | kA)},
      {"golem 5500", tessarine::demo_keys_boss("golem_attempt", 5500), held(kRight)},
      {"golem 5556", tessarine::demo_keys_boss("golem_attempt", 5556), held(kA)},
      {"golem 6230", tessarine::demo_keys_boss("golem_attempt", 6230), held(kR | kA)},
      {"golem 9820", tessarine::demo_keys_boss("golem_attempt", 9820), held(kRight)},
      {"golem 9870", tessarine::demo_keys_boss("golem_attempt", 9870), held(kRight | kB)},
      {"retreat 0", tessarine::demo_keys_boss("retreat_jump_fire", 0), held(kLeft | kB)},
      {"charge 40", tessarine::demo_keys_boss("charge_jump", 40), held(kB | kA)},
      {"saber charge 70", tessarine::demo_keys_boss("saber_charge_jump", 70), held(kR)},
      {"unknown strategy", tessarine::demo_keys_boss("dance", 50), tessarine::demo_keys_safe(50)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Each phase counts its frames from its own start. In campaign-clear the second phase begins at
// 9000, so frame 14499 is its frame 5499, and 14500 is frame 0 of the boss strategy.
TEST(DemoInputTest, VariantsSwitchAtTheirFrames) {
  using tessarine::demo_keys_for;
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 8999), tessarine::demo_keys_table_walk(8999));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 9000), tessarine::demo_keys_safe(0));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 14499), tessarine::demo_keys_safe(5499));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 14500), tessarine::demo_keys_boss("stand_fire", 0));
  // This variant has no third phase: 20000 - 9000 = 11000, still in the walk.
  EXPECT_EQ(demo_keys_for("campaign", "", 20000), tessarine::demo_keys_walk(11000));
  EXPECT_EQ(demo_keys_for("campaign-combat", "", 9100), tessarine::demo_keys_combat(100));
  EXPECT_EQ(demo_keys_for("walk", "", 100), tessarine::demo_keys_walk(100));
  // An unknown variant stays with the table walk at every frame, with no switch at 9000.
  EXPECT_EQ(demo_keys_for("something", "", 20000), tessarine::demo_keys_table_walk(20000));
}

TEST(DemoInputTest, StepsOnlyOnNewFramesAndNeverWithAWindow) {
  tessarine::DemoInput demo;
  // The last argument says that there is a window; the demo then never supplies keys, whatever the
  // variant.
  tessarine::demo_input_setup(demo, "walk", nullptr, true);
  uint16_t keys = 0;
  EXPECT_FALSE(tessarine::demo_input_step(demo, 1, &keys));
  tessarine::demo_input_setup(demo, "walk", nullptr, false);
  // A null strategy selects the default golem_attempt.
  EXPECT_EQ(demo.strategy, "golem_attempt");
  EXPECT_TRUE(tessarine::demo_input_step(demo, 1, &keys));
  EXPECT_EQ(keys, tessarine::demo_keys_walk(1));
  // Asking twice for the same frame gives keys once; the next frame number gives them again.
  EXPECT_FALSE(tessarine::demo_input_step(demo, 1, &keys));
  EXPECT_TRUE(tessarine::demo_input_step(demo, 2, &keys));
}

}  // namespace
