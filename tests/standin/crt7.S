@ The ARM7 program's start and its VBlank interrupt handler; the rest is
@ game7.c. The whole program runs in the interpreter.
#include "crt.inc"

    program_head

func crt0
    ldr   r0, =0x0380FFFC
    ldr   r1, =irq_handler
    str   r1, [r0]
    bl    main7
1:  b     1b
    .ltorg
endf crt0

    .text
@ acknowledges what IE asks for and tells VBlankIntrWait
func irq_handler
    ldr   r1, =0x04000210
    ldr   r2, [r1]
    ldr   r3, [r1, #4]
    and   r2, r2, r3
    str   r2, [r1, #4]
    ldr   r1, =0x0380FFF8
    ldr   r3, [r1]
    orr   r3, r3, r2
    str   r3, [r1]
    bx    lr
    .ltorg
endf irq_handler

func vblank_wait
    swi   0x050000
    bx    lr
endf vblank_wait

func irqs_on
    msr   cpsr_c, #0x1F
    bx    lr
endf irqs_on
