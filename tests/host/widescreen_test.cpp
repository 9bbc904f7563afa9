/*
 * Runs the widescreen probe and sidecar against a tiny fake game in guest memory and checks what
 * they print, cache, report and leave untouched. A test sets environment variables, then arms a
 * tool, which reads them and installs its function-entry hook and, for the sidecar, the margin
 * tile provider. An active sync calls the fixture draw routine through the dispatch table for
 * metatiles beside the normal view and caches the entries, from which the provider and the report
 * answer. Armed state, environment, dispatch table and g_log are process-wide, so the fixture sets
 * them afresh before each test, and variables must be set before arming.
 */
#include "host/widescreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "runtime/memory.h"
#include "support/runtime_fixture.h"

namespace tessarine {
namespace {

using test_support::read_text;
using test_support::TempFolder;

// Cleared before and after each test. A variable that a test sets but that is absent from this
// list would stay in the process environment and change how later tests arm the tools.
const char* const kVariables[] = {
    "TESSARINE_WS_PROBE_DRAWMETATILE", "TESSARINE_WS_PROBE_FIELDCAMERA", "TESSARINE_WS_PROBE_GMAIN",
    "TESSARINE_WS_PROBE_CB2_OVERWORLD", "TESSARINE_WS_PROBE_DUMP",      "TESSARINE_WS_SIDECAR",
    "TESSARINE_WS_SC_DRAWMETATILE",    "TESSARINE_WS_SC_TILEMAP_PTRS",   "TESSARINE_WS_SC_MAPHEADER",
    "TESSARINE_WS_SC_GMAIN",           "TESSARINE_WS_SC_CB2_OVERWORLD",  "TESSARINE_WS_SC_ACTIVE",
    "TESSARINE_WS_SC_LOGDM",           "TESSARINE_WS_SC_CURCOORDS",      "TESSARINE_WS_SC_CENTERX",
    "TESSARINE_WS_SC_CENTERY",         "TESSARINE_WS_SC_C2X",            "TESSARINE_WS_SC_C2Y",
    "TESSARINE_WS_SC_DUMP",
};

// Guest layout of the fixture game.
constexpr uint32_t kDrawMetatile = 0x08001000u;
// Three consecutive words here hold the buffer addresses; the routine reads word b at offset 4 *
// b.
constexpr uint32_t kTilemapPtrs = 0x03001000u;
// The first word here points to kMapLayout, the value the routine must receive in R0.
constexpr uint32_t kMapHeader = 0x03002000u;
constexpr uint32_t kMapLayout = 0x02030000u;
// One word holds both coordinates, x in the low half and y in the high half: metatile (20, 12) is
// stored as 0x000C0014.
constexpr uint32_t kCurCoords = 0x03002010u;
// The second word, at offset 4, holds the callback that tells the sidecar whether the overworld is
// running.
constexpr uint32_t kGMain = 0x03002020u;
constexpr uint32_t kCb2Overworld = 0x08002000u;
// Each buffer is a 32x32 map of two-byte entries, 0x800 bytes, so the 0x1000 spacing keeps them
// from overlapping.
constexpr uint32_t kBuffers[3] = {0x02010000u, 0x02011000u, 0x02012000u};

// The entry the fixture routine writes for corner k (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right)
// of metatile (mtx, mty) in buffer b.
uint16_t fixture_entry(uint32_t b, int32_t mtx, int32_t mty, uint32_t corner) {
  // The buffer number fills the top two bits, so the same corner differs between layers. Corner 3
  // of metatile (12, 7) gives 444 + 707 + 21 = 1172 in buffer 0 and 16384 + 1172 = 17556 in buffer
  // 1.
  return static_cast<uint16_t>((b << 14) | ((mtx * 37 + mty * 101 + static_cast<int32_t>(corner) * 7) & 0x3FFF));
}

// What the routine saw while it ran. The two flags start true and one bad call turns them false
// for the rest of the test; they also stay true if the routine did not run at all, so they mean
// something only together with a check of calls.
struct RoutineLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  bool always_detached = true;
  bool registers_as_expected = true;
};
RoutineLog g_log;

// Stands in for the translated metatile routine: charges cycles, writes the four entries of the metatile
// into the three buffers the pointer table names, and clobbers registers and flags as real code would.
void fixture_draw_metatile() {
  // Register contract of the routine: R0 map layout, R1 slot of the top-left corner, R2 and R3
  // metatile column and row.
  const int32_t mtx = static_cast<int32_t>(g_cpu.R[2]);
  const int32_t mty = static_cast<int32_t>(g_cpu.R[3]);
  g_log.calls.emplace_back(mtx, mty);
  if (g_runtime_detached != 1) g_log.always_detached = false;
  // Besides R0, the call must arrive in Thumb state with the return address 0xF0000001, whose low
  // bit marks a Thumb return.
  if (g_cpu.R[0] != kMapLayout || g_cpu.R[14] != 0xF0000001u || !(g_cpu.cpsr & CPSR_T)) {
    g_log.registers_as_expected = false;
  }
  // More cycles than one GBA frame of 280,896, so if the charge reached the real clock, the line,
  // dot or frame checks of the sync test would notice.
  runtime_tick(300000);
  // Slot offsets of corners 0 to 3 in a map 32 entries wide: the lower pair sits one row, 32
  // slots, further on.
  static constexpr uint32_t kCorner[4] = {0, 1, 32, 33};
  for (uint32_t b = 0; b < 3; ++b) {
    // The table is read on each call, so the entries land wherever it points at that moment. This
    // is what lets a sync send them to scratch maps instead of the game's buffers.
    const uint32_t buffer = bus_read_u32(kTilemapPtrs + 4 * b);
    for (uint32_t k = 0; k < 4; ++k) {
      bus_write_u16(buffer + 2 * ((g_cpu.R[1] + kCorner[k]) % 1024), fixture_entry(b, mtx, mty, k));
    }
  }
  // Done only after the loop, which still needs R1. A caller that does not put the CPU state back
  // would be caught by the memcmp in the sync test.
  for (uint32_t r = 0; r < 4; ++r) g_cpu.R[r] = 0xDEAD0000u + r;
  g_cpu.R[12] = 0x1234u;
  g_cpu.cpsr |= CPSR_N | CPSR_Z | CPSR_C;
  // Returns to the caller's address with the Thumb bit removed: 0xF0000001 becomes 0xF0000000.
  g_cpu.R[15] = g_cpu.R[14] & ~1u;
}

// Ties guest address 0x08001000 to the host function above, so a guest call to that address runs
// the fixture routine.
const DispatchEntry kFixtureTable[] = {{kDrawMetatile, 1, 0, 0, fixture_draw_metatile}};

class WidescreenTest : public test_support::RuntimeFixture {
 protected:
  // The variables go first so that settings inherited from the shell or left by another test
  // cannot arm anything. The fixture table then takes the place of the linked one until TearDown.
  void SetUp() override {
    RuntimeFixture::SetUp();
    clear_variables();
    ws_tools_reset();
    g_log = RoutineLog{};
    runtime_set_dispatch_tables(kFixtureTable, 1, nullptr, 0);
  }

