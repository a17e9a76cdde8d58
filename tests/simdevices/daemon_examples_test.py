"""Each Armv7-M model runs its flash example from reset and prints its ITM line through the probe's
SWO capture at the configured rate; at a rate the probe does not match the line comes out garbled.
The Armv6-M models have no ITM: their examples run without printing."""
import os
import re
import tempfile
import unittest

from targets import EXAMPLES, chip_with_flash, sp, start_swo, swo_text

MODELS = ["azurin", "belvo", "gilvan", "heskar", "iltram", "jorvik"]
RATE = 1000000


class ExamplesOverSwo(unittest.TestCase):
    def test_every_model_prints_its_line_and_a_wrong_rate_garbles_it(self):
        for model in MODELS:
            with self.subTest(model=model), tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(EXAMPLES, "itm_hello_%s.bin" % model), "rb") as f:
                    image = f.read()
                state = os.path.join(tmp, "chip")
                chip_with_flash(model, image, state)
                with sp.Sim("--target", model, "--state", state):
                    link = sp.Link()
                    link.swd_up()
                    start_swo(link, RATE, RATE)
                    line = re.compile(rb"Hello from " + model.encode() + rb" #\d+\n")
                    self.assertRegex(swo_text(link, 400, until=line), line)
                    start_swo(link, RATE, RATE * 3 // 2)
                    garbled = swo_text(link, 100)
                    self.assertGreater(len(garbled), 20)
                    self.assertNotIn(b"Hello", garbled)


if __name__ == "__main__":
    unittest.main()
