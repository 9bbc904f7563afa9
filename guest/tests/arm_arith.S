@ ARM arithmetic: carry (no borrow for subtraction) and signed overflow at the corner values.
#include "check.inc"

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      add_forms
    bl      sub_forms
    bl      compares
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

@ op r1, r0 (= a), r2 (= b) with the flags preset
.macro ARITH id, op, a, b, flags_in, result, flags_out
    ldr     r0, =\a
    ldr     r2, =\b
    SET_FLAGS \flags_in
    \op     r1, r0, r2
    CHECK_FLAGS \id, \flags_out
    CHECK   \id + 1, r1, \result
.endm

@ op r0 (= a), r2 (= b)
.macro COMPARE id, op, a, b, flags_in, flags_out
    ldr     r0, =\a
    ldr     r2, =\b
    SET_FLAGS \flags_in
    \op     r0, r2
    CHECK_FLAGS \id, \flags_out
.endm

add_forms:
    ARITH 0x100, adds, 0x7FFFFFFF, 0x00000001, 0,                             0x80000000, FLAG_N|FLAG_V
    ARITH 0x102, adds, 0xFFFFFFFF, 0x00000001, 0,                             0x00000000, FLAG_Z|FLAG_C
    ARITH 0x104, adds, 0x80000000, 0x80000000, 0,                             0x00000000, FLAG_Z|FLAG_C|FLAG_V
    ARITH 0x106, adds, 0xFFFFFFFF, 0xFFFFFFFF, 0,                             0xFFFFFFFE, FLAG_N|FLAG_C
    ARITH 0x108, adds, 0x00000001, 0x00000001, FLAG_N|FLAG_Z|FLAG_C|FLAG_V,   0x00000002, 0
    ARITH 0x10A, add,  0xFFFFFFFF, 0x00000001, FLAG_N|FLAG_V,                 0x00000000, FLAG_N|FLAG_V

    ARITH 0x120, adcs, 0xFFFFFFFF, 0x00000000, FLAG_C,                        0x00000000, FLAG_Z|FLAG_C
    ARITH 0x122, adcs, 0x7FFFFFFF, 0x00000000, FLAG_C,                        0x80000000, FLAG_N|FLAG_V
    ARITH 0x124, adcs, 0xFFFFFFFF, 0xFFFFFFFF, FLAG_C,                        0xFFFFFFFF, FLAG_N|FLAG_C
    ARITH 0x126, adcs, 0x7FFFFFFF, 0x7FFFFFFF, 0,                             0xFFFFFFFE, FLAG_N|FLAG_V
    ARITH 0x128, adcs, 0x80000000, 0x7FFFFFFF, FLAG_C,                        0x00000000, FLAG_Z|FLAG_C
    ARITH 0x12A, adcs, 0x00000001, 0x00000002, 0,                             0x00000003, 0
    ARITH 0x12C, adc,  0x00000001, 0x00000002, FLAG_C,                        0x00000004, FLAG_C

    @ an immediate operand takes part in the sum alone; its rotation has no carry meaning here
    ldr     r0, =0x80000000
    SET_FLAGS 0
    adds    r1, r0, #0x80000000
    CHECK_FLAGS 0x140, FLAG_Z|FLAG_C|FLAG_V
    CHECK   0x141, r1, 0
    bx      lr
    .ltorg

