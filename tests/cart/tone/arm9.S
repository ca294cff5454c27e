@ ARM9 program of the tone cartridge: the sound is the ARM7's; the ARM9
@ only gives its verdict (no cases) and idles.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

    .section .rodata
    .balign 4
expected:
    .word 0
    @ the runtime names copied code by comparing it with every ARM9
    @ program, each of which must be as long as the copy cartridge's routine
    .space 16
