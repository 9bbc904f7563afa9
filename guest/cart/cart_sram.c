/* SRAM: the host loads a save with 0x5A at offset 0 and 0xA5 at 0x7FFF before the run. The program reads
   it back through every width and a mirror, writes a pattern the host finds in the flushed save file, and
   checks that wide writes store their low byte. */
#include "cart_guest.h"

/* The library's identification text, so the header parser picks SRAM. */
LIBRARY_SIGNATURE(save_signature, "SRAM_V113");

int main(void) {
  CHECK(0x101, SAVE8[0], 0x5A);
  CHECK(0x102, SAVE8[0x7FFF], 0xA5);
  CHECK(0x103, SAVE8[0x8000], 0x5A);     /* 32 KB mirror */
  CHECK(0x104, SAVE16(0), 0x5A5A);       /* 8-bit chip: the byte on every lane */
  CHECK(0x105, SAVE32(0), 0x5A5A5A5A);

  for (u32 i = 0; i < 256; i++) SAVE8[0x100 + i] = (u8)(i ^ 0x3C);
  for (u32 i = 0; i < 256; i++) CHECK(0x106, SAVE8[0x100 + i], (i ^ 0x3C));

  SAVE16(0x10) = 0x1234;
  CHECK(0x107, SAVE8[0x10], 0x34);
  SAVE32(0x20) = 0xCAFEBABE;
  CHECK(0x108, SAVE8[0x20], 0xBE);
  return 0;
}
