@ ARM7 program of the input cartridge: first some fixed answers of the
@ touch-screen controller over SPI, then its VBlank interrupt handler logs
@ what it sees at every VBlank: EXTKEYIN (X, Y, pen down), KEYINPUT, and
@ the controller's X and Y conversions. The module is identity-only: the
@ whole program runs in the interpreter.
#include "common.inc"

    .equ DISPSTAT,   0x04000004
    .equ KEYINPUT,   0x04000130
    .equ EXTKEYIN,   0x04000136
    .equ SPICNT,     0x040001C0         @ SPIDATA at +2
    .equ IME,        0x04000208
    .equ IE,         0x04000210
    .equ IF,         0x04000214
    .equ IRQ_VECTOR, 0x0380FFFC         @ the BIOS check word just below

    .equ TSC_HOLD,   0x8A01             @ on, 2 MHz, touch screen, chip select held
    .equ TSC_LAST,   0x8201             @ the same, deselect after this byte
    .equ TSC_X,      0xD0               @ start, channel 5, 12 bits
    .equ TSC_Y,      0x90               @ start, channel 1, 12 bits

    .equ FRAMES,     64                 @ VBlanks 1 to 63 are logged
    .equ VBLANKS,    SCRATCH7           @ VBlanks seen by the handler
    .equ LOG,        SCRATCH7 + 0x100   @ at 8v: EXTKEYIN | KEYINPUT << 16,
                                        @ then X | 0x8000 | Y << 16

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES7
    @ cases 1 to 3: channels that do not depend on the pen
    mov   r0, #0x80                     @ temperature 0
    bl    tsc_read
    str   r0, [r4, #4]
    mov   r0, #0xF8                     @ temperature 1, 8-bit mode
    bl    tsc_read
    str   r0, [r4, #8]
    mov   r0, #0xA0                     @ battery
    bl    tsc_read
    str   r0, [r4, #12]
    @ case 4: with the pen up, X reads 0 and Y 0xFFF
    mov   r0, #TSC_Y
    bl    tsc_read
    mov   r5, r0, lsl #16
    mov   r0, #TSC_X
    bl    tsc_read
    orr   r0, r0, r5
    str   r0, [r4, #16]
    @ case 5: EXTKEYIN before any input: nothing held, the hinge open
    ldr   r0, =EXTKEYIN
    ldrh  r0, [r0]
    str   r0, [r4, #20]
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
1:  swi   0x050000                      @ VBlankIntrWait
    ldr   r0, =VBLANKS
    ldr   r0, [r0]
    cmp   r0, #FRAMES
    blo   1b
    @ case 6: every VBlank logged at its own place (the count of those
    @ that are not: the handler marks word 1 of its entry with bit 15)
    ldr   r0, =LOG
    mov   r1, #1
    mov   r2, #0
2:  add   r3, r0, r1, lsl #3
    ldr   r3, [r3, #4]
    tst   r3, #0x8000
    addeq r2, r2, #1
    add   r1, r1, #1
    cmp   r1, #FRAMES
    blo   2b
    str   r2, [r4, #24]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT7
    ldr   r3, =FAILED7
    bl    check
3:  swi   0x050000                      @ idle: wait for VBlanks
    b     3b
    .ltorg
endf main

@ VBlank: acknowledge, count, log this VBlank's keys and touch, and tell
@ VBlankIntrWait (the BIOS check word)
arm_func irq_handler
    push  {r4, r5, lr}
    ldr   r1, =IF
    ldr   r2, [r1]
    ands  r2, r2, #1
    beq   1f
    str   r2, [r1]
    ldr   r1, =IRQ_VECTOR - 4
    ldr   r3, [r1]
    orr   r3, r3, r2
    str   r3, [r1]
    ldr   r1, =VBLANKS
    ldr   r5, [r1]
    add   r5, r5, #1
    str   r5, [r1]
    cmp   r5, #FRAMES
    bhs   1f
    ldr   r4, =LOG
    add   r4, r4, r5, lsl #3
    ldr   r1, =EXTKEYIN
    ldrh  r0, [r1]
    strh  r0, [r4]
    ldr   r1, =KEYINPUT
    ldrh  r0, [r1]
    strh  r0, [r4, #2]
    mov   r0, #TSC_X
    bl    tsc_read
    orr   r0, r0, #0x8000               @ logged
    strh  r0, [r4, #4]
    mov   r0, #TSC_Y
    bl    tsc_read
    strh  r0, [r4, #6]
1:  pop   {r4, r5, lr}
    bx    lr
    .ltorg
endf irq_handler

@ r0 := the 12-bit conversion the touch-screen controller answers to the
@ control byte r0: the control byte, then two bytes that bring the result
@ (bits 11-5, then bits 4-0 at the top)
arm_func tsc_read
    push  {r4, lr}
    ldr   r1, =SPICNT
    ldr   r2, =TSC_HOLD
    strh  r2, [r1]
    bl    spi_byte
    mov   r0, #0
    bl    spi_byte
    mov   r4, r0, lsl #5
    ldr   r2, =TSC_LAST
    strh  r2, [r1]
    mov   r0, #0
    bl    spi_byte
    orr   r0, r4, r0, lsr #3
    pop   {r4, lr}
    bx    lr
    .ltorg
endf tsc_read

@ r0 := the byte the device answers to r0 (r1 = SPICNT, kept)
arm_func spi_byte
    strh  r0, [r1, #2]
1:  ldrh  r2, [r1]
    tst   r2, #0x80                     @ busy
    bne   1b
    ldrh  r0, [r1, #2]
    and   r0, r0, #0xFF
    bx    lr
endf spi_byte

    .section .rodata
    .balign 4
expected:
    .word 6
    .word 0x2D4         @ 1 temperature 0
    .word 0x350         @ 2 temperature 1 (0x358) in 8-bit mode
    .word 0             @ 3 battery
    .word 0x0FFF0000    @ 4 pen up: X 0, Y 0xFFF
    .word 0x007F        @ 5 EXTKEYIN
    .word 0             @ 6 no VBlank logged out of place
