@ Timer interrupts at the edges of other code: timer 0's overflow interrupt taken while a loop spins right
@ after the store that started the timer (a 16-bit store of TM0CNT_H, and a 32-bit store of TM0CNT_L and
@ TM0CNT_H at once, from ARM and from Thumb code, each with a short and a longer reload), and timer 1's
@ interrupt becoming pending while interrupts are masked, so that it is taken right where an exception
@ return unmasks them: the timer 0 handler starts timer 1, which runs out before the handler has
@ returned, and timer 1 runs out during a BIOS call. The loops count their passes until the handler has
@ run; the counts go to `spin_counts`, so the moment of every interrupt shows in memory and in the loops'
@ registers. main returns 0.
#include "irq.inc"
    .set    TM0CNT_L, 0x04000100
    .set    TIMER_START_IRQ, 0x00C0     @ TMxCNT_H: enable, overflow interrupt, prescaler 1

    .text
    .arm
    .global main
    .type   main, %function
main:
    stmfd   sp!, {r4-r7, lr}
    IRQ_HANDLER irq_handler
    IRQS_ON 0x18, 1
    ldr     r7, =spin_counts

    ldr     r0, =0xFFF0                 @ 16 cycles
    bl      arm_start_by_halfword
    ldr     r0, =0xFF00                 @ 256 cycles
    bl      arm_start_by_halfword
    ldr     r0, =0xFFF0
    bl      arm_start_by_word
    ldr     r0, =0xFF00
    bl      arm_start_by_word
    ldr     r0, =0xFFF0
    ldr     r1, =thumb_start_by_halfword + 1
    mov     lr, pc
    bx      r1
    ldr     r0, =0xFF00
    ldr     r1, =thumb_start_by_halfword + 1
    mov     lr, pc
    bx      r1
    ldr     r0, =0xFFF0
    ldr     r1, =thumb_start_by_word + 1
    mov     lr, pc
    bx      r1
    ldr     r0, =0xFF00
    ldr     r1, =thumb_start_by_word + 1
    mov     lr, pc
    bx      r1
    bl      arm_bios_call_outlasts_timer
    ldr     r1, =thumb_bios_call_outlasts_timer + 1
    mov     lr, pc
    bx      r1

    IRQS_OFF
    mov     r0, #0
    ldmfd   sp!, {r4-r7, lr}
    bx      lr

@ r0 = reload, r7 = where the pass count goes (advanced by 4). Starts timer 0 with a halfword store of
@ TM0CNT_H and spins until the handler has counted one more interrupt; the handler stops the timer.
    .type   arm_start_by_halfword, %function
arm_start_by_halfword:
    ldr     r2, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r2, #2]                @ stopped
    strh    r0, [r2]                    @ reload
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    mov     r1, #TIMER_START_IRQ
    strh    r1, [r2, #2]                @ start
1:  add     r5, r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    str     r5, [r7], #4
    bx      lr

@ As above, the timer started by one word store of reload and control.
    .type   arm_start_by_word, %function
arm_start_by_word:
    ldr     r2, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r2, #2]
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    orr     r1, r0, #(TIMER_START_IRQ << 16)
    str     r1, [r2]                    @ reload and start
1:  add     r5, r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    str     r5, [r7], #4
    bx      lr

@ Timer 1 runs out while the BIOS divides, with interrupts masked; the interrupt waits for the return.
    .type   arm_bios_call_outlasts_timer, %function
arm_bios_call_outlasts_timer:
    stmfd   sp!, {lr}
    ldr     r2, =TM0CNT_L
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    ldr     r0, =1000
    mov     r1, #7
    ldr     r6, =(TIMER_START_IRQ << 16) | 0xFFE0
    str     r6, [r2, #4]                @ timer 1: 32 cycles, well inside the call
    swi     0x060000                    @ Div
1:  add     r5, r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    str     r5, [r7], #4
    ldmfd   sp!, {lr}
    bx      lr
    .pool

    .thumb
    .type   thumb_start_by_halfword, %function
    .thumb_func
thumb_start_by_halfword:
    push    {lr}
    ldr     r2, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r2, #2]
    strh    r0, [r2]
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    mov     r1, #TIMER_START_IRQ
    strh    r1, [r2, #2]                @ start
1:  add     r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    stmia   r7!, {r5}
    pop     {r0}
    bx      r0

    .type   thumb_start_by_word, %function
    .thumb_func
thumb_start_by_word:
    push    {lr}
    ldr     r2, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r2, #2]
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    ldr     r1, =(TIMER_START_IRQ << 16)
    orr     r1, r0
    str     r1, [r2]                    @ reload and start
1:  add     r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    stmia   r7!, {r5}
    pop     {r0}
    bx      r0

    .type   thumb_bios_call_outlasts_timer, %function
    .thumb_func
thumb_bios_call_outlasts_timer:
    push    {lr}
    ldr     r2, =TM0CNT_L
    ldr     r3, =irq_count
    ldr     r4, [r3]
    mov     r5, #0
    ldr     r0, =1000
    mov     r1, #7
    ldr     r6, =(TIMER_START_IRQ << 16) | 0xFFE0
    str     r6, [r2, #4]
    swi     0x06                        @ Div
1:  add     r5, #1
    ldr     r1, [r3]
    cmp     r1, r4
    beq     1b
    stmia   r7!, {r5}
    pop     {r0}
    bx      r0
    .pool

@ One interrupt per start: the handler stops the timer, whose short reload would outrun it. An interrupt
@ of timer 0 starts timer 1, which runs out before this handler has returned.
    .arm
    .type   irq_handler, %function
irq_handler:                            @ IRQ mode, from the BIOS: r0-r3, r12 and lr are free
    ldr     r0, =TM0CNT_L
    mov     r1, #0
    strh    r1, [r0, #2]
    strh    r1, [r0, #6]
    ldr     r2, =0x04000202
    ldrh    r3, [r2]
    strh    r3, [r2]                    @ acknowledge what was flagged
    tst     r3, #8
    ldrne   r1, =(TIMER_START_IRQ << 16) | 0xFFF8
    strne   r1, [r0, #4]                @ timer 1: 8 cycles
    COUNT_AND_RETURN irq_count
    .pool

    .bss
    .align  2
irq_count:
    .space  4
spin_counts:
    .space  40
