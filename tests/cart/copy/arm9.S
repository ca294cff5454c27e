@ ARM9 program of the copy cartridge: a routine of the program copied to
@ another place in RAM and called there, then called in place.
#include "common.inc"

    program_head

    .section .text.main, "ax"
@ main only passes on to copy_main, so that copy_src follows the head as
@ closely as possible: the runtime finds the copied bytes by comparing
@ them with every program's image.
arm_func main
    b     copy_main
endf main

@ a position-independent computation on r0: r0 * (r0 + 1) / 2 by a loop,
@ plus 2 * r0, mixed with constants
arm_func copy_src
    mov   r1, r0
    mov   r2, #0
1:  add   r2, r2, r1
    subs  r1, r1, #1
    bne   1b
    add   r0, r2, r0, lsl #1
    eor   r0, r0, #0x55
    orr   r0, r0, #0x10000
    bic   r0, r0, #3
    bx    lr
endf copy_src
copy_src_end:
    @ unlike the zeroed RAM after the copy, so the copied stretch is exactly
    @ the routine
    .word 0xFFFFFFFF

arm_func copy_main
    ldr   r0, =COPY_AREA
    ldr   r1, =copy_src
    ldr   r2, =copy_src_end
1:  ldr   r3, [r1], #4
    str   r3, [r0], #4
    cmp   r1, r2
    blo   1b
    ldr   r4, =CASES9
    @ case 1: the copy
    mov   r0, #20
    ldr   r3, =COPY_AREA
    blx   r3
after_copy_call:
    str   r0, [r4, #4]
    @ case 2: the routine in place
    mov   r0, #20
    bl    copy_src
    str   r0, [r4, #8]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf copy_main

    .section .rodata
    .balign 4
expected:
    .word 2
    .word 0x000100AC    @ 1 the copy, of 20
    .word 0x000100AC    @ 2 copy_src(20)
