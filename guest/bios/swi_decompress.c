/* LZ77, Huffman and run-length decompression and the difference filters. */
#include "bios.h"

/* Output cursor; the VRAM variants write halfwords only, an even-addressed byte waiting for its partner. */
typedef struct Sink {
  uint32_t at;
  /* The byte for the last even address in VRAM mode, held until the odd one arrives; memory does
     not contain it yet. */
  uint32_t pending;
  int vram;
} Sink;

/* In VRAM mode 0x12 at an even address writes nothing, and 0x34 after it stores the halfword
   0x3412 at that even address. The cursor advances in both cases, so it counts bytes accepted. */
static void sink_put(Sink* s, uint32_t byte) {
  if (!s->vram) {
    wr8(s->at, byte);
  } else if (s->at & 1) {
    wr16(s->at - 1, s->pending | (byte << 8));
  } else {
    s->pending = byte & 0xFF;
  }
  s->at++;
}

/* Reads back from memory and never from pending. In VRAM mode a distance of 1 at an odd cursor
   therefore returns what memory held before the waiting byte. */
static uint32_t sink_back(const Sink* s, uint32_t distance) {
  const uint32_t at = s->at - distance;
  if (!s->vram) return rd8(at);
  return (rd16(at & ~1u) >> ((at & 1) * 8)) & 0xFF;
}

void swi_lz77(Regs r, int vram) {
  uint32_t src = r[0];
  const uint32_t size = rd32(src) >> 8;
  src += 4;
  Sink out = {r[1], 0, vram};
  const uint32_t start = out.at;
  while (out.at - start < size) {
    const uint32_t flags = rd8(src++);
    /* Flags are used from bit 7 down, and the size test here stops in the middle of a flag byte
       once the output is complete. */
    for (int bit = 7; bit >= 0 && out.at - start < size; --bit) {
      if (!((flags >> bit) & 1)) {
        sink_put(&out, rd8(src++));
        continue;
      }
      const uint32_t first = rd8(src++);
      const uint32_t second = rd8(src++);
      /* Bytes 0x21 0x04 give distance 0x104 + 1 = 261 and length 2 + 3 = 5. */
      const uint32_t distance = (((first & 0x0F) << 8) | second) + 1;
      /* Bytewise, so a match may overlap its own output and repeat it. A match is finished even
         when it passes the declared size, and r[1] then includes the extra bytes. */
      for (uint32_t n = (first >> 4) + 3; n != 0; --n) sink_put(&out, sink_back(&out, distance));
    }
  }
  r[0] = src;
  r[1] = out.at;
  r[3] = 0;
}

/* Children lie at least two bytes past their parent inside a tree of at most 512 bytes: a walk longer than
   256 steps has no data ahead of it, and the call ends there. */
#define HUFFMAN_MAX_DEPTH 256u

void swi_huffman(Regs r) {
  const uint32_t header_at = r[0] & ~3u;
  const uint32_t header = rd32(header_at);
  const uint32_t unit_bits = (header & 0xF) ? (header & 0xF) : 8;
  const uint32_t size = header >> 8;
  /* Leaves widths 2, 4 and 8, each of which fills a 32-bit word exactly, as the test for word_bits
     == 32 needs. */
  if (unit_bits == 1 || 32 % unit_bits != 0) return;
  const uint32_t root = header_at + 5;
  /* The tree's size byte n stands for 2 * (n + 1) bytes counted from itself: n = 3 puts the stream
     at header + 12. */
  uint32_t stream = header_at + 2 * rd8(header_at + 4) + 6;
  uint32_t dst = r[1];
  const uint32_t unit_mask = (1u << unit_bits) - 1;
  uint32_t stream_word = 0, stream_bits = 0, word = 0, word_bits = 0, written = 0;
  while (written < size) {
    uint32_t node_at = root;
    uint32_t node = rd8(node_at);
    for (uint32_t depth = 1;; ++depth) {
      /* Only whole words have been stored by now; the partly filled one is discarded, and the
         registers show how far the call got. */
      if (depth > HUFFMAN_MAX_DEPTH) {
        r[0] = stream;
        r[1] = dst;
        return;
      }
      if (stream_bits == 0) {
        stream_word = rd32(stream);
        stream += 4;
        stream_bits = 32;
      }
      /* Stream words are consumed from the top bit down, whereas decoded units fill the output
         word from the bottom up. */
      const uint32_t bit = (stream_word >> --stream_bits) & 1;
      /* Children sit in pairs, left at the even address. From the root at header + 5, an offset
         field of 0 leads to header + 6 and header + 7. */
      const uint32_t child_at = (node_at & ~1u) + 2 * (node & 0x3F) + 2 + bit;
      /* Bit 7 of a node marks its left child as data and bit 6 its right child; an unmarked child
         is another node to walk. */
      if ((node >> (bit ? 6 : 7)) & 1) {
        word |= (rd8(child_at) & unit_mask) << word_bits;
        break;
      }
      node_at = child_at;
      node = rd8(node_at);
    }
    word_bits += unit_bits;
    if (word_bits == 32) {
      wr32(dst, word);
      dst += 4;
      /* Output counts in words, so a size of 5 produces 8 bytes. */
      written += 4;
      word = 0;
      word_bits = 0;
    }
  }
  r[0] = stream;
  r[1] = dst;
}

