/* Cartridge images: code and constants in ROM, data copied to IWRAM, bss in IWRAM. */
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  ROM   (rx)  : ORIGIN = 0x08000000, LENGTH = 32M
  EWRAM (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  IWRAM (rwx) : ORIGIN = 0x03000000, LENGTH = 32K - 512
}

SECTIONS {
  .text : {
    KEEP(*(.header))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > ROM

  .iwram : {
    __iwram_start = .;
    *(.iwram .iwram.*)
    *(.data .data.*)
    . = ALIGN(4);
    __iwram_end = .;
  } > IWRAM AT > ROM
  __iwram_lma = LOADADDR(.iwram);

  .ewram : {
    __ewram_start = .;
    *(.ewram .ewram.*)
    . = ALIGN(4);
    __ewram_end = .;
  } > EWRAM AT > ROM
  __ewram_lma = LOADADDR(.ewram);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > IWRAM

  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment) }
}
