"""The flash controllers through the real daemon: raw access-port writes in the line sequences,
and the wrong sequences that must leave the arrays as they were."""
import unittest

from targets import (ERASE, K_ADR, K_CHECK0, K_CHECK1, K_CHECK_AREA, K_CTRL, K_DATA, K_DATA_AREA, K_ENABLE,
                     K_ERASE, K_FLASH, K_PROGRAM, K_ROW, K_STORE, K_STROBE, KELMOT_KEY, PER_CLOCK, ROW, STORE,
                     Eeprom, attach, delay, ecc, sp)

ERASED = 0xFFFFFFFF


class SecondGeneration(unittest.TestCase):
    def test_program_erase_and_every_kind_of_wrong_sequence(self):
        with sp.Sim("--target", "heskar", log=True) as sim:
            link = sp.Link()
            attach(link)
            flash = Eeprom(link)
            flash.program(0x08000100, 0x12345678)
            self.assertEqual(link.read32(0x08000100), 0x12345678, "programmed word over the bus")
            flash.program(0x08000100, 0x0000FFFF)
            self.assertEqual(link.read32(0x08000100), 0x00005678, "programming only clears bits")

            steps = flash.program_steps()
            wrong = {
                0x08000200: dict(steps=[steps[1], steps[0]] + steps[2:]),   # store before program
                0x08000204: dict(steps=steps[:2] + steps[4:]),              # no column pulse
                0x08000208: dict(steps=steps[:3] + [steps[4], steps[3], steps[5]]),  # program released first
            }
            for address, how in wrong.items():
                flash.program(address, 0, **how)
            Eeprom(link, keyed=False).program(0x0800020C, 0)
            link.write32(PER_CLOCK, 0x10)
            flash.program(0x08000210, 0)
            link.write32(PER_CLOCK, 0x18)
            for address in (0x08000200, 0x08000204, 0x08000208, 0x0800020C, 0x08000210):
                self.assertEqual(link.read32(address), ERASED, hex(address))

            flash.program(0x08000F94, 0x11111111, info=True)
            self.assertEqual(flash.read(0x08000F94, info=True), 0x11111111)
            self.assertEqual(link.read32(0x08000F94), ERASED, "the information block is a separate array")
            self.assertEqual(flash.read(0x08000F80, info=True) & 0x1F, 0x13, "factory LSI trim")

            for a in range(0x08001000, 0x08001010, 4):
                flash.program(a, 0)
            flash.erase(0x08001004)  # sector 1 of that page only
            self.assertEqual([link.read32(a) for a in range(0x08001000, 0x08001010, 4)], [0, ERASED, 0, 0])
            flash.erase(0x08000000, sectors=(0, 1, 2, 3))
            self.assertEqual(link.read32(0x08000100), ERASED)
            self.assertEqual(flash.read(0x08000F94, info=True), 0x11111111)
            log = "\n".join(sim.log())
        self.assertIn("out of order", log)
        self.assertIn("controller locked", log)
        self.assertIn("peripheral clock off", log)
        self.assertRegex(log, r"page erase at 0x08001004, store phase 2[5-9]\d{3} us")
        self.assertNotIn("information select changed", log)


class FirstGeneration(unittest.TestCase):
    def test_block_erase_keeps_other_blocks_and_the_boot_area(self):
        with sp.Sim("--target", "belvo") as sim:
            link = sp.Link()
            attach(link)
            flash = Eeprom(link)
            for a in (0x0000, 0x8000, 0xFFFC, 0x10000):
                flash.program(a, 0)
            flash.program(0x0000, 0, info=True)
            flash.program(0x8000, 0, info=True)
            flash.erase(0x8000, info=True, mass=True)
            self.assertEqual([link.read32(a) for a in (0x0000, 0x8000, 0xFFFC, 0x10000)], [0, ERASED, ERASED, 0])
            self.assertEqual(flash.read(0x0000, info=True), 0, "boot area of block 0 untouched")
            self.assertEqual(flash.read(0x8000, info=True), ERASED)
            flash.erase(0x0000)  # one 4 KB page
            self.assertEqual(link.read32(0x0000), ERASED)
            self.assertEqual(link.read32(0x10000), 0)


