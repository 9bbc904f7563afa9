// The normal 240 x 160 line renderer: window masks, backgrounds, sprites, colour effects, RGB888 output.
#pragma once

#include <cstdint>

#include "gba/memory_writes.h"
#include "gba/ppu/backgrounds.h"
#include "gba/ppu/compose.h"
#include "gba/ppu/sprites.h"
#include "gba/ppu/windows.h"

namespace gba {

inline constexpr uint32_t kPictureWidth = 240;
inline constexpr uint32_t kPictureHeight = 160;
inline constexpr uint32_t kPictureRowBytes = kPictureWidth * 3;

// What the renderer keeps from line to line: the OAM entries decoded and which of them can show on which
// line, worked out for the OAM bytes copied here, and the palette's RGB888 words. A line compares OAM and
// palette RAM with the copies, so any change, however it was made, is seen; a cache marked memory_fixed skips
// that, and so does a line drawn from memory whose owner counts its writes, while the count stands still
// (there a change made without counting it goes unseen).
struct LineRenderCache {
  uint8_t oam[0x400];
  uint64_t sprite_lines[kPictureHeight][2];  // bit i: entry i's box covers the line
  ppu::ObjEntry entries[ppu::kObjCount];
  // The entries with a box column on screen, by what they are: drawn, by priority, or OBJ window.
  uint64_t drawn_sets[4][2];
  uint64_t drawn_any[2];  // the four drawn sets together
  uint64_t window_set[2];
  // Palette RAM as last seen and, once it stayed so for a line, the RGB888 word of every entry.
  uint8_t palette[0x400];
  uint32_t rgb[512];
  bool palette_copied = false;
  bool rgb_built = false;
  bool oam_copied = false;
  bool lines_built = false;
  bool bitmap_mode = false;
  // OAM, palette RAM and the registers do not change while the cache is in use (one whole frame drawn from
  // memory as it stands): nothing is copied or compared, and the tables and the background order stay built.
  bool memory_fixed = false;
  // The owner's write counts, when it keeps them (null: every line compares), and where they stood when
  // the copies above were last known to match.
  const VideoMemoryWrites* writes = nullptr;
  CountSeen oam_seen;
  CountSeen palette_seen;
  // The sprite layer of the lines around the current one, drawn together while memory is fixed.
  ppu::ObjBand obj_band;
  // And the text backgrounds' lines of the current row of tiles, per background.
  ppu::TextBand text_bands[4];
  // Text background lines as last drawn, when the owner keeps them from frame to frame.
  ppu::TextLineCache* text_lines = nullptr;
  // The line's backgrounds in key order as last worked out, for the display mode, enable bits, BG priorities
  // and BLDCNT's BG target bits in order_key (all ones before the first line).
  uint64_t order_key = ~uint64_t{0};
  uint32_t order_count = 0;
  ppu::BgLayer order[4];
  // The window mask as last built, for the registers and window lines in window_key (ppu::window_mask_key),
  // and its bits set everywhere and somewhere.
  uint64_t window_key = ppu::kNoWindowMaskKey;
  uint8_t window_mask[ppu::kLineWidth];
  ppu::MaskBits window_bits{};
};

namespace ppu {

// Whether memory still holds the 1 KB copy kept of it: settled by `count` (the owner's write count of that
// memory, or null) while it stands where `seen` last saw it, else by comparing the bytes; a compare that
// finds them equal sees the count.
bool kept_copy_holds(const uint8_t* copy, const uint8_t* memory, const uint64_t* count, CountSeen& seen);
// After the copy was taken afresh.
inline void kept_copy_taken(const uint64_t* count, CountSeen& seen) { seen = {count, count ? *count : 0}; }

}  // namespace ppu

// Draws picture line `line` (0-159; other lines draw nothing) into rgb_row, 240 RGB888 pixels. io holds at
// least the register bytes 0x000-0x05F, with BGxX/BGxY carrying the reference point the line starts from
// less line x PB (PD); vram is 96 KB, oam and palette 1 KB each. The cache, when given, saves the sprite
// search of lines whose OAM is as before.
void ppu_render_normal_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette, uint8_t* rgb_row,
                            LineRenderCache* cache = nullptr);

// Draws a whole packed 240 x 160 RGB888 picture (115,200 bytes) from the registers as they stand, so affine
// backgrounds start each line at register + line x PB (PD); no reference latch is involved.
void ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette);

}  // namespace gba
