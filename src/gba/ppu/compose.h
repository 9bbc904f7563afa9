// Composition of a line: the two frontmost layers of every pixel, the colour effects of BLDCNT, BLDALPHA and
// BLDY, and the RGB888 output.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

struct BgPixels;

inline constexpr uint32_t kMaxBackgrounds = 4;

// The window bits set on every pixel of a line's mask, and those set on some pixel.
struct MaskBits {
  uint8_t everywhere, somewhere;
};
MaskBits mask_bits(const uint8_t* mask);
inline constexpr MaskBits kNoWindowBits{kMaskAll, kMaskAll};

// Fills the layer buffer: the backdrop (BG palette entry 0), then the `count` backgrounds bgs[0] (backmost)
// to bgs[count - 1], each where its pixel is opaque and the window mask has its bit (bits[i]; mask null when
// no window is on; `window` is the mask's mask_bits, kNoWindowBits without one), and the sprite layer slotted
// in among them: a sprite of priority p is in front of every background of priority p or lower.
void paint_layers(const LineInput& in, const BgPixels* const* bgs, uint32_t count, const uint8_t* bits,
                  const ObjLine& obj, const uint8_t* mask, MaskBits window, LayerBuffer& layers);

// Sets the run bits and the top entries of a layer buffer from its words, as painting does for the line.
void mark_effect_runs(const LineInput& in, LayerBuffer& layers);

inline constexpr uint32_t kPaletteEntries = 512;

// The RGB888 word (low 24 bits) of every palette RAM entry, BG then OBJ.
void build_rgb_table(const uint8_t* palette, uint32_t* rgb);

// Applies the colour effect to the two frontmost layers of every pixel and writes 240 RGB888 pixels. rgb, when
// given, is the palette's table from build_rgb_table.
void compose_row(const LineInput& in, const LayerBuffer& layers, bool semi_transparent_obj, const uint32_t* rgb,
                 uint8_t* rgb_row);

// compose_row for a line on which only the backdrop shows: the same pixels without a layer buffer.
void compose_backdrop_row(const LineInput& in, const uint8_t* mask, uint8_t* rgb_row);

}  // namespace gba::ppu
