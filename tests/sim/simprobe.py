"""Raw protocol access to the virtual probe through libhidapi-sim.so and a private vexlo-sim.

Independent of Vexlo's own code: every request is built here byte by byte."""
import ctypes
import json
import os
import socket
import struct
import subprocess
import tempfile
import time

BUILD = os.environ.get("VEXLO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DAEMON = os.path.join(BUILD, "sim", "vexlo-sim")
LIBRARY = os.path.join(BUILD, "sim", "libhidapi-sim.so")


class HidDeviceInfo(ctypes.Structure):
    pass


HidDeviceInfo._fields_ = [
    ("path", ctypes.c_char_p), ("vendor_id", ctypes.c_ushort), ("product_id", ctypes.c_ushort),
    ("serial_number", ctypes.c_wchar_p), ("release_number", ctypes.c_ushort),
    ("manufacturer_string", ctypes.c_wchar_p), ("product_string", ctypes.c_wchar_p),
    ("usage_page", ctypes.c_ushort), ("usage", ctypes.c_ushort), ("interface_number", ctypes.c_int),
    ("next", ctypes.POINTER(HidDeviceInfo)), ("bus_type", ctypes.c_int)]

hid = ctypes.CDLL(LIBRARY)
hid.hid_enumerate.restype = ctypes.POINTER(HidDeviceInfo)
hid.hid_enumerate.argtypes = [ctypes.c_ushort, ctypes.c_ushort]
hid.hid_free_enumeration.argtypes = [ctypes.POINTER(HidDeviceInfo)]
hid.hid_open.restype = ctypes.c_void_p
hid.hid_open.argtypes = [ctypes.c_ushort, ctypes.c_ushort, ctypes.c_wchar_p]
hid.hid_open_path.restype = ctypes.c_void_p
hid.hid_open_path.argtypes = [ctypes.c_char_p]
hid.hid_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
hid.hid_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
hid.hid_read_timeout.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
hid.hid_set_nonblocking.argtypes = [ctypes.c_void_p, ctypes.c_int]
hid.hid_close.argtypes = [ctypes.c_void_p]
hid.hid_error.restype = ctypes.c_wchar_p
hid.hid_error.argtypes = [ctypes.c_void_p]
for name in ("hid_get_manufacturer_string", "hid_get_product_string", "hid_get_serial_number_string"):
    getattr(hid, name).argtypes = [ctypes.c_void_p, ctypes.c_wchar_p, ctypes.c_size_t]
hid.vexlo_sim_report_descriptor.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]

OK, WAIT, FAULT, NO_ACK = 1, 2, 4, 7

# DAP_Transfer request bytes
AP, READ = 0x01, 0x02
DP_IDR, DP_ABORT, DP_CTRL, DP_SELECT, DP_RDBUFF = 0x00, 0x00, 0x04, 0x08, 0x0C
AP_CSW, AP_TAR, AP_DRW, AP_IDR, AP_BASE = 0x00, 0x04, 0x0C, 0x0C, 0x08
CSW_WORD_INC = 0x23000012
CSW_WORD = 0x23000002
DHCSR, DCRSR, DCRDR, DEMCR, AIRCR, DFSR, CPUID = (0xE000EDF0, 0xE000EDF4, 0xE000EDF8, 0xE000EDFC,
                                                 0xE000ED0C, 0xE000ED30, 0xE000ED00)
DBGKEY = 0xA05F0000
S_REGRDY, S_HALT, S_LOCKUP, S_RETIRE_ST, S_RESET_ST = 1 << 16, 1 << 17, 1 << 19, 1 << 24, 1 << 25

JTAG_TO_SWD = bytes([0xFF] * 7 + [0x9E, 0xE7] + [0xFF] * 7 + [0x00])


class Sim:
    """A private vexlo-sim; use as a context manager."""

    def __init__(self, *options, log=False):
        self.dir = tempfile.TemporaryDirectory(prefix="vsimtest")
        self.socket = os.path.join(self.dir.name, "s")
        self.stats_path = os.path.join(self.dir.name, "stats.json")
        self.log_path = os.path.join(self.dir.name, "log.txt")
        args = [DAEMON, "--socket", self.socket, "--stats", self.stats_path] + list(options)
        if log:
            args += ["--log", self.log_path]
        self.process = subprocess.Popen(args)
        for _ in range(3000):  # up to 30 s on a busy machine
            if self._accepts():
                break
            if self.process.poll() is not None:
                raise RuntimeError("vexlo-sim exited with %d" % self.process.returncode)
            time.sleep(0.01)
        os.environ["VEXLO_SIM_SOCKET"] = self.socket

    def _accepts(self):
        # The socket file appears when the daemon binds, a moment before it listens: only a
        # connection it takes says that it is ready (as SimProbe waits in the C++ tests).
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(self.socket)
                return True
            except OSError:
                return False

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        os.environ.pop("VEXLO_SIM_SOCKET", None)

    def stats(self):
        self.stop()
        with open(self.stats_path) as f:
            return json.load(f)

    def stats_text(self):
        self.stop()
        with open(self.stats_path) as f:
            return f.read()

    def log(self):
        self.stop()
        with open(self.log_path) as f:
            return f.read().splitlines()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self.dir.cleanup()


