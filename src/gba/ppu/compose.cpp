#include "gba/ppu/compose.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gba/ppu/backgrounds.h"
#include "gba/ppu/tile_rows.h"

namespace gba::ppu {

namespace {

// Selections as masks rather than branches, so the pixel loops run on vector lanes.
inline uint16_t all_ones_if(bool condition) { return static_cast<uint16_t>(0u - static_cast<uint32_t>(condition)); }
// All ones where a word has one flag: the flag moved to the sign bit and spread, two vector instructions.
inline uint16_t all_ones_where(uint16_t word, uint16_t flag) {
  const uint32_t bit = static_cast<uint32_t>(std::countr_zero(flag));
  return static_cast<uint16_t>(static_cast<int16_t>(word << (15 - bit)) >> 15);
}
inline uint16_t pick(uint16_t mask, uint32_t if_set, uint32_t if_clear) {
  return static_cast<uint16_t>((if_set & mask) | (if_clear & ~static_cast<uint32_t>(mask)));
}

enum BlendMode : uint32_t { kBlendNone = 0, kBlendAlpha = 1, kBlendBrighten = 2, kBlendDarken = 3 };

struct EffectRegs {
  uint32_t mode;
  uint16_t eva, evb, evy;
};

uint16_t coefficient(uint32_t value) { return static_cast<uint16_t>(std::min(value & 31u, 16u)); }

EffectRegs effect_regs(const LineInput& in) {
  const uint16_t alpha = in.reg(kRegBldAlpha);
  return {(in.reg(kRegBldCnt) >> 6) & 3u, coefficient(alpha), coefficient(alpha >> 8), coefficient(in.reg(kRegBldY))};
}

// The line brightens or darkens its first targets; else only alpha blending, of the BLDCNT mode or of a
// semi-transparent sprite, can change a pixel.
bool brightness_effect(const EffectRegs& fx) {
  return (fx.mode == kBlendBrighten || fx.mode == kBlendDarken) && fx.evy != 0;
}

// The effect arithmetic stays within 16 bits (at most 2 x 63 x 16 + 8) and is written so, which lets the
// vectoriser use 16-bit lanes.
using u16 = uint16_t;

// Colour channels as the effects work them: red and blue at 5 bits, green at 6 bits with bit 15 of the colour
// as its low bit.
inline u16 red(u16 colour) { return colour & 31u; }
inline u16 green6(u16 colour) { return static_cast<u16>(((colour >> 4) & 62u) | (colour >> 15)); }
inline u16 blue(u16 colour) { return (colour >> 10) & 31u; }
inline u16 join(u16 r, u16 g6, u16 b) { return static_cast<u16>(r | ((g6 >> 1) << 5) | (b << 10)); }

inline u16 blend_channel(u16 top, u16 under, u16 eva, u16 evb, int16_t maximum) {
  // Signed: the sums are small, and SSE2 has a signed 16-bit minimum only.
  const int16_t sum = static_cast<int16_t>(top * eva + under * evb + 8);
  const int16_t blended = static_cast<int16_t>(sum >> 4);
  return static_cast<u16>(blended < maximum ? blended : maximum);
}

inline u16 alpha_blend(u16 top, u16 under, const EffectRegs& fx) {
  return join(blend_channel(red(top), red(under), fx.eva, fx.evb, 31),
              blend_channel(green6(top), green6(under), fx.eva, fx.evb, 63),
              blend_channel(blue(top), blue(under), fx.eva, fx.evb, 31));
}

inline u16 brighten_channel(u16 c, u16 evy, u16 maximum) {
  const u16 sum = static_cast<u16>((maximum - c) * evy + 8);
  return static_cast<u16>(c + (sum >> 4));
}
// Darkening rounds with 7, not 8, so a channel of 1 survives half darkness.
inline u16 darken_channel(u16 c, u16 evy) {
  const u16 sum = static_cast<u16>(c * evy + 7);
  return static_cast<u16>(c - (sum >> 4));
}

inline u16 brighten(u16 colour, u16 evy) {
  return join(brighten_channel(red(colour), evy, 31), brighten_channel(green6(colour), evy, 63),
              brighten_channel(blue(colour), evy, 31));
}

inline u16 darken(u16 colour, u16 evy) {
  return join(darken_channel(red(colour), evy), darken_channel(green6(colour), evy),
              darken_channel(blue(colour), evy));
}

// Lets everything through, for lines without a window.
constexpr std::array<uint8_t, kLineWidth> kAllowAll = [] {
  std::array<uint8_t, kLineWidth> mask{};
  mask.fill(kMaskAll);
  return mask;
}();

// The colours of four layer words, read as one 64-bit word: entries straight from palette RAM, which the
// compiler turns into the fewest instructions per look-up and spares a copy of the palette on every line.
inline void lookup_four(const uint8_t* palette, const uint16_t* words, uint16_t* colours) {
  uint64_t packed;
  std::memcpy(&packed, words, 8);
  uint64_t looked_up = 0;
  for (uint32_t i = 0; i < 4; ++i)
    looked_up |= uint64_t{load16(palette + 2 * ((packed >> (16 * i)) & kWordEntry))} << (16 * i);
  std::memcpy(colours, &looked_up, 8);
}

// Whether any of the four pixels from x has a first-target top over a second-target under: only such a
// pixel can be alpha blended.
inline bool four_may_blend(const LayerBuffer& layers, int x) {
  constexpr uint64_t kLaneBits = 0x0001000100010001ull;
  uint64_t top, under;
  std::memcpy(&top, layers.top + x, 8);
  std::memcpy(&under, layers.under + x, 8);
  return (top >> std::countr_zero(kWordFirstTarget)) & (under >> std::countr_zero(kWordSecondTarget)) & kLaneBits;
}

// Composition works runs of kEffectRun pixels, each one vector of 16-bit lanes wide.
constexpr int kEffectRun = 16;

// The layer words of a run of kEffectRun pixels on 16-bit lanes (by reference: a 32-byte vector passed by
// value would change the ABI without AVX).
using RunLanes = uint16_t __attribute__((vector_size(32)));
static_assert(sizeof(RunLanes) == 2 * kEffectRun);
inline bool any_lane(const RunLanes& v) {
  using Quads4 = uint64_t __attribute__((vector_size(32)));
  const Quads4 q = reinterpret_cast<Quads4>(v);
  return (q[0] | q[1] | q[2] | q[3]) != 0;
}

// Whether any of the kEffectRun pixels from x has a first-target top over a second-target under.
inline bool run_may_blend(const LayerBuffer& layers, int x) {
  RunLanes top, under;
  std::memcpy(&top, layers.top + x, sizeof top);
  std::memcpy(&under, layers.under + x, sizeof under);
  static_assert(kWordSecondTarget == kWordFirstTarget << 1);
  return any_lane((top & kWordFirstTarget) & ((under & kWordSecondTarget) >> 1));
}

// The colours of the two frontmost layers (under only when `both`): palette entries, or the bitmap's own
// colours.
void lookup_colours(const LineInput& in, const LayerBuffer& layers, bool both, uint16_t* top_colours,
                    uint16_t* under_colours) {
  const uint8_t* palette = in.palette;
  if (both) {
    // Only alpha blending reads under colours: four pixels that cannot blend skip the look-ups.
    for (int x = 0; x < kLineWidth; x += 4) {
      lookup_four(palette, layers.top + x, top_colours + x);
      if (four_may_blend(layers, x))
        lookup_four(palette, layers.under + x, under_colours + x);
      else
        std::memset(under_colours + x, 0, 8);
    }
  } else {
    for (int x = 0; x < kLineWidth; x += 4) lookup_four(palette, layers.top + x, top_colours + x);
  }
  if (!layers.has_direct) return;
  for (int x = 0; x < kLineWidth; ++x) {
    top_colours[x] = pick(all_ones_where(layers.top[x], kWordDirect), layers.direct[x], top_colours[x]);
    if (both)
      under_colours[x] =
          pick(all_ones_where(layers.under[x], kWordDirect), layers.direct[x], under_colours[x]);
  }
}

// The effect of every pixel of the line; colours holds the top layer's colours and becomes the result.
// Brightening and darkening come here only with a non-zero BLDY; kAlpha says whether alpha blending can occur
// (BLDCNT mode 1, or a semi-transparent sprite), and only then are under_colours read. Only one sprite pixel
// per x reaches composition, so top and under are never both sprites.
// The pixels are taken in runs of kEffectRun, each one vector of 16-bit lanes wide.
template <uint32_t kMode, bool kAlpha>
inline void apply_effects_run(const EffectRegs& fx, const uint16_t* tops, const uint16_t* unders,
                              const uint16_t* under_colours, uint16_t* colours) {
  for (int i = 0; i < kEffectRun; ++i) {
    const uint16_t top = tops[i];
    const uint16_t colour = colours[i];
    const uint16_t first = all_ones_where(top, kWordFirstTarget);
    uint16_t result = colour;
    if constexpr (kMode == kBlendBrighten) result = pick(first, brighten(colour, fx.evy), result);
    if constexpr (kMode == kBlendDarken) result = pick(first, darken(colour, fx.evy), result);
    if constexpr (kAlpha) {
      uint16_t alpha = first & all_ones_where(unders[i], kWordSecondTarget);
      if constexpr (kMode != kBlendAlpha) alpha &= all_ones_where(top, kWordSemiTransparent);
      result = pick(alpha, alpha_blend(colour, under_colours[i], fx), result);
    }
    colours[i] = result;
  }
}

template <uint32_t kMode, bool kAlpha>
void apply_effects(const EffectRegs& fx, const LayerBuffer& layers, const uint16_t* under_colours,
                   uint16_t* colours) {
  // Without brightening or darkening a pixel changes only where it blends: runs of pixels that cannot are
  // passed over.
  static_assert(kLineWidth % kEffectRun == 0);
  for (int run = 0; run < kLineWidth; run += kEffectRun) {
    if constexpr (kMode == kBlendNone || kMode == kBlendAlpha) {
      if (!run_may_blend(layers, run)) continue;
    }
    apply_effects_run<kMode, kAlpha>(fx, layers.top + run, layers.under + run, under_colours + run, colours + run);
  }
}

// Widens the three channels at once into the low 24 bits of a word.
inline uint32_t rgb_word(uint32_t colour) {
  const uint32_t spread = (colour & 31u) | ((colour & 0x3E0u) << 3) | ((colour & 0x7C00u) << 6);
  return (spread << 3) | ((spread >> 2) & 0x070707u);
}

// Four pixels (the low 24 bits of four words) make three words of the row, stored exactly.
inline void store_rgb_twelve(uint8_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  row_store32(out, a | (b << 24));
  row_store32(out + 4, (b >> 8) | (c << 16));
  row_store32(out + 8, (c >> 16) | (d << 8));
}

void write_rgb_words(const uint32_t* words, uint8_t* rgb_row) {
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The low three bytes of each word picked out by one byte shuffle and stored whole: the four bytes past
    // the twelve are written over by the next four pixels. The last four pixels below, so no store runs past
    // the row.
    using Bytes = uint8_t __attribute__((vector_size(16)));
    for (; x < kLineWidth - 4; x += 4) {
      Bytes v;
      std::memcpy(&v, words + x, sizeof v);
      const Bytes packed = __builtin_shufflevector(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
      std::memcpy(rgb_row + 3 * x, &packed, sizeof packed);
    }
  }
  for (; x < kLineWidth; x += 4)
    store_rgb_twelve(rgb_row + 3 * x, words[x], words[x + 1], words[x + 2], words[x + 3]);
}

void write_rgb_row(const uint16_t* colours, uint8_t* rgb_row) {
  uint32_t words[kLineWidth];
  for (int x = 0; x < kLineWidth; ++x) words[x] = rgb_word(colours[x]);
  write_rgb_words(words, rgb_row);
}

// The layer words of sixteen pixels from two byte planes: palette index and high byte.
inline void store_words(uint16_t* words, Bytes16 index, Bytes16 high) {
  if constexpr (std::endian::native == std::endian::little) {
    const Bytes16 first = __builtin_shufflevector(index, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes16 second =
        __builtin_shufflevector(index, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(words, &first, sizeof first);
    std::memcpy(words + 8, &second, sizeof second);
  } else {
    for (int i = 0; i < 16; ++i) words[i] = static_cast<uint16_t>(index[i] | (high[i] << 8));
  }
}

// A bit for every byte lane with bit 7 set, lane 0 in bit 0.
inline uint32_t lane_signs(Bytes16 v) {
#if defined(__SSE2__)
  using Chars16 = char __attribute__((vector_size(16)));
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(v)));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(v[i] >> 7) << i;
  return bits;
#endif
}

// The pixels of a run that may take the line's effect, a bit each, from the high bytes of their top and under
// words; brightness holds all ones on a line that brightens or darkens. Each flag is moved to bit 7 of its
// byte by a 16-bit shift: within bits 7 down to the shift no bit crosses from one byte into the other.
inline uint16_t run_effects(Bytes16 top_high, Bytes16 under_high, Bytes16 brightness) {
  using Halves = uint16_t __attribute__((vector_size(16)));
  constexpr int kFirstShift = 7 - std::countr_zero(static_cast<uint32_t>(kWordFirstTarget >> 8));
  constexpr int kSecondShift = 7 - std::countr_zero(static_cast<uint32_t>(kWordSecondTarget >> 8));
  const Bytes16 first = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(top_high) << kFirstShift);
  const Bytes16 second = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(under_high) << kSecondShift);
  return static_cast<uint16_t>(lane_signs(first & (second | brightness)));
}

