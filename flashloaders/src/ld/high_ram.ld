/* Memory layout of the high-ram loader images. */
VECTORS = 0x20000000;
CODE = 0x20100400;
CODE_SIZE = 2816;
PARAMS = 0x2010338C;
STACK_BASE = 0x20103800;
STACK_LIMIT = 0x20104000;
INCLUDE loader_sections.ld
