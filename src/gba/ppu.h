// The picture unit: video timing, affine reference latches and the two RGB888 frame buffers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/line_renderer.h"

namespace gba {

inline constexpr uint32_t kCyclesPerDot = 4;
inline constexpr uint32_t kDotsPerLine = 308;
inline constexpr uint32_t kHBlankDot = 252;
inline constexpr uint32_t kLinesPerFrame = 228;
inline constexpr uint32_t kVisibleLines = 160;
inline constexpr uint32_t kCyclesPerLine = kCyclesPerDot * kDotsPerLine;      // 1,232
inline constexpr uint32_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 280,896
inline constexpr uint32_t kFrameBufferBytes = 576 * 864 * 3;

struct PpuEvents {
  bool vblank_start;
  bool hblank_start;
  bool vcount_match;
  bool frame_wrap;
};

class GbaPpu;

class PpuHook {
 public:
  virtual ~PpuHook() = default;
  virtual void on_line(GbaPpu& ppu, uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                       const uint8_t* oam, const uint8_t* palette) = 0;
  virtual void on_frame_presented() = 0;
};

class GbaPpu {
 public:
  GbaPpu();
  GbaPpu(const GbaPpu&) = delete;
  GbaPpu& operator=(const GbaPpu&) = delete;

  // Most steps end inside the part of the line they start in: those are counted here, the rest by
  // advance_dots.
  PpuEvents ppu_advance(uint32_t cycles, uint16_t vcount_setting) {
    const uint64_t total = uint64_t{cycle_remainder} + cycles;
    const uint64_t dots = total / kCyclesPerDot;
    const uint32_t part_end = dot < kHBlankDot ? kHBlankDot : kDotsPerLine;
    if (dot >= kDotsPerLine || dots >= part_end - dot) return advance_dots(cycles, vcount_setting);
    cycle_remainder = static_cast<uint32_t>(total % kCyclesPerDot);
    dot += static_cast<uint32_t>(dots);
    return PpuEvents{};
  }
  // A dot counter past the line (only set from outside) ends the line on its next dot, as advance_dots has it.
  uint32_t ppu_cycles_to_event() const {
    const uint32_t dots = dot < kHBlankDot ? kHBlankDot - dot : dot < kDotsPerLine ? kDotsPerLine - dot : 1;
    const uint32_t n = kCyclesPerDot * dots;
    return n > cycle_remainder ? n - cycle_remainder : 1;
  }
  void ppu_render_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                       const uint8_t* palette);
  // From a picture line's HBlank, `lines` whole lines on, each drawn at its HBlank from the same registers
  // and memory: for a step whose line ends raise nothing (the last line reached is still a picture line).
  void ppu_advance_picture_lines(uint32_t lines, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                 const uint8_t* oam, const uint8_t* palette);
  void ppu_present();
  // A whole frame from the registers as they stand, without touching the latches.
  void ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                        const uint8_t* oam, const uint8_t* palette) const;
  void ppu_set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  void ppu_mark_affine_reload(uint32_t background, bool y);
  // Presenting swaps the two buffers, leaving the render target one frame behind in the rows not drawn since;
  // this brings those rows back, so the render target holds every line drawn last. Call before reading or
  // writing render_target or presented_frame from outside.
  void complete_render_target();

  PpuHook* hook = nullptr;
  uint32_t line = 0;
  uint32_t dot = 0;
  uint32_t cycle_remainder = 0;
  uint16_t line_copy = 0;
  uint64_t frame_counter = 0;
  std::vector<uint8_t> render_target;
  std::vector<uint8_t> presented_frame;
  bool frame_ready = false;
  int32_t bg2_ref_x = 0, bg2_ref_y = 0;
  bool bg2_x_latched = false, bg2_y_latched = false;
  bool bg2_x_reload = false, bg2_y_reload = false;
  int32_t bg3_ref_x = 0, bg3_ref_y = 0;
  bool bg3_x_latched = false, bg3_y_latched = false;
  bool bg3_x_reload = false, bg3_y_reload = false;
  uint32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  // The write counts of the palette RAM and OAM that lines are drawn from, kept by their owner (the bus);
  // null makes every line compare those memories with the renderer's copies.
  const VideoMemoryWrites* memory_writes = nullptr;

 private:
  LineRenderCache render_cache;
  static constexpr uint32_t kMaxRows = 864;
  // Rows of the current layout drawn since the last present.
  std::array<bool, kMaxRows> rows_drawn{};
  // The render target holds the frame presented before last in the rows not drawn since the last present.
  bool target_behind = false;
  // Past the current layout's bytes the two buffers hold each other's contents (an odd number of swaps).
  bool tails_swapped = false;
  std::unique_ptr<ppu::TextLineCache> text_lines;
  // A line with no layer and no window on shows the backdrop alone: its pixels as last drawn, for DISPCNT, the
  // register after it and colour 0 in backdrop_display, and BLDCNT, BLDALPHA and BLDY in backdrop_blend.
  std::array<uint8_t, kPictureRowBytes> backdrop_row{};
  uint64_t backdrop_display = 0;
  uint64_t backdrop_blend = 0;
  bool backdrop_built = false;
  // Counts the builds of backdrop_row; a row of a buffer stamped with the current count holds backdrop_row.
  // 0 stamps a row whose contents are not known. target_stamps points at render_target's set, the other set
  // belongs to presented_frame.
  uint32_t backdrop_generation = 0;
  std::array<std::array<uint32_t, kVisibleLines>, 2> backdrop_stamps{};
  uint32_t* target_stamps = backdrop_stamps[0].data();
  uint32_t* shown_stamps = backdrop_stamps[1].data();
  void fill_in_render_target();
  PpuEvents advance_dots(uint32_t cycles, uint16_t vcount_setting);
  void render_backdrop_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                            const uint8_t* palette);
  // Picture rows [first, end) set to backdrop_row as built.
  void fill_backdrop_rows(uint32_t first, uint32_t end);
  // Draws one line of the 240 x 160 picture into the render target.
  void render_normal_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                          const uint8_t* oam, const uint8_t* palette);
  // Draws one row of the picture widened by the margins; rows -top..-1 and 160..159+bottom are margin rows.
  void render_extended_line(int32_t row, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette);
};

}  // namespace gba
