/* Sections of every loader image. The including script sets VECTORS, CODE, CODE_SIZE,
 * BUFFER, PARAMS, CRC16_TABLE, STACK_BASE and STACK_LIMIT; the C side sizes the buffer (FL_BUFFER_SIZE), so the
 * asserts below tie both to the layout. Two loadable segments: vector table and code. */
ENTRY(FlashInitEntry)

PHDRS
{
  vectors PT_LOAD;
  code PT_LOAD;
}

SECTIONS
{
  .vectors VECTORS : {
    KEEP(*(.loader_vectors))
    . = 32;
  } :vectors

  .text CODE : {
    KEEP(*(.loader_entry*))
    *(.text*)
    . = ALIGN(4);
    KEEP(*(.rodata.Bootloader))
    KEEP(*(.loader_const))
    *(.rodata*)
    *(.data*)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    __code_end = .;
    . = CODE_SIZE;
  } :code =0
  ASSERT(__code_end <= CODE + CODE_SIZE, "code and constants overflow their region")

  .buffer BUFFER (NOLOAD) : {
    KEEP(*(.loader_buffer))
  } :NONE
  .params PARAMS (NOLOAD) : {
    KEEP(*(.loader_buffer_end))
    KEEP(*(.loader_params))
    KEEP(*(.loader_argc))
    KEEP(*(.loader_argvbuf))
    KEEP(*(.loader_argv))
    KEEP(*(.loader_read_buff))
    KEEP(*(.loader_flash_bank))
  } :NONE
  ASSERT(ADDR(.buffer) + SIZEOF(.buffer) == PARAMS, "buffer must end at theFlashParams")

  /* Filled by the checksum entry at each call, inside the loader's own area (below the stack,
   * or between code and buffer where the stack is small), so that no RAM outside it is used. */
  .crc16_table CRC16_TABLE (NOLOAD) : {
    KEEP(*(.loader_crc16_table))
  } :NONE
  ASSERT((CRC16_TABLE == CODE + CODE_SIZE && CRC16_TABLE + SIZEOF(.crc16_table) <= BUFFER)
         || (CRC16_TABLE >= ADDR(.params) + SIZEOF(.params) && CRC16_TABLE + SIZEOF(.crc16_table) <= STACK_BASE),
         "the CRC-16 table must lie in the loader's area, outside code, buffer, variables and stack")

  .stack STACK_BASE (NOLOAD) : {
    "CSTACK$$Base" = .;
    . = STACK_LIMIT - STACK_BASE;
    "CSTACK$$Limit" = .;
  } :NONE
  ASSERT(ADDR(.params) + SIZEOF(.params) <= STACK_BASE, "variables run into the stack")

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) }
}
