/* Runs from RAM at 0x20000000 on every target model; the parameters sit at 0x20000800. */
ENTRY(ram_sum)
MEMORY
{
    CODE (rwx) : ORIGIN = 0x20000000, LENGTH = 0x800
    PARAMS (rw) : ORIGIN = 0x20000800, LENGTH = 0x400
}
SECTIONS
{
    .text : { KEEP(*(.entry)) *(.text*) *(.rodata*) } > CODE
    .params (NOLOAD) : { KEEP(*(.params)) } > PARAMS
}
