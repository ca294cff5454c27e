@ ARM9 program of the cube cartridge: a 3D scene on the upper screen.
@
@ VRAM: bank A is texture slot 0, bank B slot 1 (where the 4x4-compressed
@ texture keeps its block indices), bank E the texture palette. Six 32x32
@ face textures, one per format (A3I5, 4-colour, 16-colour, 256-colour,
@ 4x4-compressed, A5I3), and a 64x64 direct-colour backdrop.
@
@ Every frame, under a perspective projection: the backdrop far behind,
@ with the fog flag; a translucent quad with the 16-colour face's texels
@ under another palette; one wireframe triangle; the lit cube, rotating
@ from a sine table (square-on at frame 0, showing its 16-colour front
@ face only; every face within 17 frames), its faces sent as packed
@ commands by a geometry-FIFO DMA; then SWAP_BUFFERS and a VBlank wait.
@ At frame 0 the program checks itself: RAM_COUNT before the swap,
@ POS_TEST w, BOX_TEST of the cube (1) and of a box behind the camera (0),
@ VEC_TEST, the stack error after 32 pushes, GXSTAT after the swap.
@
@ While key A is held a frame has only 2,100 front-facing, unclipped
@ triangles, past the lists' limits; the program keeps RAM_COUNT and
@ DISP3DCNT of the last such frame.
@
@ Words of the program's own: OUT9 the frame number, OUT9 + 4 RAM_COUNT
@ and OUT9 + 8 DISP3DCNT of the last frame with A held.
#include "common.inc"

    .equ REG,        0x04000000
    .equ DISPSTAT,   0x004
    .equ DISP3DCNT,  0x060
    .equ DMA0SAD,    0x0B0
    .equ KEYINPUT,   0x130
    .equ IME,        0x208
    .equ IE,         0x210
    .equ IF,         0x214
    .equ VRAMCNT_A,  0x240
    .equ VRAMCNT_B,  0x241
    .equ VRAMCNT_E,  0x244
    .equ POWCNT1,    0x304
    .equ ALPHA_REF,  0x340
    .equ CLEAR_COLOR, 0x350
    .equ CLEAR_DEPTH, 0x354
    .equ FOG_COLOR,  0x358
    .equ FOG_OFFSET, 0x35C
    .equ FOG_TABLE,  0x360
    .equ VECTOR9,    0x03003FFC         @ DTCM + 0x3FFC at the boot's DTCM base

    @ geometry command ports, GXSTAT, RAM_COUNT and the results
    .equ GXFIFO,     0x400
    .equ MTX_MODE,   0x440
    .equ MTX_PUSH,   0x444
    .equ MTX_POP,    0x448
    .equ MTX_IDENTITY, 0x454
    .equ MTX_LOAD_4x4, 0x458
    .equ MTX_MULT_3x3, 0x468
    .equ MTX_TRANS,  0x470
    .equ COLOR,      0x480
    .equ TEXCOORD,   0x488
    .equ VTX_16,     0x48C
    .equ POLYGON_ATTR, 0x4A4
    .equ TEXIMAGE_PARAM, 0x4A8
    .equ PLTT_BASE,  0x4AC
    .equ DIF_AMB,    0x4C0
    .equ SPE_EMI,    0x4C4
    .equ LIGHT_VECTOR, 0x4C8
    .equ LIGHT_COLOR, 0x4CC
    .equ BEGIN_VTXS, 0x500
    .equ SWAP_BUFFERS, 0x540
    .equ BOX_TEST,   0x5C0
    .equ POS_TEST,   0x5C4
    .equ VEC_TEST,   0x5C8
    .equ GXSTAT,     0x600
    .equ RAM_COUNT,  0x604
    .equ POS_RESULT, 0x620
    .equ VEC_RESULT, 0x630

    @ geometry command numbers, for the packed lists
    .equ C_TEXCOORD, 0x22
    .equ C_VTX_16,   0x23
    .equ C_NORMAL,   0x21
    .equ C_POLYGON_ATTR, 0x29
    .equ C_TEXIMAGE_PARAM, 0x2A
    .equ C_PLTT_BASE, 0x2B
    .equ C_BEGIN_VTXS, 0x40
    .equ C_END_VTXS, 0x41

    .equ LCDC_A,     0x06800000
    .equ LCDC_B,     0x06820000
    .equ LCDC_E,     0x06880000

    @ texture slot 0 (bank A): where each texture's texels start
    .equ T_A3I5,     0x0000
    .equ T_COL4,     0x0400
    .equ T_COL16,    0x0500
    .equ T_COL256,   0x0700
    .equ T_A5I3,     0x0B00
    .equ T_DIRECT,   0x1000             @ 64x64, 8 KiB
    .equ T_4X4,      0x3000             @ its block indices at slot 1 + 0x1800
    @ texture palette (bank E), bytes
    .equ P_A3I5,     0x000
    .equ P_COL4,     0x040
    .equ P_COL16,    0x060
    .equ P_COL16_ALT, 0x080
    .equ P_COL256,   0x200
    .equ P_A5I3,     0x400
    .equ P_4X4,      0x500

    @ TEXIMAGE_PARAM: texel offset / 8, size, format
    .equ SIZE32,     2 << 20 | 2 << 23
    .equ TP_A3I5,    T_A3I5 / 8 | SIZE32 | 1 << 26
    .equ TP_COL4,    T_COL4 / 8 | SIZE32 | 2 << 26
    .equ TP_COL16,   T_COL16 / 8 | SIZE32 | 3 << 26
    .equ TP_COL256,  T_COL256 / 8 | SIZE32 | 4 << 26
    .equ TP_4X4,     T_4X4 / 8 | SIZE32 | 5 << 26
    .equ TP_A5I3,    T_A5I3 / 8 | SIZE32 | 6 << 26
    .equ TP_DIRECT,  T_DIRECT / 8 | 3 << 20 | 3 << 23 | 7 << 26

    .equ ONE,        4096               @ 1.0 in 20.12 and 4.12
    .equ HALF,       2048
    .equ TEX32,      32 * 16            @ 32 texels in 12.4
    .equ TEX64,      64 * 16
    .equ HELD_TRIANGLES, 2100

    .equ FRAME,      OUT9 + 0
    .equ HELD_COUNT, OUT9 + 4
    .equ HELD_3DCNT, OUT9 + 8

