/* The ovl cartridge's ARM9 program: the common layout, followed in the
   image by overlays A and B, both linked to run at the overlay area. */
ENTRY(_start)
SECTIONS
{
  .text 0x02000000 :
  {
    __program_start = .;
    KEEP(*(.text.head))
    KEEP(*(.text.main))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
  }
  OVERLAY 0x02100000 : AT (LOADADDR(.text) + SIZEOF(.text))
  {
    .ov_a { KEEP(*(.ov_a)) . = ALIGN(4); }
    .ov_b { KEEP(*(.ov_b)) . = ALIGN(4); }
  }
  /* where each overlay's bytes lie in the image */
  ov_a_image = LOADADDR(.ov_a);
  ov_a_image_end = LOADADDR(.ov_a) + SIZEOF(.ov_a);
  ov_b_image = LOADADDR(.ov_b);
  ov_b_image_end = LOADADDR(.ov_b) + SIZEOF(.ov_b);
  __program_end = LOADADDR(.ov_b) + SIZEOF(.ov_b);
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  ASSERT(SIZEOF(.bss) == 0, "test programs keep no .bss: use the scratch areas")
}
