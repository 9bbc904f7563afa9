// The demo cartridge end to end: from the reset vector of our test BIOS, on the interpreter, with SRAM as
// its header asks. The demo's scene is a function of its frame number, the keys and the start count, so
// the presented pictures are compared with a model of that scene pixel for pixel; the tune, the save and
// the IWRAM code are checked through the sound unit, the save chip and the demo's status words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/cart_header.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"

namespace {

using Frame = std::vector<uint8_t>;  // RGB888, 240 x 160

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr uint32_t kNothingShown = 0xFFFFFFFF;
constexpr uint16_t kAllReleased = 0x03FF;
constexpr uint16_t kKeyRight = 0x0010;

// The demo's status words at 0x03006000 (guest/demo/demo.h).
struct DemoStatus {
  uint32_t marker, shown_frame, player_x, player_y, boots, iwram_runs, iwram_pc, vblank_irqs, sound_frames;
};
constexpr uint32_t kStatusOffset = 0x6000;
constexpr uint32_t kDemoMarker = 0x4F4D4544;  // "DEMO"
constexpr uint32_t kSaveMagic = 0x45585141;   // "AQXE"

uint32_t save_checksum(uint32_t boots, uint32_t frame) {
  return ~(kSaveMagic + boots + frame);
}

// The scene as the demo builds it (guest/demo/demo_main.c); colours in BGR555.
constexpr uint16_t kCheckerLight = 0x4000, kCheckerDark = 0x2000, kStripe = 0x001E, kBar = 0x18C6,
                   kStartBlock = 0x6300, kPlayerInside = 0x03FF, kPlayerBorder = 0x7FFF, kDrifter = 0x03E0;
constexpr int kDrifterY[3] = {24, 104, 136};
constexpr int kBandTop = 64, kBandBottom = 96;
constexpr uint32_t kFadeFrames = 16;
constexpr uint32_t kPlayerStartX = 112, kPlayerStartY = 120;

struct Scene {
  uint32_t frame = 0;
  uint32_t player_x = kPlayerStartX;
  uint32_t player_y = kPlayerStartY;
  uint32_t boots = 1;
};

// BG1's horizontal scroll on line y: a triangle 0..7..0 that moves up one line per frame.
int wave_shift(uint32_t frame, int y) {
  const int t = static_cast<int>((static_cast<uint32_t>(y) + frame) & 15);
  return t < 8 ? t : 15 - t;
}

// Half of each, on the 5-bit channels.
uint16_t half_blend(uint16_t top, uint16_t under) {
  uint16_t out = 0;
  for (int shift : {0, 5, 10}) {
    const uint32_t t = (top >> shift) & 31, u = (under >> shift) & 31;
    out |= static_cast<uint16_t>(std::min<uint32_t>(31, (t * 8 + u * 8) >> 4) << shift);
  }
  return out;
}

uint16_t checker_colour(const Scene& s, int x, int y) {
  const uint32_t bx = (static_cast<uint32_t>(x) + s.frame) & 255;
  return (((bx >> 4) + (static_cast<uint32_t>(y) >> 4)) & 1) ? kCheckerDark : kCheckerLight;
}

bool stripe_at(uint32_t frame, int x, int y) {
  return ((x + wave_shift(frame, y)) & 7) < 2;
}

// For frames past the fade-in.
uint16_t scene_colour(const Scene& s, int x, int y) {
  const int px = static_cast<int>(s.player_x), py = static_cast<int>(s.player_y);
  if (x >= px && x < px + 16 && y >= py && y < py + 16)
    return (x == px || x == px + 15 || y == py || y == py + 15) ? kPlayerBorder : kPlayerInside;
  for (int i = 0; i < 3; ++i) {
    const int dx = static_cast<int>((static_cast<uint32_t>(i) * 80 + s.frame) & 255);
    if (x >= dx && x < dx + 8 && y >= kDrifterY[i] && y < kDrifterY[i] + 8) return kDrifter;
  }
  if (y < 8) return kBar;
  if (y < 16) return static_cast<uint32_t>(x / 8) < s.boots ? kStartBlock : kBar;
  const uint16_t back = checker_colour(s, x, y);
  if (y >= kBandTop && y < kBandBottom && stripe_at(s.frame, x, y)) return half_blend(kStripe, back);
  return back;
}

std::array<uint8_t, 3> widen(uint16_t c) {
  auto w = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  return {w(c & 31), w((c >> 5) & 31), w((c >> 10) & 31)};
}

std::array<uint8_t, 3> pixel_at(const Frame& f, int x, int y) {
  const uint8_t* p = f.data() + (y * kWidth + x) * 3;
  return {p[0], p[1], p[2]};
}

// Written into the working directory so a person can look at a failing picture.
std::string save_png(const Frame& frame, const std::string& name) {
  std::string file;
  for (char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  file += ".png";
  stbi_write_png(file.c_str(), kWidth, kHeight, 3, frame.data(), kWidth * 3);
  return file;
}

// Every pixel against the model; the first few differences and the picture's file on failure.
void expect_scene(const Frame& frame, const Scene& s, const std::string& name) {
  std::string failures;
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t want = scene_colour(s, x, y);
      const auto got = pixel_at(frame, x, y);
      if (got == widen(want)) continue;
      if (++count <= 8) {
        char line[128];
        std::snprintf(line, sizeof line, "  (%d,%d): got rgb %02X %02X %02X, want BGR555 0x%04X\n", x, y,
                      got[0], got[1], got[2], want);
        failures += line;
      }
    }
  }
  if (count == 0) return;
  ADD_FAILURE() << name << " (frame " << s.frame << "): " << count << " pixels differ\n"
                << failures << "  picture written to " << save_png(frame, name);
}

