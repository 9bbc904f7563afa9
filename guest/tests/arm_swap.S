@ SWP and SWPB: the old memory value to Rd, Rm to memory, also with Rd = Rm and unaligned addresses.
#include "check.inc"

    .data
    .align  2
cells:
    .word   0x11223344, 0x55667788

    .text
    .arm
    .global main
main:
    ldr     r0, =cells
    ldr     r2, =0xAABBCCDD
    swp     r1, r2, [r0]
    CHECK   0x101, r1, 0x11223344
    CHECK_MEM 0x102, cells, 0xAABBCCDD
    CHECK   0x103, r2, 0xAABBCCDD
    @ Rd = Rm exchanges a register with memory
    ldr     r1, =0x01020304
    swp     r1, r1, [r0]
    CHECK   0x104, r1, 0xAABBCCDD
    CHECK_MEM 0x105, cells, 0x01020304
    @ byte swap at an odd address: zero-extended byte back, low byte of Rm out
    ldr     r0, =cells + 1
    ldr     r2, =0x12345678
    swpb    r1, r2, [r0]
    CHECK   0x106, r1, 0x03
    CHECK_MEM 0x107, cells, 0x01027804
    ldr     r0, =cells + 7
    mvn     r2, #0
    swpb    r1, r2, [r0]
    CHECK   0x108, r1, 0x55
    CHECK_MEM 0x109, cells + 4, 0xFF667788
    @ an unaligned word swap rotates the loaded word and writes the aligned word
    ldr     r0, =cells + 6
    ldr     r2, =0x12345678
    swp     r1, r2, [r0]
    CHECK   0x10A, r1, 0x7788FF66
    CHECK_MEM 0x10B, cells + 4, 0x12345678
    CHECK_MEM 0x10C, cells, 0x01027804
    mov     r0, #0
    bx      lr
    .ltorg
