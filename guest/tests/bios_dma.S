@ A transfer from the BIOS area started by cartridge code right after an SWI has returned, before the
@ cartridge has read anything: code outside the BIOS cannot read it, so every word moved is the same
@ latched value and none of the BIOS's own vectors. main returns 0.
#include "check.inc"

    .equ    BUFFER, 0x03006000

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
    mov     r0, #0
    ldmfd   sp!, {r4, lr}
    bx      lr
    .ltorg
