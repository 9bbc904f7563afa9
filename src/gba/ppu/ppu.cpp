#include "gba/ppu.h"

#include <algorithm>
#include <cstring>

#include "gba/ppu/extended_renderer.h"
#include "gba/ppu/line_renderer.h"

namespace gba {

namespace {

constexpr uint32_t kMaxMarginX = 168;
constexpr uint32_t kMaxMarginY = 352;

// Display registers the line renderer reads; the affine reference points in this copy are rewritten per line.
constexpr uint32_t kDisplayRegBytes = 0x60;

// DISPCNT's background, sprite and window enable bits.
constexpr uint16_t kDispLayersAndWindows = 0xFF00;

inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The register bytes are little-endian like the host.
inline void store32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

inline int32_t load_s16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// BGxX/BGxY are 28-bit signed 20.8 fixed point.
inline int32_t sign_extend28(uint32_t v) {
  return static_cast<int32_t>(v << 4) >> 4;
}

struct AffineRegs {
  uint32_t pb, pd, x, y;
};
constexpr AffineRegs kBg2Affine = {0x022, 0x026, 0x028, 0x02C};
constexpr AffineRegs kBg3Affine = {0x032, 0x036, 0x038, 0x03C};

// Loads a reference point from its register when the frame starts, when it was never loaded, or when the game
// wrote the register since the last line.
inline void latch_point(int32_t& point, bool& latched, bool& reload, uint32_t line, const uint8_t* reg) {
  if (line == 0 || !latched || reload) {
    point = sign_extend28(load32(reg));
    latched = true;
  }
  reload = false;
}

// The internal points move on by PB and PD after every drawn line, whatever the mode.
inline void advance_affine(int32_t& ref_x, int32_t& ref_y, const AffineRegs& r, const uint8_t* io) {
  ref_x = static_cast<int32_t>(static_cast<uint32_t>(ref_x) + static_cast<uint32_t>(load_s16(io + r.pb)));
  ref_y = static_cast<int32_t>(static_cast<uint32_t>(ref_y) + static_cast<uint32_t>(load_s16(io + r.pd)));
}

// The same over `lines` lines at once.
inline void advance_affine_lines(int32_t& ref_x, int32_t& ref_y, const AffineRegs& r, const uint8_t* io,
                                 uint32_t lines) {
  ref_x = static_cast<int32_t>(static_cast<uint32_t>(ref_x) + lines * static_cast<uint32_t>(load_s16(io + r.pb)));
  ref_y = static_cast<int32_t>(static_cast<uint32_t>(ref_y) + lines * static_cast<uint32_t>(load_s16(io + r.pd)));
}

// The renderer computes a line's reference point as register + line x PB (or PD); storing internal - line x
// PB makes it arrive at the internal point, which follows mid-frame register writes.
inline void prepare_affine(int32_t& ref_x, int32_t& ref_y, uint32_t line, const AffineRegs& r,
                           uint8_t* copy) {
  const int32_t pb = load_s16(copy + r.pb);
  const int32_t pd = load_s16(copy + r.pd);
  store32(copy + r.x, (static_cast<uint32_t>(ref_x) - line * static_cast<uint32_t>(pb)) & 0x0FFFFFFF);
  store32(copy + r.y, (static_cast<uint32_t>(ref_y) - line * static_cast<uint32_t>(pd)) & 0x0FFFFFFF);
  advance_affine(ref_x, ref_y, r, copy);
}

}  // namespace

GbaPpu::GbaPpu()
    : render_target(kFrameBufferBytes, 0),
      presented_frame(kFrameBufferBytes, 0),
      text_lines(std::make_unique<ppu::TextLineCache>()) {
  render_cache.text_lines = text_lines.get();
}

PpuEvents GbaPpu::advance_dots(uint32_t cycles, uint16_t vcount_setting) {
  PpuEvents events{};
  const uint64_t total = static_cast<uint64_t>(cycle_remainder) + cycles;
  cycle_remainder = static_cast<uint32_t>(total % kCyclesPerDot);
  uint64_t dots = total / kCyclesPerDot;
  while (dots != 0) {
    // A dot counter past the line (only set from outside) ends the line on its next dot.
    const uint32_t to_line_end = dot < kDotsPerLine ? kDotsPerLine - dot : 1;
    // HBlank begins when dot 251 steps on to 252.
    const bool passes_hblank = dot < kHBlankDot;
    if (dots < to_line_end) {
      if (passes_hblank && dot + dots >= kHBlankDot) events.hblank_start = true;
      dot += static_cast<uint32_t>(dots);
      break;
    }
    dots -= to_line_end;
    if (passes_hblank) events.hblank_start = true;
    if (dot >= kDotsPerLine && dot + 1 < kDotsPerLine) {
      dot = 0;  // the counter wrapped round to 0: a fresh line, not a line end
      continue;
    }
    dot = 0;
    const uint32_t previous = line;
    if (++line == kLinesPerFrame) {
      ++frame_counter;
      line = 0;
      events.frame_wrap = true;
    }
    line_copy = static_cast<uint16_t>(line);
    if (previous < kVisibleLines && line == kVisibleLines) events.vblank_start = true;
    if (line_copy == vcount_setting) events.vcount_match = true;
  }
  return events;
}

void GbaPpu::ppu_render_line(uint32_t line_number, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                             const uint8_t* oam, const uint8_t* palette) {
  if (hook) hook->on_line(*this, line_number, dispcnt, io, vram, oam, palette);

  // As a rule every point is latched and none reloads: one test stands for the four.
  if (line_number == 0 || !(bg2_x_latched & bg2_y_latched & bg3_x_latched & bg3_y_latched) ||
      (bg2_x_reload | bg2_y_reload | bg3_x_reload | bg3_y_reload)) {
    latch_point(bg2_ref_x, bg2_x_latched, bg2_x_reload, line_number, io + kBg2Affine.x);
    latch_point(bg2_ref_y, bg2_y_latched, bg2_y_reload, line_number, io + kBg2Affine.y);
    latch_point(bg3_ref_x, bg3_x_latched, bg3_x_reload, line_number, io + kBg3Affine.x);
    latch_point(bg3_ref_y, bg3_y_latched, bg3_y_reload, line_number, io + kBg3Affine.y);
  }

  const bool normal = (margin_left | margin_right | margin_top | margin_bottom) == 0;
  const bool backdrop_only = (dispcnt & (kDispLayersAndWindows | ppu::kDispForcedBlank)) == 0;
  if (normal && ((dispcnt & 7) == 0 || backdrop_only)) {
    // Text backgrounds or none: the renderer reads no reference point, so it draws from the registers as they
    // are.
    advance_affine(bg2_ref_x, bg2_ref_y, kBg2Affine, io);
    advance_affine(bg3_ref_x, bg3_ref_y, kBg3Affine, io);
    if (backdrop_only) return render_backdrop_line(line_number, dispcnt, io, vram, oam, palette);
    render_normal_line(line_number, dispcnt, io, vram, oam, palette);
    return;
  }

  uint8_t regs[kDisplayRegBytes];
  std::memcpy(regs, io, sizeof regs);
  prepare_affine(bg2_ref_x, bg2_ref_y, line_number, kBg2Affine, regs);
  prepare_affine(bg3_ref_x, bg3_ref_y, line_number, kBg3Affine, regs);

  if (normal) {
    render_normal_line(line_number, dispcnt, regs, vram, oam, palette);
    return;
  }
  if (line_number == 0 && (margin_top != 0 || margin_bottom != 0)) {
    const int32_t top = static_cast<int32_t>(margin_top);
    const int32_t bottom = static_cast<int32_t>(kVisibleLines + margin_bottom);
    for (int32_t row = -top; row < 0; ++row) render_extended_line(row, dispcnt, io, vram, oam, palette);
    for (int32_t row = kVisibleLines; row < bottom; ++row)
      render_extended_line(row, dispcnt, io, vram, oam, palette);
  }
  render_extended_line(static_cast<int32_t>(line_number), dispcnt, regs, vram, oam, palette);
}

void GbaPpu::ppu_advance_picture_lines(uint32_t lines, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                       const uint8_t* oam, const uint8_t* palette) {
  const uint32_t last = line + lines;
  // Lines of the backdrop alone after the first: that line has latched every point and built the row, so
  // the others only move the points on and take the row.
  const bool backdrop_rows = hook == nullptr && (margin_left | margin_right | margin_top | margin_bottom) == 0 &&
                             (dispcnt & (kDispLayersAndWindows | ppu::kDispForcedBlank)) == 0;
  while (line != last) {
    line_copy = static_cast<uint16_t>(++line);
    ppu_render_line(line, dispcnt, io, vram, oam, palette);
    if (backdrop_rows && line != last) {
      advance_affine_lines(bg2_ref_x, bg2_ref_y, kBg2Affine, io, last - line);
      advance_affine_lines(bg3_ref_x, bg3_ref_y, kBg3Affine, io, last - line);
      fill_backdrop_rows(line + 1, last + 1);
      line = last;
      line_copy = static_cast<uint16_t>(last);
    }
  }
}

void GbaPpu::render_normal_line(uint32_t line_number, uint16_t dispcnt, const uint8_t* io,
                                const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
  if (line_number >= kVisibleLines) return;
  render_cache.writes = memory_writes;
  rows_drawn[line_number] = true;
  target_stamps[line_number] = 0;
  ppu_render_normal_line(line_number, dispcnt, io, vram, oam, palette,
                         render_target.data() + line_number * kPictureRowBytes, &render_cache);
}

void GbaPpu::render_backdrop_line(uint32_t line_number, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                  const uint8_t* oam, const uint8_t* palette) {
  if (line_number >= kVisibleLines) return;
  uint16_t after_dispcnt, colour;
  std::memcpy(&after_dispcnt, io + 2, sizeof after_dispcnt);
  std::memcpy(&colour, palette, sizeof colour);
  // DISPCNT as the renderer is given it.
  const uint64_t display = uint64_t{colour} << 32 | uint64_t{after_dispcnt} << 16 | dispcnt;
  uint64_t blend = 0;
  std::memcpy(&blend, io + ppu::kRegBldCnt, 6);
  if (!backdrop_built || display != backdrop_display || blend != backdrop_blend) {
    render_cache.writes = memory_writes;
    ppu_render_normal_line(line_number, dispcnt, io, vram, oam, palette, backdrop_row.data(), &render_cache);
    backdrop_display = display;
    backdrop_blend = blend;
    backdrop_built = true;
    if (++backdrop_generation == 0) {
      for (auto& stamps : backdrop_stamps) stamps.fill(0);
      backdrop_generation = 1;
    }
  }
  fill_backdrop_rows(line_number, line_number + 1);
}

void GbaPpu::fill_backdrop_rows(uint32_t first, uint32_t end) {
  for (uint32_t row = first; row != end; ++row) {
    rows_drawn[row] = true;
    // The row two frames back often holds the same backdrop already.
    uint32_t& stamp = target_stamps[row];
    if (stamp == backdrop_generation) continue;
    stamp = backdrop_generation;
    std::memcpy(render_target.data() + row * kPictureRowBytes, backdrop_row.data(), kPictureRowBytes);
  }
}

void GbaPpu::render_extended_line(int32_t row, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                                  const uint8_t* oam, const uint8_t* palette) {
  const PpuMargins margins{margin_left, margin_right, margin_top, margin_bottom};
  const size_t row_bytes = size_t{margins.width()} * 3;
  const size_t index = static_cast<size_t>(row + static_cast<int32_t>(margin_top));
  rows_drawn[index] = true;
  uint8_t* out = render_target.data() + index * row_bytes;
  ppu_render_extended_line(row, margins, dispcnt, io, vram, oam, palette, out);
}

void GbaPpu::ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                              const uint8_t* oam, const uint8_t* palette) const {
  if (margin_left == 0 && margin_right == 0 && margin_top == 0 && margin_bottom == 0) {
    gba::ppu_render_frame(destination, dispcnt, io, vram, oam, palette);
    return;
  }
  const PpuMargins margins{margin_left, margin_right, margin_top, margin_bottom};
  ppu_render_extended_frame(margins, destination, dispcnt, io, vram, oam, palette);
}

