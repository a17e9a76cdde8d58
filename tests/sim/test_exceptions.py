"""The core as a debug target on one model per core (M0, M0+, M1, M3, M4): faults taken through
the vector table with their frame and status, SVC, PendSV and SysTick handlers that return, vector
catch at the handler's first instruction, DWT watchpoints and PC match, counters that stand still
in Debug state, each core's ROM table, and the M4 without an FPU. Raw protocol bytes only; the
routines come from tests/sim/fixtures/exceptions.S."""
import os
import struct
import sys
import tempfile
import unittest

from simprobe import *

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simdevices"))
from targets import chip_with_flash  # noqa: E402

FIXTURE = os.environ.get("EXCEPTION_FIXTURE", os.path.join(BUILD, "tests", "sim", "sim_exception_fixture.bin"))
RAM = 0x20000000
LOAD_FROM, SVC_CALL, SYSTICK_TICKS, PENDSV_SET, STORE_TO, UNDEFINED, FP_ADD, SVC_MASKED, DIVIDE, SPIN = (
    RAM + o for o in (0x100, 0x110, 0x120, 0x140, 0x160, 0x170, 0x180, 0x190, 0x198, 0x1A0))
HARDFAULT, CONFIGURABLE = RAM + 0x200, RAM + 0x204
STACK = RAM + 0x3004            # not 8-byte aligned: entry realigns the frame
NOWHERE = 0x70000000            # nothing answers there on any model
XPSR_T = 0x01000000

VTOR, SHCSR, CFSR, HFSR, BFAR, ICSR, CPACR, MVFR0, CCR = (0xE000ED08, 0xE000ED24, 0xE000ED28, 0xE000ED2C,
                                                         0xE000ED38, 0xE000ED04, 0xE000ED88, 0xE000EF40, 0xE000ED14)
DIV_0_TRP = 1 << 4
SYST_CSR, SYST_RVR, SYST_CVR = 0xE000E010, 0xE000E014, 0xE000E018
DWT_CTRL, DWT_CYCCNT = 0xE0001000, 0xE0001004
TRCENA, VC_HARDERR, VC_BUSERR, VC_CORERESET = 1 << 24, 1 << 10, 1 << 8, 1
DFSR_BKPT, DFSR_DWTTRAP, DFSR_VCATCH = 1 << 1, 1 << 2, 1 << 3
BUSFAULTENA, USGFAULTENA = 1 << 17, 1 << 18
PRECISERR, BFARVALID, UNDEFINSTR, NOCP, DIVBYZERO = 1 << 9, 1 << 15, 1 << 16, 1 << 19, 1 << 25
FORCED = 1 << 30

V6M = ("dunmar", "farnol", "coriel")
V7M = ("azurin", "gilvan")
MODELS = V6M + V7M


def fixture():
    with open(FIXTURE, "rb") as f:
        return f.read()


