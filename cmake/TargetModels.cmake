# The virtual chips' models with the core to build for and their flash: "model cpu base size".
set(VEXLO_TARGET_MODELS
  "azurin cortex-m3 0x00000000 64K"
  "belvo cortex-m3 0x00000000 128K"
  "coriel cortex-m0 0x00000000 128K"
  "dunmar cortex-m0 0x00000000 128K"
  "eskel cortex-m0 0x00000000 128K"
  "farnol cortex-m0plus 0x00000000 128K"
  "gilvan cortex-m4 0x08000000 128K"
  "heskar cortex-m4 0x08000000 128K"
  "iltram cortex-m3 0x08000000 128K"
  "jorvik cortex-m4 0x08000000 128K"
  "kelmot cortex-m0 0x00000000 256K")

# Sets MODEL, CPU, FLASH_BASE and FLASH_SIZE from one row of the table.
macro(vexlo_target_model row)
  separate_arguments(_fields UNIX_COMMAND "${row}")
  list(GET _fields 0 MODEL)
  list(GET _fields 1 CPU)
  list(GET _fields 2 FLASH_BASE)
  list(GET _fields 3 FLASH_SIZE)
endmacro()
