@ Expected outcome of the sixteen condition codes for each NZCV value: word n is for NZCV = n,
@ bit c is set when condition c (EQ = 0 ... AL = 14, NV = 15) passes.
    .section .rodata
    .align  2
    .global cond_expected
cond_expected:
    .word 0x56AA    @ ----
    .word 0x6A6A    @ ---V
    .word 0x55A6    @ --C-
    .word 0x6966    @ --CV
    .word 0x66A9    @ -Z--
    .word 0x6A69    @ -Z-V
    .word 0x66A5    @ -ZC-
    .word 0x6A65    @ -ZCV
    .word 0x6A9A    @ N---
    .word 0x565A    @ N--V
    .word 0x6996    @ N-C-
    .word 0x5556    @ N-CV
    .word 0x6A99    @ NZ--
    .word 0x6659    @ NZ-V
    .word 0x6A95    @ NZC-
    .word 0x6655    @ NZCV
