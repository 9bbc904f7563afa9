// Per-pixel window masks of a line: which layers and whether colour effects may appear at each pixel.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// obj_window holds the OBJ window flags of the line (used only when DISPCNT bit 15 is set).
void build_window_mask(const LineInput& in, const uint8_t* obj_window, uint8_t* mask);

// What the mask of a line with windows on is made from, where no OBJ window is on: lines of one key have the
// same mask. kNoWindowMaskKey with the OBJ window on, whose mask follows the sprites.
inline constexpr uint64_t kNoWindowMaskKey = ~uint64_t{0};
uint64_t window_mask_key(const LineInput& in);

}  // namespace gba::ppu
