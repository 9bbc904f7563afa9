// Ring dumps, session diagnostics retention, the work-RAM trace, frame-phase timings, exit-dump names and
// the hang report's memory reads.
#include "debug/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "debug/ring_dumps.h"
#include "debug/session_diag.h"
#include "gba/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/trace.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarine;

using test_support::read_text;

// Calls the diagnostics code directly, with no game running, and checks the files it leaves in a
// temporary folder made for each test. The instruction ring, the cycle counter, g_cpu and the
// attached bus are global state that outlives a test, so the ring tests finish with insn_fp_reset
// and the hang test detaches its bus. The work-RAM trace and the phase recorder are local objects,
// fed with made-up memory and times so that the expected text can be worked out by hand.
struct TempDir : test_support::TempFolder {
  TempDir() : TempFolder("tessarine-diag") {}
};

// Adds n records. The PC walks through ten addresses and the cycle count rises by one, so record
// 99 has PC 0x08000024 (4 * 9) and cycle 199. Both must be set before runtime_insn_fp, which
// records them.
void record_fingerprints(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    g_cpu.R[15] = 0x08000000 + 4 * (i % 10);
    g_runtime_cycles = 100 + i;
    runtime_insn_fp();
  }
}

TEST(RingDumps, FingerprintFileCsvAndCycleStamps) {
  TempDir dir;
  // Starts from an empty ring, since the counts below are exact.
  insn_fp_reset();
  EXPECT_EQ(write_insn_fp_file(dir.file("empty.gfp").c_str()), 0u);
  EXPECT_FALSE(fs::exists(dir.file("empty.gfp")));
  record_fingerprints(100);
  EXPECT_EQ(insn_fp_count(), 100u);

  EXPECT_EQ(write_insn_fp_file(dir.file("fp.gfp").c_str()), 100u);
  const std::string gfp = read_text(dir.file("fp.gfp"));
  // A 16-byte header, then 80 bytes a record: the magic at 0, the record size at 4, the count at
  // 8. The first record starts at 16 with its cycle stamp.
  ASSERT_EQ(gfp.size(), 16u + 80u * 100u);
  EXPECT_EQ(gfp.substr(0, 4), "GFP1");
  uint32_t record_size = 0;
  uint64_t count = 0, first_cycles = 0;
  std::memcpy(&record_size, gfp.data() + 4, 4);
  std::memcpy(&count, gfp.data() + 8, 8);
  std::memcpy(&first_cycles, gfp.data() + 16, 8);
  EXPECT_EQ(record_size, 80u);
  EXPECT_EQ(count, 100u);
  EXPECT_EQ(first_cycles, 100u);

  EXPECT_EQ(write_insn_fp_csv(dir.file("fp.csv").c_str(), 16384), 100u);
  const std::string csv = read_text(dir.file("fp.csv"));
  EXPECT_EQ(csv.rfind("idx,cycles,pc,cpsr,r0,", 0), 0u);
  EXPECT_NE(csv.find("\n99,199,0x08000024,"), std::string::npos);
  // The limit keeps the newest rows and numbers them from 0: cycles 197, 198 and 199, with 197 as
  // row 0.
  EXPECT_EQ(write_insn_fp_csv(dir.file("tail.csv").c_str(), 3), 3u);
  EXPECT_NE(read_text(dir.file("tail.csv")).find("\n0,197,"), std::string::npos);

  uint64_t stamps[4];
  // This PC belongs to records 1, 11, 21 and so on, at cycles 101, 111, 121, 131 up to 191. With
  // room for four, the oldest four come back in order.
  EXPECT_EQ(insn_fp_cycles_at(0x08000004, 4, stamps), 4u);
  EXPECT_EQ(stamps[0], 101u);
  EXPECT_EQ(stamps[3], 131u);
  EXPECT_EQ(insn_fp_cycles_at(0x08000004, 0, stamps), 0u);

  // The null device is off: nothing is written there, nothing beside it.
  EXPECT_EQ(write_insn_fp_file("/dev/null"), 0u);
  EXPECT_FALSE(fs::exists("/dev/null.tmp"));
  insn_fp_reset();
  g_runtime_cycles = 0;
}