class Link:
    """An open HID handle speaking raw reports of packet size p."""

    def __init__(self, p=64):
        self.handle = hid.hid_open(0, 0, None)
        if not self.handle:
            raise RuntimeError("no probe")
        self.p = p

    def close(self):
        hid.hid_close(self.handle)

    def write(self, payload):
        report = b"\x00" + bytes(payload) + b"\x00" * max(0, self.p - len(payload))
        return hid.hid_write(self.handle, report, len(report))

    def read(self, timeout=-1):
        buf = ctypes.create_string_buffer(self.p + 1)
        n = hid.hid_read_timeout(self.handle, buf, self.p + 1, timeout)
        return buf.raw[:n] if n > 0 else n

    def cmd(self, *payload):
        data = bytes(payload[0]) if len(payload) == 1 and isinstance(payload[0], (bytes, list)) else bytes(payload)
        if self.write(data) < 0:
            return b""
        r = self.read()
        return r if isinstance(r, bytes) else b""

    # --- standard commands ---
    def connect(self, port=1):
        return self.cmd(0x02, port)[1]

    def swj_sequence(self, bits, data):
        return self.cmd(bytes([0x12, bits & 0xFF]) + bytes(data))

    def transfer(self, ops):
        """ops: list of (request byte, value or None). Returns (count, response, [values])."""
        body = bytes([0x05, 0, len(ops)])
        for rq, value in ops:
            body += bytes([rq])
            if not (rq & READ) or (rq & 0x10):
                body += struct.pack("<I", value)
        r = self.cmd(body)
        count, response = r[1], r[2]
        values, at = [], 3
        for rq, _ in ops[:count]:
            if rq & 0x80:
                values.append(("ts", struct.unpack_from("<I", r, at)[0]))
                at += 4
            if (rq & READ) and not (rq & 0x10):
                values.append(struct.unpack_from("<I", r, at)[0])
                at += 4
        return count, response, values

    def block(self, rq, count=None, words=None):
        n = len(words) if words is not None else count
        body = bytes([0x06, 0]) + struct.pack("<H", n) + bytes([rq])
        if words is not None:
            body += b"".join(struct.pack("<I", w) for w in words)
        r = self.cmd(body)
        done = struct.unpack_from("<H", r, 1)[0]
        values = [struct.unpack_from("<I", r, 4 + 4 * i)[0] for i in range(done)] if rq & READ else []
        return done, r[3], values

    def swd_up(self):
        """Connect over SWD, switch the port, read DPIDR, clear errors and power up."""
        assert self.connect(1) == 1
        self.cmd(0x04, 0, 100, 0, 0, 0)
        self.swj_sequence(136, JTAG_TO_SWD)
        n, r, v = self.transfer([(READ | DP_IDR, None)])
        assert r == OK, r
        self.cmd(0x08, 0, 0x1E, 0, 0, 0)
        n, r, v = self.transfer([(DP_SELECT, 0), (DP_CTRL, 0x50000000), (READ | DP_CTRL, None)])
        assert r == OK
        return v[0]

    def read32(self, address):
        n, r, v = self.transfer([(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, address), (AP | READ | AP_DRW, None)])
        return v[0] if r == OK else None

    def write32(self, address, value):
        n, r, v = self.transfer([(AP | AP_CSW, CSW_WORD), (AP | AP_TAR, address), (AP | AP_DRW, value)])
        return r

    def abort(self):
        self.cmd(0x08, 0, 0x1E, 0, 0, 0)

    def write_block(self, address, data):
        """Word writes with auto-increment, a new TAR at every 1 KB boundary."""
        words = [struct.unpack_from("<I", data.ljust((len(data) + 3) & ~3, b"\0"), i)[0]
                 for i in range(0, len(data), 4)]
        per = (self.p - 5) // 4
        i = 0
        while i < len(words):
            a = address + 4 * i
            self.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, a)])
            n = min(per, len(words) - i, (1024 - (a & 1023)) // 4)
            done, r, _ = self.block(AP | AP_DRW, words=words[i:i + n])
            assert r == OK, r
            i += n

    def read_block(self, address, count):
        per = (self.p - 4) // 4
        out = []
        while len(out) < count:
            a = address + 4 * len(out)
            self.transfer([(AP | AP_CSW, CSW_WORD_INC), (AP | AP_TAR, a)])
            n = min(per, count - len(out), (1024 - (a & 1023)) // 4)
            done, r, v = self.block(AP | READ | AP_DRW, count=n)
            assert r == OK, r
            out += v
        return out

    def halt(self):
        self.write32(DHCSR, DBGKEY | 3)

    def run(self):
        self.write32(DHCSR, DBGKEY | 1)

    def read_reg(self, n):
        self.write32(DCRSR, n)
        assert self.read32(DHCSR) & S_REGRDY
        return self.read32(DCRDR)

    def write_reg(self, n, value):
        self.write32(DCRDR, value)
        self.write32(DCRSR, n | 0x10000)


def wait_halt(link, polls=50):
    """Whether the core reports S_HALT within polls reads of DHCSR."""
    for _ in range(polls):
        if link.read32(DHCSR) & S_HALT:
            return True
    return False


def exchanges(link, n):
    """Let n exchanges of virtual time pass (DAP_Info of an unassigned ID)."""
    for _ in range(n):
        link.cmd(0x00, 0x00)


STATE_HEADER = "vexlo-sim-state 1"


def read_state(path):
    """The header line and the regions of a vexlo-sim state file as {name: bytearray}."""
    with open(path) as f:
        lines = f.read().split("\n")
    regions = {}
    for line in lines[1:]:
        if line.strip():
            name, size, digits = line.split()
            regions[name] = bytearray(bytes.fromhex(digits) if digits != "-" else b"")
            assert len(regions[name]) == int(size)
    return lines[0], regions


def write_state(path, regions, header=STATE_HEADER):
    """A state file for --state: {name: bytes}."""
    with open(path, "w") as f:
        f.write(header + "\n")
        for name, data in regions.items():
            f.write("%s %d %s\n" % (name, len(data), data.hex() or "-"))


def thumb(*halfwords):
    return b"".join(struct.pack("<H", h) for h in halfwords)
