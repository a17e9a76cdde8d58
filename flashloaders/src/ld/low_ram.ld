/* Memory layout of the low-ram loader images. */
VECTORS = 0x20000000;
CODE = 0x20000400;
CODE_SIZE = 2560;
PARAMS = 0x2000738C;
STACK_BASE = 0x20007800;
STACK_LIMIT = 0x20008000;
INCLUDE loader_sections.ld
