@ ARM block transfers: the four addressing modes with and without write-back, the base in the list,
@ empty lists, R15 in the list, and the user-bank forms from privileged modes.
#include "check.inc"

    .bss
    .align  2
blk:
    .space  256
saved:
    .space  8

    .equ    BASE, blk + 128             @ word 32 of blk

    .text
    .arm

@ blk[i] = 0xB00 + i
.macro FILL_BLK
    ldr     r12, =blk
    mov     r11, #0xB00
.Lfill\@:
    str     r11, [r12], #4
    add     r11, r11, #1
    cmp     r11, #0xB40
    bne     .Lfill\@
.endm

.macro CLEAR_BLK
    ldr     r12, =blk
    mov     r11, #0
    mov     r10, #64
.Lclear\@:
    str     r11, [r12], #4
    subs    r10, r10, #1
    bne     .Lclear\@
.endm

.macro SET_R1_R4
    mov     r1, #0xA1
    mov     r2, #0xA2
    mov     r3, #0xA3
    mov     r4, #0xA4
.endm

    .global main
main:
    str     lr, [sp, #-4]!
    bl      store_modes
    bl      load_modes
    bl      base_in_list
    bl      empty_lists
    bl      pc_in_list
    bl      user_bank
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

store_modes:
    SET_R1_R4
    CLEAR_BLK
    ldr     r0, =BASE
    stmia   r0, {r1-r3}
    CHECK   0x101, r0, BASE
    CHECK_MEM 0x102, BASE, 0xA1
    CHECK_MEM 0x103, BASE + 8, 0xA3
    CHECK_MEM 0x104, BASE + 12, 0
    CHECK_MEM 0x105, BASE - 4, 0

    CLEAR_BLK
    ldr     r0, =BASE
    stmib   r0!, {r1-r3}
    CHECK   0x111, r0, BASE + 12
    CHECK_MEM 0x112, BASE, 0
    CHECK_MEM 0x113, BASE + 4, 0xA1
    CHECK_MEM 0x114, BASE + 12, 0xA3

    CLEAR_BLK
    ldr     r0, =BASE
    stmda   r0!, {r1-r3}
    CHECK   0x121, r0, BASE - 12
    CHECK_MEM 0x122, BASE - 8, 0xA1
    CHECK_MEM 0x123, BASE - 4, 0xA2
    CHECK_MEM 0x124, BASE, 0xA3
    CHECK_MEM 0x125, BASE - 12, 0

    CLEAR_BLK
    ldr     r0, =BASE
    stmdb   r0!, {r1-r3}
    CHECK   0x131, r0, BASE - 12
    CHECK_MEM 0x132, BASE - 12, 0xA1
    CHECK_MEM 0x133, BASE - 4, 0xA3
    CHECK_MEM 0x134, BASE, 0

    CLEAR_BLK
    ldr     r0, =BASE
    stmib   r0, {r1, r4}
    CHECK   0x141, r0, BASE
    CHECK_MEM 0x142, BASE + 4, 0xA1
    CHECK_MEM 0x143, BASE + 8, 0xA4
    stmda   r0, {r2, r4}
    CHECK   0x144, r0, BASE
    CHECK_MEM 0x145, BASE - 4, 0xA2
    CHECK_MEM 0x146, BASE, 0xA4
    stmdb   r0, {r3}
    CHECK_MEM 0x147, BASE - 4, 0xA3
    @ an unaligned base transfers the aligned words; write-back keeps the low bits
    ldr     r0, =BASE + 2
    stmia   r0!, {r1, r2}
    CHECK   0x148, r0, BASE + 10
    CHECK_MEM 0x149, BASE, 0xA1
    CHECK_MEM 0x14A, BASE + 4, 0xA2
    bx      lr
    .ltorg

load_modes:
    FILL_BLK
    ldr     r0, =BASE
    ldmia   r0, {r1-r3}
    CHECK   0x201, r0, BASE
    CHECK   0x202, r1, 0xB20
    CHECK   0x203, r3, 0xB22
    ldmib   r0!, {r1-r3}
    CHECK   0x204, r0, BASE + 12
    CHECK   0x205, r1, 0xB21
    CHECK   0x206, r3, 0xB23
    ldr     r0, =BASE
    ldmda   r0!, {r1-r3}
    CHECK   0x207, r0, BASE - 12
    CHECK   0x208, r1, 0xB1E
    CHECK   0x209, r2, 0xB1F
    CHECK   0x20A, r3, 0xB20
    ldr     r0, =BASE
    ldmdb   r0!, {r1-r3}
    CHECK   0x20B, r0, BASE - 12
    CHECK   0x20C, r1, 0xB1D
    CHECK   0x20D, r3, 0xB1F
    ldr     r0, =BASE
    ldmda   r0, {r1-r3}
    CHECK   0x20E, r0, BASE
    CHECK   0x20F, r1, 0xB1E
    CHECK   0x210, r3, 0xB20
    ldmdb   r0, {r1, r5}
    CHECK   0x211, r1, 0xB1E
    CHECK   0x212, r5, 0xB1F
    ldmia   r0!, {r1, r2, r4, r6, r8, r10}
    CHECK   0x213, r0, BASE + 24
    CHECK   0x214, r6, 0xB23
    CHECK   0x215, r10, 0xB25
    ldmib   r0, {r9}
    CHECK   0x216, r9, 0xB27
    @ an unaligned base loads the aligned words; write-back keeps the low bits
    ldr     r0, =BASE + 3
    ldmia   r0!, {r1, r2}
    CHECK   0x217, r0, BASE + 11
    CHECK   0x218, r1, 0xB20
    CHECK   0x219, r2, 0xB21
    bx      lr
    .ltorg

base_in_list:
    @ stores: the lowest register stores the old base, a later one the written-back base
    CLEAR_BLK
    ldr     r0, =BASE
    mov     r1, #0xA1
    .word   0xE8A00003                  @ stmia r0!, {r0, r1}
    CHECK   0x301, r0, BASE + 8
    CHECK_MEM 0x302, BASE, BASE
    CHECK_MEM 0x303, BASE + 4, 0xA1
    ldr     r1, =BASE
    mov     r0, #0xA0
    .word   0xE8A10003                  @ stmia r1!, {r0, r1}
    CHECK   0x304, r1, BASE + 8
    CHECK_MEM 0x305, BASE, 0xA0
    CHECK_MEM 0x306, BASE + 4, BASE + 8
    ldr     r2, =BASE
    mov     r0, #0xA0
    mov     r1, #0xA1
    mov     r3, #0xA3
    .word   0xE922000F                  @ stmdb r2!, {r0-r3}
    CHECK   0x307, r2, BASE - 16
    CHECK_MEM 0x308, BASE - 16, 0xA0
    CHECK_MEM 0x309, BASE - 8, BASE - 16
    CHECK_MEM 0x30A, BASE - 4, 0xA3
    @ without write-back the base stores as it is
    ldr     r1, =BASE
    stmia   r1, {r0, r1}
    CHECK_MEM 0x30B, BASE + 4, BASE
    @ loads: the loaded value wins, no write-back
    FILL_BLK
    ldr     r0, =BASE
    .word   0xE8B00003                  @ ldmia r0!, {r0, r1}
    CHECK   0x311, r0, 0xB20
    CHECK   0x312, r1, 0xB21
    ldr     r1, =BASE
    .word   0xE9310007                  @ ldmdb r1!, {r0-r2}
    CHECK   0x313, r0, 0xB1D
    CHECK   0x314, r1, 0xB1E
    CHECK   0x315, r2, 0xB1F
    ldr     r2, =BASE
    .word   0xE8B20006                  @ ldmia r2!, {r1, r2}
    CHECK   0x316, r1, 0xB20
    CHECK   0x317, r2, 0xB21
    bx      lr
    .ltorg

empty_lists:
    @ an empty list transfers R15 alone and moves the base by 64
    CLEAR_BLK
    ldr     r0, =BASE
1:  .word   0xE8A00000                  @ stmia r0!, {}
    CHECK   0x401, r0, BASE + 64
    CHECK_MEM 0x402, BASE, 1b + 12
    CHECK_MEM 0x403, BASE + 4, 0
    CLEAR_BLK
    ldr     r0, =BASE
2:  .word   0xE9200000                  @ stmdb r0!, {}
    CHECK   0x404, r0, BASE - 64
    CHECK_MEM 0x405, BASE - 64, 2b + 12
    CLEAR_BLK
    ldr     r0, =BASE
3:  .word   0xE8200000                  @ stmda r0!, {}
    CHECK   0x406, r0, BASE - 64
    CHECK_MEM 0x407, BASE - 60, 3b + 12
    CHECK_MEM 0x408, BASE - 64, 0
    CLEAR_BLK
    ldr     r0, =BASE
4:  .word   0xE9800000                  @ stmib r0, {}
    CHECK   0x409, r0, BASE
    CHECK_MEM 0x40A, BASE + 4, 4b + 12
    @ empty load lists load R15
    ldr     r0, =BASE
    adr     r1, 5f
    str     r1, [r0]
    mov     r3, #0
    .word   0xE8B00000                  @ ldmia r0!, {}
    mov     r3, #1
5:  CHECK   0x40B, r3, 0
    CHECK   0x40C, r0, BASE + 64
    ldr     r0, =BASE
    adr     r1, 6f
    str     r1, [r0, #-64]
    .word   0xE9100000                  @ ldmdb r0, {}
    mov     r3, #1
6:  CHECK   0x40D, r3, 0
    CHECK   0x40E, r0, BASE
    bx      lr
    .ltorg

pc_in_list:
    CLEAR_BLK
    ldr     r0, =BASE
    mov     r1, #0xA1
1:  stmia   r0, {r1, pc}
    CHECK_MEM 0x501, BASE + 4, 1b + 12
    @ a load of R15 jumps; write-back still happens
    ldr     r0, =BASE
    mov     r1, #0x5A
    adr     r2, 2f
    stmia   r0, {r1, r2}
    mov     r3, #0
    mov     r1, #0
    ldmia   r0!, {r1, pc}
    mov     r3, #1
2:  CHECK   0x502, r3, 0
    CHECK   0x503, r1, 0x5A
    CHECK   0x504, r0, BASE + 8
    bx      lr
    .ltorg

user_bank:
    @ runs in System mode; its R13/R14 are the User ones
    ldr     r0, =saved
    stmia   r0, {sp, lr}
    ldr     sp, =0x0000AA13
    ldr     lr, =0x0000AA14
    msr     cpsr_c, #0xD3               @ Supervisor
    mov     r8, sp
    ldr     sp, =0x0000CC13
    ldr     lr, =0x0000CC14
    ldr     r0, =blk
    stmia   r0, {sp, lr}^
    CHECK_MEM 0x601, blk, 0xAA13
    CHECK_MEM 0x602, blk + 4, 0xAA14
    CHECK   0x603, sp, 0xCC13
    CHECK   0x604, lr, 0xCC14
    ldr     r1, =0x0000DD13
    ldr     r2, =0x0000DD14
    stmia   r0, {r1, r2}
    ldmia   r0, {sp, lr}^
    nop
    CHECK   0x605, sp, 0xCC13
    CHECK   0x606, lr, 0xCC14
    mov     sp, r8
    msr     cpsr_c, #0xDF               @ System
    CHECK   0x607, sp, 0xDD13
    CHECK   0x608, lr, 0xDD14

    @ FIQ: R8-R12 of the user set as well
    ldr     r8, =0x0808
    ldr     r9, =0x0809
    ldr     r10, =0x080A
    ldr     r11, =0x080B
    ldr     r12, =0x080C
    msr     cpsr_c, #0xD1               @ FIQ
    ldr     r8, =0xF808
    ldr     r12, =0xF80C
    ldr     sp, =0xF80D
    ldr     r0, =blk
    stmia   r0, {r8-r14}^
    mov     r1, r12
    CHECK_MEM 0x610, blk, 0x0808
    CHECK_MEM 0x611, blk + 16, 0x080C
    CHECK_MEM 0x612, blk + 20, 0xDD13
    CHECK_MEM 0x613, blk + 24, 0xDD14
    CHECK   0x614, r8, 0xF808
    CHECK   0x615, r1, 0xF80C
    ldr     r1, =0x1118
    ldr     r2, =0x111C
    str     r1, [r0]
    str     r2, [r0, #16]
    ldmia   r0, {r8-r12}^
    nop
    CHECK   0x616, r8, 0xF808
    CHECK   0x617, sp, 0xF80D
    msr     cpsr_c, #0xDF               @ System
    mov     r1, r12
    CHECK   0x618, r8, 0x1118
    CHECK   0x619, r9, 0x0809
    CHECK   0x61A, r1, 0x111C

    ldr     r0, =saved
    ldmia   r0, {sp, lr}
    bx      lr
    .ltorg
