@ ARM9 program of the demo cartridge: a picture on both screens that a
@ person recognises. Upper screen (engine A, BG mode 4): a 256-colour
@ bitmap (BG3) of a diagonal rainbow whose colours cycle every frame; the
@ title "STAGEHAND" from the font, scaled about threefold by an affine
@ background (BG2) with a drop shadow; a dark panel (BG1) alpha-blended
@ over the rainbow, with lines of small text (BG0) on it; six balls
@ (objects) that bounce off the edges, one of them semi-transparent.
@ Lower screen (engine B, BG mode 0): a checkerboard (BG3) scrolling
@ diagonally, darkened inside window 0, with small text and a counter of
@ VBlank interrupts on it, and nine stars riding a sine wave.
@
@ main and the VBlank interrupt handler have native bodies; setup and the
@ routines it calls have none and run once, interpreted. The handler moves the objects,
@ scrolls the checkerboard and counts; main's loop waits for each VBlank,
@ cycles the rainbow's colours and writes the counter's digits.
#include "common.inc"

    .equ REG,        0x04000000         @ engine A and the ARM9's I/O
    .equ REG_B,      0x04001000         @ engine B
    .equ DISPSTAT,   0x04
    .equ IME,        0x208
    .equ IE,         0x210
    .equ IF,         0x214
    .equ VECTOR9,    0x03003FFC         @ DTCM + 0x3FFC at the boot's DTCM base

    .equ PAL_A,      0x05000000         @ BG palette of engine A; OBJ at + 0x200
    .equ PAL_B,      0x05000400         @ BG palette of engine B; OBJ at + 0x200
    .equ OAM_A,      0x07000000
    .equ OAM_B,      0x07000400

    @ VRAM: banks A and B engine A BG (0x06000000, 0x06020000), C engine B
    @ BG, D engine B OBJ, E engine A OBJ. Engine A's text and affine tiles
    @ and maps sit 128 KiB up (DISPCNT bits 24-29), in bank B.
    .equ A_BITMAP,   0x06000000         @ BG3: 256 x 256 bytes
    .equ A_TILES,    0x06020000         @ BG0, BG1: 16-colour font, tiles 64, 65 solid
    .equ A_TITLE,    0x06024000         @ BG2: 256-colour font with shadow
    .equ A_MAP0,     0x0602E000         @ BG0 text (screen base 28)
    .equ A_MAP1,     0x0602E800         @ BG1 panel (29)
    .equ A_MAP2,     0x0602F000         @ BG2 title, 16 x 16 bytes (30)
    .equ A_OBJ,      0x06400000
    .equ B_TILES,    0x06200000         @ BG0, BG3: the same 16-colour tiles
    .equ B_MAP0,     0x06204000         @ BG0 text (screen base 8)
    .equ B_MAP3,     0x06204800         @ BG3 checkerboard (9)
    .equ B_OBJ,      0x06600000

    @ BG palette entries: 1-224 the rainbow, bank 13 the checkerboard, bank
    @ 14 the panel (A) or the counter (B), 226-233 the title's rows and
    @ shadow, bank 15 the text
    .equ RAMP_LEN,   224
    .equ TEXT_PAL,   15
    .equ COUNT_PAL,  14
    .equ PANEL,      64 | 14 << 12      @ map entry of a panel tile
    .equ CHECK,      64 | 13 << 12      @ checkerboard squares: tiles 64 and 65
    .equ TITLE_INK,  226
    .equ TITLE_SHADE, 233

    .equ BALLS,      SCRATCH9 + 0x20    @ 6 x {x, y, dx, dy, attribute 0, attribute 2}
    .equ BALL_COUNT, 6
    .equ STARS,      SCRATCH9 + 0x100   @ 9 x {x}
    .equ STAR_COUNT, 9
    .equ STAR_Y,     144
    .equ STAR_ATTR2, 1 << 10            @ tile 0, priority 1, palette 0
    .equ PHASE,      SCRATCH9 + 0x00    @ the rainbow's colour offset
    .equ TICKS,      SCRATCH9 + 0x04    @ VBlanks handled: the checkerboard's scroll
    .equ DIGITS,     SCRATCH9 + 0x08    @ the same, five decimal digits
    .equ ROW_BUF,    SCRATCH9 + 0x200   @ one 256-colour tile row being built
    .equ COUNT_AT,   B_MAP0 + 2 * (14 + 32 * 11)   @ where the digits are shown

@ a halfword register or memory write of the set-up scripts; a word as two
@ halfwords, low first
.macro set16 addr, value
    .word \addr, \value
.endm
.macro set32 addr, value
    .word \addr, (\value) & 0xFFFF
    .word (\addr) + 2, ((\value) >> 16) & 0xFFFF
.endm
.macro colour addr, r, g, b
    .word \addr, (\r) | (\g) << 5 | (\b) << 10
.endm
@ a line of text: map, column, row, palette bank, then the string
.macro text map, col, row, pal, string
    .word \map, 2 * ((\col) + 32 * (\row)), (\pal) << 12
    .asciz "\string"
    .balign 4
