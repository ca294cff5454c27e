@ ARM9 program of the full, sparse and bad cartridges: calls and returns,
@ loops, Thumb code and interworking, transfers between routines,
@ indirect calls and jumps, loads and stores of every width and flag
@ arithmetic, eleven cases checked against the table at the end.
#include "common.inc"

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES9
    @ case 1: a leaf with three arguments
    ldr   r0, =1000
    mov   r1, #200
    mov   r2, #30
    bl    add3
    str   r0, [r4, #4]
    @ case 2: nested calls in a loop
    mov   r0, #10
    bl    sum_squares
    str   r0, [r4, #8]
    @ case 3: a Thumb loop, called with BLX
    mov   r0, #20
    blx   t_fib
    str   r0, [r4, #12]
    @ case 4: Thumb code calling Thumb and ARM code
    mov   r0, #10
    blx   t_combo
    str   r0, [r4, #16]
    @ case 5: a routine that branches into a second, which runs on into a third
    mov   r0, #5
    bl    tail_a
    str   r0, [r4, #20]
    @ case 6: calls through a table of routines, ARM and Thumb
    ldr   r5, =fn_table
    mov   r0, #9
    ldr   r3, [r5]
    blx   r3
    mov   r6, r0
    mov   r0, #11
    ldr   r3, [r5, #4]
    blx   r3
    add   r0, r0, r6
    str   r0, [r4, #24]
    @ case 7: a jump through a table
    mov   r0, #2
    bl    select
    str   r0, [r4, #28]
    @ case 8: a jump through a register of known value
    bl    via_pred
    str   r0, [r4, #32]
    @ case 9: loads and stores of every width
    ldr   r0, =SCRATCH9
    bl    mem_mix
    str   r0, [r4, #36]
    @ case 10: a 64-bit product with carry
    ldr   r0, =0x89ABCDEF
    ldr   r1, =0x12345678
    bl    mul64
    str   r0, [r4, #40]
    @ case 11: a signed comparison with a conditional move
    mvn   r0, #4
    mov   r1, #3
    bl    max_signed
    str   r0, [r4, #44]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     idle
    .ltorg
endf main

@ r0 + r1 + r2
arm_func add3
    add   r0, r0, r1
    add   r0, r0, r2
    bx    lr
endf add3

@ r0 * r0
arm_func square
    mul   r1, r0, r0
    mov   r0, r1
    bx    lr
endf square

@ 1*1 + 2*2 + ... + r0*r0 (r0 at least 1)
arm_func sum_squares
    push  {r4, r5, lr}
    mov   r4, r0
    mov   r5, #0
1:  mov   r0, r4
    bl    square
    add   r5, r5, r0
    subs  r4, r4, #1
    bne   1b
    mov   r0, r5
    pop   {r4, r5, pc}
endf sum_squares

@ Fibonacci number r0 (0, 1, 1, 2, ...)
thumb_func t_fib
    movs  r1, #0
    movs  r2, #1
    cmp   r0, #0
    beq   2f
1:  adds  r3, r1, r2
    movs  r1, r2
    movs  r2, r3
    subs  r0, #1
    bne   1b
2:  movs  r0, r1
    bx    lr
endf t_fib

@ add3(1, 2, t_fib(r0))
thumb_func t_combo
    push  {r4, lr}
    bl    t_fib
    movs  r2, r0
    movs  r0, #1
    movs  r1, #2
    blx   add3
    pop   {r4, pc}
endf t_combo

@ r0 * 2, then on through tail_b and tail_c
arm_func tail_a
    add   r0, r0, r0
    b     tail_b
endf tail_a

@ r0 + 3, running on into tail_c
arm_func tail_b
    add   r0, r0, #3
endf tail_b

@ r0 ^ 0x10
arm_func tail_c
    eor   r0, r0, #0x10
    bx    lr
endf tail_c

@ jumps to sel_<r0>
arm_func select
    ldr   r12, =sel_table
    ldr   pc, [r12, r0, lsl #2]
    .ltorg
endf select

arm_func sel_0
    mov   r0, #0x11
    bx    lr
endf sel_0

arm_func sel_1
    mov   r0, #0x22
    bx    lr
endf sel_1

arm_func sel_2
    mov   r0, #0x33
    bx    lr
endf sel_2

@ jumps to sel_1 through r3
arm_func via_pred
    ldr   r3, =sel_1
    bx    r3
    .ltorg
endf via_pred

@ stores and loads of bytes, halfwords (signed and not), words, an
@ unaligned word and a block at r0; returns a sum of what was read
arm_func mem_mix
    mov   r3, #0
    str   r3, [r0]
    mov   r1, #0x80
    strb  r1, [r0]
    ldr   r2, =0x1234FFFE
    strh  r2, [r0, #2]
    ldrsb r1, [r0]
    ldrsh r3, [r0, #2]
    add   r1, r1, r3
    ldrh  r3, [r0, #2]
    add   r1, r1, r3
    ldr   r3, [r0]
    eor   r1, r1, r3
    stmia r0, {r1, r2, r3}
    ldr   r12, [r0, #1]
    ldmia r0, {r1, r2, r3}
    add   r0, r1, r2
    add   r0, r0, r3
    add   r0, r0, r12
    bx    lr
    .ltorg
endf mem_mix

@ the 64-bit r0 * r1 + r0, its halves exclusive-ored
arm_func mul64
    umull r2, r3, r0, r1
    adds  r2, r2, r0
    adc   r3, r3, #0
    eor   r0, r2, r3
    bx    lr
endf mul64

@ the greater of r0 and r1, signed
arm_func max_signed
    cmp   r0, r1
    movlt r0, r1
    bx    lr
endf max_signed

    .section .rodata
    .balign 4
fn_table:
    .word square, t_fib
sel_table:
    .word sel_0, sel_1, sel_2
expected:
    .word 11
    .word 1230          @ 1 add3(1000, 200, 30)
    .word 385           @ 2 sum_squares(10)
    .word 6765          @ 3 t_fib(20)
    .word 58            @ 4 t_combo(10)
    .word 29            @ 5 tail_a(5)
    .word 170           @ 6 square(9) + t_fib(11)
    .word 0x33          @ 7 select(2)
    .word 0x22          @ 8 via_pred()
    .word 0x0F31FF79    @ 9 mem_mix
    .word 0x6224A616    @ 10 mul64(0x89ABCDEF, 0x12345678)
last_expected:          @ the bad cartridge has a bit of this word flipped
    .word 3             @ 11 max_signed(-5, 3)
