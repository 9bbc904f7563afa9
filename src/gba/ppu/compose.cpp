#include "gba/ppu/compose.h"

#include <algorithm>
#include <cstring>

namespace gba::ppu {

namespace {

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
struct Channels {
  uint32_t r, g6, b;
};

inline Channels split(uint16_t colour) {
  return {colour & 31u, (((colour >> 5) & 31u) << 1) | (colour >> 15), (colour >> 10) & 31u};
}

inline uint16_t join(Channels c) { return static_cast<uint16_t>(c.r | ((c.g6 >> 1) << 5) | (c.b << 10)); }

inline uint32_t blend_channel(uint32_t top, uint32_t under, uint32_t eva, uint32_t evb, uint32_t maximum) {
  return std::min(maximum, (top * eva + under * evb + 8) >> 4);
}

uint16_t alpha_blend(uint16_t top, uint16_t under, uint32_t eva, uint32_t evb) {
  const Channels t = split(top), u = split(under);
  return join({blend_channel(t.r, u.r, eva, evb, 31), blend_channel(t.g6, u.g6, eva, evb, 63),
               blend_channel(t.b, u.b, eva, evb, 31)});
}

inline uint32_t brighten_channel(uint32_t c, uint32_t evy, uint32_t maximum) {
  return c + (((maximum - c) * evy + 8) >> 4);
}
// Darkening rounds with 7, not 8, so a channel of 1 survives half darkness.
inline uint32_t darken_channel(uint32_t c, uint32_t evy) { return c - ((c * evy + 7) >> 4); }

uint16_t brighten(uint16_t colour, uint32_t evy) {
  const Channels c = split(colour);
  return join({brighten_channel(c.r, evy, 31), brighten_channel(c.g6, evy, 63), brighten_channel(c.b, evy, 31)});
}

uint16_t darken(uint16_t colour, uint32_t evy) {
  const Channels c = split(colour);
  return join({darken_channel(c.r, evy), darken_channel(c.g6, evy), darken_channel(c.b, evy)});
}

// The effect of one pixel; top's first-target flag already includes the window's colour-effect bit. Only one
// sprite pixel per x reaches composition, so top and under are never both sprites.
uint16_t apply_colour_effect(uint32_t top, uint32_t under, const EffectRegs& fx) {
  const bool first = top & kPixelFirstTarget;
  const bool alpha = fx.mode == kBlendAlpha || (top & kPixelSemiTransparent);
  if (alpha && first && (under & kPixelSecondTarget))
    return alpha_blend(pixel_colour(top), pixel_colour(under), fx.eva, fx.evb);
  if (first && fx.evy != 0 && fx.mode == kBlendBrighten) return brighten(pixel_colour(top), fx.evy);
  if (first && fx.evy != 0 && fx.mode == kBlendDarken) return darken(pixel_colour(top), fx.evy);
  return pixel_colour(top);
}

// The two frontmost layers of one pixel: layers arrive front to back, the first drawn one becomes top and the
// next one under; the backdrop is behind every drawn layer.
struct FrontPair {
  uint32_t top = 0;
  uint32_t under = 0;

  // True once both are found.
  bool take(uint32_t pixel) {
    if (top == 0) {
      top = pixel;
      return false;
    }
    under = pixel;
    return true;
  }
};

inline FrontPair front_pair(const BgLines& bgs, const ObjLine& obj, int x, uint32_t backdrop) {
  FrontPair pair;
  int32_t obj_key_at = obj.key[x];
  for (uint32_t i = 0; i < bgs.count; ++i) {
    const BgLine& line = bgs.line[i];
    if (obj_key_at < line.key) {
      if (pair.take(obj.pixel[x])) return pair;
      obj_key_at = kKeyEmpty;
    }
    const uint32_t p = line.pixel[x];
    if (p && pair.take(p)) return pair;
  }
  if (obj_key_at != kKeyEmpty && pair.take(obj.pixel[x])) return pair;
  pair.take(backdrop);
  return pair;
}

// Widens the three channels at once; except at the row's last pixel the fourth byte written is overwritten by
// the next pixel.
inline void write_rgb(uint16_t colour, uint8_t* rgb, bool room_for_word) {
  const uint32_t spread = (colour & 31u) | ((colour & 0x3E0u) << 3) | ((colour & 0x7C00u) << 6);
  const uint32_t word = (spread << 3) | ((spread >> 2) & 0x070707u);
  if (!room_for_word) {
    bgr555_to_rgb888(colour, rgb);
    return;
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), 0};
  std::memcpy(rgb, bytes, 4);
}

}  // namespace

void compose_row(const LineInput& in, const uint8_t* mask, const BgLines& bgs, const ObjLine& obj,
                 uint8_t* rgb_row) {
  const EffectRegs fx = effect_regs(in);
  const uint32_t backdrop = layer_tag(in.reg(kRegBldCnt), kLayerBackdrop) | in.bg_colour(0);
  for (int x = 0; x < kLineWidth; ++x) {
    const FrontPair pair = front_pair(bgs, obj, x, backdrop);
    uint32_t top = pair.top;
    if (!(mask[x] & kMaskEffects)) top &= ~kPixelFirstTarget;
    // Most pixels take no effect: neither an effect mode nor a semi-transparent sprite in front.
    const uint16_t colour = (fx.mode == kBlendNone && !(top & kPixelSemiTransparent))
                                ? pixel_colour(top)
                                : apply_colour_effect(top, pair.under, fx);
    write_rgb(colour, rgb_row + 3 * x, x + 1 < kLineWidth);
  }
}

}  // namespace gba::ppu
