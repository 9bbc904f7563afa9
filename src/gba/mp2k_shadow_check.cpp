// The shadow's health check: smoothed levels of the FIFO bytes and of the canon mix, decimated to about
// one entry per millisecond; every 1,024 entries their correlation and level ratio decide whether the
// float mix may stand in for the FIFOs.
#include <cmath>
#include <cstdio>

#include "gba/mp2k_shadow.h"

namespace gba {

namespace {

// Compares two pairs of signals by the shape and size of their smoothed levels: channels 0 and 1
// are the reference, 2 and 3 are matched against them. Calls return no verdict until the histories
// fill; the full window is then judged once and dropped. A window may first go to correcting the
// gain. Otherwise its verdict moves the lock, which outlives single windows through the streak and
// miss counters.
constexpr size_t kHistoryLength = 1024;
constexpr size_t kMaxLag = 56;
// 968 entries, so that at any lag up to kMaxLag both compared runs stay inside the history.
constexpr size_t kWindow = kHistoryLength - kMaxLag;

// Pearson correlation of x[0..n) and y[0..n); false when either side is flat.
bool pearson(const float* x, const float* y, size_t n, double& r) {
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx, dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx <= 1e-12 || syy <= 1e-12) return false;
  r = sxy / std::sqrt(sxx * syy);
  return true;
}

double mean(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += x;
  return s / static_cast<double>(v.size());
}

}  // namespace

int Mp2kShadow::mp2k_shadow_check(float a, float b, float c, float d) {
  const float inputs[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) levels[i] += (std::fabs(inputs[i]) - levels[i]) * smoothing;
  if (++decimation_counter < decimation) return kMp2kNoVerdict;
  decimation_counter = 0;
  for (int i = 0; i < 4; ++i) histories[i].push_back(levels[i]);
  if (histories[0].size() < kHistoryLength) return kMp2kNoVerdict;

  // Empties the histories on every return below, so that no entry is judged twice.
  struct Clear {
    std::vector<float>* h;
    ~Clear() {
      for (int i = 0; i < 4; ++i) h[i].clear();
    }
  } clear{histories};

  const double ma = mean(histories[0]), mb = mean(histories[1]);
  const double mc = mean(histories[2]), md = mean(histories[3]);
  const double hardware = (ma + mb) / 2;
  // Near silence leaves the lock and its counters alone, and keeps the division for q away from
  // zero.
  if (hardware < 0.002) return kMp2kNoVerdict;

  double spread = 0;
  for (size_t i = 0; i < kHistoryLength; ++i) {
    const double da = histories[0][i] - ma, db = histories[1][i] - mb;
    spread += da * da + db * db;
  }
  double r = 0;
  // A steady level has no shape to correlate, so the level ratio alone decides.
  if (spread / kHistoryLength <= 1e-10) {
    r = 1;
  } else {
    bool any = false;
    for (size_t lag = 0; lag <= kMaxLag; lag += 2) {
      double sum = 0, rr = 0;
      int counted = 0;
      // Pairs each reference entry with the one `lag` entries earlier on the other side: at lag
      // 10, entry 56 meets entry 46.
      if (pearson(&histories[0][kMaxLag], &histories[2][kMaxLag - lag], kWindow, rr)) sum += rr, ++counted;
      if (pearson(&histories[1][kMaxLag], &histories[3][kMaxLag - lag], kWindow, rr)) sum += rr, ++counted;
      if (counted == 0) continue;
      const double score = sum / counted;
      if (!any || score > r) r = score;
      any = true;
    }
    if (!any) r = 0;
  }
  const double q = ((mc + md) / 2) / hardware;
  last_correlation = static_cast<float>(r);
  last_level_ratio = static_cast<float>(q);

  // The shape matches but the level is off. Three ratios within 10% of their mean set the gain:
  // 0.48, 0.50 and 0.52 turn gain 1 into 2. After six such windows without agreement, they are
  // judged normally.
  if (!calibrated && calibration_count < 6 && r >= 0.7 && (q < 0.85 || q > 1.15) && q >= 0.2 && q <= 5) {
    calibration_ratios[calibration_count % 3] = static_cast<float>(q);
    ++calibration_count;
    if (calibration_count <= 2) return kMp2kNoVerdict;
    const double m = (calibration_ratios[0] + calibration_ratios[1] + calibration_ratios[2]) / 3.0;
    for (float slot : calibration_ratios)
      if (std::fabs(slot / m - 1) >= 0.1) return kMp2kNoVerdict;
    gain = static_cast<float>(std::fmin(4.0, std::fmax(0.25, gain / m)));
    calibrated = 1;
    miss_count = 0;
    return kMp2kNoVerdict;
  }

  const bool level_ok = q >= 0.55 && q <= 1.6;
  const bool good = r >= 0.5 && level_ok;
  if (locked) {
    if (good) {
      if (miss_count > 0) --miss_count;
      low_correlation_hint = 0;
      return kMp2kGood;
    }
    // Good windows pay misses back one by one: miss, miss, good, miss, miss counts 1, 2, 1, 2, 3
    // and unlocks.
    if (++miss_count > 2) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", r, q);
      degrade_message = text;
      locked = 0;
      good_streak = 0;
      miss_count = 0;
      ++degrade_count;
      // Each loss of the lock doubles the good windows needed in a row to regain it, up to 16.
      required_streak = std::min<uint32_t>(2 * required_streak, 16);
    }
  } else if (good) {
    if (++good_streak >= required_streak) {
      locked = 1;
      miss_count = 0;
    }
    low_correlation_hint = 0;
    return kMp2kGood;
  } else {
    good_streak = 0;
  }
  low_correlation_hint = r < 0.5 && level_ok;
  return kMp2kPoor;
}

}  // namespace gba
