@ ARM9 program of the badret cartridge: a routine that returns one
@ instruction past its return address. On a DS the program passes; native
@ code cannot continue anywhere but at the return address.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r0, =OUT9
    mov   r1, #1            @ the call is reached
    str   r1, [r0]
    ldr   r4, =CASES9
    bl    liar
liar_return:                @ where the call should come back
    b     1f
liar_lands:                 @ where liar returns to
    ldr   r0, =0x600D
    b     2f
1:  ldr   r0, =0xBAD
2:  str   r0, [r4, #4]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ returns to the instruction after its return address
arm_func liar
    add   lr, lr, #4
    bx    lr
endf liar

    .section .rodata
    .balign 4
expected:
    .word 1
    .word 0x600D        @ 1 liar skipped the branch after the call