// The front two of the backdrop, kCount backgrounds (back to front) and the sprite layer at every pixel,
// sixteen pixels at a time on byte lanes: each layer word is worked as its palette index and its high byte,
// which holds the flags and the priority. A background's high byte is the same all along the line.
// kMasked: the window hides some painted background, or the sprites, somewhere on the line; else only its other
// bits need reading.
// kUnder: alpha blending can occur on the line; else nothing reads the under words, which are left 0.
template <uint32_t kCount, bool kSprites, bool kMasked, bool kUnder>
void paint_row(uint16_t backdrop, const BgPixels* const* bgs, const uint8_t* bits, const ObjLine& obj,
               const uint8_t* mask, bool brightness_line, LayerBuffer& layers) {
  constexpr uint8_t kHighPresent = kWordPresent >> 8;
  constexpr uint8_t kHighFirstTarget = kWordFirstTarget >> 8;
  constexpr uint8_t kHighPriority = 0xC0;
  const uint8_t* index[kCount > 0 ? kCount : 1];
  uint8_t high[kCount > 0 ? kCount : 1];
  for (uint32_t i = 0; i < kCount; ++i) {
    index[i] = bgs[i]->shown + bgs[i]->start;
    high[i] = static_cast<uint8_t>(bgs[i]->line_tag >> 8);
  }
  // Lane conditions straight from the comparisons, each selection one blend: a condition made into a byte
  // mask and tested again would cost a comparison more.
  Bytes16 bit_lanes[kCount > 0 ? kCount : 1];
  for (uint32_t i = 0; i < kCount; ++i) bit_lanes[i] = Bytes16{} + bits[i];
  // Locals: the stores to the layer buffer may alias the sprite line's fields.
  const uint8_t* const sprite_indices = obj.index();
  const uint8_t* const sprite_highs = obj.high();
  const Bytes16 zero{};
  const Bytes16 brightness = zero - static_cast<uint8_t>(brightness_line);
  static_assert(kLineWidth % 16 == 0 && kEffectRun == 16);
  uint16_t* run_marks = layers.effect_runs;
  for (int x = 0; x < kLineWidth; x += 16) {
    const Bytes16 allow = load_lanes<Bytes16>(mask + x);
    Bytes16 top_index = zero, top_high = zero + static_cast<uint8_t>(backdrop >> 8);
    Bytes16 under_index = zero, under_high = zero;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < kCount; ++i) {
      const Bytes16 v = load_lanes<Bytes16>(index[i] + x);
      auto hidden = v == 0;
      if constexpr (kMasked) hidden |= (allow & bit_lanes[i]) == 0;
      if constexpr (kUnder) {
        under_index = hidden ? under_index : top_index;
        under_high = hidden ? under_high : top_high;
      }
      // Over the backdrop (index 0) a transparent pixel's index is the one under it.
      top_index = (i == 0 && !kMasked) ? v : hidden ? top_index : v;
      top_high = hidden ? top_high : zero + high[i];
    }
    if constexpr (kSprites) {
      // A sprite is in front of every background of its priority or lower; under is empty only below the
      // backdrop, and a sprite is always in front of that. The window hides a sprite texel by its bit.
      const Bytes16 sprite_index = load_lanes<Bytes16>(sprite_indices + x);
      const Bytes16 sprite_high = load_lanes<Bytes16>(sprite_highs + x);
      const Bytes16 priority = sprite_high & kHighPriority;
      // Tested for the bit set: one compare, where testing for it clear and negating would be two.
      auto present = (sprite_high & kHighPresent) == kHighPresent;
      if constexpr (kMasked) present &= (allow & kMaskObj) == kMaskObj;
      const auto front = present & (priority <= (top_high & kHighPriority));
      if constexpr (kUnder) {
        const auto second = present & ~front & (priority <= (under_high & kHighPriority));
        under_index = front ? top_index : second ? sprite_index : under_index;
        under_high = front ? top_high : second ? sprite_high : under_high;
      }
      top_index = front ? sprite_index : top_index;
      top_high = front ? sprite_high : top_high;
    }
    // The window's colour-effect bit goes with the front word, the only one composition reads it from. The
    // 16-bit shift brings bits of the next byte only into bits 5-7, which the other bits set cover.
    static_assert(kMaskEffects >> 3 == kHighFirstTarget && kHighFirstTarget < 0x20);
    using Halves = uint16_t __attribute__((vector_size(16)));
    const Bytes16 effects = reinterpret_cast<Bytes16>(reinterpret_cast<Halves>(allow) >> 3);
    top_high &= effects | static_cast<uint8_t>(~kHighFirstTarget);
    store_words(layers.top + x, top_index, top_high);
    static_assert(kWordObjPalette == 1u << 8 && (kWordEntry >> 8) == 1);
    store_words(layers.top_entry + x, top_index, top_high & 1);
    store_words(layers.under + x, under_index, under_high);
    *run_marks++ = run_effects(top_high, under_high, brightness);
  }
}

