/* Trims and the clock state the controller driver's delays are calibrated for. */
#ifndef VEXLO_FL_TRIM_H
#define VEXLO_FL_TRIM_H

#define FL_TRIM_HSI_DEFAULT 32u
#define FL_TRIM_LSI_DEFAULT 16u

void FL_TRIM_SetDefault(void);
void FL_TRIM_SetFactory(void);

/* Clock and trim preparation of FlashInit, and what FlashSignoff undoes of it. */
void FL_CLOCK_Prepare(void);
void FL_CLOCK_Release(void);

#endif
