/* EEPROM 8 KB over DMA 3, as the save library drives it: the host loads a save whose block 5 holds
   0xA0-0xA7. The program reads block 5, writes 0x10-0x17 to block 9, waits for "ready" and reads block 9
   back; the host checks the flushed save file. */
#include "cart_guest.h"

#define EEPROM_PORT 0x0D000000u
#define ADDRESS_BITS 14

LIBRARY_SIGNATURE(save_signature, "EEPROM_V124");

static u16 frame[2 + ADDRESS_BITS + 64 + 1];
static u16 bits_in[68];

static void dma16(u32 source, u32 destination, u16 count) {
  DMA3_SAD = source;
  DMA3_DAD = destination;
  DMA3_CNT_L = count;
  DMA3_CNT_H = DMA_ENABLE; /* 16-bit, immediate, both addresses counting up */
}

static u32 put_bits(u32 at, u32 value, u32 count) {
  for (u32 i = 0; i < count; i++) frame[at++] = (u16)((value >> (count - 1 - i)) & 1);
  return at;
}

static void read_block(u32 block, u8* out) {
  u32 n = put_bits(0, 3, 2);
  n = put_bits(n, block, ADDRESS_BITS);
  n = put_bits(n, 0, 1);
  dma16((u32)frame, EEPROM_PORT, (u16)n);
  dma16(EEPROM_PORT, (u32)bits_in, 68);
  for (u32 k = 0; k < 8; k++) {
    u32 byte = 0;
    for (u32 b = 0; b < 8; b++) byte = (byte << 1) | (bits_in[4 + 8 * k + b] & 1);
    out[k] = (u8)byte;
  }
}

static void write_block(u32 block, const u8* bytes) {
  u32 n = put_bits(0, 2, 2);
  n = put_bits(n, block, ADDRESS_BITS);
  for (u32 k = 0; k < 8; k++) n = put_bits(n, bytes[k], 8);
  n = put_bits(n, 0, 1);
  dma16((u32)frame, EEPROM_PORT, (u16)n);
}

int main(void) {
  u8 got[8];
  read_block(5, got);
  for (u32 k = 0; k < 8; k++) CHECK(0x301 + k, got[k], 0xA0 + k);

  u8 data[8];
  for (u32 k = 0; k < 8; k++) data[k] = (u8)(0x10 + k);
  write_block(9, data);
  u32 polls = 0;
  while (((*(volatile u16*)EEPROM_PORT) & 1) == 0 && polls < 1000) polls++;
  CHECK(0x310, polls, 0);

  read_block(9, got);
  for (u32 k = 0; k < 8; k++) CHECK(0x311 + k, got[k], 0x10 + k);
  /* Idle again after the 68 bits: reads answer "ready". */
  CHECK(0x320, (*(volatile u16*)EEPROM_PORT) & 1, 1);
  return 0;
}
