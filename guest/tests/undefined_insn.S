@ Runs into an undefined instruction (the single-transfer form with bits 25 and 4 set); a host stops there.
    .text
    .arm
    .global main
    .global undefined_at
main:
    mov     r0, #0
undefined_at:
    .word   0xE7F000F0
    bx      lr