class DemoTest : public test_support::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    std::string error;
    ASSERT_TRUE(gba::load_bios(*bios, std::string(GUEST_IMAGE_DIR) + "/test_bios.bin", "", &error)) << error;
    bus->bios = bios.get();
    ASSERT_TRUE(test_support::load_guest_image("demo", rom_, error)) << error;
    bus->rom = rom_.data();
    bus->rom_size = rom_.size();
    header_ = gba::parse_cart_header(rom_.data(), rom_.size());
    if (header_.save_type == gba::kSaveSram) bus->save.configure_sram(0x8000);
    set_bios_mode(kBiosModeTranslated);
    g_force_interp = 1;
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
    g_cpu.R[15] = 0;
  }

  void TearDown() override {
    set_bios_mode(kBiosModeTranslated);
    RuntimeFixture::TearDown();
  }

  // Steps until `count` more VBlanks have begun; a halted CPU gets time one hardware event at a time.
  // Each VBlank's status words land in `history`.
  bool run_vblanks(uint64_t count) {
    const uint64_t target = vblank_starts + count;
    uint64_t seen = vblank_starts;
    for (uint64_t step = 0; step < 50'000'000; ++step) {
      if (vblank_starts != seen) {
        seen = vblank_starts;
        history_.push_back(status());
        if (seen >= target) return true;
      }
      if (bus->io.halt_requested) {
        runtime_tick(
            static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
        continue;
      }
      force_interp_step();
    }
    ADD_FAILURE() << "no VBlank " << target << " within the step budget; PC 0x" << std::hex << g_cpu.R[15];
    return false;
  }

  // Runs until the picture of `frame` has been presented.
  bool run_to_frame(uint32_t frame) {
    for (int i = 0; i < 1000; ++i) {
      if (!run_vblanks(1)) return false;
      const uint32_t shown = status().shown_frame;
      if (shown != kNothingShown && shown >= frame) return shown == frame;
    }
    return false;
  }

  DemoStatus status() const {
    DemoStatus s;
    std::memcpy(&s, bus->iwram + kStatusOffset, sizeof s);
    return s;
  }

  Frame picture() const {
    return Frame(ppu->presented_frame.begin(), ppu->presented_frame.begin() + kWidth * kHeight * 3);
  }

  uint32_t sram32(uint32_t offset) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bus->save.sram_data[offset + i]) << (8 * i);
    return v;
  }

  std::vector<uint8_t> rom_;
  gba::CartHeader header_;
  std::vector<DemoStatus> history_;
};

