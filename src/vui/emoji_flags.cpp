// The flag sheet: country flags drawn from one image of 26 x 26 cells instead of the emoji font.
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vui/emoji.h"

namespace {

// Keeps one decoded image of 26 x 26 flag cells and draws single cells from it at a requested
// height. Loading checks the sides, decodes to RGBA and notes which cells have visible pixels;
// only then does it replace the shared sheet, so a failed load changes nothing. Rendering first
// asks whether the pair is available, then averages the cell's pixels into a new bitmap that the
// caller must free.
constexpr int32_t kLetters = 26;

struct Sheet {
  bool loaded = false;
  int32_t width = 0;
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, width x height x 4
  // Filled once at load, so that asking for a flag does not scan its pixels.
  bool drawn[kLetters][kLetters] = {};
};

Sheet& sheet() {
  static Sheet s;
  return s;
}

bool sides_fit(int w, int h) {
  return w >= kLetters && h >= kLetters && w % kLetters == 0 && h % kLetters == 0;
}

// 'A'..'Z' or 'a'..'z' as 0..25; -1 for anything else.
int32_t letter_index(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// With 20 x 20 cells in a sheet 520 wide, row 5, column 17, x 3, y 2 is sheet pixel (343, 102), at
// byte (102 * 520 + 343) * 4 = 213532.
const uint8_t* sheet_pixel(const Sheet& s, int32_t row, int32_t column, int32_t x, int32_t y) {
  const size_t sx = static_cast<size_t>(column) * s.cell_width + x;
  const size_t sy = static_cast<size_t>(row) * s.cell_height + y;
  return s.rgba.data() + (sy * s.width + sx) * 4;
}

bool cell_drawn(const Sheet& s, int32_t row, int32_t column) {
  for (int32_t y = 0; y < s.cell_height; ++y) {
    for (int32_t x = 0; x < s.cell_width; ++x) {
      if (sheet_pixel(s, row, column, x, y)[3] != 0) return true;
    }
  }
  return false;
}

}  // namespace

bool vui_flag_sheet_load(const char* path) {
  if (!path || !path[0]) return false;
  // The sides first, so that a refused image is never decoded.
  int w = 0, h = 0, channels = 0;
  if (!stbi_info(path, &w, &h, &channels) || !sides_fit(w, h)) return false;
  // The 4 asks for RGBA whatever the file holds, which the byte offsets and the alpha test rely
  // on.
  stbi_uc* pixels = stbi_load(path, &w, &h, &channels, 4);
  if (!pixels) return false;
  // The load sets the sides again, and the cell arithmetic depends on these values, so they are
  // checked once more.
  if (!sides_fit(w, h)) {
    stbi_image_free(pixels);
    return false;
  }
  Sheet loaded;
  loaded.loaded = true;
  loaded.width = w;
  loaded.cell_width = w / kLetters;
  loaded.cell_height = h / kLetters;
  loaded.rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(pixels);
  for (int32_t row = 0; row < kLetters; ++row) {
    for (int32_t column = 0; column < kLetters; ++column)
      loaded.drawn[row][column] = cell_drawn(loaded, row, column);
  }
  sheet() = std::move(loaded);
  return true;
}

bool vui_flag_sheet_loaded() {
  return sheet().loaded;
}

void vui_flag_sheet_reset() {
  sheet() = Sheet();
}

bool vui_flag_available(char first, char second) {
  const Sheet& s = sheet();
  const int32_t row = letter_index(first);
  const int32_t column = letter_index(second);
  // The index checks must come before the table access, as letter_index gives -1 for anything but
  // a letter.
  return s.loaded && row >= 0 && column >= 0 && s.drawn[row][column] && vui_country_code_valid(first, second);
}

bool vui_flag_render(char first, char second, int32_t pixel_height, vui_emoji_bitmap* out) {
  if (!out) return false;
  *out = {0, 0, nullptr};
  if (!vui_flag_available(first, second)) return false;
  if (pixel_height <= 0 || pixel_height > kVuiEmojiMaxSide) return false;
  const Sheet& s = sheet();
  const int32_t row = letter_index(first);
  const int32_t column = letter_index(second);
  const int64_t cw = s.cell_width;
  const int64_t ch = s.cell_height;
  const int64_t h = pixel_height;
  // The 0.5 rounds to the nearest pixel: a 30 x 20 cell at height 16 gives 24.5, cut to 24.
  const double width = static_cast<double>(h) * static_cast<double>(cw) / static_cast<double>(ch) + 0.5;
  // Checked while still a double, so a very wide cell is refused before the conversion and the
  // allocation.
  if (width < 1.0 || width >= kVuiEmojiMaxSide + 1.0) return false;
  const int64_t w = static_cast<int64_t>(width);
  // Zeroed memory, so pixels skipped below stay fully transparent. vui_emoji_bitmap_free releases
  // it.
  uint8_t* rgba = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w * h), 4));
  if (!rgba) return false;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t y0 = y * ch / h;
    // At least one source row is taken, which matters when enlarging. From 20 rows to 16, output
    // row 3 covers source rows 3 and 4; from 20 to 40, output row 0 would otherwise cover none.
    const int64_t y1 = std::max(y0 + 1, (y + 1) * ch / h);
    for (int64_t x = 0; x < w; ++x) {
      const int64_t x0 = x * cw / w;
      const int64_t x1 = std::max(x0 + 1, (x + 1) * cw / w);
      // Colours weighted by their alpha, so that clear pixels do not darken the edges.
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int64_t sy = y0; sy < y1 && sy < ch; ++sy) {
        for (int64_t sx = x0; sx < x1 && sx < cw; ++sx) {
          const uint8_t* p = sheet_pixel(s, row, column, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
          r += static_cast<uint64_t>(p[0]) * p[3];
          g += static_cast<uint64_t>(p[1]) * p[3];
          b += static_cast<uint64_t>(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      // Also keeps the divisions below from dividing by zero.
      if (n == 0 || a == 0) continue;
      uint8_t* px = rgba + (y * w + x) * 4;
      // Half the divisor is added to round. One opaque red and one clear pixel give red (65025 +
      // 127) / 255 = 255 and alpha (255 + 1) / 2 = 128: full colour at half coverage.
      px[0] = static_cast<uint8_t>((r + a / 2) / a);
      px[1] = static_cast<uint8_t>((g + a / 2) / a);
      px[2] = static_cast<uint8_t>((b + a / 2) / a);
      px[3] = static_cast<uint8_t>((a + n / 2) / n);
    }
  }
  out->width = static_cast<int32_t>(w);
  out->height = pixel_height;
  out->rgba = rgba;
  return true;
}
