@ ARM-state instruction cases, the ARM9 and the ARM7 program of the armtest
@ cartridge: data processing with every shifter form and the flag edge
@ cases, multiplies, single, halfword, doubleword and block transfers,
@ swaps, branches and interworking, conditions, status registers, modes
@ and banking, the user-bank transfers, a SWI and an interrupt taken and
@ returned from, then the ARMv5TE additions on the ARM9 (CLZ, saturating
@ arithmetic, DSP multiplies, LDRD/STRD, BLX, PLD, CP15). Where the two
@ CPUs differ (loads of the PC, odd halfword loads, the base in a block
@ transfer's list, Q) each build expects its own CPU's result. Every
@ expected word is worked out from the architecture's rules, or from the
@ DS's where the architecture leaves a choice (a stored PC and a PC read
@ with a register shift are +12, unaligned halfwords, SWP's rotation);
@ selfcheck.inc describes the records.
#include "../armtest/selfcheck.inc"

#if __ARM_ARCH >= 5
#define ARM9 1
    .equ SP_SVC, 0x03003FC0     @ the direct boot's stacks
    .equ SP_IRQ, 0x03003F80
    .equ IRQ_VECTOR, 0x03003FFC @ DTCM + 0x3FFC
    .equ IRQ_R0, 0x03004000     @ r0 the BIOS hands the handler
#else
#define ARM9 0
    .equ SP_SVC, 0x0380FFC0
    .equ SP_IRQ, 0x0380FF80
    .equ IRQ_VECTOR, 0x0380FFFC
    .equ IRQ_R0, 0x04000000
#endif
    .equ IRQ_SEEN, DATA + 0x100 @ what the interrupt handler saw
    @ interrupt and timer registers (both CPUs)
    .equ REG_TM0, 0x04000100
    .equ REG_IME, 0x04000208
    .equ REG_IE, 0x04000210
    .equ REG_IF, 0x04000214

    program_head
    expected_begin

    .section .text.main, "ax"
arm_func main
    ldr   r10, =RECORDS
    ldr   r5, =DATA

    @ ---- data processing: arithmetic flags ----
    case  0                                 @ 1 ADDS signed overflow
    ldr   r1, =0x7FFFFFFF
    mov   r2, #1
    adds  r0, r1, r2
    keep  r0, r1
    expect 0x80000000, 0x7FFFFFFF, FN|FV
    case  0                                 @ 2 ADDS carry out to zero
    mvn   r1, #0
    mov   r2, #1
    adds  r0, r1, r2
    keep  r0, r2
    expect 0, 1, FZ|FC
    case  FC|FV                             @ 3 SUBS borrow: C clear
    mov   r1, #0
    mov   r2, #1
    subs  r0, r1, r2
    keep  r0, r1
    expect 0xFFFFFFFF, 0, FN
    case  0                                 @ 4 SUBS equal
    mov   r1, #5
    subs  r0, r1, #5
    keep  r0, r1
    expect 0, 5, FZ|FC
    case  0                                 @ 5 SUBS signed overflow
    mov   r1, #0x80000000
    subs  r0, r1, #1
    keep  r0, r1
    expect 0x7FFFFFFF, 0x80000000, FC|FV
    case  FC                                @ 6 ADCS carry in to zero
    mvn   r1, #0
    mov   r2, #0
    adcs  r0, r1, r2
    keep  r0, r1
    expect 0, 0xFFFFFFFF, FZ|FC
    case  FC                                @ 7 ADCS overflow by the carry
    ldr   r1, =0x7FFFFFFF
    mov   r2, #0
    adcs  r0, r1, r2
    keep  r0, r2
    expect 0x80000000, 0, FN|FV
    case  0                                 @ 8 SBCS borrow in
    mov   r1, #5
    mov   r2, #3
    sbcs  r0, r1, r2
    keep  r0, r2
    expect 1, 3, FC
    case  0                                 @ 9 SBCS 0 - 0 - 1
    mov   r1, #0
    mov   r2, #0
    sbcs  r0, r1, r2
    keep  r0, r2
    expect 0xFFFFFFFF, 0, FN
    case  FC                                @ 10 SBCS without borrow
    mov   r1, #0x80000000
    mov   r2, #0
    sbcs  r0, r1, r2
    keep  r0, r2
    expect 0x80000000, 0, FN|FC
    case  FC                                @ 11 RSBS 0 - INT_MIN
    mov   r1, #0x80000000
    rsbs  r0, r1, #0
    keep  r0, r1
    expect 0x80000000, 0x80000000, FN|FV
    case  0                                 @ 12 RSCS with borrow in
    mov   r1, #0x0F
    rscs  r0, r1, #0x10
    keep  r0, r1
    expect 0, 0x0F, FZ|FC
    case  FZ                                @ 13 CMP -1 with 1
    mvn   r1, #0
    mov   r2, #1
    cmp   r1, r2
    keep  r1, r2
    expect 0xFFFFFFFF, 1, FN|FC
    case  0                                 @ 14 CMN: no register written
    ldr   r0, =0x12345678
    mov   r1, #0x80000000
    mov   r2, #0x80000000
    cmn   r1, r2
    keep  r0, r1
    expect 0x12345678, 0x80000000, FZ|FC|FV
    case  FV                                @ 15 TEQ: C from the shifter, V kept
    mov   r1, #2
    ldr   r2, =0x80000001
    teq   r1, r2, lsl #1
    keep  r1, r2
    expect 2, 0x80000001, FZ|FC|FV
    case  0                                 @ 16 TST with a rotated immediate: C = bit 31
    mov   r1, #0x80000000
    tst   r1, #0x80000000
    keep  r1, r1
    expect 0x80000000, 0x80000000, FN|FC
    case  FC|FV                             @ 17 MOVS of an unrotated immediate keeps C
    movs  r0, #0xFF
    keep  r0, r0
    expect 0xFF, 0xFF, FC|FV
    case  0                                 @ 18 ANDS with LSR #32
    mvn   r1, #0
    mov   r2, #0x80000000
    ands  r0, r1, r2, lsr #32
    keep  r0, r2
    expect 0, 0x80000000, FZ|FC
    case  0                                 @ 19 EORS with ASR #32
    ldr   r1, =0x0F0F0F0F
    mov   r2, #0x80000000
    eors  r0, r1, r2, asr #32
    keep  r0, r1
    expect 0xF0F0F0F0, 0x0F0F0F0F, FN|FC
    case  FC                                @ 20 ORRS with RRX
    mov   r1, #0x10
    mov   r2, #2
    orrs  r0, r1, r2, rrx
    keep  r0, r2
    expect 0x80000011, 2, FN
    case  0                                 @ 21 BICS with ROR #4
    mvn   r1, #0
    mov   r2, #0x0F
    bics  r0, r1, r2, ror #4
    keep  r0, r2
    expect 0x0FFFFFFF, 0x0F, FC
    case  FC                                @ 22 MVNS keeps C
    mov   r1, #0
    mvns  r0, r1
    keep  r0, r1
    expect 0xFFFFFFFF, 0, FN|FC
    pool

    @ ---- shifts by an immediate ----
    case  FC                                @ 23 LSL #0 keeps C
    mov   r1, #0x80000000
    movs  r0, r1, lsl #0
    keep  r0, r1
    expect 0x80000000, 0x80000000, FN|FC
    case  0                                 @ 24 LSL #1
    ldr   r1, =0x80000001
    movs  r0, r1, lsl #1
    keep  r0, r1
    expect 2, 0x80000001, FC
    case  0                                 @ 25 LSR #1 to zero
    mov   r1, #1
    movs  r0, r1, lsr #1
    keep  r0, r1
    expect 0, 1, FZ|FC
    case  0                                 @ 26 ASR #31
    mov   r1, #0x40000000
    movs  r0, r1, asr #31
    keep  r0, r1
    expect 0, 0x40000000, FZ|FC
    case  0                                 @ 27 ASR #32 (encoded as 0)
    mov   r1, #0x80000000
    movs  r0, r1, asr #32
    keep  r0, r1
    expect 0xFFFFFFFF, 0x80000000, FN|FC
    case  FC                                @ 28 RRX (ROR #0)
    mov   r1, #1
    movs  r0, r1, rrx
    keep  r0, r1
    expect 0x80000000, 1, FN|FC
    case  0                                 @ 29 ROR #4
    mov   r1, #0x0F
    movs  r0, r1, ror #4
    keep  r0, r1
    expect 0xF0000000, 0x0F, FN|FC

    @ ---- shifts by a register (its low byte) ----
    case  FC                                @ 30 LSL by 0 (0x100): value and C kept
    mov   r1, #0x80000000
    mov   r2, #0x100
    movs  r0, r1, lsl r2
    keep  r0, r2
    expect 0x80000000, 0x100, FN|FC
    case  0                                 @ 31 LSL by 32: C = bit 0
    mov   r1, #1
    mov   r2, #32
    movs  r0, r1, lsl r2
    keep  r0, r1
    expect 0, 1, FZ|FC
    case  FC                                @ 32 LSL by 33: C clear
    mov   r1, #1
    mov   r2, #33
    movs  r0, r1, lsl r2
    keep  r0, r1
    expect 0, 1, FZ
    case  0                                 @ 33 LSR by 32: C = bit 31
    mov   r1, #0x80000000
    mov   r2, #32
    movs  r0, r1, lsr r2
    keep  r0, r1
    expect 0, 0x80000000, FZ|FC
    case  FC                                @ 34 LSR by 33
    mvn   r1, #0
    mov   r2, #33
    movs  r0, r1, lsr r2
    keep  r0, r1
    expect 0, 0xFFFFFFFF, FZ
    case  FC                                @ 35 LSR by 31
    mov   r1, #0x80000000
    mov   r2, #31
    movs  r0, r1, lsr r2
    keep  r0, r1
    expect 1, 0x80000000, 0
    case  0                                 @ 36 ASR by 32
    mov   r1, #0x80000000
    mov   r2, #32
    movs  r0, r1, asr r2
    keep  r0, r1
    expect 0xFFFFFFFF, 0x80000000, FN|FC
    case  FC                                @ 37 ASR by 200 of a positive value
    mov   r1, #0x40000000
    mov   r2, #200
    movs  r0, r1, asr r2
    keep  r0, r1
    expect 0, 0x40000000, FZ
    case  0                                 @ 38 ROR by 32: value kept, C = bit 31
    ldr   r1, =0x80000001
    mov   r2, #32
    movs  r0, r1, ror r2
    keep  r0, r1
    expect 0x80000001, 0x80000001, FN|FC
    case  0                                 @ 39 ROR by 36 acts as 4
    mov   r1, #0x0F
    mov   r2, #36
    movs  r0, r1, ror r2
    keep  r0, r2
    expect 0xF0000000, 36, FN|FC
    case  FC                                @ 40 ADDS with a register shift by 0x120 (low byte 0x20)
    mov   r1, #3
    mov   r2, #1
    mov   r3, #0x120
    adds  r0, r1, r2, lsl r3
    keep  r0, r3
    expect 3, 0x120, 0

    @ ---- reading and storing the PC ----
    case  0                                 @ 41 the PC reads +8, +12 with a register shift
    mov   r3, #0
    mov   r4, #0
1:  add   r0, pc, #0
    .word 0xE08F1413                        @ add r1, pc, r3, lsl r4
    adr   r2, 1b
    sub   r0, r0, r2
    sub   r1, r1, r2
    keep  r0, r1
    expect 8, 4 + 12, 0
    case  0                                 @ 42 STR and STM of the PC store +12
    add   r6, r5, #8
1:  str   pc, [r5]
    stmia r6, {pc}
    adr   r2, 1b
    ldr   r0, [r5]
    ldr   r1, [r6]
    sub   r0, r0, r2
    sub   r1, r1, r2
    keep  r0, r1
    expect 12, 4 + 12, 0
    pool

    @ ---- multiplies ----
    case  FC|FV                             @ 43 MULS sets N and Z only
    mov   r1, #0x10000
    mov   r2, #0x10000
    muls  r0, r1, r2
    keep  r0, r1
    expect 0, 0x10000, FZ|FC|FV
    case  0                                 @ 44 MLA, MLAS negative
    mov   r1, #3
    mov   r2, #4
    mov   r3, #5
    mla   r0, r1, r2, r3
    mvn   r1, #0
    mov   r2, #2
    mov   r3, #1
    mlas  r4, r1, r2, r3
    keep  r0, r4
    expect 17, 0xFFFFFFFF, FN
    case  FV                                @ 45 UMULLS
    mvn   r2, #0
    mvn   r3, #0
    umulls r0, r1, r2, r3
    keep  r0, r1
    expect 1, 0xFFFFFFFE, FN|FV
    case  0                                 @ 46 SMULLS of a negative product
    mvn   r2, #1
    mov   r3, #3
    smulls r0, r1, r2, r3
    keep  r0, r1
    expect 0xFFFFFFFA, 0xFFFFFFFF, FN
    case  0                                 @ 47 UMLAL carries into the high word
    mvn   r0, #0
    mov   r1, #0
    mov   r2, #1
    mov   r3, #1
    umlal r0, r1, r2, r3
    keep  r0, r1
    expect 0, 1, 0
    case  FC                                @ 48 SMLALS to zero
    mov   r0, #6
    mov   r1, #0
    mvn   r2, #1
    mov   r3, #3
    smlals r0, r1, r2, r3
    keep  r0, r1
    expect 0, 0, FZ|FC

    @ ---- single transfers ----
    case  0                                 @ 49 LDR rotates an unaligned word
    ldr   r1, =0x44332211
    str   r1, [r5]
    ldr   r0, [r5, #1]
    ldr   r1, [r5, #2]
    keep  r0, r1
    expect 0x11443322, 0x22114433, 0
    case  0                                 @ 50 LDR at +3, LDRB
    ldr   r0, [r5, #3]
    ldrb  r1, [r5, #3]
    keep  r0, r1
    expect 0x33221144, 0x44, 0
    case  0                                 @ 51 STRB, LDRSB
    ldr   r1, =0x1FF80
    strb  r1, [r5, #1]
    ldrsb r0, [r5, #1]
    ldr   r1, [r5]
    keep  r0, r1
    expect 0xFFFFFF80, 0x44338011, 0
    case  0                                 @ 52 STRH, LDRH, LDRSH
    ldr   r1, =0x12348001
    strh  r1, [r5, #2]
    ldrh  r0, [r5, #2]
    ldrsh r1, [r5, #2]
    keep  r0, r1
    expect 0x8001, 0xFFFF8001, 0
    case  0                                 @ 53 STRH to an odd address stores the aligned halfword
    mov   r0, #0
    str   r0, [r5]
    ldr   r1, =0xABCD
    strh  r1, [r5, #1]
    ldr   r0, [r5]
    keep  r0, r1
    expect 0xABCD, 0xABCD, 0
    case  0                                 @ 54 LDRH and LDRSH at an odd address
    ldr   r1, =0x8001
    str   r1, [r5]
    ldrh  r0, [r5, #1]
    ldrsh r1, [r5, #1]
    keep  r0, r1
#if ARM9
    expect 0x8001, 0xFFFF8001, 0            @ the aligned halfword
#else
    expect 0x01000080, 0xFFFFFF80, 0        @ rotated; the signed byte
#endif
    case  0                                 @ 55 pre-indexed with writeback
    ldr   r1, =0x5555AAAA
    str   r1, [r5, #4]
    mov   r1, r5
    ldr   r0, [r1, #4]!
    sub   r1, r1, r5
    keep  r0, r1
    expect 0x5555AAAA, 4, 0
    case  0                                 @ 56 post-indexed, negative offset
    ldr   r1, =0x01020304
    str   r1, [r5]
    mov   r1, r5
    ldr   r0, [r1], #-4
    sub   r1, r1, r5
    keep  r0, r1
    expect 0x01020304, 0xFFFFFFFC, 0
    case  0                                 @ 57 scaled register offsets, subtracted too
    mov   r2, #1
    add   r6, r5, #8
    ldr   r0, [r5, r2, lsl #2]
    ldr   r1, [r6, -r2, lsl #3]
    keep  r0, r1
    expect 0x5555AAAA, 0x01020304, 0
    case  0                                 @ 58 LDR into the base with writeback: the loaded value
    ldr   r1, =0xCAFE0000
    str   r1, [r5, #4]
    mov   r1, r5
    .word 0xE5B11004                        @ ldr r1, [r1, #4]!
    keep  r1, r1
    expect 0xCAFE0000, 0xCAFE0000, 0
    case  0                                 @ 59 STR of the base with writeback stores the old base
    mov   r1, r5
    .word 0xE5A11004                        @ str r1, [r1, #4]!
    ldr   r0, [r5, #4]
    sub   r0, r0, r5
    sub   r1, r1, r5
    keep  r0, r1
    expect 0, 4, 0
    case  0                                 @ 60 LDRT, STRBT act as LDR, STRB
    ldr   r1, =0x99887766
    str   r1, [r5]
    mov   r1, r5
    ldrt  r0, [r1], #4
    mov   r2, #0x11
    mov   r3, r5
    strbt r2, [r3], #1
    ldr   r2, [r5]
    sub   r1, r1, r5
    keep  r0, r2
    expect 0x99887766, 0x99887711, 0
    case  0                                 @ 61 SWP
    ldr   r1, =0x11111111
    str   r1, [r5]
    ldr   r2, =0x22222222
    swp   r0, r2, [r5]
    ldr   r1, [r5]
    keep  r0, r1
    expect 0x11111111, 0x22222222, 0
    case  0                                 @ 62 SWPB
    ldr   r1, =0x11111111
    str   r1, [r5]
    ldr   r2, =0x1AB
    add   r3, r5, #1
    swpb  r0, r2, [r3]
    ldr   r1, [r5]
    keep  r0, r1
    expect 0x11, 0x1111AB11, 0
    case  0                                 @ 63 SWP at an unaligned address rotates the old word
    ldr   r1, =0x44332211
    str   r1, [r5]
    ldr   r2, =0xA0B0C0D0
    add   r3, r5, #1
    swp   r0, r2, [r3]
    ldr   r1, [r5]
    keep  r0, r1
    expect 0x11443322, 0xA0B0C0D0, 0
    pool

    @ ---- block transfers ----
    case  0                                 @ 64 STMIA with writeback, LDMDB back
    mov   r1, r5
    mov   r2, #2
    mov   r3, #3
    mov   r4, #4
    stmia r1!, {r2, r3, r4}
    ldmdb r1, {r6, r7}
    sub   r1, r1, r5
    add   r0, r6, r7, lsl #4
    keep  r0, r1
    expect 0x43, 12, 0
    case  0                                 @ 65 STMDB with writeback, LDMIB
    add   r1, r5, #8
    mov   r2, #0x22
    mov   r3, #0x33
    stmdb r1!, {r2, r3}
    sub   r6, r5, #4
    ldmib r6, {r7, r8}
    sub   r1, r1, r5
    add   r0, r7, r8, lsl #8
    keep  r0, r1
    expect 0x3322, 0, 0
    case  0                                 @ 66 STMIB, LDMDA with writeback
    mov   r1, r5
    mov   r2, #0x44
    mov   r3, #0x55
    stmib r1, {r2, r3}
    add   r1, r5, #8
    ldmda r1!, {r6, r7}
    sub   r1, r1, r5
    add   r0, r6, r7, lsl #8
    keep  r0, r1
    expect 0x5544, 0, 0
    case  0                                 @ 67 STMDA
    add   r1, r5, #4
    mov   r2, #0x66
    mov   r3, #0x77
    stmda r1, {r2, r3}
    ldr   r0, [r5]
    ldr   r1, [r5, #4]
    keep  r0, r1
    expect 0x66, 0x77, 0
    case  0                                 @ 68 STM with writeback, the base listed but not lowest
    mov   r0, #0
    mov   r1, r5
    .word 0xE8A10003                        @ stmia r1!, {r0, r1}
    ldr   r0, [r5, #4]
    sub   r0, r0, r5
    sub   r1, r1, r5
    keep  r0, r1
#if ARM9
    expect 0, 8, 0                          @ the old base
#else
    expect 8, 8, 0                          @ the written-back base
#endif
    case  0                                 @ 69 STM with writeback, the base lowest: the old base
    mov   r1, r5
    mov   r2, #0
    stmia r1!, {r1, r2}
    ldr   r0, [r5]
    sub   r0, r0, r5
    sub   r1, r1, r5
    keep  r0, r1
    expect 0, 8, 0
    case  0                                 @ 70 LDM with writeback, the base listed but not highest
    ldr   r1, =0xAAAA0000
    ldr   r2, =0xBBBB0000
    stmia r5, {r1, r2}
    mov   r0, r5
    .word 0xE8B00003                        @ ldmia r0!, {r0, r1}
    sub   r0, r0, r5
    keep  r0, r1
#if ARM9
    expect 8, 0xBBBB0000, 0                 @ the written-back base
#else
    expect 0xAAAA0000 - DATA, 0xBBBB0000, 0 @ the loaded value
#endif
    case  0                                 @ 71 LDM with writeback, the base highest: the loaded value
    mov   r1, r5
    .word 0xE8B10003                        @ ldmia r1!, {r0, r1}
    keep  r0, r1
    expect 0xAAAA0000, 0xBBBB0000, 0
    case  0                                 @ 72 LDM with writeback of the base alone
    mov   r0, r5
    .word 0xE8B00001                        @ ldmia r0!, {r0}
    sub   r0, r0, r5
    keep  r0, r0
#if ARM9
    expect 4, 4, 0
#else
    expect 0xAAAA0000 - DATA, 0xAAAA0000 - DATA, 0
#endif
    case  0                                 @ 73 a push and pop through the stack
    mov   r1, #0x11
    mov   r2, #0x22
    push  {r1, r2}
    ldr   r0, [sp]
    pop   {r3, r4}
    add   r1, r3, r4, lsl #8
    keep  r0, r1
    expect 0x11, 0x2211, 0
    pool

    @ ---- branches and interworking ----
    case  0                                 @ 74 BL sets LR; a branch back and forth
    bl    2f
1:  b     3f
2:  mov   r0, lr
    bx    lr
3:  adr   r1, 1b
    sub   r0, r0, r1
    mov   r1, #0
    mov   r2, #5
4:  add   r1, r1, #3                        @ a backward loop
    subs  r2, r2, #1
    bne   4b
    keep  r0, r1
    expect 0, 15, FZ|FC
    case  0                                 @ 75 BX to Thumb and back
    adr   r2, 1f
    ldr   r1, =t_seven
    bx    r1
1:  keep  r0, r0
    expect 7, 7, 0
    case  FN                                @ 76 MOV to the PC does not interwork
    adr   r1, 1f
    mov   r0, #1
    orr   r1, r1, #1
    mov   pc, r1
    mov   r0, #2
1:  add   r0, r0, #0x10
    keep  r0, r0
    expect 0x11, 0x11, FN
    case  0                                 @ 77 LDR of the PC with an odd value
#if ARM9
    ldr   r1, =t_seven                      @ the ARM9 goes to Thumb
    adr   r2, 1f
#else
    adr   r1, 2f + 1                        @ the ARM7 stays in ARM state
#endif
    str   r1, [r5]
    mov   r0, #0
    ldr   pc, [r5]
2:  mov   r0, #7
1:  keep  r0, r0
    expect 7, 7, 0
    case  0                                 @ 78 LDM of the PC with an odd value
#if ARM9
    ldr   r1, =t_seven
    adr   r2, 1f
#else
    adr   r1, 2f + 1
#endif
    mov   r0, #0
    str   r1, [r5, #4]
    ldmia r5, {r3, pc}
2:  mov   r0, #7
1:  keep  r0, r0
    expect 7, 7, 0
    case  0                                 @ 79 a load of the PC from the stack
    adr   r1, 1f
    push  {r1}
    mov   r0, #3
    pop   {pc}
    mov   r0, #4
1:  keep  r0, r0
    expect 3, 3, 0

    @ ---- conditions ----
    case  FN|FC                             @ 80 the fifteen conditions with N and C set
    mov   r0, #0
    orreq r0, r0, #1 << 0
    orrne r0, r0, #1 << 1
    orrcs r0, r0, #1 << 2
    orrcc r0, r0, #1 << 3
    orrmi r0, r0, #1 << 4
    orrpl r0, r0, #1 << 5
    orrvs r0, r0, #1 << 6
    orrvc r0, r0, #1 << 7
    orrhi r0, r0, #1 << 8
    orrls r0, r0, #1 << 9
    orrge r0, r0, #1 << 10
    orrlt r0, r0, #1 << 11
    orrgt r0, r0, #1 << 12
    orrle r0, r0, #1 << 13
    orral r0, r0, #1 << 14
    keep  r0, r0
    expect 0x6996, 0x6996, FN|FC
    case  FZ|FV                             @ 81 the same with Z and V set
    mov   r0, #0
    orreq r0, r0, #1 << 0
    orrne r0, r0, #1 << 1
    orrcs r0, r0, #1 << 2
    orrcc r0, r0, #1 << 3
    orrmi r0, r0, #1 << 4
    orrpl r0, r0, #1 << 5
    orrvs r0, r0, #1 << 6
    orrvc r0, r0, #1 << 7
    orrhi r0, r0, #1 << 8
    orrls r0, r0, #1 << 9
    orrge r0, r0, #1 << 10
    orrlt r0, r0, #1 << 11
    orrgt r0, r0, #1 << 12
    orrle r0, r0, #1 << 13
    orral r0, r0, #1 << 14
    keep  r0, r0
    expect 0x6A69, 0x6A69, FZ|FV
    case  FN|FV                             @ 82 GE and GT with N = V, a failed SUBS changes nothing
    mov   r0, #0
    orrge r0, r0, #1
    orrgt r0, r0, #2
    subslt r0, r0, #3
    keep  r0, r0
    expect 3, 3, FN|FV
    pool

    @ ---- status registers, modes and banks ----
    case  0                                 @ 83 MSR of the flags field
    msr   cpsr_f, #0xF8000000
    mrs   r0, cpsr
    and   r0, r0, #0xF8000000
    keep  r0, r0
#if ARM9
    expect 0xF8000000, 0xF8000000, FN|FZ|FC|FV|FQ
#else
    expect 0xF0000000, 0xF0000000, FN|FZ|FC|FV    @ no Q on the ARM7
#endif
    case  0                                 @ 84 MSR from a register, MRS
    mov   r1, #0x50000000
    msr   cpsr_f, r1
    mrs   r0, cpsr
    keep_cpsr r0, r1
    expect 0x500000DF, 0x50000000, 0x500000DF
    case  0                                 @ 85 an immediate MSR with no field changes nothing
    msr   cpsr_f, #FZ
    .word 0xE320F0FF                        @ msr cpsr_<none>, #0xFF
    keep_cpsr r0, r0
    expect 0x500000DF, 0x500000DF, 0x400000DF
    case  0                                 @ 86 a mode switch banks r13; the Supervisor stack of the boot
    mov   r7, sp
    msr   cpsr_c, #0xD3
    mov   r0, sp
    mrs   r1, cpsr
    msr   cpsr_c, #0xDF
    sub   r2, sp, r7
    orr   r1, r1, r2
    keep_cpsr r0, r1
    expect SP_SVC, 0xD3, 0xDF
    case  FC                                @ 87 r13 of IRQ mode survives a round trip
    mov   r7, sp
    msr   cpsr_c, #0xD2
    mov   r8, sp
    ldr   sp, =0x12345678
    msr   cpsr_c, #0xDF
    mov   r1, sp
    msr   cpsr_c, #0xD2
    mov   r0, sp
    mov   sp, r8
    msr   cpsr_c, #0xDF
    sub   r1, r1, r7
    ldr   r2, =SP_IRQ
    sub   r2, r8, r2
    orr   r1, r1, r2
    keep  r0, r1
    expect 0x12345678, 0, FC
    case  0                                 @ 88 FIQ mode banks r8 to r12
    mov   r8, #0x88
    mov   r9, #0x99
    msr   cpsr_c, #0xD1
    mov   r8, #0x11
    mov   r9, #0x22
    msr   cpsr_c, #0xDF
    mov   r1, r8
    add   r1, r1, r9, lsl #8
    msr   cpsr_c, #0xD1
    mov   r0, r8
    add   r0, r0, r9, lsl #8
    msr   cpsr_c, #0xDF
    keep  r0, r1
    expect 0x2211, 0x9988, 0
    case  0                                 @ 89 SPSR of IRQ mode: all fields, then the flags field
    ldr   r1, =0xF00000D3
    msr   cpsr_c, #0xD2
    msr   spsr_fsxc, r1
    mrs   r0, spsr
    msr   spsr_f, #0x50000000
    mrs   r1, spsr
    msr   cpsr_c, #0xDF
    keep  r0, r1
    expect 0xF00000D3, 0x500000D3, 0
    case  FZ|FC                             @ 90 no SPSR: MRS SPSR reads the CPSR, MSR SPSR does nothing
    mvn   r1, #0
    msr   spsr_fsxc, r1
    mrs   r0, spsr
    msr   cpsr_c, #0xD2
    mrs   r1, spsr
    msr   cpsr_c, #0xDF
    keep  r0, r1
    expect 0x600000DF, 0x500000D3, FZ|FC
    case  0                                 @ 91 STM and LDM of the user bank (^) from IRQ mode
    mov   r7, sp
    mov   r8, lr
    ldr   r1, =0x13131313
    ldr   r2, =0x14141414
    add   r3, r5, #8
    stmia r3, {r1, r2}
    msr   cpsr_c, #0xD2
    mov   r4, sp
    stmia r5, {r13, r14}^
    ldmia r3, {r13, r14}^
    sub   r4, sp, r4                        @ IRQ r13 untouched
    msr   cpsr_c, #0xDF
    mov   r0, sp
    mov   r1, lr
    mov   sp, r7
    mov   lr, r8
    ldr   r2, [r5]
    sub   r2, r2, r7
    ldr   r3, [r5, #4]
    sub   r3, r3, r8
    orr   r2, r2, r3
    orr   r2, r2, r4
    eor   r0, r0, r1
    keep  r0, r2
    expect 0x13131313 ^ 0x14141414, 0, 0
    case  0                                 @ 92 STM and LDM of the user bank from FIQ mode
    mov   r8, #0x18
    mov   r9, #0x19
    ldr   r1, =0x28
    str   r1, [r5, #8]
    msr   cpsr_c, #0xD1
    mov   r8, #0x81
    stmia r5, {r8, r9}^
    add   r3, r5, #8
    ldmia r3, {r9}^
    mov   r0, r8
    msr   cpsr_c, #0xDF
    ldr   r1, [r5]
    ldr   r2, [r5, #4]
    add   r1, r1, r2, lsl #8
    add   r1, r1, r9, lsl #16
    keep  r0, r1
    expect 0x81, 0x281918, 0
    pool

    @ ---- SWI ----
    case  FN|FC                             @ 93 SWI 0x09 (Div) and 0x0D (Sqrt); the flags stay
    mvn   r0, #6
    mov   r1, #2
    swi   0x090000
    add   r4, r0, r1, lsl #8
    add   r4, r4, r3, lsl #16
    ldr   r0, =1000000
    swi   0x0D0000
    keep  r0, r4
    expect 1000, (0xFFFFFFFD + 0xFFFFFF00 + 0x30000) & 0xFFFFFFFF, FN|FC

    @ ---- an interrupt: entry into IRQ mode and the return ----
    case  0                                 @ 94 a timer interrupt taken when MSR clears I
    ldr   r1, =IRQ_VECTOR
    ldr   r2, =irq_handler
    str   r2, [r1]
    ldr   r1, =IRQ_SEEN
    mov   r2, #0
    str   r2, [r1, #12]
    ldr   r1, =REG_IE
    mov   r2, #8                            @ timer 0
    str   r2, [r1]
    ldr   r1, =REG_IME
    mov   r2, #1
    str   r2, [r1]
    ldr   r1, =REG_TM0
    ldr   r2, =0x00C0FF00                   @ reload FF00, IRQ, start
    str   r2, [r1]
    ldr   r1, =REG_IF
1:  ldr   r2, [r1]                          @ wait, masked, until it is pending
    tst   r2, #8
    beq   1b
    msr   cpsr_f, #FV
    msr   cpsr_c, #0x5F                     @ I clear: taken before the next instruction
    mrs   r6, cpsr
    ldr   r1, =IRQ_SEEN
    ldr   r2, [r1, #12]
    msr   cpsr_c, #0xDF
    ldr   r1, =REG_IME
    mov   r3, #0
    str   r3, [r1]
    keep_cpsr r6, r2                        @ r2: r13 as the handler saw it
    expect 0x1000005F, SP_IRQ - 24, 0x100000DF      @ the return restored V and I
    case  0                                 @ 95 the handler's CPSR and SPSR
    ldr   r1, =IRQ_SEEN
    ldmia r1, {r2, r3}
    keep  r2, r3
    expect 0x100000D2, 0x1000005F, 0
    case  0                                 @ 96 the r0 the BIOS handed the handler
    ldr   r1, =IRQ_SEEN
    ldr   r2, [r1, #8]
    keep  r2, r2
    expect IRQ_R0, IRQ_R0, 0
    pool

#if ARM9
    @ ---- ARMv5TE: CLZ ----
    case  0                                 @ 97 CLZ of 0 and of 0x00010000
    mov   r1, #0
    clz   r0, r1
    mov   r1, #0x10000
    clz   r1, r1
    keep  r0, r1
    expect 32, 15, 0
    case  0                                 @ 98 CLZ of 0x80000000 and of 1
    mov   r1, #0x80000000
    clz   r0, r1
    mov   r1, #1
    clz   r1, r1
    keep  r0, r1
    expect 0, 31, 0

    @ ---- saturating arithmetic and Q ----
    case  0                                 @ 99 QADD saturates up
    ldr   r1, =0x7FFFFFFF
    mov   r2, #1
    qadd  r0, r1, r2
    keep  r0, r2
    expect 0x7FFFFFFF, 1, FQ
    case  0                                 @ 100 QSUB saturates down
    mov   r1, #0x80000000
    mov   r2, #1
    qsub  r0, r1, r2
    keep  r0, r2
    expect 0x80000000, 1, FQ
    case  FQ                                @ 101 QADD without saturation keeps a set Q
    mov   r1, #1
    mov   r2, #2
    qadd  r0, r1, r2
    keep  r0, r2
    expect 3, 2, FQ
    case  0                                 @ 102 QADD without saturation, Q clear
    mvn   r1, #0
    mvn   r2, #0
    qadd  r0, r1, r2
    keep  r0, r2
    expect 0xFFFFFFFE, 0xFFFFFFFF, 0
    case  0                                 @ 103 QDADD: the doubling saturates
    mov   r1, #0
    mov   r2, #0x40000000
    qdadd r0, r1, r2
    keep  r0, r2
    expect 0x7FFFFFFF, 0x40000000, FQ
    case  0                                 @ 104 QDSUB: the subtraction saturates
    mov   r1, #0
    mov   r2, #0xC0000000
    qdsub r0, r1, r2
    keep  r0, r2
    expect 0x7FFFFFFF, 0xC0000000, FQ
    case  0                                 @ 105 QDSUB without saturation
    mov   r1, #100
    mov   r2, #20
    qdsub r0, r1, r2
    keep  r0, r2
    expect 60, 20, 0

    @ ---- DSP multiplies ----
    case  FC                                @ 106 SMULTB, SMULBT of -32768 halves
    mov   r1, #0x80000000
    ldr   r2, =0x00018000
    smultb r0, r1, r2
    smulbt r3, r2, r1
    keep  r0, r3
    expect 0x40000000, 0x40000000, FC
    case  0                                 @ 107 SMLABB overflow sets Q, not saturating
    ldr   r1, =0x7FFF
    ldr   r2, =0x7FFF
    ldr   r3, =0x7FFFFFFF
    smlabb r0, r1, r2, r3
    keep  r0, r1
    expect 0xBFFF0000, 0x7FFF, FQ
    case  0                                 @ 108 SMLATT without overflow
    ldr   r1, =0xFFFE0000
    ldr   r2, =0x00030000
    mov   r3, #10
    smlatt r0, r1, r2, r3
    keep  r0, r3
    expect 4, 10, 0
    case  0                                 @ 109 SMLAWB overflow sets Q
    mov   r1, #0x40000000
    mov   r2, #4
    ldr   r3, =0x7FFFFFFF
    smlawb r0, r1, r2, r3
    keep  r0, r2
    expect 0x8000FFFF, 4, FQ
    case  0                                 @ 110 SMULWT of a negative product
    mvn   r1, #0
    mov   r2, #0x20000
    smulwt r0, r1, r2
    mov   r3, #0x30000
    ldr   r4, =0xFFFF0000
    smulwb r3, r3, r4
    keep  r0, r3
    expect 0xFFFFFFFF, 0, 0
    case  0                                 @ 111 SMLALBB carries into the high word
    mvn   r0, #0
    mov   r1, #0
    mov   r2, #1
    mov   r3, #1
    smlalbb r0, r1, r2, r3
    keep  r0, r1
    expect 0, 1, 0
    case  0                                 @ 112 SMLALTB of a negative product
    mov   r0, #5
    mov   r1, #0
    ldr   r2, =0xFFFF0000
    mov   r3, #3
    smlaltb r0, r1, r2, r3
    keep  r0, r1
    expect 2, 0, 0
    pool

    @ ---- doublewords ----
    case  0                                 @ 113 STRD, LDRD with writeback
    ldr   r2, =0x0D0D0D0D
    ldr   r3, =0x0E0E0E0E
    strd  r2, r3, [r5, #8]
    mov   r1, r5
    ldrd  r6, r7, [r1, #8]!
    sub   r1, r1, r5
    eor   r0, r6, r7
    add   r0, r0, r1
    ldr   r1, [r5, #12]
    keep  r0, r1
    expect 0x03030303 + 8, 0x0E0E0E0E, 0
    case  0                                 @ 114 LDRD post-indexed by a register
    add   r1, r5, #8
    mov   r2, #8
    ldrd  r6, r7, [r1], -r2
    sub   r1, r1, r5
    keep  r7, r1
    expect 0x0E0E0E0E, 0, 0

    @ ---- BLX, PLD, CP15 ----
    case  0                                 @ 115 BLX to Thumb by label and by register
    mov   r0, #0
    blx   t_add40
1:  ldr   r1, =t_add40
    blx   r1
2:  adr   r2, 2b
    sub   r1, lr, r2
    keep  r0, r1
    expect 0x80, 0, 0
    case  0                                 @ 116 PLD changes nothing
    mov   r0, r5
    pld   [r0, #64]
    pld   [r0, -r5]
    sub   r0, r0, r5
    keep  r0, r0
    expect 0, 0, 0
    case  0                                 @ 117 MRC p15: the main ID; to r15: the flags
    mrc   p15, 0, r0, c0, c0, 0
    mrc   p15, 0, r1, c0, c0, 1
    mrc   p15, 0, pc, c0, c0, 0
    keep  r0, r1
    expect 0x41059461, 0x0F0D2112, FZ
#endif

    @ ---- block transfers with an empty list: the base moves by 0x40, the
    @ ARM7 also transfers r15 (the ARM9 nothing) ----
    case  0                                 @ 97 (ARM7), 118 (ARM9): LDM with an empty list
    mov   r2, #0
    adr   r0, 1f
    str   r0, [r5]
    mov   r1, r5
    .word 0xE8B10000                        @ ldmia r1!, {}
    b     2f
1:  mov   r2, #1                            @ reached through the loaded r15
2:  sub   r1, r1, r5
    keep  r1, r2
#if ARM9
    expect 0x40, 0, 0
#else
    expect 0x40, 1, 0
#endif
    case  0                                 @ 98 (ARM7), 119 (ARM9): STM with an empty list
    mvn   r0, #0
    str   r0, [r5]
    add   r1, r5, #0x40
.Lstm_empty:
    .word 0xE9210000                        @ stmdb r1!, {}
    ldr   r0, [r5]
    sub   r1, r1, r5
    keep  r0, r1
#if ARM9
    expect 0xFFFFFFFF, 0, 0
#else
    expect .Lstm_empty + 12, 0, 0
#endif

#if ARM9
    @ ---- TCM virtual sizes (CP15 c9,c1): mirrors inside them, and the ITCM
    @ over a DTCM placed on it ----
    case  0                                 @ 120 a 32 KiB DTCM holds the 16 KiB twice
    mrc   p15, 0, r6, c9, c1, 0
    bic   r0, r6, #0x3E
    orr   r0, r0, #0x0C                     @ 512 << 6
    mcr   p15, 0, r0, c9, c1, 0
    bic   r1, r6, #0xFF
    add   r1, r1, #0x2000
    ldr   r2, =0x7C4E0001
    str   r2, [r1]
    add   r3, r1, #0x4000
    ldr   r0, [r3]                          @ the mirror 16 KiB on
    mcr   p15, 0, r6, c9, c1, 0
    keep  r0, r2
    expect 0x7C4E0001, 0x7C4E0001, 0
    case  0                                 @ 121 the ITCM wins over a DTCM placed on it
    mrc   p15, 0, r6, c9, c1, 0
    mov   r1, #0x1000
    mov   r2, #0
    str   r2, [r1]
    mov   r0, #0x0A                         @ DTCM at 0, 16 KiB
    mcr   p15, 0, r0, c9, c1, 0
    ldr   r2, =0x17C40002
    str   r2, [r1]
    mcr   p15, 0, r6, c9, c1, 0
    ldr   r0, [r1]                          @ the ITCM took the store
    bic   r3, r6, #0xFF
    add   r3, r3, #0x1000
    ldr   r3, [r3]
    cmp   r3, r2
    moveq r3, #1
    movne r3, #0
    msr   cpsr_f, #0
    keep  r0, r3
    expect 0x17C40002, 0, 0
#endif

    @ ---- last, as nothing leaves User mode: MSR there writes the flags only ----
    case  0                                 @ last (99 on the ARM7, 122 on the ARM9)
    msr   cpsr_c, #0xD0
    ldr   r1, =0xF000001F
    msr   cpsr_fc, r1
    mrs   r0, cpsr
    keep_cpsr r0, r0
    expect 0xF00000D0, 0xF00000D0, 0xF00000D0

    expected_close
    finish
endf main

@ r0 := 7, back to r2 (Thumb)
thumb_func t_seven
    movs  r0, #7
    bx    r2
endf t_seven

#if ARM9
@ r0 += 0x40 (Thumb)
thumb_func t_add40
    adds  r0, #0x40
    bx    lr
endf t_add40
#endif

@ The interrupt handler, called by the BIOS in IRQ mode: records its CPSR,
@ SPSR, r0 and r13 at IRQ_SEEN, acknowledges timer 0 and stops it, and
@ clobbers the flags.
arm_func irq_handler
    ldr   r1, =IRQ_SEEN
    mrs   r2, cpsr
    mrs   r3, spsr
    stmia r1, {r2, r3}
    str   r0, [r1, #8]
    str   sp, [r1, #12]
    ldr   r1, =REG_TM0
    mov   r2, #0
    str   r2, [r1]
    ldr   r1, =REG_IF
    mov   r2, #8
    str   r2, [r1]
    movs  r2, #0
    bx    lr
    .ltorg
endf irq_handler

    verify_routine
