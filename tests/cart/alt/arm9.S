@ ARM9 program of the alt cartridge: a later revision of a program whose
@ code is unchanged and whose last word, the revision number, differs from
@ the one the module was made from, so only the module's alternative
@ identity (the code before that word) matches it.
#include "common.inc"

    .equ REVISION, 2

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES9
    @ case 1: a leaf reading a constant
    bl    alt_value
    str   r0, [r4, #4]
    @ case 2: a counting loop
    mov   r0, #12
    bl    alt_count
    str   r0, [r4, #8]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ a constant of this program
arm_func alt_value
    ldr   r0, =0x0A170A17
    bx    lr
    .ltorg
endf alt_value

@ 3 * r0, counted in steps of one (r0 at least 1)
arm_func alt_count
    mov   r1, #0
1:  add   r1, r1, #3
    subs  r0, r0, #1
    bne   1b
    mov   r0, r1
    bx    lr
endf alt_count

    .section .rodata
    .balign 4
expected:
    .word 2
    .word 0x0A170A17    @ 1 alt_value()
    .word 36            @ 2 alt_count(12)

    .section .tail, "a"
identity_end:
revision:
    .word REVISION