class Target:
    """A model with the fixture in RAM, its vector table in force (VTOR on Armv7-M, address 0 in
    flash on Armv6-M, whose flash starts at 0 on these models)."""

    def __init__(self, model, *options):
        self.model = model
        self.v6 = model in V6M
        self.dir = tempfile.TemporaryDirectory()
        state = os.path.join(self.dir.name, "chip")
        chip_with_flash(model, fixture()[:0x40] if self.v6 else b"", state)
        self.sim = Sim("--target", model, "--state", state, *options)
        self.link = Link()
        self.link.swd_up()
        self.link.halt()
        self.link.write_block(RAM, fixture())
        # A system reset caught at the reset vector clears what the erased chip did before.
        self.link.write32(DEMCR, VC_CORERESET)
        self.link.write32(AIRCR, 0x05FA0004)
        assert self.stopped()
        self.link.write32(DEMCR, 0)
        if not self.v6:
            self.link.write32(VTOR, RAM)

    def start(self, pc, regs=()):
        link = self.link
        link.halt()
        for n in range(8):
            link.write_reg(n, 0)
        for n, v in regs:
            link.write_reg(n, v)
        link.write_reg(13, STACK)
        link.write_reg(15, pc)
        link.write_reg(16, XPSR_T)
        link.write32(DFSR, 0x1F)
        link.run()

    def stopped(self, polls=100):
        return wait_halt(self.link, polls)

    def close(self):
        self.link.close()
        self.sim.__exit__()
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Faults(unittest.TestCase):
    def test_unmapped_load_enters_hardfault_which_returns_past_it(self):
        for model in MODELS:
            with self.subTest(model=model), Target(model) as t:
                t.start(LOAD_FROM, [(0, NOWHERE)])
                self.assertTrue(t.stopped())
                link = t.link
                self.assertEqual(link.read_reg(15), LOAD_FROM + 2)  # at the BKPT after the load
                self.assertEqual(link.read32(DFSR) & DFSR_BKPT, DFSR_BKPT)
                self.assertEqual(link.read_reg(7), 1)
                self.assertEqual(link.read_reg(16) & 0x1FF, 0)       # back in Thread mode
                self.assertEqual(link.read_reg(13), STACK)           # realignment undone
                if t.v6:
                    self.assertEqual(link.read32(HFSR), 0)           # no fault status registers
                else:
                    self.assertEqual(link.read32(HFSR), FORCED)
                    self.assertEqual(link.read32(CFSR), PRECISERR | BFARVALID)
                    self.assertEqual(link.read32(BFAR), NOWHERE)

    def test_vector_catch_halts_at_the_handlers_first_instruction_with_the_frame(self):
        for model in MODELS:
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                link.write32(DEMCR, TRCENA | VC_HARDERR)
                t.start(LOAD_FROM, [(0, NOWHERE), (12, 0xC0DE)])
                self.assertTrue(t.stopped())
                self.assertEqual(link.read32(DFSR), DFSR_VCATCH)
                self.assertEqual(link.read_reg(15), HARDFAULT)
                self.assertEqual(link.read_reg(16) & 0x1FF, 3)
                self.assertEqual(link.read_reg(14), 0xFFFFFFF9)
                frame = (STACK - 0x20) & ~4
                self.assertEqual(link.read_reg(13), frame)
                r0, r1, r2, r3, r12, lr, pc, xpsr = link.read_block(frame, 8)
                self.assertEqual((r0, r12, pc), (NOWHERE, 0xC0DE, LOAD_FROM))
                self.assertEqual(xpsr & (XPSR_T | 1 << 9), XPSR_T | 1 << 9)  # Thumb, realigned by 4
                link.write32(DFSR, 0x1F)
                link.run()
                self.assertTrue(t.stopped())
                self.assertEqual(link.read_reg(15), LOAD_FROM + 2)

    def test_enabled_busfault_takes_its_own_handler_and_catch(self):
        for model in V7M:
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                link.write32(SHCSR, BUSFAULTENA)
                link.write32(DEMCR, TRCENA | VC_BUSERR)
                t.start(LOAD_FROM, [(0, NOWHERE)])
                self.assertTrue(t.stopped())
                self.assertEqual(link.read32(DFSR), DFSR_VCATCH)
                self.assertEqual((link.read_reg(15), link.read_reg(16) & 0x1FF), (CONFIGURABLE, 5))
                self.assertEqual(link.read32(SHCSR) & 0x2, 0x2)  # BUSFAULTACT
                link.run()
                self.assertTrue(t.stopped())
                self.assertEqual((link.read_reg(15), link.read_reg(7)), (LOAD_FROM + 2, 16))
                self.assertEqual(link.read32(HFSR), 0)

    def test_undefined_coprocessor_and_divide_instructions(self):
        # (model, routine, with UsageFault enabled, CCR.DIV_0_TRP, r7 after, CFSR after)
        cases = [("dunmar", UNDEFINED, False, False, 1, 0), ("farnol", FP_ADD, False, False, 1, 0),
                 ("coriel", DIVIDE, False, False, 1, 0),  # no divide instruction on Armv6-M
                 ("azurin", UNDEFINED, True, False, 16, UNDEFINSTR), ("azurin", UNDEFINED, False, False, 1, UNDEFINSTR),
                 ("gilvan", FP_ADD, True, False, 16, NOCP), ("gilvan", FP_ADD, False, False, 1, NOCP),
                 ("azurin", DIVIDE, True, True, 16, DIVBYZERO), ("gilvan", DIVIDE, False, True, 1, DIVBYZERO),
                 ("azurin", DIVIDE, True, False, 0, 0)]
        for model, routine, enabled, trap, count, status in cases:
            with self.subTest(model=model, routine=hex(routine), enabled=enabled, trap=trap), Target(model) as t:
                if enabled:
                    t.link.write32(SHCSR, USGFAULTENA)
                if trap:
                    t.link.write32(CCR, t.link.read32(CCR) | DIV_0_TRP)
                t.start(routine, [(1, 7), (2, 0)])
                self.assertTrue(t.stopped())
                self.assertEqual(t.link.read_reg(15), routine + (2 if routine == UNDEFINED else 4))
                self.assertEqual(t.link.read_reg(7), count)
                self.assertEqual(t.link.read32(CFSR), status)
                if routine == DIVIDE and count == 0:
                    self.assertEqual(t.link.read_reg(1), 0)  # without the trap the quotient is 0

    def test_m4_models_have_no_fpu(self):
        with Target("gilvan") as t:
            t.link.write32(CPACR, 0xF << 20)
            self.assertEqual(t.link.read32(CPACR), 0)
            self.assertEqual(t.link.read32(MVFR0), 0)

    def test_a_fault_in_hardfault_locks_up(self):
        for model in ("dunmar", "azurin"):
            with self.subTest(model=model), Target(model) as t:
                # The fetch from nowhere faults; the handler then reads the stacked PC's
                # instruction there and faults inside HardFault.
                t.start(NOWHERE)
                exchanges(t.link, 3)
                self.assertTrue(t.link.read32(DHCSR) & S_LOCKUP)
                t.link.halt()
                self.assertTrue(t.stopped())
                self.assertEqual(t.link.read_reg(15), 0xFFFFFFFE)
                self.assertEqual((t.link.read_reg(7), t.link.read_reg(16) & 0x1FF), (1, 3))
                if not t.v6:
                    self.assertEqual(t.link.read32(CFSR) & 0xFFFF, 1 << 8 | PRECISERR | BFARVALID)  # IBUSERR