TEST_F(DemoTest, HeaderNamesTheDemoAndItsSave) {
  EXPECT_TRUE(header_.valid) << header_.error;
  EXPECT_EQ(header_.title, "TESSDEMO");
  EXPECT_EQ(header_.game_code, "AQXE");
  EXPECT_TRUE(header_.complement_matches);
  EXPECT_EQ(header_.save_type, static_cast<uint32_t>(gba::kSaveSram));
  EXPECT_EQ(header_.signature, "SRAM_V");
}

// From reset: one frame per VBlank, black at frame 0, then the scene of frame 120 exactly, the wave
// visible line by line, the tune in FIFO A and on channel 2, the save written and the IWRAM code run.
TEST_F(DemoTest, PlaysFromResetAsPredicted) {
  ASSERT_TRUE(run_to_frame(0));
  const Frame first = picture();
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }))
      << "frame 0 is not fully darkened; picture written to " << save_png(first, "demo_frame0");

  const size_t start = history_.size() - 1;
  constexpr uint32_t kFrame = 120;
  ASSERT_TRUE(run_to_frame(kFrame));
  for (size_t i = start; i < history_.size(); ++i)
    ASSERT_EQ(history_[i].shown_frame, static_cast<uint32_t>(i - start)) << "a frame was dropped or repeated";

  const DemoStatus s = status();
  EXPECT_EQ(s.marker, kDemoMarker);
  EXPECT_EQ(s.boots, 1u);
  EXPECT_EQ(s.player_x, kPlayerStartX);
  const Frame frame = picture();
  expect_scene(frame, Scene{kFrame}, "demo_frame120");

  // The wave, measured: the stripes of every band line start where that line's scroll puts them.
  for (int y = kBandTop; y < kBandBottom; ++y) {
    int measured = -1;
    for (int x = 1; x <= 8 && measured < 0; ++x) {
      const bool here = pixel_at(frame, x, y) != widen(checker_colour(Scene{kFrame}, x, y));
      const bool left = pixel_at(frame, x - 1, y) != widen(checker_colour(Scene{kFrame}, x - 1, y));
      if (here && !left) measured = (8 - x) & 7;
    }
    EXPECT_EQ(measured, wave_shift(kFrame, y)) << "line " << y;
  }

  // Ran from IWRAM once per frame (frame 0 and the next frame's were prepared ahead).
  EXPECT_GE(s.iwram_pc, 0x03000000u);
  EXPECT_LT(s.iwram_pc, 0x03008000u);
  EXPECT_EQ(s.iwram_runs, kFrame + 2);
  EXPECT_EQ(s.sound_frames, kFrame + 2);
  EXPECT_EQ(history_.back().vblank_irqs - history_[start].vblank_irqs, kFrame);

  // Saved at frame 120, with the start count of this run.
  EXPECT_EQ(sram32(0), kSaveMagic);
  EXPECT_EQ(sram32(4), 1u);
  EXPECT_EQ(sram32(8), kFrame);
  EXPECT_EQ(sram32(12), save_checksum(1, kFrame));

  // FIFO A: four words per 16 samples, one buffer of 304 samples per frame since frame 0 was put up, one
  // frame before it was shown.
  const uint64_t fifo_runs = bus->io.dma_runs[1];
  EXPECT_GE(fifo_runs, 19u * (kFrame + 1) - 2);
  EXPECT_LE(fifo_runs, 19u * (kFrame + 1) + 2);
  // The last half second: FIFO A plays the square wave's two levels, channel 2 its note.
  std::vector<gba::ApuTraceRecord> trace(16384);
  const uint64_t from = bus->apu.total_samples - trace.size();
  ASSERT_EQ(bus->apu.apu_copy_trace(from, trace.size(), trace.data(), nullptr), trace.size());
  int high = 0, low = 0, psg = 0;
  for (const auto& r : trace) {
    high += r.fifo_a == 40;
    low += r.fifo_a == -40;
    psg += r.channels[1] != 0;
  }
  EXPECT_EQ(high + low, static_cast<int>(trace.size())) << "FIFO A bytes other than the square wave's levels";
  EXPECT_GT(high, 4000);
  EXPECT_GT(low, 4000);
  EXPECT_GT(psg, 1000);
  std::vector<int16_t> mixed(gba::kApuRingSize);
  mixed.resize(bus->apu.apu_pop_samples(mixed.data(), mixed.size()));
  ASSERT_FALSE(mixed.empty());
  const auto [lowest, highest] = std::minmax_element(mixed.begin(), mixed.end());
  EXPECT_LT(*lowest, 0);
  EXPECT_GT(*highest, 0);
}

