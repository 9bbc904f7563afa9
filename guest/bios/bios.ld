/* Our test BIOS: code and constants from address 0, no writable sections (the BIOS region is read-only). */
OUTPUT_ARCH(arm)
ENTRY(bios_vectors)

MEMORY {
  BIOS (rx) : ORIGIN = 0x00000000, LENGTH = 16K
}

SECTIONS {
  .text : {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > BIOS

  .data : { *(.data .data.* .bss .bss.* COMMON) } > BIOS
  ASSERT(SIZEOF(.data) == 0, "the BIOS has no RAM of its own: no .data or .bss")

  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment .ARM.attributes) }
}
