#include "gba/ppu/line_renderer.h"

#include <cstring>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/compose.h"
#include "gba/ppu/layers.h"
#include "gba/ppu/sprites.h"
#include "gba/ppu/windows.h"

namespace gba {

namespace {

// The window bits that are set somewhere on the line: a layer whose bit is clear everywhere is not drawn.
uint8_t bits_shown(const uint8_t* mask) {
  uint8_t bits = 0;
  for (int x = 0; x < ppu::kLineWidth; ++x) bits |= mask[x];
  return bits;
}

}  // namespace

void ppu_render_normal_line(uint32_t line, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                            const uint8_t* oam, const uint8_t* palette, uint8_t* rgb_row, LineRenderCache* cache) {
  if (line >= kPictureHeight) return;
  if (dispcnt & ppu::kDispForcedBlank) {
    std::memset(rgb_row, 0xFF, kPictureRowBytes);
    return;
  }
  const ppu::LineInput in{line, dispcnt, io, vram, oam, palette};
  const bool windows_on = dispcnt & (ppu::kDispWin0 | ppu::kDispWin1 | ppu::kDispObjWin);

  ppu::ObjList sprites;
  sprites.count = 0;
  if (dispcnt & (ppu::kDispObj | ppu::kDispObjWin)) ppu::select_sprites(in, cache, sprites);

  // The window mask exists only while some window is on; null means everything is allowed everywhere.
  uint8_t mask_bytes[ppu::kLineWidth];
  const uint8_t* mask = nullptr;
  uint8_t shown = ppu::kMaskAll;
  if (windows_on) {
    uint8_t obj_window[ppu::kLineWidth];
    ppu::build_obj_window(in, sprites, obj_window);
    ppu::build_window_mask(in, obj_window, mask_bytes);
    mask = mask_bytes;
    shown = bits_shown(mask_bytes);
  }

  ppu::ObjLine obj;
  obj.priorities = 0;
  obj.semi_transparent = false;
  if (shown & ppu::kMaskObj) ppu::draw_sprites(in, sprites, mask, obj);

  // Painted back to front. A sprite of priority p is in front of a background of priority q exactly when
  // p <= q, so the sprites behind a background are painted just before it.
  ppu::LayerBuffer layers;
  ppu::clear_layers(in, layers);
  ppu::BgLayer bgs[4];
  const uint32_t bg_count = ppu::line_backgrounds(in, bgs);
  uint32_t sprites_left = 3;  // the sprite priorities 0 to sprites_left are not painted yet
  ppu::BgPixels pixels;
  for (uint32_t i = bg_count; i-- > 0;) {
    const ppu::BgLayer& bg = bgs[i];
    const uint8_t bit = static_cast<uint8_t>(1u << bg.bg);
    if (!(shown & bit)) continue;
    const uint32_t priority = static_cast<uint32_t>(bg.key) >> 8;
    if (priority < sprites_left) {
      const uint32_t behind = (2u << sprites_left) - (2u << priority);
      if (obj.priorities & behind) ppu::paint_sprites(layers, obj, priority + 1, sprites_left);
      sprites_left = priority;
    }
    ppu::draw_background(in, bg, pixels, layers.direct);
    ppu::paint_background(layers, pixels, mask, bit);
  }
  if (obj.priorities & ((2u << sprites_left) - 1)) ppu::paint_sprites(layers, obj, 0, sprites_left);

  ppu::compose_row(in, mask, layers, obj.semi_transparent, rgb_row);
}

void ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette) {
  LineRenderCache cache;
  for (uint32_t line = 0; line < kPictureHeight; ++line)
    ppu_render_normal_line(line, dispcnt, io, vram, oam, palette, destination + line * kPictureRowBytes, &cache);
}

}  // namespace gba
