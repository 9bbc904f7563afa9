/*
 * Draws one row of a Game Boy Advance picture widened by margins, working pixel by pixel from the
 * registers, VRAM, OAM and palette it is handed. The object window is found first, because the
 * window mask is built from it, and the mask must be ready before any layer is drawn. Backgrounds
 * and sprites then enter a buffer that keeps the two frontmost pixels of each column by key, above
 * a backdrop laid down beforehand. Colour effects combine those two pixels, and the result is
 * written as RGB888. The hooks at global scope are read while drawing and decide what the margins
 * show.
 */
#include "gba/ppu/extended_renderer.h"

#include <algorithm>
#include <cstring>

#include "gba/ppu/layers.h"
#include "gba/ppu/sprites.h"

MarginTileProvider g_margin_tile_provider = nullptr;
bool g_ws_pillarbox = false;
bool g_ppu_margin_extension = false;

namespace gba {

bool g_ppu_affine_filter = false;
PpuViewGlobals g_ppu_view;

// Margins of 100 left and 60 right give a width of 400 and extra_columns of 100, the larger side
// rather than the sum. Rows above or below alone also set the extended flag, although the width
// then stays 240.
void ppu_publish_view(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  g_ppu_view.left = left;
  g_ppu_view.right = right;
  g_ppu_view.extra_columns = std::max(left, right);
  g_ppu_view.width = 240 + left + right;
  g_ppu_view.extended = (left | right | top | bottom) != 0;
}

// Returns every global defined above to its starting state, so no hook or margin size carries over
// to the next user.
void ppu_reset_view_hooks() {
  g_margin_tile_provider = nullptr;
  g_ws_pillarbox = false;
  g_ppu_margin_extension = false;
  g_ppu_affine_filter = false;
  g_ppu_view = PpuViewGlobals();
}

namespace {

using ppu::load16;
using ppu::load_s16;
using ppu::load_s28;

// Size of the per-column arrays of a row. The loops run to the row's width without comparing it
// with this limit, so callers must keep the margins' width within it; 168 extra columns on each
// side reach it exactly.
constexpr int32_t kMaxWidth = 576;
constexpr int32_t kPictureWidth = 240;
constexpr int32_t kPictureHeight = 160;
constexpr uint32_t kObjTileBase = 0x10000;
// 512 tiles of 32 bytes are 0x4000 bytes, so in the bitmap modes sprite tiles start at 0x14000,
// beyond the last frame byte. Mode 3 ends at 0x12C00 and the second frame of mode 4 at 0x13600.
constexpr uint32_t kBitmapModeFirstTile = 512;

// Larger than the key of a background or sprite, so each of them goes in front, yet smaller than
// the empty key, so the backdrop can still be pushed into second place.
constexpr int32_t kKeyBackdrop = 0x70000000;
constexpr int32_t kKeyEmpty = 0x7FFFFFFF;
// Added to priority x 256. At priority 1 the bitmap gets 386: behind sprites of priority 1 (256 to
// 383) and in front of those of priority 2 (from 512).
constexpr int32_t kKeyBitmap = 130;

// One layer's pixel in the layer buffer.
struct Layer {
  uint16_t colour = 0;  // BGR555 as read, bit 15 included
  int32_t key = kKeyEmpty;
  uint8_t layer = ppu::kLayerBackdrop;
  bool first_target = false;
  bool second_target = false;
  bool semi_transparent = false;  // a semi-transparent sprite: alpha blending in any effect mode
  // Tells a real pixel from an unfilled slot, so that alpha blending does not mix with the default
  // colour 0.
  bool present = false;
};

// The two frontmost layers of every column; a pixel goes in front when its key is smaller.
struct LayerBuffer {
  Layer front[kMaxWidth];
  Layer second[kMaxWidth];

  // The old front pixel drops to second place and the old second is lost. Over a backdrop,
  // inserting key 386 and then 300 leaves 300 in front of 386, and the opposite order gives the
  // same. On equal keys the pixel already there stays. Callers must leave out transparent pixels,
  // since nothing here tests for them.
  void insert(int32_t i, const Layer& pixel) {
    if (pixel.key < front[i].key) {
      second[i] = front[i];
      front[i] = pixel;
    } else if (pixel.key < second[i].key) {
      second[i] = pixel;
    }
  }
};

// The row being drawn and the window mask of each of its columns.
struct Row {
  // Guest row, with 0 the top of the picture: negative in the top margin, 160 and up in the bottom
  // one.
  int32_t line;
  // Columns before the picture. Column i of the row is guest x = i - left, so x is negative in the
  // left margin.
  int32_t left;
  int32_t width;
  uint16_t dispcnt;
  const uint8_t* io;
  const uint8_t* vram;
  const uint8_t* oam;
  const uint8_t* palette;
  // Filled by build_mask; shows() and the first target flags mean nothing before that.
  uint8_t mask[kMaxWidth];

