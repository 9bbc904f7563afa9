// Screenshots of the launcher window decoded and probed at the theme's colours.
#pragma once

#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vui/theme.h"

namespace test_support {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// The PNG as RGB; an empty image when it cannot be read.
inline Image load_png(const std::string& path) {
  Image image;
  int channels = 0;
  uint8_t* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (!pixels) return image;
  image.rgb.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 3);
  stbi_image_free(pixels);
  return image;
}

struct Rgb {
  int r, g, b;
};

// The colour scaled by k (a darkening overlay), in 8-bit steps.
inline Rgb rgb_of(const vui_color& c, float k = 1.0f) {
  return {static_cast<int>(c.r * k * 255.0f + 0.5f), static_cast<int>(c.g * k * 255.0f + 0.5f),
          static_cast<int>(c.b * k * 255.0f + 0.5f)};
}

inline bool near(const uint8_t* px, Rgb c, int tolerance) {
  return std::abs(px[0] - c.r) <= tolerance && std::abs(px[1] - c.g) <= tolerance &&
         std::abs(px[2] - c.b) <= tolerance;
}

// Pixels of the colour inside a rectangle, and their bounding box.
struct Found {
  int count = 0;
  int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
  int width() const { return count ? max_x - min_x + 1 : 0; }
};

inline Found find(const Image& image, Rgb c, int tolerance, int x0, int y0, int x1, int y1) {
  Found f;
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
      if (!near(image.at(x, y), c, tolerance)) continue;
      ++f.count;
      f.min_x = std::min(f.min_x, x);
      f.min_y = std::min(f.min_y, y);
      f.max_x = std::max(f.max_x, x);
      f.max_y = std::max(f.max_y, y);
    }
  }
  return f;
}

}  // namespace test_support
