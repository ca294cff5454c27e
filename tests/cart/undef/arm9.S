@ ARM9 program of the undef cartridge: a call of a routine that no module
@ holds, so it runs in the interpreter, and that meets an undefined
@ instruction.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r0, =OUT9
    mov   r1, #1            @ the call is reached
    str   r1, [r0]
    ldr   r4, =CASES9
    bl    undef_routine
after_undef:
    str   r0, [r4, #4]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

arm_func undef_routine
    mov   r0, #5
undef_insn:
    .word 0xE7F000F0        @ permanently undefined
    bx    lr
endf undef_routine

    .section .rodata
    .balign 4
expected:
    .word 1
    .word 5             @ 1 never reached
