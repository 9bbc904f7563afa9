@ PSR transfers and modes: MRS/MSR with field masks, banked R13/R14 across IRQ/Supervisor/FIQ/System,
@ FIQ's own R8-R12, SPSR per mode, and exception returns (MOVS pc, SUBS pc, LDM ^) also into Thumb.
#include "check.inc"

    .equ    IRQ_STACK, 0x03007FA0      @ set by crt0
    .equ    SVC_STACK, 0x03007FE0

    .bss
    .align  2
saved:
    .space  8

    .text
    .arm
    .global main
main:
    str     lr, [sp, #-4]!
    bl      psr_fields
    bl      banking
    bl      spsr_per_mode
    bl      exception_returns
    mov     r0, #0
    ldr     lr, [sp], #4
    bx      lr

psr_fields:
    mrs     r0, cpsr
    and     r0, r0, #0xFF
    CHECK   0x101, r0, 0x1F             @ System, IRQ and FIQ enabled, ARM
    msr     cpsr_f, #0xF0000000
    mrs     r0, cpsr
    CHECK   0x102, r0, 0xF000001F
    @ the f field alone leaves the control byte
    ldr     r1, =0x600000D3
    msr     cpsr_f, r1
    mrs     r0, cpsr
    CHECK   0x103, r0, 0x6000001F
    @ the c field alone leaves the flags
    msr     cpsr_f, #0x90000000
    ldr     r1, =0x600000D3
    msr     cpsr_c, r1
    mrs     r0, cpsr
    CHECK   0x104, r0, 0x900000D3
    ldr     r1, =0xA000009F
    msr     cpsr_fc, r1
    mrs     r0, cpsr
    CHECK   0x105, r0, 0xA000009F
    msr     cpsr_c, #0x1F
    mrs     r0, cpsr
    bic     r0, r0, #0xF0000000
    CHECK   0x106, r0, 0x0000001F
    mov     r1, #0x1F
    msr     cpsr_fc, r1
    mrs     r0, cpsr
    CHECK   0x107, r0, 0x0000001F
    @ an immediate source for the flags
    msr     cpsr_f, #0x50000000
    mrs     r0, cpsr
    CHECK   0x108, r0, 0x5000001F
    msr     cpsr_f, #0
    bx      lr
    .ltorg

banking:
    ldr     r0, =saved
    stmia   r0, {sp, lr}
    ldr     r8, =0x5008
    ldr     r9, =0x5009
    ldr     r10, =0x500A
    ldr     r11, =0x500B
    ldr     r12, =0x500C
    ldr     sp, =0x500D
    ldr     lr, =0x500E
    msr     cpsr_c, #0xD2               @ IRQ: own R13/R14, shared R8-R12
    CHECK   0x201, sp, IRQ_STACK
    CHECK   0x202, r8, 0x5008
    CHECK   0x203, r11, 0x500B
    ldr     sp, =0x200D
    ldr     lr, =0x200E
    msr     cpsr_c, #0xD3               @ Supervisor
    CHECK   0x204, sp, SVC_STACK
    ldr     lr, =0x300E
    ldr     r12, =0x500C                @ the checks above used the shared R12
    msr     cpsr_c, #0xD1               @ FIQ: own R8-R14
    ldr     r8, =0x1008
    ldr     r9, =0x1009
    ldr     r10, =0x100A
    ldr     r11, =0x100B
    ldr     r12, =0x100C
    ldr     sp, =0x100D
    ldr     lr, =0x100E

    msr     cpsr_c, #0xDF               @ System: everything as left
    mov     r0, r12
    CHECK   0x210, r0, 0x500C
    CHECK   0x211, r8, 0x5008
    CHECK   0x212, r9, 0x5009
    CHECK   0x213, r10, 0x500A
    CHECK   0x214, r11, 0x500B
    CHECK   0x215, sp, 0x500D
    CHECK   0x216, lr, 0x500E
    ldr     r12, =0x500C
    msr     cpsr_c, #0xD2               @ IRQ
    CHECK   0x220, sp, 0x200D
    CHECK   0x221, lr, 0x200E
    msr     cpsr_c, #0xD3               @ Supervisor
    CHECK   0x222, sp, SVC_STACK
    CHECK   0x223, lr, 0x300E
    ldr     r12, =0x500C
    msr     cpsr_c, #0xD1               @ FIQ
    mov     r0, r12
    CHECK   0x230, r0, 0x100C
    CHECK   0x231, r8, 0x1008
    CHECK   0x232, r9, 0x1009
    CHECK   0x233, r10, 0x100A
    CHECK   0x234, r11, 0x100B
    CHECK   0x235, sp, 0x100D
    CHECK   0x236, lr, 0x100E
    @ FIQ straight to IRQ: the shared R8-R12 come back
    msr     cpsr_c, #0xD2
    mov     r0, r12
    CHECK   0x240, r0, 0x500C
    CHECK   0x241, r8, 0x5008
    CHECK   0x242, sp, 0x200D
    ldr     sp, =IRQ_STACK
    @ an MSR that writes both fields switches the bank too
    ldr     r1, =0x800000D1
    msr     cpsr_fc, r1
    mrs     r0, cpsr
    CHECK   0x243, r9, 0x1009
    CHECK   0x244, r0, 0x800000D1

    msr     cpsr_fc, #0x1F              @ System, flags clear
    CHECK   0x245, r8, 0x5008
    ldr     r0, =saved
    ldmia   r0, {sp, lr}
    bx      lr
    .ltorg

spsr_per_mode:
    msr     cpsr_c, #0xD2               @ IRQ
    ldr     r0, =0xA0000010
    msr     spsr_fc, r0
    msr     cpsr_c, #0xD3               @ Supervisor
    ldr     r0, =0x4000001F
    msr     spsr_fc, r0
    mrs     r1, spsr
    CHECK   0x301, r1, 0x4000001F
    msr     cpsr_c, #0xD2
    mrs     r1, spsr
    CHECK   0x302, r1, 0xA0000010
    msr     spsr_f, #0x10000000
    mrs     r1, spsr
    CHECK   0x303, r1, 0x10000010
    mov     r0, #0xD2
    msr     spsr_c, r0
    mrs     r1, spsr
    CHECK   0x304, r1, 0x100000D2
    @ MRS of the SPSR leaves the CPSR alone
    mrs     r1, cpsr
    bic     r1, r1, #0xF0000000
    CHECK   0x305, r1, 0x000000D2
    msr     cpsr_c, #0xD3
    mrs     r1, spsr
    CHECK   0x306, r1, 0x4000001F
    msr     cpsr_c, #0x1F
    bx      lr
    .ltorg

exception_returns:
    mov     r9, sp
    @ MOVS pc, lr in IRQ mode: CPSR from SPSR_irq, the next instruction is not run
    msr     cpsr_c, #0xD2
    ldr     r0, =0x6000001F
    msr     spsr_fc, r0
    adr     lr, 1f
    mov     r3, #0
    movs    pc, lr
    mov     r3, #1
1:  mrs     r0, cpsr
    CHECK   0x401, r0, 0x6000001F
    CHECK   0x402, r3, 0
    CHECK_REG 0x403, sp, r9

    @ SUBS pc, lr, #4 from Supervisor
    msr     cpsr_c, #0xD3
    ldr     r0, =0x8000001F
    msr     spsr_fc, r0
    adr     lr, 2f + 4
    subs    pc, lr, #4
    mov     r3, #1
2:  mrs     r0, cpsr
    CHECK   0x404, r0, 0x8000001F
    CHECK   0x405, r3, 0

    @ LDM with R15 and ^: registers, then CPSR from SPSR
    msr     cpsr_c, #0xD2
    CHECK   0x406, sp, IRQ_STACK
    ldr     r0, =0x2000001F
    msr     spsr_fc, r0
    adr     r1, 3f
    mov     r0, #77
    stmfd   sp!, {r0, r1}
    mov     r0, #0
    ldmfd   sp!, {r0, pc}^
    mov     r3, #1
3:  mrs     r1, cpsr
    CHECK   0x407, r1, 0x2000001F
    CHECK   0x408, r0, 77
    CHECK   0x409, r3, 0
    CHECK_REG 0x40D, sp, r9             @ the write-back went to the IRQ bank
    msr     cpsr_c, #0xD2
    CHECK   0x40A, sp, IRQ_STACK
    msr     cpsr_c, #0x1F

    @ a return whose SPSR has T set continues in Thumb state
    msr     cpsr_c, #0xD2
    ldr     r0, =0x4000003F
    msr     spsr_fc, r0
    ldr     lr, =thumb_after_return
    mov     r0, #0
    movs    pc, lr
    .thumb
thumb_after_return:
    mov     r0, #21
    add     r0, r0, r0                  @ a Thumb-only encoding: r0 = 42
    ldr     r1, =arm_after_thumb
    bx      r1
    .align  2
    .ltorg
    .arm
arm_after_thumb:
    mrs     r1, cpsr
    CHECK   0x40B, r0, 42
    CHECK   0x40C, r1, 0x0000001F       @ the Thumb ADD cleared all four flags
    bx      lr
    .ltorg
