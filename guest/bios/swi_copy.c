/* CpuSet, CpuFastSet, BitUnPack, BgAffineSet and ObjAffineSet. */
#include "bios.h"
#include "gba/bios_sine_table.h"

/* The low 21 bits of r[2] are the number of units, not bytes; bit 24 holds the source still and
   bit 26 selects words over halfwords. */
#define COUNT_MASK 0x1FFFFFu
#define FILL (1u << 24)
#define WORDS (1u << 26)

/* Copies upwards one unit at a time. A fill reads the source again for each unit instead of
   keeping the first value, and a count of 0 touches nothing. */
static void copy_units(uint32_t src, uint32_t dst, uint32_t count, int fill, int words) {
  const uint32_t step = words ? 4 : 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (words) {
      wr32(dst, rd32(src));
    } else {
      wr16(dst, rd16(src));
    }
    dst += step;
    if (!fill) src += step;
  }
}

/* With r[2] = 0x05000010, bits 26 and 24 are set and the count is 16, so one word is repeated over
   64 bytes. */
void swi_cpu_set(Regs r) { copy_units(r[0], r[1], r[2] & COUNT_MASK, (r[2] & FILL) != 0, (r[2] & WORDS) != 0); }

/* Blocks of eight words: the count rounds up to a multiple of 8. */
void swi_cpu_fast_set(Regs r) {
  /* A count of 9 becomes 16 words, while 0 stays 0. The word flag is passed as a constant, so bit
     26 has no effect here. */
  copy_units(r[0], r[1], ((r[2] & COUNT_MASK) + 7) & ~7u, (r[2] & FILL) != 0, 1);
}

/* Accepts powers of two up to the widest. That lets the unit shift land exactly on 8 and the bit
   count exactly on 32 in swi_bit_unpack; a source width of 0 would never advance the shift. */
static int width_ok(uint32_t w, uint32_t widest) {
  for (uint32_t v = 1; v <= widest; v <<= 1) {
    if (w == v) return 1;
  }
  return 0;
}

/* Each unit plus the offset is ORed into place unmasked. */
void swi_bit_unpack(Regs r) {
  const uint32_t record = r[2];
  const uint32_t length = rd16(record);
  const uint32_t src_width = rd8(record + 2);
  const uint32_t dst_width = rd8(record + 3);
  const uint32_t offset_word = rd32(record + 4);
  if (!width_ok(src_width, 8) || !width_ok(dst_width, 32)) return;
  const uint32_t offset = offset_word & 0x7FFFFFFFu;
  const int zero_data = (offset_word >> 31) != 0;
  const uint32_t unit_mask = (1u << src_width) - 1;
  uint32_t src = r[0];
  uint32_t dst = r[1];
  uint32_t word = 0;
  uint32_t bits = 0;
  for (uint32_t n = 0; n < length; ++n) {
    const uint32_t byte = rd8(src++);
    for (uint32_t shift = 0; shift < 8; shift += src_width) {
      uint32_t unit = (byte >> shift) & unit_mask;
      if (unit != 0 || zero_data) unit += offset;
      /* Widening 4 bits to 8 with offset 0x10 turns byte 0x21 into 0x11 and then 0x12, low unit
         first. A sum wider than the target spills into the next unit's bits. */
      word |= unit << bits;
      bits += dst_width;
      /* Only full words are stored, so units left over at the end are dropped and r[1] does not
         count them. */
      if (bits == 32) {
        wr32(dst, word);
        dst += 4;
        word = 0;
        bits = 0;
      }
    }
  }
  r[0] = src;
  r[1] = dst;
}

void swi_bg_affine_set(Regs r) {
  uint32_t src = r[0];
  uint32_t dst = r[1];
  /* The count is signed, so zero or a negative value does nothing. A source record takes 20 bytes,
     of which the last two are unused. */
  for (int32_t n = (int32_t)r[2]; n > 0; --n, src += 20, dst += 16) {
    const int32_t centre_x = (int32_t)rd32(src);
    const int32_t centre_y = (int32_t)rd32(src + 4);
    const int16_t display_x = (int16_t)rd16(src + 8);
    const int16_t display_y = (int16_t)rd16(src + 10);
    const int16_t scale_x = (int16_t)rd16(src + 12);
    const int16_t scale_y = (int16_t)rd16(src + 14);
    const uint16_t angle = (uint16_t)rd16(src + 16);
    const BiosAffineMatrix m = bios_affine_matrix(scale_x, scale_y, angle);
    uint16_t p[4];
    bios_affine_params(&m, p);
    for (uint32_t k = 0; k < 4; ++k) wr16(dst + 2 * k, p[k]);
    wr32(dst + 8, bios_affine_ref_x(&m, centre_x, display_x, display_y));
    wr32(dst + 12, bios_affine_ref_y(&m, centre_y, display_x, display_y));
  }
}

void swi_obj_affine_set(Regs r) {
  const uint32_t stride = r[3];
  uint32_t src = r[0];
  uint32_t dst = r[1];
  /* The stride is the byte distance between parameters: 2 packs a matrix into 8 bytes, and 8
     places its values in the affine slots of four OAM entries, 32 bytes per matrix. */
  for (int32_t n = (int32_t)r[2]; n > 0; --n, src += 8, dst += 4 * stride) {
    const BiosAffineMatrix m = bios_affine_matrix((int16_t)rd16(src), (int16_t)rd16(src + 2), (uint16_t)rd16(src + 4));
    uint16_t p[4];
    bios_affine_params(&m, p);
    for (uint32_t k = 0; k < 4; ++k) wr16(dst + k * stride, p[k]);
  }
}
