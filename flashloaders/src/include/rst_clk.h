/* Clock controller: peripheral clocks, the internal oscillators and the clock-tree reset. */
#ifndef VEXLO_RST_CLK_H
#define VEXLO_RST_CLK_H

#include <stdint.h>

/* Ready polls of the HSI before the warm reset goes on regardless. */
#define RST_CLK_HSI_READY_POLLS 1536u

void RST_CLK_PCLKcmd(uint32_t mask, int on);
void RST_CLK_PCLKset(uint32_t value);
void RST_CLK_HSIcmd(int on);
int RST_CLK_HSIstatus(void);
void RST_CLK_HSIadjust(uint32_t trim);
void RST_CLK_LSIcmd(int on);
void RST_CLK_LSIadjust(uint32_t trim);
void RST_CLK_WarmDeInit(void);
void RST_CLK_DeInit(void);

#endif
