#include "gba/ppu/line_renderer.h"

#include <cstring>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/compose.h"
#include "gba/ppu/layers.h"
#include "gba/ppu/sprites.h"
#include "gba/ppu/windows.h"

namespace gba {

void ppu_render_normal_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette, uint8_t* rgb_row) {
  if (line >= kPictureHeight) return;
  if (dispcnt & ppu::kDispForcedBlank) {
    std::memset(rgb_row, 0xFF, kPictureRowBytes);
    return;
  }
  const ppu::LineInput in{line, dispcnt, io, vram, oam, palette};
  uint8_t obj_window[ppu::kLineWidth];
  uint8_t mask[ppu::kLineWidth];
  ppu::BgLines bgs;
  ppu::ObjLine obj;
  ppu::build_obj_window(in, obj_window);
  ppu::build_window_mask(in, obj_window, mask);
  ppu::draw_backgrounds(in, mask, bgs);
  ppu::draw_sprites(in, mask, obj);
  ppu::compose_row(in, mask, bgs, obj, rgb_row);
}

void ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette) {
  for (uint32_t line = 0; line < kPictureHeight; ++line)
    ppu_render_normal_line(line, dispcnt, io, vram, oam, palette, destination + line * kPictureRowBytes);
}

}  // namespace gba
