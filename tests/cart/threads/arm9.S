@ ARM9 program of the threads cartridge: two guest threads switched the way
@ the games' thread kernel does it. A switch saves the running thread's
@ registers with save_context (which returns 0, and 1 when the saved
@ context is resumed) and resumes another thread's context with an
@ exception return from supervisor mode. Thread A (the boot thread) starts
@ B, B switches back, A resumes B, B switches back again; each step records
@ its number as the next case result.
#include "common.inc"

    @ a saved context: the CPSR, r0 to r14, the address to resume at
    .equ CTX_CPSR,   0x00
    .equ CTX_R0,     0x04
    .equ CTX_R13,    0x38
    .equ CTX_PC,     0x40
    .equ CTX_A,      SCRATCH9 + 0x000
    .equ CTX_B,      SCRATCH9 + 0x100
    .equ STEPS,      SCRATCH9 + 0x200  @ number of steps recorded
    .equ STACK_B,    SCRATCH9 + 0x1000 @ top of thread B's stack

    program_head

    .section .text.main, "ax"
@ thread A
arm_func main
    ldr   r0, =STEPS
    mov   r1, #0
    str   r1, [r0]
    @ B's first context: system mode with interrupts masked, its own stack,
    @ its entry
    ldr   r0, =CTX_B
    mov   r1, #0xDF
    str   r1, [r0, #CTX_CPSR]
    ldr   r1, =STACK_B
    str   r1, [r0, #CTX_R13]
    ldr   r1, =thread_b
    str   r1, [r0, #CTX_PC]
    ldr   r0, =CTX_A
    ldr   r1, =CTX_B
    bl    thread_switch
    add   r0, r0, #1        @ step 2 (the switch returned 1)
    bl    step
    ldr   r0, =CTX_A
    ldr   r1, =CTX_B
    bl    thread_switch
    add   r0, r0, #3        @ step 4
    bl    step
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ thread B
arm_func thread_b
    mov   r0, #1            @ step 1
    bl    step
    ldr   r0, =CTX_B
    ldr   r1, =CTX_A
    bl    thread_switch
    add   r0, r0, #2        @ step 3
    bl    step
    ldr   r0, =CTX_B
    ldr   r1, =CTX_A
    bl    thread_switch
    b     idle
    .ltorg
endf thread_b

@ saves the running thread's context at r0 and resumes the one at r1;
@ returns 1 when this thread is resumed in turn
arm_func thread_switch
    push  {r5, lr}
    mov   r5, r1
    bl    save_context
thread_resumed:             @ the landing: both the save and a resumption come here
    cmp   r0, #0
    bne   1f
    mov   r0, r5
    bl    load_context      @ does not come back
1:  pop   {r5, pc}
endf thread_switch

@ saves the CPSR and r0 to r14 at r0 with save_done as the place to
@ resume; returns 0, and 1 (the saved r0) when the context is resumed
arm_func save_context
    mrs   r1, cpsr
    str   r1, [r0, #CTX_CPSR]
    add   r1, r0, #CTX_R0
    stmia r1, {r0-r14}
    mov   r1, #1
    str   r1, [r0, #CTX_R0]
    adr   r1, save_done
    str   r1, [r0, #CTX_PC]
    mov   r0, #0
save_done:
    bx    lr
endf save_context

@ resumes the context at r0: its registers into the user bank, its CPSR
@ into the SPSR, and an exception return to its address
arm_func load_context
    msr   cpsr_c, #0xD3
    ldr   r1, [r0, #CTX_CPSR]
    msr   spsr_fsxc, r1
    ldr   lr, [r0, #CTX_PC]
    add   r0, r0, #CTX_R0
    ldmia r0, {r0-r14}^
    nop
    movs  pc, lr
endf load_context

@ records r0 as the next case result
arm_func step
    ldr   r1, =STEPS
    ldr   r2, [r1]
    add   r2, r2, #1
    str   r2, [r1]
    ldr   r1, =CASES9
    str   r0, [r1, r2, lsl #2]
    bx    lr
    .ltorg
endf step

    .section .rodata
    .balign 4
expected:
    .word 4
    .word 1             @ 1 B first
    .word 2             @ 2 then A
    .word 3             @ 3 then B again
    .word 4             @ 4 then A again
