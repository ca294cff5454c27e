/* The spin cartridge's ARM7 program: one image loaded at 03800000 (WRAM),
   main, the other code and the constants; .tail holds words meant to sit
   at the very end of the image. */
ENTRY(_start)
SECTIONS
{
  .text 0x03800000 :
  {
    __program_start = .;
    KEEP(*(.text.head))
    KEEP(*(.text.main))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    KEEP(*(.tail))
    . = ALIGN(4);
  }
  __program_end = .;
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  ASSERT(SIZEOF(.bss) == 0, "test programs keep no .bss: use the scratch areas")
}
