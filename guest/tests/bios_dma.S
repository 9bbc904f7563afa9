@ A transfer from the BIOS area started by cartridge code right after an SWI has returned, before the
@ cartridge has read anything: code outside the BIOS cannot read it, so every word moved is the same
@ latched value and none of the BIOS's own vectors. The same from an interrupt handler, which the BIOS
@ reaches by a plain jump rather than an exception return. main returns 0.
#include "check.inc"
#include "irq.inc"

    .equ    BUFFER, 0x03006000
    .equ    HANDLER_BUFFER, 0x03006100
    .equ    HANDLER_DONE, 0x03006200

    .text
    .arm
    .global main
main:
    stmfd   sp!, {r4, lr}
    mov     r0, #6
    mov     r1, #3
    swi     0x060000                    @ Div: any call that returns through the BIOS's exception return
    @ No load until the transfer is done: every value is built in registers.
    mov     r0, #0x04000000
    orr     r0, r0, #0xD4               @ DMA3SAD
    mov     r1, #0                      @ from the BIOS's first words
    mov     r2, #(BUFFER & 0xFF000000)
    orr     r2, r2, #(BUFFER & 0x00FFFFFF)
    mov     r3, #0x84000000             @ enabled, 32-bit units, at once
    orr     r3, r3, #4                  @ 4 units
    stmia   r0, {r1-r3}
    mov     r0, r0
    mov     r0, r0
    ldmia   r2, {r0, r1, r3, r4}
    CHECK_REG 1, r1, r0
    CHECK_REG 2, r3, r0
    CHECK_REG 3, r4, r0

    @ Timer 0's overflow interrupt, whose handler makes the same transfer.
    IRQ_HANDLER irq_handler
    IRQS_ON 0x08, 1                     @ timer 0
    ldr     r0, =0x04000100
    ldr     r1, =0x00C0FFF0             @ 16 cycles, overflow interrupt
    str     r1, [r0]
    ldr     r2, =HANDLER_DONE
1:  ldr     r1, [r2]
    cmp     r1, #0
    beq     1b
    IRQS_OFF
    ldr     r2, =HANDLER_BUFFER
    ldmia   r2, {r0, r1, r3, r4}
    CHECK_REG 4, r1, r0
    CHECK_REG 5, r3, r0
    CHECK_REG 6, r4, r0
    mov     r0, #0
    ldmfd   sp!, {r4, lr}
    bx      lr
    .ltorg

@ Entered from the BIOS's interrupt vector; no load before the transfer.
irq_handler:
    mov     r0, #0x04000000
    orr     r0, r0, #0xD4               @ DMA3SAD
    mov     r1, #0
    mov     r2, #(HANDLER_BUFFER & 0xFF000000)
    orr     r2, r2, #(HANDLER_BUFFER & 0x00FFFFFF)
    mov     r3, #0x84000000
    orr     r3, r3, #4
    stmia   r0, {r1-r3}
    mov     r0, #0x04000000
    orr     r0, r0, #0x100
    mov     r1, #0
    strh    r1, [r0, #2]                @ timer 0 off
    mov     r0, #0x04000000
    orr     r0, r0, #0x200
    mov     r1, #0x08
    strh    r1, [r0, #2]                @ IF: timer 0 handled
    mov     r1, #(HANDLER_DONE & 0xFF000000)
    orr     r1, r1, #(HANDLER_DONE & 0x00FFFFFF)
    str     r1, [r1]
    bx      lr
