@ ARM data processing: every barrel-shifter form, the shifter carry of the logical operations, and R15 as
@ an operand or destination.
#include "check.inc"

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      shift_by_immediate
    bl      shift_by_register
    bl      logical_carry
    bl      pc_operands
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

@ movs r1, r0, <shift> #amount with the flags preset; checks flags and result
.macro SHIFT_IMM id, shift, value, flags_in, result, flags_out
    ldr     r0, =\value
    SET_FLAGS \flags_in
    movs    r1, r0, \shift
    CHECK_FLAGS \id, \flags_out
    CHECK   \id + 1, r1, \result
.endm

shift_by_immediate:
    SHIFT_IMM 0x100, lsl #0,  0x80000001, FLAG_C|FLAG_V, 0x80000001, FLAG_N|FLAG_C|FLAG_V
    SHIFT_IMM 0x102, lsl #0,  0x80000001, 0,             0x80000001, FLAG_N
    SHIFT_IMM 0x104, lsl #1,  0x80000001, 0,             0x00000002, FLAG_C
    SHIFT_IMM 0x106, lsl #31, 0x00000003, FLAG_Z,        0x80000000, FLAG_N|FLAG_C
    SHIFT_IMM 0x108, lsl #31, 0x00000004, FLAG_C,        0x00000000, FLAG_Z
    SHIFT_IMM 0x10A, lsr #1,  0x80000001, 0,             0x40000000, FLAG_C
    SHIFT_IMM 0x10C, lsr #31, 0x80000000, FLAG_C,        0x00000001, 0
    SHIFT_IMM 0x10E, lsr #32, 0x80000001, 0,             0x00000000, FLAG_Z|FLAG_C
    SHIFT_IMM 0x110, lsr #32, 0x7FFFFFFF, FLAG_N|FLAG_C, 0x00000000, FLAG_Z
    SHIFT_IMM 0x112, asr #1,  0x80000001, 0,             0xC0000000, FLAG_N|FLAG_C
    SHIFT_IMM 0x114, asr #31, 0x40000000, 0,             0x00000000, FLAG_Z|FLAG_C
    SHIFT_IMM 0x116, asr #32, 0x80000000, 0,             0xFFFFFFFF, FLAG_N|FLAG_C
    SHIFT_IMM 0x118, asr #32, 0x7FFFFFFF, FLAG_C,        0x00000000, FLAG_Z
    SHIFT_IMM 0x11A, ror #4,  0x8000000F, 0,             0xF8000000, FLAG_N|FLAG_C
    SHIFT_IMM 0x11C, ror #4,  0x00000017, FLAG_C,        0x70000001, 0
    SHIFT_IMM 0x11E, ror #31, 0x80000000, FLAG_C,        0x00000001, 0
    SHIFT_IMM 0x120, rrx,     0x00000003, FLAG_C,        0x80000001, FLAG_N|FLAG_C
    SHIFT_IMM 0x122, rrx,     0x00000002, 0,             0x00000001, 0
    SHIFT_IMM 0x124, rrx,     0x00000001, FLAG_V,        0x00000000, FLAG_Z|FLAG_C|FLAG_V
    @ without S the flags stay
    mov     r0, #2
    SET_FLAGS FLAG_N|FLAG_Z|FLAG_C|FLAG_V
    mov     r1, r0, lsl #31
    mov     r1, r0, rrx
    CHECK_FLAGS 0x126, FLAG_N|FLAG_Z|FLAG_C|FLAG_V
    CHECK   0x127, r1, 0x80000001
    bx      lr
    .ltorg

@ movs r1, r0, <type> r2 with r2 = amount (only its low byte counts)
.macro SHIFT_REG id, type, value, amount, flags_in, result, flags_out
    ldr     r0, =\value
    ldr     r2, =\amount
    SET_FLAGS \flags_in
    movs    r1, r0, \type r2
    CHECK_FLAGS \id, \flags_out
    CHECK   \id + 1, r1, \result
.endm

