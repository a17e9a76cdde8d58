#!/usr/bin/env python3
"""Faults injected by the virtual probe while the real command line programs, verifies, reads
and erases one chip. Every faulty run must end within its bound with an "ERROR: " line and a
nonzero exit code, never an "OK: " line, and the next run on the same chip (its --state file)
with the fault gone must program and verify it. Each faulty run starts from a chip state saved
for it (the one its fault point was measured on), whatever the case before it left. --model, --loader and --packet-size pick the
chip (iltram with FlashIltram and 64-byte reports by default).

Groups (one ctest entry each, so that they run in parallel):
  vanish-program  the probe unplugged after exchange k, k swept over a whole program run
  vanish-tasks    the same sweep over verify, read and erase runs
  conditions      WAIT storms (endless, and short ones the retries absorb), bus faults inside
                  the transferred data, a dead bus, a core that stops halting, SYSRESETREQ
                  stuck, on the commands they reach
  hung-loader     loaders whose FlashBreak is never reached: in init (verify, read) and in the
                  middle of programming (the write routine never returns)
  stops-answering the probe takes reports but answers none from exchange k on (a hung probe
                  firmware), as a table over (task, fault point) with the bound each must end in
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from flashlib import (Bench, Checker, Loader, data_exchanges, elf_entry, image_crc,  # noqa: E402
                      patch_elf_halfword, pattern, loader_symbol, private_program, read_hex, write_calls,
                      write_hex)

RAM = 0x20000000
THUMB_BRANCH_TO_SELF = 0xE7FE
SWEEP_POINTS_PROGRAM = 20
SWEEP_POINTS_TASK = 8
# Wall-clock bounds of one faulty run. A vanished probe or a dead bus is seen at the next
# exchange; a WAIT storm costs the probe's retries per transfer; a hung loader call waits for
# its 8000 ms limit. Each bound is far above what the run needs and far below a hang.
BOUND_VANISH_S = 15
BOUND_CONDITION_S = 30
BOUND_HUNG_LOADER_S = 30
# The first unanswered command costs the link's answer limit (2 s); the link is then dropped and
# every later exchange fails at once.
BOUND_STOPS_ANSWERING_S = 15
LOADER_CALL_LIMIT_S = 8.0
RECOVERY_BOUND_S = 60
ERROR_LINE = re.compile(r"^ERROR: .+", re.MULTILINE)
# The PC written through DCRDR, as the probe's log shows it.
PC_WRITE = re.compile(r"\[W AP 0x04=0xE000EDF8\] \[W AP 0x0C=0x([0-9A-F]{8})\]")
SIGNOFF_FAILED = "Ошибка при завершении работы загрузчика Flash-памяти"
# Run names that are not command names: programming the image the chip already holds.
TASKS = {"reprogram": "program"}


class FaultRig:
    """One chip, a test image on it, and the checks every faulty run is held to."""

    def __init__(self, args, title):
        self.work = tempfile.mkdtemp(prefix="vexlo-faults-")
        self.args = args
        self.loader = Loader(args.build, args.loader)
        self.bench = Bench(args.source, args.build, self.work, args.model,
                           sim_options=["--packet-size", str(args.packet_size)])
        self.c = Checker(title)
        base = self.loader.base
        # Three pages, the first and last partly: several loader buffers, more than one erase.
        # Two images take turns on the chip; they differ in the first two blocks, so every
        # program run compares, skips the blocks that match and writes the others in turns of
        # the loader's two buffers.
        first = pattern(0x2400, 21)
        changed = bytearray(first)
        for offset in (0x100, 0x1100):
            changed[offset] ^= 0x5A
        self.images = []
        for number, data in enumerate((first, bytes(changed))):
            segments = [(base + 0x20, data), (base + 0x3000, pattern(0x600, 22))]
            path = os.path.join(self.work, "image%d.hex" % number)
            write_hex(path, segments)
            self.images.append((path, segments, "%04X" % image_crc(segments)))
        self.held = 1          # the image the chip holds after the last good program
        self.read_out = os.path.join(self.work, "read.hex")

    def snapshot(self, label):
        """The chip as it is now (a copy of its state file, and the image it holds), for the
        cases that must each start from it."""
        path = os.path.join(self.work, "snapshot-%s.state" % label)
        shutil.copyfile(self.bench.state, path)
        return path, self.held

    def start_from(self, snapshot):
        path, self.held = snapshot
        shutil.copyfile(path, self.bench.state)

    @property
    def segments(self):
        return self.images[self.held][1]

    @property
    def crc(self):
        return self.images[self.held][2]

    def command(self, name):
        """The options of one command line run of `name`: "program" writes the image the chip
        does not hold, "reprogram" the one it holds (every block skipped), verify and read
        look for the one it holds."""
        if name == "program":
            return ["-i", self.images[1 - self.held][0]]
        if name in ("reprogram", "verify"):
            return ["-i", self.images[self.held][0]]
        if name == "read":
            return ["-a", "0x%08X" % self.loader.base, "-s", str(0x4000), "-o", self.read_out]
        return []

    def run(self, name, bound_s, sim_options=(), bench=None, options=None):
        """Runs a command; None when it outlived its bound (a hang, recorded as a failure)."""
        bench = bench or self.bench
        if name == "read" and os.path.exists(self.read_out):
            os.remove(self.read_out)
        started = time.monotonic()
        try:
            r = bench.vexlo(self.loader, TASKS.get(name, name),
                            *(options if options is not None else self.command(name)),
                            sim_options=sim_options, timeout=bound_s)
        except subprocess.TimeoutExpired:
            self.c.check(False, "%s %s did not end within %d s" % (name, " ".join(sim_options), bound_s))
            return None
        r.elapsed = time.monotonic() - started
        return r

    def decisive_exchanges(self, name):
        """Runs the command fault-free with the probe's log and returns the number of its last
        exchange that brings the task's outcome back (`brings_data_back`). After it only the
        loader's clean-up, the reset that starts the chip and the probe's lamps remain, and a
        probe lost there takes nothing back."""
        log = os.path.join(self.work, name + ".log")
        r = self.bench.vexlo(self.loader, TASKS.get(name, name), *self.command(name), sim_options=["--log", log],
                             timeout=RECOVERY_BOUND_S)
        if self.c.check(r.code == 0 and "OK: " in r.out, "a fault-free %s succeeds" % name, r) and name == "program":
            self.held = 1 - self.held
        if name == "program":
            # The sweep covers write calls; the calls of one run of data take turns in the two
            # halves of the loader's buffer.
            calls = write_calls(log, self.args.build, self.loader)
            self.c.check(calls and all(a[2] != b[2] for a, b in zip(calls, calls[1:]) if a[0] + a[1] == b[0]),
                         "the program writes, alternating buffers (%r)" % calls)
        return (data_exchanges(log) or [0])[-1]

    def fails_cleanly(self, r, what):
        if r is None:
            return False
        return self.c.check(r.code != 0 and ERROR_LINE.search(r.err) is not None
                            and "OK: " not in r.out and "OK: " not in r.err,
                            "%s: an ERROR: line, a nonzero exit, no OK:" % what, r)

    def holds_image(self, name, after):
        """After a successful `name`: the read file has the image's bytes (a read), and a
        fault-free verify finds the image on the chip."""
        if name == "program":
            self.held = 1 - self.held
        if name == "read":
            memory = read_hex(self.read_out)
            self.c.check(all(memory.get(address + i) == b for address, data in self.segments
                             for i, b in enumerate(data)), "%s: the file holds the image" % after)
        r = self.run("verify", RECOVERY_BOUND_S)
        if r is not None:
            self.c.ok_line(r, "Данные совпадают! CRC=0x" + self.crc) or print("(after %s)" % after)

    def recovers(self, after):
        r = self.run("program", RECOVERY_BOUND_S)
        if r is not None:
            self.c.ok_line(r, "ПО успешно загружено") or print("(after %s)" % after)
        self.held = 1 - self.held
        r = self.run("verify", RECOVERY_BOUND_S)
        if r is not None:
            self.c.ok_line(r, "Данные совпадают! CRC=0x" + self.crc) or print("(after %s)" % after)


def sweep(last, points):
    """`points` exchange numbers spread evenly from the first exchange to the one before `last`:
    the probe vanishing after exchange k makes exchange k + 1 fail."""
    return sorted({1 + round(i * (last - 2) / (points - 1)) for i in range(points)})


def vanish_sweep(rig, name, points):
    start = rig.snapshot(name)
    last = rig.decisive_exchanges(name)
    for k in sweep(last, points):
        rig.start_from(start)
        what = "%s, probe gone after exchange %d (last decisive one: %d)" % (name, k, last)
        r = rig.run(name, BOUND_VANISH_S, ["--fault", "vanish:%d" % k])
        rig.fails_cleanly(r, what)
        rig.recovers(what)


def group_vanish_program(rig):
    rig.recovers("nothing")
    vanish_sweep(rig, "program", SWEEP_POINTS_PROGRAM)
    vanish_sweep(rig, "reprogram", SWEEP_POINTS_TASK)


def group_vanish_tasks(rig):
    rig.recovers("nothing")
    for name in ("verify", "read", "erase"):
        vanish_sweep(rig, name, SWEEP_POINTS_TASK)


def group_conditions(rig):
    rig.recovers("nothing")
    start = rig.snapshot("conditions")
    buffer_start = loader_symbol(rig.args.build, rig.args.loader, "FlashBufferStart")
    # (what, fault, commands that must fail, commands the fault must not hinder)
    cases = [
        # A WAIT storm longer than any retry budget: every access-port access answers WAIT.
        ("WAIT storm", ["--fault", "wait:1000000"], ("verify", "read", "erase"), ()),
        # A short storm is absorbed by the probe's WAIT retries (100 per transfer).
        ("short WAIT storm", ["--fault", "wait:300"], (), ("program", "read")),
        ("no-target", ["--fault", "no-target"], ("verify", "read", "erase"), ()),
        ("no-halt", ["--fault", "no-halt"], ("verify", "read", "erase"), ()),
        # The read halts the core where it is, without a reset.
        ("reset-stuck", ["--fault", "reset-stuck"], ("verify", "erase"), ("read",)),
        # The loader's data buffer: the image goes there through the debug port. Main flash
        # is read over the access port, past the buffer.
        ("bus faults in the loader buffer",
         ["--fault", "fault:0x%08X-0x%08X" % (buffer_start + 0x100, buffer_start + 0x1FF)], ("program",), ("read",)),
        # The flash window itself, as the access port reads it back.
        ("bus faults in the flash read back",
         ["--fault", "fault:0x%08X-0x%08X" % (rig.loader.base + 0x1000, rig.loader.base + 0x10FF)],
         ("verify", "read"), ()),
    ]
    for title, fault, failing, unhindered in cases:
        for name in failing + unhindered:
            what = "%s, %s" % (name, title)
            rig.start_from(start)
            r = rig.run(name, BOUND_CONDITION_S, fault)
            if name in failing:
                rig.fails_cleanly(r, what)
            elif r is not None and rig.c.check(r.code == 0 and "OK: " in r.out, what + ": not hindered", r):
                rig.holds_image(name, what)
            rig.recovers(what)

    # The program's second reset attempt may outlast the WAIT storm (the debug port brought up
    # again aborts it) and program the chip, or fail: either way honestly.
    what = "program, WAIT storm"
    rig.start_from(start)
    r = rig.run("program", BOUND_CONDITION_S, ["--fault", "wait:1000000"])
    if r is not None and r.code == 0:
        rig.c.check("OK: " in r.out, what + ": an OK: line", r) and rig.holds_image("program", what)
    else:
        rig.fails_cleanly(r, what)
    rig.recovers(what)

    # The erase's sign-off: its PC write answered short. The blocks are erased, but the loader's
    # end of work (flash keys, clocks) would not run: the erase must not end as done.
    what = "erase, the sign-off's PC write answered short"
    rig.start_from(start)
    point = signoff_exchange(rig)
    if rig.c.check(point > 0, what + ": the sign-off's PC write is in the probe's log"):
        rig.start_from(start)
        r = rig.run("erase", BOUND_CONDITION_S, ["--fault", "short:%d" % point])
        if rig.fails_cleanly(r, what):
            rig.c.check(SIGNOFF_FAILED in r.err, what + ": says why", r)
        rig.recovers(what)

    # A RAM image with a bus-fault range inside it: the debugger's writes fail part way.
    ram_image = os.path.join(rig.work, "ram.hex")
    write_hex(ram_image, [(RAM + 0x2000, pattern(0x800, 23))])
    rig.start_from(start)
    r = rig.run("program", BOUND_CONDITION_S, ["--fault", "fault:0x%08X-0x%08X" % (RAM + 0x2400, RAM + 0x240F)],
                options=["-i", ram_image])
    rig.fails_cleanly(r, "a RAM image over a bus-fault range")
    rig.recovers("a RAM image over a bus-fault range")


def signoff_exchange(rig):
    """The exchange of a fault-free erase that writes the sign-off entry into DCRDR, or 0."""
    log = os.path.join(rig.work, "erase-signoff.log")
    r = rig.run("erase", RECOVERY_BOUND_S, ["--log", log])
    rig.c.check(r is not None and r.code == 0, "a fault-free erase succeeds", r)
    entry = loader_symbol(rig.args.build, rig.args.loader, "FlashSignoffEntry") & ~1
    point = 0
    with open(log) as f:
        for line in f:
            found = PC_WRITE.search(line) if line.startswith("DAP_Transfer ") else None
            if found and int(found.group(1), 16) & ~1 == entry:
                point = int(line.split()[1][1:])
    return point


def group_hung_loader(rig):
    rig.recovers("nothing")
    start = rig.snapshot("hung-loader")
    program, folder = private_program(rig.args.build, rig.work)
    elf = os.path.join(folder, rig.args.loader + ".elf")
    pristine = elf + ".pristine"
    shutil.copy2(elf, pristine)
    hung = Bench(rig.args.source, rig.args.build, rig.work, rig.args.model, program=program,
                 sim_options=["--packet-size", str(rig.args.packet_size)])
    cases = [
        ("init never returns", elf_entry(pristine) & ~1, ("verify", "read")),
        ("the write routine never returns", loader_symbol(rig.args.build, rig.args.loader, "FlashWrite") & ~1, ("program",)),
    ]
    for title, address, commands in cases:
        shutil.copy2(pristine, elf)
        patch_elf_halfword(elf, address, THUMB_BRANCH_TO_SELF)
        for name in commands:
            what = "%s, %s" % (name, title)
            rig.start_from(start)
            r = rig.run(name, BOUND_HUNG_LOADER_S, bench=hung)
            if rig.fails_cleanly(r, what):
                rig.c.check(r.elapsed > LOADER_CALL_LIMIT_S, "%s: the call waited its limit (%.1f s)" % (what, r.elapsed))
            rig.recovers(what)


def group_stops_answering(rig):
    rig.recovers("nothing")
    # (task, the chip state it starts from, fault point, bound): the probe's first silent
    # exchange, measured on a run from that state.
    table = []
    for name in ("program", "verify", "read", "erase"):
        start = rig.snapshot(name)
        last = rig.decisive_exchanges(name)
        points = [2, max(3, last // 2), last]
        if name == "program":
            points.append(last + 2)  # after the last segment check: the sign-off and the restart
        for point in points:
            table.append((name, start, point, BOUND_STOPS_ANSWERING_S))
    for name, start, point, bound in table:
        what = "%s, probe silent from exchange %d" % (name, point)
        rig.start_from(start)
        r = rig.run(name, bound, ["--fault", "mute:%d" % point])
        if rig.fails_cleanly(r, what):
            rig.c.check(r.elapsed < bound, "%s: ended in %.1f s (bound %d s)" % (what, r.elapsed, bound))
        rig.recovers(what)


GROUPS = {
    "stops-answering": group_stops_answering,
    "vanish-program": group_vanish_program,
    "vanish-tasks": group_vanish_tasks,
    "conditions": group_conditions,
    "hung-loader": group_hung_loader,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--group", required=True, choices=sorted(GROUPS))
    ap.add_argument("--model", default="iltram")
    ap.add_argument("--loader", default="FlashIltram")
    ap.add_argument("--packet-size", type=int, default=64)
    args = ap.parse_args()
    args.source, args.build = os.path.abspath(args.source), os.path.abspath(args.build)
    rig = FaultRig(args, "faults: %s on %s, %d-byte reports" % (args.group, args.model, args.packet_size))
    GROUPS[args.group](rig)
    shutil.rmtree(rig.work, ignore_errors=True)
    rig.c.finish()


if __name__ == "__main__":
    main()
