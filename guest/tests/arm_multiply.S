@ ARM multiplies: MUL, MLA and the four long forms, with negative operands and the N/Z flags of S.
@ C after a multiply is meaningless on this core, so the flag checks look at N, Z and V only.
#include "check.inc"

    .equ    NZV, FLAG_N|FLAG_Z|FLAG_V

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      short_multiplies
    bl      long_multiplies
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

@ op r2, r0, r1 (+ r3) with r0 = a, r1 = b, r3 = acc
.macro MUL32 id, op, a, b, acc, flags_in, result, flags_out
    ldr     r0, =\a
    ldr     r1, =\b
    ldr     r3, =\acc
    SET_FLAGS \flags_in
    .ifc \op, mul
    mul     r2, r0, r1
    .endif
    .ifc \op, muls
    muls    r2, r0, r1
    .endif
    .ifc \op, mla
    mla     r2, r0, r1, r3
    .endif
    .ifc \op, mlas
    mlas    r2, r0, r1, r3
    .endif
    CHECK_FLAGS_MASKED \id, NZV, \flags_out
    CHECK   \id + 1, r2, \result
.endm

short_multiplies:
    MUL32 0x100, mul,  7,          6,          0,          0,             42,         0
    MUL32 0x102, mul,  0xFFFFFFFF, 0xFFFFFFFF, 0,          0,             1,          0
    MUL32 0x104, mul,  0xFFFFFFFD, 5,          0,          FLAG_Z,        0xFFFFFFF1, FLAG_Z
    MUL32 0x106, muls, 0x00010000, 0x00010000, 0,          FLAG_N|FLAG_V, 0,          FLAG_Z|FLAG_V
    MUL32 0x108, muls, 0xFFFFFFFD, 5,          0,          FLAG_Z,        0xFFFFFFF1, FLAG_N
    MUL32 0x10A, muls, 0x12345678, 1,          0,          FLAG_N|FLAG_Z, 0x12345678, 0
    MUL32 0x10C, mla,  7,          6,          100,        0,             142,        0
    MUL32 0x10E, mla,  0xFFFFFFFF, 2,          3,          0,             1,          0
    MUL32 0x110, mlas, 2,          0x80000000, 0,          FLAG_N,        0,          FLAG_Z
    MUL32 0x112, mlas, 1,          1,          0x7FFFFFFF, FLAG_Z,        0x80000000, FLAG_N
    MUL32 0x114, mlas, 0xFFFFFFFF, 3,          3,          FLAG_N|FLAG_V, 0,          FLAG_Z|FLAG_V
    bx      lr
    .ltorg

@ op r2 (lo), r3 (hi), r0, r1 with r0 = a, r1 = b and the accumulator hi:lo preset
.macro MUL64 id, op, a, b, acc_hi, acc_lo, flags_in, hi, lo, flags_out
    ldr     r0, =\a
    ldr     r1, =\b
    ldr     r3, =\acc_hi
    ldr     r2, =\acc_lo
    SET_FLAGS \flags_in
    \op     r2, r3, r0, r1
    CHECK_FLAGS_MASKED \id, NZV, \flags_out
    CHECK   \id + 1, r3, \hi
    CHECK   \id + 2, r2, \lo
.endm

long_multiplies:
    MUL64 0x200, umull,  0xFFFFFFFF, 0xFFFFFFFF, 0, 0,                   0,      0xFFFFFFFE, 0x00000001, 0
    MUL64 0x203, umull,  0x80000000, 0x00000002, 0x55, 0x66,             0,      0x00000001, 0x00000000, 0
    MUL64 0x206, umulls, 0x00010000, 0x00010000, 0, 0,                   FLAG_Z, 0x00000001, 0x00000000, 0
    MUL64 0x209, umull,  0x80000000, 0x7FFFFFFF, 0, 0,                   0,      0x3FFFFFFF, 0x80000000, 0
    MUL64 0x20C, umulls, 0xFFFFFFFF, 0x00000002, 0, 0,                   0,      0x00000001, 0xFFFFFFFE, 0
    MUL64 0x20F, umulls, 0x80000000, 0x80000000, 0, 0,                   0,      0x40000000, 0x00000000, 0

    MUL64 0x220, umlals, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF, 0,      0x00000000, 0x00000000, FLAG_Z
    MUL64 0x223, umlal,  3,          4,          0x00000000, 0x00000005, 0,      0x00000000, 0x00000011, 0
    MUL64 0x226, umlal,  0x80000000, 1,          0x00000000, 0x80000000, 0,      0x00000001, 0x00000000, 0
    MUL64 0x229, umlals, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0,      0xFFFFFFFD, 0x00000001, FLAG_N

    MUL64 0x240, smulls, 0xFFFFFFFE, 3,          0, 0,                   0,      0xFFFFFFFF, 0xFFFFFFFA, FLAG_N
    MUL64 0x243, smull,  0x80000000, 0x80000000, 0, 0,                   0,      0x40000000, 0x00000000, 0
    MUL64 0x246, smull,  0xFFFFFFFF, 0xFFFFFFFF, 0, 0,                   0,      0x00000000, 0x00000001, 0
    MUL64 0x249, smull,  0x7FFFFFFF, 0xFFFFFFFF, 0, 0,                   0,      0xFFFFFFFF, 0x80000001, 0
    MUL64 0x24C, smulls, 0x80000000, 0x7FFFFFFF, 0, 0,                   FLAG_Z, 0xC0000000, 0x80000000, FLAG_N
    MUL64 0x24F, smulls, 0x00000000, 0xFFFFFFFF, 0, 0,                   FLAG_N, 0x00000000, 0x00000000, FLAG_Z

    MUL64 0x260, smlals, 0xFFFFFFFF, 1,          0x00000000, 0x00000001, 0,      0x00000000, 0x00000000, FLAG_Z
    MUL64 0x263, smlal,  0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0,      0x00000000, 0x00000005, 0
    MUL64 0x266, smlal,  1,          1,          0x00000000, 0xFFFFFFFF, 0,      0x00000001, 0x00000000, 0
    MUL64 0x269, smlals, 0xFFFFFFFF, 5,          0x00000000, 0x00000000, 0,      0xFFFFFFFF, 0xFFFFFFFB, FLAG_N
    MUL64 0x26C, smlals, 0x80000000, 0x80000000, 0x40000000, 0x00000000, FLAG_V, 0x80000000, 0x00000000, FLAG_N|FLAG_V
    bx      lr
    .ltorg
