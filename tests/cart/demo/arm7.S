@ ARM7 program of the demo cartridge: plays a little tune through the sound
@ unit, over and over: a melody on PSG channel 8 (a square wave) and a bass
@ on channel 9 (duty 3/8), 16 steps of 8 VBlanks, each note held for 6 of
@ them. Time is kept by VBlankIntrWait with a handler that acknowledges.
@ The module is identity-only: the whole program runs in the interpreter.
#include "common.inc"

    .equ SOUND8,     0x04000480         @ channel 8's registers; channel 9 at + 0x10
    .equ SOUNDCNT,   0x04000500
    .equ POWCNT2,    0x04000304
    .equ DISPSTAT,   0x04000004
    .equ IME,        0x04000208
    .equ IE,         0x04000210
    .equ IF,         0x04000214
    .equ IRQ_VECTOR, 0x0380FFFC         @ the BIOS check word just below

    .equ MELODY,     0xE340003C         @ start, PSG, duty 4/8, centre, volume 60
    .equ BASS,       0xE2400050         @ start, PSG, duty 3/8, centre, volume 80
    .equ STEPS,      16
    .equ HELD,       6                  @ VBlanks a note sounds
    .equ REST,       2                  @ and is silent before the next

    program_head

    .section .text.main, "ax"
arm_func main
    @ the amplifier on; master enable, volume 127
    ldr   r0, =POWCNT2
    mov   r1, #1
    strh  r1, [r0]
    ldr   r0, =SOUNDCNT
    ldr   r1, =0x807F
    strh  r1, [r0]
    @ VBlank interrupts
    ldr   r0, =IRQ_VECTOR
    ldr   r1, =irq_handler
    str   r1, [r0]
    ldr   r0, =DISPSTAT
    ldrh  r1, [r0]
    orr   r1, r1, #0x08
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
    @ no cases: the verdict says the program ran
    ldr   r0, =CASES7
    ldr   r1, =expected
    ldr   r2, =VERDICT7
    ldr   r3, =FAILED7
    bl    check
    mov   r4, #0                        @ the step
1:  ldr   r5, =song
    add   r5, r5, r4, lsl #3
    ldr   r0, [r5]
    ldr   r1, =SOUND8
    ldr   r2, =MELODY
    bl    note
    ldr   r0, [r5, #4]
    ldr   r1, =SOUND8 + 0x10
    ldr   r2, =BASS
    bl    note
    mov   r0, #HELD
    bl    wait_vblanks
    @ both channels stop for the rest
    ldr   r1, =SOUND8
    mov   r0, #0
    str   r0, [r1]
    str   r0, [r1, #0x10]
    mov   r0, #REST
    bl    wait_vblanks
    add   r4, r4, #1
    cmp   r4, #STEPS
    moveq r4, #0
    b     1b
    .ltorg
endf main

@ starts channel r1 with control r2 at timer r0 (0: the channel rests)
arm_func note
    mov   r3, #0
    str   r3, [r1]
    cmp   r0, #0
    bxeq  lr
    str   r0, [r1, #8]                  @ timer, and loop start 0
    str   r2, [r1]
    bx    lr
endf note

@ waits for r0 VBlanks (r0 at least 1)
arm_func wait_vblanks
    push  {r4, lr}
    mov   r4, r0
1:  swi   0x050000                      @ VBlankIntrWait
    subs  r4, r4, #1
    bne   1b
    pop   {r4, lr}
    bx    lr
endf wait_vblanks

@ VBlank: acknowledge and tell VBlankIntrWait (the BIOS check word)
arm_func irq_handler
    ldr   r1, =IF
    ldr   r2, [r1]
    str   r2, [r1]
    ldr   r1, =IRQ_VECTOR - 4
    ldr   r3, [r1]
    orr   r3, r3, r2
    str   r3, [r1]
    bx    lr
    .ltorg
endf irq_handler

    .section .rodata
    .balign 4
expected:
    .word 0

@ the tune: PSG timer values of the melody and the bass for each step (0
@ a rest); a timer t sounds at 16,756,991 / (0x10000 - t) / 8 Hz
song:
    .word 0xF397, 0xC174    @ E5  C3
    .word 0xF590, 0x0000    @ G5  -
    .word 0xF82E, 0xC174    @ C6  C3
    .word 0xF590, 0x0000    @ G5  -
    .word 0xF449, 0xD124    @ F5  F3
    .word 0xF6B4, 0x0000    @ A5  -
    .word 0xF82E, 0xD124    @ C6  F3
    .word 0xF6B4, 0x0000    @ A5  -
    .word 0xF212, 0xD641    @ D5  G3
    .word 0xF590, 0x0000    @ G5  -
    .word 0xF7B7, 0xD641    @ B5  G3
    .word 0xF590, 0x0000    @ G5  -
    .word 0xF397, 0xC174    @ E5  C3
    .word 0xF590, 0x0000    @ G5  -
    .word 0xF82E, 0xAC82    @ C6  G2
    .word 0x0000, 0x0000    @ -   -