  // Puts the linked dispatch tables back before the base fixture ends, so later tests do not reach
  // the fixture routine.
  void TearDown() override {
    ws_tools_reset();
    clear_variables();
    runtime_use_linked_dispatch_tables();
    RuntimeFixture::TearDown();
  }

  static void clear_variables() {
    for (const char* name : kVariables) unsetenv(name);
  }

  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // An overworld with the camera at metatile (20, 12), BG1 and BG2 scrolled so that screen column 0 shows
  // world tile column 26 and screen row 0 world tile row 15.
  void set_up_overworld() {
    load_words(kTilemapPtrs, {kBuffers[0], kBuffers[1], kBuffers[2]});
    load_words(kMapHeader, {kMapLayout});
    load_words(kCurCoords, {20u | 12u << 16});
    // The callback is stored with its Thumb bit set, as a function pointer is in a Thumb game.
    load_words(kGMain, {0x08000500u, kCb2Overworld | 1u});
    for (uint32_t layer = 1; layer <= 2; ++layer) {
      // Layer 1 writes offsets 0x14 and 0x16, layer 2 writes 0x18 and 0x1A, the horizontal and
      // vertical scroll registers. 112 and 8 pixels are 14 and 1 tiles, so the screen starts at
      // map slot row 1, column 14.
      set_io16(0x10 + 4 * layer, 112);
      set_io16(0x12 + 4 * layer, 8);
    }
    set("TESSARINE_WS_SIDECAR", "1");
    set("TESSARINE_WS_SC_DRAWMETATILE", "0x08001001");
    set("TESSARINE_WS_SC_TILEMAP_PTRS", "0x03001000");
    set("TESSARINE_WS_SC_MAPHEADER", "0x03002000");
    set("TESSARINE_WS_SC_CURCOORDS", "0x03002010");
    set("TESSARINE_WS_SC_GMAIN", "0x03002020");
    set("TESSARINE_WS_SC_CB2_OVERWORLD", "0x08002001");
    set("TESSARINE_WS_SC_ACTIVE", "1");
    // A clock with events scheduled and cycles pending, as in a running game.
    runtime_clock_after_load();
    runtime_tick(123);
    // A non-zero count shows whether a sync restores it: the routine's own cycles must not be left
    // in here.
    g_runtime_detached_cycles = 77;
  }
};

TEST_F(WidescreenTest, UnsetVariablesArmNothing) {
  testing::internal::CaptureStdout();
  ws_probe_arm();
  ws_sidecar_arm();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ws_probe_armed());
  EXPECT_FALSE(ws_sidecar_armed());
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
  EXPECT_EQ(g_margin_tile_provider, nullptr);
  TempFolder folder;
  EXPECT_FALSE(ws_probe_report(folder.file("p.txt").c_str(), 0));
  EXPECT_FALSE(ws_sidecar_report(folder.file("s.txt").c_str(), 0));
  // Without an armed sidecar, a wide frame does no work and the provider below returns 0, its
  // answer for no tile.
  ws_sidecar_frame(288);
  uint16_t entry = 0;
  EXPECT_EQ(ws_tile_provider(1, -8, 0, &entry), 0);
}

