@ Fails its second check on purpose: a host must report check 0x2A with actual 5 and expected 6.
#include "check.inc"

    .text
    .arm
    .global main
main:
    mov     r0, #5
    CHECK   0x29, r0, 5
    CHECK   0x2A, r0, 6
    mov     r0, #0
    bx      lr
    .ltorg
