@ ARM7 program of the ipc cartridge: the other end of the ARM9's
@ exchanges (answers its sync and FIFO words, drains its burst on
@ command), woken by its interrupts through IntrWait with a handler at
@ 0x0380FFFC; the empty FIFO read; timers with an overflow interrupt and
@ cascades. Every result is the next case.
#include "common.inc"

    .equ IPC,        0x04000180
    .equ SYNC,       0x00
    .equ FCNT,       0x04
    .equ SEND,       0x08
    .equ IME,        0x88
    .equ IE,         0x90
    .equ IF,         0x94
    .equ TIMERS,     -0x80
    .equ RECV,       0x04100000
    .equ VECTOR7,    0x0380FFFC
    .equ SEEN7,      SCRATCH7 + 0x00    @ every interrupt bit the handler took
    .equ TIMER_IRQS7, SCRATCH7 + 0x04   @ timer 0 interrupts taken
    .equ IRQ_TIMER0, 1 << 3
    .equ IRQ_SYNC,   1 << 16
    .equ IRQ_RECV,   1 << 18

@ IntrWait for the interrupts of mask (r0 to r3 are not kept)
.macro wait mask
    mov   r0, #0
    mov   r1, #\mask
    svc   #0x040000
.endm

    program_head

    .section .text.main, "ax"
