/* Build configuration of FlashKelmot. */
#include "groups.h"
#define FL_GROUP FL_GROUP_KELMOT
#define FL_HAS_ARGS 0
#define FL_HAS_READ 0
#define FL_BUFFER_SIZE 128364
