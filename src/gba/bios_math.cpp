// Div, DivArm, Sqrt, ArcTan and ArcTan2 with the cycle counts of the BIOS's shift-and-subtract loops.
#include <algorithm>
#include <bit>

#include "gba/bios_hle_calls.h"
#include "runtime/cpu_state.h"

namespace gba::bios_calls {

namespace {

// Leading zeros of the 32-bit pattern, with every negative value counting 0.
int32_t leading_zeros(int32_t v) { return v < 0 ? 0 : std::countl_zero(static_cast<uint32_t>(v)); }

// Signed 32-bit product and quotient with two's-complement wrapping.
int32_t mul_wrap(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Negating as unsigned avoids signed overflow; INT32_MIN comes back unchanged.
int32_t neg_wrap(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// INT32_MIN / -1 overflows in C++, so a divisor of -1 goes through neg_wrap. The divisor must not
// be 0.
int32_t div_wrap(int32_t n, int32_t d) { return d == -1 ? neg_wrap(n) : n / d; }

// Cost of a multiply by the early-termination rule of the multiplier array.
uint32_t multiply_cost(int32_t p) {
  // Counts the low bytes that matter once the rest is plain sign extension: 0x12345 still has bits
  // above 16 but none above 24, so it costs 3.
  if ((p >> 8) == 0 || (p >> 8) == -1) return 1;
  if ((p >> 16) == 0 || (p >> 16) == -1) return 2;
  if ((p >> 24) == 0 || (p >> 24) == -1) return 3;
  return 4;
}

}  // namespace

// arm_order swaps which register holds the numerator. Results are the quotient in R0, the
// remainder in R1 and the quotient's magnitude in R3; -7 / 2 gives -3, -1 and 3.
uint32_t swi_div(bool arm_order) {
  const int32_t n = static_cast<int32_t>(arm_order ? g_cpu.R[1] : g_cpu.R[0]);
  const int32_t d = static_cast<int32_t>(arm_order ? g_cpu.R[0] : g_cpu.R[1]);
  // Division by zero would trap on many hosts, so it gets a fixed result: 1 or -1 by the
  // numerator's sign, with the numerator as remainder.
  if (d == 0) {
    g_cpu.R[0] = n < 0 ? 0xFFFFFFFFu : 1u;
    g_cpu.R[1] = static_cast<uint32_t>(n);
    g_cpu.R[3] = 1;
  } else if (n == INT32_MIN && d == -1) {
    g_cpu.R[0] = 0x80000000u;
    g_cpu.R[1] = 0;
    g_cpu.R[3] = 0x80000000u;
  } else {
    const int32_t q = n / d;
    g_cpu.R[0] = static_cast<uint32_t>(q);
    g_cpu.R[1] = static_cast<uint32_t>(n % d);
    g_cpu.R[3] = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
  }
  // One 13-cycle step per bit of length difference, at least one: 100 / 7 has 25 and 29 leading
  // zeros, so 4 * 13 + 11 = 63.
  return 13u * static_cast<uint32_t>(std::max(1, leading_zeros(d) - leading_zeros(n))) + 11u;
}

// Newton's iteration from a power of two above the root, each quotient by shift and subtract.
uint32_t swi_sqrt() {
  const uint32_t x = g_cpu.R[0];
  if (x == 0) {
    g_cpu.R[0] = 0;
    // The same cost the loops below would reach for 0: 15 plus two passes of 19.
    return 53;
  }
  uint32_t h = 1;
  uint32_t t = x;
  uint32_t c = 15;
  while (h < t) {
    t >>= 1;
    h <<= 1;
    c += 6;
  }
  const uint32_t half = x >> 1;
  for (;;) {
    c += 6;
    uint32_t e = h;
    uint32_t p;
    do {
      c += 5;
      p = e;
      // Doubling stops above half, which keeps e within 32 bits.
      if (e <= half) e <<= 1;
    } while (p < half);
    uint32_t q = 0;
    uint32_t r = x;
    for (;;) {
      c += 8;
      q <<= 1;
      if (r >= e) {
        q |= 1;
        r -= e;
      }
      if (e == h) break;
      e >>= 1;
    }
    // Mean of guess and quotient. For x = 100 the guesses run 16, 11, 10; the next mean is 10
    // again, and a mean that no longer falls ends the search.
    const uint32_t m = (h + q) >> 1;
    if (m >= h) break;
    h = m;
  }
  g_cpu.R[0] = h;
  return c;
}

// Horner evaluation in 14-bit fixed point, where 16384 is 1.0 and a full turn is 65536. For a =
// 16384, s is -16384, r3 comes to 32768 and the angle to 8192, an eighth of a turn.
ArcTanResult arctan_poly(int32_t a) {
  static constexpr int32_t kTerms[] = {912, 2332, 4022, 5802, 8321, 13905};
  int32_t p = mul_wrap(a, a);
  uint32_t cycles = 37 + multiply_cost(p);
  const int32_t s = neg_wrap(p >> 14);
  p = mul_wrap(p >> 14, -169);
  cycles += multiply_cost(p);
  for (int32_t term : kTerms) {
    p = mul_wrap((p >> 14) + term, s);
    cycles += multiply_cost(p);
  }
  const int32_t r3 = (p >> 14) + 41721;
  const int32_t result = mul_wrap(a, r3) >> 16;
  const int16_t angle = static_cast<int16_t>(static_cast<uint16_t>(result));
  return {static_cast<uint32_t>(static_cast<int32_t>(angle)), static_cast<uint32_t>(s), static_cast<uint32_t>(r3),
          cycles};
}

uint32_t swi_arctan() {
  const ArcTanResult r = arctan_poly(static_cast<int32_t>(g_cpu.R[0]));
  g_cpu.R[0] = r.angle;
  g_cpu.R[1] = r.s;
  g_cpu.R[3] = r.r3;
  return r.cycles;
}

uint32_t swi_arctan2() {
  const int32_t x = static_cast<int32_t>(g_cpu.R[0]);
  const int32_t y = static_cast<int32_t>(g_cpu.R[1]);
  uint32_t angle = 0;
  if (y == 0 || x == 0) {
    // y is tested first, so (0, 0) yields angle 0. Handling both axes here also keeps zero
    // divisors away from div_wrap below.
    angle = y == 0 ? (x < 0 ? 0x8000u : 0u) : (y >= 0 ? 0x4000u : 0xC000u);
    g_cpu.R[0] = angle;
    g_cpu.R[1] = static_cast<uint32_t>(y);
    g_cpu.R[3] = 0x170;
    return 11;
  }
  // The octant picks the base angle and whether the ratio is y/x (added) or x/y (subtracted).
  const int32_t neg_x = neg_wrap(x);
  const int32_t neg_y = neg_wrap(y);
  uint32_t base;
  bool y_over_x;
  if (y > 0) {
    if (x > 0) {
      y_over_x = x >= y;
      base = y_over_x ? 0u : 0x4000u;
    } else {
      y_over_x = !(neg_x < y);
      base = y_over_x ? 0x8000u : 0x4000u;
    }
  } else {
    if (x > 0) {
      y_over_x = x >= neg_y;
      base = y_over_x ? 0u : 0xC000u;
    } else {
      y_over_x = neg_x > neg_y;
      base = y_over_x ? 0x8000u : 0xC000u;
    }
  }
  // The smaller coordinate is divided by the larger, so the ratio stays within 1.0 in size. The
  // scaled numerator fits 32 bits while the coordinate is below 2^17 in size. For x = -1, y = 1
  // the ratio is -16384 and the angle 0x8000 - 0x2000 = 0x6000.
  const int32_t ratio = y_over_x ? div_wrap(mul_wrap(y, 16384), x) : div_wrap(mul_wrap(x, 16384), y);
  const ArcTanResult r = arctan_poly(ratio);
  angle = y_over_x ? base + r.angle : base - r.angle;
  // The mask turns negative angles into the top of the circle: -0x2000 becomes 0xE000.
  g_cpu.R[0] = angle & 0xFFFFu;
  g_cpu.R[1] = r.s;
  g_cpu.R[3] = 0x170;
  return r.cycles;
}

}  // namespace gba::bios_calls
