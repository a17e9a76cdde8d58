"""Faults on request: each one as a host meets it."""
import unittest

from simprobe import *


class Faults(unittest.TestCase):
    def test_no_probe(self):
        with Sim("--fault", "no-probe"):
            self.assertFalse(hid.hid_enumerate(0, 0))
            self.assertIsNone(hid.hid_open(0, 0, None))

    def test_no_target(self):
        with Sim("--fault", "no-target"):
            link = Link()
            self.assertEqual(link.connect(1), 1)  # the probe itself is fine
            link.swj_sequence(136, JTAG_TO_SWD)
            self.assertEqual(link.transfer([(READ | DP_IDR, None)])[:2], (0, NO_ACK))
            link.connect(2)
            link.cmd(0x15, 1, 4)
            self.assertEqual(link.cmd(0x16, 0)[2:6], b"\x00\x00\x00\x00")
            link.close()

    def test_wait_storm(self):
        with Sim("--fault", "wait:3"):
            link = Link()
            link.swd_up()
            link.cmd(0x04, 0, 0, 0, 0, 0)  # no WAIT retries
            n, r, v = link.transfer([(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, 0x20000000), (AP | READ | AP_DRW, None)])
            self.assertEqual((n, r), (0, WAIT))
            self.assertEqual(link.transfer([(READ | DP_IDR, None)])[1], OK)  # the DP itself answers
            n, r, v = link.transfer([(DP_SELECT, 0), (AP | AP_CSW, CSW_WORD)])
            self.assertEqual((n, r), (1, WAIT))
            self.assertEqual(link.transfer([(AP | AP_CSW, CSW_WORD)])[:2], (0, WAIT))
            self.assertEqual(link.read32(0x20000000), 0)  # the storm is over
            link.close()
        with Sim("--fault", "wait:50"):
            link = Link()
            link.swd_up()  # 100 retries ride it out
            self.assertEqual(link.read32(0x20000000), 0)
            link.close()
        with Sim("--fault", "wait:1000"):
            link = Link()
            link.swd_up()
            self.assertIsNone(link.read32(0x20000000))
            link.transfer([(DP_ABORT, 0x1)])  # DAPABORT ends the stalled transaction
            self.assertEqual(link.read32(0x20000000), 0)
            link.close()

    def test_bus_fault_range(self):
        with Sim("--fault", "fault:0x20000100-0x200001FF"):
            link = Link()
            link.swd_up()
            self.assertEqual(link.write32(0x200000FC, 1), OK)
            self.assertEqual(link.write32(0x20000100, 1), FAULT)
            link.abort()
            self.assertIsNone(link.read32(0x200001FC))
            link.abort()
            self.assertEqual(link.read32(0x20000200), 0)
            link.close()

    def test_no_halt(self):
        with Sim("--fault", "no-halt"):
            link = Link()
            link.swd_up()
            link.halt()
            for _ in range(20):
                self.assertFalse(link.read32(DHCSR) & S_HALT)
            link.close()

    def test_reset_stuck(self):
        with Sim("--fault", "reset-stuck"):
            link = Link()
            link.swd_up()
            link.write32(AIRCR, 0x05FA0004)
            exchanges(link, 10)
            self.assertEqual(link.read32(AIRCR) & 4, 4)
            link.close()

    def test_vanish(self):
        with Sim("--fault", "vanish:5") as sim:
            link = Link()
            for _ in range(5):
                self.assertEqual(link.cmd(0x00, 0xFE)[:3], b"\x00\x01\x04")
            self.assertEqual(link.write(b"\x00\xFE"), -1)
            self.assertEqual(link.read(0), -1)
            self.assertFalse(hid.hid_enumerate(0, 0))
            self.assertIsNone(hid.hid_open(0, 0, None))
            link.close()
            self.assertEqual(sim.stats()["exchanges"], 5)

    def test_mute_takes_reports_and_answers_none_within_the_read_timeout(self):
        with Sim("--fault", "mute:3") as sim:
            link = Link()
            for _ in range(2):
                self.assertEqual(link.cmd(0x00, 0xFE)[:3], b"\x00\x01\x04")
            self.assertEqual(link.write(b"\x00\xFE"), 65)
            started = time.monotonic()
            self.assertEqual(link.read(300), 0)
            waited = time.monotonic() - started
            self.assertGreaterEqual(waited, 0.3)
            self.assertLess(waited, 5)
            self.assertEqual(link.read(0), 0)
            self.assertTrue(hid.hid_enumerate(0, 0))  # still attached, only silent
            link.close()
            self.assertEqual(sim.stats()["exchanges"], 3)

    def test_unknown_commands_are_answered_as_unknown_and_do_nothing(self):
        with Sim("--fault", "unknown:0x18", "--fault", "unknown:0x01"):
            link = Link()
            self.assertEqual(link.cmd(0x18, 1)[:1], b"\xFF")  # SWO mode
            self.assertEqual(link.cmd(0x01, 0, 1)[:1], b"\xFF")  # host status
            self.assertEqual(link.cmd(0x17, 1)[:2], b"\x17\x00")  # another SWO command still works
            link.close()

    def test_bad_faults_are_refused(self):
        import subprocess
        for fault in ("wait", "fault:5", "fault:9-1", "vanish:0", "mute:0", "unknown:0xFF", "unknown:x", "frobnicate"):
            r = subprocess.run([DAEMON, "--socket", "/tmp/never-used", "--fault", fault], capture_output=True)
            self.assertEqual(r.returncode, 2, fault)


if __name__ == "__main__":
    unittest.main()