TEST_F(WidescreenTest, SidecarSwitchMustBeNonZeroNumber) {
  struct Case {
    const char* value;
    bool with_ptrs;
    const char* expected_out;
    bool armed;
  };
  // Only a non-zero number switches the sidecar on: 0 and text that is no number stay silent,
  // while hexadecimal is accepted. Switched on without the pointer table, it says what it needs
  // and installs no provider. The odd address 0x08001001 is printed as 0x08001000, its Thumb bit
  // dropped.
  const Case cases[] = {
      {"0", true, "", false},
      {"yes", true, "", false},
      {"1", false, "[ws-sidecar] NOT armed: need TESSARINE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n", false},
      {"0x2", true, "[ws-sidecar] armed: DrawMetatileAt=0x08001000 tilemap_ptrs=0x03001000 cache=64x32\n", true},
  };
  for (const Case& c : cases) {
    ws_tools_reset();
    clear_variables();
    set("TESSARINE_WS_SIDECAR", c.value);
    set("TESSARINE_WS_SC_DRAWMETATILE", "0x08001001");
    if (c.with_ptrs) set("TESSARINE_WS_SC_TILEMAP_PTRS", "0x03001000");
    testing::internal::CaptureStdout();
    ws_sidecar_arm();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_out) << c.value;
    EXPECT_EQ(ws_sidecar_armed(), c.armed) << c.value;
    EXPECT_EQ(g_margin_tile_provider != nullptr, c.armed) << c.value;
  }
}

