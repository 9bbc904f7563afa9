@ Thumb formats 6-15: PC-relative load, register and immediate offsets (word, byte, halfword, signed),
@ SP-relative transfers, load address, SP adjustment, PUSH/POP and LDMIA/STMIA.
#include "check.inc"

    .data
    .align  2
words:                              @ bytes 0x11 0x22 0x33 0x44 0x55 ...
    .word   0x44332211, 0x88776655, 0xCCBBAA99, 0x00FFEEDD
    .word   0x13579BDF, 0x2468ACE0, 0xFEDCBA98, 0x76543210
scratch:
    .space  64

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    CALL_THUMB pc_relative
    CALL_THUMB register_offset
    CALL_THUMB signed_halfword
    CALL_THUMB immediate_offset
    CALL_THUMB sp_relative
    CALL_THUMB push_pop
    CALL_THUMB multiple
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

    .thumb

pc_relative:
    push    {lr}
    @ the base is the instruction address + 4 with bit 1 cleared
    b       1f
    .align  2
1:  ldr     r1, [pc, #4]                @ 0 mod 4: loads 1b + 8
    ldr     r2, [pc, #4]                @ 2 mod 4: also 1b + 8
    b       2f
    nop
    .word   0x600DF00D
2:  TCHECK  0x101, r1, 0x600DF00D
    TCHECK  0x102, r2, 0x600DF00D
    @ load address from PC: the same aligned base
    b       3f
    .align  2
3:  add     r1, pc, #8                  @ 0 mod 4
    add     r2, pc, #8                  @ 2 mod 4
    TCHECK  0x103, r1, 3b + 12
    TCHECK  0x104, r2, 3b + 12
    pop     {r3}
    bx      r3
    .ltorg

register_offset:
    push    {lr}
    ldr     r0, =words
    mov     r2, #4
    ldr     r1, [r0, r2]
    TCHECK  0x201, r1, 0x88776655
    mov     r2, #7
    ldrb    r1, [r0, r2]
    TCHECK  0x202, r1, 0x88
    mov     r2, #1
    ldr     r1, [r0, r2]                @ unaligned: rotated
    TCHECK  0x203, r1, 0x11443322
    TPOOL
    ldr     r0, =scratch
    ldr     r1, =0xCAFEBABE
    mov     r2, #8
    str     r1, [r0, r2]
    ldr     r3, [r0, #8]
    TCHECK  0x204, r3, 0xCAFEBABE
    mov     r2, #9
    mov     r1, #0x5A
    strb    r1, [r0, r2]
    ldr     r3, [r0, #8]
    TCHECK  0x205, r3, 0xCAFE5ABE
    TPOOL
    @ halfword forms with a register offset
    ldr     r0, =words
    mov     r2, #6
    ldrh    r1, [r0, r2]
    TCHECK  0x206, r1, 0x8877
    ldrsh   r1, [r0, r2]
    TCHECK  0x207, r1, 0xFFFF8877
    mov     r2, #7
    ldrsb   r1, [r0, r2]
    TCHECK  0x208, r1, 0xFFFFFF88
    TPOOL
    mov     r2, #1
    ldrsb   r1, [r0, r2]
    TCHECK  0x209, r1, 0x22
    ldr     r0, =scratch
    ldr     r1, =0xABCD1234
    mov     r2, #10
    strh    r1, [r0, r2]
    ldr     r3, [r0, #8]
    TCHECK  0x20A, r3, 0x12345ABE
    pop     {r3}
    bx      r3
    .ltorg

signed_halfword:
    push    {lr}
    @ odd addresses: LDRH rotates the halfword, LDRSH sign-extends the byte
    ldr     r0, =words
    mov     r2, #1
    ldrh    r1, [r0, r2]
    TCHECK  0x301, r1, 0x11000022
    mov     r2, #7
    ldrsh   r1, [r0, r2]
    TCHECK  0x302, r1, 0xFFFFFF88
    mov     r2, #5
    ldrsh   r1, [r0, r2]
    TCHECK  0x303, r1, 0x66
    TPOOL
    ldr     r0, =scratch
    mov     r1, #0
    str     r1, [r0, #16]
    ldr     r1, =0x7777
    mov     r2, #19
    strh    r1, [r0, r2]                @ stores at 18
    ldr     r3, [r0, #16]
    TCHECK  0x304, r3, 0x77770000
    pop     {r3}
    bx      r3
    .ltorg

immediate_offset:
    push    {lr}
    ldr     r0, =words
    ldr     r1, [r0, #12]
    TCHECK  0x401, r1, 0x00FFEEDD
    ldr     r1, [r0, #28]
    TCHECK  0x402, r1, 0x76543210
    ldrb    r1, [r0, #31]
    TCHECK  0x403, r1, 0x76
    ldrb    r1, [r0, #0]
    TCHECK  0x404, r1, 0x11
    TPOOL
    ldrh    r1, [r0, #26]
    TCHECK  0x405, r1, 0xFEDC
    ldrh    r1, [r0, #62 - 32]
    TCHECK  0x406, r1, 0x7654
    ldr     r0, =scratch
    ldr     r1, =0x89ABCDEF
    str     r1, [r0, #124 - 64]
    ldr     r3, =scratch + 60
    ldr     r2, [r3]
    TCHECK  0x407, r2, 0x89ABCDEF
    TPOOL
    mov     r1, #0x42
    strb    r1, [r3, #1]
    ldr     r2, [r3]
    TCHECK  0x408, r2, 0x89AB42EF
    ldr     r1, =0x3456
    strh    r1, [r0, #62]
    ldr     r2, [r3]
    TCHECK  0x409, r2, 0x345642EF
    pop     {r3}
    bx      r3
    .ltorg

sp_relative:
    push    {lr}
    mov     r4, sp
    sub     sp, #16
    mov     r0, sp
    add     r0, #16
    cmp     r0, r4
    beq     1f
    mov     r1, sp
    mov     r2, r4
    ldr     r0, =0x501
    bl      thumb_check_failed
1:  ldr     r1, =0x11110000
    ldr     r2, =0x22220000
    str     r1, [sp, #0]
    str     r2, [sp, #12]
    mov     r3, sp
    ldr     r0, [r3, #12]
    TCHECK  0x502, r0, 0x22220000
    ldr     r0, [sp, #0]
    TCHECK  0x503, r0, 0x11110000
    TPOOL
    @ load address from SP
    add     r0, sp, #12
    ldr     r1, [r0]
    TCHECK  0x504, r1, 0x22220000
    add     sp, #16
    mov     r0, sp
    cmp     r0, r4
    beq     2f
    mov     r1, sp
    mov     r2, r4
    ldr     r0, =0x505
    bl      thumb_check_failed
2:  add     sp, #-8
    add     sp, #8
    mov     r0, sp
    cmp     r0, r4
    beq     3f
    mov     r1, sp
    mov     r2, r4
    ldr     r0, =0x506
    bl      thumb_check_failed
3:  pop     {r3}
    bx      r3
    .ltorg

push_pop:
    push    {lr}
    mov     r4, sp
    mov     r1, #0x31
    mov     r2, #0x32
    push    {r1, r2}
    mov     r3, sp
    ldr     r0, [r3]
    TCHECK  0x601, r0, 0x31
    ldr     r0, [r3, #4]
    TCHECK  0x602, r0, 0x32
    mov     r0, r4
    sub     r0, #8
    cmp     r0, r3
    beq     1f
    mov     r1, r3
    mov     r2, r0
    ldr     r0, =0x603
    bl      thumb_check_failed
1:  pop     {r5, r6}
    TCHECK  0x604, r5, 0x31
    TCHECK  0x605, r6, 0x32
    mov     r0, sp
    TCHECK  0x606, r0, 0x03007F00 - 4 - 4   @ main saved lr, this routine saved lr
    TPOOL
    @ PUSH with lr, POP with pc returns (in Thumb state)
    mov     r5, #0
    bl      push_pop_leaf
    TCHECK  0x607, r5, 0x77
    TCHECK  0x608, r4, 0x03007F00 - 8
    mov     r0, sp
    TCHECK  0x609, r0, 0x03007F00 - 8
    pop     {r3}
    bx      r3
    .ltorg

push_pop_leaf:
    push    {r4, lr}
    ldr     r4, =0x1234
    mov     r5, #0x77
    pop     {r4, pc}
    .ltorg

multiple:
    push    {lr}
    ldr     r0, =scratch
    mov     r1, #1
    mov     r2, #2
    mov     r3, #3
    stmia   r0!, {r1-r3}
    TCHECK  0x701, r0, scratch + 12
    ldr     r0, =scratch
    ldr     r1, [r0, #8]
    TCHECK  0x702, r1, 3
    ldmia   r0!, {r4-r6}
    TCHECK  0x703, r0, scratch + 12
    TCHECK  0x704, r4, 1
    TCHECK  0x705, r6, 3
    TPOOL
    @ base in the list: the lowest stores the old base, a later one the new base
    ldr     r0, =scratch
    mov     r1, #0x51
    .hword  0xC003                      @ stmia r0!, {r0, r1}
    TCHECK  0x706, r0, scratch + 8
    ldr     r0, =scratch
    ldr     r2, [r0]
    TCHECK  0x707, r2, scratch
    ldr     r1, =scratch
    mov     r0, #0x50
    .hword  0xC103                      @ stmia r1!, {r0, r1}
    TCHECK  0x708, r1, scratch + 8
    ldr     r0, =scratch
    ldr     r2, [r0, #4]
    TCHECK  0x709, r2, scratch + 8
    TPOOL
    @ a load of the base keeps the loaded value
    ldr     r0, =scratch
    mov     r1, #0x61
    mov     r2, #0x62
    str     r1, [r0]
    str     r2, [r0, #4]
    .hword  0xC803                      @ ldmia r0!, {r0, r1}
    TCHECK  0x70A, r0, 0x61
    TCHECK  0x70B, r1, 0x62
    pop     {r3}
    bx      r3
    .ltorg
