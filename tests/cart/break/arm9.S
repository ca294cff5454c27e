@ ARM9 program of the break cartridge: an ARM and a Thumb routine at known
@ addresses for runs with --break.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES9
    @ case 1: the ARM routine
    mov   r0, #6
    bl    brk_arm
after_brk_arm:
    str   r0, [r4, #4]
    @ case 2: the Thumb routine
    mov   r0, #6
    blx   brk_thumb
after_brk_thumb:
    str   r0, [r4, #8]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ r0 * 7
arm_func brk_arm
    rsb   r0, r0, r0, lsl #3
    bx    lr
endf brk_arm

@ r0 + 100
thumb_func brk_thumb
brk_thumb_at:               @ its address without the Thumb bit
    adds  r0, #100
    bx    lr
endf brk_thumb

    .section .rodata
    .balign 4
expected:
    .word 2
    .word 42            @ 1 brk_arm(6)
    .word 106           @ 2 brk_thumb(6)
