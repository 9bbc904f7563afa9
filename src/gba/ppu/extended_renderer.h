// The extended line renderer for pictures with margins around the 240 x 160 picture, and the process-wide
// hooks and switches it reads.
#pragma once

#include <cstdint>

// Margin tile provider of the text backgrounds: background number, guest x and y of a pixel outside the
// central 240 x 160, out map entry. 1: use the supplied entry; 2: use the background's own entry; anything
// else: the pixel stays transparent. Null: every margin pixel uses the background's own entry.
using MarginTileProvider = int (*)(int background, int x, int y, uint16_t* entry);
extern MarginTileProvider g_margin_tile_provider;
// Set while the game is off its overworld: no backgrounds or sprites in the side margins, and the margin
// rows stay black.
extern bool g_ws_pillarbox;
// The margin rows above and below the picture are drawn only while this is set, a tile provider is
// installed and pillarbox is off; otherwise they are black.
extern bool g_ppu_margin_extension;

namespace gba {

// Bilinear filtering of the affine backgrounds in the extended renderer.
extern bool g_ppu_affine_filter;

// The view the run shows, written whenever its margins are applied.
struct PpuViewGlobals {
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t extra_columns = 0;  // the larger of left and right
  uint32_t width = 240;
  bool extended = false;  // any margin is non-zero
};
extern PpuViewGlobals g_ppu_view;
void ppu_publish_view(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);

// The hooks and switches above, and the view globals, back to their start values.
void ppu_reset_view_hooks();

struct PpuMargins {
  uint32_t left = 0, right = 0, top = 0, bottom = 0;

  uint32_t width() const { return 240 + left + right; }
  uint32_t height() const { return 160 + top + bottom; }
};

// Draws row `line` (-top to 159 + bottom) of the picture widened by the margins into rgb_row, width() RGB888
// pixels; screen column i shows guest x = i - left. Registers as for the normal renderer: affine and bitmap
// backgrounds start the line at X + line x PB - left x PA and Y + line x PD - left x PC.
void ppu_render_extended_line(int32_t line, const PpuMargins& margins, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                              uint8_t* rgb_row);

// Every row, -top to 159 + bottom, into a packed width() x height() RGB888 picture.
void ppu_render_extended_frame(const PpuMargins& margins, uint8_t* destination, uint16_t dispcnt,
                               const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                               const uint8_t* palette);

}  // namespace gba