TEST_F(WidescreenTest, SidecarReplacesProbeHookWithWarning) {
  set("TESSARINE_WS_PROBE_DRAWMETATILE", "0x08001001");
  set("TESSARINE_WS_SIDECAR", "1");
  set("TESSARINE_WS_SC_DRAWMETATILE", "0x08001001");
  set("TESSARINE_WS_SC_TILEMAP_PTRS", "0x03001000");
  testing::internal::CaptureStdout();
  ws_probe_arm();
  // Saved before the sidecar arms, because both tools share the one global hook and the later one
  // takes it over.
  const RuntimeFnEntryHook probe_hook = g_runtime_fn_entry_hook;
  ws_sidecar_arm();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(probe_hook, nullptr);
  EXPECT_NE(g_runtime_fn_entry_hook, probe_hook);
  EXPECT_NE(out.find("[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n"),
            std::string::npos);
}

TEST_F(WidescreenTest, ProbeHookWrapsSlotsOfTheTileMapRing) {
  set("TESSARINE_WS_PROBE_DRAWMETATILE", "0x08001001");
  testing::internal::CaptureStdout();
  ws_probe_arm();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[ws-probe] armed: DrawMetatileAt=0x08001000 fieldcamera=0x00000000 gmain=0x00000000 "
            "cb2_overworld=0x00000000\n");
  ASSERT_TRUE(ws_probe_armed());
  // Another routine's entry is not a draw.
  g_cpu.R[1] = 5;
  g_runtime_fn_entry_hook(0x08001100u);
  // Starting at slot 1023, the corners fall on 1023, 1024, 1055 and 1056, which wrap to 1023, 0,
  // 31 and 32.
  g_cpu.R[1] = 1023;
  g_cpu.R[2] = 0xFFFF0005u;  // only the low half counts
  g_cpu.R[3] = 7;
  // The hook ignores the Thumb bit of the entry address, so this counts as the one recorded draw.
  g_runtime_fn_entry_hook(kDrawMetatile | 1u);

  TempFolder folder;
  const std::string path = folder.file("probe.txt");
  testing::internal::CaptureStdout();
  // 8 extra pixels add one tile on each side of the 30 normal ones, giving the span of 32 tiles
  // checked below.
  ASSERT_TRUE(ws_probe_report(path.c_str(), 8));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ws-probe] wrote " + path + " (draws=1 alias=0)\n");
  const std::string report = read_text(path);
  EXPECT_EQ(report.rfind("# widescreen tilemap-provenance report\n", 0), 0u);
  EXPECT_NE(report.find("DrawMetatileAt=0x08001000  draws_recorded=1  extra_px=8\n"), std::string::npos);
  // Slots 1023, 0, 31 and 32: two of them on row 0, at columns 31 and 0.
  EXPECT_NE(report.find("valid_slots=4/1024  incoherent_cols=0  incoherent_rows=0\n"), std::string::npos);
  // Screen columns 0 and 1 belong to metatile 5, so column -1 should belong to metatile 4. Slot 31
  // holds metatile 5 because the draw wrapped around the row, hence the wrong owner.
  EXPECT_NE(report.find("  -1       31   (5,7)  4  RED(wrong-owner)  <margin>\n"), std::string::npos);
  EXPECT_NE(report.find("   0        0   (5,7)  5  green(ok)\n"), std::string::npos);
  EXPECT_NE(report.find("   1        1   (0,0)  5  MAGENTA(untracked)\n"), std::string::npos);
  // Of 32 columns, one is right, one has the wrong owner and the other 30 were not drawn. The two
  // margin columns, -1 and 30, are both seams.
  EXPECT_NE(report.find("\nSUMMARY: span=32 tiles  green=1  alias=0  wrong=1  untracked=30\n"), std::string::npos);
  EXPECT_NE(report.find("  central(30 tiles): correct=1 incorrect=29   margins(2 tiles): seam(alias|wrong|untracked)=2\n"),
            std::string::npos);
  EXPECT_FALSE(ws_probe_report((folder.path().string() + "/missing/probe.txt").c_str(), 8));
}

