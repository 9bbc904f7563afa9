@ Instructions whose cycle counts a test asserts as numbers (tests/generated/cycle_cases_test.cpp): each
@ case_ label marks one measured instruction. The cases run twice, the second time after a write of
@ WAITCNT, which changes no timing.
    .syntax unified
    .text
    .arm
    .global main
main:
    push    {r4-r8, lr}
    mov     r8, #2
    ldr     r4, =0x03004000         @ IWRAM data
    ldr     r5, =0x02001000         @ EWRAM data
    ldr     r6, =0x000000FF         @ multipliers
    ldr     r7, =0xFFFFFF00
again:
case_arm_bl:
    bl      arm_cases
    ldr     r0, =0x04000204         @ WAITCNT
    ldr     r1, =0x4317
    strh    r1, [r0]
    subs    r8, r8, #1
    bne     again
    mov     r0, #0
    pop     {r4-r8, lr}
    bx      lr

arm_cases:
    push    {lr}
case_arm_alu:
    add     r0, r0, #1
case_arm_branch:
    b       1f
    nop
1:  movs    r0, #0
case_arm_not_taken:
    bne     1b
case_arm_nv:
    .inst   0xF0000000              @ ANDNV r0, r0, r0
case_arm_ldr_iwram:
    ldr     r0, [r4]
case_arm_str_ewram:
    str     r0, [r5]
case_arm_ldrh_ewram:
    ldrh    r0, [r5]
case_arm_literal:
    ldr     r0, =0x12345678
case_arm_mul:
    mul     r0, r1, r6
case_arm_umull:
    umull   r0, r1, r2, r7
case_arm_alu_pc:
    add     pc, pc, #0              @ over the next instruction
    nop
    adr     r0, thumb_cases + 1
case_arm_bx_thumb:
    bx      r0
    .ltorg

    .thumb
thumb_cases:
case_thumb_alu:
    adds    r0, #1
case_thumb_branch:
    b       1f
    nop
1:
case_thumb_ldr_iwram:
    ldr     r0, [r4]
case_thumb_literal:
    ldr     r0, =0x12345678
case_thumb_bl:
    bl      thumb_leaf
    ldr     r1, =iwram_cases
case_thumb_bx_arm:
    bx      r1

thumb_leaf:
case_thumb_bx_lr:
    bx      lr
    .align  2
    .ltorg

    .arm
arm_return:
case_arm_ldr_pc:
    ldr     pc, [sp], #4

    .section .iwram, "ax", %progbits
    .arm
iwram_cases:
case_iwram_alu:
    add     r0, r0, #1
case_iwram_branch:
    b       1f
    nop
1:  ldr     r0, =arm_return
    bx      r0
    .ltorg
