"""The Cortex-M core behind the access port: CPUID per model, halt, step and run, every
register selector, reset with vector catch, SYSRESETREQ and VECTRESET, nRESET, BKPT, the FPB
and the system control space seen by the core's own code."""
import os
import struct
import tempfile
import unittest

from simprobe import *

RAM = 0x20000000
LOOP = thumb(0x3001, 0xE7FD)                   # adds r0, #1 ; b .-2
BKPT_PROGRAM = thumb(0x3001, 0x3001, 0xBE00)   # adds r0, #1 ; adds r0, #1 ; bkpt
READ_CPUID = thumb(0x4901, 0x6809, 0xBE00, 0xBF00) + struct.pack("<I", 0xE000ED00)  # r1 = *CPUID ; bkpt

# SysTick from the core's own code: reload 0xFFFFFF, enable on the core clock, read the current
# value twice five instructions apart.
SYSTICK = thumb(0x4B05, 0x4A06, 0x605A, 0x2205, 0x601A, 0x6898, 0xBF00, 0xBF00, 0xBF00, 0xBF00, 0x6899, 0xBE00) + \
    struct.pack("<II", 0xE000E010, 0x00FFFFFF)

# A delay as loaders write it: RVR := 80, enable (the counter reloads on the next cycle),
# RVR := 0 at once, then wait for COUNTFLAG; the counter then stays at 0.
SYSTICK_DELAY = thumb(0x4B06, 0x4A07, 0x605A, 0x2205, 0x601A, 0x2200, 0x605A, 0x6819, 0x03C9, 0xD5FC, 0xBE00,
                      0xBF00, 0xBF00, 0xBF00) + struct.pack("<II", 0xE000E010, 80)

MODELS = {"azurin": 0x412FC231, "belvo": 0x412FC231, "coriel": 0x411CC210, "dunmar": 0x410CC200,
          "eskel": 0x411CC210, "farnol": 0x410CC601, "gilvan": 0x410FC241, "heskar": 0x410FC241,
          "iltram": 0x412FC231, "jorvik": 0x410FC241, "kelmot": 0x410CC200}


def start_in_ram(link, code, regs=()):
    link.halt()
    link.write_block(RAM, code)
    link.write_reg(15, RAM)
    link.write_reg(16, 0x01000000)
    link.write_reg(13, RAM + 0x1000)
    for n, v in regs:
        link.write_reg(n, v)
    link.write32(DFSR, 0x1F)


class FlashImage:
    """A state file whose flash holds a vector table and code at 0x100 (azurin: flash at 0)."""

    def __init__(self, code, sp=0x20000800, size=64 * 1024, hardfault=None):
        flash = bytearray(b"\xFF" * size)
        flash[0:8] = struct.pack("<II", sp, 0x101)
        if hardfault is not None:
            flash[12:16] = struct.pack("<I", hardfault)
        flash[0x100:0x100 + len(code)] = code
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "state")
        write_state(self.path, {"flash": bytes(flash)})

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.dir.cleanup()


class Identity(unittest.TestCase):
    def test_cpuid_of_every_model(self):
        for model, cpuid in MODELS.items():
            with self.subTest(model=model), Sim("--target", model):
                link = Link()
                link.swd_up()
                self.assertEqual(link.read32(CPUID), cpuid)
                link.close()

    def test_unknown_model_is_refused(self):
        import subprocess
        r = subprocess.run([DAEMON, "--socket", "/tmp/x-never", "--target", "nosuch"], capture_output=True)
        self.assertEqual(r.returncode, 2)


