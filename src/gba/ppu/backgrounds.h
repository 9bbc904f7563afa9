// The background layers of one line: text, affine and bitmap backgrounds of the six display modes.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

enum class BgKind : uint8_t { kText, kAffine, kBitmap };

struct BgLayer {
  BgKind kind;
  uint8_t bg;
  uint16_t tag;  // the layer_tag of its pixels: BLDCNT targets and priority
  int32_t key;
};

// A background's pixels on the line: BG palette entries (0 transparent) and the rest of each pixel's layer
// word. Text backgrounds are drawn in whole tiles, so screen x 0 is `start` entries in.
struct BgPixels {
  uint8_t index[kLineWidth + 16];  // 32 tiles' room: 16-colour tiles are drawn four at a time
  const uint8_t* shown;  // the pixels: `index`, or a kept text line's
  uint16_t line_tag;
  uint32_t start;
  bool may_show;  // false: no pixel of the line is opaque
};

// A text background's line as last drawn, kept on the line renderer's cache: the map entries and tile rows
// read and the pixels they gave. Whenever the same entries and rows are read again the pixels are the same,
// however VRAM was written in between, so the entries and rows are compared, never trusted.
inline constexpr uint32_t kTextLineTiles = 31;
struct TextLineSlot {
  uint16_t entries[kTextLineTiles];
  uint8_t rows[8 * kTextLineTiles];  // the tile rows as read, 4 or 8 bytes each
  uint8_t index[8 * (kTextLineTiles + 1)];
  bool valid;
  bool colour256;
  bool may_show;
};
struct TextLineCache {
  TextLineSlot slots[4][kLineCount];
};

inline constexpr uint64_t kNoBandKey = ~uint64_t{0};

// The eight lines of one row of a text background's tiles, drawn together while memory and registers stay put
// for a whole frame: the lines share their map entries, and each tile's eight rows are decoded at once. Row k
// holds the line whose tile row is k.
struct TextBand {
  uint8_t rows[8][kLineWidth + 16];
  bool may_show[8];
  uint64_t key = kNoBandKey;  // the band_key it was drawn for
  // Its first line (none drawn yet: far before the picture) and the line's first entry (BGnHOFS & 7).
  int32_t first_line = -0x10000;
  uint32_t start = 0;
};

// BGnHOFS and BGnVOFS as one word, as a band keeps them.
inline uint32_t band_scroll(const LineInput& in, uint32_t bg) { return load32(in.io + kRegBgHofs + 4 * bg); }

// The tile row whose first line is first_line (-7 to 159), drawn with BGnCNT cnt and the band_scroll scroll,
// as one word, so a line's band is checked by one compare. Never kNoBandKey: the line's byte is at most 167.
inline uint64_t band_key(int32_t first_line, uint16_t cnt, uint32_t scroll) {
  return scroll | (uint64_t{cnt} << 32) | (uint64_t{static_cast<uint32_t>(first_line + 8)} << 48);
}

// A text background's line taken from its band without drawing anything, where the band holds its tile row;
// else false, and the line is to be drawn by draw_background. Most lines of a frame drawn whole take this way.
// The registers stay as the band was drawn with (a whole frame drawn from memory as it stands), so the line
// alone says whether the band holds its tile row.
inline bool take_band_line(const LineInput& in, const BgLayer& layer, const TextBand& band, BgPixels& pixels) {
  if (layer.kind != BgKind::kText) return false;
  const uint32_t row = in.line - static_cast<uint32_t>(band.first_line);
  if (row >= 8) return false;
  pixels.line_tag = layer.tag;
  pixels.shown = band.rows[row];
  pixels.start = band.start;
  pixels.may_show = band.may_show[row];
  return true;
}

// The enabled backgrounds of the display mode, front to back by key, with their tags; returns how many.
uint32_t line_backgrounds(const LineInput& in, BgLayer* layers);

// Draws one background's pixels (window not applied). Direct bitmap colours go to `direct`. A text background
// takes its pixels from `text_slot`, when given, if they are still the same, and else leaves them there; with
// `text_band` (memory and registers fixed) it takes them from the band of its tile row, drawn when first met.
void draw_background(const LineInput& in, const BgLayer& layer, BgPixels& pixels, uint16_t* direct,
                     TextLineSlot* text_slot = nullptr, TextBand* text_band = nullptr);

}  // namespace gba::ppu