sub_forms:
    ARITH 0x200, subs, 0x00000000, 0x00000001, 0,                             0xFFFFFFFF, FLAG_N
    ARITH 0x202, subs, 0x00000001, 0x00000001, 0,                             0x00000000, FLAG_Z|FLAG_C
    ARITH 0x204, subs, 0x80000000, 0x00000001, 0,                             0x7FFFFFFF, FLAG_C|FLAG_V
    ARITH 0x206, subs, 0x7FFFFFFF, 0xFFFFFFFF, 0,                             0x80000000, FLAG_N|FLAG_V
    ARITH 0x208, subs, 0x00000005, 0x00000003, 0,                             0x00000002, FLAG_C

    ARITH 0x220, sbcs, 0x00000005, 0x00000003, 0,                             0x00000001, FLAG_C
    ARITH 0x222, sbcs, 0x00000005, 0x00000003, FLAG_C,                        0x00000002, FLAG_C
    ARITH 0x224, sbcs, 0x00000000, 0x00000000, 0,                             0xFFFFFFFF, FLAG_N
    ARITH 0x226, sbcs, 0x00000000, 0x00000000, FLAG_C,                        0x00000000, FLAG_Z|FLAG_C
    ARITH 0x228, sbcs, 0x80000000, 0x00000000, 0,                             0x7FFFFFFF, FLAG_C|FLAG_V
    ARITH 0x22A, sbcs, 0x00000001, 0x00000000, 0,                             0x00000000, FLAG_Z|FLAG_C
    ARITH 0x22C, sbcs, 0x00000000, 0xFFFFFFFF, 0,                             0x00000000, FLAG_Z
    ARITH 0x22E, sbcs, 0x7FFFFFFF, 0xFFFFFFFF, FLAG_C,                        0x80000000, FLAG_N|FLAG_V

    @ rsbs r1, r0, r2 computes b - a
    ARITH 0x240, rsbs, 0x00000001, 0x00000000, 0,                             0xFFFFFFFF, FLAG_N
    ARITH 0x242, rsbs, 0x00000000, 0x00000000, 0,                             0x00000000, FLAG_Z|FLAG_C
    ARITH 0x244, rsbs, 0x80000000, 0x00000000, 0,                             0x80000000, FLAG_N|FLAG_V
    ARITH 0x246, rsbs, 0x00000003, 0x00000005, 0,                             0x00000002, FLAG_C

    ARITH 0x260, rscs, 0x00000000, 0x00000000, 0,                             0xFFFFFFFF, FLAG_N
    ARITH 0x262, rscs, 0x7FFFFFFF, 0xFFFFFFFF, FLAG_C,                        0x80000000, FLAG_N|FLAG_C
    ARITH 0x264, rscs, 0xFFFFFFFF, 0x00000000, 0,                             0x00000000, FLAG_Z
    ARITH 0x266, rscs, 0x00000003, 0x00000005, 0,                             0x00000001, FLAG_C

    @ rsb with an immediate: negation
    ldr     r0, =0x80000001
    rsb     r1, r0, #0
    CHECK   0x280, r1, 0x7FFFFFFF
    bx      lr
    .ltorg

compares:
    COMPARE 0x300, cmp, 0x80000000, 0x00000001, 0,                            FLAG_C|FLAG_V
    COMPARE 0x301, cmp, 0x00000001, 0x00000002, 0,                            FLAG_N
    COMPARE 0x302, cmp, 0x00000002, 0x00000002, 0,                            FLAG_Z|FLAG_C
    COMPARE 0x303, cmp, 0xFFFFFFFF, 0x00000001, 0,                            FLAG_N|FLAG_C
    COMPARE 0x304, cmp, 0x00000000, 0x80000000, 0,                            FLAG_N|FLAG_V
    COMPARE 0x310, cmn, 0xFFFFFFFF, 0x00000001, 0,                            FLAG_Z|FLAG_C
    COMPARE 0x311, cmn, 0x7FFFFFFF, 0x00000001, 0,                            FLAG_N|FLAG_V
    COMPARE 0x312, cmn, 0x00000000, 0x00000000, FLAG_N|FLAG_C|FLAG_V,         FLAG_Z
    COMPARE 0x313, cmn, 0x80000000, 0x80000000, 0,                            FLAG_Z|FLAG_C|FLAG_V
    @ the compares write no register
    mov     r1, #0x55
    ldr     r0, =0x12345678
    cmp     r0, #1
    cmn     r0, #1
    tst     r0, #1
    teq     r0, #1
    CHECK   0x320, r0, 0x12345678
    CHECK   0x321, r1, 0x55
    bx      lr
    .ltorg