void swi_run_length(Regs r, int vram) {
  const uint32_t size = rd32(r[0] & ~3u) >> 8;
  uint32_t src = r[0] + 4;
  Sink out = {r[1], 0, vram};
  const uint32_t start = out.at;
  /* The inequality is enough because both run loops also stop exactly at size. Flag 0x82 repeats
     the next byte 5 times; flag 0x02 copies 3 bytes. */
  while (out.at - start != size) {
    const uint32_t flag = rd8(src++);
    if (flag & 0x80) {
      const uint32_t byte = rd8(src++);
      for (uint32_t n = (flag & 0x7F) + 3; n != 0 && out.at - start != size; --n) sink_put(&out, byte);
    } else {
      for (uint32_t n = flag + 1; n != 0 && out.at - start != size; --n) sink_put(&out, rd8(src++));
    }
  }
  /* Zeros fill the output up to a multiple of 4: size 5 clears offsets 5 to 7, or in VRAM mode the
     halfword at 6. r[1] still points at the end of the data, before the padding. */
  const uint32_t padded = (size + 3) & ~3u;
  if (!vram) {
    for (uint32_t at = size; at < padded; ++at) wr8(start + at, 0);
  } else {
    for (uint32_t at = (size + 1) & ~1u; at < padded; at += 2) wr16(start + at, 0);
  }
  r[0] = src;
  r[1] = out.at;
}

void swi_diff8(Regs r, int vram) {
  const uint32_t header_at = r[0] & ~3u;
  const uint32_t size = rd32(header_at) >> 8;
  uint32_t src = header_at + 4;
  uint32_t dst = r[1];
  uint32_t sum = 0;
  if (!vram) {
    for (uint32_t n = 0; n < size; ++n) {
      /* A running sum modulo 256 starting from 0, so the first byte is taken as it is: 5, 3, 0xFF
         become 5, 8, 7. */
      sum = (sum + rd8(src++)) & 0xFF;
      wr8(dst++, sum);
    }
  } else {
    /* Both bytes of a pair are summed before the halfword store, so an odd size is rounded up by
       one byte. */
    for (uint32_t n = 0; n < size; n += 2) {
      sum = (sum + rd8(src++)) & 0xFF;
      const uint32_t low = sum;
      sum = (sum + rd8(src++)) & 0xFF;
      wr16(dst, low | (sum << 8));
      dst += 2;
    }
  }
  r[0] = src;
  r[1] = dst;
}

void swi_diff16(Regs r) {
  const uint32_t header_at = r[0] & ~3u;
  const uint32_t size = rd32(header_at) >> 8;
  uint32_t src = header_at + 4;
  uint32_t dst = r[1];
  uint32_t sum = 0;
  /* The size is in bytes although the sum runs over halfwords, modulo 65,536. */
  for (uint32_t n = 0; n < size; n += 2, src += 2, dst += 2) {
    sum = (sum + rd16(src)) & 0xFFFF;
    wr16(dst, sum);
  }
  r[0] = src;
  r[1] = dst;
}
