@ Thumb branches: conditional branches under all sixteen NZCV values, unconditional branches, the long
@ BL pair forward and back over more than 4 KB (its link value), and BX to ARM and back.
#include "check.inc"

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    CALL_THUMB condition_table
    CALL_THUMB plain_branches
    CALL_THUMB long_branches
    CALL_THUMB exchanges
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

    .thumb

@ shifts the mask in r6 left and adds 1 when condition cc passes under NZCV = r5
.macro TBRANCH_COND cc
    lsl     r6, r6, #1
    mov     r7, r5
    bl      thumb_write_nzcv
    b\cc    .Ltaken\@
    b       .Lnext\@
.Ltaken\@:
    add     r6, #1
.Lnext\@:
.endm

condition_table:
    push    {lr}
    mov     r5, #0
1:  mov     r6, #0
    TBRANCH_COND le
    TBRANCH_COND gt
    TBRANCH_COND lt
    TBRANCH_COND ge
    TBRANCH_COND ls
    TBRANCH_COND hi
    TBRANCH_COND vc
    TBRANCH_COND vs
    TBRANCH_COND pl
    TBRANCH_COND mi
    TBRANCH_COND cc
    TBRANCH_COND cs
    TBRANCH_COND ne
    TBRANCH_COND eq
    ldr     r0, =cond_expected
    lsl     r1, r5, #2
    ldr     r2, [r0, r1]
    ldr     r1, =0x3FFF                 @ EQ ... LE
    and     r2, r1
    cmp     r6, r2
    beq     2f
    mov     r1, r6
    mov     r0, #0x10                   @ check 0x100 + NZCV
    lsl     r0, r0, #4
    add     r0, r5
    bl      thumb_check_failed
2:  add     r5, #1
    cmp     r5, #16
    bne     1b
    pop     {r3}
    bx      r3
    .ltorg

plain_branches:
    push    {lr}
    mov     r0, #0
    b       1f
    mov     r0, #1
1:  TCHECK  0x201, r0, 0
    mov     r1, #0
    mov     r2, #6
2:  add     r1, #1
    sub     r2, #1
    bne     2b
    TCHECK  0x202, r1, 6
    TPOOL
    @ the longest forward (+2046) and backward (-2048) unconditional branches
    mov     r0, #0
    b       3f
    .space  2048
3:  add     r0, #1
    b       6f
4:  add     r0, #2
    b       5f
    .space  2040
6:  b       4b
5:  TCHECK  0x203, r0, 3
    pop     {r3}
    bx      r3
    .ltorg

far_before:                         @ more than 4 KB before its caller
    mov     r0, lr
    bx      lr
    .space  0x1800

long_branches:
    push    {lr}
    bl      far_after
1:  TCHECK  0x301, r0, 1b + 1           @ R14 = the next instruction with bit 0 set
    bl      far_before
2:  TCHECK  0x302, r0, 2b + 1
    bl      near
3:  TCHECK  0x303, r0, 3b + 1
    pop     {r3}
    bx      r3
    .ltorg

near:
    mov     r0, lr
    bx      lr
    .space  0x1800

far_after:
    mov     r0, lr
    bx      lr

exchanges:
    push    {lr}
    @ BX to ARM code, which comes back with BX to a Thumb address
    ldr     r0, =arm_part
    mov     r1, #0
    bx      r0
    .align  2
    .ltorg
thumb_again:
    TCHECK  0x401, r1, 0x99
    @ BX pc from an aligned address enters ARM state at the next word
    mov     r1, #0
    b       1f
    .align  2
1:  bx      pc
    nop
    .arm
    mov     r1, #0x5A
    adr     r0, 2f + 1
    bx      r0
    .thumb
2:  TCHECK  0x402, r1, 0x5A
    @ BX through a high register to a Thumb routine; it returns with BX lr
    ldr     r0, =thumb_leaf + 1
    mov     r9, r0
    ldr     r0, =3f + 1
    mov     lr, r0
    bx      r9
3:  TCHECK  0x403, r2, 0x4321
    pop     {r3}
    bx      r3
    .ltorg

thumb_leaf:
    ldr     r2, =0x4321
    bx      lr
    .ltorg

    .arm
    .align  2
arm_part:
    mrs     r0, cpsr
    tst     r0, #0x20
    movne   r1, #0xEE                   @ T must be clear here
    moveq   r1, #0x99
    ldr     r0, =thumb_again + 1
    bx      r0
    .ltorg