template <uint32_t kCount, bool kUnder>
void paint_row(uint16_t backdrop, const BgPixels* const* bgs, const uint8_t* bits, const ObjLine& obj,
               const uint8_t* mask, bool masked, bool brightness_line, LayerBuffer& layers) {
  if (obj.drawn) {
    masked ? paint_row<kCount, true, true, kUnder>(backdrop, bgs, bits, obj, mask, brightness_line, layers)
           : paint_row<kCount, true, false, kUnder>(backdrop, bgs, bits, obj, mask, brightness_line, layers);
  } else {
    masked ? paint_row<kCount, false, true, kUnder>(backdrop, bgs, bits, obj, mask, brightness_line, layers)
           : paint_row<kCount, false, false, kUnder>(backdrop, bgs, bits, obj, mask, brightness_line, layers);
  }
}

template <uint32_t kCount>
void paint_row(uint16_t backdrop, const BgPixels* const* bgs, const uint8_t* bits, const ObjLine& obj,
               const uint8_t* mask, bool masked, bool under, bool brightness_line, LayerBuffer& layers) {
  under ? paint_row<kCount, true>(backdrop, bgs, bits, obj, mask, masked, brightness_line, layers)
        : paint_row<kCount, false>(backdrop, bgs, bits, obj, mask, masked, brightness_line, layers);
}

}  // namespace

