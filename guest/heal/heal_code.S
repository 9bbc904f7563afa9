@ Code templates that heal_main copies into RAM, and the cartridge function reached only through a
@ pointer that needs a key from RAM.
    .text
    .arm

@ r0 = n (> 0): sum of 3 * i for i = n .. 1.
    .global ram_sum_start, ram_sum_end
ram_sum_start:
    mov     r1, #0
1:  add     r1, r1, r0, lsl #1
    add     r1, r1, r0
    subs    r0, r0, #1
    bne     1b
    mov     r0, r1
    bx      lr
ram_sum_end:

@ r0 = n (> 0): x = 0x55, then x = n ^ (x ror 3) for n .. 1.
    .global ram_mix_start, ram_mix_end
ram_mix_start:
    mov     r1, #0x55
1:  eor     r1, r0, r1, ror #3
    subs    r0, r0, #1
    bne     1b
    mov     r0, r1
    bx      lr
ram_mix_end:

@ Thumb, r0 = n (> 0): sum of i * i for i = n .. 1.
    .thumb
    .global ram_squares_start, ram_squares_end
ram_squares_start:
    mov     r1, #0
1:  mov     r2, r0
    mul     r2, r0
    add     r1, r1, r2
    sub     r0, #1
    bne     1b
    mov     r0, r1
    bx      lr
    .align 2
ram_squares_end:

    .arm
@ r0 = argument, r1 = key (ram_key's value): calls the hidden function, whose address is stored plus the key.
    .global call_hidden
call_hidden:
    push    {r4, lr}
    ldr     r3, .Lhidden_plus_key
    sub     r3, r3, r1
    mov     lr, pc
    bx      r3
    pop     {r4, lr}
    bx      lr
.Lhidden_plus_key:
    .word   .Lhidden + 0x37000000
    .word   0x11111111, 0x22222222

@ r0 * 5 + 7; named by no symbol, so only the run finds it.
.Lhidden:
    add     r0, r0, r0, lsl #2
    add     r0, r0, #7
    bx      lr
