// Pieces every stage of the line renderer shares: the inputs of a line, register reads, the layer record, and
// the per-line pixels of the backgrounds and of the sprite layer.
#pragma once

#include <cstdint>
#include <cstring>

// The pixel loops of a stage entry point, with everything they call, built twice on x86-64: for AVX2, picked
// at load time where the processor has it, and for the baseline instruction set.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define PPU_WIDE_VECTORS __attribute__((target_clones("avx2", "default"), flatten))
#else
#define PPU_WIDE_VECTORS
#endif

namespace gba::ppu {

// Sixteen pixels of a byte plane in one vector; selections by lane masks (all ones or all zeros per byte).
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));
template <typename V>
inline V load_lanes(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
inline void store_lanes(uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
// Written as a lane condition, which the compiler turns into one blend instruction.
template <typename V>
inline V select_lanes(V mask, V if_set, V if_clear) {
  return mask != 0 ? if_set : if_clear;
}
// All ones in the lanes that are not 0.
template <typename V>
inline V nonzero_lanes(V v) {
  return reinterpret_cast<V>(v != 0);
}

inline constexpr int kLineWidth = 240;

// Sets the 240 bytes of a line to one value with vector stores of a value the compiler cannot see through:
// a filling loop or memset it recognises becomes a string store, slow to start for 240 bytes.
inline void fill_line(uint8_t* line, uint8_t value) {
  Bytes16 lanes = Bytes16{} + value;
#if defined(__GNUC__) && defined(__SSE2__)
  __asm__("" : "+x"(lanes));
#endif
  static_assert(kLineWidth % 16 == 0);
  for (int x = 0; x < kLineWidth; x += 16) store_lanes(line + x, lanes);
}
inline constexpr uint32_t kLineCount = 160;
inline constexpr uint32_t kVramBytes = 0x18000;

// Register offsets inside the I/O block, as the renderer reads them.
inline constexpr uint32_t kRegBgCnt = 0x008;   // + 2n
inline constexpr uint32_t kRegBgHofs = 0x010;  // + 4n
inline constexpr uint32_t kRegBgVofs = 0x012;  // + 4n
inline constexpr uint32_t kRegWin0H = 0x040;
inline constexpr uint32_t kRegWin1H = 0x042;
inline constexpr uint32_t kRegWin0V = 0x044;
inline constexpr uint32_t kRegWin1V = 0x046;
inline constexpr uint32_t kRegWinIn = 0x048;
inline constexpr uint32_t kRegWinOut = 0x04A;
inline constexpr uint32_t kRegBldCnt = 0x050;
inline constexpr uint32_t kRegBldAlpha = 0x052;
inline constexpr uint32_t kRegBldY = 0x054;

// DISPCNT bits the renderer reads.
inline constexpr uint16_t kDispFrameSelect = 1u << 4;
inline constexpr uint16_t kDispObj1D = 1u << 6;
inline constexpr uint16_t kDispForcedBlank = 1u << 7;
inline constexpr uint16_t kDispObj = 1u << 12;
inline constexpr uint16_t kDispWin0 = 1u << 13;
inline constexpr uint16_t kDispWin1 = 1u << 14;
inline constexpr uint16_t kDispObjWin = 1u << 15;

// Window mask bits: 0-3 backgrounds, 4 sprites, 5 colour effects.
inline constexpr uint8_t kMaskObj = 1u << 4;
inline constexpr uint8_t kMaskEffects = 1u << 5;
inline constexpr uint8_t kMaskAll = 0x3F;

inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t load_s16(const uint8_t* p) { return static_cast<int16_t>(load16(p)); }
inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// BGxX and BGxY are 28-bit signed 20.8 fixed point.
inline int32_t load_s28(const uint8_t* p) { return static_cast<int32_t>(load32(p) << 4) >> 4; }

// Everything one line is drawn from. The register bytes cover at least 0x000-0x05F.
struct LineInput {
  uint32_t line;
  uint16_t dispcnt;
  const uint8_t* io;
  const uint8_t* vram;
  const uint8_t* oam;
  const uint8_t* palette;

  uint16_t reg(uint32_t offset) const { return load16(io + offset); }
  uint16_t bg_colour(uint32_t index) const { return load16(palette + 2 * index); }
  uint16_t obj_colour(uint32_t index) const { return load16(palette + 512 + 2 * index); }
};

// Priority keys, smaller in front: sprites priority x 256 + OAM index, backgrounds priority x 256 + 128 + n,
// so a sprite is in front of every background of its own priority.
inline constexpr int32_t bg_key(uint32_t priority, uint32_t bg) {
  return static_cast<int32_t>(priority * 256 + 128 + bg);
}
inline constexpr int32_t obj_key(uint32_t priority, uint32_t index) {
  return static_cast<int32_t>(priority * 256 + index);
}

// Layer ids as BLDCNT numbers them.
inline constexpr uint32_t kLayerObj = 4;
inline constexpr uint32_t kLayerBackdrop = 5;

// A layer's pixel as one 16-bit word: the palette RAM entry (0-255 BG, 256-511 OBJ) and what composition needs
// to know of the layer. Colours are looked up only for the two frontmost layers. 0 is a transparent pixel.
inline constexpr uint16_t kWordEntry = 0x01FF;
inline constexpr uint16_t kWordObjPalette = 1u << 8;
// The colour is not a palette entry but the bitmap's own value, kept beside the layer buffer.
inline constexpr uint16_t kWordDirect = 1u << 9;
inline constexpr uint16_t kWordFirstTarget = 1u << 10;
inline constexpr uint16_t kWordSecondTarget = 1u << 11;
// A semi-transparent sprite forces alpha blending when something blendable lies behind it.
inline constexpr uint16_t kWordSemiTransparent = 1u << 12;
inline constexpr uint16_t kWordPresent = 1u << 13;
// Every word carries its layer's priority, so the sprite layer can be slotted between the backgrounds; the
// backdrop counts as priority 3, behind every sprite.
inline constexpr uint32_t kWordPriorityShift = 14;

// The BLDCNT target flags of a layer's pixels; the first-target flag still needs the window's colour-effect
// bit, which the painting of the layers applies to the front word only (the only one composition reads it
// from).
inline uint16_t target_flags(uint16_t bldcnt, uint32_t layer) {
  uint32_t flags = 0;
  if ((bldcnt >> layer) & 1) flags |= kWordFirstTarget;
  if ((bldcnt >> (8 + layer)) & 1) flags |= kWordSecondTarget;
  return static_cast<uint16_t>(flags);
}

// The target flags and priority of a layer's pixels.
inline uint16_t layer_tag(uint16_t bldcnt, uint32_t layer, uint32_t priority) {
  return static_cast<uint16_t>(kWordPresent | (priority << kWordPriorityShift) | target_flags(bldcnt, layer));
}

// The two frontmost layers of every pixel of the line. Backgrounds are painted back to front, so each opaque
// pixel simply pushes the front word down; the sprite layer is slotted in last by priority.
struct LayerBuffer {
  uint16_t top[kLineWidth];
  uint16_t under[kLineWidth];
  uint16_t direct[kLineWidth];  // the bitmap colours of kWordDirect words
  // The palette entry of every top word (its kWordEntry bits), which the look-ups of composition take as
  // they are. Set by painting.
  uint16_t top_entry[kLineWidth];
  bool has_direct;
  // For each run of 16 pixels, a bit per pixel that may take the line's effect: on a line that brightens or
  // darkens, a first-target top; else a first-target top over a second-target under. Runs without one are
  // plain. Set by painting.
  uint16_t effect_runs[kLineWidth / 16];
};

// The front-most opaque sprite texel of every pixel of the line as two byte planes: the low byte of its layer
// word (the OBJ palette index) and the high byte, which has no kWordPresent where there is no texel. The line
// has the widest sprite box of room on both sides, so whole boxes are painted without clipping; only the 240
// visible bytes are cleared. The window is applied when the layers are painted.
inline constexpr int kObjPad = 128;
inline constexpr int kObjLineBytes = kObjPad + kLineWidth + kObjPad;
struct ObjLine {
  ObjLine() = default;
  ObjLine(const ObjLine&) = delete;  // the row pointers point into the object
  ObjLine& operator=(const ObjLine&) = delete;

  uint8_t index_padded[kObjLineBytes];
  uint8_t high_padded[kObjLineBytes];
  bool drawn;             // some sprite may show; the planes are filled when it does
  bool semi_transparent;  // a semi-transparent sprite may show
  // The 240 visible bytes painting reads while drawn: of the planes above, or of a row drawn with other lines
  // together. Set by the drawing of the sprites.
  const uint8_t* index_row;
  const uint8_t* high_row;

  const uint8_t* index() const { return index_row; }
  const uint8_t* high() const { return high_row; }
};

}  // namespace gba::ppu
