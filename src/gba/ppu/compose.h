// Composition of a line: the two frontmost layers of every pixel, the colour effects of BLDCNT, BLDALPHA and
// BLDY, and the RGB888 output.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// Each 5-bit channel c widens to (c << 3) | (c >> 2); bit 15 is ignored.
inline void bgr555_to_rgb888(uint16_t colour, uint8_t* rgb) {
  const uint32_t r = colour & 31, g = (colour >> 5) & 31, b = (colour >> 10) & 31;
  rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
  rgb[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
  rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

// Finds the two frontmost layers of every pixel among the backgrounds, the sprite pixel and the backdrop,
// applies the colour effect and writes 240 RGB888 pixels.
void compose_row(const LineInput& in, const uint8_t* mask, const BgLines& bgs, const ObjLine& obj,
                 uint8_t* rgb_row);

}  // namespace gba::ppu
