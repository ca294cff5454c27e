@ ARM9 program of the input cartridge: its VBlank interrupt handler logs
@ the keys (KEYINPUT) it sees at every VBlank into a table in main RAM, so
@ that a run driven by an input script can be compared with the script.
@ The module is identity-only: the whole program runs in the interpreter.
#include "common.inc"

    .equ DISPSTAT,   0x04000004
    .equ KEYINPUT,   0x04000130
    .equ IME,        0x04000208
    .equ IE,         0x04000210
    .equ IF,         0x04000214

    .equ FRAMES,     64                 @ VBlanks 1 to 63 are logged
    .equ VBLANKS,    OUT9               @ VBlanks seen by the handler
    .equ LOG,        SCRATCH9           @ word v: KEYINPUT | v << 16

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES9
    @ the interrupt handler at the end of the data TCM, wherever it is
    mrc   p15, 0, r0, c9, c1, 0
    mov   r0, r0, lsr #12
    mov   r0, r0, lsl #12
    add   r0, r0, #0x4000
    ldr   r1, =irq_handler
    str   r1, [r0, #-4]
    ldr   r0, =DISPSTAT
    ldrh  r1, [r0]
    orr   r1, r1, #0x08                 @ VBlank interrupt
    strh  r1, [r0]
    ldr   r0, =IE
    mov   r1, #1
    str   r1, [r0]
    ldr   r0, =IF
    mvn   r1, #0
    str   r1, [r0]
    ldr   r0, =IME
    mov   r1, #1
    str   r1, [r0]
    msr   cpsr_c, #0x1F                 @ system mode, interrupts on
1:  swi   0x050000                      @ VBlankIntrWait
    ldr   r0, =VBLANKS
    ldr   r0, [r0]
    cmp   r0, #FRAMES
    blo   1b
    @ case 1: every VBlank logged at its own place (the count of those
    @ that are not)
    ldr   r0, =LOG
    mov   r1, #1
    mov   r2, #0
2:  ldr   r3, [r0, r1, lsl #2]
    cmp   r1, r3, lsr #16
    addne r2, r2, #1
    add   r1, r1, #1
    cmp   r1, #FRAMES
    blo   2b
    str   r2, [r4, #4]
    @ case 2: KEYINPUT bits 10 to 15 always read 0 (their OR)
    ldr   r0, =LOG
    mov   r1, #1
    mov   r2, #0
3:  ldr   r3, [r0, r1, lsl #2]
    orr   r2, r2, r3
    add   r1, r1, #1
    cmp   r1, #FRAMES
    blo   3b
    and   r2, r2, #0xFC00
    str   r2, [r4, #8]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
4:  swi   0x050000                      @ idle: wait for VBlanks
    b     4b
    .ltorg
endf main

@ VBlank: acknowledge, count, log the keys of this VBlank and tell
@ VBlankIntrWait (the BIOS check word below the handler address); r0 is
@ the end of the data TCM
arm_func irq_handler
    ldr   r1, =IF
    ldr   r2, [r1]
    ands  r2, r2, #1
    beq   1f
    str   r2, [r1]
    ldr   r1, [r0, #-8]
    orr   r1, r1, r2
    str   r1, [r0, #-8]
    ldr   r1, =VBLANKS
    ldr   r2, [r1]
    add   r2, r2, #1
    str   r2, [r1]
    cmp   r2, #FRAMES
    bhs   1f
    ldr   r1, =KEYINPUT
    ldrh  r3, [r1]
    orr   r3, r3, r2, lsl #16
    ldr   r1, =LOG
    str   r3, [r1, r2, lsl #2]
1:  bx    lr
    .ltorg
endf irq_handler

    .section .rodata
    .balign 4
expected:
    .word 2
    .word 0             @ 1 no VBlank logged out of place
    .word 0             @ 2 no KEYINPUT bit above the ten keys