  uint16_t reg(uint32_t offset) const { return load16(io + offset); }
  uint16_t bg_colour(uint32_t index) const { return load16(palette + 2 * index); }
  // The sprite palette follows the 256 two-byte background entries, hence the 512 bytes.
  uint16_t obj_colour(uint32_t index) const { return load16(palette + 512 + 2 * index); }
  bool visible_line() const { return line >= 0 && line < kPictureHeight; }
  bool in_picture_column(int32_t i) const { return i >= left && i < left + kPictureWidth; }
  // Inside the central 240 x 160.
  bool in_picture(int32_t i) const { return visible_line() && in_picture_column(i); }
  // Pillarbox keeps backgrounds and sprites out of the side margins.
  bool layers_allowed(int32_t i) const { return !g_ws_pillarbox || in_picture_column(i); }
  bool shows(int32_t i, uint8_t bit) const { return (mask[i] & bit) && layers_allowed(i); }
  bool bldcnt_bit(uint32_t bit) const { return (reg(ppu::kRegBldCnt) >> bit) & 1; }
};

// When this is false, rows above and below the picture come out black. Side margins do not depend
// on it.
bool margin_rows_drawn() {
  return g_ppu_margin_extension && g_margin_tile_provider && !g_ws_pillarbox;
}

// A window edge register holds the start in bits 8-15 and the end in bits 0-7; an end past the limit or
// before the start runs the window to the limit.
struct Span {
  int32_t begin, end;
  bool holds(int32_t v) const { return begin <= v && v < end; }
};

// For columns, 0x28F0 gives 40 to 239. 0xC828 has its end (40) before its start (200), so it runs
// from 200 to 239 instead of wrapping round. Equal start and end give an empty window.
Span window_span(uint16_t reg, int32_t limit) {
  const int32_t begin = reg >> 8;
  int32_t end = reg & 0xFF;
  if (end > limit || end < begin) end = limit;
  return {begin, end};
}

// Every column takes the mask of its guest x; windows end at column 240 and row 160, so with windows on
// the margins take WINOUT. obj_window covers guest x 0-239.
void build_mask(Row& r, const uint8_t* obj_window) {
  // With no window on, every bit is set, the effects bit included, so layers and effects are
  // unrestricted.
  if (!(r.dispcnt & (ppu::kDispWin0 | ppu::kDispWin1 | ppu::kDispObjWin))) {
    std::memset(r.mask, ppu::kMaskAll, static_cast<size_t>(r.width));
    return;
  }
  const uint16_t winin = r.reg(ppu::kRegWinIn), winout = r.reg(ppu::kRegWinOut);
  const bool win0 =
      (r.dispcnt & ppu::kDispWin0) && window_span(r.reg(ppu::kRegWin0V), kPictureHeight).holds(r.line);
  const bool win1 =
      (r.dispcnt & ppu::kDispWin1) && window_span(r.reg(ppu::kRegWin1V), kPictureHeight).holds(r.line);
  const Span cols0 = window_span(r.reg(ppu::kRegWin0H), kPictureWidth);
  const Span cols1 = window_span(r.reg(ppu::kRegWin1H), kPictureWidth);
  for (int32_t i = 0; i < r.width; ++i) {
    const int32_t x = i - r.left;
    // Starts from the outside setting, then the first match wins: window 0, window 1, object
    // window. Margin columns match none of them, because spans lie within 0 to 239 and obj_window
    // is tested only there.
    uint8_t bits = winout & ppu::kMaskAll;
    if (win0 && cols0.holds(x)) {
      bits = winin & ppu::kMaskAll;
    } else if (win1 && cols1.holds(x)) {
      // The high byte of WININ belongs to window 1, and below, the high byte of WINOUT to the
      // object window.
      bits = (winin >> 8) & ppu::kMaskAll;
    } else if ((r.dispcnt & ppu::kDispObjWin) && x >= 0 && x < kPictureWidth && obj_window[x]) {
      bits = (winout >> 8) & ppu::kMaskAll;
    }
    r.mask[i] = bits;
  }
}

// The window's effects bit limits only the first target. A pixel in a column with effects off can
// still be marked as a second target, which has no result there because the pixel above it is then
// no first target.
Layer bg_pixel(const Row& r, uint16_t colour, uint32_t bg, int32_t key, int32_t i) {
  Layer p;
  p.colour = colour;
  p.key = key;
  p.layer = static_cast<uint8_t>(bg);
  p.first_target = (r.mask[i] & ppu::kMaskEffects) && r.bldcnt_bit(bg);
  p.second_target = r.bldcnt_bit(8 + bg);
  p.present = true;
  return p;
}

// The map entry of a text background's pixel: its own, or for a pixel outside the central 240 x 160 what
// the margin tile provider answers. False: the pixel is transparent.
bool text_entry(const Row& r, uint32_t bg, int32_t i, uint32_t own_addr, uint16_t* entry) {
  // An entry is two bytes, so both must lie inside VRAM; otherwise the pixel is transparent.
  const bool own_inside = own_addr + 1 < ppu::kVramBytes;
  // Without a provider the margins show the background's own map.
  if (r.in_picture(i) || !g_margin_tile_provider) {
    if (own_inside) *entry = load16(r.vram + own_addr);
    return own_inside;
  }
  // The provider answers 1 to use the entry it stored, 2 to fall back to the background's own
  // entry, and anything else for a transparent pixel. It receives guest coordinates, which can be
  // negative.
  uint16_t supplied = 0;
  switch (g_margin_tile_provider(static_cast<int>(bg), i - r.left, r.line, &supplied)) {
    case 1:
      *entry = supplied;
      return true;
    case 2:
      if (own_inside) *entry = load16(r.vram + own_addr);
      return own_inside;
    default:
      return false;
  }
}

// The map continues into the margins with its usual wrap-around.
void draw_text(const Row& r, uint32_t bg, int32_t key, LayerBuffer& layers) {
  const uint16_t cnt = r.reg(ppu::kRegBgCnt + 2 * bg);
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool colour256 = cnt & (1u << 7);
  const bool wide = cnt & (1u << 14);
  const bool tall = cnt & (1u << 15);
  // Offsets are unsigned so that negative guest coordinates wrap through the masks below. With no
  // scroll, x = -1 becomes 255 on a 256-wide map, the last pixel of map column 31.
  const uint32_t hofs = r.reg(ppu::kRegBgHofs + 4 * bg);
  const uint32_t w = r.reg(ppu::kRegBgVofs + 4 * bg) + static_cast<uint32_t>(r.line);
  const uint32_t a = w & (tall ? 511u : 255u);
  const uint8_t bit = static_cast<uint8_t>(1u << bg);
  for (int32_t i = 0; i < r.width; ++i) {
    if (!r.shows(i, bit)) continue;
    const uint32_t u = hofs + static_cast<uint32_t>(i - r.left);
    const uint32_t v = u & (wide ? 511u : 255u);
    // The map is made of blocks of 32 x 32 entries. A wide map has two side by side and a tall one
    // continues below, so the second row starts at block 2 when wide and at block 1 when not. Wide
    // and tall with v = 260 and a = 300: block 3, map row 5, column 0, entry 3072 + 160 = 3232.
    const uint32_t block = wide ? (a >> 8) * 2 + (v >> 8) : (a >> 8) + (v >> 8);
    const uint32_t number = block * 1024 + ((a >> 3) & 31) * 32 + ((u >> 3) & 31);
    uint16_t entry = 0;
    if (!text_entry(r, bg, i, screen_base + 2 * number, &entry)) continue;
    // Flips mirror the position inside the 8 x 8 tile only; the choice of map entry is already
    // made.
    const uint32_t column = (entry & (1u << 10)) ? 7 - (u & 7) : u & 7;
    const uint32_t row = (entry & (1u << 11)) ? 7 - (w & 7) : w & 7;
    const uint32_t tile = entry & 0x3FF;
    uint32_t index = 0;
    if (colour256) {
      const uint32_t addr = char_base + tile * 64 + row * 8 + column;
      index = addr < ppu::kVramBytes ? r.vram[addr] : 0;
    } else {
      const uint32_t addr = char_base + tile * 32 + row * 4 + column / 2;
      // Two pixels share a byte, the left one in the low nibble.
      const uint32_t nibble = addr < ppu::kVramBytes ? (r.vram[addr] >> ((column & 1) * 4)) & 15 : 0;
      // Nibble 0 is transparent in every bank, so it must give 0 and not bank x 16, which would
      // pass the test below as a colour.
      index = nibble ? (entry >> 12) * 16 + nibble : 0;
    }
    if (index == 0) continue;
    layers.insert(i, bg_pixel(r, r.bg_colour(index), bg, key, i));
  }
}

// The start point of an affine or bitmap background's row: the transform continues into the margins.
struct AffineWalk {
  // Texture coordinates and steps have 8 fraction bits: 256 is one texel.
  int32_t x0, y0, pa, pc;
};

// Steps back from guest x = 0 to the first column, so that adding pa and pc once per column
// reaches the guest picture's own start at column left. With pa = 256, left = 40 and a zero
// reference point, row 0 starts at -10240, which is texel -40. The sums are unsigned so that large
// values wrap instead of overflowing a signed type.
AffineWalk affine_walk(const Row& r, uint32_t bg) {
  // Only backgrounds 2 and 3 have these registers; any other number would read those of background
  // 3.
  const uint8_t* p = r.io + (bg == 2 ? 0x020 : 0x030);
  const uint32_t pa = static_cast<uint32_t>(load_s16(p)), pb = static_cast<uint32_t>(load_s16(p + 2));
  const uint32_t pc = static_cast<uint32_t>(load_s16(p + 4)), pd = static_cast<uint32_t>(load_s16(p + 6));
  const uint32_t line = static_cast<uint32_t>(r.line), left = static_cast<uint32_t>(r.left);
  const uint32_t x0 = static_cast<uint32_t>(load_s28(p + 8)) + line * pb - left * pa;
  const uint32_t y0 = static_cast<uint32_t>(load_s28(p + 12)) + line * pd - left * pc;
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(pa),
          static_cast<int32_t>(pc)};
}

struct AffineMap {
  uint32_t char_base, screen_base;
  int32_t size;
  bool wrap;

