@ An endless mix of ALU work, memory traffic and branches in both instruction sets.
    .text
    .arm
    .global main
main:
    ldr     r4, =0x03000100
    mov     r0, #0
    mov     r5, #0
arm_loop:
    add     r0, r0, #1
    eor     r1, r0, r0, lsl #3
    orrs    r2, r1, r0, ror #7
    str     r1, [r4, #4]
    ldr     r3, [r4, #4]
    stmia   r4, {r0-r3}
    ldmia   r4, {r6-r9}
    umull   r10, r11, r6, r7
    subs    r5, r5, #1
    bpl     arm_loop
    mov     r5, #16
    adr     r12, thumb_loop + 1
    bx      r12

    .thumb
    .thumb_func
thumb_loop:
    add     r0, #1
    lsl     r1, r0, #3
    eor     r1, r0
    str     r1, [r4, #4]
    ldr     r3, [r4, #4]
    push    {r0-r3}
    pop     {r0-r3}
    sub     r5, #1
    bne     thumb_loop
    mov     r5, #16
    ldr     r2, =arm_loop
    bx      r2
    .pool
