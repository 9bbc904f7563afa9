/*
 * Precomputes the screen colour of all 32,768 15-bit colours, so that a frame costs one table
 * lookup per pixel. build_lcd_lut picks the model and fills the table: the lit models share
 * build_physical, which works in linear light through a 3x3 matrix, while the classic one mixes
 * channels with fixed weights. Both builders and apply_lcd_lut must agree on the index layout,
 * with red in the lowest five bits.
 */
#include "host/lcd_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tessarine {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

struct Chroma {
  double x, y;
};

struct Primaries {
  Chroma r, g, b, white;
};

constexpr Primaries kLcdPrimariesDim{{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}, {0.3127, 0.329}};
constexpr Primaries kLcdPrimariesBacklit{{0.6191, 0.3454}, {0.3269, 0.6003}, {0.1436, 0.0893}, {0.3127, 0.329}};
constexpr Primaries kSrgb{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};
constexpr Primaries kDisplayP3{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.3127, 0.329}};

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

std::array<double, 3> mul(const Mat3& a, const std::array<double, 3>& v) {
  return {a[0][0] * v[0] + a[0][1] * v[1] + a[0][2] * v[2], a[1][0] * v[0] + a[1][1] * v[1] + a[1][2] * v[2],
          a[2][0] * v[0] + a[2][1] * v[1] + a[2][2] * v[2]};
}

