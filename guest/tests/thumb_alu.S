@ Thumb formats 1-5: shifts by immediate, add/subtract, 8-bit immediate operations, the sixteen ALU
@ operations, and the high-register operations (no flags except CMP, R15 as operand and destination).
#include "check.inc"

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    CALL_THUMB shift_immediate
    CALL_THUMB add_subtract
    CALL_THUMB immediate_ops
    CALL_THUMB alu_logical
    CALL_THUMB alu_shifts
    CALL_THUMB alu_arithmetic
    CALL_THUMB high_registers
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

    .thumb

@ op r1, r0, #amount with r0 = value
.macro T_SHIFT id, op, amount, value, flags_in, result, flags_out
    ldr     r0, =\value
    TSET_FLAGS \flags_in
    \op     r1, r0, #\amount
    TCHECK_FLAGS \id, \flags_out
    TCHECK  \id + 1, r1, \result
.endm

@ op r1, r0, r2 with r0 = a, r2 = b
.macro T_REG3 id, op, a, b, flags_in, result, flags_out
    ldr     r0, =\a
    ldr     r2, =\b
    TSET_FLAGS \flags_in
    \op     r1, r0, r2
    TCHECK_FLAGS \id, \flags_out
    TCHECK  \id + 1, r1, \result
.endm

@ op r1, r0, #imm with r0 = a
.macro T_IMM3 id, op, a, imm, flags_in, result, flags_out
    ldr     r0, =\a
    TSET_FLAGS \flags_in
    \op     r1, r0, #\imm
    TCHECK_FLAGS \id, \flags_out
    TCHECK  \id + 1, r1, \result
.endm

@ op r1, #imm with r1 = a
.macro T_IMM8 id, op, a, imm, flags_in, result, flags_out
    ldr     r1, =\a
    TSET_FLAGS \flags_in
    \op     r1, #\imm
    TCHECK_FLAGS \id, \flags_out
    TCHECK  \id + 1, r1, \result
.endm

@ op r1, r2 with r1 = a, r2 = b (compares: result = a); flags compared under mask
.macro T_ALU id, op, a, b, flags_in, result, flags_out, mask=15
    ldr     r1, =\a
    ldr     r2, =\b
    TSET_FLAGS \flags_in
    \op     r1, r2
    TCHECK_FLAGS_MASKED \id, \mask, \flags_out
    TCHECK  \id + 1, r1, \result
.endm

    .equ    C_V, FLAG_C|FLAG_V
    .equ    N_C, FLAG_N|FLAG_C
    .equ    N_V, FLAG_N|FLAG_V
    .equ    Z_C, FLAG_Z|FLAG_C
    .equ    Z_V, FLAG_Z|FLAG_V

shift_immediate:
    push    {lr}
    T_SHIFT 0x100, lsl, 0,  0x80000001, C_V,    0x80000001, FLAG_N|C_V
    T_SHIFT 0x102, lsl, 1,  0x80000001, 0,      0x00000002, FLAG_C
    T_SHIFT 0x104, lsl, 31, 0x00000003, FLAG_Z, 0x80000000, N_C
    T_SHIFT 0x106, lsl, 4,  0x0F000000, FLAG_V, 0xF0000000, N_V
    TPOOL
    T_SHIFT 0x108, lsr, 1,  0x80000001, 0,      0x40000000, FLAG_C
    T_SHIFT 0x10A, lsr, 32, 0x80000001, 0,      0x00000000, Z_C
    T_SHIFT 0x10C, lsr, 32, 0x7FFFFFFF, FLAG_C, 0x00000000, FLAG_Z
    TPOOL
    T_SHIFT 0x10E, asr, 1,  0x80000001, 0,      0xC0000000, N_C
    T_SHIFT 0x110, asr, 32, 0x80000000, 0,      0xFFFFFFFF, N_C
    T_SHIFT 0x112, asr, 32, 0x7FFFFFFF, C_V,    0x00000000, Z_V
    pop     {r3}
    bx      r3
    .ltorg

add_subtract:
    push    {lr}
    T_REG3  0x200, add, 0x7FFFFFFF, 1,          0,      0x80000000, N_V
    T_REG3  0x202, add, 0xFFFFFFFF, 1,          0,      0x00000000, Z_C
    T_REG3  0x204, sub, 0x00000000, 1,          0,      0xFFFFFFFF, FLAG_N
    T_REG3  0x206, sub, 0x80000000, 1,          0,      0x7FFFFFFF, C_V
    TPOOL
    T_IMM3  0x208, add, 0xFFFFFFF9, 7,          0,      0x00000000, Z_C
    T_IMM3  0x20A, sub, 0x00000007, 7,          0,      0x00000000, Z_C
    T_IMM3  0x20C, sub, 0x00000000, 1,          0,      0xFFFFFFFF, FLAG_N
    T_IMM3  0x20E, add, 0x80000000, 0,          C_V,    0x80000000, FLAG_N
    pop     {r3}
    bx      r3
    .ltorg

