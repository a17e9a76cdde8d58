/* The boot program fills exactly the 1352-byte boot area at the start of information block 0. */
ENTRY(BootReset)
"BOOT$$StackTop" = 0x20001000;
SECTIONS
{
  .boot 0x00000000 : {
    KEEP(*(.boot_vectors))
    KEEP(*(.boot_start))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
    . = 1352 - 8;
    KEEP(*(.boot_trailer))
  } =0xFF
  ASSERT(SIZEOF(.boot) == 1352, "boot program must be exactly 1352 bytes")
  /DISCARD/ : { *(.data*) *(.bss*) *(.ARM.*) *(.comment) }
}
