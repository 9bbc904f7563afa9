@ Exception vectors of our test BIOS: reset into the cartridge, the SWI entry that dispatches to the C
@ calls, and the IRQ entry that runs the game's handler whose address sits at 0x03007FFC.
    .syntax unified
    .arm

    .equ    STACK_IRQ, 0x03007FA0
    .equ    STACK_SVC, 0x03007FE0
    .equ    STACK_SYS, 0x03007F00
    .equ    USER_IRQ_HANDLER, 0x03007FFC
    .equ    SOFT_RESET_FLAG, 0x03007FFA     @ nonzero: SoftReset enters EWRAM instead of the cartridge
    .equ    RESET_CLEAR_START, 0x03007E00
    .equ    REG_BG2PA, 0x04000020           @ BG2PA, PB, PC, PD; BG3's 0x10 further

    .section .vectors, "ax"
    .global bios_vectors
bios_vectors:
    b       reset                   @ 0x00
    b       undefined_vector        @ 0x04
    b       swi_vector              @ 0x08
    b       prefetch_abort_vector   @ 0x0C
    b       data_abort_vector       @ 0x10
    b       .                       @ 0x14 reserved
    b       irq_vector              @ 0x18
    subs    pc, lr, #4              @ 0x1C FIQ: nothing raises it

    .text
@ Ends in the state the host's direct cartridge entry gives: System mode, ARM, IRQ and FIQ enabled, flags
@ clear, R0-R12 and the IRQ/Supervisor/System link registers 0, the three stacks set, the handler pointer
@ cleared. R4 chooses the entry (0: cartridge, else EWRAM).
reset:
    @ As the console's BIOS leaves them: BG2 and BG3 unscaled (PA = PD = 1.0), so a bitmap or affine
    @ background shows its picture before the game sets the matrix.
    ldr     r0, =REG_BG2PA
    mov     r1, #0x100
    strh    r1, [r0]                @ BG2PA
    strh    r1, [r0, #6]            @ BG2PD
    strh    r1, [r0, #0x10]         @ BG3PA
    strh    r1, [r0, #0x16]         @ BG3PD
    mov     r4, #0
start_program:
    msr     cpsr_fc, #0xD2          @ IRQ, interrupts masked
    ldr     sp, =STACK_IRQ
    mov     lr, #0
    msr     cpsr_fc, #0xD3          @ Supervisor
    ldr     sp, =STACK_SVC
    mov     lr, #0
    msr     cpsr_fc, #0xDF          @ System
    ldr     sp, =STACK_SYS
    ldr     r1, =USER_IRQ_HANDLER
    mov     r0, #0
    str     r0, [r1]
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    mov     r12, #0
    mov     lr, #0
    cmp     r4, #0
    mov     r4, #0
    bne     enter_ewram
    msr     cpsr_fc, #0x1F
    mov     pc, #0x08000000
enter_ewram:
    msr     cpsr_fc, #0x1F
    mov     pc, #0x02000000

@ SWI 0: the entry flag is read before the top of IWRAM (stacks, flags, handler pointer) is cleared.
soft_reset:
    ldr     r0, =SOFT_RESET_FLAG
    ldrb    r4, [r0]
    ldr     r0, =RESET_CLEAR_START
    add     r1, r0, #0x200
    mov     r2, #0
1:  str     r2, [r0], #4
    cmp     r0, r1
    blo     1b
    b       start_program

@ The number comes from the instruction: the low byte of the Thumb halfword at LR - 2, or bits 16-23 of
@ the ARM word at LR - 4. The caller's R0-R3 are handed to the C calls as a frame they update; SPSR is
@ kept on the stack because IntrWait lets interrupts in, and a handler's own SWI would overwrite it.
swi_vector:
    stmfd   sp!, {r0-r3, r12, lr}
    mrs     r12, spsr
    stmfd   sp!, {r11, r12}         @ r11 keeps the stack 8-byte aligned
    tst     r12, #0x20
    ldrhne  r0, [lr, #-2]
    andne   r0, r0, #0xFF
    ldreq   r0, [lr, #-4]
    lsreq   r0, r0, #16
    andeq   r0, r0, #0xFF
    cmp     r0, #0
    beq     soft_reset
    add     r1, sp, #8
    bl      bios_swi
    ldmfd   sp!, {r11, r12}
    msr     spsr_fsxc, r12
    ldmfd   sp!, {r0-r3, r12, lr}
    movs    pc, lr

@ The game's handler may be ARM or Thumb; without one, the pending sources are acknowledged so that they
@ do not fire again at once.
irq_vector:
    stmfd   sp!, {r0-r3, r12, lr}
    ldr     r0, =USER_IRQ_HANDLER
    ldr     r0, [r0]
    cmp     r0, #0
    beq     irq_unhandled
    mov     lr, pc
    bx      r0
irq_done:
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4
irq_unhandled:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldr     r1, [r0]                @ IE | IF << 16
    and     r1, r1, r1, lsr #16
    strh    r1, [r0, #2]
    b       irq_done

undefined_vector:
    movs    pc, lr
prefetch_abort_vector:
    subs    pc, lr, #4
data_abort_vector:
    subs    pc, lr, #8

    .pool
