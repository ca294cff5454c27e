@ Thumb-state instruction cases, the ARM9 and the ARM7 program of the
@ thumbtest cartridge: shifts, the three-operand and immediate forms, the
@ sixteen ALU operations with their flag edge cases (shifts by a register
@ of 0, 32 and more), the hi-register operations and reads of the PC, BX
@ both ways, loads and stores of every addressing form, SP and PC
@ arithmetic, PUSH and POP, LDMIA and STMIA with the base in the list,
@ conditional branches, loops, BL (also as two halves apart), SWI, and on
@ the ARM9 BLX. Each case sets its flags in ARM state (MSR), enters Thumb
@ state for the instructions under test and returns to ARM state with BX
@ PC, which leaves the flags, to record them (selfcheck.inc). Where the
@ two CPUs differ (odd halfword loads, a load of the PC, a stored base)
@ each build expects its own CPU's result.
#include "../armtest/selfcheck.inc"

#if __ARM_ARCH >= 5
#define ARM9 1
#else
#define ARM9 0
#endif

@ Starts a case with the flags F and goes on in Thumb state.
.macro tcase f
    case  \f
    add   r12, pc, #1
    bx    r12
    .thumb
.endm

@ Back to ARM state: BX PC from a word-aligned halfword (the padding a
@ Thumb NOP, MOV r8, r8, so that nothing touches the flags).
.macro tarm
    .balignw 4, 0x46C0
    bx    pc
    nop
    .arm
.endm

.macro tkeep ra, rb
    tarm
    keep  \ra, \rb
.endm

@ A Thumb conditional branch that, when taken, stores r6 at r5 + k.
.macro tb cond, k
    b\cond .Ltaken\@
    b     .Lnot\@
