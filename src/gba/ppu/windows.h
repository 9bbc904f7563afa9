// Per-pixel window masks of a line: which layers and whether colour effects may appear at each pixel.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// obj_window holds the OBJ window flags of the line (used only when DISPCNT bit 15 is set).
void build_window_mask(const LineInput& in, const uint8_t* obj_window, uint8_t* mask);

}  // namespace gba::ppu
