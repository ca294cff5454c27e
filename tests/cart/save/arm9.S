@ ARM9 program of the save cartridge: counts VBlanks in its interrupt
@ handler, and at VBlank 10 writes a known pattern into the 8 KiB EEPROM
@ through the card's SPI port (WREN, WRITE with two address bytes, status
@ polling), page by page, then reads it back. It idles waiting for VBlanks.
@ Nothing of it is native: the module is identity-only, so the whole
@ program runs in the interpreter.
#include "common.inc"

    .equ DISPSTAT,   0x04000004
    .equ AUXSPICNT,  0x040001A0         @ AUXSPIDATA at +2
    .equ EXMEMCNT,   0x04000204
    .equ IME,        0x04000208
    .equ IE,         0x04000210
    .equ IF,         0x04000214

    .equ SPI_HOLD,   0xA040             @ slot on, backup SPI, chip select held
    .equ SPI_LAST,   0xA000             @ the same, deselect after this byte

    .equ WRITE_AT,   10                 @ the VBlank of the save
    .equ PAGE,       32                 @ page size of an 8 KiB EEPROM
    .equ TAIL_AT,    0x1FE0             @ the chip's last page
    .equ PROBE_AT,   0x1000             @ written without WREN: must not change

    .equ VBLANKS,    OUT9 + 0x0         @ VBlanks seen by the handler
    .equ SAVED_AT,   OUT9 + 0x4         @ the VBlank the pattern was written at
    .equ READBACK,   SCRATCH9           @ the chip's bytes read back

    program_head

    .section .text.main, "ax"