@ One command word of a list for ports: (port offset, value).
.macro cmd port, value
    .word \port, \value
.endm
@ A vertex of such a list: its texture coordinates (texels), then VTX_16
@ (4.12 coordinates).
.macro vertex x, y, z, s, t
    .word TEXCOORD, (((\s) * 16) & 0xFFFF) | ((((\t) * 16) & 0xFFFF) << 16)
    .word VTX_16, ((\x) & 0xFFFF) | (((\y) & 0xFFFF) << 16)
    .word VTX_16, (\z) & 0xFFFF
.endm
@ The two VTX_16 parameter words of a cube corner, in half units.
.macro corner x, y, z
    .word (((\x) * HALF) & 0xFFFF) | ((((\y) * HALF) & 0xFFFF) << 16)
    .word ((\z) * HALF) & 0xFFFF
.endm
@ A cube face as packed GXFIFO words: texture, palette and the outward
@ normal n, then the corners top left, bottom left, bottom right, top
@ right, seen from outside with r to the right and u up (r x u = n).
.macro face tp, pb, nx, ny, nz, rx, ry, rz, ux, uy, uz
    .word C_TEXIMAGE_PARAM | (C_PLTT_BASE << 8) | (C_NORMAL << 16) | (C_TEXCOORD << 24)
    .word \tp, \pb
    .word (((\nx) * 511) & 0x3FF) | ((((\ny) * 511) & 0x3FF) << 10) | ((((\nz) * 511) & 0x3FF) << 20)
    .word 0
    .word C_VTX_16 | (C_TEXCOORD << 8) | (C_VTX_16 << 16) | (C_TEXCOORD << 24)
    corner ((\nx) - (\rx) + (\ux)), ((\ny) - (\ry) + (\uy)), ((\nz) - (\rz) + (\uz))
    .word TEX32 << 16
    corner ((\nx) - (\rx) - (\ux)), ((\ny) - (\ry) - (\uy)), ((\nz) - (\rz) - (\uz))
    .word TEX32 | (TEX32 << 16)
    .word C_VTX_16 | (C_TEXCOORD << 8) | (C_VTX_16 << 16)
    corner ((\nx) + (\rx) - (\ux)), ((\ny) + (\ry) - (\uy)), ((\nz) + (\rz) - (\uz))
    .word TEX32
    corner ((\nx) + (\rx) + (\ux)), ((\ny) + (\ry) + (\uy)), ((\nz) + (\rz) + (\uz))