TEST_F(WidescreenTest, ActiveSyncLeavesClockAndHardwareAlone) {
  set_up_overworld();
  ws_sidecar_arm();
  ASSERT_TRUE(ws_sidecar_active());

  // Snapshots of what the sync must hand back as it found it, even though the routine it calls
  // ticks the clock, clobbers registers and writes to memory.
  const uint64_t cycles = g_runtime_cycles;
  const uint64_t pending = g_runtime_pending_cycles;
  const int64_t countdown = g_runtime_event_countdown;
  const uint32_t line = ppu->line, dot = ppu->dot;
  const uint64_t frame = ppu->frame_counter;
  const uint64_t ppu_total = ppu_cycles();
  const uint32_t depth = runtime_call_stack_depth();
  const GbaCpuState cpu = g_cpu;
  std::vector<uint8_t> io(bus->io.regs, bus->io.regs + sizeof bus->io.regs);
  std::vector<uint8_t> vram(bus->vram, bus->vram + sizeof bus->vram);
  std::vector<uint8_t> iwram(bus->iwram, bus->iwram + sizeof bus->iwram);

  widescreen_sidecar_sync();

  // Metatile columns 9..32 without the central 13..27, rows 6..18.
  std::set<std::pair<int32_t, int32_t>> expected;
  for (int32_t row = 6; row <= 18; ++row) {
    for (int32_t col = 9; col <= 32; ++col) {
      if (col < 13 || col > 27) expected.emplace(col, row);
    }
  }
  const std::set<std::pair<int32_t, int32_t>> called(g_log.calls.begin(), g_log.calls.end());
  // Four columns on the left and five on the right times 13 rows make 117 metatiles. Comparing the
  // count as well as the set shows that none was drawn twice.
  EXPECT_EQ(g_log.calls.size(), expected.size());
  EXPECT_EQ(called, expected);
  EXPECT_TRUE(g_log.always_detached);
  EXPECT_TRUE(g_log.registers_as_expected);

  EXPECT_EQ(g_runtime_cycles, cycles);
  EXPECT_EQ(g_runtime_pending_cycles, pending);
  EXPECT_EQ(g_runtime_event_countdown, countdown);
  EXPECT_EQ(g_runtime_detached, 0u);
  EXPECT_EQ(g_runtime_detached_cycles, 77u);
  EXPECT_EQ(ppu->line, line);
  EXPECT_EQ(ppu->dot, dot);
  EXPECT_EQ(ppu->frame_counter, frame);
  EXPECT_EQ(ppu_cycles(), ppu_total);
  EXPECT_EQ(runtime_call_stack_depth(), depth);
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu, sizeof cpu), 0);
  EXPECT_EQ(std::vector<uint8_t>(bus->io.regs, bus->io.regs + sizeof bus->io.regs), io);
  EXPECT_EQ(std::vector<uint8_t>(bus->vram, bus->vram + sizeof bus->vram), vram);
  // The pointer table lies in IWRAM, so equality here also proves that the game's buffer addresses
  // are back in it.
  EXPECT_EQ(std::vector<uint8_t>(bus->iwram, bus->iwram + sizeof bus->iwram), iwram);
  // The game's own buffers were not written: the calls went to the scratch maps.
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(bus->read16(kBuffers[b]), 0u);

  const WsSidecarCounters c = ws_sidecar_counters();
  EXPECT_EQ(c.active_calls, expected.size());
  // Each metatile fills four cells: 117 * 4 = 468. They span 18 tile columns and 26 rows, which
  // fit the 64x32 cache without two tiles meeting in one cell.
  EXPECT_EQ(c.cache_filled, static_cast<int32_t>(4 * expected.size()));
  EXPECT_TRUE(c.sync_valid);

  // Everything is cached now: a second sync calls nothing.
  widescreen_sidecar_sync();
  EXPECT_EQ(g_log.calls.size(), expected.size());
}

