@ ARM9 program of the ovl cartridge: overlays A, B and A again copied into
@ one area from the program's own image and called there; each overlay
@ calls back into the program to record its letter as the next case result.
#include "common.inc"

    .equ NOTES, SCRATCH9            @ number of results recorded so far

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r0, =NOTES
    mov   r1, #0
    str   r1, [r0]
    @ cases 1 to 3: overlay A, overlay B, overlay A
    ldr   r0, =ov_a_image
    ldr   r1, =ov_a_image_end
    bl    load_overlay
    ldr   r3, =OVL_AREA
    blx   r3
    ldr   r0, =ov_b_image
    ldr   r1, =ov_b_image_end
    bl    load_overlay
    ldr   r3, =OVL_AREA
    blx   r3
    ldr   r0, =ov_a_image
    ldr   r1, =ov_a_image_end
    bl    load_overlay
    ldr   r3, =OVL_AREA
    blx   r3
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ copies the words from r0 up to r1 into the overlay area
arm_func load_overlay
    ldr   r2, =OVL_AREA
1:  ldr   r3, [r0], #4
    str   r3, [r2], #4
    cmp   r0, r1
    blo   1b
    bx    lr
    .ltorg
endf load_overlay

@ records r0 as the next case result
arm_func note
    ldr   r1, =NOTES
    ldr   r2, [r1]
    add   r2, r2, #1
    str   r2, [r1]
    ldr   r1, =CASES9
    str   r0, [r1, r2, lsl #2]
    bx    lr
    .ltorg
endf note

    .section .rodata
    .balign 4
expected:
    .word 3
    .word 0x41          @ 1 overlay A
    .word 0x42          @ 2 overlay B
    .word 0x41          @ 3 overlay A again

@ Overlay A: its entry, and a second routine behind it.
    .section .ov_a, "ax"
arm_func ova_main
    push  {r4, lr}
    bl    ova_letter
    bl    note
    pop   {r4, pc}
endf ova_main

arm_func ova_letter
    mov   r0, #0x41
    bx    lr
endf ova_letter

@ Overlay B: one routine at the same address as A's entry.
    .section .ov_b, "ax"
arm_func ovb_main
    push  {r4, lr}
    mov   r0, #0x40
    add   r0, r0, #2
    bl    note
    pop   {r4, pc}
endf ovb_main