.Ltaken\@:
    strb  r6, [r5, #\k]
.Lnot\@:
.endm

    program_head
    expected_begin

    .section .text.main, "ax"
arm_func main
    ldr   r10, =RECORDS
    ldr   r5, =DATA

    @ ---- shifts by an immediate ----
    mov   r1, #0x80000000
    tcase FC                                @ 1 LSL #0 keeps C
    lsls  r0, r1, #0
    tkeep r0, r1
    expect 0x80000000, 0x80000000, FN|FC
    mov   r1, #3
    tcase 0                                 @ 2 LSL #31
    lsls  r0, r1, #31
    tkeep r0, r1
    expect 0x80000000, 3, FN|FC
    mov   r1, #0x80000000
    tcase 0                                 @ 3 LSR #32 (encoded as 0)
    lsrs  r0, r1, #32
    tkeep r0, r1
    expect 0, 0x80000000, FZ|FC
    mov   r1, #0x80000000
    tcase 0                                 @ 4 ASR #32
    asrs  r0, r1, #32
    tkeep r0, r1
    expect 0xFFFFFFFF, 0x80000000, FN|FC
    ldr   r1, =0x80000001
    tcase 0                                 @ 5 ASR #1
    asrs  r0, r1, #1
    tkeep r0, r1
    expect 0xC0000000, 0x80000001, FN|FC

    @ ---- add, subtract, move, compare ----
    ldr   r1, =0x7FFFFFFF
    mov   r2, #1
    tcase 0                                 @ 6 ADDS of registers, overflow
    adds  r0, r1, r2
    tkeep r0, r2
    expect 0x80000000, 1, FN|FV
    mov   r1, #0
    mov   r2, #1
    tcase FC|FV                             @ 7 SUBS of registers, borrow
    subs  r0, r1, r2
    tkeep r0, r2
    expect 0xFFFFFFFF, 1, FN
    mvn   r1, #6
    tcase 0                                 @ 8 ADDS of a 3-bit immediate to zero
    adds  r0, r1, #7
    tkeep r0, r1
    expect 0, 0xFFFFFFF9, FZ|FC
    mov   r1, #0x80000000
    tcase 0                                 @ 9 SUBS of a 3-bit immediate, overflow
    subs  r0, r1, #1
    tkeep r0, r1
    expect 0x7FFFFFFF, 0x80000000, FC|FV
    mov   r0, #1
    tcase FN|FC|FV                          @ 10 MOVS of an immediate sets N and Z only
    movs  r0, #0
    tkeep r0, r0
    expect 0, 0, FZ|FC|FV
    mov   r1, #0x7F
    tcase FZ                                @ 11 CMP with an immediate
    cmp   r1, #0x80
    tkeep r1, r1
    expect 0x7F, 0x7F, FN
    mvn   r1, #0xFE
    tcase 0                                 @ 12 ADDS of an 8-bit immediate
    adds  r1, #0xFF
    tkeep r1, r1
    expect 0, 0, FZ|FC
    mov   r1, #0xFF
    tcase FN                                @ 13 SUBS of an 8-bit immediate
    subs  r1, #0xFF
    tkeep r1, r1
    expect 0, 0, FZ|FC

    @ ---- ALU operations ----
    ldr   r0, =0xF0F0F0F0
    ldr   r1, =0x0F0F0F0F
    tcase FC|FV                             @ 14 ANDS keeps C and V
    ands  r0, r1
    tkeep r0, r1
    expect 0, 0x0F0F0F0F, FZ|FC|FV
    ldr   r0, =0xFFFF0000
    ldr   r1, =0x0000FFFF
    tcase 0                                 @ 15 EORS
    eors  r0, r1
    tkeep r0, r1
    expect 0xFFFFFFFF, 0x0000FFFF, FN
    ldr   r0, =0x80000001
    mov   r1, #0x100
    tcase FC                                @ 16 LSLS by 0 (0x100): value and C kept
    lsls  r0, r1
    tkeep r0, r1
    expect 0x80000001, 0x100, FN|FC
    mov   r0, #1
    mov   r1, #32
    tcase 0                                 @ 17 LSLS by 32: C = bit 0
    lsls  r0, r1
    tkeep r0, r1
    expect 0, 32, FZ|FC
    mov   r0, #1
    mov   r1, #33
    tcase FC                                @ 18 LSLS by 33: C clear
    lsls  r0, r1
    tkeep r0, r1
    expect 0, 33, FZ
    mov   r0, #0x80000000
    mov   r1, #32
    tcase 0                                 @ 19 LSRS by 32: C = bit 31
    lsrs  r0, r1
    tkeep r0, r1
    expect 0, 32, FZ|FC
    mvn   r0, #0
    mov   r1, #33
    tcase FC                                @ 20 LSRS by 33
    lsrs  r0, r1
    tkeep r0, r1
    expect 0, 33, FZ
    mov   r0, #0x80000000
    mov   r1, #32
    tcase 0                                 @ 21 ASRS by 32
    asrs  r0, r1
    tkeep r0, r1
    expect 0xFFFFFFFF, 32, FN|FC
    ldr   r0, =0x7FFFFFFF
    mov   r1, #0xFF
    tcase FC                                @ 22 ASRS by 255 of a positive value
    asrs  r0, r1
    tkeep r0, r1
    expect 0, 0xFF, FZ
    ldr   r0, =0x80000001
    mov   r1, #32
    tcase 0                                 @ 23 RORS by 32: value kept, C = bit 31
    rors  r0, r1
    tkeep r0, r1
    expect 0x80000001, 32, FN|FC
    mov   r0, #0x1F
    mov   r1, #4
    tcase 0                                 @ 24 RORS by 4
    rors  r0, r1
    tkeep r0, r1
    expect 0xF0000001, 4, FN|FC
    mov   r0, #0x80000000
    mov   r1, #0x100
    tcase 0                                 @ 25 RORS by 0 (0x100): C kept clear
    rors  r0, r1
    tkeep r0, r1
    expect 0x80000000, 0x100, FN
    mvn   r0, #0
    mov   r1, #0
    tcase FC                                @ 26 ADCS with carry in
    adcs  r0, r1
    tkeep r0, r1
    expect 0, 0, FZ|FC
    mov   r0, #5
    mov   r1, #3
    tcase 0                                 @ 27 SBCS with borrow in
    sbcs  r0, r1
    tkeep r0, r1
    expect 1, 3, FC
    mov   r0, #0x80000000
    mov   r1, #0x80000000
    tcase FV                                @ 28 TST keeps C and V
    tst   r0, r1
    tkeep r0, r1
    expect 0x80000000, 0x80000000, FN|FV
    mov   r1, #0x80000000
    tcase 0                                 @ 29 NEGS of INT_MIN
    negs  r0, r1
    tkeep r0, r1
    expect 0x80000000, 0x80000000, FN|FV
    mov   r1, #0
    tcase 0                                 @ 30 NEGS of 0
    negs  r0, r1
    tkeep r0, r1
    expect 0, 0, FZ|FC
    mov   r0, #1
    mov   r1, #2
    tcase FC                                @ 31 CMP of registers
    cmp   r0, r1
    tkeep r0, r1
    expect 1, 2, FN
    mov   r0, #0x80000000
    mov   r1, #0x80000000
    tcase 0                                 @ 32 CMN
    cmn   r0, r1
    tkeep r0, r1
    expect 0x80000000, 0x80000000, FZ|FC|FV
    mov   r0, #0
    mov   r1, #0
    tcase FN                                @ 33 ORRS to zero
    orrs  r0, r1
    tkeep r0, r1
    expect 0, 0, FZ
    mov   r0, #0x10000
    mov   r1, #0x10000
    tcase FC|FV                             @ 34 MULS sets N and Z only
    muls  r0, r1, r0
    tkeep r0, r1
    expect 0, 0x10000, FZ|FC|FV
    mov   r0, #0xFF
    mov   r1, #0x0F
    tcase 0                                 @ 35 BICS
    bics  r0, r1
    tkeep r0, r1
    expect 0xF0, 0x0F, 0
    mov   r0, #5
    mov   r1, #0
    tcase FC                                @ 36 MVNS
    mvns  r0, r1
    tkeep r0, r1
    expect 0xFFFFFFFF, 0, FN|FC
    pool

    @ ---- hi registers and the PC ----
    mov   r1, #0x88
    mov   r2, #0x11
    tcase FZ|FC                             @ 37 hi-register MOV and ADD leave the flags
    mov   r8, r1
    add   r8, r2
    mov   r0, r8
    tkeep r0, r2
    expect 0x99, 0x11, FZ|FC
    mov   r8, #0x80000000
    mov   r1, #1
    tcase 0                                 @ 38 hi-register CMP sets them
    cmp   r8, r1
    mov   r0, r8
    tkeep r0, r1
    expect 0x80000000, 1, FC|FV
    mov   r2, #0
    tcase 0                                 @ 39 MOV and ADD from the PC read +4
1:  mov   r0, pc
    add   r2, pc
    tarm
    adr   r3, 1b
    sub   r0, r0, r3
    sub   r2, r2, r3
    keep  r0, r2
    expect 4, 2 + 4, 0
    adr   r1, 3f
    tcase 0                                 @ 40 BX to ARM state
    movs  r0, #1
    bx    r1
    movs  r0, #2
    .balign 4
    .arm
3:  add   r0, r0, #0x54
    keep  r0, r0
    expect 0x55, 0x55, 0
    tcase FN                                @ 41 BX PC from an odd halfword
    .balign 4
    movs  r0, #9
    bx    pc
    .arm
    add   r0, r0, #1
    keep  r0, r0
    expect 10, 10, 0
    tcase 0                                 @ 42 ADD to the PC stays in Thumb state
    movs  r0, #1
    movs  r1, #2
    add   pc, r1
    movs  r0, #2
    movs  r0, #3
    adds  r0, #0x10
    tkeep r0, r1
    expect 0x11, 2, 0
    adr   r1, 4f
    tcase FC                                @ 43 MOV to the PC stays in Thumb state
    movs  r0, #1
    mov   pc, r1
    movs  r0, #2
4:  adds  r0, #0x20
    tkeep r0, r0
    expect 0x21, 0x21, 0
    pool

    @ ---- loads and stores ----
    tcase 0                                 @ 44 PC-relative LDR at both alignments
    .balign 4
    ldr   r0, 1f
    ldr   r1, 1f
    b     2f
    .balign 4
1:  .word 0xA5A5F00F
2:  tkeep r0, r1
    expect 0xA5A5F00F, 0xA5A5F00F, 0
    ldr   r2, =0x8180FF7F
    mov   r6, #4
    mov   r7, #5
    tcase 0                                 @ 45 STR, LDRSB, LDRB with a register offset
    str   r2, [r5, r6]
    ldrsb r0, [r5, r7]
    ldrb  r1, [r5, r6]
    tkeep r0, r1
    expect 0xFFFFFFFF, 0x7F, 0
    mov   r6, #6
    tcase 0                                 @ 46 LDRH, LDRSH with a register offset
    ldrh  r0, [r5, r6]
    ldrsh r1, [r5, r6]
    tkeep r0, r1
    expect 0x8180, 0xFFFF8180, 0
    mov   r0, #0
    str   r0, [r5, #8]
    str   r0, [r5, #12]
    mov   r6, #12
    mov   r7, #9
    tcase 0                                 @ 47 STRH (odd: aligned) and STRB with a register offset
    strh  r2, [r5, r7]
    strb  r2, [r5, r6]
    movs  r3, #8
    ldr   r0, [r5, r3]
    ldr   r1, [r5, #12]
    tkeep r0, r1
    expect 0x0000FF7F, 0x7F, 0
    ldr   r0, =0x44332211
    str   r0, [r5]
    mov   r6, #1
    mov   r7, #3
    tcase 0                                 @ 48 LDR rotates an unaligned word
    ldr   r0, [r5, r6]
    ldr   r1, [r5, r7]
    tkeep r0, r1
    expect 0x11443322, 0x33221144, 0
    ldr   r0, =0x8001
    str   r0, [r5]
    mov   r6, #1
    tcase 0                                 @ 49 LDRH and LDRSH at an odd address
    ldrh  r0, [r5, r6]
    ldrsh r1, [r5, r6]
    tkeep r0, r1
#if ARM9
    expect 0x8001, 0xFFFF8001, 0            @ the aligned halfword
#else
    expect 0x01000080, 0xFFFFFF80, 0        @ rotated; the signed byte
#endif
    ldr   r2, =0x12345678
    tcase 0                                 @ 50 STR, LDRB, LDRH with immediate offsets
    str   r2, [r5, #4]
    ldrb  r0, [r5, #7]
    ldrh  r1, [r5, #6]
    tkeep r0, r1
    expect 0x12, 0x1234, 0
    mov   r0, #0
    str   r0, [r5, #28]
    str   r0, [r5, #60]
    tcase 0                                 @ 51 STRB and STRH at the largest immediate offsets
    strb  r2, [r5, #31]
    strh  r2, [r5, #62]
    ldr   r0, [r5, #28]
    ldr   r1, [r5, #60]
    tkeep r0, r1
    expect 0x78000000, 0x56780000, 0
    mov   r7, sp
    tcase 0                                 @ 52 SP-relative STR and LDR, ADD from SP
    sub   sp, #8
    str   r2, [sp, #4]
    ldr   r0, [sp, #4]
    add   r1, sp, #4
    add   sp, #8
    tarm
    sub   r1, r1, sp
    sub   r3, sp, r7
    orr   r1, r1, r3
    keep  r0, r1
    expect 0x12345678, 0xFFFFFFFC, 0
    tcase 0                                 @ 53 ADD to the PC (word-aligned) at both alignments
    .balign 4
1:  add   r0, pc, #4
    add   r1, pc, #4
    tarm
    adr   r3, 1b
    sub   r0, r0, r3
    sub   r1, r1, r3
    keep  r0, r1
    expect 8, 8, 0
    tcase 0                                 @ 54 SP adjusted by 508 both ways
    mov   r0, sp
    sub   sp, #508
    mov   r1, sp
    add   sp, #508
    mov   r2, sp
    tarm
    sub   r0, r0, r1
    sub   r2, r2, sp
    keep  r0, r2
    expect 508, 0, 0
    pool

    @ ---- push, pop and the multiple transfers ----
    mov   r1, #1
    mov   r2, #2
    mov   r7, lr
    tcase 0                                 @ 55 PUSH with LR, POP
    push  {r1, r2, lr}
    pop   {r3, r4, r6}
    tarm
    add   r0, r3, r4, lsl #8
    sub   r6, r6, r7
    keep  r0, r6
    expect 0x201, 0, 0
    tcase 0                                 @ 56 a Thumb call that returns by POP {PC}
    movs  r0, #21
    bl    t_double
    tkeep r0, r0
    expect 42, 42, 0
#if ARM9
    adr   r1, 3f                            @ even: the ARM9 goes to ARM state
#else
    adr   r1, 4f                            @ the ARM7 stays in Thumb state
#endif
    tcase 0                                 @ 57 POP {PC} of an even address
    push  {r1}
    movs  r0, #1
    pop   {pc}
    movs  r0, #2
4:  adds  r0, #0x10
    tarm
    b     5f
    .arm
3:  add   r0, r0, #0x10
5:  keep  r0, r0
    expect 0x11, 0x11, 0
    mov   r1, r5
    mov   r2, #2
    mov   r3, #3
    tcase 0                                 @ 58 STMIA and LDMIA with writeback
    stmia r1!, {r2, r3}
    subs  r1, #8
    ldmia r1!, {r6, r7}
    tarm
    add   r0, r6, r7, lsl #8
    sub   r1, r1, r5
    keep  r0, r1
    expect 0x302, 8, FC
    mov   r0, #0
    mov   r1, r5
    tcase 0                                 @ 59 STMIA with the base listed but not lowest
    .inst.n 0xC103                           @ stmia r1!, {r0, r1}
    tarm
    ldr   r0, [r5, #4]
    sub   r0, r0, r5
    sub   r1, r1, r5
    keep  r0, r1
#if ARM9
    expect 0, 8, 0                          @ the old base
#else
    expect 8, 8, 0                          @ the written-back base
#endif
    mov   r1, r5
    mov   r2, #0
    tcase 0                                 @ 60 STMIA with the base lowest: the old base
    .inst.n 0xC106                           @ stmia r1!, {r1, r2}
    tarm
    ldr   r0, [r5]
    sub   r0, r0, r5
    sub   r1, r1, r5
    keep  r0, r1
    expect 0, 8, 0
    ldr   r1, =0xAAAA0000
    ldr   r2, =0xBBBB0000
    stmia r5, {r1, r2}
    mov   r1, r5
    tcase 0                                 @ 61 LDMIA with the base listed: no writeback
    .inst.n 0xC903                           @ ldmia r1!, {r0, r1}
    tkeep r0, r1
    expect 0xAAAA0000, 0xBBBB0000, 0
    mov   r0, r5
    tcase 0                                 @ 62 the same with the base lowest
    .inst.n 0xC803                           @ ldmia r0!, {r0, r1}
    tkeep r0, r1
    expect 0xAAAA0000, 0xBBBB0000, 0
    pool

    @ ---- branches ----
    mov   r0, #0
    str   r0, [r5]
    str   r0, [r5, #4]
    str   r0, [r5, #8]
    str   r0, [r5, #12]
    mov   r6, #1
    tcase FN|FC                             @ 63 conditional branches 0 to 7, N and C set
    tb    eq, 0
    tb    ne, 1
    tb    cs, 2
    tb    cc, 3
    tb    mi, 4
    tb    pl, 5
    tb    vs, 6
    tb    vc, 7
    tarm
    ldr   r0, [r5]
    ldr   r1, [r5, #4]
    keep  r0, r1
    expect 0x00010100, 0x01000001, FN|FC
    tcase FN|FC                             @ 64 conditional branches 8 to 13, N and C set
    tb    hi, 8
    tb    ls, 9
    tb    ge, 10
    tb    lt, 11
    tb    gt, 12
    tb    le, 13
    tarm
    ldr   r0, [r5, #8]
    ldr   r1, [r5, #12]
    keep  r0, r1
    expect 0x01000001, 0x00000100, FN|FC
    mov   r0, #0
    str   r0, [r5]
    str   r0, [r5, #4]
    str   r0, [r5, #8]
    str   r0, [r5, #12]
    tcase FZ|FV                             @ 65 conditional branches 0 to 7, Z and V set
    tb    eq, 0
    tb    ne, 1
    tb    cs, 2
    tb    cc, 3
    tb    mi, 4
    tb    pl, 5
    tb    vs, 6
    tb    vc, 7
    tarm
    ldr   r0, [r5]
    ldr   r1, [r5, #4]
    keep  r0, r1
    expect 0x01000001, 0x00010100, FZ|FV
    tcase FZ|FV                             @ 66 conditional branches 8 to 13, Z and V set
    tb    hi, 8
    tb    ls, 9
    tb    ge, 10
    tb    lt, 11
    tb    gt, 12
    tb    le, 13
    tarm
    ldr   r0, [r5, #8]
    ldr   r1, [r5, #12]
    keep  r0, r1
    expect 0x01000100, 0x00000100, FZ|FV
    tcase 0                                 @ 67 a backward loop, then a forward B
    movs  r0, #0
    movs  r1, #5
1:  adds  r0, #3
    subs  r1, #1
    bne   1b
    b     2f
    movs  r0, #99
2:  tkeep r0, r1
    expect 15, 0, FZ|FC
    tcase 0                                 @ 68 BL as two halves apart
    movs  r0, #5
1:  .hword 0xF000 | (((t_inc - (1b + 4)) >> 12) & 0x7FF)
    movs  r1, #0
    .hword 0xF800 | (((t_inc - (1b + 4)) >> 1) & 0x7FF)
2:  mov   r2, lr
    tarm
    adr   r3, 2b
    sub   r2, r2, r3
    keep  r0, r2
    expect 6, 1, 0
    ldr   r0, =1000000
    tcase FN|FC                             @ 69 SWI 0x0D (Sqrt); the flags stay
    swi   0x0D
    tkeep r0, r0
    expect 1000, 1000, FN|FC
#if ARM9
    tcase 0                                 @ 70 BLX to ARM code by label
    movs  r0, #1
    blx   a_add2
    tkeep r0, r0
    expect 3, 3, 0
    ldr   r1, =a_add2
    ldr   r2, =t_inc + 1
    tcase 0                                 @ 71 BLX by register to ARM and to Thumb code
    movs  r0, #1
    blx   r1
    blx   r2
1:  mov   r3, lr
    tarm
    adr   r1, 1b
    sub   r3, r3, r1
    keep  r0, r3
    expect 4, 1, 0
#endif
    pool

    expected_close
    finish
endf main

@ r0 * 2, returning by POP {PC}
thumb_func t_double
    push  {lr}
    lsls  r0, r0, #1
    pop   {pc}
endf t_double

    .thumb
    .balign 4
@ r0 + 1 (Thumb; a plain label, so that its address has no Thumb bit in
@ the expressions above)
t_inc:
    adds  r0, #1
    bx    lr

#if ARM9
@ r0 + 2 (ARM)
arm_func a_add2
    add   r0, r0, #2
    bx    lr
endf a_add2
#endif

    .arm
    verify_routine
