@ A long chain of transfers between two routines that only branch to each other (never call): a host that
@ runs routine-to-routine transfers as nested calls would grow its stack with every hop.
    .text
    .arm
    .global main
main:
    ldr     r0, =1000000
    mov     r1, #0
    b       hop_a
hop_a:
    add     r1, r1, #1
    subs    r0, r0, #1
    beq     chain_done
    b       hop_b
hop_b:
    add     r1, r1, #2
    b       hop_a
chain_done:
    ldr     r2, =2999998
    subs    r0, r1, r2
    bx      lr
    .pool
