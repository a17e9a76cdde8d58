"""Each Armv7-M model runs its flash example from reset and prints its ITM line through the probe's
SWO capture at the configured rate; at a rate the probe does not match the line comes out garbled.
The Armv6-M models have no ITM: their examples run without printing. The SysTick and fault example
takes SysTick interrupts and a HardFault, whose handler returns, on cores of both architectures."""
import contextlib
import os
import re
import tempfile
import unittest

from targets import EXAMPLES, chip_with_flash, sp, start_swo, swo_text

MODELS = ["azurin", "belvo", "gilvan", "heskar", "iltram", "jorvik"]
RATE = 1000000


@contextlib.contextmanager
def running_example(name, model):
    """A chip of the model whose flash holds the example name_model, out of reset, probe up."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(EXAMPLES, "%s_%s.bin" % (name, model)), "rb") as f:
            image = f.read()
        state = os.path.join(tmp, "chip")
        chip_with_flash(model, image, state)
        with sp.Sim("--target", model, "--state", state):
            link = sp.Link()
            link.swd_up()
            yield link
            link.close()


class ExamplesOverSwo(unittest.TestCase):
    def test_every_model_prints_its_line_and_a_wrong_rate_garbles_it(self):
        for model in MODELS:
            with self.subTest(model=model), running_example("itm_hello", model) as link:
                start_swo(link, RATE, RATE)
                line = re.compile(rb"Hello from " + model.encode() + rb" #\d+\n")
                self.assertRegex(swo_text(link, 400, until=line), line)
                start_swo(link, RATE, RATE * 3 // 2)
                garbled = swo_text(link, 100)
                self.assertGreater(len(garbled), 20)
                self.assertNotIn(b"Hello", garbled)


class SysTickAndFault(unittest.TestCase):
    REPORT, MAGIC, NOWHERE = 0x20000000, 0x5E7F0A17, 0x70000000
    FORCED, PRECISERR_BFARVALID = 1 << 30, (1 << 9) | (1 << 15)

    def test_interrupts_and_a_fault_handler_that_returns(self):
        for model, v6 in (("azurin", False), ("gilvan", False), ("dunmar", True), ("farnol", True)):
            with self.subTest(model=model), running_example("systick_fault", model) as link:
                sp.exchanges(link, 30)  # 30 ms: about 30 ticks at 1 kHz
                link.halt()
                magic, ticks, faults, fault_pc, load, at_fault, hfsr, cfsr, bfar = link.read_block(self.REPORT, 9)
                self.assertEqual(magic, self.MAGIC)
                self.assertEqual((faults, fault_pc), (1, load))
                self.assertEqual(at_fault, 10)
                self.assertGreater(ticks, at_fault + 5)  # the ticks go on after the handler returned
                expected = (0, 0, 0) if v6 else (self.FORCED, self.PRECISERR_BFARVALID, self.NOWHERE)
                self.assertEqual((hfsr, cfsr, bfar), expected)
                self.assertEqual(link.read_reg(16) & 0x1FF, 0)  # in Thread mode, nothing active


if __name__ == "__main__":
    unittest.main()
