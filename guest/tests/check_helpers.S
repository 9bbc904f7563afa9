@ Thumb side of the self-check macros: Thumb has no MRS/MSR, so the flag helpers step into ARM state
@ with BX pc and come back with BX lr (BL left bit 0 set in lr). None of them changes the flags.
#include "check.inc"

    .text
    .thumb

    .global thumb_check_failed
    .thumb_func
thumb_check_failed:                 @ r0 id, r1 actual, r2 expected
    ldr     r3, =selfcheck_finish
    bx      r3

    .align  2
    .global thumb_read_nzcv
    .thumb_func
thumb_read_nzcv:                    @ r7 = NZCV in bits 0-3; r12 clobbered
    bx      pc
    nop
    .arm
    mrs     r12, cpsr
    mov     r7, r12, lsr #28
    bx      lr

    .thumb
    .align  2
    .global thumb_write_nzcv
    .thumb_func
thumb_write_nzcv:                   @ NZCV = r7 bits 0-3; r12 clobbered
    bx      pc
    nop
    .arm
    mov     r12, r7, lsl #28
    msr     cpsr_f, r12
    bx      lr

    .ltorg
