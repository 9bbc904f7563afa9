@ The demo's interrupt handler, ARM code in IWRAM. The BIOS's IRQ entry calls it through 0x03007FFC with
@ R0-R3 saved: it acknowledges the pending sources, hands them to the BIOS's interrupt wait through the
@ flags at 0x03007FF8, and counts VBlanks.
    .syntax unified
    .section .iwram, "ax", %progbits
    .arm
    .align  2
    .global demo_isr
    .type   demo_isr, %function
demo_isr:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldr     r1, [r0]                @ IE | IF << 16
    and     r1, r1, r1, lsr #16     @ pending sources
    strh    r1, [r0, #2]            @ acknowledged
    ldr     r2, =0x03007FF8
    ldrh    r3, [r2]
    orr     r3, r3, r1
    strh    r3, [r2]
    tst     r1, #1
    bxeq    lr
    ldr     r2, =0x0300601C         @ DemoStatus.vblank_irqs
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    bx      lr
    .pool
    .size   demo_isr, . - demo_isr