MaskBits mask_bits(const uint8_t* mask) {
  uint64_t all = ~uint64_t{0}, any = 0;
  for (int x = 0; x < kLineWidth; x += 8) {
    uint64_t eight;
    std::memcpy(&eight, mask + x, sizeof eight);
    all &= eight;
    any |= eight;
  }
  all &= all >> 32;
  all &= all >> 16;
  all &= all >> 8;
  any |= any >> 32;
  any |= any >> 16;
  any |= any >> 8;
  return {static_cast<uint8_t>(all), static_cast<uint8_t>(any)};
}

PPU_WIDE_VECTORS void paint_layers(const LineInput& in, const BgPixels* const* bgs, uint32_t count,
                                   const uint8_t* bits, const ObjLine& obj, const uint8_t* mask,
                                   MaskBits window, LayerBuffer& layers) {
  // Palette entry 0 is the backdrop colour.
  const uint16_t backdrop = layer_tag(in.reg(kRegBldCnt), kLayerBackdrop, 3);
  // At most four backgrounds: loops of a known bound, unrolled whole.
  uint16_t tags = 0;
  uint8_t painted = 0;
  for (uint32_t i = 0; i < kMaxBackgrounds; ++i) {
    if (i == count) break;
    tags |= bgs[i]->line_tag;
    painted |= bits[i];
  }
  layers.has_direct = tags & kWordDirect;
  if (!mask) mask = kAllowAll.data();
  if (obj.drawn) painted |= kMaskObj;
  const bool masked = (window.everywhere & painted) != painted;
  const EffectRegs fx = effect_regs(in);
  const bool brightness = brightness_effect(fx);
  // Under words matter only to alpha blending, of the mode or of a semi-transparent sprite, and only where
  // the window lets effects through.
  const bool under = (fx.mode == kBlendAlpha || obj.semi_transparent) && (window.somewhere & kMaskEffects);
  switch (count) {
    case 0:
      return paint_row<0>(backdrop, bgs, bits, obj, mask, masked, under, brightness, layers);
    case 1:
      return paint_row<1>(backdrop, bgs, bits, obj, mask, masked, under, brightness, layers);
    case 2:
      return paint_row<2>(backdrop, bgs, bits, obj, mask, masked, under, brightness, layers);
    case 3:
      return paint_row<3>(backdrop, bgs, bits, obj, mask, masked, under, brightness, layers);
    default:
      return paint_row<4>(backdrop, bgs, bits, obj, mask, masked, under, brightness, layers);
  }
}