immediate_ops:
    push    {lr}
    T_IMM8  0x300, mov, 0x12345678, 0xFF,       C_V,    0x000000FF, C_V
    T_IMM8  0x302, mov, 0x12345678, 0,          FLAG_N, 0x00000000, FLAG_Z
    T_IMM8  0x304, cmp, 0x000000FF, 0xFF,       0,      0x000000FF, Z_C
    T_IMM8  0x306, cmp, 0x00000000, 1,          0,      0x00000000, FLAG_N
    TPOOL
    T_IMM8  0x308, cmp, 0x80000000, 0x80,       0,      0x80000000, C_V
    T_IMM8  0x30A, add, 0xFFFFFF80, 200,        0,      0x00000048, FLAG_C
    T_IMM8  0x30C, add, 0x7FFFFFFF, 1,          0,      0x80000000, N_V
    TPOOL
    T_IMM8  0x30E, sub, 0x00000000, 1,          0,      0xFFFFFFFF, FLAG_N
    T_IMM8  0x310, sub, 0x80000000, 0x80,       0,      0x7FFFFF80, C_V
    pop     {r3}
    bx      r3
    .ltorg

alu_logical:
    push    {lr}
    T_ALU   0x400, and, 0x0000F0F0, 0x0000FF00, C_V,    0x0000F000, C_V
    T_ALU   0x402, and, 0x000000F0, 0x0000000F, FLAG_N, 0x00000000, FLAG_Z
    T_ALU   0x404, eor, 0xFFFFFFFF, 0x7FFFFFFF, FLAG_C, 0x80000000, N_C
    TPOOL
    T_ALU   0x406, tst, 0x00000080, 0x0000007F, FLAG_C, 0x00000080, Z_C
    T_ALU   0x408, tst, 0x80000000, 0x80000000, 0,      0x80000000, FLAG_N
    T_ALU   0x40A, orr, 0x000000F0, 0x0000000F, FLAG_N|FLAG_Z, 0x000000FF, 0
    TPOOL
    T_ALU   0x40C, orr, 0x80000000, 0x00000000, FLAG_C, 0x80000000, N_C
    T_ALU   0x40E, bic, 0x000000FF, 0x0000000F, 0,      0x000000F0, 0
    T_ALU   0x410, bic, 0x80000000, 0x80000000, C_V,    0x00000000, FLAG_Z|C_V
    TPOOL
    T_ALU   0x412, mvn, 0x12345678, 0x00000000, 0,      0xFFFFFFFF, FLAG_N
    T_ALU   0x414, mvn, 0x12345678, 0xFFFFFFFF, FLAG_V, 0x00000000, Z_V
    pop     {r3}
    bx      r3
    .ltorg

alu_shifts:
    push    {lr}
    T_ALU   0x500, lsl, 0x00000001, 0,          FLAG_C, 0x00000001, FLAG_C
    T_ALU   0x502, lsl, 0x00000001, 32,         0,      0x00000000, Z_C
    T_ALU   0x504, lsl, 0x00000002, 32,         FLAG_C, 0x00000000, FLAG_Z
    TPOOL
    T_ALU   0x506, lsl, 0x00000001, 33,         FLAG_C, 0x00000000, FLAG_Z
    T_ALU   0x508, lsl, 0x00000001, 31,         FLAG_C, 0x80000000, FLAG_N
    T_ALU   0x50A, lsl, 0x00000001, 0x101,      0,      0x00000002, 0
    TPOOL
    T_ALU   0x510, lsr, 0x80000000, 0,          FLAG_C, 0x80000000, N_C
    T_ALU   0x512, lsr, 0x80000000, 32,         0,      0x00000000, Z_C
    T_ALU   0x514, lsr, 0x80000000, 33,         FLAG_C, 0x00000000, FLAG_Z
    TPOOL
    T_ALU   0x516, lsr, 0x80000001, 1,          0,      0x40000000, FLAG_C
    T_ALU   0x520, asr, 0x80000000, 33,         0,      0xFFFFFFFF, N_C
    T_ALU   0x522, asr, 0x80000000, 0,          FLAG_C, 0x80000000, N_C
    TPOOL
    T_ALU   0x524, asr, 0x80000000, 31,         FLAG_C, 0xFFFFFFFF, FLAG_N
    T_ALU   0x526, asr, 0x7FFFFFFF, 32,         FLAG_C, 0x00000000, FLAG_Z
    T_ALU   0x530, ror, 0x80000001, 32,         0,      0x80000001, N_C
    TPOOL
    T_ALU   0x532, ror, 0x80000001, 0,          0,      0x80000001, FLAG_N
    T_ALU   0x534, ror, 0x80000001, 1,          0,      0xC0000000, N_C
    T_ALU   0x536, ror, 0x0000000F, 4,          0,      0xF0000000, N_C
    TPOOL
    T_ALU   0x538, ror, 0x00000002, 33,         FLAG_C, 0x00000001, 0
    pop     {r3}
    bx      r3
    .ltorg

    .equ    NZV, FLAG_N|FLAG_Z|FLAG_V