shift_by_register:
    SHIFT_REG 0x200, lsl, 0x80000001, 0,     FLAG_C|FLAG_V, 0x80000001, FLAG_N|FLAG_C|FLAG_V
    SHIFT_REG 0x202, lsl, 0x80000001, 0,     0,             0x80000001, FLAG_N
    SHIFT_REG 0x204, lsl, 0x80000001, 1,     0,             0x00000002, FLAG_C
    SHIFT_REG 0x206, lsl, 0x00000003, 31,    0,             0x80000000, FLAG_N|FLAG_C
    SHIFT_REG 0x208, lsl, 0x00000001, 32,    0,             0x00000000, FLAG_Z|FLAG_C
    SHIFT_REG 0x20A, lsl, 0x00000002, 32,    FLAG_C,        0x00000000, FLAG_Z
    SHIFT_REG 0x20C, lsl, 0x00000001, 33,    FLAG_C,        0x00000000, FLAG_Z
    SHIFT_REG 0x20E, lsl, 0x00000001, 0x104, 0,             0x00000010, 0
    SHIFT_REG 0x210, lsl, 0x00000001, 0x100, FLAG_C,        0x00000001, FLAG_C

    SHIFT_REG 0x220, lsr, 0x80000000, 0,     0,             0x80000000, FLAG_N
    SHIFT_REG 0x222, lsr, 0x80000000, 0,     FLAG_C,        0x80000000, FLAG_N|FLAG_C
    SHIFT_REG 0x224, lsr, 0x80000001, 1,     0,             0x40000000, FLAG_C
    SHIFT_REG 0x226, lsr, 0xC0000000, 31,    0,             0x00000001, FLAG_C
    SHIFT_REG 0x228, lsr, 0x80000000, 31,    FLAG_C,        0x00000001, 0
    SHIFT_REG 0x22A, lsr, 0x80000000, 32,    0,             0x00000000, FLAG_Z|FLAG_C
    SHIFT_REG 0x22C, lsr, 0x7FFFFFFF, 32,    FLAG_C,        0x00000000, FLAG_Z
    SHIFT_REG 0x22E, lsr, 0x80000000, 33,    FLAG_C,        0x00000000, FLAG_Z

    SHIFT_REG 0x240, asr, 0x80000000, 0,     0,             0x80000000, FLAG_N
    SHIFT_REG 0x242, asr, 0x80000001, 1,     0,             0xC0000000, FLAG_N|FLAG_C
    SHIFT_REG 0x244, asr, 0x80000000, 31,    FLAG_C,        0xFFFFFFFF, FLAG_N
    SHIFT_REG 0x246, asr, 0x40000000, 31,    0,             0x00000000, FLAG_Z|FLAG_C
    SHIFT_REG 0x248, asr, 0x80000000, 32,    0,             0xFFFFFFFF, FLAG_N|FLAG_C
    SHIFT_REG 0x24A, asr, 0x7FFFFFFF, 32,    FLAG_C,        0x00000000, FLAG_Z
    SHIFT_REG 0x24C, asr, 0x80000000, 33,    0,             0xFFFFFFFF, FLAG_N|FLAG_C
    SHIFT_REG 0x24E, asr, 0x7FFFFFFF, 33,    FLAG_C,        0x00000000, FLAG_Z

    SHIFT_REG 0x260, ror, 0x80000001, 0,     0,             0x80000001, FLAG_N
    SHIFT_REG 0x262, ror, 0x80000001, 0,     FLAG_C,        0x80000001, FLAG_N|FLAG_C
    SHIFT_REG 0x264, ror, 0x00000001, 1,     0,             0x80000000, FLAG_N|FLAG_C
    SHIFT_REG 0x266, ror, 0x80000000, 31,    FLAG_C,        0x00000001, 0
    SHIFT_REG 0x268, ror, 0x80000001, 32,    0,             0x80000001, FLAG_N|FLAG_C
    SHIFT_REG 0x26A, ror, 0x7FFFFFFF, 32,    FLAG_C,        0x7FFFFFFF, 0
    SHIFT_REG 0x26C, ror, 0x00000002, 33,    FLAG_C,        0x00000001, 0
    SHIFT_REG 0x26E, ror, 0x00000003, 33,    0,             0x80000001, FLAG_N|FLAG_C
    bx      lr
    .ltorg