.endm

    program_head

    .section .text.main, "ax"
arm_func main
    bl    setup
    @ no cases: the verdict says the program ran
    ldr   r0, =CASES9
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
    @ the VBlank interrupt through the handler
    ldr   r0, =VECTOR9
    ldr   r1, =irq_handler
    str   r1, [r0]
    ldr   r12, =REG
    ldrh  r1, [r12, #DISPSTAT]
    orr   r1, r1, #0x08
    strh  r1, [r12, #DISPSTAT]
    mov   r1, #1
    str   r1, [r12, #IE]
    mvn   r1, #0
    str   r1, [r12, #IF]
    mov   r1, #1
    str   r1, [r12, #IME]
    msr   cpsr_c, #0x1F                 @ system mode, interrupts on
loop:
    swi   0x050000                      @ VBlankIntrWait
    @ the rainbow moves on by one colour: BG colour 1 + i is ramp[(i + phase) mod 224]
    ldr   r0, =PHASE
    ldr   r1, [r0]
    add   r1, r1, #1
    cmp   r1, #RAMP_LEN
    movhs r1, #0
    str   r1, [r0]
    ldr   r2, =ramp
    ldr   r3, =PAL_A + 2
    mov   r12, #0
1:  add   r0, r1, r12
    cmp   r0, #RAMP_LEN
    subhs r0, r0, #RAMP_LEN
    mov   r0, r0, lsl #1
    ldrh  r0, [r2, r0]
    strh  r0, [r3], #2
    add   r12, r12, #1
    cmp   r12, #RAMP_LEN
    blo   1b
    @ the counter's five digits
    ldr   r0, =DIGITS
    ldr   r3, =COUNT_AT
    mov   r2, #0
2:  ldrb  r1, [r0, r2]
    add   r1, r1, #'0' - 32
    orr   r1, r1, #COUNT_PAL << 12
    mov   r12, r2, lsl #1
    strh  r1, [r3, r12]
    add   r2, r2, #1
    cmp   r2, #5
    blo   2b
    b     loop
    .ltorg
endf main

@ The interrupt handler (r0 = DTCM + 0x4000 from the BIOS): acknowledges
@ what is pending and enabled and sets it in the BIOS check word; at a
@ VBlank it moves the objects of both screens, scrolls the checkerboard
@ and counts.
arm_func irq_handler
    ldr   r12, =REG
    ldr   r1, [r12, #IE]
    ldr   r2, [r12, #IF]
    and   r1, r1, r2
    str   r1, [r12, #IF]
    ldr   r2, [r0, #-8]
    orr   r2, r2, r1
    str   r2, [r0, #-8]
    tst   r1, #1
    bxeq  lr
    push  {r4, r5, r6, r7, r8, r9, lr}
    @ the balls bounce off the edges of the upper screen
    ldr   r2, =BALLS
    ldr   r3, =OAM_A
    mov   r12, #BALL_COUNT
1:  ldmia r2, {r4, r5, r6, r7, r8, r9}
    add   r4, r4, r6
    cmp   r4, #256 - 16
    rsbhi r6, r6, #0
    addhi r4, r4, r6, lsl #1
    add   r5, r5, r7
    cmp   r5, #192 - 16
    rsbhi r7, r7, #0
    addhi r5, r5, r7, lsl #1
    stmia r2!, {r4, r5, r6, r7}
    add   r2, r2, #8
    and   r0, r5, #0xFF
    orr   r0, r0, r8
    strh  r0, [r3]
    mov   r0, r4, lsl #23
    mov   r0, r0, lsr #23
    orr   r0, r0, #0x4000               @ 16 x 16
    strh  r0, [r3, #2]
    strh  r9, [r3, #4]
    add   r3, r3, #8
    subs  r12, r12, #1
    bne   1b
    @ the stars move right along a wave, from just off the left edge to
    @ just off the right one, and start again
    ldr   r2, =STARS
    ldr   r3, =OAM_B
    ldr   r6, =wave
    mov   r12, #STAR_COUNT
2:  ldr   r4, [r2]
    add   r4, r4, #1
    cmp   r4, #256 + 16
    subge r4, r4, #288
    str   r4, [r2], #4
    mov   r5, r4, asr #3
    and   r5, r5, #31
    ldrsb r5, [r6, r5]
    add   r5, r5, #STAR_Y
    and   r0, r5, #0xFF
    strh  r0, [r3]
    mov   r0, r4, lsl #23
    mov   r0, r0, lsr #23
    orr   r0, r0, #0x4000
    strh  r0, [r3, #2]
    mov   r0, #STAR_ATTR2
    strh  r0, [r3, #4]
    add   r3, r3, #8
    subs  r12, r12, #1
    bne   2b
    @ the checkerboard scrolls by a pixel up and left
    ldr   r2, =TICKS
    ldr   r4, [r2]
    add   r4, r4, #1
    str   r4, [r2]
    ldr   r12, =REG_B
    strh  r4, [r12, #0x1C]              @ BG3HOFS
    strh  r4, [r12, #0x1E]              @ BG3VOFS
    @ and the decimal count goes up by one, the last digit first
    ldr   r0, =DIGITS
    mov   r2, #4
3:  ldrb  r1, [r0, r2]
    add   r1, r1, #1
    cmp   r1, #10
    movhs r1, #0
    strb  r1, [r0, r2]
    blo   4f
    subs  r2, r2, #1
    bpl   3b
4:  pop   {r4, r5, r6, r7, r8, r9, pc}
    .ltorg
endf irq_handler

@ ---- set-up, run once (interpreted) ----

@ Power, VRAM banks, palettes, engine registers, the tiles, the bitmap,
@ the maps, the objects and their state; the displays are switched on last.
arm_func setup
    push  {r4, lr}
    ldr   r0, =pokes
    bl    run_pokes
    bl    hide_objects
    @ the maps cleared
    ldr   r0, =A_MAP0
    mov   r1, #0
    mov   r2, #(0x1000 + 0x100) / 4     @ BG0, BG1 and the title's map
    bl    fill_words
    ldr   r0, =B_MAP0
    mov   r1, #0
    mov   r2, #0x1000 / 4               @ BG0 and BG3
    bl    fill_words
    bl    font_tiles
    bl    title_tiles
    bl    gradient
    @ the title: one row of the affine map
    ldr   r0, =A_MAP2
    ldr   r1, =title_row
    mov   r2, #4
    bl    copy_words
    @ the panel under the upper screen's text
    ldr   r0, =A_MAP1 + 2 * (1 + 32 * 8)
    mov   r1, #30
    mov   r2, #8
    ldr   r3, =PANEL
    bl    fill_rect
    bl    checkerboard
    ldr   r0, =texts
    bl    print_all
    @ the objects' tiles and state
    ldr   r0, =A_OBJ
    ldr   r1, =ball
    mov   r2, #32
    bl    copy_words
    ldr   r0, =B_OBJ
    ldr   r1, =star
    mov   r2, #32
    bl    copy_words
    ldr   r0, =BALLS
    ldr   r1, =balls
    mov   r2, #6 * BALL_COUNT
    bl    copy_words
    ldr   r0, =STARS
    ldr   r1, =stars
    mov   r2, #STAR_COUNT
    bl    copy_words
    ldr   r0, =PHASE
    mov   r1, #0
    mov   r2, #4                        @ the phase, the ticks and the digits
    bl    fill_words
    ldr   r0, =display_on
    bl    run_pokes
    pop   {r4, lr}
    bx    lr
    .ltorg
endf setup

@ runs the script at r0: halfword writes {address, value}, up to address 0
arm_func run_pokes
1:  ldr   r1, [r0], #4
    cmp   r1, #0
    bxeq  lr
    ldr   r2, [r0], #4
    strh  r2, [r1]
    b     1b
endf run_pokes

@ all 128 objects of both engines hidden (attribute 0 = 0x0200)
arm_func hide_objects
    ldr   r0, =OAM_A
    ldr   r1, =OAM_B
    mov   r2, #0x200
    mov   r3, #128
1:  strh  r2, [r0], #8
    strh  r2, [r1], #8
    subs  r3, r3, #1
    bne   1b
    bx    lr
    .ltorg
endf hide_objects

@ r2 words of value r1 from r0 (r2 at least 1)
arm_func fill_words
1:  str   r1, [r0], #4
    subs  r2, r2, #1
    bne   1b
    bx    lr
endf fill_words

@ copies r2 words from r1 to r0 (r2 at least 1)
arm_func copy_words
1:  ldr   r3, [r1], #4
    str   r3, [r0], #4
    subs  r2, r2, #1
    bne   1b
    bx    lr
endf copy_words

@ a rectangle of r1 x r2 map entries r3, its top left at r0
arm_func fill_rect
    push  {r4, r5}
1:  mov   r4, r0
    mov   r5, r1
2:  strh  r3, [r4], #2
    subs  r5, r5, #1
    bne   2b
    add   r0, r0, #64
    subs  r2, r2, #1
    bne   1b
    pop   {r4, r5}
    bx    lr
endf fill_rect

@ The 16-colour tiles of both engines: the 64 glyphs (1 ink, 2 a shadow
@ one pixel down and right), then tile 64 of colour 1 and tile 65 of
@ colour 2.
arm_func font_tiles
    push  {r4, r5, r6, r7, r8, r9, r10, lr}
    ldr   r0, =font
    ldr   r1, =A_TILES
    ldr   r2, =B_TILES
    mov   r3, #64 * 8                   @ rows
    mov   r6, #0                        @ the row above (0 at a glyph's top)
1:  ldrb  r5, [r0], #1
    tst   r3, #7
    moveq r6, #0                        @ a new glyph
    mov   r7, r6, lsr #1
    bic   r7, r7, r5                    @ shadow: the row above moved right
    mov   r6, r5
    mov   r8, #0x80                     @ the pixel's bit, leftmost first
    mov   r9, #0                        @ its nibble's place
    mov   r10, #0                       @ the tile row
2:  mov   r4, #0
    tst   r7, r8
    movne r4, #2
    tst   r5, r8
    movne r4, #1
    orr   r10, r10, r4, lsl r9
    add   r9, r9, #4
    movs  r8, r8, lsr #1
    bne   2b
    str   r10, [r1], #4
    str   r10, [r2], #4
    subs  r3, r3, #1
    bne   1b
    ldr   r4, =0x11111111
    mov   r3, #16
3:  cmp   r3, #8
    ldreq r4, =0x22222222
    str   r4, [r1], #4
    str   r4, [r2], #4
    subs  r3, r3, #1
    bne   3b
    pop   {r4, r5, r6, r7, r8, r9, r10, lr}
    bx    lr
    .ltorg
endf font_tiles

@ The 256-colour tiles of the title: each glyph in bold (every ink pixel
@ also one to the right), its rows coloured TITLE_INK + row, with a dark
@ shadow one pixel down and right.
arm_func title_tiles
    push  {r4, r5, r6, r7, r8, r9, lr}
    ldr   r0, =font
    ldr   r1, =A_TITLE
    ldr   r2, =ROW_BUF
    mov   r3, #64 * 8
    mov   r6, #0
1:  ldrb  r5, [r0], #1
    orr   r5, r5, r5, lsr #1            @ bold
    tst   r3, #7
    moveq r6, #0
    mov   r7, r6, lsr #1
    bic   r7, r7, r5
    mov   r6, r5
    and   r9, r3, #7
    rsb   r9, r9, #8
    and   r9, r9, #7                    @ the row in its glyph
    add   r9, r9, #TITLE_INK
    mov   r8, #0x80
    mov   r12, #0                       @ the pixel
2:  mov   r4, #0
    tst   r7, r8
    movne r4, #TITLE_SHADE
    tst   r5, r8
    movne r4, r9
    strb  r4, [r2, r12]
    add   r12, r12, #1
    movs  r8, r8, lsr #1
    bne   2b
    ldmia r2, {r4, r12}
    stmia r1!, {r4, r12}
    subs  r3, r3, #1
    bne   1b
    pop   {r4, r5, r6, r7, r8, r9, lr}
    bx    lr
    .ltorg
endf title_tiles

@ The upper screen's bitmap: pixel (x, y) is colour 1 + (x + y) / 2, a
@ diagonal band of all 224 colours; written two pixels at a time.
arm_func gradient
    push  {r4, r5}
    ldr   r0, =A_BITMAP
    mov   r1, #0                        @ y
1:  mov   r2, #0                        @ x
2:  add   r3, r1, r2
    mov   r4, r3, lsr #1
    add   r4, r4, #1
    add   r3, r3, #1
    mov   r5, r3, lsr #1
    add   r5, r5, #1
    orr   r4, r4, r5, lsl #8
    strh  r4, [r0], #2
    add   r2, r2, #2
    cmp   r2, #256
    blo   2b
    add   r1, r1, #1
    cmp   r1, #192
    blo   1b
    pop   {r4, r5}
    bx    lr
    .ltorg
endf gradient

@ The lower screen's BG3 map: squares of 2 x 2 tiles, 64 and 65 in turn.
arm_func checkerboard
    ldr   r0, =B_MAP3
    mov   r1, #0                        @ row
1:  mov   r2, #0                        @ column
2:  eor   r3, r1, r2
    mov   r3, r3, lsr #1
    and   r3, r3, #1
    add   r3, r3, #CHECK & 0xFF
    orr   r3, r3, #CHECK & 0xFF00
    strh  r3, [r0], #2
    add   r2, r2, #1
    cmp   r2, #32
    blo   2b
    add   r1, r1, #1
    cmp   r1, #32
    blo   1b
    bx    lr
    .ltorg
endf checkerboard

@ Prints the lines of text at r0 (records of the text macro, up to a map
@ address 0): each character c as tile c - 32 with the line's palette.
arm_func print_all
1:  ldr   r1, [r0], #4                  @ map
    cmp   r1, #0
    bxeq  lr
    ldr   r2, [r0], #4                  @ offset of the first entry
    add   r1, r1, r2
    ldr   r2, [r0], #4                  @ palette bits
2:  ldrb  r3, [r0], #1
    cmp   r3, #0
    beq   3f
    sub   r3, r3, #32
    orr   r3, r3, r2
    strh  r3, [r1], #2
    b     2b
3:  add   r0, r0, #3                    @ the next record is word-aligned
    bic   r0, r0, #3
    b     1b
endf print_all

    .section .rodata
    .balign 4
expected:
    .word 0

@ Power, VRAM banks, palettes and the engines' registers, display off
pokes:
    set16 0x04000304, 0x8203            @ POWCNT1: both engines, engine A on top
    set16 0x04000240, 0x8981            @ VRAMCNT A: engine A BG 0; B: engine A BG 1
    set16 0x04000242, 0x8484            @ C: engine B BG; D: engine B OBJ
    set16 0x04000244, 0x0082            @ E: engine A OBJ; F unused
    set32 REG, 0                        @ DISPCNT A: off while setting up
    set32 REG_B, 0
    @ engine A
    set16 REG + 0x08, 0x1C00            @ BG0: text, priority 0, screen base 28
    set16 REG + 0x0A, 0x1D02            @ BG1: panel, priority 2, screen base 29
    set16 REG + 0x0C, 0x1E05            @ BG2: affine 128 x 128, priority 1, tiles 1, screen 30
    set16 REG + 0x0E, 0x4083            @ BG3: 256 x 256 256-colour bitmap, priority 3
    set16 REG + 0x20, 85                @ BG2PA: 1/3 texel a pixel
    set16 REG + 0x22, 0
    set16 REG + 0x24, 0
    set16 REG + 0x26, 85                @ BG2PD
    set32 REG + 0x28, -20 * 85          @ BG2X: texel 0 at x = 20
    set32 REG + 0x2C, -16 * 85          @ BG2Y: and at line 16
    set16 REG + 0x30, 0x100             @ BG3PA: one pixel a pixel
    set16 REG + 0x32, 0
    set16 REG + 0x34, 0
    set16 REG + 0x36, 0x100             @ BG3PD
    set32 REG + 0x38, 0
    set32 REG + 0x3C, 0
    set16 REG + 0x50, 0x2A42            @ BLDCNT: alpha, BG1 over BG1, BG3, backdrop
    set16 REG + 0x52, 0x060A            @ BLDALPHA: 10/16 of the panel, 6/16 below
    set16 REG + 0x54, 0
    @ engine B
    set16 REG_B + 0x08, 0x0800          @ BG0: text, priority 0, screen base 8
    set16 REG_B + 0x0E, 0x0903          @ BG3: checkerboard, priority 3, screen base 9
    set16 REG_B + 0x40, 0x08F8          @ WIN0H: x 8 to 247
    set16 REG_B + 0x44, 0x1068          @ WIN0V: lines 16 to 103
    set16 REG_B + 0x48, 0x003F          @ WININ: window 0 everything and the effect
    set16 REG_B + 0x4A, 0x001F          @ WINOUT: all layers, no effect
    set16 REG_B + 0x50, 0x00E8          @ BLDCNT: darken BG3 and the backdrop
    set16 REG_B + 0x54, 10              @ BLDY: by 10/16
    @ engine A BG colours
    colour PAL_A + 0, 2, 2, 6           @ backdrop
    colour PAL_A + 2 * 225, 3, 4, 12    @ the panel
    colour PAL_A + 2 * 226, 31, 31, 22  @ the title's rows, pale yellow to orange
    colour PAL_A + 2 * 227, 31, 30, 16
    colour PAL_A + 2 * 228, 31, 28, 10
    colour PAL_A + 2 * 229, 31, 25, 6
    colour PAL_A + 2 * 230, 31, 22, 4
    colour PAL_A + 2 * 231, 31, 18, 2
    colour PAL_A + 2 * 232, 30, 14, 0
    colour PAL_A + 2 * 233, 2, 1, 4     @ the title's shadow
    colour PAL_A + 2 * 241, 31, 31, 31  @ text
    colour PAL_A + 2 * 242, 1, 1, 5     @ its shadow
    @ engine B BG colours
    colour PAL_B + 0, 0, 0, 0
    colour PAL_B + 2 * 209, 14, 6, 22   @ the checkerboard's squares
    colour PAL_B + 2 * 210, 6, 18, 20
    colour PAL_B + 2 * 225, 31, 28, 8   @ the counter
    colour PAL_B + 2 * 226, 4, 2, 0
    colour PAL_B + 2 * 241, 31, 31, 31
    colour PAL_B + 2 * 242, 0, 0, 3
    @ the balls' palettes: rim, body, light, highlight
    colour PAL_A + 0x200 + 2, 10, 0, 0  @ red
    colour PAL_A + 0x204, 26, 4, 4
    colour PAL_A + 0x206, 31, 12, 10
    colour PAL_A + 0x208, 31, 28, 26
    colour PAL_A + 0x222, 12, 4, 0      @ orange
    colour PAL_A + 0x224, 30, 14, 2
    colour PAL_A + 0x226, 31, 22, 8
    colour PAL_A + 0x228, 31, 30, 24
    colour PAL_A + 0x242, 12, 10, 0     @ yellow
    colour PAL_A + 0x244, 28, 26, 2
    colour PAL_A + 0x246, 31, 31, 12
    colour PAL_A + 0x248, 31, 31, 28
    colour PAL_A + 0x262, 0, 10, 2      @ green
    colour PAL_A + 0x264, 4, 24, 6
    colour PAL_A + 0x266, 12, 31, 14
    colour PAL_A + 0x268, 28, 31, 28
    colour PAL_A + 0x282, 0, 2, 12      @ blue
    colour PAL_A + 0x284, 4, 10, 28
    colour PAL_A + 0x286, 12, 20, 31
    colour PAL_A + 0x288, 26, 28, 31
    colour PAL_A + 0x2A2, 10, 0, 12     @ violet (the semi-transparent one)
    colour PAL_A + 0x2A4, 22, 6, 26
    colour PAL_A + 0x2A6, 28, 16, 31
    colour PAL_A + 0x2A8, 31, 28, 31
    @ the stars' palette
    colour PAL_B + 0x202, 20, 10, 0
    colour PAL_B + 0x204, 31, 26, 4
    colour PAL_B + 0x206, 31, 31, 24
    .word 0

@ the displays on, both in mode 1 (the layers)
display_on:
    set32 REG, 0x12011F14               @ DISPCNT A: BG mode 4, BG0-3 and objects, 1D objects,
                                        @ tiles and maps 128 KiB up
    set32 REG_B, 0x00013910             @ DISPCNT B: BG mode 0, BG0, BG3, objects, window 0
    .word 0

@ the title's row of the affine map: tile numbers are characters - 32
title_row:
    .byte 'S' - 32, 'T' - 32, 'A' - 32, 'G' - 32, 'E' - 32, 'H' - 32, 'A' - 32, 'N' - 32, 'D' - 32
    .space 7

texts:
    text A_MAP0, 5, 6, TEXT_PAL, "A CARTRIDGE OF OUR OWN"
    text A_MAP0, 2, 9, TEXT_PAL, "ENGINE A, THE UPPER SCREEN:"
    text A_MAP0, 2, 11, TEXT_PAL, "- A PALETTE-CYCLED GRADIENT"
    text A_MAP0, 2, 12, TEXT_PAL, "- AN AFFINE-SCALED TITLE"
    text A_MAP0, 2, 13, TEXT_PAL, "- TEXT ON A BLENDED PANEL"
    text A_MAP0, 2, 14, TEXT_PAL, "- BALLS MOVED AT EACH VBLANK"
    text B_MAP0, 2, 3, TEXT_PAL, "ENGINE B, THE LOWER SCREEN:"
    text B_MAP0, 2, 5, TEXT_PAL, "- A SCROLLING CHECKERBOARD"
    text B_MAP0, 2, 6, TEXT_PAL, "- DARKENED IN A WINDOW"
    text B_MAP0, 2, 7, TEXT_PAL, "- STARS ON A SINE WAVE"
    text B_MAP0, 2, 8, TEXT_PAL, "- THE ARM7 PLAYS A TUNE"
    text B_MAP0, 2, 11, TEXT_PAL, "VBLANK IRQS"
    text B_MAP0, 14, 11, COUNT_PAL, "00000"
    .word 0

@ the balls at the start: x, y, dx, dy, attribute 0 (mode), attribute 2
@ (tile 0, priority 2, palette)
balls:
    .word 16, 60, 2, 1, 0, 2 << 10 | 0 << 12
    .word 80, 120, -1, 2, 0, 2 << 10 | 1 << 12
    .word 150, 30, 3, -1, 0, 2 << 10 | 2 << 12
    .word 200, 140, -2, -2, 0, 2 << 10 | 3 << 12
    .word 40, 160, 1, -3, 0, 2 << 10 | 4 << 12
    .word 120, 90, -3, 1, 1 << 10, 2 << 10 | 5 << 12
@ the stars' x at the start, 32 pixels apart
stars:
    .word -16, 16, 48, 80, 112, 144, 176, 208, 240

    .balign 4
@ A 16 x 16 ball, four 16-colour tiles (1D order): 1 rim, 2 body, 3 light,
@ 4 highlight.
ball:
    .word 0x11000000, 0x21110000, 0x33331000, 0x33333100, 0x34443310, 0x34443310, 0x34443311, 0x33333321
    .word 0x00000011, 0x00001112, 0x00012222, 0x00122223, 0x01222233, 0x01222233, 0x11222233, 0x12222223
    .word 0x33333221, 0x23332211, 0x22222210, 0x22222210, 0x22222100, 0x22221000, 0x21110000, 0x11000000
    .word 0x12222222, 0x11222222, 0x01222222, 0x01222222, 0x00122222, 0x00012222, 0x00001112, 0x00000011
@ A 16 x 16 star: 1 rim, 2 body, 3 centre.
star:
    .word 0x10000000, 0x21000000, 0x21000000, 0x22100000, 0x22100000, 0x22111111, 0x32222221, 0x33222210
    .word 0x00000001, 0x00000012, 0x00000012, 0x00000122, 0x00000122, 0x11111122, 0x12222223, 0x01222233
    .word 0x32222100, 0x22221000, 0x22221000, 0x12222100, 0x01222100, 0x00122210, 0x00012210, 0x00001110
    .word 0x00122223, 0x00012222, 0x00012222, 0x00122221, 0x00122210, 0x01222100, 0x01221000, 0x01110000
@ the stars' wave: 16 sin(2 pi k / 32)
wave:
    .byte 0, 3, 6, 9, 11, 13, 15, 16, 16, 16, 15, 13, 11, 9, 6, 3
    .byte 0, -3, -6, -9, -11, -13, -15, -16, -16, -16, -15, -13, -11, -9, -6, -3

    .balign 2
@ The gradient's colours: a hue circle of 224 steps, so that it cycles
@ without a seam.
ramp:
    .hword 0x1098, 0x1098, 0x10B8, 0x10B8, 0x10D8, 0x10D8, 0x10F8, 0x10F8
    .hword 0x1118, 0x1138, 0x1138, 0x1158, 0x1158, 0x1178, 0x1178, 0x1198
    .hword 0x1198, 0x11B8, 0x11D8, 0x11D8, 0x11F8, 0x11F8, 0x1218, 0x1218
    .hword 0x1238, 0x1238, 0x1258, 0x1258, 0x1278, 0x1298, 0x1298, 0x12B8
    .hword 0x12B8, 0x12D8, 0x12D8, 0x12F8, 0x12F8, 0x1318, 0x1318, 0x1317
    .hword 0x1317, 0x1316, 0x1316, 0x1315, 0x1315, 0x1314, 0x1313, 0x1313
    .hword 0x1312, 0x1312, 0x1311, 0x1311, 0x1310, 0x1310, 0x130F, 0x130E
    .hword 0x130E, 0x130D, 0x130D, 0x130C, 0x130C, 0x130B, 0x130B, 0x130A
    .hword 0x1309, 0x1309, 0x1308, 0x1308, 0x1307, 0x1307, 0x1306, 0x1306
    .hword 0x1305, 0x1305, 0x1304, 0x1304, 0x1304, 0x1704, 0x1704, 0x1B04
    .hword 0x1F04, 0x1F04, 0x2304, 0x2304, 0x2704, 0x2704, 0x2B04, 0x2B04
    .hword 0x2F04, 0x3304, 0x3304, 0x3704, 0x3704, 0x3B04, 0x3B04, 0x3F04
    .hword 0x3F04, 0x4304, 0x4304, 0x4704, 0x4B04, 0x4B04, 0x4F04, 0x4F04
    .hword 0x5304, 0x5304, 0x5704, 0x5704, 0x5B04, 0x5F04, 0x5F04, 0x6304
    .hword 0x6304, 0x6304, 0x62E4, 0x62E4, 0x62C4, 0x62A4, 0x62A4, 0x6284
    .hword 0x6284, 0x6264, 0x6264, 0x6244, 0x6244, 0x6224, 0x6204, 0x6204
    .hword 0x61E4, 0x61E4, 0x61C4, 0x61C4, 0x61A4, 0x61A4, 0x6184, 0x6184
    .hword 0x6164, 0x6144, 0x6144, 0x6124, 0x6124, 0x6104, 0x6104, 0x60E4
    .hword 0x60E4, 0x60C4, 0x60A4, 0x60A4, 0x6084, 0x6084, 0x6084, 0x6085
    .hword 0x6085, 0x6086, 0x6086, 0x6087, 0x6087, 0x6088, 0x6088, 0x6089
    .hword 0x6089, 0x608A, 0x608B, 0x608B, 0x608C, 0x608C, 0x608D, 0x608D
    .hword 0x608E, 0x608E, 0x608F, 0x6090, 0x6090, 0x6091, 0x6091, 0x6092
    .hword 0x6092, 0x6093, 0x6093, 0x6094, 0x6095, 0x6095, 0x6096, 0x6096
    .hword 0x6097, 0x6097, 0x6098, 0x6098, 0x5C98, 0x5C98, 0x5898, 0x5898
    .hword 0x5498, 0x5498, 0x5098, 0x5098, 0x4C98, 0x4898, 0x4898, 0x4498
    .hword 0x4498, 0x4098, 0x4098, 0x3C98, 0x3C98, 0x3898, 0x3898, 0x3498
    .hword 0x3098, 0x3098, 0x2C98, 0x2C98, 0x2898, 0x2898, 0x2498, 0x2498
    .hword 0x2098, 0x1C98, 0x1C98, 0x1898, 0x1898, 0x1498, 0x1498, 0x1098

@ The font: ASCII 32 to 95, eight rows of each 8 x 8 glyph, bit 7 the
@ leftmost pixel; the glyphs sit in columns 1-5 of rows 0-6, leaving room
@ for a shadow below and to the right.
font:
    .byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00    @ space
    .byte 0x10, 0x10, 0x10, 0x10, 0x10, 0x00, 0x10, 0x00    @ !
    .byte 0x28, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00    @ "
    .byte 0x00, 0x28, 0x7C, 0x28, 0x7C, 0x28, 0x00, 0x00    @ #
    .byte 0x10, 0x3C, 0x50, 0x38, 0x14, 0x78, 0x10, 0x00    @ $
    .byte 0x60, 0x64, 0x08, 0x10, 0x20, 0x4C, 0x0C, 0x00    @ %
    .byte 0x30, 0x48, 0x50, 0x20, 0x54, 0x48, 0x34, 0x00    @ &
    .byte 0x10, 0x10, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00    @ '
    .byte 0x08, 0x10, 0x20, 0x20, 0x20, 0x10, 0x08, 0x00    @ (
    .byte 0x20, 0x10, 0x08, 0x08, 0x08, 0x10, 0x20, 0x00    @ )
    .byte 0x00, 0x10, 0x54, 0x38, 0x54, 0x10, 0x00, 0x00    @ *
    .byte 0x00, 0x10, 0x10, 0x7C, 0x10, 0x10, 0x00, 0x00    @ +
    .byte 0x00, 0x00, 0x00, 0x00, 0x30, 0x10, 0x20, 0x00    @ ,
    .byte 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00    @ -
    .byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x00    @ .
    .byte 0x00, 0x04, 0x08, 0x10, 0x20, 0x40, 0x00, 0x00    @ /
    .byte 0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00    @ 0
    .byte 0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00    @ 1
    .byte 0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C, 0x00    @ 2
    .byte 0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38, 0x00    @ 3
    .byte 0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08, 0x00    @ 4
    .byte 0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38, 0x00    @ 5
    .byte 0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38, 0x00    @ 6
    .byte 0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20, 0x00    @ 7
    .byte 0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38, 0x00    @ 8
    .byte 0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30, 0x00    @ 9
    .byte 0x00, 0x30, 0x30, 0x00, 0x30, 0x30, 0x00, 0x00    @ :
    .byte 0x00, 0x30, 0x30, 0x00, 0x30, 0x10, 0x20, 0x00    @ ;
    .byte 0x08, 0x10, 0x20, 0x40, 0x20, 0x10, 0x08, 0x00    @ <
    .byte 0x00, 0x00, 0x7C, 0x00, 0x7C, 0x00, 0x00, 0x00    @ =
    .byte 0x20, 0x10, 0x08, 0x04, 0x08, 0x10, 0x20, 0x00    @ >
    .byte 0x38, 0x44, 0x04, 0x08, 0x10, 0x00, 0x10, 0x00    @ ?
    .byte 0x38, 0x44, 0x04, 0x34, 0x54, 0x54, 0x38, 0x00    @ @
    .byte 0x38, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00    @ A
    .byte 0x78, 0x44, 0x44, 0x78, 0x44, 0x44, 0x78, 0x00    @ B
    .byte 0x38, 0x44, 0x40, 0x40, 0x40, 0x44, 0x38, 0x00    @ C
    .byte 0x70, 0x48, 0x44, 0x44, 0x44, 0x48, 0x70, 0x00    @ D
    .byte 0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x7C, 0x00    @ E
    .byte 0x7C, 0x40, 0x40, 0x78, 0x40, 0x40, 0x40, 0x00    @ F
    .byte 0x38, 0x44, 0x40, 0x5C, 0x44, 0x44, 0x3C, 0x00    @ G
    .byte 0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00    @ H
    .byte 0x38, 0x10, 0x10, 0x10, 0x10, 0x10, 0x38, 0x00    @ I
    .byte 0x1C, 0x08, 0x08, 0x08, 0x08, 0x48, 0x30, 0x00    @ J
    .byte 0x44, 0x48, 0x50, 0x60, 0x50, 0x48, 0x44, 0x00    @ K
    .byte 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x7C, 0x00    @ L
    .byte 0x44, 0x6C, 0x54, 0x54, 0x44, 0x44, 0x44, 0x00    @ M
    .byte 0x44, 0x44, 0x64, 0x54, 0x4C, 0x44, 0x44, 0x00    @ N
    .byte 0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00    @ O
    .byte 0x78, 0x44, 0x44, 0x78, 0x40, 0x40, 0x40, 0x00    @ P
    .byte 0x38, 0x44, 0x44, 0x44, 0x54, 0x48, 0x34, 0x00    @ Q
    .byte 0x78, 0x44, 0x44, 0x78, 0x50, 0x48, 0x44, 0x00    @ R
    .byte 0x3C, 0x40, 0x40, 0x38, 0x04, 0x04, 0x78, 0x00    @ S
    .byte 0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x00    @ T
    .byte 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00    @ U
    .byte 0x44, 0x44, 0x44, 0x44, 0x44, 0x28, 0x10, 0x00    @ V
    .byte 0x44, 0x44, 0x44, 0x54, 0x54, 0x54, 0x28, 0x00    @ W
    .byte 0x44, 0x44, 0x28, 0x10, 0x28, 0x44, 0x44, 0x00    @ X
    .byte 0x44, 0x44, 0x44, 0x28, 0x10, 0x10, 0x10, 0x00    @ Y
    .byte 0x7C, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C, 0x00    @ Z
    .byte 0x38, 0x20, 0x20, 0x20, 0x20, 0x20, 0x38, 0x00    @ [
    .byte 0x00, 0x40, 0x20, 0x10, 0x08, 0x04, 0x00, 0x00    @ \
    .byte 0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x38, 0x00    @ ]
    .byte 0x10, 0x28, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00    @ ^
    .byte 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00    @ _