void mark_effect_runs(const LineInput& in, LayerBuffer& layers) {
  const bool brightness = brightness_effect(effect_regs(in));
  std::memset(layers.effect_runs, 0, sizeof layers.effect_runs);
  for (int x = 0; x < kLineWidth; ++x) {
    layers.top_entry[x] = layers.top[x] & kWordEntry;
    const bool first = layers.top[x] & kWordFirstTarget;
    const bool effect = first && (brightness || (layers.under[x] & kWordSecondTarget));
    layers.effect_runs[x / kEffectRun] |= static_cast<uint16_t>(effect << (x % kEffectRun));
  }
}

namespace {

// The effect of eight pixels worked on 16-bit lanes, channel by channel, and written as 24 bytes of the row:
// the same arithmetic as apply_effects_run with no per-pixel step and no colour word in memory.
using Lanes8 = uint16_t __attribute__((vector_size(16)));
using Signed8 = int16_t __attribute__((vector_size(16)));
using Quads2 = uint64_t __attribute__((vector_size(16)));

// The palette colours of eight layer words (or, kEntries, of eight palette entries), each inserted into its
// lane straight from palette RAM. The entry is widened unsigned, so the load scales it by 2 itself.
template <bool kEntries = false>
inline Lanes8 lookup_eight(const uint8_t* palette, const uint16_t* words) {
  Lanes8 colours;
  for (int i = 0; i < 8; ++i) {
    const std::size_t entry = kEntries ? words[i] : words[i] & kWordEntry;
    colours[i] = load16(palette + 2 * entry);
  }
  return colours;
}

// The constants of effects_eight, made once for a line where the compiler cannot see through them: it
// would otherwise make each again from a scalar register in every run that takes an effect.
struct EffectLanes {
  Lanes8 five_bits, green_bits, first_target, second_target, semi_transparent;
  Signed8 eva, evb, evy, round, round_down, max5, max6;
};

template <typename V>
inline V opaque_lanes(V v) {
#if defined(__GNUC__) && defined(__SSE2__)
  __asm__("" : "+x"(v));
#endif
  return v;
}

inline EffectLanes effect_lanes(const EffectRegs& fx) {
  return {opaque_lanes(Lanes8{} + 31),
          opaque_lanes(Lanes8{} + 62),
          opaque_lanes(Lanes8{} + kWordFirstTarget),
          opaque_lanes(Lanes8{} + kWordSecondTarget),
          opaque_lanes(Lanes8{} + kWordSemiTransparent),
          opaque_lanes(Signed8{} + static_cast<int16_t>(fx.eva)),
          opaque_lanes(Signed8{} + static_cast<int16_t>(fx.evb)),
          opaque_lanes(Signed8{} + static_cast<int16_t>(fx.evy)),
          opaque_lanes(Signed8{} + 8),
          opaque_lanes(Signed8{} + 7),
          opaque_lanes(Signed8{} + 31),
          opaque_lanes(Signed8{} + 63)};
}

// flag is a single bit: testing for it set is one compare, where testing for nonzero would be two.
inline Signed8 lanes_where(Lanes8 words, Lanes8 flag) { return reinterpret_cast<Signed8>((words & flag) == flag); }
// Written as the compiler turns it into a single minimum instruction.
inline Signed8 min_lanes(Signed8 v, Signed8 maximum) { return v > maximum ? maximum : v; }

struct Channels {
  Signed8 red, green6, blue;
};
inline Channels channels(Lanes8 colour, const EffectLanes& k) {
  return {reinterpret_cast<Signed8>(colour & k.five_bits),
          reinterpret_cast<Signed8>(((colour >> 4) & k.green_bits) | (colour >> 15)),
          reinterpret_cast<Signed8>((colour >> 10) & k.five_bits)};
}

inline Signed8 blend_lanes(Signed8 top, Signed8 under, const EffectLanes& k, Signed8 maximum) {
  return min_lanes((top * k.eva + under * k.evb + k.round) >> 4, maximum);
}
inline Signed8 brighten_lanes(Signed8 c, const EffectLanes& k, Signed8 maximum) {
  return c + (((maximum - c) * k.evy + k.round) >> 4);
}
inline Signed8 darken_lanes(Signed8 c, const EffectLanes& k) { return c - ((c * k.evy + k.round_down) >> 4); }

// A 5-bit channel widened to 8 bits, its top bits repeated below.
inline Signed8 widen_lanes(Signed8 c) { return (c << 3) | (c >> 2); }

template <uint32_t kMode, bool kAlpha>
inline void effects_eight(const uint8_t* palette, const EffectLanes& k, const uint16_t* tops,
                          const uint16_t* top_entries, const uint16_t* unders, uint8_t* out) {
  Lanes8 top;
  std::memcpy(&top, tops, sizeof top);
  const Channels t = channels(lookup_eight<true>(palette, top_entries), k);
  Channels c = t;
  const Signed8 first = lanes_where(top, k.first_target);
  if constexpr (kMode == kBlendBrighten) {
    c = {select_lanes(first, brighten_lanes(c.red, k, k.max5), c.red),
         select_lanes(first, brighten_lanes(c.green6, k, k.max6), c.green6),
         select_lanes(first, brighten_lanes(c.blue, k, k.max5), c.blue)};
  }
  if constexpr (kMode == kBlendDarken) {
    c = {select_lanes(first, darken_lanes(c.red, k), c.red), select_lanes(first, darken_lanes(c.green6, k), c.green6),
         select_lanes(first, darken_lanes(c.blue, k), c.blue)};
  }
  if constexpr (kAlpha) {
    Lanes8 under;
    std::memcpy(&under, unders, sizeof under);
    // The blend starts from the top colour before any brightness step, which it replaces.
    const Channels u = channels(lookup_eight(palette, unders), k);
    Signed8 alpha = first & lanes_where(under, k.second_target);
    if constexpr (kMode != kBlendAlpha) alpha &= lanes_where(top, k.semi_transparent);
    c = {select_lanes(alpha, blend_lanes(t.red, u.red, k, k.max5), c.red),
         select_lanes(alpha, blend_lanes(t.green6, u.green6, k, k.max6), c.green6),
         select_lanes(alpha, blend_lanes(t.blue, u.blue, k, k.max5), c.blue)};
  }
  // Red and green bytes in one lane, blue in another; one shuffle of the two byte vectors packs the row.
  const Lanes8 red_green =
      reinterpret_cast<Lanes8>(widen_lanes(c.red)) | (reinterpret_cast<Lanes8>(widen_lanes(c.green6 >> 1)) << 8);
  const Bytes16 rg = reinterpret_cast<Bytes16>(red_green);
  const Bytes16 b = reinterpret_cast<Bytes16>(widen_lanes(c.blue));
  const Bytes16 first16 = __builtin_shufflevector(rg, b, 0, 1, 16, 2, 3, 18, 4, 5, 20, 6, 7, 22, 8, 9, 24, 10);
  const Bytes8 last8 = __builtin_shufflevector(rg, b, 11, 26, 12, 13, 28, 14, 15, 30);
  std::memcpy(out, &first16, sizeof first16);
  std::memcpy(out + 16, &last8, sizeof last8);
}

// compose_row through the RGB888 words of the palette: a pixel that takes no effect is one look-up, run by
// run of kEffectRun pixels. The runs where an effect can change a pixel go the way of the colour path.
template <uint32_t kMode, bool kAlpha>
void compose_from_table(const LineInput& in, const EffectRegs& fx, const LayerBuffer& layers, const uint32_t* rgb,
                        uint8_t* rgb_row) {
  const EffectLanes lanes = effect_lanes(fx);
  const uint16_t* run_marks = layers.effect_runs;
  for (int run = 0; run < kLineWidth; run += kEffectRun, ++run_marks) {
    bool takes_effect = false;
    if constexpr (kMode != kBlendNone || kAlpha) takes_effect = *run_marks != 0;
    if (!takes_effect) {
      // Each pixel's word stored whole, three bytes on: its fourth byte is the next pixel's first, written
      // over next. Scalar look-ups and stores beat a vector made of single-lane inserts. The row's last pixel
      // is stored as its three bytes.
      const uint16_t* entry = layers.top_entry + run;
      uint8_t* out = rgb_row + 3 * run;
#pragma GCC unroll 16
      for (int i = 0; i < kEffectRun - 1; ++i) row_store32(out + 3 * i, rgb[entry[i]]);
      const uint32_t last = rgb[entry[kEffectRun - 1]];
      uint8_t* last_out = out + 3 * (kEffectRun - 1);
      if (run + kEffectRun < kLineWidth) {
        row_store32(last_out, last);
      } else {
        last_out[0] = static_cast<uint8_t>(last);
        last_out[1] = static_cast<uint8_t>(last >> 8);
        last_out[2] = static_cast<uint8_t>(last >> 16);
      }
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      for (int i = 0; i < kEffectRun; i += 8)
        effects_eight<kMode, kAlpha>(in.palette, lanes, layers.top + run + i, layers.top_entry + run + i,
                                     layers.under + run + i, rgb_row + 3 * (run + i));
    } else {
      uint16_t colours[kEffectRun];
      uint16_t under_colours[kEffectRun];
      for (int i = 0; i < kEffectRun; i += 4) {
        lookup_four(in.palette, layers.top + run + i, colours + i);
        if constexpr (kAlpha) lookup_four(in.palette, layers.under + run + i, under_colours + i);
      }
      apply_effects_run<kMode, kAlpha>(fx, layers.top + run, layers.under + run, under_colours, colours);
      for (int i = 0; i < kEffectRun; i += 4)
        store_rgb_twelve(rgb_row + 3 * (run + i), rgb_word(colours[i]), rgb_word(colours[i + 1]),
                         rgb_word(colours[i + 2]), rgb_word(colours[i + 3]));
    }
  }
}

}  // namespace