arm_func main
    ldr   r4, =CASES9
    @ the ARM9 owns the card bus (EXMEMCNT bit 11 clear)
    ldr   r0, =EXMEMCNT
    ldrh  r1, [r0]
    bic   r1, r1, #0x800
    strh  r1, [r0]
    @ the interrupt handler at the end of the data TCM, wherever it is
    mrc   p15, 0, r0, c9, c1, 0
    mov   r0, r0, lsr #12
    mov   r0, r0, lsl #12
    add   r0, r0, #0x4000
    ldr   r1, =irq_handler
    str   r1, [r0, #-4]
    @ VBlank interrupts only
    ldr   r0, =DISPSTAT
    ldrh  r1, [r0]
    orr   r1, r1, #0x08
    strh  r1, [r0]
    ldr   r0, =IE
    mov   r1, #1
    str   r1, [r0]
    ldr   r0, =IF
    mvn   r1, #0
    str   r1, [r0]
    ldr   r0, =IME
    mov   r1, #1
    str   r1, [r0]
    msr   cpsr_c, #0x1F                 @ system mode, interrupts on
1:  swi   0x050000                      @ VBlankIntrWait
    ldr   r0, =VBLANKS
    ldr   r0, [r0]
    cmp   r0, #WRITE_AT
    blo   1b
    ldr   r1, =SAVED_AT
    str   r0, [r1]

    @ case 1: the status after WREN has the write-enable latch
    bl    spi_wren
    bl    spi_status
    str   r0, [r4, #4]
    @ the pattern, page by page (the first WRITE uses the latch set above)
    ldr   r5, =pattern
    mov   r6, #0
2:  cmp   r6, #0
    blne  spi_wren
    mov   r0, r6
    add   r1, r5, r6
    mov   r2, #PAGE
    bl    spi_write
    add   r6, r6, #PAGE
    cmp   r6, #0x100
    blo   2b
    bl    spi_wren
    ldr   r0, =TAIL_AT
    ldr   r1, =tail
    mov   r2, #PAGE
    bl    spi_write
    @ case 2: a WRITE ends by clearing the latch
    bl    spi_status
    str   r0, [r4, #8]
    @ case 3: the pattern reads back (the count of bytes that differ)
    mov   r0, #0
    ldr   r1, =READBACK
    mov   r2, #0x100
    bl    spi_read
    ldr   r0, =TAIL_AT
    ldr   r1, =READBACK + 0x100
    mov   r2, #PAGE
    bl    spi_read
    ldr   r0, =READBACK
    ldr   r1, =pattern
    mov   r2, #0x100 + PAGE             @ pattern and tail lie back to back
    bl    count_differences
    str   r0, [r4, #12]
    @ case 4: a WRITE without WREN stores nothing (1: unchanged)
    ldr   r0, =PROBE_AT
    ldr   r1, =READBACK + 0x200
    mov   r2, #4
    bl    spi_read
    ldr   r0, =PROBE_AT
    ldr   r1, =probe
    mov   r2, #4
    bl    spi_write
    ldr   r0, =PROBE_AT
    ldr   r1, =READBACK + 0x204
    mov   r2, #4
    bl    spi_read
    ldr   r0, =READBACK + 0x200
    ldr   r0, [r0]
    ldr   r1, =READBACK + 0x204
    ldr   r1, [r1]
    cmp   r0, r1
    moveq r0, #1
    movne r0, #0
    str   r0, [r4, #16]
    mov   r0, r4
    ldr   r1, =expected
    ldr   r2, =VERDICT9
    ldr   r3, =FAILED9
    bl    check
3:  swi   0x050000                      @ idle: wait for VBlanks
    b     3b
    .ltorg
endf main

@ VBlank: acknowledge, count, and tell VBlankIntrWait (the BIOS check
@ word below the handler address); r0 is the end of the data TCM
arm_func irq_handler
    ldr   r1, =IF
    ldr   r2, [r1]
    ands  r2, r2, #1
    beq   1f
    str   r2, [r1]
    ldr   r1, [r0, #-8]
    orr   r1, r1, r2
    str   r1, [r0, #-8]
    ldr   r1, =VBLANKS
    ldr   r2, [r1]
    add   r2, r2, #1
    str   r2, [r1]
1:  bx    lr
    .ltorg
endf irq_handler

@ r0 := the byte the chip answers to r0; the chip select follows
@ AUXSPICNT's hold bit as set by the caller
arm_func spi_byte
    ldr   r1, =AUXSPICNT
    strh  r0, [r1, #2]
1:  ldrh  r2, [r1]
    tst   r2, #0x80                     @ busy
    bne   1b
    ldrh  r0, [r1, #2]
    and   r0, r0, #0xFF
    bx    lr
    .ltorg
endf spi_byte

@ sets AUXSPICNT to r0
arm_func spi_mode
    ldr   r1, =AUXSPICNT
    strh  r0, [r1]
    bx    lr
    .ltorg
endf spi_mode

@ WREN, a command of one byte
arm_func spi_wren
    push  {lr}
    ldr   r0, =SPI_LAST
    bl    spi_mode
    mov   r0, #0x06
    bl    spi_byte
    pop   {lr}
    bx    lr
    .ltorg
endf spi_wren

@ r0 := the status register (RDSR)
arm_func spi_status
    push  {lr}
    ldr   r0, =SPI_HOLD
    bl    spi_mode
    mov   r0, #0x05
    bl    spi_byte
    ldr   r0, =SPI_LAST
    bl    spi_mode
    mov   r0, #0
    bl    spi_byte
    pop   {lr}
    bx    lr
    .ltorg
endf spi_status

@ command r3, then the address r0 as two bytes, chip select held
arm_func spi_command
    push  {r4, lr}
    mov   r4, r0
    ldr   r0, =SPI_HOLD
    bl    spi_mode
    mov   r0, r3
    bl    spi_byte
    mov   r0, r4, lsr #8
    and   r0, r0, #0xFF
    bl    spi_byte
    and   r0, r4, #0xFF
    bl    spi_byte
    pop   {r4, lr}
    bx    lr
endf spi_command

@ writes r2 (at least 1) bytes from r1 at chip address r0, then waits
@ until the chip is done (status bit 0 clear)
arm_func spi_write
    push  {r4, r5, lr}
    mov   r4, r1
    mov   r5, r2
    mov   r3, #0x02
    bl    spi_command
1:  subs  r5, r5, #1
    ldreq r0, =SPI_LAST                 @ the last byte deselects the chip
    bleq  spi_mode
    ldrb  r0, [r4], #1
    bl    spi_byte
    cmp   r5, #0
    bne   1b
2:  bl    spi_status
    tst   r0, #0x01
    bne   2b
    pop   {r4, r5, lr}
    bx    lr
    .ltorg
endf spi_write

@ reads r2 (at least 1) bytes at chip address r0 to r1
arm_func spi_read
    push  {r4, r5, lr}
    mov   r4, r1
    mov   r5, r2
    mov   r3, #0x03
    bl    spi_command
1:  subs  r5, r5, #1
    ldreq r0, =SPI_LAST
    bleq  spi_mode
    mov   r0, #0
    bl    spi_byte
    strb  r0, [r4], #1
    cmp   r5, #0
    bne   1b
    pop   {r4, r5, lr}
    bx    lr
    .ltorg
endf spi_read

@ r0 := how many of the r2 bytes at r0 and r1 differ
arm_func count_differences
    push  {r4}
    mov   r3, #0
1:  ldrb  r4, [r0], #1
    ldrb  r12, [r1], #1
    cmp   r4, r12
    addne r3, r3, #1
    subs  r2, r2, #1
    bne   1b
    mov   r0, r3
    pop   {r4}
    bx    lr
endf count_differences

    .section .rodata
    .balign 4
@ what the game saves: 256 bytes from chip address 0, then the chip's last
@ page (read by the end-to-end checks from the image)
pattern:
    .set k, 0
    .rept 0x100
    .byte (k * 29 + 91) & 0xFF
    .set k, k + 1
    .endr
    .size pattern, . - pattern
tail:
    .ascii "LAST PAGE OF THE 8 KIB EEPROM..."
    .size tail, . - tail
probe:
    .byte 0x5A, 0xA5, 0x00, 0x11
expected:
    .word 4
    .word 0x02          @ 1 the latch after WREN
    .word 0x00          @ 2 cleared by the end of the WRITE
    .word 0             @ 3 no byte reads back different
    .word 1             @ 4 no store without WREN
