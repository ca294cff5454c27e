@ The ARM9 program's assembly: its start, the interrupt handler, the BIOS
@ calls and DMA the C code uses, and the judge routine at the game's judge
@ address, whose native body (judge_body.inc) is hand-written in the form
@ of generated code.
#include "crt.inc"

    program_head

func crt0
    bl    main
1:  b     1b
endf crt0

    .text
@ the interrupt handler at the end of the data TCM; the IPC sync interrupt
@ (the ARM7's "a VBlank's input is in the mailbox") is the only one asked for
func start_irqs
    mrc   p15, 0, r0, c9, c1, 0
    mov   r0, r0, lsr #12
    mov   r0, r0, lsl #12
    add   r0, r0, #0x4000
    ldr   r1, =irq_handler
    str   r1, [r0, #-4]
    ldr   r0, =0x04000180
    mov   r1, #0x4000                   @ IPCSYNC: interrupts from the ARM7
    strh  r1, [r0]
    ldr   r0, =0x04000210
    mov   r1, #0x10000                  @ IE: IPC sync
    str   r1, [r0]
    ldr   r0, =0x04000214
    mvn   r1, #0
    str   r1, [r0]
    ldr   r0, =0x04000208
    mov   r1, #1
    str   r1, [r0]
    msr   cpsr_c, #0x1F                 @ system mode, interrupts on
    bx    lr
    .ltorg
endf start_irqs

@ acknowledges what IE asks for and tells IntrWait (the check word below
@ the handler address); r0 is the end of the data TCM
func irq_handler
    ldr   r1, =0x04000210
    ldr   r2, [r1]
    ldr   r3, [r1, #4]
    and   r2, r2, r3
    str   r2, [r1, #4]
    ldr   r1, [r0, #-8]
    orr   r1, r1, r2
    str   r1, [r0, #-8]
    bx    lr
    .ltorg
endf irq_handler

func intr_wait
    swi   0x040000
    bx    lr
endf intr_wait

func bios_crc16
    swi   0x0E0000
    bx    lr
endf bios_crc16

@ dma_copy32(dst, src, words) by DMA 3, at once
func dma_copy32
    ldr   r3, =0x040000D4
    str   r1, [r3]
    str   r0, [r3, #4]
    orr   r2, r2, #0x84000000
    str   r2, [r3, #8]
1:  ldr   r2, [r3, #8]
    tst   r2, #0x80000000
    bne   1b
    bx    lr
    .ltorg
endf dma_copy32

@ judge(r0 = note, r1 = song frame) -> r0: the grade (0 "300", 1 "100",
@ 2 "50", 3 miss, 4 none: a tap more than 12 frames early). Keeps the
@ frame it saw and counts its calls in the note's entry of the per-note
@ table. A spinner is graded by its turns.
    .section .judge_code, "ax"
func judge
    ldrh  r2, [r0, #N_INDEX]
    ldr   r3, =NOTE_TABLE
    add   r3, r3, r2, lsl #4
    str   r1, [r3, #4]
    ldr   r2, [r3, #12]
    add   r2, r2, #1
    str   r2, [r3, #12]
    ldrb  r2, [r0, #N_KIND]
    cmp   r2, #2
    beq   2f
    ldrh  r2, [r0, #N_TIMES + 2]
    sub   r2, r1, r2                    @ frame - hit
    cmn   r2, #EARLY_LIMIT
    movlt r0, #4
    bxlt  lr
    cmp   r2, #0
    rsblt r2, r2, #0
    cmp   r2, #WINDOWS_0
    movle r0, #0
    bxle  lr
    cmp   r2, #WINDOWS_1
    movle r0, #1
    bxle  lr
    cmp   r2, #WINDOWS_2
    movle r0, #2
    movgt r0, #3
    bx    lr
2:  ldrh  r2, [r0, #N_TURNS_DONE]
    ldrh  r3, [r0, #N_TURNS]
    cmp   r2, #0
    moveq r0, #3
    bxeq  lr
    cmp   r2, r3
    movhs r0, #0
    bxhs  lr
    cmp   r2, r3, lsr #1
    movhs r0, #1
    movlo r0, #2
    bx    lr
    .ltorg
endf judge