class Exceptions(unittest.TestCase):
    def test_svc_pendsv_and_systick_handlers_run_and_return(self):
        for model in MODELS:
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                t.start(SVC_CALL)
                self.assertTrue(t.stopped())
                self.assertEqual((link.read_reg(15), link.read_reg(6)), (SVC_CALL + 2, 1))
                t.start(PENDSV_SET)
                self.assertTrue(t.stopped())
                self.assertEqual((link.read_reg(15), link.read_reg(4)), (PENDSV_SET + 8, 1))
                t.start(SYSTICK_TICKS, [(0, 2000)])
                self.assertTrue(t.stopped())
                self.assertEqual(link.read_reg(15), SYSTICK_TICKS + 0x10)
                self.assertEqual(link.read_reg(5), 3)
                self.assertEqual(link.read_reg(16) & 0x1FF, 0)
                self.assertEqual(link.read_reg(13), STACK)
                self.assertEqual(link.read32(ICSR) & 0x1FF, 0)

    def test_steps_into_a_handler_and_back_on_either_stack(self):
        psp = RAM + 0x2800
        for model in ("dunmar", "azurin"):
            for on_psp in (False, True):
                with self.subTest(model=model, on_psp=on_psp), Target(model) as t:
                    link = t.link
                    handler = link.read32(RAM + 4 * 11) & ~1  # SVCall's vector
                    t.start(SVC_CALL)
                    link.halt()
                    link.write_reg(15, SVC_CALL)
                    if on_psp:
                        link.write_reg(18, psp)
                        link.write_reg(20, 2 << 24)  # CONTROL.SPSEL: Thread mode on the process stack
                    step = DBGKEY | 0x5  # C_STEP, C_DEBUGEN
                    trail = []
                    for _ in range(3):
                        link.write32(DHCSR, step)
                        self.assertTrue(t.stopped())
                        trail.append((link.read_reg(15), link.read_reg(16) & 0x1FF))
                        if len(trail) == 1:
                            # In the handler: main stack, LR names the stack to return to.
                            self.assertEqual(link.read_reg(14), 0xFFFFFFFD if on_psp else 0xFFFFFFF9)
                            self.assertEqual(link.read_reg(13), link.read_reg(17))
                            self.assertEqual(link.read_reg(20) >> 24 & 2, 0)
                    self.assertEqual(trail, [(handler, 11), (handler + 2, 11), (SVC_CALL + 2, 0)])
                    self.assertEqual(link.read_reg(13), psp if on_psp else STACK)
                    self.assertEqual(link.read_reg(17 if not on_psp else 18), psp if on_psp else STACK)

    def test_masked_svc_escalates_and_primask_holds_back_systick(self):
        for model in ("farnol", "azurin"):
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                t.start(SVC_MASKED)
                self.assertTrue(t.stopped())
                self.assertEqual((link.read_reg(15), link.read_reg(6), link.read_reg(7)), (SVC_MASKED + 6, 0, 1))
                if not t.v6:
                    self.assertEqual(link.read32(HFSR), FORCED)
                # SysTick pends under PRIMASK but is not taken until PRIMASK clears.
                t.start(SPIN)
                link.halt()
                link.write_reg(20, 1)  # PRIMASK
                link.write32(SYST_RVR, 100)
                link.write32(SYST_CSR, 7)
                link.run()
                exchanges(link, 2)
                link.halt()
                self.assertEqual(link.read_reg(5), 0)
                self.assertTrue(link.read32(ICSR) & (1 << 26))  # PENDSTSET
                self.assertEqual((link.read32(ICSR) >> 12) & 0x1FF, 15)  # VECTPENDING
                link.write_reg(20, 0)
                link.run()
                exchanges(link, 2)
                link.halt()
                self.assertGreater(link.read_reg(5), 0)