TEST(RingDumps, NoFileThroughALink) {
  TempDir dir;
  record_fingerprints(5);
  const std::string target = dir.file("target");
  { std::ofstream(target) << "keep"; }
  // Links stand at both the final name and the temporary one. The writer has to replace them and
  // not write through them, or the target would lose its "keep".
  fs::create_symlink(target, dir.file("fp.gfp.tmp"));
  fs::create_symlink(target, dir.file("fp.gfp"));
  EXPECT_EQ(write_insn_fp_file(dir.file("fp.gfp").c_str()), 5u);
  EXPECT_EQ(read_text(target), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.file("fp.gfp")));
  insn_fp_reset();
}

TEST(SessionDiagnostics, OnlyWithAHookAndTheSwitch) {
  TempDir dir;
  setenv("TESSARINE_SESSION_DIAGNOSTICS", "1", 1);
  // The switch is on but no hook is set: no file, and an empty path as the result.
  EXPECT_EQ(write_session_diagnostics(SessionDiagnosticsHooks{}, "exit", 5, dir.file("d")), "");
  SessionDiagnosticsHooks hooks;
  // The hook's text goes into the file unquoted as the value of "game", so it has to be valid JSON
  // itself.
  hooks.game_state = [](std::string& json) { json = "{\"level\":3}"; };
  const std::string path = write_session_diagnostics(hooks, "exit", 5, dir.file("d"));
  ASSERT_FALSE(path.empty());
  const std::string text = read_text(path);
  EXPECT_EQ(text.rfind("{\"reason\":\"exit\",\"unix_time\":", 0), 0u);
  EXPECT_NE(text.find(",\"game\":{\"level\":3}}\n"), std::string::npos);
  setenv("TESSARINE_SESSION_DIAGNOSTICS", "0", 1);
  EXPECT_EQ(write_session_diagnostics(hooks, "exit", 6, dir.file("d")), "");
  // The environment belongs to the whole process; a leftover value would reach later tests.
  unsetenv("TESSARINE_SESSION_DIAGNOSTICS");
}

TEST(SessionDiagnostics, RetentionOrdersByTimeThenFrame) {
  TempDir dir;
  // Ten names match the session pattern and eight are kept, so two go: 99-500 and 100-9. Time and
  // frame must compare as numbers; as text, 100-10 and 100-11 would sort first and be deleted
  // instead. The last two names do not match, so they neither count nor get removed.
  const char* names[] = {"session-100-9-exit.json",
                         "session-100-10-exit.json",
                         "session-100-11-exit.json",
                         "session-99-500-exit.json",
                         "session-101-1-exit.json",
                         "session-101-2-exit.json",
                         "session-101-3-exit.json",
                         "session-101-4-exit.json",
                         "session-101-5-exit.json",
                         "session-101-6-exit.json",
                         "other.json",
                         "session-1-1-exit.txt"};
  for (const char* n : names) std::ofstream(dir.file(n)) << "{}";
  prune_session_files(dir.path().string(), 8);
  EXPECT_FALSE(fs::exists(dir.file("session-99-500-exit.json")));
  EXPECT_FALSE(fs::exists(dir.file("session-100-9-exit.json")));
  EXPECT_TRUE(fs::exists(dir.file("session-100-10-exit.json")));
  EXPECT_TRUE(fs::exists(dir.file("session-101-5-exit.json")));
  EXPECT_TRUE(fs::exists(dir.file("other.json")));
  EXPECT_TRUE(fs::exists(dir.file("session-1-1-exit.txt")));
}

