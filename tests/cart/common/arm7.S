@ ARM7 program of every cartridge (each with its own identity word): a
@ call with an argument, a Thumb loop reached by BX and halfword and byte
@ copies, three cases checked against the table at the end.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES7
    @ case 1: a leaf with a multiply-accumulate
    mov   r0, #7
    mov   r1, #6
    bl    leaf7
after_leaf7:
    str   r0, [r4, #4]
    @ case 2: a Thumb loop, called through BX with the return address in LR
    ldr   r3, =t_sum7
    mov   r0, #100
    mov   lr, pc
    bx    r3
    str   r0, [r4, #8]
    @ case 3: halfword copies and a byte sum
    ldr   r0, =SCRATCH7
    ldr   r1, =halves
    mov   r2, #8
    bl    copy7
    str   r0, [r4, #12]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT7
    ldr   r3, =FAILED7
    bl    check
    b     idle
    .ltorg
endf main

@ r0 * r1 + r0
arm_func leaf7
    mla   r2, r0, r1, r0
    mov   r0, r2
    bx    lr
endf leaf7

@ r0 + (r0 - 1) + ... + 1 (r0 at least 1)
thumb_func t_sum7
    movs  r1, #0
1:  adds  r1, r1, r0
    subs  r0, #1
    bne   1b
    movs  r0, r1
    bx    lr
endf t_sum7

@ copies r2 halfwords from r1 to r0 (r2 at least 1) and returns the sum
@ of the bytes copied, read back one by one
arm_func copy7
    push  {r4, r5}
    mov   r4, r0
    mov   r5, r2, lsl #1
1:  ldrh  r3, [r1], #2
    strh  r3, [r0], #2
    subs  r2, r2, #1
    bne   1b
    mov   r0, #0
2:  ldrb  r3, [r4], #1
    add   r0, r0, r3
    subs  r5, r5, #1
    bne   2b
    pop   {r4, r5}
    bx    lr
endf copy7

    .section .rodata
    .balign 4
halves:
    .hword 0x1122, 0x3344, 0x5566, 0x7788, 0x99AA, 0xBBCC, 0xDDEE, 0xFF00
expected:
    .word 3
    .word 49            @ 1 leaf7(7, 6)
    .word 5050          @ 2 t_sum7(100)
    .word 2040          @ 3 copy7 of the eight halfwords
