/* Flash 128 KB: the host loads a save with 0x11 at bank 0 offset 0 and 0x22 at bank 1 offset 0. The
   program reads the chip ID, erases sector 0, programs sixteen bytes, switches banks and programs one
   more byte there; the host checks the flushed save file. */
#include "cart_guest.h"

LIBRARY_SIGNATURE(save_signature, "FLASH1M_V103");

static void command(u8 value) {
  SAVE8[0x5555] = 0xAA;
  SAVE8[0x2AAA] = 0x55;
  SAVE8[0x5555] = value;
}

static void program(u32 offset, u8 value) {
  command(0xA0);
  SAVE8[offset] = value;
}

static void select_bank(u8 bank) {
  command(0xB0);
  SAVE8[0] = bank;
}

int main(void) {
  command(0x90);
  CHECK(0x201, SAVE8[0], 0xC2);
  CHECK(0x202, SAVE8[1], 0x09);
  SAVE8[0] = 0xF0;
  CHECK(0x203, SAVE8[0], 0x11);

  command(0x80);
  SAVE8[0x5555] = 0xAA;
  SAVE8[0x2AAA] = 0x55;
  SAVE8[0x0000] = 0x30; /* sector 0 */
  CHECK(0x204, SAVE8[0], 0xFF);

  for (u32 i = 0; i < 16; i++) program(i, (u8)(0x40 + i));
  for (u32 i = 0; i < 16; i++) CHECK(0x205, SAVE8[i], 0x40 + i);

  select_bank(1);
  CHECK(0x206, SAVE8[0], 0x22);
  program(1, 0x33);
  CHECK(0x207, SAVE8[1], 0x33);
  select_bank(0);
  CHECK(0x208, SAVE8[0], 0x40);
  CHECK(0x209, SAVE8[1], 0x41);
  return 0;
}