@ r10: where the next case result goes; r11: the IPC registers
arm_func main
    ldr   r10, =CASES7 + 4
    ldr   r11, =IPC
    ldr   r0, =irq7
    ldr   r1, =VECTOR7
    str   r0, [r1]
    mov   r0, #0
    str   r0, [r1, #-4]
    ldr   r1, =SEEN7
    str   r0, [r1]
    str   r0, [r1, #4]
    ldr   r0, =IRQ_TIMER0 | IRQ_SYNC | IRQ_RECV
    str   r0, [r11, #IE]
    mov   r0, #1
    str   r0, [r11, #IME]
    msr   cpsr_c, #0x1F
    ldr   r0, =0xC408
    strh  r0, [r11, #FCNT]
    @ ready: sync IRQ on, output 0xF
    ldr   r0, =0x4F00
    strh  r0, [r11, #SYNC]
    bl    sync7
    bl    fifo7
    bl    burst7
    bl    timers7
    ldr   r0, =SEEN7
    ldr   r0, [r0]
    str   r0, [r10], #4
    ldr   r0, =CASES7
    ldr   r1, =expected
    ldr   r2, =VERDICT7
    ldr   r3, =FAILED7
    bl    check
    b     idle
    .ltorg
endf main

@ The interrupt handler (r0 = 0x04000000 from the BIOS): acknowledges what
@ is pending and enabled in IF, sets it in the BIOS check word, and keeps
@ its own record.
arm_func irq7
    ldr   r1, [r0, #0x210]
    ldr   r2, [r0, #0x214]
    and   r1, r1, r2
    str   r1, [r0, #0x214]
    ldr   r3, =VECTOR7
    ldr   r2, [r3, #-4]
    orr   r2, r2, r1
    str   r2, [r3, #-4]
    ldr   r3, =SEEN7
    ldr   r2, [r3]
    orr   r2, r2, r1
    str   r2, [r3]
    tst   r1, #IRQ_TIMER0
    ldrne r2, [r3, #4]
    addne r2, r2, #1
    strne r2, [r3, #4]
    bx    lr
    .ltorg
endf irq7

@ Answers five sync interrupts with the received nibble plus one. Case:
@ the sum of what it received.
arm_func sync7
    push  {r4, r5, lr}
    mov   r4, #5
    mov   r5, #0
1:  wait  IRQ_SYNC
    ldrh  r0, [r11, #SYNC]
    and   r0, r0, #0xF
    add   r5, r5, r0
    add   r0, r0, #1
    mov   r1, #0x6000
    orr   r1, r1, r0, lsl #8
    strh  r1, [r11, #SYNC]
    subs  r4, r4, #1
    bne   1b
    str   r5, [r10], #4
    pop   {r4, r5, pc}
endf sync7

@ Answers eight FIFO words with 3x + 1. Cases: the sum of the words
@ received; a read of the empty FIFO (the last word again), IPCFIFOCNT's
@ stored bits with the error, and after it is acknowledged (the receive
@ IRQ off for the burst).
arm_func fifo7
    push  {r4, r5, r6, lr}
    ldr   r6, =RECV
    mov   r4, #8
    mov   r5, #0
1:  wait  IRQ_RECV
    ldr   r0, [r6]
    add   r5, r5, r0
    add   r0, r0, r0, lsl #1
    add   r0, r0, #1
    str   r0, [r11, #SEND]
    subs  r4, r4, #1
    bne   1b
    str   r5, [r10], #4
    ldr   r0, [r6]
    str   r0, [r10], #4
    ldrh  r0, [r11, #FCNT]
    and   r0, r0, #0xFF00
    str   r0, [r10], #4
    mov   r0, #0xC000
    strh  r0, [r11, #FCNT]
    ldrh  r0, [r11, #FCNT]
    and   r0, r0, #0xFF00
    str   r0, [r10], #4
    pop   {r4, r5, r6, pc}
    .ltorg
endf fifo7

@ Tells the ARM9 it is ready for the burst (sync 0xB with its IRQ), waits
@ for the command to drain, reads until the receive queue is empty and
@ answers with the sum. Cases: the command nibble, the words read.
arm_func burst7
    push  {r4, r5, r6, lr}
    ldr   r0, =0x6B00
    strh  r0, [r11, #SYNC]
    wait  IRQ_SYNC
    ldrh  r0, [r11, #SYNC]
    and   r0, r0, #0xF
    str   r0, [r10], #4
    ldr   r6, =RECV
    mov   r4, #0
    mov   r5, #0
1:  ldrh  r0, [r11, #FCNT]
    tst   r0, #0x100
    bne   2f
    ldr   r0, [r6]
    add   r5, r5, r0
    add   r4, r4, #1
    b     1b
2:  str   r5, [r11, #SEND]
    str   r4, [r10], #4
    pop   {r4, r5, r6, pc}
    .ltorg
endf burst7

@ Timer 0 (prescaler 1, reload FFC0, IRQ) cascades into timer 1 and timer
@ 2 (prescaler 1) into timer 3; one store starts all four, one stops
@ timers 0 and 2. Cases: the difference of the two counts, whether timer
@ 1 counted at least the interrupts taken and those at least the three
@ awaited.
arm_func timers7
    push  {r4, r5, r6, r7, lr}
    ldr   r0, =TIMER_IRQS7
    mov   r1, #0
    str   r1, [r0]
    ldr   r0, =0x00C1FFC0
    ldr   r1, =0x00840000
    ldr   r2, =0x00810000
    mov   r3, r1
    add   r12, r11, #TIMERS
    stmia r12, {r0-r3}
    mov   r4, #3
1:  wait  IRQ_TIMER0
    subs  r4, r4, #1
    bne   1b
    add   r12, r11, #TIMERS
    ldr   r0, =0x0001FFC0
    ldr   r1, =0x00840000
    ldr   r2, =0x00010000
    stmia r12, {r0-r2}
    ldrh  r0, [r11, #TIMERS]
    ldrh  r1, [r11, #TIMERS + 4]
    ldrh  r2, [r11, #TIMERS + 8]
    ldrh  r3, [r11, #TIMERS + 12]
    sub   r5, r0, #0xFF00
    sub   r5, r5, #0xC0
    add   r5, r5, r1, lsl #6
    orr   r6, r2, r3, lsl #16
    sub   r5, r5, r6
    str   r5, [r10], #4
    ldr   r6, =TIMER_IRQS7
    ldr   r6, [r6]
    mov   r7, #0
    cmp   r1, r6
    bcc   2f
    cmp   r6, #3
    movcs r7, #1
2:  str   r7, [r10], #4
    pop   {r4, r5, r6, r7, pc}
    .ltorg
endf timers7

    .section .rodata
    .balign 4
expected:
    .word 10
    .word 25            @ 1 sync: received 1 + 3 + ... + 9
    .word 0x1998        @ 2 fifo: the sum of the eight words
    .word 0x1115        @ 3 the empty FIFO read gives the last word again
    .word 0xC500        @ 4 IPCFIFOCNT with the error bit
    .word 0x8100        @ 5 acknowledged, receive IRQ off
    .word 0xC           @ 6 burst: the command nibble
    .word 16            @ 7 the words drained
    .word 0             @ 8 timers: both pairs counted the same ticks
    .word 1             @ 9 timer 1 counted every interrupt, at least three
    .word 0x50008       @ 10 taken: timer 0, sync, receive not empty