TEST_F(WidescreenTest, TileProviderAnswersFromTheWorldCache) {
  set_up_overworld();
  ws_sidecar_arm();
  ASSERT_EQ(g_margin_tile_provider, &ws_tile_provider);
  uint16_t entry = 0;
  // Before any sync there is no world origin.
  EXPECT_EQ(g_margin_tile_provider(1, -8, 0, &entry), 0);
  widescreen_sidecar_sync();

  struct Case {
    int layer, x, y;
    int result;
    uint16_t entry;
  };
  // A pixel becomes a world tile by rounding down to tiles and adding the origin (26, 15): x = -1
  // is column -1, so world column 25, and x = 247 is column 30, so world column 56. Layers 1 and 2
  // read buffers 0 and 1; layers 0 and 4 get no answer.
  const Case cases[] = {
      // Left margin: world tile (25, 15), bottom-right corner of metatile (12, 7).
      {1, -8, 0, 1, fixture_entry(0, 12, 7, 3)},
      {1, -1, 7, 1, fixture_entry(0, 12, 7, 3)},
      {2, -8, 0, 1, fixture_entry(1, 12, 7, 3)},
      // Right margin: world tile (56, 15), bottom-left corner of metatile (28, 7).
      {1, 240, 0, 1, fixture_entry(0, 28, 7, 2)},
      {1, 247, 8, 1, fixture_entry(0, 28, 8, 0)},
      // World column 1 shares its cache cell with column 65: the tag tells them apart.
      {1, -200, 0, 0, 0},
      // Central columns were never fetched.
      {1, 120, 80, 0, 0},
      {0, -8, 0, 0, 0},
      {4, -8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const WsSidecarCounters before = ws_sidecar_counters();
    // Zeroed before each lookup, so the comparison below also shows that a miss leaves the
    // caller's entry unchanged.
    entry = 0;
    EXPECT_EQ(ws_tile_provider(c.layer, c.x, c.y, &entry), c.result) << c.layer << " " << c.x << "," << c.y;
    EXPECT_EQ(entry, c.entry) << c.layer << " " << c.x << "," << c.y;
    const WsSidecarCounters after = ws_sidecar_counters();
    // Each request counts as a call, refused layers included, but only an answered one counts as a
    // hit. A lookup does not add to the cache.
    EXPECT_EQ(after.provider_calls, before.provider_calls + 1);
    EXPECT_EQ(after.provider_hits, before.provider_hits + (c.result == 1 ? 1u : 0u));
    EXPECT_EQ(after.cache_filled, before.cache_filled);
  }
}

TEST_F(WidescreenTest, SyncPillarboxesOffTheOverworld) {
  set_up_overworld();
  // Another callback in the second word means the overworld is not running, so the sync raises the
  // pillarbox flag and draws nothing.
  load_words(kGMain, {0x08000500u, 0x08003001u});
  ws_sidecar_arm();
  widescreen_sidecar_sync();
  EXPECT_TRUE(g_ws_pillarbox);
  EXPECT_TRUE(g_log.calls.empty());
  EXPECT_FALSE(ws_sidecar_counters().sync_valid);
  // The callback now lacks the Thumb bit that the configured address has, and it must still match.
  load_words(kGMain, {0x08000500u, kCb2Overworld});
  widescreen_sidecar_sync();
  EXPECT_FALSE(g_ws_pillarbox);
  EXPECT_FALSE(g_log.calls.empty());
}

TEST_F(WidescreenTest, FrameRunsSyncOnlyForWideViewAndCaptureWhenPassive) {
  set_up_overworld();
  ws_sidecar_arm();
  // 240 pixels is the normal GBA width, which leaves no margin to fill; 256 leaves 8 pixels on
  // each side.
  ws_sidecar_frame(240);
  EXPECT_TRUE(g_log.calls.empty());
  ws_sidecar_frame(256);
  EXPECT_FALSE(g_log.calls.empty());

  // The other variables stay set, so arming again differs only in the missing ACTIVE switch and
  // gives a passive sidecar.
  ws_tools_reset();
  unsetenv("TESSARINE_WS_SC_ACTIVE");
  ws_sidecar_arm();
  ASSERT_TRUE(ws_sidecar_armed());
  EXPECT_FALSE(ws_sidecar_active());
  // The game draws metatile (3, 4) at slot 40; the capture copies its entries from the game's buffers.
  g_cpu.R[1] = 40;
  g_cpu.R[2] = 3;
  g_cpu.R[3] = 4;
  g_runtime_fn_entry_hook(kDrawMetatile | 1u);
  // Written after the hook call because the hook runs at function entry, before the routine has
  // stored its entries. The capture at the end of the frame must therefore read the buffers
  // itself, for the four slots of the one draw.
  bus->write16(kBuffers[0] + 2 * 40, 0x1111);
  g_log.calls.clear();
  ws_sidecar_frame(256);
  const WsSidecarCounters c = ws_sidecar_counters();
  EXPECT_EQ(c.draws, 1u);
  EXPECT_EQ(c.syncs, 1u);
  EXPECT_EQ(c.cache_filled, 4);
  EXPECT_EQ(c.active_calls, 0u);
  EXPECT_TRUE(g_log.calls.empty());
}

TEST_F(WidescreenTest, SidecarReportAfterSync) {
  set_up_overworld();
  ws_sidecar_arm();
  // One field draw whose bottom-left corner is the BG1 scroll slot (row 1, column 14): world tile (26, 15).
  g_cpu.R[1] = 14;
  g_cpu.R[2] = 13;
  g_cpu.R[3] = 7;
  g_runtime_fn_entry_hook(kDrawMetatile | 1u);
  const uint64_t cycles = g_runtime_cycles;

  TempFolder folder;
  const std::string path = folder.file("sidecar.txt");
  testing::internal::CaptureStdout();
  // No sync has run so far, so the report has to run one itself, and the next checks show that it
  // costs the game no cycles.
  ASSERT_TRUE(ws_sidecar_report(path.c_str(), 16));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_runtime_cycles, cycles);
  // 16 extra pixels give 30 + 4 = 34 columns, and only the four margin ones are in the cache. The
  // total stays at 468, so the hooked draw of a central metatile added nothing in active mode.
  EXPECT_EQ(out, "[ws-sidecar] wrote " + path + " (cache_filled=468 resolved=4/34)\n");
  const std::string report = read_text(path);
  EXPECT_EQ(report.rfind("# widescreen sidecar verify report\n", 0), 0u);
  EXPECT_NE(report.find("draws=1 syncs=1 active_calls=117 cache_filled=468/2048 extra_px=16\n"), std::string::npos);
  EXPECT_NE(report.find("BG1 hofs=112 vofs=8  world_origin(scan)=(26,15)\n"), std::string::npos);
  // The report samples the middle row of the screen: 80 pixels are 10 tiles, so world row 15 + 10
  // = 25.
  EXPECT_NE(report.find("  -1  (25,25)  yes  "), std::string::npos);
  EXPECT_NE(report.find("   0  (26,25)  no  0x0000\n"), std::string::npos);
  EXPECT_NE(report.find("world_origin(center-sample)=FALLBACK-TO-ANCHOR\n"), std::string::npos);
  EXPECT_NE(report.find("world_tiles_consecutive(no-alias)=yes\n"), std::string::npos);
  EXPECT_FALSE(ws_sidecar_report((folder.path().string() + "/missing/sidecar.txt").c_str(), 16));
}

}  // namespace
}  // namespace tessarine