void GbaPpu::fill_in_render_target() {
  if (target_behind) {
    const size_t row_bytes = size_t{240 + margin_left + margin_right} * 3;
    const size_t height = kVisibleLines + margin_top + margin_bottom;
    for (size_t row = 0; row < height; ++row) {
      if (!rows_drawn[row]) {
        std::memcpy(render_target.data() + row * row_bytes, presented_frame.data() + row * row_bytes, row_bytes);
        if (row < kVisibleLines) target_stamps[row] = shown_stamps[row];
      }
    }
    target_behind = false;
  }
  rows_drawn.fill(true);
}

// The buffers may be written from outside after this: no row's contents are known any longer.
void GbaPpu::complete_render_target() {
  fill_in_render_target();
  for (auto& stamps : backdrop_stamps) stamps.fill(0);
}

void GbaPpu::ppu_present() {
  fill_in_render_target();
  std::swap(target_stamps, shown_stamps);
  // Every byte of the layout now matches; the next frame's rows overwrite the older frame as they are drawn.
  render_target.swap(presented_frame);
  tails_swapped = !tails_swapped;
  target_behind = true;
  rows_drawn.fill(false);
  frame_ready = true;
  if (hook) hook->on_frame_presented();
}

void GbaPpu::ppu_set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  left = std::min(left, kMaxMarginX);
  right = std::min(right, kMaxMarginX);
  top = std::min(top, kMaxMarginY);
  bottom = std::min(bottom, kMaxMarginY);
  if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom) {
    frame_ready = false;
    complete_render_target();
    if (tails_swapped) {
      const size_t size = size_t{240 + margin_left + margin_right} * (kVisibleLines + margin_top + margin_bottom) * 3;
      std::swap_ranges(render_target.begin() + static_cast<std::ptrdiff_t>(size), render_target.end(),
                       presented_frame.begin() + static_cast<std::ptrdiff_t>(size));
      tails_swapped = false;
    }
  }
  margin_left = left;
  margin_right = right;
  margin_top = top;
  margin_bottom = bottom;
}

void GbaPpu::ppu_mark_affine_reload(uint32_t background, bool y) {
  if (background == 2) (y ? bg2_y_reload : bg2_x_reload) = true;
  if (background == 3) (y ? bg3_y_reload : bg3_x_reload) = true;
}

}  // namespace gba
