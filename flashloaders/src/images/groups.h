/* Layout groups of the loader images (FL_GROUP); each image config names its group. */
#ifndef VEXLO_GROUPS_H
#define VEXLO_GROUPS_H

#define FL_GROUP_BOOT_AREA 1
#define FL_GROUP_HIGH_RAM 2
#define FL_GROUP_LOW_RAM 3
#define FL_GROUP_KELMOT 4

#endif
