@ ARM9 program of the dtcm cartridge: reads the main ID, moves the data
@ TCM to 027C0000 through CP15, stores through it, and checks that turning
@ the TCM off shows main RAM at the same address.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    @ the boot's stacks live in the TCM, which moves: use main RAM
    ldr   sp, =SCRATCH9 + 0x1000
    ldr   r4, =CASES9
    @ case 1: the main ID
    mrc   p15, 0, r0, c0, c0, 0
    str   r0, [r4, #4]
    @ case 2: move the TCM and store through it
    ldr   r0, =0x027C000A
    mcr   p15, 0, r0, c9, c1, 0
    ldr   r1, =0x027C0010
    ldr   r2, =0xD7C0FFEE
    str   r2, [r1]
    ldr   r0, [r1]
    str   r0, [r4, #8]
    @ case 3: with the TCM off the address is main RAM
    mrc   p15, 0, r6, c1, c0, 0
    bic   r3, r6, #0x10000
    mcr   p15, 0, r3, c1, c0, 0
    ldr   r5, [r1]
    str   r5, [r4, #12]
    @ case 4: on again, the stored word is back
    mcr   p15, 0, r6, c1, c0, 0
    ldr   r5, [r1]
    str   r5, [r4, #16]
    mov   r0, r4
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
    .word 4
    .word 0x41059461    @ main ID
    .word 0xD7C0FFEE    @ through the moved TCM
    .word 0             @ main RAM under it
    .word 0xD7C0FFEE    @ the TCM again