.endm

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =REG
    bl    setup
    @ the VBlank interrupt through the handler, for VBlankIntrWait
    ldr   r0, =VECTOR9
    ldr   r1, =irq_handler
    str   r1, [r0]
    ldrh  r1, [r4, #DISPSTAT]
    orr   r1, r1, #0x08
    strh  r1, [r4, #DISPSTAT]
    mov   r1, #1
    str   r1, [r4, #IE]
    mvn   r1, #0
    str   r1, [r4, #IF]
    mov   r1, #1
    str   r1, [r4, #IME]
    msr   cpsr_c, #0x1F                 @ system mode, interrupts on
    ldr   r0, =FRAME
    mov   r1, #0
    str   r1, [r0]
next_frame:
    ldr   r0, [r4, #KEYINPUT]
    tst   r0, #1                        @ A reads 0 while held
    beq   held
    bl    scene
    ldr   r0, =FRAME
    ldr   r0, [r0]
    cmp   r0, #0
    bne   1f
    bl    tests
    ldr   r1, [r4, #RAM_COUNT]          @ case 1: before the swap
    ldr   r0, =CASES9
    str   r1, [r0, #4]
1:  mov   r0, #0
    str   r0, [r4, #SWAP_BUFFERS]
    ldr   r0, =FRAME
    ldr   r0, [r0]
    cmp   r0, #0
    bne   wait
    ldr   r1, [r4, #GXSTAT]             @ case 8: after the swap
    ldr   r0, =CASES9
    str   r1, [r0, #32]
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    b     wait
held:
    bl    many
    ldr   r0, =HELD_COUNT
    ldr   r1, [r4, #RAM_COUNT]
    str   r1, [r0]
    ldrh  r1, [r4, #DISP3DCNT]
    str   r1, [r0, #4]
    mov   r0, #0
    str   r0, [r4, #SWAP_BUFFERS]
wait:
    swi   0x050000                      @ VBlankIntrWait
    ldr   r0, =FRAME
    ldr   r1, [r0]
    add   r1, r1, #1
    str   r1, [r0]
    b     next_frame
    .ltorg
endf main

@ Acknowledges the interrupts and tells the BIOS which were taken.
arm_func irq_handler
    ldr   r12, =REG
    ldr   r1, [r12, #IE]
    ldr   r2, [r12, #IF]
    and   r1, r1, r2
    str   r1, [r12, #IF]
    ldr   r2, [r0, #-8]
    orr   r2, r2, r1
    str   r2, [r0, #-8]
    bx    lr
    .ltorg
endf irq_handler

@ copy(r0 = source, r1 = destination, r2 = bytes, a multiple of 4)
arm_func copy
1:  ldr   r3, [r0], #4
    str   r3, [r1], #4
    subs  r2, r2, #4
    bhi   1b
    bx    lr
endf copy

@ Writes the words of a list of (port offset, value) pairs ending with 0 to
@ the ports.
arm_func ports
1:  ldmia r0!, {r1, r2}
    cmp   r1, #0
    bxeq  lr
    str   r2, [r4, r1]
    b     1b
endf ports

arm_func setup
    push  {lr}
    ldr   r0, =0x820F                   @ both LCDs, both 2D engines, 3D
    add   r1, r4, #POWCNT1
    strh  r0, [r1]
    ldr   r0, =0x00010108               @ engine A: graphics, BG0 on and 3D
    str   r0, [r4]
    @ the banks in LCDC mode for the copies
    mov   r0, #0x80
    strb  r0, [r4, #VRAMCNT_A]
    strb  r0, [r4, #VRAMCNT_B]
    strb  r0, [r4, #VRAMCNT_E]
    ldr   r0, =textures
    ldr   r1, =LCDC_A
    ldr   r2, =textures_end
    sub   r2, r2, r0
    bl    copy
    ldr   r0, =indices_4x4
    ldr   r1, =LCDC_B + T_4X4 / 2
    ldr   r2, =indices_4x4_end
    sub   r2, r2, r0
    bl    copy
    ldr   r0, =palettes
    ldr   r1, =LCDC_E
    ldr   r2, =palettes_end
    sub   r2, r2, r0
    bl    copy
    @ A: texture slot 0, B: texture slot 1, E: texture palette
    mov   r0, #0x83
    strb  r0, [r4, #VRAMCNT_A]
    mov   r0, #0x8B
    strb  r0, [r4, #VRAMCNT_B]
    mov   r0, #0x83
    strb  r0, [r4, #VRAMCNT_E]
    @ the 3D registers
    ldr   r0, =regs3d
    bl    ports
    ldr   r0, =fog_densities
    add   r1, r4, #FOG_TABLE
    mov   r2, #32
    bl    copy
    pop   {lr}
    bx    lr
    .ltorg
endf setup

@ The projection, the lights and the materials, and the position and
@ vector matrices at the identity, as every frame starts.
arm_func camera
    mov   r0, #0
    str   r0, [r4, #MTX_MODE]
    ldr   r0, =perspective
    mov   r1, #16
1:  ldr   r2, [r0], #4
    str   r2, [r4, #MTX_LOAD_4x4]
    subs  r1, r1, #1
    bne   1b
    mov   r0, #2
    str   r0, [r4, #MTX_MODE]
    str   r0, [r4, #MTX_IDENTITY]
    ldr   r0, =lights
    b     ports
    .ltorg
endf camera

@ r0 = the list of a flat shape: (port offset, value) pairs, drawn at the
@ translation r1, r2, r3 (20.12) and then the matrices popped again.
arm_func flat
    str   r0, [r4, #MTX_PUSH]
    str   r1, [r4, #MTX_TRANS]
    str   r2, [r4, #MTX_TRANS]
    str   r3, [r4, #MTX_TRANS]
    push  {lr}
    bl    ports
    mov   r0, #1
    str   r0, [r4, #MTX_POP]
    pop   {lr}
    bx    lr
endf flat

@ One frame's scene, the cube drawn last: the tests of frame 0 use its
@ matrices, and the next frame's camera loads over them.
arm_func scene
    push  {r5, r6, lr}
    bl    camera
    ldr   r0, =backdrop
    mov   r1, #0
    mov   r2, #0
    ldr   r3, =-10 * ONE
    bl    flat
    ldr   r0, =glass
    ldr   r1, =-1638 * ONE / 1000
    ldr   r2, =900 * ONE / 1000
    ldr   r3, =-3 * ONE
    bl    flat
    ldr   r0, =wire
    ldr   r1, =1638 * ONE / 1000
    ldr   r2, =900 * ONE / 1000
    ldr   r3, =-3 * ONE
    bl    flat
    @ the cube: at (0, 0, -3), turned about y by 2 steps a frame and
    @ about x by one (64 steps a turn)
    mov   r0, #0
    str   r0, [r4, #MTX_TRANS]
    str   r0, [r4, #MTX_TRANS]
    ldr   r0, =-3 * ONE
    str   r0, [r4, #MTX_TRANS]
    ldr   r0, =FRAME
    ldr   r5, [r0]
    mov   r0, r5, lsl #1
    bl    sin_cos                       @ r0 = sin, r1 = cos
    @ y: rows (c, 0, s), (0, 1, 0), (-s, 0, c)
    mov   r2, #0
    mov   r3, #ONE
    rsb   r6, r0, #0
    str   r1, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r0, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r3, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r6, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r1, [r4, #MTX_MULT_3x3]
    mov   r0, r5
    bl    sin_cos
    @ x: rows (1, 0, 0), (0, c, -s), (0, s, c)
    mov   r2, #0
    mov   r3, #ONE
    rsb   r6, r0, #0
    str   r3, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r1, [r4, #MTX_MULT_3x3]
    str   r6, [r4, #MTX_MULT_3x3]
    str   r2, [r4, #MTX_MULT_3x3]
    str   r0, [r4, #MTX_MULT_3x3]
    str   r1, [r4, #MTX_MULT_3x3]
    @ the faces' packed commands by DMA 0 in geometry-FIFO mode
    ldr   r0, =cube
    add   r1, r4, #GXFIFO
    ldr   r2, =cube_end
    sub   r2, r2, r0
    mov   r2, r2, lsr #2                @ words, enabled, geometry FIFO, 32-bit, to one address
    orr   r2, r2, #0xBC000000
    orr   r2, r2, #0x00400000
    add   r3, r4, #DMA0SAD
    stmia r3, {r0, r1, r2}
    pop   {r5, r6, lr}
    bx    lr
    .ltorg
endf scene

@ r0 = a step of 64 a turn; returns r0 = sin, r1 = cos (20.12).
arm_func sin_cos
    ldr   r2, =sine
    and   r1, r0, #63
    add   r3, r2, r1, lsl #1
    ldrsh r0, [r3]
    add   r1, r1, #16
    and   r1, r1, #63
    add   r3, r2, r1, lsl #1
    ldrsh r1, [r3]
    bx    lr
    .ltorg
endf sin_cos

@ The tests of frame 0, under the cube's matrices; cases 2 to 7.
arm_func tests
    ldr   r12, =CASES9
    mov   r0, #0
    str   r0, [r4, #POS_TEST]
    str   r0, [r4, #POS_TEST]
    ldr   r0, [r4, #POS_RESULT + 12]
    str   r0, [r12, #8]                 @ case 2: w
    @ a box around the cube, then one behind the camera
    ldr   r0, =0xF800F800
    ldr   r1, =0x1000F800
    ldr   r2, =0x10001000
    str   r0, [r4, #BOX_TEST]
    str   r1, [r4, #BOX_TEST]
    str   r2, [r4, #BOX_TEST]
    ldr   r3, [r4, #GXSTAT]
    and   r3, r3, #2
    str   r3, [r12, #12]                @ case 3
    ldr   r1, =0x10003800               @ z from 3.5 to 4.5: camera z 0.5 to 1.5
    str   r0, [r4, #BOX_TEST]
    str   r1, [r4, #BOX_TEST]
    str   r2, [r4, #BOX_TEST]
    ldr   r3, [r4, #GXSTAT]
    and   r3, r3, #2
    str   r3, [r12, #16]                @ case 4
    ldr   r0, =256 | 0x300 << 10 | 128 << 20   @ (0.5, -0.5, 0.25)
    str   r0, [r4, #VEC_TEST]
    ldr   r0, [r4, #VEC_RESULT]
    str   r0, [r12, #20]                @ case 5
    ldr   r0, [r4, #VEC_RESULT + 4]
    str   r0, [r12, #24]                @ case 6
    @ 32 pushes of the position stack: the last one is an error
    mov   r0, #1
    str   r0, [r4, #MTX_MODE]
    mov   r1, #32
1:  str   r0, [r4, #MTX_PUSH]
    subs  r1, r1, #1
    bne   1b
    ldr   r3, [r4, #GXSTAT]
    ldr   r2, =0xBF00                   @ the error, both pointers
    and   r3, r3, r2
    str   r3, [r12, #28]                @ case 7
    mov   r0, #32
    str   r0, [r4, #MTX_POP]
    mov   r0, #0x8000                   @ acknowledged
    str   r0, [r4, #GXSTAT]
    bx    lr
    .ltorg
endf tests

@ 2,100 front-facing triangles in the middle of the view.
arm_func many
    push  {r5, r6, r7, lr}
    bl    camera
    ldr   r0, =-3 * ONE
    mov   r1, #0
    str   r1, [r4, #MTX_TRANS]
    str   r1, [r4, #MTX_TRANS]
    str   r0, [r4, #MTX_TRANS]
    ldr   r0, =0x001F0080               @ opaque, front faces
    str   r0, [r4, #POLYGON_ATTR]
    str   r1, [r4, #TEXIMAGE_PARAM]
    str   r1, [r4, #BEGIN_VTXS]
    ldr   r0, =0x7FFF
    str   r0, [r4, #COLOR]
    ldr   r2, =(ONE / 4) << 16          @ (0, 0.25)
    ldr   r3, =(-ONE / 4 & 0xFFFF) << 16 | (-ONE / 4 & 0xFFFF)
    ldr   r5, =(-ONE / 4 & 0xFFFF) << 16 | (ONE / 4)
    ldr   r6, =HELD_TRIANGLES
1:  str   r2, [r4, #VTX_16]
    str   r1, [r4, #VTX_16]
    str   r3, [r4, #VTX_16]
    str   r1, [r4, #VTX_16]
    str   r5, [r4, #VTX_16]
    str   r1, [r4, #VTX_16]
    subs  r6, r6, #1
    bne   1b
    pop   {r5, r6, r7, lr}
    bx    lr
    .ltorg
endf many

    .section .rodata
    .balign 4
expected:
    .word 8
    .word 0x000F0004                    @ 1 RAM_COUNT: 4 polygons, 15 vertices
    .word 3 * ONE                       @ 2 POS_TEST w of the cube's centre
    .word 2                             @ 3 BOX_TEST of the cube
    .word 0                             @ 4 BOX_TEST behind the camera
    .word 0xF8000800                    @ 5 VEC_TEST x, y
    .word 0x00000400                    @ 6 VEC_TEST z
    .word 0x8000                        @ 7 after 32 pushes: the error, pointer 32 reads 0
    .word 0x0E000000                    @ 8 GXSTAT after the swap: pending, the queue empty

    @ fovy 60 degrees, aspect 4:3, near 1, far 20; rows, for row vectors
perspective:
    .word 5321, 0, 0, 0
    .word 0, 7094, 0, 0
    .word 0, 0, -4527, -ONE
    .word 0, 0, -8623, 0

@ the light from the upper left front, white; the cube's material
lights:
    .word LIGHT_VECTOR, (-205 & 0x3FF) | (-256 & 0x3FF) << 10 | (-394 & 0x3FF) << 20
    .word LIGHT_COLOR, 0x7FFF
    .word DIF_AMB, (24 | 24 << 5 | 24 << 10) | (6 | 6 << 5 | 6 << 10) << 16
    .word SPE_EMI, (12 | 12 << 5 | 12 << 10)
    .word 0

regs3d:
    .word DISP3DCNT, 0x0289             @ textures, blending, fog with shift 2
    .word CLEAR_COLOR, 0x001F2042       @ dark blue, opaque, no fog
    .word CLEAR_DEPTH, 0x7FFF
    .word FOG_COLOR, 0x001F5210
    .word FOG_OFFSET, 0x7000
    .word ALPHA_REF, 0
    .word 0

fog_densities:
    .set d, 0
    .rept 32
    .byte d * 4
    .set d, d + 1
    .endr

@ The backdrop: direct colour, the fog flag, 12 x 9 at z = -10.
backdrop:
    cmd   POLYGON_ATTR, 0x001F8080
    cmd   TEXIMAGE_PARAM, TP_DIRECT
    cmd   COLOR, 0x7FFF
    cmd   BEGIN_VTXS, 1
    vertex -6 * ONE, 9 * ONE / 2, 0, 0, 0
    vertex -6 * ONE, -9 * ONE / 2, 0, 0, 64
    vertex 6 * ONE, -9 * ONE / 2, 0, 64, 64
    vertex 6 * ONE, 9 * ONE / 2, 0, 64, 0
    .word 0

@ A translucent quad (alpha 16) with the front face's texels under the
@ other 16-colour palette.
glass:
    cmd   POLYGON_ATTR, 0x00100080
    cmd   TEXIMAGE_PARAM, TP_COL16
    cmd   PLTT_BASE, P_COL16_ALT / 16
    cmd   COLOR, 0x7FFF
    cmd   BEGIN_VTXS, 1
    vertex -1843, 1843, 0, 0, 0
    vertex -1843, -1843, 0, 0, 32
    vertex 1843, -1843, 0, 32, 32
    vertex 1843, 1843, 0, 32, 0
    .word 0

@ A wireframe triangle (alpha 0), yellow, both faces.
wire:
    cmd   POLYGON_ATTR, 0x000000C0
    cmd   TEXIMAGE_PARAM, 0
    cmd   COLOR, 0x03FF
    cmd   BEGIN_VTXS, 0
    vertex 0, 1843, 0, 0, 0
    vertex -1843, -1843, 0, 0, 0
    vertex 1843, -1843, 0, 0, 0
    .word 0

@ The cube's faces, lit by light 0, front faces only; 16-colour in front.
    .balign 4
cube:
    .word C_POLYGON_ATTR | (C_BEGIN_VTXS << 8)
    .word 0x001F0081, 1
    face  TP_COL16, P_COL16 / 16, 0, 0, 1, 1, 0, 0, 0, 1, 0
    face  TP_A3I5, P_A3I5 / 16, 1, 0, 0, 0, 0, -1, 0, 1, 0
    face  TP_COL256, P_COL256 / 16, 0, 0, -1, -1, 0, 0, 0, 1, 0
    face  TP_COL4, P_COL4 / 8, -1, 0, 0, 0, 0, 1, 0, 1, 0
    face  TP_4X4, P_4X4 / 16, 0, 1, 0, 1, 0, 0, 0, 0, -1
    face  TP_A5I3, P_A5I3 / 16, 0, -1, 0, 1, 0, 0, 0, 0, 1
    .word C_END_VTXS
cube_end:

    @ sin(2 pi k / 64) in 20.12
sine:
    .hword 0, 402, 799, 1189, 1567, 1931, 2276, 2598
    .hword 2896, 3166, 3406, 3612, 3784, 3920, 4017, 4076
    .hword 4096, 4076, 4017, 3920, 3784, 3612, 3406, 3166
    .hword 2896, 2598, 2276, 1931, 1567, 1189, 799, 402
    .hword 0, -402, -799, -1189, -1567, -1931, -2276, -2598
    .hword -2896, -3166, -3406, -3612, -3784, -3920, -4017, -4076
    .hword -4096, -4076, -4017, -3920, -3784, -3612, -3406, -3166
    .hword -2896, -2598, -2276, -1931, -1567, -1189, -799, -402

@ Block indices of the 4x4-compressed texture (slot 1): block k has mode
@ k mod 4 and palette offset (k / 4) mod 4, in pairs of colours.
    .balign 4
indices_4x4:
    .set k, 0
    .rept 64
    .hword ((k & 3) << 14) | ((k >> 2) & 3)
    .set k, k + 1
    .endr
indices_4x4_end:

@ The texture palette, loaded at the start of bank E.
    .balign 4
palettes:
    .set i, 0
    .rept 32
    .hword 31 | (i << 5)                                 @ A3I5: red to yellow
    .set i, i + 1
    .endr
    .org palettes + P_COL4
    .hword 0x001F, 0x03E0, 0x7C00, 0x7FFF
    .org palettes + P_COL16
    .set i, 0
    .rept 16
    .hword (i * 2) | ((31 - i * 2) << 5) | (((i & 3) * 10) << 10)
    .set i, i + 1
    .endr
    .org palettes + P_COL16_ALT
    .set i, 0
    .rept 16
    .hword (31 - i * 2) | (((i & 3) * 10) << 5) | ((i * 2) << 10)
    .set i, i + 1
    .endr
    .org palettes + P_COL256
    .set i, 0
    .rept 256
    .hword (i & 31) | (((i >> 3) & 31) << 5) | ((31 - (i >> 3)) << 10)
    .set i, i + 1
    .endr
    .org palettes + P_A5I3
    .set i, 0
    .rept 8
    .hword (i * 4) | ((31 - i * 4) << 5) | (31 << 10)
    .set i, i + 1
    .endr
    .org palettes + P_4X4
    .hword 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF, 0x4210
    .balign 4
palettes_end:

@ The textures, loaded at the start of bank A (texture slot 0).
    .section .rodata.tex, "a"
    .balign 4
textures:
    @ A3I5: colour (x + y) / 2, alpha in four steps across
    .set ty, 0
    .rept 32
    .set tx, 0
    .rept 32
    .byte ((1 + (tx >> 3) * 2) << 5) | ((tx + ty) >> 1)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ 4 colours: a checkerboard of 8-texel squares
    .org textures + T_COL4
    .set ty, 0
    .rept 32
    .set tx, 0
    .rept 8
    .byte ((((tx * 4) >> 3) + (ty >> 3)) & 3) | (((((tx * 4 + 1) >> 3) + (ty >> 3)) & 3) << 2) | (((((tx * 4 + 2) >> 3) + (ty >> 3)) & 3) << 4) | (((((tx * 4 + 3) >> 3) + (ty >> 3)) & 3) << 6)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ 16 colours: x / 4 xor y / 4
    .org textures + T_COL16
    .set ty, 0
    .rept 32
    .set tx, 0
    .rept 16
    .byte ((((tx * 2) >> 2) ^ (ty >> 2)) & 15) | (((((tx * 2 + 1) >> 2) ^ (ty >> 2)) & 15) << 4)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ 256 colours: 8 per row, 4 texels wide
    .org textures + T_COL256
    .set ty, 0
    .rept 32
    .set tx, 0
    .rept 32
    .byte (ty << 3) | (tx >> 2)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ A5I3: colour x / 4, alpha y (the top row clear)
    .org textures + T_A5I3
    .set ty, 0
    .rept 32
    .set tx, 0
    .rept 32
    .byte (ty << 3) | ((tx >> 2) & 7)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ direct colour, 64x64: red across, green down, blue in 8-texel squares
    .org textures + T_DIRECT
    .set ty, 0
    .rept 64
    .set tx, 0
    .rept 64
    .hword 0x8000 | (tx >> 1) | ((ty >> 1) << 5) | (((((tx >> 3) ^ (ty >> 3)) & 1) * 24) << 10)
    .set tx, tx + 1
    .endr
    .set ty, ty + 1
    .endr
    @ 4x4-compressed: 64 blocks, diagonal stripes and flat rows by turns
    .org textures + T_4X4
    .set k, 0
    .rept 64
    .if k & 1
    .word 0x55AAFF00
    .else
    .word 0x934E39E4
    .endif
    .set k, k + 1
    .endr
textures_end:
