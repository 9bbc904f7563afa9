@ Smallest self-check: main returns 0.
    .text
    .arm
    .global main
main:
    mov     r0, #0
    bx      lr
