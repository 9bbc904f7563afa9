// The sprite layer (OBJ) of one line and the OBJ window flags.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"
#include "gba/ppu/line_renderer.h"

namespace gba::ppu {

// The OAM entries that can show on the line: usable in the display mode, box covering the line; ascending.
struct ObjList {
  uint32_t count;
  uint8_t index[128];
};

// Finds the entries of the line, once for both the OBJ window and the sprite layer; through the cache when
// one is given.
void select_sprites(const LineInput& in, LineRenderCache* cache, ObjList& list);

// Sets obj_window[x] (240 flags, cleared here) wherever an OBJ-window sprite has an opaque texel on the line.
void build_obj_window(const LineInput& in, const ObjList& list, uint8_t* obj_window);

// Resolves the front-most opaque texel of the drawn sprites at every pixel of the line (lowest key wins),
// keeping it where the window mask allows sprites; mask is null when no window is on.
void draw_sprites(const LineInput& in, const ObjList& list, const uint8_t* mask, ObjLine& obj);

}  // namespace gba::ppu
