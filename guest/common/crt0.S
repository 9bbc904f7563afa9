@ Start-up code of our cartridge images: header, stacks, data copy, then main; main's result goes to the
@ self-check block and the program parks on a self-branch. A program may name itself in the header with
@ -DCART_TITLE="..." (up to 12 characters) and -DCART_GAME_CODE="...." (4 characters).
#include "selfcheck.h"

#ifndef CART_TITLE
#define CART_TITLE "TESSARINE   "
#endif
#ifndef CART_GAME_CODE
#define CART_GAME_CODE "TEST"
#endif

    .section .header, "ax"
    .arm
    .global _start
_start:
    b       reset
    .fill   156, 1, 0               @ logo area: our BIOS does not check it
.Lheader_title:
    .ascii  CART_TITLE              @ title, 12 bytes, zero-padded
    .fill   12 - (. - .Lheader_title), 1, 0
    .ascii  CART_GAME_CODE          @ game code
    .ascii  "00"                    @ maker code
    .byte   0x96, 0x00, 0x00        @ fixed value, unit code, device type
    .fill   7, 1, 0                 @ reserved
    .byte   0x00                    @ version
    .byte   0x00                    @ complement, written by fix_cart_header
    .hword  0

    .text
    .arm
reset:
    mov     r0, #0x12               @ IRQ
    msr     cpsr_c, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0x13               @ Supervisor
    msr     cpsr_c, r0
    ldr     sp, =0x03007FE0
    mov     r0, #0x1F               @ System
    msr     cpsr_c, r0
    ldr     sp, =0x03007F00

    ldr     r0, =__iwram_lma
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
    bl      copy_words
    ldr     r0, =__ewram_lma
    ldr     r1, =__ewram_start
    ldr     r2, =__ewram_end
    bl      copy_words
    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r0, #0
1:  cmp     r1, r2
    strlo   r0, [r1], #4
    blo     1b

    ldr     r0, =main
    mov     lr, pc
    bx      r0
    @ r0 = result; r1, r2 = actual and expected of a failed check
    .global selfcheck_finish
selfcheck_finish:
    ldr     r3, =SELFCHECK_BLOCK
    str     r0, [r3, #4]
    str     r1, [r3, #8]
    str     r2, [r3, #12]
    ldr     r0, =SELFCHECK_MARKER
    str     r0, [r3]
park:
    b       park

copy_words:                         @ r0 source, r1 destination, r2 destination end
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_words
    bx      lr

    .pool