TEST(WramTrace, PrimesThenWritesChangedBytesInTheWindow) {
  TempDir dir;
  std::vector<uint8_t> iwram(16, 0), ewram(16, 0);
  WramTrace trace;
  trace.lo = 0x03000000;
  trace.hi = 0x03000007;
  ASSERT_TRUE(wram_trace_open(trace, dir.file("t.jsonl")));
  // This region lies wholly outside the window and is not taken up, which leaves one region.
  wram_trace_add_region(trace, 0x02000000, ewram.data(), ewram.size());
  wram_trace_add_region(trace, 0x03000000, iwram.data(), iwram.size());
  ASSERT_EQ(trace.regions.size(), 1u);
  // Changed before the first frame, so 5 becomes the starting value and is not reported; the one
  // line written goes from 0x05 to 0x06.
  iwram[1] = 5;
  wram_trace_frame(trace);  // primes only
  iwram[1] = 6;
  iwram[12] = 1;  // outside the window
  wram_trace_frame(trace);
  // Closing flushes the line to disk before it is read back; the pointer is cleared so that the
  // trace does not keep a closed file.
  std::fclose(trace.file);
  trace.file = nullptr;
  EXPECT_EQ(read_text(dir.file("t.jsonl")),
            "{\"f\":1,\"adr\":\"0x03000001\",\"old\":\"0x05\",\"val\":\"0x06\"}\n");
}

TEST(FramePhase, KeepsTheNewestRecords) {
  TempDir dir;
  FramePhaseRecorder r;
  frame_phase_arm(r, dir.file("phase.csv"));
  const auto base = std::chrono::steady_clock::now();
  for (uint64_t f = 0; f < 20000; ++f) {
    PhaseTime t[6];
    // Six stamps 10 us apart leave five gaps, the five columns of 10 from render_us to pacer_us.
    for (int i = 0; i < 6; ++i) t[i] = base + std::chrono::microseconds(f * 100 + i * 10);
    frame_phase_record(r, f, t);
  }
  frame_phase_write_csv(r);
  const std::string csv = read_text(dir.file("phase.csv"));
  // 20000 frames were recorded and the newest 16384 are kept, so the first row is frame 20000 -
  // 16384 = 3616. With the header that makes 16385 lines.
  EXPECT_EQ(csv.rfind("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n3616,50,10,"
                      "10,10,10,10,0\n",
                      0),
            0u);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 16385);
}

TEST(ExitDumps, TitleToken) {
  // Only letters and digits stay. A title with none left, or a null one, becomes "unknown".
  EXPECT_EQ(file_safe_title("Zephyrion: Part 2!"), "ZephyrionPart2");
  EXPECT_EQ(file_safe_title("!!! ..."), "unknown");
  EXPECT_EQ(file_safe_title(nullptr), "unknown");
}

// The object words of the hang report come from the side-effect-free view of the memories.
TEST(HangWatchdog, ReadsMemoryWithoutTheBus) {
  TempDir dir;
  const fs::path old = fs::current_path();
  // The dump writes hang_dump.log and hang_trace.csv to the current folder, so the test moves into
  // its own.
  fs::current_path(dir.path());
  auto bus = std::make_unique<gba::GbaBus>();
  for (int i = 0; i < 0x60; ++i) bus->iwram[0x100 + i] = static_cast<uint8_t>(i);
  attach_runtime(bus.get());
  // Clears the other registers, so that r0 alone points at an object.
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.R[0] = 0x03000100;
  hang_watchdog_dump("test");
  g_cpu.R[0] = 0x04000000;  // I/O: not readable through the view, read as zeros
  hang_watchdog_dump("io");
  // Detaches while the bus still exists, so the runtime is not left attached to an object that
  // goes away with the test.
  attach_runtime(nullptr);
  const std::string log = read_text("hang_dump.log");
  // Goes back only after the log is read by its relative name, and before the temporary folder is
  // removed.
  fs::current_path(old);
  EXPECT_NE(log.find("obj@r0=0x04000000  *(r0+0x5c)=0x00000000  obj[0x00..0x60]: 00000000"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(dir.file("hang_trace.csv")));
}

}  // namespace
