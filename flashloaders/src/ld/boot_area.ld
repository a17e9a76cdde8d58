/* Memory layout of the boot-area loader images. */
VECTORS = 0x20000000;
CODE = 0x20000400;
CODE_SIZE = 4608;
PARAMS = 0x2000338C;
STACK_BASE = 0x20003800;
STACK_LIMIT = 0x20004000;
INCLUDE loader_sections.ld