class HaltStepRun(unittest.TestCase):
    def test_run_halt_and_deterministic_progress(self):
        counts = []
        for _ in range(2):
            with Sim():
                link = Link()
                link.swd_up()
                start_in_ram(link, LOOP, [(0, 0)])
                link.run()
                self.assertFalse(link.read32(DHCSR) & S_HALT)
                exchanges(link, 5)
                link.halt()
                self.assertTrue(link.read32(DHCSR) & S_HALT)
                self.assertEqual(link.read32(DFSR) & 1, 1)
                counts.append(link.read_reg(0))
                link.close()
        self.assertEqual(counts[0], counts[1])
        # azurin: 8 MHz, 2 cycles per instruction, 1 ms per exchange, two instructions a loop
        self.assertGreater(counts[0], 5 * 4000 // 2)

    def test_single_step(self):
        with Sim():
            link = Link()
            link.swd_up()
            start_in_ram(link, LOOP, [(0, 0)])
            trace = []
            for _ in range(4):
                link.write32(DHCSR, DBGKEY | 0x5)  # C_STEP, C_DEBUGEN, halt cleared
                status = link.read32(DHCSR)
                self.assertTrue(status & S_HALT)
                self.assertTrue(status & S_RETIRE_ST)
                trace.append((link.read_reg(15), link.read_reg(0)))
            self.assertEqual(trace, [(RAM + 2, 1), (RAM, 1), (RAM + 2, 2), (RAM, 2)])
            self.assertFalse(link.read32(DHCSR) & S_RETIRE_ST)  # sticky bit cleared by the read
            link.close()

    def test_breakpoint_instruction(self):
        with Sim():
            link = Link()
            link.swd_up()
            start_in_ram(link, BKPT_PROGRAM, [(0, 5)])
            link.run()
            self.assertTrue(wait_halt(link))
            self.assertEqual((link.read_reg(15), link.read_reg(0)), (RAM + 4, 7))
            self.assertEqual(link.read32(DFSR) & 0x2, 0x2)
            # Resuming at a BKPT stops at once again.
            link.run()
            self.assertTrue(wait_halt(link))
            self.assertEqual(link.read_reg(15), RAM + 4)
            link.close()

    def test_breakpoint_without_debug_locks_up(self):
        with Sim():
            link = Link()
            link.swd_up()
            start_in_ram(link, BKPT_PROGRAM)
            link.write32(DHCSR, DBGKEY)  # debug off: the core leaves debug state
            exchanges(link, 2)
            status = link.read32(DHCSR)
            self.assertTrue(status & S_LOCKUP)
            self.assertFalse(status & S_HALT)
            link.halt()  # a debugger can still halt a locked-up core
            self.assertTrue(link.read32(DHCSR) & S_HALT)
            link.close()

    def test_dhcsr_needs_its_key(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.write32(DHCSR, 0x00000003)
            self.assertFalse(link.read32(DHCSR) & (S_HALT | 1))
            link.close()

    def test_core_code_sees_the_system_control_space(self):
        for model in ("azurin", "farnol", "jorvik"):
            with self.subTest(model=model), Sim("--target", model):
                link = Link()
                link.swd_up()
                start_in_ram(link, READ_CPUID)
                link.run()
                self.assertTrue(wait_halt(link))
                self.assertEqual(link.read_reg(1), MODELS[model])
                link.close()


class SysTick(unittest.TestCase):
    def test_counts_core_cycles(self):
        with Sim():
            link = Link()
            link.swd_up()
            start_in_ram(link, SYSTICK)
            link.run()
            self.assertTrue(wait_halt(link))
            first, second = link.read_reg(0), link.read_reg(1)
            self.assertEqual(first - second, 5 * 2)  # five instructions of two cycles each
            # The counter stands still while the core is halted (Debug state).
            a = link.read32(0xE000E018)
            exchanges(link, 3)
            self.assertEqual(link.read32(0xE000E018), a)
            self.assertEqual(link.read32(0xE000E010) & 0x10005, 0x5)
            link.close()

    def test_delay_with_reload_rewritten_after_enable(self):
        with Sim() as sim:
            link = Link()
            link.swd_up()
            start_in_ram(link, SYSTICK_DELAY)
            link.run()
            self.assertTrue(wait_halt(link, 3))
            self.assertEqual(link.read_reg(15), RAM + 0x14)
            self.assertEqual(link.read32(0xE000E018), 0)  # RVR 0: the counter stays at 0
            link.close()
            # 80 cycles of waiting at two cycles an instruction: about 40 instructions
            self.assertLess(sim.stats()["target_instructions"], 80)


class Registers(unittest.TestCase):
    def test_every_selector_round_trips(self):
        with Sim():
            link = Link()
            link.swd_up()
            link.halt()
            values = {n: 0x10000000 * (n % 8) + 0x1111 * n for n in range(13)}
            values.update({14: 0xFFFFFFF9, 15: 0x20000100, 17: 0x20002000, 18: 0x20003000})
            for n, v in values.items():
                link.write_reg(n, v)
            for n, v in values.items():
                self.assertEqual(link.read_reg(n), v, n)
            self.assertEqual(link.read_reg(13), 0x20002000)  # SP is MSP while CONTROL.SPSEL is 0
            link.write_reg(16, 0xF1000000)
            self.assertEqual(link.read_reg(16) & 0xFF0001FF, 0xF1000000)
            link.write_reg(20, 0x02012301)  # CONTROL.SPSEL, FAULTMASK, BASEPRI 0x23, PRIMASK
            self.assertEqual(link.read_reg(20), 0x02012301)
            self.assertEqual(link.read_reg(13), 0x20003000)  # now SP is PSP
            link.write_reg(13, 0x20003100)
            self.assertEqual(link.read_reg(18), 0x20003100)
            self.assertEqual(link.read_reg(19), 0)  # reserved selector
            link.close()

    def test_armv6m_special_registers(self):
        with Sim("--target", "dunmar"):
            link = Link()
            link.swd_up()
            link.halt()
            link.write_reg(20, 0x02FF2301)
            self.assertEqual(link.read_reg(20), 0x02000001)  # no FAULTMASK, no BASEPRI
            link.close()

    def test_register_transfer_only_in_debug_state(self):
        with Sim():
            link = Link()
            link.swd_up()
            start_in_ram(link, LOOP, [(0, 0)])
            link.run()
            link.write32(DCRDR, 0x1234)
            link.write32(DCRSR, 0)
            self.assertFalse(link.read32(DHCSR) & S_REGRDY)
            self.assertEqual(link.read32(DCRDR), 0x1234)
            link.close()


class Reset(unittest.TestCase):
    def test_sysresetreq_with_vector_catch(self):
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(DEMCR, 0x01000001)  # TRCENA, VC_CORERESET
            link.write_reg(0, 77)
            n, r, v = link.transfer([(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, AIRCR), (AP | AP_DRW, 0x05FA0004),
                                     (AP | READ | AP_DRW, None)])
            self.assertEqual(v[0] & 0xFFFF0004, 0xFA050004)  # reads 1 while the reset is pending
            self.assertEqual(link.read32(AIRCR) & 4, 0)
            status = link.read32(DHCSR)
            self.assertTrue(status & S_HALT)
            self.assertTrue(status & S_RESET_ST)
            self.assertFalse(link.read32(DHCSR) & S_RESET_ST)
            self.assertEqual(link.read32(DFSR) & 0x8, 0x8)
            self.assertEqual((link.read_reg(15), link.read_reg(13), link.read_reg(0)), (0x100, 0x20000800, 0))
            self.assertEqual(link.read_reg(16) & 0x01000000, 0x01000000)
            link.close()

    def test_reset_without_catch_runs_from_the_vector(self):
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(DEMCR, 0)
            link.write32(AIRCR, 0x05FA0004)
            exchanges(link, 3)
            self.assertFalse(link.read32(DHCSR) & S_HALT)
            link.halt()
            self.assertIn(link.read_reg(15), (0x100, 0x102))
            self.assertGreater(link.read_reg(0), 1000)
            link.close()

    def test_aircr_needs_its_key_and_vectreset(self):
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(DEMCR, 0x01000001)
            link.write_reg(15, 0x20000000)
            link.write32(AIRCR, 0x00000004)
            exchanges(link, 1)
            self.assertEqual(link.read_reg(15), 0x20000000)
            link.write32(AIRCR, 0x05FA0001)  # VECTRESET: the core alone
            self.assertEqual(link.read_reg(15), 0x100)
            link.close()

    def test_vectreset_resets_the_nvic_systick_and_fault_status(self):
        """A local reset resets what is local to the core: SysTick, the NVIC and the system
        control block with its fault status; the debug settings stay."""
        syst_csr, syst_rvr, nvic_iser, nvic_ispr, shpr3, hfsr = (0xE000E010, 0xE000E014, 0xE000E100, 0xE000E200,
                                                                 0xE000ED20, 0xE000ED2C)
        # BKPT with debug disabled escalates to HardFault with HFSR.DEBUGEVT; the handler loops.
        with FlashImage(thumb(0xBE00, 0xE7FE), hardfault=0x103) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(DHCSR, DBGKEY)  # debug off: the core runs into the BKPT
            exchanges(link, 2)
            link.write32(DHCSR, DBGKEY | 3)
            self.assertTrue(link.read32(hfsr) & 0x80000000)
            link.write32(syst_rvr, 0x1000)
            link.write32(syst_csr, 3)
            link.write32(nvic_iser, 0x5)
            link.write32(nvic_ispr, 0x4)
            link.write32(shpr3, 0xC0000000)
            link.write32(DEMCR, 0x01000001)
            link.write32(AIRCR, 0x05FA0001)
            self.assertTrue(wait_halt(link))
            self.assertEqual([link.read32(a) for a in (hfsr, syst_csr, syst_rvr, nvic_iser, nvic_ispr, shpr3)],
                             [0, 0, 0, 0, 0, 0])
            self.assertEqual((link.read_reg(15), link.read32(DEMCR)), (0x100, 0x01000001))
            link.close()

    def test_nreset_pin(self):
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(DEMCR, 0x01000001)
            link.write_reg(15, 0x20000000)
            self.assertEqual(link.cmd(0x10, 0x00, 0x80, 0xE8, 0x03, 0, 0)[1] & 0x80, 0)
            self.assertTrue(link.read32(DHCSR) & S_RESET_ST)
            self.assertEqual(link.cmd(0x10, 0x80, 0x80, 0xE8, 0x03, 0, 0)[1] & 0x80, 0x80)
            self.assertTrue(wait_halt(link))
            self.assertEqual(link.read_reg(15), 0x100)
            link.close()


class Breakpoints(unittest.TestCase):
    def test_fpb_comparator_halts_in_code_space(self):
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            ctrl = link.read32(0xE0002000)
            self.assertEqual((ctrl >> 4) & 0xF, 6)
            link.write32(0xE0002000, 3)  # KEY | ENABLE
            link.write32(0xE0002008, 0x80000101)  # upper halfword of the word at 0x100: the branch
            link.write_reg(15, 0x100)
            link.write_reg(0, 0)
            link.write32(DFSR, 0x1F)
            link.run()
            self.assertTrue(wait_halt(link))
            self.assertEqual((link.read_reg(15), link.read_reg(0)), (0x102, 1))
            self.assertEqual(link.read32(DFSR) & 2, 2)
            link.close()

    def test_resume_at_a_breakpoint_halts_before_it_runs(self):
        """As on silicon: a debugger that resumes onto a breakpoint at the PC stays there; it
        steps off with the comparator disabled."""
        with FlashImage(LOOP) as image, Sim("--state", image.path):
            link = Link()
            link.swd_up()
            link.halt()
            link.write32(0xE0002000, 3)
            link.write32(0xE0002008, 0x40000101)  # lower halfword of 0x100: adds r0, #1
            link.write_reg(15, 0x100)
            link.write_reg(0, 0)
            for _ in range(2):
                link.write32(DFSR, 0x1F)
                link.run()
                self.assertTrue(wait_halt(link))
                self.assertEqual((link.read_reg(15), link.read_reg(0)), (0x100, 0))
                self.assertEqual(link.read32(DFSR) & 2, 2)
            # A step onto it is no step either.
            link.write32(DHCSR, DBGKEY | 0x5)
            self.assertTrue(wait_halt(link))
            self.assertEqual((link.read_reg(15), link.read_reg(0)), (0x100, 0))
            link.write32(0xE0002008, 0)
            link.write32(DHCSR, DBGKEY | 0x5)
            self.assertEqual((link.read_reg(15), link.read_reg(0)), (0x102, 1))
            link.write32(0xE0002008, 0x40000101)
            link.run()  # round the loop to the breakpoint again
            self.assertTrue(wait_halt(link))
            self.assertEqual((link.read_reg(15), link.read_reg(0)), (0x100, 1))
            link.close()

    def test_single_step_stays_on_the_next_instruction(self):
        """Each C_STEP retires exactly one instruction and halts before the next, whatever the
        virtual time an exchange lets pass; a resume after a step runs on."""
        program = thumb(0x3001, 0x3102, 0x3203, 0x3304, 0xE7FE)  # adds r0..r3; b .
        with Sim("--target", "dunmar"):
            link = Link()
            link.swd_up()
            start_in_ram(link, program, [(0, 0), (1, 0), (2, 0), (3, 0)])
            seen = []
            for _ in range(4):
                link.write32(DHCSR, DBGKEY | 0x5)
                exchanges(link, 3)  # time passes: the halted core must not run on
                seen.append((link.read_reg(15), [link.read_reg(r) for r in range(4)]))
            self.assertEqual(seen, [(RAM + 2, [1, 0, 0, 0]), (RAM + 4, [1, 2, 0, 0]), (RAM + 6, [1, 2, 3, 0]),
                                    (RAM + 8, [1, 2, 3, 4])])
            self.assertEqual(link.read32(DFSR) & 1, 1)
            link.close()


if __name__ == "__main__":
    unittest.main()
