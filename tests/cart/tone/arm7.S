@ ARM7 program of the tone cartridge: plays each kind of sound channel on
@ its own, then a mix, then a steady tone, from a script of register
@ writes and frame waits. Timeline in VBlanks from the boot:
@    0-10  silence (master on, nothing playing)
@   10-20  channel 0, PCM8, looped, 512 Hz sine from main RAM, centre
@   20-30  channel 1, PCM16, looped, 1024 Hz sine from ARM7 WRAM, centre
@   30-40  channel 2, IMA-ADPCM, looped, 256 Hz sine from main RAM, centre
@   40-50  channel 8, rectangular wave of duty 3 (50%), 440 Hz, hard left
@   50-60  channel 14, noise, centre
@   60-70  channels 0, 1, 2 and 8 together at volume 32 and a one-shot
@          PCM8 channel 3
@   70-80  silence; the cases are read at 70
@   80-    channel 8, 440 Hz, centre, until the run ends
@ PCM timers are 0xFC01 (16,756,991 / 1023 = 16,380 samples a second),
@ the rectangular wave's 0xED67 (16,756,991 / 4761 / 8 = 439.95 Hz).
#include "common.inc"

    .equ SOUND,      0x04000400
    .equ SOUNDCNT,   0x04000500
    .equ POWCNT2,    0x04000304
    .equ VCOUNT,     0x04000006
    .equ PCM16_WRAM, 0x03800000        @ where the PCM16 samples are copied
    .equ PCM_TMR,    0xFC01
    .equ PSG_TMR,    0xED67
    .equ NOISE_TMR,  0xF000

@ script entries: a register write, a wait for a number of VBlanks, the end
.macro reg addr, value
    .word \addr, \value
.endm
.macro wait frames
    .word 0, \frames
.endm
.macro end_script
    .word 1, 0
.endm
@ the four registers that start channel n (the control last)
.macro start n, cnt, sad, tmr, pnt, len
    reg SOUND + 16 * \n + 4, \sad
    reg SOUND + 16 * \n + 8, \tmr | (\pnt << 16)
    reg SOUND + 16 * \n + 12, \len
    reg SOUND + 16 * \n, \cnt
.endm
.macro stop n
    reg SOUND + 16 * \n, 0
