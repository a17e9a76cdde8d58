/* An executable whose only loadable segment holds zeroed data: nothing to load. */
MEMORY
{
    RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}

PHDRS
{
    bss PT_LOAD;
}

SECTIONS
{
    .bss : { *(.bss*) *(COMMON) } > RAM :bss
    /DISCARD/ : { *(.text*) *(.rodata*) *(.data*) *(.vectors) *(.ARM.exidx*) *(.comment) }
}