PPU_WIDE_VECTORS void build_rgb_table(const uint8_t* palette, uint32_t* rgb) {
  for (uint32_t i = 0; i < kPaletteEntries; ++i) rgb[i] = rgb_word(load16(palette + 2 * i));
}

PPU_WIDE_VECTORS void compose_row(const LineInput& in, const LayerBuffer& layers, bool semi_transparent_obj,
                                  const uint32_t* rgb, uint8_t* rgb_row) {
  const EffectRegs fx = effect_regs(in);
  // Most lines take no effect: neither an effect mode nor a semi-transparent sprite.
  const bool alpha = fx.mode == kBlendAlpha || semi_transparent_obj;
  const bool brightness = brightness_effect(fx);
  if (rgb && !layers.has_direct) {
    // A line with no pixel marked for the effect is all plain runs, without the effects' constants.
    uint64_t marks[4] = {};
    static_assert(sizeof layers.effect_runs <= sizeof marks);
    std::memcpy(marks, layers.effect_runs, sizeof layers.effect_runs);
    if ((marks[0] | marks[1] | marks[2] | marks[3]) == 0)
      return compose_from_table<kBlendNone, false>(in, fx, layers, rgb, rgb_row);
    if (fx.mode == kBlendAlpha) return compose_from_table<kBlendAlpha, true>(in, fx, layers, rgb, rgb_row);
    if (brightness) {
      if (fx.mode == kBlendBrighten) {
        return alpha ? compose_from_table<kBlendBrighten, true>(in, fx, layers, rgb, rgb_row)
                     : compose_from_table<kBlendBrighten, false>(in, fx, layers, rgb, rgb_row);
      }
      return alpha ? compose_from_table<kBlendDarken, true>(in, fx, layers, rgb, rgb_row)
                   : compose_from_table<kBlendDarken, false>(in, fx, layers, rgb, rgb_row);
    }
    if (alpha) return compose_from_table<kBlendNone, true>(in, fx, layers, rgb, rgb_row);
    return compose_from_table<kBlendNone, false>(in, fx, layers, rgb, rgb_row);
  }
  uint16_t colours[kLineWidth];
  uint16_t under_colours[kLineWidth];
  lookup_colours(in, layers, alpha, colours, under_colours);
  if (fx.mode == kBlendAlpha) {
    apply_effects<kBlendAlpha, true>(fx, layers, under_colours, colours);
  } else if (brightness) {
    if (fx.mode == kBlendBrighten) {
      alpha ? apply_effects<kBlendBrighten, true>(fx, layers, under_colours, colours)
            : apply_effects<kBlendBrighten, false>(fx, layers, under_colours, colours);
    } else {
      alpha ? apply_effects<kBlendDarken, true>(fx, layers, under_colours, colours)
            : apply_effects<kBlendDarken, false>(fx, layers, under_colours, colours);
    }
  } else if (alpha) {
    apply_effects<kBlendNone, true>(fx, layers, under_colours, colours);
  }
  write_rgb_row(colours, rgb_row);
}