// Cofactors divided by the determinant, which must not be zero; three primaries that don't lie on
// one line ensure that.
Mat3 inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// Scales the chromaticity to luminance 1, so y must not be zero: white (0.3127, 0.329) gives about
// (0.950, 1, 1.089).
std::array<double, 3> xyz_of(Chroma c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

Mat3 rgb_to_xyz(const Primaries& p) {
  const auto r = xyz_of(p.r), g = xyz_of(p.g), b = xyz_of(p.b);
  Mat3 m{};
  for (int i = 0; i < 3; ++i) {
    m[i][0] = r[i];
    m[i][1] = g[i];
    m[i][2] = b[i];
  }
  // Chromaticities fix only the direction of each column. The factors in `s` set their lengths so
  // that RGB (1, 1, 1) lands exactly on the white point.
  const auto s = mul(inverse(m), xyz_of(p.white));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= s[j];
  return m;
}

// Converts both whites to the Bradford response space, scales each axis by their ratio and
// converts back, so that the `from` white maps onto the `to` white.
Mat3 bradford(Chroma from, Chroma to) {
  const Mat3 b{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const auto src = mul(b, xyz_of(from));
  const auto dst = mul(b, xyz_of(to));
  Mat3 d{};
  for (int i = 0; i < 3; ++i) d[i][i] = dst[i] / src[i];
  return mul(inverse(b), mul(d, b));
}

uint8_t to_byte(double v) {
  // Written as a negated test so that NaN also gives 0 and never reaches the integer cast.
  if (!(v > 0)) return 0;
  return static_cast<uint8_t>(std::floor(std::min(v, 1.0) * 255.0 + 0.5));
}

double srgb_encode(double e) { return e <= 0.0031308 ? 12.92 * e : 1.055 * std::pow(e, 1.0 / 2.4) - 0.055; }

struct PhysicalModel {
  const Primaries* primaries;
  double default_strength;
  bool strength_gamma;  // gamma = 2.2 + 1.6 x strength
  double luminance;
  double black_lift;
};

void build_physical(const PhysicalModel& pm, const LcdModelOptions& o, uint8_t* out) {
  double strength = o.strength < 0 ? pm.default_strength : o.strength;
  strength = std::clamp(strength, 0.0, 1.0);
  // With the default strengths this gives 3.32 for unlit (0.7) and 2.44 for frontlit (0.15);
  // backlit stays at 2.2 whatever the strength.
  const double gamma = pm.strength_gamma ? 2.2 + 1.6 * strength : 2.2;
  const Primaries& target = o.target == ColorTarget::display_p3 ? kDisplayP3 : kSrgb;
  Mat3 to_xyz = rgb_to_xyz(*pm.primaries);
  if (pm.primaries->white.x != target.white.x || pm.primaries->white.y != target.white.y)
    to_xyz = mul(bradford(pm.primaries->white, target.white), to_xyz);
  // Reads right to left: linear panel RGB to XYZ, then XYZ to the target's linear RGB.
  const Mat3 m = mul(inverse(rgb_to_xyz(target)), to_xyz);

  double linear[32];
  // There are only 32 levels per channel, so the costly powers are taken once here. `luminance`
  // lowers full level 31, to 0.91 for unlit.
  for (int c = 0; c < 32; ++c) linear[c] = std::min(1.0, std::pow(c / 31.0, gamma) * pm.luminance);
  for (int i = 0; i < 32768; ++i) {
    const std::array<double, 3> in{linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
    const auto v = mul(m, in);
    for (int ch = 0; ch < 3; ++ch) {
      // Colours outside the target's gamut come out below 0 or above 1 and are clamped first. The
      // lift then raises black without moving white: with 0.055, 0 becomes 0.055 and 1 stays 1.
      const double e = (1.0 - pm.black_lift) * std::clamp(v[ch], 0.0, 1.0) + pm.black_lift;
      out[i * 3 + ch] = to_byte(srgb_encode(e));
    }
  }
}

void build_classic(uint8_t* out) {
  constexpr double kExp = 0.45454545454545453;
  constexpr double kScale = 0.9107142857142857;
  double p4[32];
  for (int c = 0; c < 32; ++c) p4[c] = std::pow(c / 31.0, 4.0);
  // The weights of a row add up to more than 255, so the power can exceed 1 before kScale lowers
  // it: full white comes out as 252, 238, 242.
  for (int i = 0; i < 32768; ++i) {
    const double r = p4[i & 31], g = p4[(i >> 5) & 31], b = p4[(i >> 10) & 31];
    out[i * 3 + 0] = to_byte(std::pow((255 * r + 50 * g + 0 * b) / 255.0, kExp) * kScale);
    out[i * 3 + 1] = to_byte(std::pow((10 * r + 230 * g + 30 * b) / 255.0, kExp) * kScale);
    out[i * 3 + 2] = to_byte(std::pow((50 * r + 10 * g + 220 * b) / 255.0, kExp) * kScale);
  }
}

}  // namespace

namespace {

constexpr std::pair<std::string_view, ScreenModel> kScreenModelNames[] = {
    {"raw", ScreenModel::raw},         {"unlit", ScreenModel::unlit},     {"frontlit", ScreenModel::frontlit},
    {"backlit", ScreenModel::backlit}, {"classic", ScreenModel::classic},
};

}  // namespace

std::optional<ScreenModel> parse_screen_model(const char* text, size_t length) {
  if (!text) return std::nullopt;
  // The length bounds the name, so `text` needs no terminator. The match is exact, including case.
  const std::string_view name(text, length);
  for (const auto& [n, model] : kScreenModelNames)
    if (n == name) return model;
  return std::nullopt;
}

const char* screen_model_name(ScreenModel model) {
  for (const auto& [n, m] : kScreenModelNames)
    if (m == model) return n.data();
  return kScreenModelNames[0].first.data();
}

LcdColorLut build_lcd_lut(const LcdModelOptions& options) {
  LcdColorLut lut;
  if (options.model == ScreenModel::raw) return lut;
  lut.identity = false;
  lut.rgb.resize(32768 * 3);
  switch (options.model) {
    case ScreenModel::unlit:
      build_physical({&kLcdPrimariesDim, 0.7, true, 0.91, 0.055}, options, lut.rgb.data());
      break;
    case ScreenModel::frontlit:
      build_physical({&kLcdPrimariesDim, 0.15, true, 0.91, 0.03}, options, lut.rgb.data());
      break;
    case ScreenModel::backlit:
      build_physical({&kLcdPrimariesBacklit, 0.0, false, 0.935, 0.002}, options, lut.rgb.data());
      break;
    // Takes classic and also any value outside the enumeration.
    default:
      build_classic(lut.rgb.data());
      break;
  }
  return lut;
}

void apply_lcd_lut(const LcdColorLut* lut, const uint8_t* src, uint8_t* dst, int width, int height) {
  const size_t pixels = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  if (!lut || lut->identity || lut->rgb.empty()) {
    // Copying a buffer onto itself is undefined for memcpy, and there is nothing to do in that
    // case.
    if (src != dst) std::memcpy(dst, src, pixels * 3);
    return;
  }
  const uint8_t* table = lut->rgb.data();
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* s = src + p * 3;
    // Pixel (255, 128, 8) gives 31 | 16 << 5 | 1 << 10 = 1567. The index is complete before the
    // destination is written, so `src` and `dst` may be the same buffer.
    const uint32_t index = (s[0] >> 3) | ((s[1] >> 3) << 5) | ((s[2] >> 3) << 10);
    const uint8_t* e = table + index * 3;
    uint8_t* d = dst + p * 3;
    d[0] = e[0];
    d[1] = e[1];
    d[2] = e[2];
  }
}

}  // namespace tessarine
