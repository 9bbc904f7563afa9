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

struct BgPixels;

// Every pixel's front layer becomes the backdrop (BG palette entry 0), with nothing under it.
void clear_layers(const LineInput& in, LayerBuffer& layers);

// Paints a background in front of everything painted so far where its pixel is opaque and, when mask is not
// null, the window mask has `bit`.
void paint_background(LayerBuffer& layers, const BgPixels& pixels, const uint8_t* mask, uint8_t bit);

// Paints the sprite pixels of priorities lowest to highest (inclusive) in front of everything painted so far.
void paint_sprites(LayerBuffer& layers, const ObjLine& obj, uint32_t lowest, uint32_t highest);

// Applies the colour effect to the two frontmost layers of every pixel and writes 240 RGB888 pixels; mask is
// null when no window is on.
void compose_row(const LineInput& in, const uint8_t* mask, const LayerBuffer& layers, bool semi_transparent_obj,
                 uint8_t* rgb_row);

}  // namespace gba::ppu
