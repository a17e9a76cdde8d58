/* Trim sources and the clock sequence around the loader's flash work. */
#include "fl_trim.h"
#include "bkp.h"
#include "eeprom.h"
#include "rst_clk.h"

/* Factory trims in sector 0 of the information page. */
#define FACTORY_DUCC_TRIM_WORD 0xFA0u
#define FACTORY_HSI_TRIM_WORD 0xF90u
#define FACTORY_LSI_TRIM_WORD 0xF80u
#define DUCC_TRIM_BITS 0x07u
#define HSI_TRIM_BITS 0x3Fu
#define LSI_TRIM_BITS 0x1Fu

void FL_TRIM_SetDefault(void)
{
#if FL_TRIM_CLEARS_BKP_TRIM
    BKP_SetTrim(0);
#endif
    BKP_DUccTrim(0);
    RST_CLK_HSIadjust(FL_TRIM_HSI_DEFAULT);
    RST_CLK_LSIadjust(FL_TRIM_LSI_DEFAULT);
}

#ifdef FL_TRIM_FACTORY_BASE
void FL_TRIM_SetFactory(void)
{
#if FL_TRIM_CLEARS_BKP_TRIM
    BKP_SetTrim(0);
#endif
    /* The masks keep only the trim bits of each word; an erased, all-ones word would give the
       largest trim, such as 0x07 here. */
    BKP_DUccTrim(EEPROM_ReadWord(FL_TRIM_FACTORY_BASE + FACTORY_DUCC_TRIM_WORD, EEPROM_BANK_INFO) & DUCC_TRIM_BITS);
    RST_CLK_HSIadjust(EEPROM_ReadWord(FL_TRIM_FACTORY_BASE + FACTORY_HSI_TRIM_WORD, EEPROM_BANK_INFO) & HSI_TRIM_BITS);
    RST_CLK_LSIadjust(EEPROM_ReadWord(FL_TRIM_FACTORY_BASE + FACTORY_LSI_TRIM_WORD, EEPROM_BANK_INFO) & LSI_TRIM_BITS);
}
#endif

/* Must run before any erase or program: the driver's waits count loops at a fixed factor, so they
   are right only at the clock speed that factor assumes. LSI is off while its trim changes. */
void FL_CLOCK_Prepare(void)
{
    RST_CLK_PCLKcmd(RST_CLK_PCLK_BEFORE, 1);
    RST_CLK_LSIcmd(0);
#ifdef FL_TRIM_FACTORY_BASE
    FL_TRIM_SetFactory();
#else
    FL_TRIM_SetDefault();
#endif
    RST_CLK_DeInit();
    RST_CLK_PCLKcmd(RST_CLK_PCLK_AFTER, 1);
}

/* Undoes only part of FL_CLOCK_Prepare: the trims and the RST_CLK_PCLK_BEFORE clocks are not put
   back here. */
void FL_CLOCK_Release(void)
{
    RST_CLK_LSIcmd(1);
    RST_CLK_PCLKcmd(RST_CLK_PCLK_AFTER, 0);
}
