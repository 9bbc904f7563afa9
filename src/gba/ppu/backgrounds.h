// The background layers of one line: text, affine and bitmap backgrounds of the six display modes.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// Draws every enabled background of the display mode into its own line, front to back by key, keeping only
// the pixels the window mask allows.
void draw_backgrounds(const LineInput& in, const uint8_t* mask, BgLines& lines);

}  // namespace gba::ppu
