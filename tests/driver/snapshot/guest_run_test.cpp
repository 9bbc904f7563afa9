// Snapshots in a running game: a loaded state runs on exactly as the saved run did, rewind lands on the
// captured frames, and a replayed input trace reproduces the recorded run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "driver/input/input_trace.h"
#include "driver/snapshot/rewind.h"
#include "heal/bridge.h"
#include "runtime/cycle_tables.h"
#include "runtime/dispatch.h"
#include "snapshot_fixture.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

constexpr uint16_t kRight = 0x010, kDown = 0x080, kA = 0x001;

// The keys a player holds at frame f: right, then right and down, then A taps.
uint16_t played_keys(uint64_t f) {
  uint16_t pressed = 0;
  if (f >= 22 && f < 70) pressed |= kRight;
  if (f >= 40 && f < 90) pressed |= kDown;
  if (f % 16 < 3) pressed |= kA;
  return static_cast<uint16_t>(0x3FF & ~pressed);
}

class GuestRunTest : public SnapshotMachineTest {
 protected:
  void press_played_keys() { bus->io.io_set_key_state(played_keys(ppu->frame_counter)); }

  // Runs on to the next halt: the guest reaches it at the same cycle on both backends, while a translated
  // step that crossed into a new frame may have run further than an interpreted one.
  bool run_to_halt() {
    for (uint64_t n = 0; n < 10'000'000; ++n) {
      if (bus->io.halt_requested) return true;
      step();
    }
    return false;
  }

  uint32_t player_x() const {
    uint32_t v;
    std::memcpy(&v, bus->iwram + 0x6000 + 8, 4);
    return v;
  }
};

TEST_F(GuestRunTest, LoadedStateRunsOnAsTheSavedRunDid) {
  ASSERT_TRUE(run_to_frame(30, [&] { press_played_keys(); }));
  const TempFolder folder("tessarine-snap");
  const std::string path = folder.file("run.state");
  std::string error;
  ASSERT_TRUE(tessarine::save_snapshot_file(path, request(), &error)) << error;
  const Dump at30 = dump();
  ASSERT_TRUE(run_to_frame(90, [&] { press_played_keys(); }));
  const Dump first = dump();
  // The stretch covered sound, movement and new pictures: a comparison that could not tell runs apart
  // would prove nothing.
  EXPECT_NE(first.at("audio ring"), at30.at("audio ring"));
  EXPECT_NE(first.at("frame"), at30.at("frame"));
  EXPECT_NE(player_x(), 112u);

  const bool loaded = tessarine::load_snapshot_file(path, request(), &error);
  ASSERT_TRUE(loaded) << error;
  expect_same(at30, dump(), {"clock"});
  ASSERT_TRUE(run_to_frame(90, [&] { press_played_keys(); }));
  expect_same(first, dump(), {"clock"});
}

// A state saved while translated routines run continues on the interpreter exactly as the translated run
// went on: both backends tick the same waits, so nothing of the future depends on which one ran.
TEST_F(GuestRunTest, StateSavedTranslatedContinuesIdenticallyOnTheInterpreter) {
  ASSERT_GT(kRomDispatchTableCount, 0u) << "the demo's translated routines are not linked";
  g_force_interp_routine_timing = &kRegionCycleTables[0][0];
  g_force_interp = 0;
  // The demo's game logic runs across the frame boundary, and a translated step runs up to its next yield:
  // the keys change at the frame's first cycle on both backends, and both runs stop at a halt.
  set_frame_hook([this] { press_played_keys(); });
  ASSERT_TRUE(run_to_frame(30));
  ASSERT_TRUE(run_to_halt());
  const std::vector<uint8_t> saved = snapshot();
  ASSERT_TRUE(run_to_frame(90));
  ASSERT_TRUE(run_to_halt());
  const Dump translated = dump();
  EXPECT_NE(player_x(), 112u);

  std::string error;
  ASSERT_TRUE(tessarine::read_snapshot(saved.data(), saved.size(), request(), &error)) << error;
  g_force_interp = 1;
  ASSERT_TRUE(run_to_frame(90));
  ASSERT_TRUE(run_to_halt());
  set_frame_hook({});
  g_force_interp_routine_timing = nullptr;
  // The last word read from the BIOS is left by how each backend fetches BIOS code, which the guest only
  // sees in reads of the BIOS from outside it; the gate follows where the CPU runs on both.
  const Dump interpreted = dump();
  expect_same(translated, interpreted, {"clock", "BIOS reads"});
  EXPECT_EQ(translated.at("BIOS reads").at(4), interpreted.at("BIOS reads").at(4)) << "the BIOS gate";
}