class Watchpoints(unittest.TestCase):
    def comparator(self, link, n, comp, mask, function):
        base = 0xE0001020 + 16 * n
        link.write32(base, comp)
        link.write32(base + 4, mask)
        link.write32(base + 8, function)

    def test_comparator_count_per_core(self):
        for model, count in (("dunmar", 2), ("farnol", 2), ("coriel", 2), ("azurin", 4), ("gilvan", 4)):
            with self.subTest(model=model), Target(model) as t:
                self.assertEqual(t.link.read32(DWT_CTRL) >> 28, count)

    def test_watched_store_halts_at_the_next_instruction(self):
        watched = RAM + 0x2000
        # (function, comparator address, mask): write, read/write and a masked range halt; read does not.
        cases = [(6, watched, 0, True), (7, watched, 0, True), (6, watched + 0x10, 5, True), (5, watched, 0, False),
                 (6, watched + 4, 0, False)]
        for model in MODELS:
            for function, comp, mask, halts in cases:
                with self.subTest(model=model, function=function, comp=hex(comp), mask=mask), Target(model) as t:
                    link = t.link
                    link.write32(DEMCR, TRCENA)
                    n = 1  # the last comparator on Armv6-M too
                    self.comparator(link, n, comp, mask, function)
                    t.start(STORE_TO, [(0, watched), (1, 0x1234)])
                    self.assertTrue(t.stopped())
                    self.assertEqual(link.read32(watched), 0x1234)  # the access is done
                    if halts:
                        self.assertEqual(link.read32(DFSR), DFSR_DWTTRAP)
                        self.assertEqual((link.read_reg(15), link.read_reg(3)), (STORE_TO + 2, 0))
                        self.assertTrue(link.read32(0xE0001028 + 16 * n) & (1 << 24))  # MATCHED
                        self.assertFalse(link.read32(0xE0001028 + 16 * n) & (1 << 24))  # cleared by reading
                        link.write32(DFSR, 0x1F)
                        link.run()
                        self.assertTrue(t.stopped())
                    self.assertEqual((link.read_reg(15), link.read_reg(3)), (STORE_TO + 4, 1))
                    self.assertEqual(link.read32(DFSR), DFSR_BKPT)

    def test_pc_match_halts_before_the_instruction(self):
        for model in MODELS:
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                link.write32(DEMCR, TRCENA)
                self.comparator(link, 0, STORE_TO + 2, 0, 4)
                t.start(STORE_TO, [(0, RAM + 0x2000)])
                self.assertTrue(t.stopped())
                self.assertEqual(link.read32(DFSR), DFSR_DWTTRAP)
                self.assertEqual((link.read_reg(15), link.read_reg(3)), (STORE_TO + 2, 0))


