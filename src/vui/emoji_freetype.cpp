// The colour emoji provider: HarfBuzz shapes a sequence into one glyph of the colour font, FreeType loads
// that glyph's colour bitmap, and a box filter brings it to the pixel size.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/env.h"
#include "vui/emoji.h"

namespace {

struct Provider {
  bool probed = false;
  bool available = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  std::string path;
};

Provider& provider() {
  static Provider p;
  return p;
}

void close_provider(Provider& p) {
  if (p.font) hb_font_destroy(p.font);
  if (p.face) FT_Done_Face(p.face);
  if (p.library) FT_Done_FreeType(p.library);
  p = Provider();
}

// The font holds bitmaps only, in one colour strike: that strike is selected, and the face is never sized
// by pixels (FreeType refuses that here and leaves the face unusable).
bool open_font(Provider& p) {
  p.path = vui_emoji_font_path();
  if (FT_Init_FreeType(&p.library) != 0) return false;
  if (FT_New_Face(p.library, p.path.c_str(), 0, &p.face) != 0) return false;
  if (!FT_HAS_COLOR(p.face) || p.face->num_fixed_sizes < 1) return false;
  if (FT_Select_Size(p.face, 0) != 0) return false;
  p.font = hb_ft_font_create_referenced(p.face);
  return p.font != nullptr;
}

// The one glyph HarfBuzz makes of the sequence; 0 when it makes more or none.
uint32_t shape_one(Provider& p, const char* sequence, size_t length, int32_t* count) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, sequence, static_cast<int>(length), 0, static_cast<int>(length));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(p.font, buffer, nullptr, 0);
  unsigned int glyphs = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &glyphs);
  const uint32_t glyph = glyphs == 1 ? info[0].codepoint : 0;
  if (count) *count = static_cast<int32_t>(glyphs);
  hb_buffer_destroy(buffer);
  return glyph;
}

// Premultiplied BGRA of the strike to straight RGBA of height h: each output pixel averages the source
// pixels under it (at least one in each direction).
bool box_filter(const FT_Bitmap& source, int32_t h, vui_emoji_bitmap* out) {
  const int32_t sw = static_cast<int32_t>(source.width);
  const int32_t sh = static_cast<int32_t>(source.rows);
  if (sw <= 0 || sh <= 0 || h <= 0) return false;
  const int32_t w = static_cast<int32_t>(static_cast<double>(h) * sw / sh + 0.5);
  if (w <= 0 || w > kVuiEmojiMaxSide || h > kVuiEmojiMaxSide) return false;
  uint8_t* rgba = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * h, 4));
  if (!rgba) return false;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t y0 = y * sh / h;
    const int32_t y1 = std::max(y0 + 1, (y + 1) * sh / h);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = x * sw / w;
      const int32_t x1 = std::max(x0 + 1, (x + 1) * sw / w);
      uint64_t b = 0, g = 0, r = 0, a = 0, n = 0;
      for (int32_t sy = y0; sy < y1 && sy < sh; ++sy) {
        const uint8_t* row = source.buffer + static_cast<ptrdiff_t>(sy) * source.pitch;
        for (int32_t sx = x0; sx < x1 && sx < sw; ++sx) {
          b += row[sx * 4 + 0];
          g += row[sx * 4 + 1];
          r += row[sx * 4 + 2];
          a += row[sx * 4 + 3];
          ++n;
        }
      }
      uint8_t* px = rgba + (static_cast<size_t>(y) * w + x) * 4;
      if (n == 0 || a == 0) continue;
      // Averaged premultiplied, then divided by the alpha: colour weighted by coverage.
      px[0] = static_cast<uint8_t>(std::min<uint64_t>(255, (r * 255 + a / 2) / a));
      px[1] = static_cast<uint8_t>(std::min<uint64_t>(255, (g * 255 + a / 2) / a));
      px[2] = static_cast<uint8_t>(std::min<uint64_t>(255, (b * 255 + a / 2) / a));
      px[3] = static_cast<uint8_t>((a + n / 2) / n);
    }
  }
  out->width = w;
  out->height = h;
  out->rgba = rgba;
  return true;
}

bool render_with(Provider& p, const char* sequence, size_t length, int32_t pixel_size,
                 vui_emoji_bitmap* out) {
  const uint32_t glyph = shape_one(p, sequence, length, nullptr);
  if (glyph == 0) return false;
  if (FT_Load_Glyph(p.face, glyph, FT_LOAD_COLOR) != 0) return false;
  const FT_Bitmap& bitmap = p.face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) return false;
  return box_filter(bitmap, pixel_size, out);
}

Provider& probed() {
  Provider& p = provider();
  if (p.probed) return p;
  if (!open_font(p)) close_provider(p);
  p.probed = true;
  if (p.font) {
    vui_emoji_bitmap bitmap = {0, 0, nullptr};
    p.available = render_with(p, "\xF0\x9F\x98\x80", 4, 16, &bitmap);
    vui_emoji_bitmap_free(&bitmap);
  }
  return p;
}

}  // namespace

const char* vui_emoji_font_path() {
  const char* chosen = tessarine::env_nonempty_text(kVuiEmojiFontVariable);
  return chosen ? chosen : kVuiEmojiFontPath;
}

bool vui_emoji_available() {
  return probed().available;
}

const char* vui_emoji_provider_name() {
  return vui_emoji_available() ? "freetype" : "none";
}

void vui_emoji_provider_reset() {
  close_provider(provider());
}

int32_t vui_emoji_shaped_glyph_count(const char* sequence, size_t length) {
  Provider& p = probed();
  if (!p.available || !sequence) return -1;
  int32_t count = 0;
  shape_one(p, sequence, length, &count);
  return count;
}

bool vui_emoji_render(const char* sequence, size_t length, int32_t pixel_size, vui_emoji_bitmap* out) {
  if (!out) return false;
  *out = {0, 0, nullptr};
  if (!sequence || length == 0 || pixel_size <= 0) return false;
  char first = 0, second = 0;
  if (vui_flag_parse_pair(sequence, length, &first, &second)) {
    if (vui_flag_available(first, second)) return vui_flag_render(first, second, pixel_size, out);
    // The font draws any pair, a placeholder for codes that name no country: only listed codes are flags.
    if (!vui_country_code_valid(first, second)) return false;
  }
  Provider& p = probed();
  if (!p.available) return false;
  return render_with(p, sequence, length, pixel_size, out);
}