TEST_F(GuestRunTest, RewindStepsBackToTheCapturedFrames) {
  tessarine::RewindRing ring;
  tessarine::rewind_ring_setup(ring, 1, 15, ppu->frame_counter);
  ASSERT_EQ(ring.capacity, 5u);
  std::string error;
  EXPECT_EQ(tessarine::rewind_step_back(ring, request(), &error), tessarine::RewindStep::kNotReady);

  std::map<uint64_t, Dump> captured;
  ASSERT_TRUE(run_to_frame(200, [&] {
    const tessarine::RewindCapture result = tessarine::capture_rewind(ring, request(), &error);
    ASSERT_NE(result, tessarine::RewindCapture::kFailed) << error;
    if (result == tessarine::RewindCapture::kCaptured) captured[ppu->frame_counter] = dump();
  }));
  ASSERT_EQ(ring.entries.size(), 5u);
  EXPECT_EQ(ring.entries.front().frame, 136u);
  EXPECT_EQ(ring.entries.back().frame, 196u);

  // At 200 the target is 140: the newest entry at or before it is the one of frame 136.
  ASSERT_EQ(tessarine::rewind_step_back(ring, request(), &error), tessarine::RewindStep::kLoaded) << error;
  EXPECT_EQ(ppu->frame_counter, 136u);
  expect_same(captured.at(136), dump(), {"clock"});
  EXPECT_EQ(ring.entries.size(), 1u);
  EXPECT_EQ(ring.next_capture_frame, 151u);
  // Nothing is 60 frames older than the only entry.
  EXPECT_EQ(tessarine::rewind_step_back(ring, request(), &error), tessarine::RewindStep::kNotReady);

  // The loaded timeline runs on like the captured one did.
  ASSERT_TRUE(run_to_frame(181, [&] { tessarine::capture_rewind(ring, request(), &error); }));
  expect_same(captured.at(181), dump(), {"clock"});
}

TEST_F(GuestRunTest, ReplayedTraceReproducesTheRecordedRun) {
  const TempFolder folder("tessarine-trace");
  const std::string path = folder.file("keys.txt");
  {
    tessarine::InputTraceWriter writer;
    std::string error;
    ASSERT_TRUE(tessarine::input_trace_open(writer, path, &error)) << error;
    ASSERT_TRUE(run_to_frame(100, [&] {
      press_played_keys();
      const uint16_t k = bus->io.key_state & bus->io.key_overlay & 0x3FF;
      ASSERT_TRUE(tessarine::input_trace_record(writer, ppu->frame_counter, k, &error)) << error;
    }));
  }
  const Dump recorded = dump();
  ASSERT_NE(player_x(), 112u);

  // A fresh machine from reset, driven by the trace alone.
  TearDown();
  SetUp();
  tessarine::InputReplay replay;
  std::string error;
  const bool loaded = tessarine::load_input_trace(path, &replay.events, &error);
  ASSERT_TRUE(loaded) << error;
  for (uint64_t n = 0; n < 200'000'000 && ppu->frame_counter < 100; ++n) {
    step();
    uint16_t keys;
    if (tessarine::input_replay_keys(replay, ppu->frame_counter, &keys)) bus->io.io_set_key_state(keys);
  }
  ASSERT_EQ(ppu->frame_counter, 100u);
  expect_same(recorded, dump(), {"clock"});
}

}  // namespace
}  // namespace test_support
