@ Small hand-made guest functions that the C emitter's execution test translates and runs against the
@ reference interpreter. Each function starts at a fixed offset from 0x08000000.
    .syntax unified
    .text
    .global arm_main

@ 0x08000000: ARM, in ROM.
    .arm
    .org 0x000
arm_main:
    push {r4-r6, lr}
    mov r0, #5
    mov r1, #0
1:  add r1, r1, r0, lsl #1
    subs r0, r0, #1
    bne 1b
    mov r2, #0x02000000
    str r1, [r2, #4]!
    ldr r3, [r2], #4
    strb r1, [r2, #1]
    strh r1, [r2, #6]
    ldrh r4, [r2, #-4]
    ldrsb r5, [r2, #-3]
    ldrsh r6, [r2, #1]
    mov r6, #3
    ldr r6, [r2, -r6, lsl #1]
    mov r3, #0x80000001
    movs r4, r3, lsl #1
    adc r5, r1, r3, ror #1
    mov r6, #4
    mov r0, r3, lsr r6
    rsbs r0, r0, #0
    mul r1, r3, r0
    umull r4, r5, r3, r0
    smlal r4, r5, r3, r0
    mrs r6, cpsr
    msr cpsr_f, #0x60000000
    movne r0, #1
    moveq r0, #2
    swp r1, r0, [r2]
    stmia r2!, {r0, r1, r3}
    ldmdb r2, {r4, r5}
    b 2f
    mov r0, #0xFF
2:  bl arm_leaf
    swi 0x050000
    .word 0xF1A00000            @ mov r0, r0 with condition NV
    adr r0, 3f + 1
    mov pc, r0                  @ bit 0 set: stays ARM
3:  adr r0, 4f + 1
    str r0, [r2, #-4]!
    ldr pc, [r2], #4            @ stays ARM as well
4:  pop {r4-r6, lr}
    b arm_tail

@ 0x08000100: ARM leaf returning with MOV PC, LR.
    .org 0x100
arm_leaf:
    add r0, r0, r1
    mov pc, lr

@ 0x08000140: ARM routine reached by a tail branch.
    .org 0x140
arm_tail:
    add r0, r0, #3
    bx lr

@ 0x08000180: exception return through LDM with PC and "^".
    .org 0x180
arm_iret_ldm:
    mov r1, #1
    ldmfd sp!, {r0, pc}^

@ 0x080001C0: exception return through SUBS PC, LR.
    .org 0x1C0
arm_iret_subs:
    mov r1, #2
    subs pc, lr, #4

@ 0x08000200: Thumb, in ROM.
    .thumb
    .org 0x200
thumb_main:
    push {r4, lr}
    movs r0, #10
    movs r1, #0
1:  adds r1, r1, r0
    subs r0, #1
    bne 1b
    ldr r2, 5f
    str r1, [r2]
    ldrh r3, [r2]
    movs r4, #3
    lsls r3, r4
    asrs r3, r4
    negs r3, r3
    muls r3, r1
    add r4, pc, #8
    mov r8, r3
    add r8, r1
    cmp r8, r1
    bl thumb_leaf
    swi 0x12
    push {r0, r1}
    pop {r5, r6}
    adr r0, 2f
    push {r0}
    pop {pc}                    @ bit 0 clear: stays Thumb
    .align 2
2:  stmia r2!, {r0, r1}
    ldmia r2!, {r5}
    ldrb r6, [r2, r4]
    pop {r4, pc}
    .align 2
5:  .word 0x02000100

@ 0x08000300: Thumb leaf returning with BX LR.
    .org 0x300
thumb_leaf:
    adds r0, #7
    bx lr

@ 0x08000340: ARM code that runs from EWRAM at 0x02000400 (its bytes lie here).
    .arm
    .org 0x340
arm_ewram:
    mov r0, #0x02000000
    add r0, r0, #0x200
    mov r1, #7
1:  str r1, [r0], #4
    subs r1, r1, #1
    bgt 1b
    ldmdb r0, {r2, r3}
    bx lr
    .org 0x380

@ 0x08000380: a Thumb loop through two routines. The head falls into the loop, whose conditional branch
@ and end lead to its tail, which branches back to the loop: each of the two holds a copy of the other.
@ The tail has a short loop of its own, a back-edge inside the copy.
    .thumb
thumb_loop:
    movs r3, #2
    lsls r3, r3, #24            @ 0x02000000
    movs r1, #6
    movs r0, #0
thumb_loop_top:                 @ 0x08000388
    ldr r2, [r3]
    adds r2, r2, r1
    str r2, [r3]
    cmp r1, #3
    bge thumb_loop_tail
    adds r0, #1
thumb_loop_tail:                @ 0x08000394
    movs r4, #2
1:  subs r4, #1
    bne 1b
    subs r1, #1
    bne thumb_loop_top
    bx lr

@ 0x080003A0: a Thumb loop that is one straight run. Each pass takes a load address and a store address
@ from a table in EWRAM (at 0x02000080), loads through the first, stores through the second, works on
@ flags that the next instruction sets again, and reads the carry of an earlier instruction after the
@ store. The test points the table at work RAM, ROM or I/O.
    .org 0x3A0
thumb_run:
    movs r6, #1
    lsls r6, r6, #25            @ 0x02000000
    adds r6, #0x80
    movs r7, #6
    movs r0, #0
    movs r1, #1
1:  ldr r3, [r6]
    ldr r5, [r6, #4]
    ldr r2, [r3]
    lsls r1, r2, #3
    adds r0, r0, r2
    muls r1, r0
    str r1, [r5]
    adcs r0, r1
    adds r6, #8
    subs r7, #1
    beq thumb_run_out           @ out of the routine, from inside the run
    b 1b
    .org 0x3D0
thumb_run_out:
    bx lr

@ 0x080003E0: Thumb and ARM loops that are straight runs around loads from their literal pools in ROM:
@ each pass adds what it loads and stores the sum, the Thumb loop through the address a table in EWRAM
@ (at 0x020000C0) gives for the pass, the ARM loop to EWRAM at 0x020000C0 on.
    .org 0x3E0
thumb_rom_run:
    movs r7, #5
    movs r0, #0
    movs r6, #1
    lsls r6, r6, #25            @ 0x02000000
    adds r6, #0xC0
1:  ldr r3, [r6]
    ldr r1, thumb_rom_word      @ 0x080003EC
    adds r0, r0, r1             @ flags that the adds after the store sets again
    str r0, [r3]                @ 0x080003F0
    adds r6, #4
    subs r7, #1
    bne 1b
    bx lr
    .align 2
thumb_rom_word:
    .word 0x12345679
    .org 0x400
    .arm
arm_rom_run:
    mov r7, #5
    mov r0, #0
    mov r3, #0x02000000
    add r3, r3, #0xC0
1:  ldrb r1, [pc, #(arm_rom_word + 1 - (. + 8))]   @ 0x08000410
    ldrh r2, [pc, #(arm_rom_word + 2 - (. + 8))]
    ldr r4, [pc, #(arm_rom_word + 1 - (. + 8))]    @ misaligned: the word rotated by a byte
    add r0, r0, r1
    add r0, r0, r2
    eor r0, r0, r4
    str r0, [r3], #4
    subs r7, r7, #1
    bne 1b
    bx lr
arm_rom_word:
    .word 0x89ABCDEF
    .org 0x440

@ 0x08000440: a Thumb loop whose runs branch on compares. Each pass takes two addresses from a table in
@ EWRAM (at 0x02000100): the value it compares with the pass count, and a load between that compare and
@ its branch. The signed branch goes on in thumb_cmp_add, which sets all four flags first; the way on
@ reads the compare's carry, and a branch on the carry of a second compare goes to code that reads it
@ first.
    .thumb
thumb_cmp_run:
    movs r6, #1
    lsls r6, r6, #25            @ 0x02000000
    adds r6, #0xFF
    adds r6, #1                 @ 0x02000100
    movs r7, #6
    movs r0, #0
    movs r2, #0
thumb_cmp_top:                  @ 0x0800044E
    ldr r3, [r6]
    ldr r5, [r6, #4]
    ldr r1, [r3]
    cmp r7, r1
    ldr r5, [r5]                @ 0x08000456
    blt thumb_cmp_add
    adcs r2, r5
    cmp r5, r1
    bcs 3f
    adds r2, #3
    b 4f
3:  adcs r0, r1
4:  adds r6, #8
    subs r7, #1
    bne thumb_cmp_top
    bx lr
    .org 0x470
thumb_cmp_add:
    adds r0, r0, r1
    adcs r2, r0
    adds r6, #8
    subs r7, #1
    bne thumb_cmp_top
    bx lr
    .org 0x480
@ 0x08000480: a Thumb loop of two runs, each the head of a routine that the other holds, as a sort's
@ inner loop is. The first ends in a compare and a branch out whose way on goes into the second, which
@ loads and stores before it sets all four flags again. Each pass stores its count through the address
@ a table in EWRAM (at 0x020001C0) gives for it, and the first run stores its sum there too; the test
@ points the table at work RAM or at the serial port.
thumb_pend_run:
    movs r6, #1
    lsls r6, r6, #25            @ 0x02000000
    adds r6, #0xFF
    adds r6, #0xC1              @ 0x020001C0
    movs r4, #4
    mov r9, r4                  @ the table's step
    movs r7, #0
    movs r2, #6
    movs r0, #0
    b thumb_pend_in
thumb_pend_top:                 @ 0x08000494
    adds r0, r0, r7             @ flags that the compare sets again
    str r0, [r5]                @ 0x08000496
    cmp r7, r2
    bge thumb_pend_out
thumb_pend_in:                  @ 0x0800049C
    ldr r5, [r6]
    str r7, [r5]                @ 0x0800049E: before any flag is set again
    add r6, r9
    adds r7, #1
    b thumb_pend_top
thumb_pend_out:                 @ 0x080004A6
    bx lr
    .org 0x4B0
@ 0x080004B0: a Thumb checksum over a list of nodes {value, rotation, next}, as a checksum loop is: the
@ rotate sets N, Z and C (C kept where the rotation is 0) and the compare at the end sets all four. The
@ list ends at the address in the word before its first node, which no node lies at; the test builds it
@ in EWRAM and may send it through the serial port. C and V are clear before the loop.
thumb_sum_run:
    movs r2, #1
    lsls r2, r2, #25
    adds r2, #0xFC
    ldmia r2!, {r0}             @ the end; r2: 0x02000100, the first node
    movs r3, #0
    movs r4, #0
    cmp r3, r2
thumb_sum_top:                  @ 0x080004BE
    rors r3, r4
    ldmia r2!, {r1}             @ 0x080004C0
    ldr r4, [r2]
    ldr r2, [r2, #4]
    eors r3, r1
    cmp r2, r0
    bne thumb_sum_top
    bx lr
