/* Sine of the 256 BIOS angles, sin(k * pi / 128) rounded to single precision and stored as IEEE-754 bit
   patterns, with the float arithmetic of the affine and MIDI calls built on it. The same header is compiled
   into the host's BIOS call emulation and into our test BIOS, so both use identical bits and the same order
   of operations; host SSE and the guest's soft-float library are both exact IEEE single precision, so the
   results match bit for bit. Plain C, no library calls. */
#ifndef TESSARINE_BIOS_SINE_TABLE_H
#define TESSARINE_BIOS_SINE_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

static const uint32_t bios_sine_bits[256] = {
    0x00000000u, 0x3CC90AB0u, 0x3D48FB30u, 0x3D96A905u, 0x3DC8BD36u, 0x3DFAB273u, 0x3E164083u, 0x3E2F10A2u,
    0x3E47C5C2u, 0x3E605C13u, 0x3E78CFCCu, 0x3E888E93u, 0x3E94A031u, 0x3EA09AE5u, 0x3EAC7CD4u, 0x3EB8442Au,
    0x3EC3EF15u, 0x3ECF7BCAu, 0x3EDAE880u, 0x3EE63375u, 0x3EF15AEAu, 0x3EFC5D27u, 0x3F039C3Du, 0x3F08F59Bu,
    0x3F0E39DAu, 0x3F13682Au, 0x3F187FC0u, 0x3F1D7FD1u, 0x3F226799u, 0x3F273656u, 0x3F2BEB4Au, 0x3F3085BBu,
    0x3F3504F3u, 0x3F396842u, 0x3F3DAEF9u, 0x3F41D870u, 0x3F45E403u, 0x3F49D112u, 0x3F4D9F02u, 0x3F514D3Du,
    0x3F54DB31u, 0x3F584853u, 0x3F5B941Au, 0x3F5EBE05u, 0x3F61C598u, 0x3F64AA59u, 0x3F676BD8u, 0x3F6A09A7u,
    0x3F6C835Eu, 0x3F6ED89Eu, 0x3F710908u, 0x3F731447u, 0x3F74FA0Bu, 0x3F76BA07u, 0x3F7853F8u, 0x3F79C79Du,
    0x3F7B14BEu, 0x3F7C3B28u, 0x3F7D3AACu, 0x3F7E1324u, 0x3F7EC46Du, 0x3F7F4E6Du, 0x3F7FB10Fu, 0x3F7FEC43u,
    0x3F800000u, 0x3F7FEC43u, 0x3F7FB10Fu, 0x3F7F4E6Du, 0x3F7EC46Du, 0x3F7E1324u, 0x3F7D3AACu, 0x3F7C3B28u,
    0x3F7B14BEu, 0x3F79C79Du, 0x3F7853F8u, 0x3F76BA07u, 0x3F74FA0Bu, 0x3F731447u, 0x3F710908u, 0x3F6ED89Eu,
    0x3F6C835Eu, 0x3F6A09A7u, 0x3F676BD8u, 0x3F64AA59u, 0x3F61C598u, 0x3F5EBE05u, 0x3F5B941Au, 0x3F584853u,
    0x3F54DB31u, 0x3F514D3Du, 0x3F4D9F02u, 0x3F49D112u, 0x3F45E403u, 0x3F41D870u, 0x3F3DAEF9u, 0x3F396842u,
    0x3F3504F3u, 0x3F3085BBu, 0x3F2BEB4Au, 0x3F273656u, 0x3F226799u, 0x3F1D7FD1u, 0x3F187FC0u, 0x3F13682Au,
    0x3F0E39DAu, 0x3F08F59Bu, 0x3F039C3Du, 0x3EFC5D27u, 0x3EF15AEAu, 0x3EE63375u, 0x3EDAE880u, 0x3ECF7BCAu,
    0x3EC3EF15u, 0x3EB8442Au, 0x3EAC7CD4u, 0x3EA09AE5u, 0x3E94A031u, 0x3E888E93u, 0x3E78CFCCu, 0x3E605C13u,
    0x3E47C5C2u, 0x3E2F10A2u, 0x3E164083u, 0x3DFAB273u, 0x3DC8BD36u, 0x3D96A905u, 0x3D48FB30u, 0x3CC90AB0u,
    0x00000000u, 0xBCC90AB0u, 0xBD48FB30u, 0xBD96A905u, 0xBDC8BD36u, 0xBDFAB273u, 0xBE164083u, 0xBE2F10A2u,
    0xBE47C5C2u, 0xBE605C13u, 0xBE78CFCCu, 0xBE888E93u, 0xBE94A031u, 0xBEA09AE5u, 0xBEAC7CD4u, 0xBEB8442Au,
    0xBEC3EF15u, 0xBECF7BCAu, 0xBEDAE880u, 0xBEE63375u, 0xBEF15AEAu, 0xBEFC5D27u, 0xBF039C3Du, 0xBF08F59Bu,
    0xBF0E39DAu, 0xBF13682Au, 0xBF187FC0u, 0xBF1D7FD1u, 0xBF226799u, 0xBF273656u, 0xBF2BEB4Au, 0xBF3085BBu,
    0xBF3504F3u, 0xBF396842u, 0xBF3DAEF9u, 0xBF41D870u, 0xBF45E403u, 0xBF49D112u, 0xBF4D9F02u, 0xBF514D3Du,
    0xBF54DB31u, 0xBF584853u, 0xBF5B941Au, 0xBF5EBE05u, 0xBF61C598u, 0xBF64AA59u, 0xBF676BD8u, 0xBF6A09A7u,
    0xBF6C835Eu, 0xBF6ED89Eu, 0xBF710908u, 0xBF731447u, 0xBF74FA0Bu, 0xBF76BA07u, 0xBF7853F8u, 0xBF79C79Du,
    0xBF7B14BEu, 0xBF7C3B28u, 0xBF7D3AACu, 0xBF7E1324u, 0xBF7EC46Du, 0xBF7F4E6Du, 0xBF7FB10Fu, 0xBF7FEC43u,
    0xBF800000u, 0xBF7FEC43u, 0xBF7FB10Fu, 0xBF7F4E6Du, 0xBF7EC46Du, 0xBF7E1324u, 0xBF7D3AACu, 0xBF7C3B28u,
    0xBF7B14BEu, 0xBF79C79Du, 0xBF7853F8u, 0xBF76BA07u, 0xBF74FA0Bu, 0xBF731447u, 0xBF710908u, 0xBF6ED89Eu,
    0xBF6C835Eu, 0xBF6A09A7u, 0xBF676BD8u, 0xBF64AA59u, 0xBF61C598u, 0xBF5EBE05u, 0xBF5B941Au, 0xBF584853u,
    0xBF54DB31u, 0xBF514D3Du, 0xBF4D9F02u, 0xBF49D112u, 0xBF45E403u, 0xBF41D870u, 0xBF3DAEF9u, 0xBF396842u,
    0xBF3504F3u, 0xBF3085BBu, 0xBF2BEB4Au, 0xBF273656u, 0xBF226799u, 0xBF1D7FD1u, 0xBF187FC0u, 0xBF13682Au,
    0xBF0E39DAu, 0xBF08F59Bu, 0xBF039C3Du, 0xBEFC5D27u, 0xBEF15AEAu, 0xBEE63375u, 0xBEDAE880u, 0xBECF7BCAu,
    0xBEC3EF15u, 0xBEB8442Au, 0xBEAC7CD4u, 0xBEA09AE5u, 0xBE94A031u, 0xBE888E93u, 0xBE78CFCCu, 0xBE605C13u,
    0xBE47C5C2u, 0xBE2F10A2u, 0xBE164083u, 0xBDFAB273u, 0xBDC8BD36u, 0xBD96A905u, 0xBD48FB30u, 0xBCC90AB0u,
};

