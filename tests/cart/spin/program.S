@ The spin cartridge's programs (one source, assembled for each CPU): a
@ branch to itself at the entry, followed by the identity word. The boot
@ enters with r14 = the entry, so the branch must loop, not return.
    .section .text.head, "ax"
    .arm
    .global _start
    .type _start, %function
_start:
    b     .
    .size _start, . - _start
ident:
    .word IDENT
    @ the copied-code search compares copies with every ARM9 program, which
    @ must be longer than the copy cartridge's routine
    .space 248
