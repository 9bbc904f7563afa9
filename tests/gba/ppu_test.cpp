#include "gba/ppu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "gba/bus.h"
#include "heal/bridge.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace gba {
namespace {

struct Timing {
  uint32_t line, dot, remainder;
};

std::unique_ptr<GbaPpu> make_ppu(Timing at) {
  auto ppu = std::make_unique<GbaPpu>();
  ppu->line = at.line;
  ppu->dot = at.dot;
  ppu->cycle_remainder = at.remainder;
  ppu->line_copy = static_cast<uint16_t>(at.line);
  return ppu;
}

TEST(GbaPpu, ConstructionStartsAtLineZeroWithClearedBuffers) {
  GbaPpu ppu;
  EXPECT_EQ(ppu.hook, nullptr);
  EXPECT_EQ(ppu.line, 0u);
  EXPECT_EQ(ppu.dot, 0u);
  EXPECT_EQ(ppu.cycle_remainder, 0u);
  EXPECT_EQ(ppu.frame_counter, 0u);
  EXPECT_FALSE(ppu.frame_ready);
  EXPECT_FALSE(ppu.bg2_x_latched || ppu.bg2_y_latched || ppu.bg3_x_latched || ppu.bg3_y_latched);
  const auto zero = [](uint8_t b) { return b == 0; };
  ASSERT_EQ(ppu.render_target.size(), 1492992u);
  ASSERT_EQ(ppu.presented_frame.size(), 1492992u);
  EXPECT_TRUE(std::all_of(ppu.render_target.begin(), ppu.render_target.end(), zero));
  EXPECT_TRUE(std::all_of(ppu.presented_frame.begin(), ppu.presented_frame.end(), zero));
}

TEST(GbaPpu, AdvanceReportsEvents) {
  struct Case {
    const char* what;
    Timing from;
    uint32_t cycles;
    uint16_t setting;
    PpuEvents events;  // vblank, hblank, vcount, wrap
    Timing to;
    uint64_t frames;
  };
  const Case cases[] = {
      {"3 cycles move no dot", {0, 0, 0}, 3, 200, {}, {0, 0, 3}, 0},
      {"remainder completes a dot", {0, 0, 3}, 1, 200, {}, {0, 1, 0}, 0},
      {"one line", {0, 0, 0}, 1232, 5, {false, true, false, false}, {1, 0, 0}, 0},
      {"one line into the matching line", {0, 0, 0}, 1232, 1, {false, true, true, false}, {1, 0, 0}, 0},
      {"dot 251 to 252", {10, 251, 0}, 4, 200, {false, true, false, false}, {10, 252, 0}, 0},
      {"inside HBlank", {10, 252, 0}, 4, 200, {}, {10, 253, 0}, 0},
      {"HBlank start with leftover", {10, 250, 1}, 10, 200, {false, true, false, false}, {10, 252, 3}, 0},
      {"VBlank start", {159, 307, 0}, 4, 0, {true, false, false, false}, {160, 0, 0}, 0},
      {"VBlank start on the match line", {159, 307, 0}, 4, 160, {true, false, true, false}, {160, 0, 0}, 0},
      {"inside VBlank", {160, 307, 0}, 4, 0, {}, {161, 0, 0}, 0},
      {"frame wrap matching line 0", {227, 307, 0}, 4, 0, {false, false, true, true}, {0, 0, 0}, 1},
      {"frame wrap", {227, 307, 0}, 4, 5, {false, false, false, true}, {0, 0, 0}, 1},
      {"a whole frame", {0, 0, 0}, 280896, 100, {true, true, true, true}, {0, 0, 0}, 1},
      {"setting past the frame never matches",
       {0, 0, 0},
       280896,
       228,
       {true, true, false, true},
       {0, 0, 0},
       1},
      {"two frames are reported once", {5, 17, 2}, 2 * 280896, 100, {true, true, true, true}, {5, 17, 2}, 2},
      {"a dot counter past the line ends it on the next dot",
       {10, 400, 0},
       4,
       11,
       {false, false, true, false},
       {11, 0, 0},
       0},
      {"a dot counter at its largest wraps to the start of the line",
       {10, 0xFFFFFFFF, 0},
       8,
       11,
       {},
       {10, 1, 0},
       0},
      {"a line counter past the frame counts on",
       {300, 307, 0},
       4,
       301,
       {false, false, true, false},
       {301, 0, 0},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ppu = make_ppu(c.from);
    const PpuEvents e = ppu->ppu_advance(c.cycles, c.setting);
    EXPECT_EQ(e.vblank_start, c.events.vblank_start);
    EXPECT_EQ(e.hblank_start, c.events.hblank_start);
    EXPECT_EQ(e.vcount_match, c.events.vcount_match);
    EXPECT_EQ(e.frame_wrap, c.events.frame_wrap);
    EXPECT_EQ(ppu->line, c.to.line);
    EXPECT_EQ(ppu->dot, c.to.dot);
    EXPECT_EQ(ppu->cycle_remainder, c.to.remainder);
    EXPECT_EQ(ppu->line_copy, c.to.line);
    EXPECT_EQ(ppu->frame_counter, c.frames);
  }
}

// One call over many cycles ends in the state, and reports the events, of the same cycles one at a time,
// from starting points on and around the HBlank, line, VBlank and frame edges, and from counters set past
// the line and the frame.
TEST(GbaPpu, AdvanceOverManyCyclesMatchesCycleByCycle) {
  struct Start {
    Timing from;
    uint16_t setting;
  };
  const Start starts[] = {
      {{0, 0, 0}, 1},       {{0, 251, 3}, 160},   {{0, 307, 3}, 0},
      {{100, 252, 2}, 101}, {{159, 251, 0}, 160}, {{159, 307, 3}, 0},
      {{227, 300, 1}, 0},   {{10, 400, 0}, 11},   {{10, 0xFFFFFFFF, 0}, 11},
      {{300, 0, 0}, 301},
  };
  // Within a dot or two, to HBlank and to the line's end, a few lines, and about a frame (280,896).
  const uint32_t counts[] = {0,    1,    3,    4,    5,    1007,   1008,   1009,
                             1231, 1232, 1233, 2471, 6001, 280895, 280896, 280897};
  auto whole = std::make_unique<GbaPpu>();
  auto stepped = std::make_unique<GbaPpu>();
  const auto place = [](GbaPpu& ppu, Timing at) {
    ppu.line = at.line;
    ppu.dot = at.dot;
    ppu.cycle_remainder = at.remainder;
    ppu.line_copy = static_cast<uint16_t>(at.line);
    ppu.frame_counter = 0;
  };
  for (const Start& start : starts) {
    for (const uint32_t cycles : counts) {
      SCOPED_TRACE(testing::Message()
                   << "line " << start.from.line << " dot " << start.from.dot << " remainder "
                   << start.from.remainder << ", " << cycles << " cycles");
      place(*whole, start.from);
      place(*stepped, start.from);
      const PpuEvents e = whole->ppu_advance(cycles, start.setting);
      PpuEvents seen{};
      for (uint32_t i = 0; i < cycles; ++i) {
        const PpuEvents step = stepped->ppu_advance(1, start.setting);
        seen.vblank_start |= step.vblank_start;
        seen.hblank_start |= step.hblank_start;
        seen.vcount_match |= step.vcount_match;
        seen.frame_wrap |= step.frame_wrap;
      }
      EXPECT_EQ(e.vblank_start, seen.vblank_start);
      EXPECT_EQ(e.hblank_start, seen.hblank_start);
      EXPECT_EQ(e.vcount_match, seen.vcount_match);
      EXPECT_EQ(e.frame_wrap, seen.frame_wrap);
      EXPECT_EQ(whole->line, stepped->line);
      EXPECT_EQ(whole->dot, stepped->dot);
      EXPECT_EQ(whole->cycle_remainder, stepped->cycle_remainder);
      EXPECT_EQ(whole->line_copy, stepped->line_copy);
      EXPECT_EQ(whole->frame_counter, stepped->frame_counter);
    }
  }
}

TEST(GbaPpu, MatchIsTestedOnlyWhenALineBegins) {
  auto ppu = make_ppu({40, 100, 0});
  EXPECT_FALSE(ppu->ppu_advance(4, 40).vcount_match);       // line 40 has already begun
  EXPECT_TRUE(ppu->ppu_advance(4 * 207, 41).vcount_match);  // line 41 begins
}

TEST(GbaPpu, CyclesToEvent) {
  struct Case {
    uint32_t dot, remainder, expected;
  };
  const Case cases[] = {
      {251, 3, 1}, {252, 0, 224}, {0, 0, 1008}, {307, 3, 1},
      {307, 0, 4}, {0, 2, 1006},  {251, 0, 4},  {300, 1, 31},
      {308, 0, 4}, {400, 1, 3},  // a counter past the line (set from outside) ends it on its next dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dot " << c.dot << " remainder " << c.remainder);
    auto ppu = make_ppu({0, c.dot, c.remainder});
    EXPECT_EQ(ppu->ppu_cycles_to_event(), c.expected);
  }
}

TEST(GbaPpu, SteppingByCyclesToEventLandsOnEachEvent) {
  // A clock that caps its steps by ppu_cycles_to_event stops exactly at HBlank start and at each line end.
  GbaPpu ppu;
  ppu.ppu_advance(2, 0xFFFF);  // start with a leftover
  uint32_t hblanks = 0, vblanks = 0, steps = 0;
  while (ppu.frame_counter == 0) {
    const uint32_t dot = ppu.dot, line = ppu.line;
    const PpuEvents e = ppu.ppu_advance(ppu.ppu_cycles_to_event(), 0xFFFF);
    ++steps;
    if (dot < kHBlankDot) {
      EXPECT_TRUE(e.hblank_start) << "line " << line;
      EXPECT_EQ(ppu.dot, kHBlankDot);
      ++hblanks;
    } else {
      EXPECT_EQ(ppu.dot, 0u);
      EXPECT_EQ(ppu.line, (line + 1) % kLinesPerFrame);
    }
    vblanks += e.vblank_start;
  }
  EXPECT_EQ(hblanks, kLinesPerFrame);
  EXPECT_EQ(vblanks, 1u);
  EXPECT_EQ(steps, 2 * kLinesPerFrame);
  EXPECT_EQ(ppu.cycle_remainder, 0u);
}

class CountingHook : public PpuHook {
 public:
  void on_line(GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t*,
               const uint8_t*, const uint8_t*) override {
    lines.push_back(line);
    last_dispcnt = dispcnt;
    last_io = io;
    latched_when_called = ppu.bg2_x_latched;
  }
  void on_frame_presented() override { ++presented; }

  std::vector<uint32_t> lines;
  uint16_t last_dispcnt = 0;
  const uint8_t* last_io = nullptr;
  bool latched_when_called = true;
  int presented = 0;
};

TEST(GbaPpu, PresentCopiesTheCurrentPicture) {
  struct Case {
    uint32_t left, right, top, bottom;
  };
  const Case cases[] = {{0, 0, 0, 0}, {8, 8, 0, 0}, {0, 0, 4, 2}, {168, 168, 352, 352}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.right << "," << c.top << "," << c.bottom);
    auto ppu = std::make_unique<GbaPpu>();
    CountingHook hook;
    ppu->hook = &hook;
    ppu->ppu_set_margins(c.left, c.right, c.top, c.bottom);
    for (size_t i = 0; i < ppu->render_target.size(); ++i)
      ppu->render_target[i] = static_cast<uint8_t>(i % 251 + 1);
    ppu->ppu_present();
    const size_t bytes = size_t{240 + c.left + c.right} * (160 + c.top + c.bottom) * 3;
    const auto& shown = ppu->presented_frame;
    ppu->complete_render_target();
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + bytes, ppu->render_target.begin()));
    EXPECT_TRUE(ppu->frame_ready);
    EXPECT_EQ(hook.presented, 1);
    // Bytes past the layout were not presented: they show once the layout grows.
    ppu->ppu_set_margins(168, 168, 352, 352);
    EXPECT_TRUE(std::all_of(shown.begin() + bytes, shown.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(GbaPpu, MarginsAreClampedAndChangesClearFrameReady) {
  GbaPpu ppu;
  ppu.frame_ready = true;
  ppu.ppu_set_margins(500, 0, 0, 400);
  EXPECT_EQ(ppu.margin_left, 168u);
  EXPECT_EQ(ppu.margin_right, 0u);
  EXPECT_EQ(ppu.margin_top, 0u);
  EXPECT_EQ(ppu.margin_bottom, 352u);
  EXPECT_FALSE(ppu.frame_ready);

  ppu.frame_ready = true;
  ppu.ppu_set_margins(500, 0, 0, 400);  // clamps to the stored values: no change
  EXPECT_TRUE(ppu.frame_ready);
  ppu.ppu_set_margins(168, 0, 0, 352);
  EXPECT_TRUE(ppu.frame_ready);
  ppu.ppu_set_margins(168, 0xFFFFFFFF, 0, 352);
  EXPECT_EQ(ppu.margin_right, 168u);
  EXPECT_FALSE(ppu.frame_ready);
}

TEST(GbaPpu, MarkAffineReloadSetsOnePendingFlag) {
  struct Case {
    uint32_t background;
    bool y;
    bool bg2_x, bg2_y, bg3_x, bg3_y;
  };
  const Case cases[] = {
      {2, false, true, false, false, false},  {2, true, false, true, false, false},
      {3, false, false, false, true, false},  {3, true, false, false, false, true},
      {0, false, false, false, false, false}, {1, true, false, false, false, false},
      {4, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BG" << c.background << (c.y ? " Y" : " X"));
    GbaPpu ppu;
    ppu.ppu_mark_affine_reload(c.background, c.y);
    EXPECT_EQ(ppu.bg2_x_reload, c.bg2_x);
    EXPECT_EQ(ppu.bg2_y_reload, c.bg2_y);
    EXPECT_EQ(ppu.bg3_x_reload, c.bg3_x);
    EXPECT_EQ(ppu.bg3_y_reload, c.bg3_y);
  }
}

// Where an affine background's PB, PD and reference registers sit, and its internal state in the PPU.
struct AffineLayout {
  uint32_t background;
  uint32_t pb, pd, x, y;
  int32_t GbaPpu::*ref_x;
  int32_t GbaPpu::*ref_y;
  bool GbaPpu::*y_reload;
};
const AffineLayout kAffineLayouts[] = {
    {2, 0x022, 0x026, 0x028, 0x02C, &GbaPpu::bg2_ref_x, &GbaPpu::bg2_ref_y, &GbaPpu::bg2_y_reload},
    {3, 0x032, 0x036, 0x038, 0x03C, &GbaPpu::bg3_ref_x, &GbaPpu::bg3_ref_y, &GbaPpu::bg3_y_reload},
};

void put16(std::vector<uint8_t>& io, uint32_t offset, uint16_t v) {
  io[offset] = static_cast<uint8_t>(v);
  io[offset + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& io, uint32_t offset, uint32_t v) {
  put16(io, offset, static_cast<uint16_t>(v));
  put16(io, offset + 2, static_cast<uint16_t>(v >> 16));
}

struct Memories {
  std::vector<uint8_t> io = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
  std::vector<uint8_t> oam = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> palette = std::vector<uint8_t>(0x400);
};

void render(GbaPpu& ppu, Memories& m, uint32_t line) {
  ppu.ppu_render_line(line, 0x0405, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
}

TEST(GbaPpu, ReferencePointsLatchAndAdvancePerLine) {
  for (const AffineLayout& bg : kAffineLayouts) {
    SCOPED_TRACE(testing::Message() << "BG" << bg.background);
    GbaPpu ppu;
    Memories m;
    put16(m.io, bg.pb, 0x0100);  // +1.0 per line
    put16(m.io, bg.pd, 0xFF80);  // -0.5 per line
    put32(m.io, bg.x, 0x00001000);
    put32(m.io, bg.y, 0x0FFFFF00);  // -1.0: sign taken from bit 27

    render(ppu, m, 0);
    EXPECT_EQ(ppu.*bg.ref_x, 0x1000 + 0x100);
    EXPECT_EQ(ppu.*bg.ref_y, -0x100 - 0x80);

    // Register changes without a write mark are not seen mid-frame.
    put32(m.io, bg.x, 0x00050000);
    render(ppu, m, 1);
    EXPECT_EQ(ppu.*bg.ref_x, 0x1000 + 2 * 0x100);

    // A write to Y reloads only Y at the next line; X keeps advancing.
    put32(m.io, bg.y, 0x00002000);
    ppu.ppu_mark_affine_reload(bg.background, true);
    render(ppu, m, 2);
    EXPECT_EQ(ppu.*bg.ref_x, 0x1000 + 3 * 0x100);
    EXPECT_EQ(ppu.*bg.ref_y, 0x2000 - 0x80);
    EXPECT_FALSE(ppu.*bg.y_reload);
    render(ppu, m, 3);
    EXPECT_EQ(ppu.*bg.ref_y, 0x2000 - 2 * 0x80);

    // Line 0 reloads both from the registers.
    render(ppu, m, 0);
    EXPECT_EQ(ppu.*bg.ref_x, 0x50000 + 0x100);
    EXPECT_EQ(ppu.*bg.ref_y, 0x2000 - 0x80);
  }
}

TEST(GbaPpu, ReferencePointsLoadOnFirstRenderedLine) {
  struct Case {
    uint32_t reg;
    int32_t point;
  };
  const Case cases[] = {
      {0x08000000, -0x08000000},  // most negative 28-bit value
      {0x07FFFFFF, 0x07FFFFFF},
      {0xF0000010, 0x10},  // bits 28-31 are not part of the register
      {0x0FFFFFFF, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.reg);
    GbaPpu ppu;
    Memories m;
    put32(m.io, 0x028, c.reg);
    put32(m.io, 0x03C, c.reg);
    // Never latched: a line other than 0 loads too (PB and PD are 0, so the point stays).
    render(ppu, m, 77);
    EXPECT_TRUE(ppu.bg2_x_latched && ppu.bg2_y_latched && ppu.bg3_x_latched && ppu.bg3_y_latched);
    EXPECT_EQ(ppu.bg2_ref_x, c.point);
    EXPECT_EQ(ppu.bg3_ref_y, c.point);
    EXPECT_EQ(ppu.bg2_ref_y, 0);
  }
}

TEST(GbaPpu, RenderLineCallsTheHookBeforeLatching) {
  GbaPpu ppu;
  CountingHook hook;
  ppu.hook = &hook;
  Memories m;
  render(ppu, m, 0);
  render(ppu, m, 1);
  EXPECT_EQ(hook.lines, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(hook.last_dispcnt, 0x0405);
  EXPECT_EQ(hook.last_io, m.io.data());
  EXPECT_TRUE(hook.latched_when_called);  // latched by line 0, seen at line 1
  GbaPpu fresh;
  CountingHook first;
  fresh.hook = &first;
  render(fresh, m, 0);
  EXPECT_FALSE(first.latched_when_called);
}

TEST(GbaPpu, ReferencePointArithmeticWraps) {
  GbaPpu ppu;
  Memories m;
  put16(m.io, 0x022, 0x7FFF);
  put32(m.io, 0x028, 0x07FFFFFF);
  ppu.bg2_x_latched = true;
  ppu.bg2_ref_x = 0x7FFFFFF0;
  render(ppu, m, 5);
  EXPECT_EQ(ppu.bg2_ref_x, static_cast<int32_t>(0x7FFFFFF0u + 0x7FFFu));
}

// Lines of text modes draw from the registers as they stand, the others from a copy carrying the internal
// reference points; those points move on through every line whatever its mode. With the reference registers
// rewritten after line 0 and no reload, every line of a frame that switches between mode 0 and an affine or
// bitmap mode draws as it would from the registers as they were at line 0.
TEST(GbaPpu, ReferencePointsMoveOnThroughTextLines) {
  struct Case {
    const char* what;
    uint16_t other;               // DISPCNT of the lines not in mode 0
    uint32_t text_from, text_to;  // lines drawn in mode 0 (BG0 on)
  };
  const Case cases[] = {
      {"mode 1 after text lines", 0x0401, 0, 79},
      {"mode 2 around text lines", 0x0C02, 40, 99},
      {"mode 3 after one text line", 0x0403, 0, 0},
      {"mode 5 with text lines at the end", 0x0405, 120, 159},
  };
  constexpr int32_t kX = 0x1234, kY = -0x800, kPb = 0x33, kPd = 0xF0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memories m;
    for (size_t i = 0; i < m.vram.size(); ++i) m.vram[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (size_t i = 0; i < m.palette.size(); ++i) m.palette[i] = static_cast<uint8_t>(i * 5 + 3);
    put16(m.io, 0x008, 0x0100);  // BG0: map at 2 KB, tiles at 0
    put16(m.io, 0x00C, 0x4084);  // BG2 and BG3: 256 colours, tiles at 16 KB, 256 x 256 map
    put16(m.io, 0x00E, 0x4084);
    for (const uint32_t base : {0x020u, 0x030u}) {
      put16(m.io, base, 0x0100);
      put16(m.io, base + 2, kPb);
      put16(m.io, base + 4, 0xFFC0);
      put16(m.io, base + 6, kPd);
      put32(m.io, base + 8, static_cast<uint32_t>(kX));
      put32(m.io, base + 12, static_cast<uint32_t>(kY) & 0x0FFFFFFF);
    }
    const std::vector<uint8_t> as_latched = m.io;
    auto ppu = std::make_unique<GbaPpu>();
    for (uint32_t line = 0; line < kVisibleLines; ++line) {
      SCOPED_TRACE(line);
      if (line == 1) {
        for (uint32_t at = 0; at < 8; ++at) {
          m.io[0x028 + at] = static_cast<uint8_t>(0xA5 ^ at);
          m.io[0x038 + at] = static_cast<uint8_t>(0x5A ^ at);
        }
      }
      const bool text = line >= c.text_from && line <= c.text_to;
      const uint16_t dispcnt = text ? 0x0100 : c.other;
      ppu->ppu_render_line(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
      const int32_t lines = static_cast<int32_t>(line + 1);
      EXPECT_EQ(ppu->bg2_ref_x, kX + lines * kPb);
      EXPECT_EQ(ppu->bg2_ref_y, kY + lines * kPd);
      EXPECT_EQ(ppu->bg3_ref_x, kX + lines * kPb);
      EXPECT_EQ(ppu->bg3_ref_y, kY + lines * kPd);
      uint8_t expected[kPictureRowBytes];
      ppu_render_normal_line(line, dispcnt, as_latched.data(), m.vram.data(), m.oam.data(), m.palette.data(), expected);
      EXPECT_EQ(std::memcmp(ppu->render_target.data() + line * kPictureRowBytes, expected, kPictureRowBytes), 0);
    }
  }
}

// A line with no layer and no window on shows the backdrop alone, drawn again only when what it is drawn from
// changes: colour 0, the blending registers, DISPCNT. Two frames of such lines, with lines that draw layers or
// are blank between them, each line as the renderer draws it alone, and the second frame presented whole.
TEST(GbaPpu, BackdropLinesMatchTheRenderer) {
  struct Change {
    uint32_t line;
    uint32_t offset;  // in the registers, or 0x1000 + n for palette byte n
    uint16_t value;
  };
  const Change changes[] = {
      {5, 0x1000, 0x1234}, {10, 0x050, 0x00A0},   {15, 0x054, 8},        {20, 0x000, 0x0040},   {25, 0x1000, 0x7C1F},
      {30, 0x050, 0x00E0}, {35, 0x054, 16},       {40, 0x000, 0x0100},   {50, 0x050, 0x0060},   {55, 0x052, 0x0808},
      {60, 0x000, 0x0003}, {80, 0x000, 0x0080},   {100, 0x000, 0x0000},  {105, 0x1000, 0x03E0}, {110, 0x050, 0x00A0},
      {115, 0x054, 3},     {130, 0x1000, 0x0001}, {135, 0x1002, 0x7FFF}, {140, 0x000, 0x1000},  {145, 0x000, 0x0000},
  };
  GbaPpu ppu;
  Memories m;
  for (size_t i = 0; i < m.vram.size(); ++i) m.vram[i] = static_cast<uint8_t>(i * 3 + 1);
  put16(m.io, 0x008, 0x0100);
  std::vector<uint8_t> expected(kPictureRowBytes * kVisibleLines);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    std::fill(m.io.begin(), m.io.begin() + 2, 0);
    std::fill(m.io.begin() + 0x050, m.io.begin() + 0x056, 0);
    put16(m.palette, 0, static_cast<uint16_t>(0x2108 * (frame + 1)));
    for (uint32_t line = 0; line < kVisibleLines; ++line) {
      SCOPED_TRACE(line);
      for (const Change& c : changes) {
        if (c.line != line) continue;
        if (c.offset >= 0x1000)
          put16(m.palette, c.offset - 0x1000, static_cast<uint16_t>(c.value + frame));
        else
          put16(m.io, c.offset, c.value);
      }
      const uint16_t dispcnt = static_cast<uint16_t>(m.io[0] | m.io[1] << 8);
      ppu.ppu_render_line(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
      uint8_t* want = expected.data() + line * kPictureRowBytes;
      ppu_render_normal_line(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data(), want);
      EXPECT_EQ(std::memcmp(ppu.render_target.data() + line * kPictureRowBytes, want, kPictureRowBytes), 0);
    }
    ppu.ppu_present();
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ppu.presented_frame.begin()));
}

// A backdrop row that the render target still holds from two frames back is kept; every presented frame must
// match the lines as the renderer draws them, whatever was drawn, filled in or written from outside between.
// Steps: 'b' every line backdrop alone, 'r' the same with lines 1-159 in runs of whole lines from HBlank to
// HBlank, 'l' every line with BG0, 'h' lines 0-79 with BG0, 'c' a new colour 0, 'p' present, 'w' rows 10-20
// of both buffers written from outside.
TEST(GbaPpu, BackdropRowsKeptFromEarlierFramesMatchTheRenderer) {
  struct Case {
    const char* name;
    const char* steps;
  };
  const Case cases[] = {
      {"backdrop and layer frames in turn", "bpbplpbpbplpbpbp"},
      {"half the lines with layers", "bpbphpbpbpbp"},
      {"rows filled in from the shown frame", "bplppbpbpbp"},
      {"colour 0 changes", "bpbpcbpbpcpbpbp"},
      {"written from outside, then drawn", "bpbpwbpbpbp"},
      {"written from outside, then presented", "bpbpwpbpbpbp"},
      {"runs of backdrop lines", "rprpbprplprpcrprpbp"},
      {"runs over rows filled in or written from outside", "rphprpwrprpbp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ppu = std::make_unique<GbaPpu>();
    Memories m;
    for (size_t i = 0; i < m.vram.size(); ++i) m.vram[i] = static_cast<uint8_t>(i * 5 + 3);
    put16(m.palette, 0, 0x2108);
    std::vector<uint8_t> picture(kPictureRowBytes * kVisibleLines, 0);
    const auto draw = [&](uint32_t last, uint16_t dispcnt) {
      for (uint32_t line = 0; line <= last; ++line) {
        ppu->ppu_render_line(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
        ppu_render_normal_line(line, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data(),
                               picture.data() + line * kPictureRowBytes);
      }
    };
    size_t index = 0;
    for (const char* step = c.steps; *step != 0; ++step) {
      SCOPED_TRACE(index++);
      switch (*step) {
        case 'b': draw(159, 0x0000); break;
        case 'r': {
          draw(0, 0x0000);
          ppu->line = 0;
          ppu->dot = kHBlankDot;
          for (uint32_t lines : {1u, 7u, 151u}) {
            ppu->ppu_advance_picture_lines(lines, 0x0000, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
          }
          EXPECT_EQ(ppu->line, 159u);
          EXPECT_EQ(ppu->line_copy, 159u);
          for (uint32_t line = 1; line < kVisibleLines; ++line) {
            ppu_render_normal_line(line, 0x0000, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data(),
                                   picture.data() + line * kPictureRowBytes);
          }
          break;
        }
        case 'l': draw(159, 0x0100); break;
        case 'h': draw(79, 0x0100); break;
        case 'c': put16(m.palette, 0, static_cast<uint16_t>(m.palette[0] + 0x0421)); break;
        case 'w': {
          ppu->complete_render_target();
          const auto rows = [](std::vector<uint8_t>& frame) {
            return frame.begin() + static_cast<std::ptrdiff_t>(10 * kPictureRowBytes);
          };
          std::fill_n(rows(ppu->render_target), 11 * kPictureRowBytes, 0x5A);
          std::fill_n(rows(ppu->presented_frame), 11 * kPictureRowBytes, 0xA5);
          std::fill_n(rows(picture), 11 * kPictureRowBytes, 0x5A);
          break;
        }
        default:
          ppu->ppu_present();
          EXPECT_TRUE(std::equal(picture.begin(), picture.end(), ppu->presented_frame.begin()));
      }
    }
  }
}

// The line timing draws each visible line into the render target and present shows it: a mode 3
// bitmap pixel reaches the presented frame only after its line was rendered and the frame presented.
TEST(GbaPpu, RenderedLinesReachThePresentedFrame) {
  GbaPpu ppu;
  Memories m;
  put16(m.io, 0x000, 0x0403);        // mode 3, BG2 on
  put16(m.io, 0x020, 0x0100);        // BG2PA = 1.0
  put16(m.io, 0x026, 0x0100);        // BG2PD = 1.0
  m.vram[(1 * 240 + 2) * 2] = 0x1F;  // red at (2, 1)
  const uint16_t dispcnt = 0x0403;
  ppu.ppu_render_line(0, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
  ppu.ppu_render_line(1, dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
  const size_t at = (1 * 240 + 2) * 3;
  EXPECT_EQ(ppu.presented_frame[at], 0);
  ppu.ppu_present();
  EXPECT_EQ(ppu.presented_frame[at], 0xFF);
  EXPECT_EQ(ppu.presented_frame[at + 1], 0);
  EXPECT_EQ(ppu.presented_frame[at + 2], 0);
  std::vector<uint8_t> frame(240 * 160 * 3);
  ppu.ppu_render_frame(frame.data(), dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), ppu.presented_frame.begin()));
}

// Presenting swaps buffers; each presented frame and the render target must still match a render target
// that only ever accumulates drawn lines and a presented frame copied from it.
TEST(GbaPpu, PresentedFramesMatchACopyOfTheAccumulatedPicture) {
  struct Step {
    char op;  // 'd' draws lines first..last, 'p' presents, 'm' sets the margins
    uint32_t first, last;
    uint16_t dispcnt;
    uint32_t left, right, top, bottom;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Step full{'d', 0, 159, 0x0403, 0, 0, 0, 0};
  const Step present{'p', 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"every line each frame", {full, present, full, present, full, present}},
      {"top lines not drawn", {full, present, full, present, {'d', 50, 159, 0x0403, 0, 0, 0, 0}, present}},
      {"no line drawn", {full, present, full, present, present, present}},
      {"forced blank part way", {full, present, {'d', 0, 79, 0x0483, 0, 0, 0, 0}, present, present}},
      {"margins after a swap",
       {full, present, {'d', 0, 99, 0x0403, 0, 0, 0, 0}, {'m', 0, 0, 0, 8, 8, 4, 2}, present,
        {'d', 0, 159, 0x0403, 0, 0, 0, 0}, present, {'d', 30, 159, 0x0403, 0, 0, 0, 0}, present,
        {'m', 0, 0, 0, 0, 0, 0, 0}, {'d', 10, 159, 0x0403, 0, 0, 0, 0}, present, {'m', 0, 0, 0, 8, 0, 0, 0},
        present}},
      {"bytes past a smaller layout",
       {{'m', 0, 0, 0, 8, 8, 4, 2}, full, present, full, {'m', 0, 0, 0, 0, 0, 0, 0}, full, present,
        {'m', 0, 0, 0, 8, 8, 4, 2}, {'d', 40, 159, 0x0403, 0, 0, 0, 0}, present}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto swapped = std::make_unique<GbaPpu>();
    auto kept = std::make_unique<GbaPpu>();  // never presents: its render target is the reference
    std::vector<uint8_t> shown(kFrameBufferBytes, 0);
    Memories m;
    put16(m.io, 0x020, 0x0100);
    put16(m.io, 0x026, 0x0100);
    uint32_t seed = 1;
    size_t index = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(index++);
      const size_t bytes = size_t{240 + kept->margin_left + kept->margin_right} *
                           (160 + kept->margin_top + kept->margin_bottom) * 3;
      if (s.op == 'd') {
        for (size_t i = 0; i < m.vram.size(); ++i) m.vram[i] = static_cast<uint8_t>(i * 7 + seed * 13);
        ++seed;
        for (GbaPpu* ppu : {swapped.get(), kept.get()}) {
          for (uint32_t line = s.first; line <= s.last; ++line)
            ppu->ppu_render_line(line, s.dispcnt, m.io.data(), m.vram.data(), m.oam.data(), m.palette.data());
        }
      } else if (s.op == 'p') {
        swapped->ppu_present();
        std::copy(kept->render_target.begin(), kept->render_target.begin() + static_cast<std::ptrdiff_t>(bytes),
                  shown.begin());
        EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(bytes),
                               swapped->presented_frame.begin()));
      } else {
        for (GbaPpu* ppu : {swapped.get(), kept.get()}) ppu->ppu_set_margins(s.left, s.right, s.top, s.bottom);
        // The new layout reads every byte of both buffers.
        EXPECT_TRUE(shown == swapped->presented_frame);
        EXPECT_TRUE(kept->render_target == swapped->render_target);
      }
    }
    swapped->complete_render_target();
    EXPECT_TRUE(kept->render_target == swapped->render_target);
  }
}

// Our test BIOS leaves BG2 and BG3 unscaled after reset, as the console's own does: a bitmap drawn right
// after reset shows its own pixels, not its first one repeated.
TEST(GbaPpu, TestBiosResetLeavesTheAffineBackgroundsUnscaled) {
  GbaBios bios;
  std::string error;
  ASSERT_TRUE(load_bios(bios, std::string(GUEST_IMAGE_DIR) + "/test_bios.bin", "", &error)) << error;
  auto bus = std::make_unique<GbaBus>();
  auto ppu = std::make_unique<GbaPpu>();
  bus->io.ppu = ppu.get();
  bus->bios = &bios;
  attach_runtime(bus.get());
  attach_ppu(ppu.get());
  runtime_call_stack_init(nullptr);
  g_force_interp = 1;
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
  for (int step = 0; step < 1000 && g_cpu.R[15] != 0x08000000; ++step) force_interp_step();
  g_force_interp = 0;
  runtime_call_stack_reset();
  attach_runtime(nullptr);
  attach_ppu(nullptr);
  ASSERT_EQ(g_cpu.R[15], 0x08000000u) << "the reset never reached the cartridge";

  const struct {
    uint32_t offset;
    uint16_t value;
  } registers[] = {{0x020, 0x100}, {0x022, 0}, {0x024, 0}, {0x026, 0x100},
                   {0x030, 0x100}, {0x032, 0}, {0x034, 0}, {0x036, 0x100}};
  for (const auto& r : registers) EXPECT_EQ(bus->io.reg16(r.offset), r.value) << std::hex << r.offset;

  // Mode 3, BG2 on: pixel x of line 0 holds colour x.
  for (uint16_t x = 0; x < 240; ++x) std::memcpy(bus->vram + 2 * x, &x, 2);
  std::vector<uint8_t> frame(240 * 160 * 3);
  ppu->ppu_render_frame(frame.data(), 0x0403, bus->io.regs, bus->vram, bus->oam, bus->palette);
  for (uint32_t x : {1u, 31u, 239u}) {
    const uint32_t red = x & 31;
    EXPECT_EQ(frame[3 * x], (red << 3) | (red >> 2)) << x;
  }
}

}  // namespace
}  // namespace gba