.endm

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES7
    @ the amplifier on; master enable and volume 127 (bits 7 and 14 do not stick)
    ldr   r0, =POWCNT2
    mov   r1, #1
    strh  r1, [r0]
    ldr   r0, =SOUNDCNT
    ldr   r1, =0xC0FF
    strh  r1, [r0]
    @ the PCM16 samples into ARM7 WRAM
    ldr   r0, =PCM16_WRAM
    ldr   r1, =pcm16
    mov   r2, #8
    bl    copy_words
    ldr   r0, =script_a
    bl    play
    @ case 1: the one-shot channel 3 has ended: its start bit reads 0
    ldr   r0, =SOUND + 16 * 3
    ldr   r1, [r0]
    str   r1, [r4, #4]
    @ case 2: the looping channel 0 still plays
    ldr   r0, =SOUND
    ldr   r1, [r0]
    str   r1, [r4, #8]
    @ case 3: SOUNDCNT as kept
    ldr   r0, =SOUNDCNT
    ldrh  r1, [r0]
    str   r1, [r4, #12]
    ldr   r0, =script_b
    bl    play
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT7
    ldr   r3, =FAILED7
    bl    check
    b     idle
    .ltorg
endf main

@ runs the script at r0: register writes and waits, up to its end
arm_func play
    push  {r4, lr}
    mov   r4, r0
1:  ldr   r1, [r4], #4
    ldr   r2, [r4], #4
    cmp   r1, #1
    beq   3f
    cmp   r1, #0
    bne   2f
    mov   r0, r2
    bl    wait_vblanks
    b     1b
2:  str   r2, [r1]
    b     1b
3:  pop   {r4, lr}
    bx    lr
endf play

@ waits for the start of the r0-th VBlank from now (r0 at least 1),
@ watching VCOUNT reach 192
arm_func wait_vblanks
    ldr   r1, =VCOUNT
1:  ldrh  r2, [r1]
    cmp   r2, #192
    beq   1b
2:  ldrh  r2, [r1]
    cmp   r2, #192
    bne   2b
    subs  r0, r0, #1
    bne   1b
    bx    lr
    .ltorg
endf wait_vblanks

@ copies r2 words from r1 to r0 (r2 at least 1)
arm_func copy_words
1:  ldr   r3, [r1], #4
    str   r3, [r0], #4
    subs  r2, r2, #1
    bne   1b
    bx    lr
endf copy_words

    .section .rodata
    .balign 4
script_a:
    wait  10
    start 0, 0x8840007F, pcm8, PCM_TMR, 0, 8                 @ PCM8 looped, volume 127, pan 64
    wait  10
    stop  0
    start 1, 0xA840007F, PCM16_WRAM, PCM_TMR, 0, 8           @ PCM16 looped
    wait  10
    stop  1
    start 2, 0xC840007F, adpcm, PCM_TMR, 1, 32               @ IMA-ADPCM looped from word 1
    wait  10
    stop  2
    start 8, 0xE300007F, 0, PSG_TMR, 0, 0                    @ duty 3, pan 0
    wait  10
    stop  8
    start 14, 0xE040027F, 0, NOISE_TMR, 0, 0                 @ noise, divider 4
    wait  10
    stop  14
    start 0, 0x88200020, pcm8, PCM_TMR, 0, 8                 @ volume 32, pan 32
    start 1, 0xA8600020, PCM16_WRAM, PCM_TMR, 0, 8           @ volume 32, pan 96
    start 2, 0xC8400020, adpcm, PCM_TMR, 1, 32
    start 8, 0xE3400020, 0, PSG_TMR, 0, 0
    start 3, 0x9040007F, pcm8, PCM_TMR, 0, 8                 @ PCM8 one-shot of 32 samples
    wait  10
    end_script
script_b:
    stop  0
    stop  1
    stop  2
    stop  8
    wait  10
    start 8, 0xE340007F, 0, PSG_TMR, 0, 0                    @ duty 3, centre
    end_script
expected:
    .word 3
    .word 0x1040007F    @ 1 channel 3's control without its start bit
    .word 0x88200020    @ 2 channel 0's control as written
    .word 0x807F        @ 3 SOUNDCNT
@ one period of a sine, 32 signed bytes
pcm8:
    .byte 0, 23, 46, 67, 85, 100, 111, 118, 120, 118, 111, 100, 85, 67, 46, 23
    .byte 0, -23, -46, -67, -85, -100, -111, -118, -120, -118, -111, -100, -85, -67, -46, -23
@ one period of a sine, 16 samples (copied to ARM7 WRAM)
pcm16:
    .hword 0, 11481, 21213, 27716, 30000, 27716, 21213, 11481
    .hword 0, -11481, -21213, -27716, -30000, -27716, -21213, -11481
@ four periods of a 64-sample sine (amplitude 20000), IMA-ADPCM: header
@ (initial value 0, step index 60), then 256 nibbles, low nibble first
adpcm:
    .hword 0, 60
    .byte 0x30, 0x43, 0x43, 0x32, 0x32, 0x23, 0x22, 0x11, 0x80, 0xAA, 0xCC, 0xCC, 0xBC, 0xBC, 0xCC, 0xBB
    .byte 0xBC, 0xBB, 0xBC, 0xCB, 0xAA, 0xBA, 0xA9, 0x99, 0x08, 0x21, 0x44, 0x53, 0x34, 0x44, 0x33, 0x34
    .byte 0x34, 0x43, 0x32, 0x24, 0x32, 0x22, 0x12, 0x11, 0x80, 0xA9, 0xBC, 0xBE, 0xCC, 0xCB, 0xCB, 0xCB
    .byte 0xBB, 0xBC, 0xBB, 0xCB, 0xBA, 0xAB, 0xAA, 0x99, 0x08, 0x31, 0x44, 0x44, 0x34, 0x34, 0x44, 0x33
    .byte 0x34, 0x33, 0x34, 0x33, 0x24, 0x32, 0x21, 0x11, 0x80, 0xB9, 0xDB, 0xCC, 0xBC, 0xBC, 0xAD, 0xAC
    .byte 0xCB, 0xBA, 0xCB, 0xBA, 0xBA, 0xBA, 0xAA, 0x99, 0x08, 0x22, 0x44, 0x44, 0x34, 0x34, 0x25, 0x24
    .byte 0x43, 0x32, 0x43, 0x32, 0x32, 0x32, 0x22, 0x11, 0x08, 0xAA, 0xCC, 0xCC, 0xBC, 0xBC, 0xCC, 0xBB
    .byte 0xBC, 0xBB, 0xBC, 0xBB, 0xAC, 0xBA, 0xA9, 0x99, 0x08, 0x31, 0x53, 0x44, 0x34, 0x34, 0x25, 0x24