logical_carry:
    @ the logical operations take C from the shifter and keep V
    mvn     r0, #0
    mov     r2, #3
    SET_FLAGS FLAG_V
    ands    r1, r0, r2, lsr #1
    CHECK_FLAGS 0x301, FLAG_C|FLAG_V
    CHECK   0x302, r1, 1

    ldr     r0, =0x0000FFFF
    mov     r2, #1
    mov     r3, #32
    SET_FLAGS FLAG_N
    eors    r1, r0, r2, lsl r3
    CHECK_FLAGS 0x303, FLAG_C
    CHECK   0x304, r1, 0x0000FFFF

    mov     r0, #0
    mov     r2, #1
    mov     r3, #32
    SET_FLAGS 0
    orrs    r1, r0, r2, lsl r3
    CHECK_FLAGS 0x305, FLAG_Z|FLAG_C

    ldr     r0, =0x80000001
    mov     r2, #0
    SET_FLAGS FLAG_C
    bics    r1, r0, r2, rrx
    CHECK_FLAGS 0x306, 0
    CHECK   0x307, r1, 1

    ldr     r0, =0x1FFFFFFF
    SET_FLAGS FLAG_Z
    mvns    r1, r0, lsl #4
    CHECK_FLAGS 0x308, FLAG_C
    CHECK   0x309, r1, 0x0000000F

    mov     r0, #1
    mov     r2, #0x80000000
    SET_FLAGS 0
    tst     r0, r2, lsl #1
    CHECK_FLAGS 0x30A, FLAG_Z|FLAG_C

    ldr     r0, =0x12345678
    SET_FLAGS FLAG_C|FLAG_V
    teq     r0, r0, ror #16             @ 0x12345678 ^ 0x56781234 = 0x444C444C
    CHECK_FLAGS 0x30B, FLAG_V

    @ a rotated immediate gives C = its bit 31; an unrotated one keeps C
    SET_FLAGS 0
    movs    r1, #0x80000000
    CHECK_FLAGS 0x30C, FLAG_N|FLAG_C
    SET_FLAGS FLAG_C
    movs    r1, #0xFF
    CHECK_FLAGS 0x30D, FLAG_C
    ldr     r0, =0x12345678
    SET_FLAGS FLAG_C
    tst     r0, #0x100
    CHECK_FLAGS 0x30E, FLAG_Z
    SET_FLAGS 0
    ands    r1, r0, #0xF0000000
    CHECK_FLAGS 0x30F, FLAG_C
    CHECK   0x310, r1, 0x10000000
    SET_FLAGS FLAG_C|FLAG_V
    teq     r0, #0xFF
    CHECK_FLAGS 0x311, FLAG_C|FLAG_V

    @ arithmetic ignores the shifter carry
    mov     r0, #0
    mov     r2, #0x80000000
    SET_FLAGS 0
    adds    r1, r0, r2, lsl #1
    CHECK_FLAGS 0x312, FLAG_Z

    @ without S nothing changes, also with a register-specified shift
    mov     r0, #1
    mov     r2, #33
    SET_FLAGS FLAG_N|FLAG_Z|FLAG_C|FLAG_V
    add     r1, r0, #1
    and     r1, r1, r0, lsl r2
    CHECK_FLAGS 0x313, FLAG_N|FLAG_Z|FLAG_C|FLAG_V
    CHECK   0x314, r1, 0
    bx      lr
    .ltorg

pc_operands:
1:  mov     r1, pc
    CHECK   0x401, r1, 1b + 8
2:  add     r1, pc, #4
    CHECK   0x402, r1, 2b + 12
    mov     r2, #0
    mov     r3, #0
3:  add     r1, pc, r2
    CHECK   0x403, r1, 3b + 8
    @ with a register-specified shift R15 is read one cycle later
4:  .word   0xE08F1312                  @ add r1, pc, r2, lsl r3
    CHECK   0x404, r1, 4b + 12
5:  .word   0xE082131F                  @ add r1, r2, pc, lsl r3
    CHECK   0x405, r1, 5b + 12
6:  .word   0xE1A0131F                  @ mov r1, pc, lsl r3
    CHECK   0x406, r1, 6b + 12
7:  sub     r1, pc, #8
    CHECK   0x407, r1, 7b

    @ a data-processing write to R15 branches (to the pipelined value + 4 here)
    mov     r1, #0
    add     pc, pc, #4
    mov     r1, #1
    mov     r1, #2
    add     r1, r1, #5
    CHECK   0x408, r1, 5
    adr     r0, 8f
    mov     r1, #0
    mov     pc, r0
    mov     r1, #1
8:  CHECK   0x409, r1, 0
    bx      lr
    .ltorg