alu_arithmetic:
    push    {lr}
    T_ALU   0x600, adc, 0xFFFFFFFF, 0,          FLAG_C, 0x00000000, Z_C
    T_ALU   0x602, adc, 0x7FFFFFFF, 0,          FLAG_C, 0x80000000, N_V
    T_ALU   0x604, adc, 0x00000001, 2,          0,      0x00000003, 0
    TPOOL
    T_ALU   0x606, sbc, 0x00000000, 0,          0,      0xFFFFFFFF, FLAG_N
    T_ALU   0x608, sbc, 0x00000000, 0xFFFFFFFF, 0,      0x00000000, FLAG_Z
    T_ALU   0x60A, sbc, 0x00000005, 3,          FLAG_C, 0x00000002, FLAG_C
    TPOOL
    T_ALU   0x60C, neg, 0x12345678, 1,          0,      0xFFFFFFFF, FLAG_N
    T_ALU   0x60E, neg, 0x12345678, 0,          0,      0x00000000, Z_C
    T_ALU   0x610, neg, 0x12345678, 0x80000000, 0,      0x80000000, N_V
    TPOOL
    T_ALU   0x612, cmp, 0x00000001, 2,          0,      0x00000001, FLAG_N
    T_ALU   0x614, cmp, 0x80000000, 1,          0,      0x80000000, C_V
    T_ALU   0x616, cmn, 0xFFFFFFFF, 1,          0,      0xFFFFFFFF, Z_C
    TPOOL
    T_ALU   0x618, cmn, 0x7FFFFFFF, 1,          0,      0x7FFFFFFF, N_V
    @ MUL: rd = rd * rs; C is meaningless afterwards
    T_ALU   0x620, mul, 7,          6,          0,      42,         0,      NZV
    T_ALU   0x622, mul, 0xFFFFFFFD, 5,          FLAG_Z, 0xFFFFFFF1, FLAG_N, NZV
    TPOOL
    T_ALU   0x624, mul, 0x00010000, 0x00010000, FLAG_V, 0x00000000, Z_V,    NZV
    pop     {r3}
    bx      r3
    .ltorg

high_registers:
    push    {lr}
    @ ADD and MOV with a high register leave the flags
    mov     r1, #5
    ldr     r2, =0x100
    TSET_FLAGS 15
    mov     r8, r1
    mov     r9, r2
    add     r8, r9
    add     r1, r8
    add     r9, r8
    TCHECK_FLAGS 0x700, 15
    TCHECK  0x701, r8, 0x105
    TCHECK  0x702, r1, 0x10A
    TCHECK  0x703, r9, 0x205
    mov     r2, r9
    TCHECK  0x704, r2, 0x205
    @ CMP with a high register sets them
    ldr     r2, =0x80000000
    mov     r10, r2
    mov     r1, #1
    cmp     r10, r1
    TCHECK_FLAGS 0x705, C_V
    mov     r1, #1
    cmp     r1, r10
    TCHECK_FLAGS 0x706, N_V
    cmp     r8, r9
    TCHECK_FLAGS 0x707, FLAG_N
    cmp     r9, r9
    TCHECK_FLAGS 0x708, Z_C
    TPOOL

    @ R15 as an operand reads the instruction address + 4, unaligned
    b       1f
    .align  2
1:  mov     r0, #0
2:  add     r0, pc                      @ at an address 2 mod 4
    TCHECK  0x710, r0, 2b + 4
    b       3f
    .align  2
3:  mov     r0, pc                      @ at an address 0 mod 4
    TCHECK  0x711, r0, 3b + 4
    mov     r0, #0
    b       4f
    .align  2
4:  nop
5:  mov     r2, pc
    TCHECK  0x712, r2, 5b + 4
    TPOOL

    @ R15 as destination: a branch; bit 0 is dropped and the state stays Thumb
    ldr     r0, =6f + 1
    mov     r3, #0
    mov     pc, r0
    mov     r3, #1
6:  TCHECK  0x713, r3, 0
    mov     r1, #2
    mov     r3, #0
7:  add     pc, r1                      @ to 7b + 4 + 2
    mov     r3, #1
    mov     r3, #2
    TCHECK  0x714, r3, 0
    pop     {r3}
    bx      r3
    .ltorg