class DebugState(unittest.TestCase):
    def test_systick_and_cyccnt_stand_still_while_halted(self):
        for model in MODELS:
            with self.subTest(model=model), Target(model) as t:
                link = t.link
                link.write32(DEMCR, TRCENA)
                link.write32(SYST_RVR, 0xFFFFFF)
                link.write32(SYST_CSR, 5)
                if not t.v6:
                    link.write32(DWT_CTRL, 1)
                t.start(SPIN)
                exchanges(link, 2)
                link.halt()
                cvr = link.read32(SYST_CVR)
                self.assertLess(cvr, 0xFFFFFF)  # it counted while the core ran
                cyccnt = link.read32(DWT_CYCCNT)
                exchanges(link, 3)
                self.assertEqual(link.read32(SYST_CVR), cvr)
                self.assertEqual(link.read32(DWT_CYCCNT), cyccnt)
                if not t.v6:
                    self.assertGreater(cyccnt, 8000)


class RomTables(unittest.TestCase):
    SCS, DWT, FPB, ITM, TPIU = 0xE000E000, 0xE0001000, 0xE0002000, 0xE0000000, 0xE0040000
    EXPECTED = {
        "dunmar": (0x471, [(SCS, 0x008), (DWT, 0x00A), (FPB, 0x00B)]),
        "farnol": (0x4C0, [(SCS, 0x008), (DWT, 0x00A), (FPB, 0x00B)]),
        "coriel": (0x471, [(SCS, 0x008), (DWT, 0x00A), (FPB, 0x00B)]),
        "azurin": (0x4C3, [(SCS, 0x000), (DWT, 0x002), (FPB, 0x003), (ITM, 0x001), (TPIU, 0x923)]),
        "gilvan": (0x4C4, [(SCS, 0x00C), (DWT, 0x002), (FPB, 0x003), (ITM, 0x001), (TPIU, 0x9A1)]),
    }

    def part(self, link, base):
        return (link.read32(base + 0xFE0) & 0xFF) | (link.read32(base + 0xFE4) & 0xF) << 8

    def test_each_core_lists_its_components_and_part_numbers(self):
        rom = 0xE00FF000
        for model, (rom_part, components) in self.EXPECTED.items():
            with self.subTest(model=model), Sim("--target", model):
                link = Link()
                link.swd_up()
                found, offset = [], 0
                while True:
                    entry = link.read32(rom + offset)
                    if entry == 0:
                        break
                    self.assertEqual(entry & 3, 3)  # present, 32-bit format
                    base = (rom + (entry & 0xFFFFF000)) & 0xFFFFFFFF
                    found.append((base, self.part(link, base)))
                    offset += 4
                self.assertEqual(found, components)
                self.assertEqual(self.part(link, rom), rom_part)
                self.assertEqual(link.read32(rom + 0xFF4), 0x10)  # ROM table class
                if model in V6M:
                    for missing in (self.ITM, self.TPIU + 0xF0):
                        self.assertIsNone(link.read32(missing))  # the access faults
                        link.abort()
                link.close()


if __name__ == "__main__":
    unittest.main()
