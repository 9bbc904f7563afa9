// LCD colour models: the handheld's 15-bit colours as its screen shows them under three lighting
// conditions, a classic fixed-formula correction, or unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessarine {

enum class ScreenModel : int32_t { raw = 0, unlit = 1, frontlit = 2, backlit = 3, classic = 4 };

enum class ColorTarget : int32_t { srgb = 0, display_p3 = 1 };

struct LcdModelOptions {
  ScreenModel model = ScreenModel::raw;
  double strength = -1.0;  // negative: the model's default
  ColorTarget target = ColorTarget::srgb;
};

// Entry i is the colour with red = i & 31, green = (i >> 5) & 31, blue = (i >> 10) & 31.
struct LcdColorLut {
  bool identity = true;
  std::vector<uint8_t> rgb;  // 32,768 x 3 bytes; empty for the identity
};

std::optional<ScreenModel> parse_screen_model(const char* text, size_t length);
// "raw", "unlit", "frontlit", "backlit" or "classic"; "raw" for a value outside the enumeration.
const char* screen_model_name(ScreenModel model);
LcdColorLut build_lcd_lut(const LcdModelOptions& options);
// Only the top five bits of each 8-bit channel select the entry. Without a table the frame is copied.
void apply_lcd_lut(const LcdColorLut* lut, const uint8_t* src, uint8_t* dst, int width, int height);

}  // namespace tessarine
