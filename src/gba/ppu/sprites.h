// The sprite layer (OBJ) of one line and the OBJ window flags.
#pragma once

#include <cstdint>

#include "gba/ppu/layers.h"

namespace gba {
struct LineRenderCache;
}

namespace gba::ppu {

inline constexpr uint32_t kObjCount = 128;

// An OAM entry as the sprite layer reads it; the line cache keeps all of them while OAM stays as it is.
struct ObjEntry {
  int32_t x, y;
  int32_t width, height;          // of the texture
  int32_t box_width, box_height;  // twice the texture's for a double-size affine sprite
  int32_t first, last;            // the on-screen box columns, first to last - 1
  uint32_t tile;
  // The texture's addressing: its first tile's VRAM address, the bytes of one tile, of one texel row of a
  // tile, and from one row of tiles to the next under one-dimensional mapping (1,024 under two-dimensional).
  uint32_t texture_base, tile_bytes, texel_row_bytes, tile_row_bytes_1d;
  int32_t tiles;  // across the texture
  uint16_t tag;  // the bits of its layer words but the BLDCNT targets
  bool affine, colour256, hflip, vflip;
  uint8_t mode, group;
};

ObjEntry decode_obj(const uint8_t* entry);

// The sprite layer of a band of lines, drawn sprite by sprite for a frame drawn from memory that stays put: a
// sprite's setup and branches are then paid once for all its rows in the band. Rows lie one stride apart with
// the widest box of room on either side, shared by neighbouring rows (no one reads it).
inline constexpr int32_t kObjBandLines = 16;
inline constexpr int32_t kObjBandStride = kLineWidth + kObjPad;
inline constexpr int32_t kObjBandBytes = kObjPad + kObjBandLines * kObjBandStride;
struct ObjBand {
  uint8_t index[kObjBandBytes];  // bytes where high has no texel are never read; cleared once, when first drawn
  uint8_t high[kObjBandBytes];
  bool semi_transparent[kObjBandLines];
  int32_t first_line = -1;  // none drawn yet
  int32_t lines = 0;
  uint16_t dispcnt = 0, bldcnt = 0;  // the registers it was drawn with
};

// The OAM entries that show on the line as sets of OAM indices (bit i % 64 of word i / 64), only entries with a
// box column on screen: the drawn sprites (mode 0 or 1) by priority and the OBJ-window sprites. With a band the
// drawn sets are left empty: the band is drawn from the cache's sets.
struct ObjList {
  uint64_t drawn[4][2];
  uint64_t window[2];
  bool any_drawn;
  const ObjEntry* entries;      // the entries by OAM index, decoded at least where listed
  // With memory that stays put for the frame: the cache's line table and sets, and its band.
  const LineRenderCache* fixed;
  ObjBand* band;
  ObjEntry decoded[kObjCount];  // room for the listed entries when no cache holds them
};

// Finds the entries of the line, once for both the OBJ window and the sprite layer; through the cache when
// one is given.
void select_sprites(const LineInput& in, LineRenderCache* cache, ObjList& list);

// Sets obj_window[x] (240 flags, cleared here) wherever an OBJ-window sprite has an opaque texel on the line.
void build_obj_window(const LineInput& in, const ObjList& list, uint8_t* obj_window);

// Resolves the front-most opaque texel of the drawn sprites at every pixel of the line (lowest key wins).
void draw_sprites(const LineInput& in, const ObjList& list, ObjLine& obj);

}  // namespace gba::ppu