PPU_WIDE_VECTORS void compose_backdrop_row(const LineInput& in, const uint8_t* mask, uint8_t* rgb_row) {
  const EffectRegs fx = effect_regs(in);
  const uint16_t colour = in.bg_colour(0);
  // Only brightness can change the backdrop: alpha blending needs a layer under it.
  uint16_t effect = colour;
  if ((in.reg(kRegBldCnt) >> kLayerBackdrop) & 1) {
    if (fx.mode == kBlendBrighten) effect = brighten(colour, fx.evy);
    if (fx.mode == kBlendDarken) effect = darken(colour, fx.evy);
  }
  const uint32_t plain_rgb = rgb_word(colour), effect_rgb = rgb_word(effect);
  if (!mask) {
    // One colour across the line: four pixels are the same three words each time.
    const uint32_t four[3] = {effect_rgb | (effect_rgb << 24), (effect_rgb >> 8) | (effect_rgb << 16),
                              (effect_rgb >> 16) | (effect_rgb << 8)};
    for (int x = 0; x < kLineWidth; x += 4)
      for (int i = 0; i < 3; ++i) row_store32(rgb_row + 3 * x + 4 * i, four[i]);
    return;
  }
  uint32_t words[kLineWidth];
  for (int x = 0; x < kLineWidth; ++x) words[x] = (mask[x] & kMaskEffects) ? effect_rgb : plain_rgb;
  write_rgb_words(words, rgb_row);
}

}  // namespace gba::ppu
