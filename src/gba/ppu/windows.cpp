#include "gba/ppu/windows.h"

#include <cstring>

namespace gba::ppu {

namespace {

struct Span {
  uint32_t begin, end;
};

// A window edge register holds the start in bits 8-15 and the end in bits 0-7; an end past the screen edge or
// before the start runs the window to the edge.
Span window_span(uint16_t reg, uint32_t limit) {
  const uint32_t begin = reg >> 8;
  uint32_t end = reg & 0xFF;
  if (end > limit || end < begin) end = limit;
  return {begin, end};
}

bool window_on_line(const LineInput& in, uint16_t enable_bit, uint32_t vertical_reg) {
  if (!(in.dispcnt & enable_bit)) return false;
  const Span rows = window_span(in.reg(vertical_reg), kLineCount);
  return rows.begin <= in.line && in.line < rows.end;
}

void fill_span(uint8_t* mask, Span columns, uint8_t bits) {
  if (columns.begin >= columns.end) return;
  std::memset(mask + columns.begin, bits, columns.end - columns.begin);
}

}  // namespace

uint64_t window_mask_key(const LineInput& in) {
  if (in.dispcnt & kDispObjWin) return kNoWindowMaskKey;
  const bool in0 = window_on_line(in, kDispWin0, kRegWin0V), in1 = window_on_line(in, kDispWin1, kRegWin1V);
  return uint64_t{in.reg(kRegWin0H)} | uint64_t{in.reg(kRegWin1H)} << 16 |
         uint64_t{in.reg(kRegWinIn) & 0x3F3Fu} << 32 | uint64_t{in.reg(kRegWinOut) & 0x3Fu} << 48 |
         uint64_t{in0} << 56 | uint64_t{in1} << 57;
}

void build_window_mask(const LineInput& in, const uint8_t* obj_window, uint8_t* mask) {
  if (!(in.dispcnt & (kDispWin0 | kDispWin1 | kDispObjWin))) {
    fill_line(mask, kMaskAll);
    return;
  }
  const uint16_t winin = in.reg(kRegWinIn);
  const uint16_t winout = in.reg(kRegWinOut);
  fill_line(mask, winout & kMaskAll);

  // Painted back to front: WIN0 over WIN1 over the OBJ window over the outside.
  if (in.dispcnt & kDispObjWin) {
    const uint8_t obj_bits = (winout >> 8) & kMaskAll;
    for (int x = 0; x < kLineWidth; ++x)
      if (obj_window[x]) mask[x] = obj_bits;
  }
  if (window_on_line(in, kDispWin1, kRegWin1V))
    fill_span(mask, window_span(in.reg(kRegWin1H), kLineWidth), (winin >> 8) & kMaskAll);
  if (window_on_line(in, kDispWin0, kRegWin0V))
    fill_span(mask, window_span(in.reg(kRegWin0H), kLineWidth), winin & kMaskAll);
}

}  // namespace gba::ppu
