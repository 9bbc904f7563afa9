@ A loop whose head falls into a branch target, the code after the target much longer than the step before
@ it, with the display's HBlank interrupting it every scanline. The handler counts the interrupts; the loop
@ adds the count to its sum at its head, so every interrupt shows in the loop's registers when it comes in.
@ main returns 0 and leaves the sum in `loop_sum`.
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
    mov     r7, #4096
    b       loop
done:
    IRQS_OFF
    ldr     r0, =0x04000004
    strh    r1, [r0]                    @ no more HBlank interrupts
    ldr     r0, =loop_sum
    str     r5, [r0]
    mov     r0, #0
    ldmfd   sp!, {r4-r7, lr}
    bx      lr
loop:
    ldr     r0, [r4]
    add     r5, r5, r0
    tst     r5, #1
    bne     body                        @ odd sums skip the step below
    add     r5, r5, #1
body:                                   @ the step falls into the branch's target
    add     r6, r6, #3
    eor     r5, r5, r6, lsl #2
    add     r5, r5, r6
    eor     r5, r5, r5, ror #7
    add     r6, r6, r5, lsr #29
    eor     r5, r5, r6
    add     r5, r5, r5, lsl #3
    eor     r6, r6, r5, lsr #11
    add     r6, r6, r5, ror #5
    eor     r5, r5, r6, lsl #1
    add     r5, r5, r6, lsr #2
    eor     r6, r6, r5
    subs    r7, r7, #1
    bne     loop
    b       done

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
