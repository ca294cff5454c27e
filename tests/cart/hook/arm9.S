@ ARM9 program of the hook cartridge: one call of a counting routine that
@ the runner hooks so that each call runs it twice.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r0, =OUT9
    mov   r1, #0
    str   r1, [r0]
    @ case 1: the count after one call
    bl    bump
    ldr   r0, =OUT9
    ldr   r0, [r0]
    ldr   r4, =CASES9
    str   r0, [r4, #4]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ counts its runs in the first word of OUT9
arm_func bump
    ldr   r1, =OUT9
    ldr   r0, [r1]
    add   r0, r0, #1
    str   r0, [r1]
    bx    lr
    .ltorg
endf bump

    .section .rodata
    .balign 4
expected:
    .word 1
    .word 2             @ 1 runs of bump: twice, through the hook
