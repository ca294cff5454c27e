/* ARM7 test programs: one image loaded at 02380000, the head first, then
   main, the other code and the constants; .tail holds words meant to sit
   at the very end of the image. */
ENTRY(_start)
SECTIONS
{
  .text 0x02380000 :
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
