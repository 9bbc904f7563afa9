@ A loop through three routines of the translation (its head and the two branch targets) with the display's
@ HBlank interrupting it every scanline. The handler counts the interrupts; the loop adds the count to its sum,
@ so every interrupt shows in the loop's registers. main returns 0 and leaves the sum
@ in `loop_sum`.
#include "irq.inc"
    .text
    .arm
    .global main
    .type   main, %function
main:
    stmfd   sp!, {r4-r7, lr}
    IRQ_HANDLER irq_handler
    IRQS_ON 2
    ldr     r4, =irq_count
    ldr     r0, =0x04000004             @ DISPSTAT: the HBlank interrupt
    mov     r1, #0x10
    strh    r1, [r0]
    mov     r5, #0
    mov     r6, #0
    mov     r7, #8192
loop:
    ldr     r0, [r4]
    add     r5, r5, r0
    add     r6, r6, #3
    tst     r6, #4
    bne     skip
    eor     r5, r5, r6, lsl #2
skip:
    subs    r7, r7, #1
    bne     loop
    IRQS_OFF
    ldr     r0, =0x04000004
    strh    r1, [r0]                    @ no more HBlank interrupts
    ldr     r0, =loop_sum
    str     r5, [r0]
    mov     r0, #0
    ldmfd   sp!, {r4-r7, lr}
    bx      lr

    .type   irq_handler, %function
irq_handler:                            @ IRQ mode, from the BIOS: r0-r3, r12 and lr are free
    ldr     r0, =0x04000202
    mov     r1, #2
    strh    r1, [r0]                    @ acknowledge HBlank
    COUNT_AND_RETURN irq_count
    .pool

    .bss
    .align  2
irq_count:
    .space  4
loop_sum:
    .space  4