// RIGHT held for 10 VBlanks from frame 20: the keys are read once per frame for the frame after the next,
// so the player moves 2 pixels a frame from frame 22 to frame 31 and stays at 20 pixels right.
TEST_F(DemoTest, PlayerFollowsTheKeypad) {
  constexpr uint32_t kHoldFrom = 20, kHeld = 10;
  ASSERT_TRUE(run_to_frame(kHoldFrom));
  bus->io.io_set_key_state(kAllReleased & ~kKeyRight);
  ASSERT_TRUE(run_vblanks(kHeld));
  bus->io.io_set_key_state(kAllReleased);
  ASSERT_TRUE(run_vblanks(10));

  for (const DemoStatus& s : history_) {
    if (s.shown_frame == kNothingShown || s.shown_frame < kHoldFrom) continue;
    const uint32_t j = s.shown_frame - kHoldFrom;
    const uint32_t moved = 2 * std::clamp<uint32_t>(j, 1, kHeld + 1) - 2;
    EXPECT_EQ(s.player_x, kPlayerStartX + moved) << "frame " << s.shown_frame;
    EXPECT_EQ(s.player_y, kPlayerStartY);
  }
  const DemoStatus s = status();
  ASSERT_EQ(s.shown_frame, kHoldFrom + kHeld + 10);
  expect_scene(picture(), Scene{s.shown_frame, kPlayerStartX + 2 * kHeld}, "demo_keypad");
}

struct SaveCase {
  const char* name;
  uint32_t boots, frame, checksum;
  uint32_t want_boots;
};

// The record from the last run counts towards this run's start count; a damaged record is ignored.
TEST_F(DemoTest, StartCountComesFromTheSave) {
  const SaveCase cases[] = {
      {"valid record", 4, 600, save_checksum(4, 600), 5},
      {"bad checksum", 4, 600, save_checksum(4, 600) ^ 1, 1},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    history_.clear();
    uint8_t record[16];
    const uint32_t words[4] = {kSaveMagic, c.boots, c.frame, c.checksum};
    for (int i = 0; i < 16; ++i) record[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    ASSERT_TRUE(bus->save.sram_import(record, sizeof record));

    ASSERT_TRUE(run_to_frame(30));
    EXPECT_EQ(status().boots, c.want_boots);
    EXPECT_EQ(sram32(4), c.want_boots);
    EXPECT_EQ(sram32(8), 0u);
    EXPECT_EQ(sram32(12), save_checksum(c.want_boots, 0));
    expect_scene(picture(), Scene{30, kPlayerStartX, kPlayerStartY, c.want_boots},
                 std::string("demo_save_") + c.name);
  }
}

}  // namespace
