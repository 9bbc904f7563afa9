#include "gba/ppu/compose.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/tile_rows.h"

namespace gba::ppu {

namespace {

// Selections as masks rather than branches, so the pixel loops run on vector lanes.
inline uint16_t all_ones_if(bool condition) { return static_cast<uint16_t>(0u - static_cast<uint32_t>(condition)); }
inline uint16_t pick(uint16_t mask, uint32_t if_set, uint32_t if_clear) {
  return static_cast<uint16_t>((if_set & mask) | (if_clear & ~static_cast<uint32_t>(mask)));
}

enum BlendMode : uint32_t { kBlendNone = 0, kBlendAlpha = 1, kBlendBrighten = 2, kBlendDarken = 3 };

struct EffectRegs {
  uint32_t mode, eva, evb, evy;
};

uint32_t coefficient(uint32_t value) { return std::min(value & 31u, 16u); }

EffectRegs effect_regs(const LineInput& in) {
  const uint16_t alpha = in.reg(kRegBldAlpha);
  return {(in.reg(kRegBldCnt) >> 6) & 3u, coefficient(alpha), coefficient(alpha >> 8), coefficient(in.reg(kRegBldY))};
}

// Colour channels as the effects work them: red and blue at 5 bits, green at 6 bits with bit 15 of the colour
// as its low bit.
inline uint32_t red(uint32_t colour) { return colour & 31u; }
inline uint32_t green6(uint32_t colour) { return ((colour >> 4) & 62u) | (colour >> 15); }
inline uint32_t blue(uint32_t colour) { return (colour >> 10) & 31u; }
inline uint32_t join(uint32_t r, uint32_t g6, uint32_t b) { return r | ((g6 >> 1) << 5) | (b << 10); }

inline uint32_t blend_channel(uint32_t top, uint32_t under, uint32_t eva, uint32_t evb, uint32_t maximum) {
  return std::min(maximum, (top * eva + under * evb + 8) >> 4);
}

inline uint32_t alpha_blend(uint32_t top, uint32_t under, const EffectRegs& fx) {
  return join(blend_channel(red(top), red(under), fx.eva, fx.evb, 31),
              blend_channel(green6(top), green6(under), fx.eva, fx.evb, 63),
              blend_channel(blue(top), blue(under), fx.eva, fx.evb, 31));
}

inline uint32_t brighten_channel(uint32_t c, uint32_t evy, uint32_t maximum) {
  return c + (((maximum - c) * evy + 8) >> 4);
}
// Darkening rounds with 7, not 8, so a channel of 1 survives half darkness.
inline uint32_t darken_channel(uint32_t c, uint32_t evy) { return c - ((c * evy + 7) >> 4); }

inline uint32_t brighten(uint32_t colour, uint32_t evy) {
  return join(brighten_channel(red(colour), evy, 31), brighten_channel(green6(colour), evy, 63),
              brighten_channel(blue(colour), evy, 31));
}

inline uint32_t darken(uint32_t colour, uint32_t evy) {
  return join(darken_channel(red(colour), evy), darken_channel(green6(colour), evy),
              darken_channel(blue(colour), evy));
}

// The colours of the two frontmost layers (under only when `both`): palette entries, or the bitmap's own
// colours.
void lookup_colours(const LineInput& in, const LayerBuffer& layers, bool both, uint16_t* top_colours,
                    uint16_t* under_colours) {
  const uint8_t* palette = in.palette;
  if (both) {
    for (int x = 0; x < kLineWidth; ++x) {
      top_colours[x] = load16(palette + 2 * (layers.top[x] & kWordEntry));
      under_colours[x] = load16(palette + 2 * (layers.under[x] & kWordEntry));
    }
  } else {
    for (int x = 0; x < kLineWidth; ++x) top_colours[x] = load16(palette + 2 * (layers.top[x] & kWordEntry));
  }
  if (!layers.has_direct) return;
  for (int x = 0; x < kLineWidth; ++x) {
    top_colours[x] = pick(all_ones_if(layers.top[x] & kWordDirect), layers.direct[x], top_colours[x]);
    if (both) under_colours[x] = pick(all_ones_if(layers.under[x] & kWordDirect), layers.direct[x], under_colours[x]);
  }
}

// The effect of every pixel of the line, for one BLDCNT mode; colours holds the top layer's colours and
// becomes the result. Only one sprite pixel per x reaches composition, so top and under are never both sprites.
template <uint32_t kMode>
void apply_effects(const EffectRegs& fx, const uint8_t* mask, const LayerBuffer& layers, const uint16_t* under_colours,
                   uint16_t* colours) {
  const uint16_t brightness = all_ones_if(fx.evy != 0);
  for (int x = 0; x < kLineWidth; ++x) {
    const uint32_t top = layers.top[x], under = layers.under[x];
    const uint32_t colour = colours[x];
    const uint16_t first = all_ones_if(top & kWordFirstTarget) & all_ones_if(mask[x] & kMaskEffects);
    uint16_t alpha = first & all_ones_if(under & kWordSecondTarget);
    if constexpr (kMode != kBlendAlpha) alpha &= all_ones_if(top & kWordSemiTransparent);
    uint32_t result = colour;
    if constexpr (kMode == kBlendBrighten) result = pick(first & brightness, brighten(colour, fx.evy), result);
    if constexpr (kMode == kBlendDarken) result = pick(first & brightness, darken(colour, fx.evy), result);
    colours[x] = pick(alpha, alpha_blend(colour, under_colours[x], fx), result);
  }
}

// Widens the three channels at once into the low 24 bits of a word.
inline uint32_t rgb_word(uint32_t colour) {
  const uint32_t spread = (colour & 31u) | ((colour & 0x3E0u) << 3) | ((colour & 0x7C00u) << 6);
  return (spread << 3) | ((spread >> 2) & 0x070707u);
}

void write_rgb_row(const uint16_t* colours, uint8_t* rgb_row) {
  uint32_t words[kLineWidth];
  for (int x = 0; x < kLineWidth; ++x) words[x] = rgb_word(colours[x]);
  // Four bytes a pixel: the fourth is overwritten by the next pixel, except at the row's end.
  for (int x = 0; x + 1 < kLineWidth; ++x) row_store32(rgb_row + 3 * x, words[x]);
  bgr555_to_rgb888(colours[kLineWidth - 1], rgb_row + 3 * (kLineWidth - 1));
}

// Puts an opaque pixel (take all ones) in front, pushing the front word down.
inline void push(LayerBuffer& layers, int x, uint16_t take, uint16_t word) {
  const uint16_t top = layers.top[x];
  layers.under[x] = pick(take, top, layers.under[x]);
  layers.top[x] = pick(take, word, top);
}
inline uint16_t sprite_take(uint16_t word, uint16_t lowest, uint16_t highest) {
  const uint16_t priority = static_cast<uint16_t>(word >> kWordPriorityShift);
  return all_ones_if(word != 0) & all_ones_if(priority >= lowest) & all_ones_if(priority <= highest);
}

template <bool kTagPerPixel, bool kMask>
void paint_background_row(LayerBuffer& layers, const BgPixels& pixels, const uint8_t* mask, uint8_t bit) {
  const uint8_t* index = pixels.index + pixels.start;
  const uint16_t* tag = pixels.tag + pixels.start;
  const uint16_t line_tag = pixels.line_tag;
  for (int x = 0; x < kLineWidth; ++x) {
    uint16_t take = all_ones_if(index[x] != 0);
    if constexpr (kMask) take &= all_ones_if(mask[x] & bit);
    push(layers, x, take, static_cast<uint16_t>(index[x] | (kTagPerPixel ? tag[x] : line_tag)));
  }
}

}  // namespace

void clear_layers(const LineInput& in, LayerBuffer& layers) {
  // Palette entry 0 is the backdrop colour.
  const uint16_t backdrop = layer_tag(in.reg(kRegBldCnt), kLayerBackdrop);
  std::fill(std::begin(layers.top), std::end(layers.top), backdrop);
  std::fill(std::begin(layers.under), std::end(layers.under), uint16_t{0});
  layers.has_direct = false;
}

void paint_background(LayerBuffer& layers, const BgPixels& pixels, const uint8_t* mask, uint8_t bit) {
  if (pixels.line_tag & kWordDirect) layers.has_direct = true;
  if (pixels.tag_per_pixel)
    return mask ? paint_background_row<true, true>(layers, pixels, mask, bit)
                : paint_background_row<true, false>(layers, pixels, mask, bit);
  return mask ? paint_background_row<false, true>(layers, pixels, mask, bit)
              : paint_background_row<false, false>(layers, pixels, mask, bit);
}

void paint_sprites(LayerBuffer& layers, const ObjLine& obj, uint32_t lowest, uint32_t highest) {
  const uint16_t low = static_cast<uint16_t>(lowest), high = static_cast<uint16_t>(highest);
  for (int x = 0; x < kLineWidth; ++x) push(layers, x, sprite_take(obj.word[x], low, high), obj.word[x]);
}

void compose_row(const LineInput& in, const uint8_t* mask, const LayerBuffer& layers, bool semi_transparent_obj,
                 uint8_t* rgb_row) {
  const EffectRegs fx = effect_regs(in);
  // Most lines take no effect: neither an effect mode nor a semi-transparent sprite.
  const bool effects = fx.mode == kBlendAlpha || semi_transparent_obj || (fx.mode != kBlendNone && fx.evy != 0);
  uint16_t colours[kLineWidth];
  uint16_t under_colours[kLineWidth];
  lookup_colours(in, layers, effects, colours, under_colours);
  if (effects) {
    uint8_t allow_all[kLineWidth];
    if (!mask) {
      std::memset(allow_all, kMaskAll, sizeof allow_all);
      mask = allow_all;
    }
    switch (fx.mode) {
      case kBlendNone:
        apply_effects<kBlendNone>(fx, mask, layers, under_colours, colours);
        break;
      case kBlendAlpha:
        apply_effects<kBlendAlpha>(fx, mask, layers, under_colours, colours);
        break;
      case kBlendBrighten:
        apply_effects<kBlendBrighten>(fx, mask, layers, under_colours, colours);
        break;
      default:
        apply_effects<kBlendDarken>(fx, mask, layers, under_colours, colours);
        break;
    }
  }
  write_rgb_row(colours, rgb_row);
}

}  // namespace gba::ppu