static inline float bios_float_from_bits(uint32_t bits) {
  union {
    uint32_t u;
    float f;
  } v;
  v.u = bits;
  return v.f;
}

/* Angle in 1/256 turns; cosine is the sine a quarter turn on. */
static inline float bios_sin(uint32_t angle) { return bios_float_from_bits(bios_sine_bits[angle & 0xFFu]); }
static inline float bios_cos(uint32_t angle) { return bios_float_from_bits(bios_sine_bits[(angle + 64u) & 0xFFu]); }

/* Truncation toward zero with a defined result everywhere: values whose truncation fits in 64 signed bits
   give its low 32 bits; NaN, the infinities and everything at or beyond 2^63 in size give 0. */
static inline uint32_t bios_float_to_u32(float f) {
  if (!(f > -0x1p63f && f < 0x1p63f)) return 0u;
  return (uint32_t)(uint64_t)(int64_t)f;
}

/* 2^x in single precision: x = n + r with n = floor(x) and 0 <= r < 1, 2^r from a degree-9 polynomial of
   r * ln 2 in Horner form, then the exponent n applied by exact halvings or doublings. Exact at integer x. */
static inline float bios_exp2f(float x) {
  if (x != x) return x;
  /* Beyond +-160 the doublings or halvings saturate to infinity or zero anyway. */
  if (x > 160.0f) x = 160.0f;
  if (x < -160.0f) x = -160.0f;
  int32_t n = (int32_t)x;
  if ((float)n > x) n -= 1;
  const float t = (x - (float)n) * 0.693147181f;
  float p = 1.0f / 362880.0f;
  p = p * t + 1.0f / 40320.0f;
  p = p * t + 1.0f / 5040.0f;
  p = p * t + 1.0f / 720.0f;
  p = p * t + 1.0f / 120.0f;
  p = p * t + 1.0f / 24.0f;
  p = p * t + 1.0f / 6.0f;
  p = p * t + 0.5f;
  p = p * t + 1.0f;
  p = p * t + 1.0f;
  for (; n > 0; --n) p *= 2.0f;
  for (; n < 0; ++n) p *= 0.5f;
  return p;
}

