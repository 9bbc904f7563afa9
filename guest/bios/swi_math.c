/* Div, DivArm, Sqrt, ArcTan and ArcTan2. */
#include "bios.h"

/* Multiplying and negating as unsigned gives wraparound where signed overflow would be undefined
   in C. */
static int32_t mul_wrap(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
static int32_t neg_wrap(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
/* Dividing 0x80000000 by -1 overflows, so it is negated instead and yields itself. */
static int32_t div_wrap(int32_t n, int32_t d) { return d == -1 ? neg_wrap(n) : n / d; }

void swi_div(Regs r, int arm_order) {
  const int32_t n = (int32_t)(arm_order ? r[1] : r[0]);
  const int32_t d = (int32_t)(arm_order ? r[0] : r[1]);
  if (d == 0) {
    /* There is no trap on a zero divisor: the quotient is the sign of n as 1 or -1 (1 for n = 0),
       and the remainder is n. */
    r[0] = n < 0 ? 0xFFFFFFFFu : 1u;
    r[1] = (uint32_t)n;
    r[3] = 1;
  } else if (n == (int32_t)0x80000000u && d == -1) {
    r[0] = 0x80000000u;
    r[1] = 0;
    r[3] = 0x80000000u;
  } else {
    /* Division truncates towards zero: -7 / 2 gives quotient -3, remainder -1 and absolute
       quotient 3. */
    const int32_t q = n / d;
    r[0] = (uint32_t)q;
    r[1] = (uint32_t)(n - q * d);
    r[3] = q < 0 ? 0u - (uint32_t)q : (uint32_t)q;
  }
}

/* Newton's iteration from a power of two at or above the root. */
void swi_sqrt(Regs r) {
  const uint32_t x = r[0];
  /* Zero is already its own root, and going on would bring h down to 0 and divide by it. */
  if (x == 0) return;
  uint32_t h = 1;
  uint32_t t = x;
  /* For x = 100 this stops at h = 16; the iteration then goes 11, 10 and ends when the next
     estimate is no smaller. */
  while (h < t) {
    t >>= 1;
    h <<= 1;
  }
  for (;;) {
    const uint32_t q = x / h;
    const uint32_t m = (h + q) >> 1;
    if (m >= h) break;
    h = m;
  }
  r[0] = h;
}

static const int32_t arctan_terms[6] = {912, 2332, 4022, 5802, 8321, 13905};

/* Polynomial in a^2 (1.14 fixed point); returns the sign-extended 16-bit angle. */
static uint32_t arctan_poly(int32_t a, uint32_t* s_out, uint32_t* r3_out) {
  int32_t p = mul_wrap(a, a);
  const int32_t s = neg_wrap(p >> 14);
  p = mul_wrap(p >> 14, -169);
  /* Horner's scheme in s, which is minus a squared, so the signs alternate by themselves. For a =
     0x4000 (1.0) r3 comes to 32768 and the result to 0x2000, an eighth of a turn. */
  for (int i = 0; i < 6; ++i) p = mul_wrap((p >> 14) + arctan_terms[i], s);
  const int32_t r3 = (p >> 14) + 41721;
  const int32_t result = mul_wrap(a, r3) >> 16;
  *s_out = (uint32_t)s;
  *r3_out = (uint32_t)r3;
  return (uint32_t)(int32_t)(int16_t)(uint16_t)result;
}

void swi_arctan(Regs r) {
  uint32_t s, r3;
  r[0] = arctan_poly((int32_t)r[0], &s, &r3);
  r[1] = s;
  r[3] = r3;
}

void swi_arctan2(Regs r) {
  const int32_t x = (int32_t)r[0];
  const int32_t y = (int32_t)r[1];
  r[3] = 0x170;
  if (y == 0) {
    r[0] = x < 0 ? 0x8000u : 0u;
    return;
  }
  if (x == 0) {
    r[0] = y >= 0 ? 0x4000u : 0xC000u;
    return;
  }
  const int32_t neg_x = neg_wrap(x);
  const int32_t neg_y = neg_wrap(y);
  uint32_t base;
  int y_over_x;
  /* Each quadrant divides the smaller magnitude by the larger, keeping the ratio within 1.0 unless
     the product wraps, and measures from the nearest axis in base. */
  if (y > 0 && x > 0) {
    y_over_x = x >= y;
    base = y_over_x ? 0u : 0x4000u;
  } else if (y > 0) {
    y_over_x = !(neg_x < y);
    base = y_over_x ? 0x8000u : 0x4000u;
  } else if (x > 0) {
    y_over_x = x >= neg_y;
    base = y_over_x ? 0u : 0xC000u;
  } else {
    y_over_x = neg_x > neg_y;
    base = y_over_x ? 0x8000u : 0xC000u;
  }
  const int32_t ratio = y_over_x ? div_wrap(mul_wrap(y, 16384), x) : div_wrap(mul_wrap(x, 16384), y);
  uint32_t s, r3;
  const uint32_t angle = arctan_poly(ratio, &s, &r3);
  /* For x = 1, y = -1 the angle is -0x2000, and the mask turns it into 0xE000. */
  r[0] = (y_over_x ? base + angle : base - angle) & 0xFFFFu;
  r[1] = s;
}
