@ Software interrupts from ARM, Thumb and User mode. The program installs its own handler behind the
@ SWI vector (0x08: LDR pc, [pc, #-4] and the handler address at 0x0C), so it needs a writable vector
@ area. The handler logs what the exception entry gave it and returns with MOVS pc, lr, or with LDM ^
@ into System mode for comment 2; for other comments it returns r0 = comment + 0x100.
#include "check.inc"

    .equ    SVC_STACK, 0x03007FE0      @ set by crt0

    .bss
    .align  2
swi_log:                            @ comment, SPSR, LR, CPSR, SP at entry
    .space  20

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    mov     r0, #0
    ldr     r1, =0xE51FF004             @ ldr pc, [pc, #-4]
    ldr     r2, =swi_handler
    str     r1, [r0, #8]
    str     r2, [r0, #12]
    bl      arm_swi
    bl      thumb_swi
    bl      user_mode_swi
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

swi_handler:
    stmfd   sp!, {r0-r3, lr}
    ldr     r0, =swi_log
    mrs     r1, spsr
    str     r1, [r0, #4]
    str     lr, [r0, #8]
    mrs     r2, cpsr
    str     r2, [r0, #12]
    add     r3, sp, #20
    str     r3, [r0, #16]
    tst     r1, #0x20                   @ caller in Thumb state: 8-bit comment in the halfword before lr
    ldrneh  r2, [lr, #-2]
    andne   r2, r2, #0xFF
    ldreq   r2, [lr, #-4]
    biceq   r2, r2, #0xFF000000
    str     r2, [r0]
    cmp     r2, #2
    beq     1f
    add     r2, r2, #0x100
    str     r2, [sp]                    @ the caller's r0
    ldmfd   sp!, {r0-r3, lr}
    movs    pc, lr
1:  orr     r1, r1, #0x1F               @ return in System mode
    msr     spsr_c, r1
    ldmfd   sp!, {r0-r3, pc}^
    .ltorg

arm_swi:
    mov     r1, #0x11
    mov     r2, #0x22
    mov     r3, #0x33
    mov     r4, #0x44
    mov     r5, sp
    mov     r6, lr
    SET_FLAGS FLAG_N|FLAG_C
    mrs     r7, cpsr
    swi     0x123456
1:  mrs     r8, cpsr
    CHECK_REG 0x101, r8, r7
    CHECK   0x102, r0, 0x123556
    CHECK   0x103, r1, 0x11
    CHECK   0x104, r2, 0x22
    CHECK   0x105, r3, 0x33
    CHECK   0x106, r4, 0x44
    CHECK_REG 0x107, sp, r5
    CHECK_REG 0x108, lr, r6
    CHECK_MEM 0x109, swi_log, 0x123456
    CHECK_MEM 0x10A, swi_log + 4, 0xA000001F
    CHECK_MEM 0x10B, swi_log + 8, 1b
    CHECK_MEM 0x10C, swi_log + 12, 0xA0000093   @ flags kept, IRQ masked, Supervisor, ARM
    CHECK_MEM 0x10D, swi_log + 16, SVC_STACK
    @ a failed condition skips the SWI
    SET_FLAGS FLAG_Z
    mov     r0, #0
    swine   0x77
    CHECK   0x10E, r0, 0
    CHECK_MEM 0x10F, swi_log, 0x123456
    @ an SWI from Supervisor mode itself overwrites R14_svc and SPSR_svc and reuses the stack
    msr     cpsr_c, #0x13
    ldr     lr, =0x5A5A
    swi     0x21
2:  CHECK   0x110, r0, 0x121
    CHECK_MEM 0x111, swi_log + 4, 0x60000013
    CHECK_MEM 0x112, swi_log + 8, 2b
    mrs     r0, cpsr
    and     r0, r0, #0xFF
    CHECK   0x113, r0, 0x13
    msr     cpsr_c, #0x1F
    bx      lr
    .ltorg

thumb_swi:
    mov     r6, lr
    SET_FLAGS FLAG_Z|FLAG_V
    CALL_THUMB thumb_swi_body
    mrs     r1, cpsr
    CHECK   0x201, r1, 0x1000001F       @ the Thumb MOV cleared Z; V came back from the SPSR
    CHECK   0x202, r0, 0x142
    CHECK   0x203, r2, 0x99
    CHECK_MEM 0x204, swi_log, 0x42
    CHECK_MEM 0x205, swi_log + 4, 0x1000003F
    CHECK_MEM 0x206, swi_log + 8, thumb_swi_return
    CHECK_MEM 0x207, swi_log + 12, 0x10000093
    mov     lr, r6
    bx      lr
    .ltorg

    .thumb
thumb_swi_body:
    mov     r2, #0x99                   @ N=0 Z=0, C and V kept
    swi     0x42
thumb_swi_return:
    bx      lr                          @ still in Thumb state here, back to ARM
    .align  2
    .arm

user_mode_swi:
    mov     r6, lr
    mov     r5, sp
    msr     cpsr_c, #0x10               @ User
    CHECK_REG 0x301, sp, r5             @ User and System share R13
    @ User mode cannot change the control byte, only the flags
    msr     cpsr_c, #0x1F
    mrs     r0, cpsr
    and     r0, r0, #0xFF
    CHECK   0x302, r0, 0x10
    msr     cpsr_f, #0x30000000
    mrs     r0, cpsr
    CHECK   0x303, r0, 0x30000010
    msr     cpsr_f, #0x30000000         @ the check above changed the flags
    mov     r0, #0x66
    swi     2
    mrs     r1, cpsr
    CHECK   0x304, r1, 0x3000001F
    CHECK   0x305, r0, 0x66
    CHECK_MEM 0x306, swi_log, 2
    CHECK_MEM 0x307, swi_log + 4, 0x30000010
    CHECK_REG 0x308, sp, r5
    mov     lr, r6
    bx      lr
    .ltorg
