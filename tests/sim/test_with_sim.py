"""scripts/with-sim: exit code, a private daemon that is always stopped, stats, state and log."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from simprobe import BUILD, write_state

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "with-sim")

# Runs inside with-sim: the preloaded library is the process's hidapi.
READ_FLASH = r"""
import ctypes, struct, sys
hid = ctypes.CDLL(None)
hid.hid_open.restype = ctypes.c_void_p
hid.hid_open.argtypes = [ctypes.c_ushort, ctypes.c_ushort, ctypes.c_wchar_p]
hid.hid_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
hid.hid_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
h = hid.hid_open(0, 0, None)
def cmd(b):
    b = b"\0" + b + b"\0" * (64 - len(b))
    hid.hid_write(h, b, 65)
    r = ctypes.create_string_buffer(65)
    hid.hid_read(h, r, 65)
    return r.raw
cmd(bytes([2, 1]))
cmd(bytes([0x12, 136]) + bytes([0xFF] * 7 + [0x9E, 0xE7] + [0xFF] * 7 + [0]))
cmd(bytes([5, 0, 1, 0x02]))
cmd(bytes([5, 0, 1, 0x04]) + struct.pack("<I", 0x50000000))
r = cmd(bytes([5, 0, 3, 0x01]) + struct.pack("<I", 0x23000002) + bytes([0x05]) + struct.pack("<I", 0x8) + bytes([0x0F]))
print("%08X" % struct.unpack_from("<I", r, 3)[0])
"""

# Lists what the preloaded library enumerates, then opens each path and asks its probe for its
# serial number (DAP_Info 0x03): each path must reach its own daemon.
ENUMERATE = r"""
import ctypes
hid = ctypes.CDLL(None)
class Info(ctypes.Structure):
    pass
Info._fields_ = [("path", ctypes.c_char_p), ("vid", ctypes.c_ushort), ("pid", ctypes.c_ushort),
                 ("serial", ctypes.c_wchar_p), ("release", ctypes.c_ushort), ("manufacturer", ctypes.c_wchar_p),
                 ("product", ctypes.c_wchar_p), ("usage_page", ctypes.c_ushort), ("usage", ctypes.c_ushort),
                 ("interface", ctypes.c_int), ("next", ctypes.POINTER(Info)), ("bus", ctypes.c_int)]
hid.hid_enumerate.restype = ctypes.POINTER(Info)
hid.hid_open_path.restype = ctypes.c_void_p
hid.hid_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
hid.hid_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
hid.hid_close.argtypes = [ctypes.c_void_p]
d = hid.hid_enumerate(0, 0)
while d:
    h = hid.hid_open_path(d.contents.path)
    hid.hid_write(h, b"\0\0\x03" + b"\0" * 62, 65)
    r = ctypes.create_string_buffer(65)
    hid.hid_read(h, r, 65)
    hid.hid_close(h)
    assert r.raw[2:2 + r.raw[1] - 1].decode() == d.contents.serial
    print(d.contents.path.decode(), d.contents.serial, d.contents.product)
    d = d.contents.next
"""


def with_sim(*args):
    return subprocess.run([SCRIPT, "--build", BUILD] + list(args), capture_output=True, text=True, timeout=60)


class WithSim(unittest.TestCase):
    def test_exit_code_and_private_socket(self):
        r = with_sim("--", "sh", "-c", 'test -S "$VEXLO_SIM_SOCKET" && echo "$VEXLO_SIM_SOCKET"; exit 3')
        self.assertEqual(r.returncode, 3)
        socket = r.stdout.strip()
        self.assertTrue(socket)
        self.assertFalse(os.path.exists(socket))  # daemon stopped, folder removed

    def test_stats_state_and_log(self):
        with tempfile.TemporaryDirectory() as d:
            state, stats, log = (os.path.join(d, n) for n in ("state", "stats.json", "log"))
            flash = bytearray(b"\xFF" * 65536)
            flash[8:12] = struct.pack("<I", 0x600DF00D)
            write_state(state, {"flash": bytes(flash)})
            r = with_sim("--state", state, "--stats", stats, "--log", log, "--", sys.executable, "-c", READ_FLASH)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.strip(), "600DF00D")
            with open(stats) as f:
                s = json.load(f)
            self.assertEqual(s["exchanges"], 5)
            self.assertEqual(s["commands"], {"0x02": 1, "0x05": 3, "0x12": 1})
            self.assertEqual(s["bytes_read"], 4)
            with open(state) as f:
                self.assertIn("flash 65536 ffffffffffffffff0df00d60", f.read())
            with open(log) as f:
                lines = [l for l in f.read().splitlines() if l.startswith("DAP_")]
            self.assertEqual(lines[0], "DAP_Connect #1 id=0x02 port=1 -> 1")
            self.assertEqual(lines[4], "DAP_Transfer #5 id=0x05 index=0 count=3 [W AP 0x00=0x23000002] "
                                       "[W AP 0x04=0x00000008] [R AP 0x0C]=0x600DF00D -> done=3 ack=OK")

    def test_daemon_ends_with_the_program_that_started_it(self):
        with tempfile.TemporaryDirectory() as d:
            sock, stats = os.path.join(d, "s"), os.path.join(d, "stats.json")
            daemon = os.path.join(BUILD, "sim", "vexlo-sim")
            # The shell starts the daemon, waits for its socket, then dies without stopping it.
            subprocess.run(["sh", "-c", '"$0" --socket "$1" --stats "$2" & while [ ! -S "$1" ]; do sleep 0.01; done; '
                            'kill -9 $$', daemon, sock, stats], timeout=30)
            for _ in range(500):
                if os.path.exists(stats):
                    break
                time.sleep(0.01)
            self.assertTrue(os.path.exists(stats))  # it stopped as if told to: stats written
            self.assertFalse(os.path.exists(sock))

    def test_several_probes_each_with_its_chip_and_files(self):
        with tempfile.TemporaryDirectory() as d:
            stats = os.path.join(d, "stats.json")
            r = with_sim("--probes", "3", "--stats", stats, "--only", "2", "--product", "Second Vexlo", "--",
                         sys.executable, "-c", ENUMERATE)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.splitlines(), [
                "/dev/hidraw-vexlo-sim VSIM0001 Sim Vexlo Probe",
                "/dev/hidraw-vexlo-sim2 VSIM0002 Second Vexlo",
                "/dev/hidraw-vexlo-sim3 VSIM0003 Sim Vexlo Probe"])
            self.assertEqual(sorted(os.listdir(d)), ["stats-VSIM000%d.json" % k for k in (1, 2, 3)])
            for k in (1, 2, 3):
                with open(os.path.join(d, "stats-VSIM000%d.json" % k)) as f:
                    # each opened once by path and asked for its serial, nothing more
                    self.assertEqual(json.load(f)["exchanges"], 1)

    def test_no_probes(self):
        r = with_sim("--probes", "0", "--", sys.executable, "-c", ENUMERATE)
        self.assertEqual((r.returncode, r.stdout), (0, ""))

    def test_bad_daemon_options_fail_cleanly(self):
        r = with_sim("--target", "nosuch", "--", "true")
        self.assertEqual(r.returncode, 2)
        self.assertIn("unknown target", r.stderr)


if __name__ == "__main__":
    unittest.main()
