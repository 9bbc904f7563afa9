@ An interrupt pending again each time its handler returns: the handler leaves timer 0's request flagged for
@ its first IRQ_ROUNDS entries, so every return is followed at once by the next entry, thousands in a row,
@ before it stops the timer and acknowledges. Once with a handler in the cartridge that returns through the
@ BIOS, once with a handler in IWRAM that pops the BIOS's frame and returns itself while the interrupted loop
@ runs from IWRAM too. Each case checks its entry count and its loop's sum, which the entries come in the middle
@ of; main returns 0.
#include "check.inc"
#include "irq.inc"

    .set    TM0CNT_L, 0x04000100
    .set    TIMER_START_IRQ, 0x00C0     @ TMxCNT_H: enable, overflow interrupt, prescaler 1
    .set    IRQ_ROUNDS, 5000
    .set    LOOP_PASSES, 50000
    .set    LOOP_SUM, LOOP_PASSES * (LOOP_PASSES - 1) / 2

    .text
    .arm
    .global main
    .type   main, %function
main:
    stmfd   sp!, {r4-r7, lr}
    IRQS_ON 8, 1                        @ timer 0

    ldr     r4, =counts
    ldr     r0, =cart_handler
    ldr     r1, =spin
    bl      run_case
    ldmdb   r4, {r0, r1}
    CHECK   1, r0, IRQ_ROUNDS
    CHECK   2, r1, LOOP_SUM

    ldr     r0, =ram_code_start         @ the IWRAM handler and loop, copied as they are
    ldr     r1, =ram_code
    ldr     r2, =ram_code_end
1:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    cmp     r0, r2
    blo     1b
    ldr     r5, =ram_code
    ldr     r6, =ram_code_start
    ldr     r0, =ram_handler
    sub     r0, r0, r6
    add     r0, r0, r5
    ldr     r1, =ram_spin
    sub     r1, r1, r6
    add     r1, r1, r5
    bl      run_case
    ldmdb   r4, {r0, r1}
    CHECK   3, r0, IRQ_ROUNDS
    CHECK   4, r1, LOOP_SUM

    IRQS_OFF
    mov     r0, #0
    ldmfd   sp!, {r4-r7, lr}
    bx      lr

@ r0 = handler, r1 = loop, r4 = where the count and the sum go (advanced by 8). Starts timer 0 and runs the
@ loop, which returns once the handler has counted all its entries.
    .type   run_case, %function
run_case:
    stmfd   sp!, {lr}
    ldr     r2, =0x03007FFC             @ the handler the BIOS calls
    str     r0, [r2]
    ldr     r0, =irq_count
    mov     r2, #0
    str     r2, [r0]
    ldr     r2, =TM0CNT_L
    ldr     r3, =(TIMER_START_IRQ << 16) | 0xFFF0
    str     r3, [r2]                    @ 16 cycles, again and again
    mov     lr, pc
    bx      r1
    ldr     r0, =irq_count
    ldr     r0, [r0]
    stmia   r4!, {r0, r6}
    ldmfd   sp!, {lr}
    bx      lr

@ r0 = the count. Sums the numbers below LOOP_PASSES into r6 while the interrupts come, then waits for the
@ count to be complete.
    .type   spin, %function
spin:
    ldr     r2, =IRQ_ROUNDS
    ldr     r5, =LOOP_PASSES
    mov     r6, #0
1:  subs    r5, r5, #1
    add     r6, r6, r5
    bne     1b
2:  ldr     r1, [r0]
    cmp     r1, r2
    blo     2b
    bx      lr

    .type   cart_handler, %function
cart_handler:                           @ IRQ mode, from the BIOS: r0-r3, r12 and lr are free
    ldr     r0, =irq_count
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    ldr     r2, =IRQ_ROUNDS
    cmp     r1, r2
    bxlo    lr                          @ still flagged: entered again at the return
    ldr     r0, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r0, #2]                @ stopped
    ldr     r0, =0x04000202
    mov     r1, #8
    strh    r1, [r0]                    @ acknowledged
    bx      lr
    .pool

@ Copied to IWRAM: position-independent, with its own constants.
    .align  2
ram_code_start:
    .type   ram_spin, %function
ram_spin:
    ldr     r2, ram_rounds
    ldr     r5, ram_passes
    mov     r6, #0
1:  subs    r5, r5, #1
    add     r6, r6, r5
    bne     1b
2:  ldr     r1, [r0]
    cmp     r1, r2
    blo     2b
    bx      lr

    .type   ram_handler, %function
ram_handler:                            @ returns itself, with the BIOS's own frame (r0-r3, r12, lr)
    ldr     r0, ram_count
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    ldr     r2, ram_rounds
    cmp     r1, r2
    blo     2f
    ldr     r0, ram_timer
    mov     r1, #0
    strh    r1, [r0, #2]
    ldr     r0, ram_if
    mov     r1, #8
    strh    r1, [r0]
2:  ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4
ram_rounds:
    .word   IRQ_ROUNDS
ram_passes:
    .word   LOOP_PASSES
ram_count:
    .word   irq_count
ram_timer:
    .word   TM0CNT_L
ram_if:
    .word   0x04000202
ram_code_end:

    .bss
    .align  2
irq_count:
    .space  4
counts:
    .space  16
ram_code:
    .space  ram_code_end - ram_code_start
