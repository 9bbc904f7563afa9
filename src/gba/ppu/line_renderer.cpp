#include "gba/ppu/line_renderer.h"

#include <cstring>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/compose.h"
#include "gba/ppu/layers.h"
#include "gba/ppu/sprites.h"
#include "gba/ppu/windows.h"

namespace gba {

namespace {

// The palette's RGB888 words, or null while palette RAM differs from the copy: as with OAM, the table is
// built only once the palette stays put for a line, so a palette rewritten on every line costs no builds.
const uint32_t* palette_rgb(LineRenderCache* cache, const uint8_t* palette) {
  if (!cache) return nullptr;
  const VideoMemoryWrites* writes = cache->writes;
  const uint64_t* count = writes && writes->palette == palette ? &writes->palette_count : nullptr;
  if (cache->memory_fixed ||
      (cache->palette_copied && ppu::kept_copy_holds(cache->palette, palette, count, cache->palette_seen))) {
    if (!cache->rgb_built) ppu::build_rgb_table(palette, cache->rgb);
    cache->rgb_built = true;
    return cache->rgb;
  }
  std::memcpy(cache->palette, palette, sizeof cache->palette);
  ppu::kept_copy_taken(count, cache->palette_seen);
  cache->palette_copied = true;
  cache->rgb_built = false;
  return nullptr;
}

// The enabled backgrounds front to back with their tags, worked out again only when what decides them
// changes: the mode, the enable bits, the priorities and the backgrounds' BLDCNT targets.
uint32_t ordered_backgrounds(const ppu::LineInput& in, LineRenderCache* cache, ppu::BgLayer* bgs) {
  if (!cache) return ppu::line_backgrounds(in, bgs);
  // A whole frame drawn from memory as it stands keeps its registers too: the first line's order holds.
  if (cache->memory_fixed && cache->order_key != ~uint64_t{0}) {
    std::memcpy(bgs, cache->order, sizeof cache->order);
    return cache->order_count;
  }
  uint64_t key = in.dispcnt & 0x0F07u;
  for (uint32_t bg = 0; bg < 4; ++bg) key |= (in.reg(ppu::kRegBgCnt + 2 * bg) & 3u) << (16 + 2 * bg);
  key |= uint64_t{in.reg(ppu::kRegBldCnt) & 0x0F0Fu} << 32;
  if (key != cache->order_key) {
    cache->order_count = ppu::line_backgrounds(in, cache->order);
    cache->order_key = key;
  }
  std::memcpy(bgs, cache->order, sizeof cache->order);
  return cache->order_count;
}

}  // namespace

namespace ppu {

bool kept_copy_holds(const uint8_t* copy, const uint8_t* memory, const uint64_t* count, CountSeen& seen) {
  if (count && seen.count == count && seen.value == *count) return true;
  if (std::memcmp(copy, memory, 0x400) != 0) return false;
  kept_copy_taken(count, seen);
  return true;
}

}  // namespace ppu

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
  sprites.any_drawn = false;
  if (dispcnt & (ppu::kDispObj | ppu::kDispObjWin)) ppu::select_sprites(in, cache, sprites);

  // The window mask exists only while some window is on; null means everything is allowed everywhere.
  uint8_t mask_bytes[ppu::kLineWidth];
  const uint8_t* mask = nullptr;
  ppu::MaskBits window = ppu::kNoWindowBits;
  if (windows_on) {
    const uint64_t key = cache ? ppu::window_mask_key(in) : ppu::kNoWindowMaskKey;
    if (key != ppu::kNoWindowMaskKey && key == cache->window_key) {
      mask = cache->window_mask;
      window = cache->window_bits;
    } else {
      uint8_t* built = key != ppu::kNoWindowMaskKey ? cache->window_mask : mask_bytes;
      uint8_t obj_window[ppu::kLineWidth];
      ppu::build_obj_window(in, sprites, obj_window);
      ppu::build_window_mask(in, obj_window, built);
      mask = built;
      window = ppu::mask_bits(built);
      if (key != ppu::kNoWindowMaskKey) {
        cache->window_key = key;
        cache->window_bits = window;
      }
    }
  }
  const uint8_t shown = window.somewhere;

  ppu::ObjLine obj;
  obj.drawn = false;
  obj.semi_transparent = false;
  if ((shown & ppu::kMaskObj) && sprites.any_drawn) ppu::draw_sprites(in, sprites, obj);

  ppu::BgLayer bgs[4];
  uint32_t bg_count = 0;
  for (uint32_t i = 0, all = ordered_backgrounds(in, cache, bgs); i < all; ++i)
    if (shown & (1u << bgs[i].bg)) bgs[bg_count++] = bgs[i];
  if (bg_count == 0 && !obj.drawn) return ppu::compose_backdrop_row(in, mask, rgb_row);

  // Backgrounds are painted back to front; the sprites then go between them by priority.
  ppu::LayerBuffer layers;
  ppu::BgPixels pixels[ppu::kMaxBackgrounds];
  const ppu::BgPixels* back_to_front[ppu::kMaxBackgrounds];
  uint8_t bits[ppu::kMaxBackgrounds];
  // A background with no opaque pixel on the line is left out of the painting.
  uint32_t painted = 0;
  // Locals: the stores below may alias the cache.
  ppu::TextLineCache* const kept_lines = cache ? cache->text_lines : nullptr;
  ppu::TextBand* const bands = cache && cache->memory_fixed ? cache->text_bands : nullptr;
  ppu::BgPixels* drawn = pixels;
  for (uint32_t i = bg_count; i-- > 0;) {
    const ppu::BgLayer& bg = bgs[i];
    ppu::TextBand* band = bands ? &bands[bg.bg] : nullptr;
    if (!band || !ppu::take_band_line(in, bg, *band, *drawn)) {
      ppu::TextLineSlot* slot = kept_lines ? &kept_lines->slots[bg.bg][line] : nullptr;
      ppu::draw_background(in, bg, *drawn, layers.direct, slot, band);
    }
    if (!drawn->may_show) continue;
    back_to_front[painted] = drawn++;
    bits[painted++] = static_cast<uint8_t>(1u << bg.bg);
  }
  if (painted == 0 && !obj.drawn) return ppu::compose_backdrop_row(in, mask, rgb_row);
  ppu::paint_layers(in, back_to_front, painted, bits, obj, mask, window, layers);

  ppu::compose_row(in, layers, obj.semi_transparent, palette_rgb(cache, palette), rgb_row);
}

void ppu_render_frame(uint8_t* destination, uint16_t dispcnt, const uint8_t* io, const uint8_t* vram,
                      const uint8_t* oam, const uint8_t* palette) {
  // Memory does not change during the call: no copies to compare with, and the tables built on the first line.
  LineRenderCache cache;
  cache.memory_fixed = true;
  cache.bitmap_mode = (dispcnt & 7) >= 3;
  for (uint32_t line = 0; line < kPictureHeight; ++line)
    ppu_render_normal_line(line, dispcnt, io, vram, oam, palette, destination + line * kPictureRowBytes, &cache);
}

}  // namespace gba
