// The sprite layer (OBJ) of one line and the OBJ window flags.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba::ppu {

// Sets obj_window[x] (240 flags, cleared here) wherever an OBJ-window sprite has an opaque texel on the line.
void build_obj_window(const LineInput& in, uint8_t* obj_window);

// Resolves the front-most opaque texel of the drawn sprites at every pixel of the line (lowest key wins),
// keeping it where the window mask allows sprites.
void draw_sprites(const LineInput& in, const uint8_t* mask, ObjLine& obj);

}  // namespace gba::ppu
