@ ARM9 program of the ipc cartridge: words exchanged with the ARM7 through
@ the sync register and the FIFOs, each side woken by its interrupts
@ (sync, send FIFO empty, receive FIFO not empty) through IntrWait, with a
@ handler installed and acknowledging as the games do; the full and empty
@ FIFO errors; timers with overflow interrupts, cascades and counter reads;
@ the divider and the square-root unit. Every result is the next case.
#include "common.inc"

    .equ IPC,        0x04000180         @ base of the registers used (IPCSYNC)
    .equ SYNC,       0x00
    .equ FCNT,       0x04
    .equ SEND,       0x08
    .equ IME,        0x88               @ 0x04000208
    .equ IE,         0x90               @ 0x04000210
    .equ IF,         0x94               @ 0x04000214
    .equ TIMERS,     -0x80              @ 0x04000100
    .equ RECV,       0x04100000
    .equ MATHS,      0x04000280
    .equ VECTOR9,    0x03003FFC         @ DTCM + 0x3FFC at the boot's DTCM base
    .equ SEEN9,      SCRATCH9 + 0x00    @ every interrupt bit the handler took
    .equ TIMER_IRQS9, SCRATCH9 + 0x04   @ timer 0 interrupts taken
    .equ IRQ_TIMER0, 1 << 3
    .equ IRQ_SYNC,   1 << 16
    .equ IRQ_SENT,   1 << 17            @ send FIFO empty
    .equ IRQ_RECV,   1 << 18            @ receive FIFO not empty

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
    ldr   r10, =CASES9 + 4
    ldr   r11, =IPC
    @ the handler where the BIOS looks for it, the check word clear
    ldr   r0, =irq9
    ldr   r1, =VECTOR9
    str   r0, [r1]
    mov   r0, #0
    str   r0, [r1, #-4]
    ldr   r1, =SEEN9
    str   r0, [r1]
    str   r0, [r1, #4]
    ldr   r0, =IRQ_TIMER0 | IRQ_SYNC | IRQ_SENT | IRQ_RECV
    str   r0, [r11, #IE]
    mov   r0, #1
    str   r0, [r11, #IME]
    msr   cpsr_c, #0x1F         @ system mode, interrupts on
    @ FIFO on, own queue cleared, error acknowledged, receive IRQ on
    ldr   r0, =0xC408
    strh  r0, [r11, #FCNT]
    @ the ARM7 is ready when its sync output reads 0xF
1:  ldrh  r0, [r11, #SYNC]
    and   r0, r0, #0xF
    cmp   r0, #0xF
    bne   1b
    bl    sync9
    bl    fifo9
    bl    burst9
    bl    timers9
    bl    maths9
    @ every interrupt source was taken
    ldr   r0, =SEEN9
    ldr   r0, [r0]
    str   r0, [r10], #4
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ The interrupt handler (r0 = DTCM + 0x4000 from the BIOS): acknowledges
@ what is pending and enabled in IF, sets it in the BIOS check word, and
@ keeps its own record.
arm_func irq9
    ldr   r12, =IPC
    ldr   r1, [r12, #IE]
    ldr   r2, [r12, #IF]
    and   r1, r1, r2
    str   r1, [r12, #IF]
    ldr   r2, [r0, #-8]
    orr   r2, r2, r1
    str   r2, [r0, #-8]
    ldr   r3, =SEEN9
    ldr   r2, [r3]
    orr   r2, r2, r1
    str   r2, [r3]
    tst   r1, #IRQ_TIMER0
    ldrne r2, [r3, #4]
    addne r2, r2, #1
    strne r2, [r3, #4]
    bx    lr
    .ltorg
endf irq9

@ Five rounds on the sync register: sends 1, 3, 5, 7, 9 with the send
@ IRQ; the ARM7 answers each with one more. Cases: the sum of the
@ answers, then IPCSYNC as read at the end.
arm_func sync9
    push  {r4, r5, lr}
    mov   r4, #1
    mov   r5, #0
1:  mov   r0, #0x6000           @ IRQ enable, send IRQ
    orr   r0, r0, r4, lsl #8
    strh  r0, [r11, #SYNC]
    wait  IRQ_SYNC
    ldrh  r0, [r11, #SYNC]
    and   r0, r0, #0xF
    add   r5, r5, r0
    add   r4, r4, #2
    cmp   r4, #11
    blo   1b
    str   r5, [r10], #4
    ldrh  r0, [r11, #SYNC]
    str   r0, [r10], #4
    pop   {r4, r5, pc}
endf sync9

@ Eight words through the FIFOs: sends x, the ARM7 answers 3x + 1, and x
@ becomes the answer plus one. Cases: the last answer; then a read of the
@ empty FIFO (the last word again), IPCFIFOCNT with the error, and after
@ the error is acknowledged.
arm_func fifo9
    push  {r4, r5, r6, lr}
    ldr   r6, =RECV
    mov   r4, #8
    mov   r5, #1
1:  str   r5, [r11, #SEND]
    wait  IRQ_RECV
    ldr   r5, [r6]
    add   r5, r5, #1
    subs  r4, r4, #1
    bne   1b
    sub   r5, r5, #1
    str   r5, [r10], #4
    ldr   r0, [r6]
    str   r0, [r10], #4
    ldrh  r0, [r11, #FCNT]
    str   r0, [r10], #4
    ldr   r0, =0xC400
    strh  r0, [r11, #FCNT]
    ldrh  r0, [r11, #FCNT]
    str   r0, [r10], #4
    pop   {r4, r5, r6, pc}
    .ltorg
endf fifo9

@ Sixteen words fill the send queue and a seventeenth is refused with the
@ error bit, which is then acknowledged; on a sync command the ARM7 drains
@ the queue, which raises the send-empty IRQ, and answers with the sum.
@ Then the send-empty IRQ is raised at once by enabling it on an empty
@ queue, seen in IF with IME off. Cases: the ARM7's sync nibble, IPCFIFOCNT
@ full, with the error, acknowledged with the send-empty IRQ on, the sum,
@ IF bit 17, and IF bit 17 once acknowledged.
arm_func burst9
    push  {r4, lr}
    wait  IRQ_SYNC              @ the ARM7 is ready for the burst
    ldrh  r0, [r11, #SYNC]
    and   r0, r0, #0xF
    str   r0, [r10], #4
    ldr   r2, =0x01000001
    mov   r4, #16
1:  mul   r1, r4, r2
    str   r1, [r11, #SEND]
    subs  r4, r4, #1
    bne   1b
    ldrh  r0, [r11, #FCNT]
    str   r0, [r10], #4
    str   r4, [r11, #SEND]      @ one too many
    ldrh  r0, [r11, #FCNT]
    str   r0, [r10], #4
    ldr   r0, =0xC404
    strh  r0, [r11, #FCNT]
    ldrh  r0, [r11, #FCNT]
    str   r0, [r10], #4
    mov   r0, #0x6C00           @ command 0xC: drain
    strh  r0, [r11, #SYNC]
    wait  IRQ_SENT
    wait  IRQ_RECV
    ldr   r0, =RECV
    ldr   r0, [r0]
    str   r0, [r10], #4
    mov   r0, #0
    str   r0, [r11, #IME]
    ldr   r0, =0x8400
    strh  r0, [r11, #FCNT]
    ldr   r0, =0x8404
    strh  r0, [r11, #FCNT]
    ldr   r0, [r11, #IF]
    and   r0, r0, #IRQ_SENT
    str   r0, [r10], #4
    str   r0, [r11, #IF]
    ldr   r0, [r11, #IF]
    and   r0, r0, #IRQ_SENT
    str   r0, [r10], #4
    mov   r0, #1
    str   r0, [r11, #IME]
    pop   {r4, pc}
    .ltorg
endf burst9

@ Timer 0 (reload FF00, IRQ) cascades into timer 1 and timer 2 (reload 0)
@ into timer 3; one store starts all four, one stops timers 0 and 2, so
@ both pairs count the same ticks. Cases: the difference of the two
@ counts, whether timer 1 counted at least the interrupts taken and those
@ at least the four awaited, timer 0's counter within its reload range;
@ then timer 2 alone: how far its counter moves while running over a wait
@ of 512 of its ticks (within 512 to 520: 1), and while stopped (0).
arm_func timers9
    push  {r4, r5, r6, r7, lr}
    ldr   r0, =TIMER_IRQS9
    mov   r1, #0
    str   r1, [r0]
    ldr   r0, =0x00C0FF00       @ timer 0: on, IRQ, reload FF00
    ldr   r1, =0x00840000       @ timer 1: on, count-up
    ldr   r2, =0x00800000       @ timer 2: on
    mov   r3, r1                @ timer 3: on, count-up
    add   r12, r11, #TIMERS
    stmia r12, {r0-r3}
    mov   r4, #4
1:  wait  IRQ_TIMER0
    subs  r4, r4, #1
    bne   1b
    add   r12, r11, #TIMERS
    ldr   r0, =0x0000FF00
    ldr   r1, =0x00840000
    mov   r2, #0
    stmia r12, {r0-r2}
    ldrh  r0, [r11, #TIMERS]
    ldrh  r1, [r11, #TIMERS + 4]
    ldrh  r2, [r11, #TIMERS + 8]
    ldrh  r3, [r11, #TIMERS + 12]
    sub   r5, r0, #0xFF00
    add   r5, r5, r1, lsl #8
    orr   r6, r2, r3, lsl #16
    sub   r5, r5, r6
    str   r5, [r10], #4
    ldr   r6, =TIMER_IRQS9
    ldr   r6, [r6]
    mov   r7, #0
    cmp   r1, r6
    bcc   2f
    cmp   r6, #4
    movcs r7, #1
2:  str   r7, [r10], #4
    mov   r0, r0, lsr #8
    str   r0, [r10], #4
    ldr   r0, =0x00820000       @ timer 2: on, prescaler 2 (512 units a tick)
    str   r0, [r11, #TIMERS + 8]
    ldrh  r4, [r11, #TIMERS + 8]
    mov   r0, #0x8000           @ 8 x 0x8000 units
    svc   #0x030000             @ WaitByLoop
    ldrh  r5, [r11, #TIMERS + 8]
    sub   r0, r5, r4
    sub   r0, r0, #512
    cmp   r0, #8
    movls r0, #1
    movhi r0, #0
    str   r0, [r10], #4
    mov   r0, #0
    strh  r0, [r11, #TIMERS + 10]
    ldrh  r4, [r11, #TIMERS + 8]
    mov   r0, #0x8000
    svc   #0x030000
    ldrh  r5, [r11, #TIMERS + 8]
    sub   r0, r5, r4
    str   r0, [r10], #4
    pop   {r4, r5, r6, r7, pc}
    .ltorg
endf timers9

@ The divider over div_table and the square root over sqrt_table, each
@ result awaited on its busy bit as the games do and compared with the
@ row's expected values. Case per row: the fields that differ (division:
@ bits 0-4 quotient low, high, remainder low, high, DIVCNT; square root:
@ bits 0-1 result, SQRTCNT), 0 when all match.
arm_func maths9
    push  {r4, r5, r6, r7, r8, lr}
    ldr   r6, =MATHS
    ldr   r4, =div_table
    mov   r5, #10
1:  ldmia r4!, {r0-r3, r12}
    strh  r0, [r6]
    str   r1, [r6, #0x10]
    str   r2, [r6, #0x14]
    str   r3, [r6, #0x18]
    str   r12, [r6, #0x1C]
2:  ldrh  r0, [r6]
    tst   r0, #0x8000
    bne   2b
    add   r12, r6, #0x20
    ldmia r12, {r0-r3}
    ldrh  r12, [r6]
    mov   r7, #0
    ldr   r8, [r4], #4
    cmp   r0, r8
    orrne r7, r7, #1
    ldr   r8, [r4], #4
    cmp   r1, r8
    orrne r7, r7, #2
    ldr   r8, [r4], #4
    cmp   r2, r8
    orrne r7, r7, #4
    ldr   r8, [r4], #4
    cmp   r3, r8
    orrne r7, r7, #8
    ldr   r8, [r4], #4
    cmp   r12, r8
    orrne r7, r7, #16
    str   r7, [r10], #4
    subs  r5, r5, #1
    bne   1b
    ldr   r4, =sqrt_table
    mov   r5, #6
3:  ldmia r4!, {r0-r2}
    strh  r0, [r6, #0x30]
    str   r1, [r6, #0x38]
    str   r2, [r6, #0x3C]
4:  ldrh  r0, [r6, #0x30]
    tst   r0, #0x8000
    bne   4b
    ldr   r0, [r6, #0x34]
    ldrh  r1, [r6, #0x30]
    mov   r7, #0
    ldr   r8, [r4], #4
    cmp   r0, r8
    orrne r7, r7, #1
    ldr   r8, [r4], #4
    cmp   r1, r8
    orrne r7, r7, #2
    str   r7, [r10], #4
    subs  r5, r5, #1
    bne   3b
    pop   {r4, r5, r6, r7, r8, pc}
    .ltorg
endf maths9

    .section .rodata
    .balign 4
@ the divider: DIVCNT, numerator low, high, denominator low, high; then the
@ expected quotient low, high, remainder low, high and DIVCNT
div_table:
    .word 0, 100, 0, 7, 0,                  14, 0, 2, 0, 0
    .word 0, -100, -1, 7, 0,                -14, -1, -2, -1, 0
    .word 0, 5, 0, 0, 0,                    0xFFFFFFFF, 0, 5, 0, 0x4000     @ by zero
    .word 0, -5, -1, 0, 0,                  1, 0xFFFFFFFF, -5, -1, 0x4000   @ by zero, negative
    .word 0, 0x80000000, 0, -1, -1,         0x80000000, 0, 0, 0, 0          @ INT_MIN / -1
    .word 1, 0x9ABCDEF0, 0x12345678, 0x12345, 0, 0x05B00205, 0x1000, 0xA497, 0, 1
    @ 64 / 32 by a low word of 0: divides by zero, but the whole denominator
    @ is not 0, so no DIV0 flag
    .word 1, 0, 1, 0, 1,                    -1, -1, 0, 1, 1
    .word 2, 0x65432110, 0xEDCBA987, 0, 1,  0xEDCBA988, -1, 0x65432110, -1, 2
    .word 2, 0, 0x80000000, -1, -1,         0, 0x80000000, 0, 0, 2          @ INT64_MIN / -1
    .word 2, 7, 0, 0, 0,                    -1, -1, 7, 0, 0x4002            @ by zero
@ the square root: SQRTCNT, parameter low, high; then the expected result
@ and SQRTCNT
sqrt_table:
    .word 0, 0xFFFE0001, 0,                 0xFFFF, 0       @ 0xFFFF squared
    .word 0, 0xFFFE0000, 0,                 0xFFFE, 0       @ one less
    .word 0, 0, 1,                          0, 0            @ 32-bit: the high word is not used
    .word 1, -1, -1,                        0xFFFFFFFF, 1
    .word 1, 1, 0xFFFFFFFE,                 0xFFFFFFFF, 1   @ 0xFFFFFFFF squared
    .word 1, 0, 0xFFFFFFFE,                 0xFFFFFFFE, 1   @ one less
expected:
    .word 35
    .word 30            @ 1 sync: the answers 2 + 4 + ... + 10
    .word 0x490A        @ 2 IPCSYNC: own output 9 with the IRQ on, the ARM7's 0xA
    .word 0x3340        @ 3 fifo: the last answer
    .word 0x3340        @ 4 the empty FIFO read gives the last word again
    .word 0xC501        @ 5 IPCFIFOCNT with the error bit
    .word 0x8501        @ 6 the error acknowledged
    .word 0xB           @ 7 burst: the ARM7 is ready
    .word 0x8502        @ 8 sixteen words: full
    .word 0xC502        @ 9 a seventeenth: the error bit
    .word 0x8506        @ 10 acknowledged, send-empty IRQ on
    .word 0x88000088    @ 11 the ARM7's sum of the sixteen
    .word 0x20000       @ 12 send-empty IRQ raised by enabling it on an empty queue
    .word 0             @ 13 acknowledged in IF
    .word 0             @ 14 timers: both pairs counted the same ticks
    .word 1             @ 15 timer 1 counted every interrupt, at least four
    .word 0xFF          @ 16 timer 0 within its reload range
    .word 1             @ 17 a running counter moves with the time
    .word 0             @ 18 a stopped counter stays
    .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0      @ 19-28 the divider rows: all fields match
    .word 0, 0, 0, 0, 0, 0                  @ 29-34 the square-root rows
    .word 0x70008       @ 35 taken: timer 0, sync, send empty, receive not empty
