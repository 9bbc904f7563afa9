// The background layers of one line: text, affine and bitmap backgrounds of the six display modes.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

enum class BgKind : uint8_t { kText, kAffine, kBitmap };

struct BgLayer {
  BgKind kind;
  uint8_t bg;
  int32_t key;
};

// A background's pixels on the line: BG palette entries (0 transparent) and the rest of each pixel's layer
// word. Text backgrounds are drawn in whole tiles, so screen x 0 is `start` entries in.
struct BgPixels {
  uint8_t index[kLineWidth + 8];
  uint16_t line_tag;
  uint32_t start;
  bool may_show;  // false: no pixel of the line is opaque
};

// The enabled backgrounds of the display mode, front to back by key; returns how many.
uint32_t line_backgrounds(const LineInput& in, BgLayer* layers);

// Draws one background's pixels (window not applied). Direct bitmap colours go to `direct`.
void draw_background(const LineInput& in, const BgLayer& layer, BgPixels& pixels, uint16_t* direct);

}  // namespace gba::ppu
