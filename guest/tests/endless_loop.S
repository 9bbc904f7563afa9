@ Loops forever without a self-branch; a host stops it at its instruction budget.
    .text
    .arm
    .global main
main:
1:  b       2f
2:  b       1b