  // Palette index of texture point (tx, ty), 0 when transparent.
  uint32_t index(const uint8_t* vram, int32_t tx, int32_t ty) const {
    // The size is a power of two, so the mask also wraps negative points: -1 becomes 127 on a
    // 128-wide map. Without wrap, points outside are transparent.
    if (wrap) {
      tx &= size - 1;
      ty &= size - 1;
    } else if (tx < 0 || ty < 0 || tx >= size || ty >= size) {
      return 0;
    }
    // Affine map entries are single bytes holding just a tile number, with no flip or bank, and
    // the tiles take 64 bytes each.
    const uint32_t map_addr = screen_base + static_cast<uint32_t>((ty >> 3) * (size >> 3) + (tx >> 3));
    if (map_addr >= ppu::kVramBytes) return 0;
    const uint32_t addr = char_base + vram[map_addr] * 64u + static_cast<uint32_t>((ty & 7) * 8 + (tx & 7));
    return addr < ppu::kVramBytes ? vram[addr] : 0;
  }
};

// The colour at (x0, y0) weighted over the four texels around it by the fraction bits; transparent
// neighbours give their weight to the others. Bit 15 stays that of the point's own texel.
uint16_t bilinear_colour(const Row& r, const AffineMap& map, int32_t x0, int32_t y0, uint32_t own_index) {
  const int32_t tx = x0 >> 8, ty = y0 >> 8;
  const uint32_t fx = static_cast<uint32_t>(x0) & 255, fy = static_cast<uint32_t>(y0) & 255;
  // The weights add up to 65536. Halfway between two texels (fx = 128, fy = 0) the first two get
  // 32768 each, so red 10 and 21 give 16 after rounding. If the right one is transparent, the
  // total is 32768 and red stays 10 instead of darkening.
  const uint32_t weights[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  uint32_t sums[3] = {0, 0, 0}, total = 0;
  for (int32_t n = 0; n < 4; ++n) {
    // Bit 0 of n steps one texel right and bit 1 one down. Neighbours go through the map's own
    // lookup, so they wrap or turn transparent at its edges as the point itself would.
    const uint32_t index = n == 0 ? own_index : map.index(r.vram, tx + (n & 1), ty + (n >> 1));
    if (index == 0 || weights[n] == 0) continue;
    const uint16_t c = r.bg_colour(index);
    sums[0] += (c & 31u) * weights[n];
    sums[1] += ((c >> 5) & 31u) * weights[n];
    sums[2] += ((c >> 10) & 31u) * weights[n];
    total += weights[n];
  }
  const uint16_t own = r.bg_colour(own_index);
  // Guards the division. The point's own weight is at least 1, so this is reached only when
  // own_index is 0, which draw_affine filters out beforehand.
  if (total == 0) return own;
  auto channel = [total](uint32_t sum) { return (sum + total / 2) / total; };
  return static_cast<uint16_t>(channel(sums[0]) | (channel(sums[1]) << 5) | (channel(sums[2]) << 10) |
                               (own & 0x8000u));
}

void draw_affine(const Row& r, uint32_t bg, int32_t key, LayerBuffer& layers) {
  const uint16_t cnt = r.reg(ppu::kRegBgCnt + 2 * bg);
  // Size bits 0 to 3 give 128, 256, 512 and 1024 pixels square.
  const AffineMap map{((cnt >> 2) & 3) * 0x4000u, ((cnt >> 8) & 31) * 0x800u, 128 << (cnt >> 14),
                      (cnt & (1u << 13)) != 0};
  const uint8_t bit = static_cast<uint8_t>(1u << bg);
  AffineWalk walk = affine_walk(r, bg);
  // The walk advances in the loop header so that columns skipped by continue still move the
  // texture point.
  for (int32_t i = 0; i < r.width; ++i, walk.x0 += walk.pa, walk.y0 += walk.pc) {
    if (!r.shows(i, bit)) continue;
    const uint32_t index = map.index(r.vram, walk.x0 >> 8, walk.y0 >> 8);
    if (index == 0) continue;
    const uint16_t colour =
        g_ppu_affine_filter ? bilinear_colour(r, map, walk.x0, walk.y0, index) : r.bg_colour(index);
    layers.insert(i, bg_pixel(r, colour, bg, key, i));
  }
}

// Modes 3 and 5 hold colours, opaque even when 0; mode 4 palette indices, 0 transparent.
void draw_bitmap(const Row& r, int32_t priority, LayerBuffer& layers) {
  const uint32_t mode = r.dispcnt & 7;
  // Mode 3 fills more than one frame's space, so its frame select bit is ignored. In mode 5 a
  // frame is 160 x 128 x 2 = 0xA000 bytes, exactly the distance to the second.
  const uint32_t frame = (mode != 3 && (r.dispcnt & ppu::kDispFrameSelect)) ? 0xA000 : 0;
  const int32_t width = mode == 5 ? 160 : 240;
  const int32_t height = mode == 5 ? 128 : 160;
  const uint32_t bytes = mode == 4 ? 1 : 2;
  const int32_t key = priority * 256 + kKeyBitmap;
  AffineWalk walk = affine_walk(r, 2);
  for (int32_t i = 0; i < r.width; ++i, walk.x0 += walk.pa, walk.y0 += walk.pc) {
    if (!r.shows(i, 1u << 2)) continue;
    const int32_t tx = walk.x0 >> 8, ty = walk.y0 >> 8;
    // Bitmaps never wrap: points outside are transparent, so margins show the bitmap only where
    // the transform brings it there.
    if (walk.x0 < 0 || walk.y0 < 0 || tx >= width || ty >= height) continue;
    const uint32_t addr = frame + static_cast<uint32_t>(tx + ty * width) * bytes;
    if (addr + bytes > ppu::kVramBytes) continue;
    uint16_t colour;
    if (bytes == 2) {
      colour = load16(r.vram + addr);
    } else {
      if (r.vram[addr] == 0) continue;
      colour = r.bg_colour(r.vram[addr]);
    }
    layers.insert(i, bg_pixel(r, colour, 2, key, i));
  }
}

struct ModeLayer {
  enum Kind : uint8_t { kText, kAffine, kBitmap } kind;
  uint8_t bg;
};

struct ModeLayers {
  uint8_t count;
  ModeLayer layers[4];
};

// Indexed by the mode number in DISPCNT bits 0-2; modes 6 and 7 have no backgrounds. Depth comes
// from the keys, not from the order of a row here.
constexpr ModeLayers kModeLayers[8] = {
    {4, {{ModeLayer::kText, 3}, {ModeLayer::kText, 2}, {ModeLayer::kText, 1}, {ModeLayer::kText, 0}}},
    {3, {{ModeLayer::kAffine, 2}, {ModeLayer::kText, 1}, {ModeLayer::kText, 0}}},
    {2, {{ModeLayer::kAffine, 3}, {ModeLayer::kAffine, 2}}},
    {1, {{ModeLayer::kBitmap, 2}}},
    {1, {{ModeLayer::kBitmap, 2}}},
    {1, {{ModeLayer::kBitmap, 2}}},
    {0, {}},
    {0, {}},
};

void draw_backgrounds(const Row& r, LayerBuffer& layers) {
  const ModeLayers& mode = kModeLayers[r.dispcnt & 7];
  for (uint32_t n = 0; n < mode.count; ++n) {
    const ModeLayer& layer = mode.layers[n];
    // DISPCNT bits 8 to 11 switch on backgrounds 0 to 3.
    if (!(r.dispcnt & (1u << (8 + layer.bg)))) continue;
    const int32_t priority = r.reg(ppu::kRegBgCnt + 2 * layer.bg) & 3;
    const int32_t key = ppu::bg_key(static_cast<uint32_t>(priority), layer.bg);
    switch (layer.kind) {
      case ModeLayer::kText:
        draw_text(r, layer.bg, key, layers);
        break;
      case ModeLayer::kAffine:
        draw_affine(r, layer.bg, key, layers);
        break;
      case ModeLayer::kBitmap:
        draw_bitmap(r, priority, layers);
        break;
    }
  }
}

// Palette index of texture point (tx, ty) of a sprite (16 colours: bank x 16 + nibble), 0 when transparent.
uint32_t obj_texel(const Row& r, const ppu::ObjEntry& e, uint32_t bank, int32_t tx, int32_t ty) {
  // Tile numbers count units of 32 bytes, and a 256-colour tile takes two.
  const uint32_t k = e.colour256 ? 2 : 1;
  const uint32_t tcol = static_cast<uint32_t>(tx >> 3), trow = static_cast<uint32_t>(ty >> 3);
  // In 1D mapping the sprite's tile rows follow one another; in 2D they lie 32 units apart. For a
  // 32-wide, 16-colour sprite at tx = 9, ty = 17 (tile column 1, row 2), the offset is 1 + 2 x 4 =
  // 9 in 1D and 1 + 64 = 65 in 2D.
  const uint32_t offset = (r.dispcnt & ppu::kDispObj1D)
                              ? (tcol + trow * static_cast<uint32_t>(e.width / 8)) * k
                              : tcol * k + trow * 32;
  const uint32_t tile_addr = kObjTileBase + (e.tile + offset) * 32;
  if (e.colour256) {
    const uint32_t addr = tile_addr + static_cast<uint32_t>((ty & 7) * 8 + (tx & 7));
    return addr < ppu::kVramBytes ? r.vram[addr] : 0;
  }
  const uint32_t addr = tile_addr + static_cast<uint32_t>((ty & 7) * 4 + ((tx >> 1) & 3));
  if (addr >= ppu::kVramBytes) return 0;
  const uint32_t nibble = (r.vram[addr] >> ((tx & 1) * 4)) & 15;
  return nibble ? bank * 16 + nibble : 0;
}

// Calls visit(guest x, palette index) for every opaque texel of the sprite on the row.
template <typename Visit>
void sprite_row(const Row& r, const ppu::ObjEntry& e, uint32_t bank, Visit visit) {
  // Row within the sprite, or within its box when affine; a value outside means the sprite does
  // not touch this row.
  const int32_t rr = r.line - e.y;
  if (!e.affine) {
    if (rr < 0 || rr >= e.height) return;
    const int32_t ty = e.vflip ? e.height - 1 - rr : rr;
    for (int32_t i = 0; i < e.width; ++i) {
      const uint32_t index = obj_texel(r, e, bank, e.hflip ? e.width - 1 - i : i, ty);
      if (index) visit(e.x + i, index);
    }
    return;
  }
  if (rr < 0 || rr >= e.box_height) return;
  // A group spans four OAM entries of 8 bytes, with one parameter in the last halfword of each.
  const uint8_t* group = r.oam + 32 * e.group;
  const int32_t pa = load_s16(group + 6), pb = load_s16(group + 14);
  const int32_t pc = load_s16(group + 22), pd = load_s16(group + 30);
  const int32_t dy = rr - e.box_height / 2;
  for (int32_t i = 0; i < e.box_width; ++i) {
    const int32_t dx = i - e.box_width / 2;
    // The transform turns about the centre of both box and texture. With pa = 256, pb = 0, a
    // 16-wide sprite in a 32-wide box gets tx = -8 at i = 0, which is skipped, and tx = 0 at i =
    // 8, so it sits in the middle.
    const int32_t tx = e.width / 2 + ((dy * pb + dx * pa) >> 8);
    const int32_t ty = e.height / 2 + ((dx * pc + dy * pd) >> 8);
    if (tx < 0 || tx >= e.width || ty < 0 || ty >= e.height) continue;
    const uint32_t index = obj_texel(r, e, bank, tx, ty);
    if (index) visit(e.x + i, index);
  }
}

// Shape 3, a normal sprite disabled by bit 9, and in the bitmap modes a sprite whose first tile is below 512
// never show.
bool sprite_usable(const Row& r, const uint8_t* entry) {
  const uint16_t attr0 = load16(entry);
  // Bit 9 disables the sprite only while bit 8 is clear; on an affine sprite it has another
  // meaning, so both bits are compared.
  if ((attr0 >> 14) == 3 || (attr0 & 0x0300) == 0x0200) return false;
  return (r.dispcnt & 7) < 3 || (load16(entry + 4) & 0x3FF) >= kBitmapModeFirstTile;
}

uint32_t sprite_bank(const uint8_t* entry) {
  return load16(entry + 4) >> 12;
}

void build_obj_window(const Row& r, uint8_t* obj_window) {
  // Cleared before the early return, since build_mask may read the array even when no sprite is
  // examined.
  std::memset(obj_window, 0, kPictureWidth);
  if (!(r.dispcnt & ppu::kDispObjWin) || !r.visible_line()) return;
  for (uint32_t n = 0; n < ppu::kObjCount; ++n) {
    const uint8_t* entry = r.oam + 8 * n;
    if (!sprite_usable(r, entry)) continue;
    const ppu::ObjEntry e = ppu::decode_obj(entry);
    // Mode 2 sprites shape the window and are not drawn. This pass runs before the mask exists, so
    // it must not call shows(), and it does not depend on the sprite layer being switched on.
    if (e.mode != 2) continue;
    sprite_row(r, e, sprite_bank(entry), [&](int32_t x, uint32_t) {
      if (x >= 0 && x < kPictureWidth) obj_window[x] = 1;
    });
  }
}

// The sprites as one layer: at each column the opaque texel of the smallest key (priority x 256 + OAM
// index), over the whole width of the row.
void draw_sprites(const Row& r, LayerBuffer& layers) {
  if (!(r.dispcnt & ppu::kDispObj)) return;
  // Sprites compete here first and only the winner enters the layer buffer. A semi-transparent
  // sprite in front of another sprite therefore blends with the background or backdrop behind,
  // never with that other sprite.
  Layer obj[kMaxWidth];
  // As the normal renderer: BLDCNT bit 4 makes every sprite a first target, a semi-transparent one is one
  // always.
  const bool first = r.bldcnt_bit(ppu::kLayerObj);
  const bool second = r.bldcnt_bit(8 + ppu::kLayerObj);
  for (uint32_t n = 0; n < ppu::kObjCount; ++n) {
    const uint8_t* entry = r.oam + 8 * n;
    if (!sprite_usable(r, entry)) continue;
    const ppu::ObjEntry e = ppu::decode_obj(entry);
    if (e.mode > 1) continue;
    const int32_t key = ppu::obj_key((load16(entry + 4) >> 10) & 3, n);
    // A 256-colour sprite ignores its bank bits, so 0 is passed.
    sprite_row(r, e, e.colour256 ? 0 : sprite_bank(entry), [&](int32_t x, uint32_t index) {
      const int32_t i = x + r.left;
      // The mask is tested per column, so a sprite can be cut by a window edge. The key contains
      // the OAM index, so of two sprites with equal priority the lower index wins.
      if (i < 0 || i >= r.width || key >= obj[i].key || !r.shows(i, ppu::kMaskObj)) return;
      Layer& p = obj[i];
      p.colour = r.obj_colour(index);
      p.key = key;
      p.layer = ppu::kLayerObj;
      // A semi-transparent sprite needs no BLDCNT bit to be a first target, but a window with
      // effects off still stops its blending.
      p.first_target = (r.mask[i] & ppu::kMaskEffects) && (first || e.mode == 1);
      p.second_target = second;
      p.semi_transparent = e.mode == 1;
      p.present = true;
    });
  }
  for (int32_t i = 0; i < r.width; ++i)
    if (obj[i].present) layers.insert(i, obj[i]);
}

// Coefficients are sixteenths: 5-bit values from 17 to 31 count as 16, a full weight. Higher bits
// are dropped here, so callers can pass a shifted register as it is.
uint16_t coefficient(uint32_t value) {
  return static_cast<uint16_t>(std::min(value & 31u, 16u));
}

// Red and blue at 5 bits, green at 6 with bit 15 of the colour as its low bit.
uint32_t red(uint16_t c) {
  return c & 31u;
}
// Green 31 with bit 15 set gives 63, and without it 62.
uint32_t green6(uint16_t c) {
  return ((c >> 4) & 62u) | (c >> 15);
}
uint32_t blue(uint16_t c) {
  return (c >> 10) & 31u;
}
// The low green bit takes part in the arithmetic but is dropped from the result, and bit 15 is
// left clear.
uint16_t join(uint32_t r, uint32_t g6, uint32_t b) {
  return static_cast<uint16_t>(r | ((g6 >> 1) << 5) | (b << 10));
}

uint16_t effect(const Row& r, const Layer& top, const Layer& under) {
  const uint16_t bldcnt = r.reg(ppu::kRegBldCnt);
  const uint32_t mode = (bldcnt >> 6) & 3;
  const uint16_t alpha = r.reg(ppu::kRegBldAlpha);
  // The sprites enter as one layer, so top and under are never both sprites.
  if ((mode == 1 || top.semi_transparent) && top.first_target && under.present && under.second_target) {
    // Adding 8 before the shift rounds to nearest. 31 and 10 at 8/16 each give (248 + 80 + 8) >> 4
    // = 21. Two full weights can exceed the range, so 31 + 31 is held at 31.
    const uint32_t eva = coefficient(alpha), evb = coefficient(alpha >> 8);
    auto mix = [&](uint32_t a, uint32_t b, uint32_t maximum) {
      return std::min(maximum, (a * eva + b * evb + 8) >> 4);
    };
    return join(mix(red(top.colour), red(under.colour), 31),
                mix(green6(top.colour), green6(under.colour), 63),
                mix(blue(top.colour), blue(under.colour), 31));
  }
  // A semi-transparent sprite with no second target beneath it also arrives here, and can be
  // brightened or darkened like other first targets.
  const uint32_t evy = coefficient(r.reg(ppu::kRegBldY));
  if ((mode == 2 || mode == 3) && evy != 0 && top.first_target) {
    auto brightness = [&](uint32_t c, uint32_t maximum) {
      // With evy = 8 a red of 10 brightens to 10 + 11 = 21 or darkens to 10 - 5 = 5. At 16 the
      // result is exactly the maximum or 0.
      return mode == 2 ? c + (((maximum - c) * evy + 8) >> 4) : c - ((c * evy + 7) >> 4);
    };
    return join(brightness(red(top.colour), 31), brightness(green6(top.colour), 63),
                brightness(blue(top.colour), 31));
  }
  return top.colour;
}

void write_rgb(uint16_t colour, uint8_t* out) {
  // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255 and 16
  // becomes 132.
  auto widen = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  out[0] = widen(colour & 31u);
  out[1] = widen((colour >> 5) & 31u);
  out[2] = widen((colour >> 10) & 31u);
}

}  // namespace

void ppu_render_extended_line(int32_t line, const PpuMargins& margins, uint16_t dispcnt, const uint8_t* io,
                              const uint8_t* vram, const uint8_t* oam, const uint8_t* palette,
                              uint8_t* rgb_row) {
  const int32_t top = static_cast<int32_t>(margins.top);
  const int32_t bottom = static_cast<int32_t>(margins.bottom);
  // A row outside picture and margins leaves rgb_row untouched.
  if (line < -top || line >= kPictureHeight + bottom) return;
  Row r;
  r.line = line;
  r.left = static_cast<int32_t>(margins.left);
  r.width = static_cast<int32_t>(margins.width());
  r.dispcnt = dispcnt;
  r.io = io;
  r.vram = vram;
  r.oam = oam;
  r.palette = palette;
  const size_t row_bytes = static_cast<size_t>(r.width) * 3;
  // Tested before forced blank, so undrawn margin rows stay black while the picture rows turn
  // white.
  if (!r.visible_line() && !margin_rows_drawn()) {
    std::memset(rgb_row, 0, row_bytes);
    return;
  }
  if (dispcnt & ppu::kDispForcedBlank) {
    std::memset(rgb_row, 0xFF, row_bytes);
    return;
  }

  // Order matters: the object window feeds the mask, and the mask feeds the backdrop's first
  // target flag and every layer drawn below.
  uint8_t obj_window[kPictureWidth];
  build_obj_window(r, obj_window);
  build_mask(r, obj_window);

  LayerBuffer layers;
  Layer backdrop;
  backdrop.colour = r.bg_colour(0);
  backdrop.key = kKeyBackdrop;
  backdrop.layer = ppu::kLayerBackdrop;
  backdrop.second_target = r.bldcnt_bit(8 + ppu::kLayerBackdrop);
  backdrop.present = true;
  // The backdrop fills every column, even those where pillarbox keeps the layers out, so side
  // margins then show the backdrop colour with its effects. Its first target flag is set per
  // column because the window mask can differ between columns.
  for (int32_t i = 0; i < r.width; ++i) {
    layers.front[i] = backdrop;
    layers.front[i].first_target = (r.mask[i] & ppu::kMaskEffects) && r.bldcnt_bit(ppu::kLayerBackdrop);
  }

  draw_backgrounds(r, layers);
  draw_sprites(r, layers);
  for (int32_t i = 0; i < r.width; ++i)
    write_rgb(effect(r, layers.front[i], layers.second[i]), rgb_row + 3 * i);
}

// All rows use the same register, VRAM, OAM and palette contents, so changes made between rows of
// a frame do not appear. The destination needs (top + 160 + bottom) rows of width x 3 bytes
// without padding; with a top margin of 8, guest row 0 lands in output row 8.
void ppu_render_extended_frame(const PpuMargins& margins, uint8_t* destination, uint16_t dispcnt,
                               const uint8_t* io, const uint8_t* vram, const uint8_t* oam,
                               const uint8_t* palette) {
  const int32_t top = static_cast<int32_t>(margins.top);
  const size_t row_bytes = static_cast<size_t>(margins.width()) * 3;
  for (int32_t line = -top; line < kPictureHeight + static_cast<int32_t>(margins.bottom); ++line) {
    ppu_render_extended_line(line, margins, dispcnt, io, vram, oam, palette,
                             destination + static_cast<size_t>(line + top) * row_bytes);
  }
}

}  // namespace gba
