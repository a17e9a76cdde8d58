"""The probe's firmware update through the daemon: the boot loader takes the stable and beta
images and the probe comes back with their versions; a corrupted image leaves it in "BOOT"."""
import os
import struct
import tempfile
import time
import unittest

from targets import sp

FIRMWARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "firmware")


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def reopen():
    for _ in range(200):
        try:
            return sp.Link()
        except RuntimeError:
            time.sleep(0.01)
    raise RuntimeError("the probe did not come back")


def version(link):
    return link.cmd(0x80)[1:].split(b"\0")[0].decode()


def update(link, image, crc):
    """Start, re-open, send chunks of P - 4 bytes; the status of the last chunk, whether the probe
    then left the bus (its handle dead), and the re-opened link."""
    link.write(bytes([0x84, 1]) + struct.pack("<IH", len(image), crc))
    link.close()
    link = reopen()
    assert version(link) == "1", "boot loader"
    status = None
    for at in range(0, len(image), link.p - 4):
        chunk = image[at:at + link.p - 4]
        status = link.cmd(bytes([0x84, 2, len(chunk)]) + chunk)[1]
    restarted = link.cmd(0x80) == b""
    link.close()
    return status, restarted, reopen()


class ProbeFirmwareUpdate(unittest.TestCase):
    def test_stable_and_beta_images_and_a_corrupted_one(self):
        with sp.Sim():
            link = sp.Link()
            self.assertEqual(version(link), "103")
            for name, expected in (("firmware_beta.bin", "200"), ("firmware_stable.bin", "103")):
                with open(os.path.join(FIRMWARE, name), "rb") as f:
                    image = f.read()
                status, restarted, link = update(link, image, crc16(image))
                self.assertEqual(status, 1, name)
                self.assertTrue(restarted, "the probe restarts after the last status was read")
                self.assertEqual(version(link), expected, name)

            corrupted = bytearray(image)
            corrupted[500] ^= 0xFF
            status, restarted, link = update(link, bytes(corrupted), crc16(image))
            self.assertEqual(status, 0)
            self.assertFalse(restarted)
            self.assertEqual(version(link), "1", "a failed update stays in the boot loader")
            link.close()


class ProbeKeepsItsFirmware(unittest.TestCase):
    def test_the_updated_version_survives_in_the_state_file(self):
        with open(os.path.join(FIRMWARE, "firmware_beta.bin"), "rb") as f:
            image = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            state = os.path.join(tmp, "probe")
            with sp.Sim("--state", state):
                status, _, link = update(sp.Link(), image, crc16(image))
                self.assertEqual(status, 1)
                link.close()
            with sp.Sim("--state", state):
                link = sp.Link()
                self.assertEqual(version(link), "200")
                link.close()


if __name__ == "__main__":
    unittest.main()