class Kelmot(unittest.TestCase):
    def unlock(self, link):
        link.write32(0x40000000, KELMOT_KEY)
        link.write32(0x4000000C, 0xFFFFFFFF)
        link.write32(0x400010F0, KELMOT_KEY)
        link.write32(0x40001100, link.read32(0x40001100) & ~0x600)
        link.write32(0x400010F0, 0x42)
        link.write32(K_FLASH, KELMOT_KEY)

    def pulse(self, link, control, kind, wait_us):
        for bits in ([K_ROW, kind, K_STORE, K_STROBE] if kind == K_PROGRAM else [K_ROW, kind, K_STORE]):
            control |= bits
            link.write32(K_CTRL, control)
        delay(link, wait_us)
        for bits in ([K_STROBE, K_PROGRAM, K_STORE, K_ROW] if kind == K_PROGRAM else [K_ERASE, K_STORE, K_ROW]):
            control &= ~bits
            link.write32(K_CTRL, control)
        return control

    def write_unit(self, link, address, words, checks):
        for row in range(2):
            control = K_ENABLE | K_DATA_AREA
            link.write32(K_CTRL, control)
            for i in range(4):
                link.write32(K_DATA[i], words[4 * row + i])
            link.write32(K_ADR, (address + 16 * row) >> 4)
            control = self.pulse(link, control, K_PROGRAM, 20) & ~K_DATA_AREA
            if row == 0:
                control |= K_CHECK_AREA
                link.write32(K_CTRL, control)
                link.write32(K_ADR, address >> 5)
                link.write32(K_CHECK0, sum(c << (8 * i) for i, c in enumerate(checks[:4])))
                link.write32(K_CHECK1, sum(c << (8 * i) for i, c in enumerate(checks[4:])))
                self.pulse(link, control, K_PROGRAM, 20)
            link.write32(K_CTRL, 0)

    def test_systick_delay_of_the_loader_ends(self):
        """The kelmot loader times its pulses with SysTick: reload n, enable, reload 0, wait for the flag."""
        csr, rvr = 0xE000E010, 0xE000E014
        with sp.Sim("--target", "kelmot"):
            link = sp.Link()
            link.swd_up()
            link.halt()
            link.write_block(0x20000000, sp.thumb(0xE7FE))  # b . : SysTick counts while the core runs
            link.write_reg(15, 0x20000000)
            link.run()
            link.write32(rvr, 40000 * 8)
            link.write32(csr, 5)
            link.write32(rvr, 0)
            self.assertFalse(link.read32(csr) & 0x10000)
            delay(link, 40000)
            link.halt()
            self.assertTrue(link.read32(csr) & 0x10000, "the count flag after n cycles")
            self.assertFalse(link.read32(csr) & 0x10000, "reading clears it; the counter stays at 0")

    def test_check_values_decide_what_reads_back(self):
        words = [0x11111111 * (i + 1) for i in range(8)]
        with sp.Sim("--target", "kelmot", log=True) as sim:
            link = sp.Link()
            link.swd_up()
            link.halt()
            self.write_unit(link, 0x1000, words, [ecc(0x1000 + 4 * i, w) for i, w in enumerate(words)])
            self.assertEqual(link.read_block(0x1000, 8), [ERASED] * 8, "before unlocking nothing is written")
            self.unlock(link)
            self.write_unit(link, 0x1000, words, [ecc(0x1000 + 4 * i, w) for i, w in enumerate(words)])
            self.assertEqual(link.read_block(0x1000, 8), words)
            bad = [ecc(0x2000 + 4 * i, w) for i, w in enumerate(words)]
            bad[3] ^= 0x10
            self.write_unit(link, 0x2000, words, bad)
            back = link.read_block(0x2000, 8)
            self.assertEqual(back[:3] + back[4:], words[:3] + words[4:])
            self.assertNotEqual(back[3], words[3], "a wrong check value fails the read-back")

            link.write32(K_CTRL, K_ENABLE | K_DATA_AREA)
            link.write32(K_ADR, 0x0000 >> 4)
            control = self.pulse(link, K_ENABLE | K_DATA_AREA, K_ERASE, 40000)
            link.write32(K_ADR, 0x4000 >> 4)
            control = self.pulse(link, control, K_ERASE, 40000) & ~K_DATA_AREA | K_CHECK_AREA
            link.write32(K_CTRL, control)
            link.write32(K_ADR, 0)
            self.pulse(link, control, K_ERASE, 40000)
            self.assertEqual(link.read_block(0x1000, 8), [ERASED] * 8, "an erased unit is valid")
            self.assertEqual(link.read_block(0x2000, 8), [ERASED] * 8)
            log = "\n".join(sim.log())
        self.assertIn("ignored: clock off", log)
        self.assertIn("check values that do not fit", log)


if __name__ == "__main__":
    unittest.main()