/* The rotation-scaling matrix of BgAffineSet and ObjAffineSet: scales are 8.8 fixed point, the angle's
   high byte picks the table entry. */
typedef struct BiosAffineMatrix {
  float cos_sx, neg_sin_sx, sin_sy, cos_sy;
} BiosAffineMatrix;

static inline BiosAffineMatrix bios_affine_matrix(int16_t scale_x, int16_t scale_y, uint16_t angle) {
  const float s = bios_sin((uint32_t)angle >> 8);
  const float c = bios_cos((uint32_t)angle >> 8);
  const float sx = (float)scale_x / 256.0f;
  const float sy = (float)scale_y / 256.0f;
  BiosAffineMatrix m;
  m.cos_sx = c * sx;
  m.neg_sin_sx = -sx * s;
  m.sin_sy = s * sy;
  m.cos_sy = c * sy;
  return m;
}

/* pa, pb, pc, pd as 8.8 fixed point, in that order. */
static inline void bios_affine_params(const BiosAffineMatrix* m, uint16_t out[4]) {
  out[0] = (uint16_t)bios_float_to_u32(m->cos_sx * 256.0f);
  out[1] = (uint16_t)bios_float_to_u32(m->neg_sin_sx * 256.0f);
  out[2] = (uint16_t)bios_float_to_u32(m->sin_sy * 256.0f);
  out[3] = (uint16_t)bios_float_to_u32(m->cos_sy * 256.0f);
}

/* The background's reference point: the texture position that lands on the display point (dx, dy), in
   19.8 fixed point. */
static inline uint32_t bios_affine_ref_x(const BiosAffineMatrix* m, int32_t centre_x, int16_t dx, int16_t dy) {
  const float moved = m->neg_sin_sx * (float)dy + m->cos_sx * (float)dx;
  return bios_float_to_u32(((float)centre_x / 256.0f - moved) * 256.0f);
}

static inline uint32_t bios_affine_ref_y(const BiosAffineMatrix* m, int32_t centre_y, int16_t dx, int16_t dy) {
  const float moved = m->sin_sy * (float)dx + m->cos_sy * (float)dy;
  return bios_float_to_u32(((float)centre_y / 256.0f - moved) * 256.0f);
}

/* MidiKey2Freq: the sample rate W played `key` semitones (plus fraction/256) away from key 180. */
static inline uint32_t bios_midi_key_freq(uint32_t w, uint32_t key, uint32_t fraction) {
  const float semitones = 180.0f - (float)key - (float)fraction * 0.00390625f;
  return bios_float_to_u32((float)w / bios_exp2f(semitones / 12.0f));
}

#ifdef __cplusplus
}
#endif

#endif
