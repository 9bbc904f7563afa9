@ ARM branches: B/BL forward and back, the link value, BX into Thumb and back, and every condition code
@ under all sixteen NZCV values (conditional ORR and conditional B).
#include "check.inc"

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      plain_branches
    bl      exchanges
    bl      condition_table
    bl      branch_condition_table
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

leaf_before:                        @ reached by a backward BL
    add     r0, r0, #1
    mov     r1, lr
    mov     pc, lr

plain_branches:
    mov     r6, lr
    mov     r0, #0
    b       1f
    mov     r0, #1
1:  CHECK   0x101, r0, 0
    @ backward conditional loop
    mov     r1, #0
    mov     r2, #5
2:  add     r1, r1, #1
    subs    r2, r2, #1
    bne     2b
    CHECK   0x102, r1, 5
    @ BL: R14 = the following instruction
    mov     r0, #0
    bl      leaf_before
3:  CHECK   0x103, r0, 1
    CHECK   0x104, r1, 3b
    bl      leaf_after
4:  CHECK   0x105, r0, 0x77
    CHECK   0x106, r1, 4b
    @ a branch not taken falls through
    SET_FLAGS FLAG_Z
    mov     r0, #0
    bne     5f
    mov     r0, #1
5:  CHECK   0x107, r0, 1
    @ BL not taken leaves R14
    SET_FLAGS 0
    mov     lr, #0x55
    bleq    leaf_after
    CHECK   0x108, lr, 0x55
    mov     lr, r6
    bx      lr
    .ltorg

leaf_after:                         @ reached by a forward BL
    mov     r0, #0x77
    mov     r1, lr
    bx      lr

exchanges:
    mov     r6, lr
    @ BX to an ARM address stays in ARM state
    adr     r0, 1f
    mov     r3, #0
    bx      r0
    mov     r3, #1
1:  CHECK   0x201, r3, 0
    @ BX with bit 0 set enters Thumb; BX with bit 0 clear comes back
    ldr     r0, =thumb_part + 1
    mov     r3, #0
    bx      r0
    .thumb
thumb_part:
    mov     r3, #0x55
    add     r3, #0x11                   @ Thumb format 3: 0x66
    lsl     r3, r3, #4                  @ 0x660
    ldr     r0, =arm_back
    bx      r0
    .align  2
    .ltorg
    .arm
arm_back:
    CHECK   0x202, r3, 0x660
    mrs     r0, cpsr
    and     r0, r0, #0x20
    CHECK   0x203, r0, 0
    @ BX lr returning from a Thumb routine called with BX
    ldr     r0, =thumb_leaf + 1
    mov     lr, pc
    bx      r0
    CHECK   0x204, r0, 0x1234
    @ conditional BX not taken
    SET_FLAGS FLAG_Z
    ldr     r0, =thumb_leaf + 1
    bxne    r0
    CHECK   0x205, r0, thumb_leaf + 1
    mov     lr, r6
    bx      lr
    .ltorg

    .thumb
thumb_leaf:
    ldr     r0, =0x1234
    bx      lr
    .align  2
    .ltorg
    .arm

@ r1 = passed conditions as bits (EQ bit 0 ... NV bit 15) for NZCV = r5; checked against cond_expected
condition_table:
    ldr     r4, =cond_expected
    mov     r5, #0
1:  mov     r1, #0
    mov     r0, r5, lsl #28
    msr     cpsr_f, r0
    orreq   r1, r1, #1 << 0
    orrne   r1, r1, #1 << 1
    orrcs   r1, r1, #1 << 2
    orrcc   r1, r1, #1 << 3
    orrmi   r1, r1, #1 << 4
    orrpl   r1, r1, #1 << 5
    orrvs   r1, r1, #1 << 6
    orrvc   r1, r1, #1 << 7
    orrhi   r1, r1, #1 << 8
    orrls   r1, r1, #1 << 9
    orrge   r1, r1, #1 << 10
    orrlt   r1, r1, #1 << 11
    orrgt   r1, r1, #1 << 12
    orrle   r1, r1, #1 << 13
    orr     r1, r1, #1 << 14
    .word   0xF3811902                  @ orrnv r1, r1, #0x8000: never runs
    ldr     r2, [r4, r5, lsl #2]
    cmp     r1, r2
    addne   r0, r5, #0x300              @ check 0x300 + NZCV
    bne     selfcheck_finish
    add     r5, r5, #1
    cmp     r5, #16
    bne     1b
    bx      lr
    .ltorg

.macro BRANCH_COND cc, bit
    b\cc    .Ltaken\@
    b       .Lnext\@
.Ltaken\@:
    orr     r1, r1, #1 << \bit
.Lnext\@:
.endm

branch_condition_table:
    ldr     r4, =cond_expected
    mov     r5, #0
1:  mov     r1, #0
    mov     r0, r5, lsl #28
    msr     cpsr_f, r0
    BRANCH_COND eq, 0
    BRANCH_COND ne, 1
    BRANCH_COND cs, 2
    BRANCH_COND cc, 3
    BRANCH_COND mi, 4
    BRANCH_COND pl, 5
    BRANCH_COND vs, 6
    BRANCH_COND vc, 7
    BRANCH_COND hi, 8
    BRANCH_COND ls, 9
    BRANCH_COND ge, 10
    BRANCH_COND lt, 11
    BRANCH_COND gt, 12
    BRANCH_COND le, 13
    BRANCH_COND al, 14
    ldr     r2, [r4, r5, lsl #2]
    cmp     r1, r2
    addne   r0, r5, #0x400              @ check 0x400 + NZCV
    bne     selfcheck_finish
    add     r5, r5, #1
    cmp     r5, #16
    bne     1b
    bx      lr
    .ltorg
