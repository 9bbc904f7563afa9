@ ARM single transfers: LDR/STR/LDRB/STRB with every addressing form, unaligned word loads, R15 as base,
@ source and destination; LDRH/STRH/LDRSB/LDRSH including odd addresses.
#include "check.inc"

    .data
    .align  2
words:                              @ bytes 0x11 0x22 0x33 0x44 0x55 ...
    .word   0x44332211, 0x88776655, 0xCCBBAA99, 0x00FFEEDD
    .word   0x13579BDF, 0x2468ACE0, 0xFEDCBA98, 0x76543210
scratch:
    .space  32

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      word_loads
    bl      byte_loads
    bl      stores
    bl      pc_transfers
    bl      halfword_loads
    bl      halfword_stores
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

word_loads:
    ldr     r0, =words
    ldr     r1, [r0]
    CHECK   0x101, r1, 0x44332211
    ldr     r1, [r0, #4]
    CHECK   0x102, r1, 0x88776655
    CHECK   0x103, r0, words
    ldr     r1, [r0, #4]!
    CHECK   0x104, r1, 0x88776655
    CHECK   0x105, r0, words + 4
    ldr     r1, [r0], #8
    CHECK   0x106, r1, 0x88776655
    CHECK   0x107, r0, words + 12
    ldr     r1, [r0, #-4]
    CHECK   0x108, r1, 0xCCBBAA99
    mov     r2, #8
    ldr     r1, [r0, -r2]
    CHECK   0x109, r1, 0x88776655
    ldr     r0, =words
    mov     r2, #2
    ldr     r1, [r0, r2, lsl #2]
    CHECK   0x10A, r1, 0xCCBBAA99
    mov     r2, #24
    ldr     r1, [r0, r2, lsr #1]
    CHECK   0x10B, r1, 0x00FFEEDD
    ldr     r0, =words + 16
    mvn     r2, #7                      @ -8
    ldr     r1, [r0, r2, asr #1]
    CHECK   0x10C, r1, 0x00FFEEDD
    ldr     r0, =words
    mov     r2, #0x80
    ldr     r1, [r0, r2, ror #4]
    CHECK   0x10D, r1, 0xCCBBAA99
    @ RRX offset: C becomes bit 31 of the offset, the sum wraps
    ldr     r0, =words + 0x80000000
    mov     r2, #0
    SET_FLAGS FLAG_C
    ldr     r1, [r0, r2, rrx]
    CHECK   0x10E, r1, 0x44332211
    ldr     r0, =words
    mov     r2, #16
    SET_FLAGS 0
    ldr     r1, [r0, r2, rrx]
    CHECK   0x10F, r1, 0xCCBBAA99
    @ register offsets with write-back
    ldr     r0, =words + 16
    mov     r2, #4
    ldr     r1, [r0, -r2, lsl #1]!
    CHECK   0x110, r1, 0xCCBBAA99
    CHECK   0x111, r0, words + 8
    ldr     r1, [r0], -r2
    CHECK   0x112, r1, 0xCCBBAA99
    CHECK   0x113, r0, words + 4
    ldr     r1, [r0, r2]!
    CHECK   0x114, r1, 0xCCBBAA99
    CHECK   0x115, r0, words + 8
    @ an unaligned word load rotates the aligned word right by 8 per byte of misalignment
    ldr     r0, =words
    ldr     r1, [r0, #1]
    CHECK   0x116, r1, 0x11443322
    ldr     r1, [r0, #2]
    CHECK   0x117, r1, 0x22114433
    ldr     r1, [r0, #3]
    CHECK   0x118, r1, 0x33221144
    ldr     r0, =words + 5
    ldr     r1, [r0], #4
    CHECK   0x119, r1, 0x55887766
    CHECK   0x11A, r0, words + 9
    @ destination = base without write-back
    ldr     r0, =words
    ldr     r0, [r0, #4]
    CHECK   0x11B, r0, 0x88776655
    @ with write-back the loaded value wins over the written-back address
    ldr     r0, =words
    .word   0xE4900004                  @ ldr r0, [r0], #4
    CHECK   0x11C, r0, 0x44332211
    ldr     r0, =words
    .word   0xE5B00008                  @ ldr r0, [r0, #8]!
    CHECK   0x11D, r0, 0xCCBBAA99
    bx      lr
    .ltorg

byte_loads:
    ldr     r0, =words
    ldrb    r1, [r0, #3]
    CHECK   0x201, r1, 0x44
    ldrb    r1, [r0, #7]
    CHECK   0x202, r1, 0x88
    ldrb    r1, [r0, #15]
    CHECK   0x203, r1, 0x00
    ldrb    r1, [r0, #14]!
    CHECK   0x204, r1, 0xFF
    CHECK   0x205, r0, words + 14
    ldrb    r1, [r0], #-13
    CHECK   0x206, r1, 0xFF
    CHECK   0x207, r0, words + 1
    mov     r2, #9
    ldrb    r1, [r0, r2]
    CHECK   0x208, r1, 0xBB
    bx      lr
    .ltorg

stores:
    ldr     r0, =scratch
    ldr     r1, =0xDEADBEEF
    str     r1, [r0]
    CHECK_MEM 0x301, scratch, 0xDEADBEEF
    ldr     r1, =0x01234567
    str     r1, [r0, #4]!
    CHECK   0x302, r0, scratch + 4
    CHECK_MEM 0x303, scratch + 4, 0x01234567
    ldr     r1, =0x89ABCDEF
    str     r1, [r0], #4
    CHECK_MEM 0x304, scratch + 4, 0x89ABCDEF
    CHECK   0x305, r0, scratch + 8
    str     r1, [r0, #-8]
    CHECK_MEM 0x306, scratch, 0x89ABCDEF
    @ an unaligned word store writes the aligned word, unrotated
    ldr     r0, =scratch
    ldr     r1, =0xA1B2C3D4
    str     r1, [r0, #9]
    CHECK_MEM 0x307, scratch + 8, 0xA1B2C3D4
    @ byte stores touch one byte
    mov     r2, #0
    str     r2, [r0, #12]
    ldr     r1, =0x123456AB
    strb    r1, [r0, #14]
    CHECK_MEM 0x308, scratch + 12, 0x00AB0000
    strb    r1, [r0, #13]!
    CHECK   0x309, r0, scratch + 13
    CHECK_MEM 0x30A, scratch + 12, 0x00ABAB00
    ldr     r0, =scratch + 16
    mov     r2, #1
    ldr     r1, =0x55AA55AA
    str     r1, [r0, -r2, lsl #4]!
    CHECK   0x30B, r0, scratch
    CHECK_MEM 0x30C, scratch, 0x55AA55AA
    mov     r2, #3
    mov     r1, #0xC3
    strb    r1, [r0], r2
    CHECK   0x30D, r0, scratch + 3
    CHECK_MEM 0x30E, scratch, 0x55AA55C3
    @ a store of its own base with write-back stores the old base
    ldr     r0, =scratch
    .word   0xE5A00004                  @ str r0, [r0, #4]!
    CHECK   0x30F, r0, scratch + 4
    CHECK_MEM 0x310, scratch + 4, scratch
    bx      lr
    .ltorg

pc_transfers:
    @ R15 as base reads the instruction address + 8
    ldr     r1, [pc, #0]
    b       1f
    .word   0xCAFEF00D
1:  CHECK   0x401, r1, 0xCAFEF00D
2:  ldr     r1, [pc, #-8]               @ loads its own encoding
    CHECK   0x402, r1, 0xE51F1008
    @ a stored R15 is the instruction address + 12
    ldr     r0, =scratch
3:  str     pc, [r0]
    CHECK_MEM 0x403, scratch, 3b + 12
    @ a load into R15 jumps
    adr     r1, 4f
    str     r1, [r0]
    mov     r3, #0
    ldr     pc, [r0]
    mov     r3, #1
4:  CHECK   0x404, r3, 0
    adr     r1, 5f
    str     r1, [r0, #8]
    mov     r2, #8
    ldr     pc, [r0, r2]
    mov     r3, #1
5:  CHECK   0x405, r3, 0
    bx      lr
    .ltorg

halfword_loads:
    ldr     r0, =words
    ldrh    r1, [r0, #2]
    CHECK   0x501, r1, 0x4433
    ldrh    r1, [r0, #6]
    CHECK   0x502, r1, 0x8877
    ldrsh   r1, [r0, #6]
    CHECK   0x503, r1, 0xFFFF8877
    ldrsh   r1, [r0]
    CHECK   0x504, r1, 0x2211
    ldrsb   r1, [r0, #7]
    CHECK   0x505, r1, 0xFFFFFF88
    ldrsb   r1, [r0, #1]
    CHECK   0x506, r1, 0x22
    @ offsets above 15 use both nibbles of the split immediate
    ldrh    r1, [r0, #0x1A]
    CHECK   0x507, r1, 0xFEDC
    ldrsh   r1, [r0, #0x1A]
    CHECK   0x508, r1, 0xFFFFFEDC
    ldrsb   r1, [r0, #0x1C]
    CHECK   0x509, r1, 0x10
    ldrsb   r1, [r0, #0x1F]
    CHECK   0x50A, r1, 0x76
    @ odd addresses: LDRH rotates the halfword, LDRSH sign-extends the byte
    ldrh    r1, [r0, #1]
    CHECK   0x50B, r1, 0x11000022
    ldrh    r1, [r0, #7]
    CHECK   0x50C, r1, 0x77000088
    ldrsh   r1, [r0, #7]
    CHECK   0x50D, r1, 0xFFFFFF88
    ldrsh   r1, [r0, #5]
    CHECK   0x50E, r1, 0x66
    @ register offsets, write-back, post-indexing
    mov     r2, #6
    ldrh    r1, [r0, r2]
    CHECK   0x50F, r1, 0x8877
    ldr     r0, =words + 8
    ldrsh   r1, [r0, -r2]
    CHECK   0x510, r1, 0x4433
    ldrsb   r1, [r0, -r2]!
    CHECK   0x511, r1, 0x33
    CHECK   0x512, r0, words + 2
    ldrsh   r1, [r0], #4
    CHECK   0x513, r1, 0x4433
    CHECK   0x514, r0, words + 6
    ldrh    r1, [r0, #-2]!
    CHECK   0x515, r1, 0x6655
    CHECK   0x516, r0, words + 4
    ldrsb   r1, [r0], r2
    CHECK   0x517, r1, 0x55
    CHECK   0x518, r0, words + 10
    ldrh    r1, [r0], #-6
    CHECK   0x519, r1, 0xCCBB
    CHECK   0x51A, r0, words + 4
    bx      lr
    .ltorg

halfword_stores:
    ldr     r0, =scratch
    mvn     r1, #0
    str     r1, [r0]
    str     r1, [r0, #4]
    ldr     r1, =0xABCD1234
    strh    r1, [r0, #2]
    CHECK_MEM 0x601, scratch, 0x1234FFFF
    @ an odd address stores to the halfword below
    strh    r1, [r0, #1]
    CHECK_MEM 0x602, scratch, 0x12341234
    strh    r1, [r0, #4]!
    CHECK   0x603, r0, scratch + 4
    CHECK_MEM 0x604, scratch + 4, 0xFFFF1234
    ldr     r1, =0x5678
    strh    r1, [r0], #-4
    CHECK   0x605, r0, scratch
    CHECK_MEM 0x606, scratch + 4, 0xFFFF5678
    mov     r2, #6
    strh    r1, [r0, r2]
    CHECK_MEM 0x607, scratch + 4, 0x56785678
    bx      lr
    .ltorg
