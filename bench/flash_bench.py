#!/usr/bin/env python3
"""Throughput on the virtual probe, through the real command line under scripts/with-sim.

Phases of a program: a 64 KB image (or the largest that fits) on an erased chip with --no-skip,
per family and packet size, split from the probe's log into connect, placement, compare, erase,
data, write calls, check and end (virtual ms; one exchange is one 1 ms USB frame), with the
total against the goal 1.1 x (erase + write calls + connect + placement + end); beside it the
time of the same program with the skip on an erased chip, and of programming the image again.

Link throughput (--stats): RAM writes (a RAM image programmed through the debug port), RAM reads, and flash
program, verify and read on each family, at HID packet sizes 64, 512 and 1024.

Each task runs at two sizes; the difference gives the cost of one more KB (exchanges and virtual
time), the smaller run minus that slope the fixed cost of the task (connect, reset, loader
placement, the end). Beside them: the bound of the link, one report per exchange whose answer
is full of read words, (P - 3) / 4 of them and at most 255 (60 bytes at 64), the address
writes riding in the requests; and Vexlo's own CPU time per exchange of the larger run (user + system,
from bash `times`, less the CPU time of a run that starts, finds no probe and ends).

    bench/flash_bench.py --build build [--families azurin,kelmot] [--packet-sizes 64,1024]
                         [--tasks program,ram-read] [--parts phases,link]
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import Bench, Loader, pattern, write_hex  # noqa: E402

FAMILIES = ["azurin", "belvo", "coriel", "dunmar", "eskel", "farnol", "gilvan", "heskar", "iltram", "jorvik",
            "kelmot"]
PACKET_SIZES = [64, 512, 1024]
TASKS = ["ram-write", "ram-read", "program", "verify", "read"]
PARTS = ["phases", "link"]
PHASES = ["connect", "placement", "compare", "erase", "data", "write calls", "check", "end"]
PHASE_IMAGE_KB = 64
GOAL_FACTOR = 1.1
DCRDR, DCRSR, DHCSR = 0xE000EDF8, 0xE000EDF4, 0xE000EDF0
TOKEN = r"\[[^\]]*\](?:=0x[0-9A-F]{8})?"
# A core register write: the value to DCRDR, then "write register n" to DCRSR (n = 15: the PC),
# with at most a few transfers between (the read-back of a single-word write).
PC_WRITE = re.compile(r"\[W AP 0x04=0x%08X\] \[W AP 0x0C=0x([0-9A-F]{8})\] (?:%s ){0,3}?\[W AP 0x04=0x%08X\] "
                      r"\[W AP 0x0C=0x0001000F\]" % (DCRDR, TOKEN, DCRSR))
REGISTER_VALUE = re.compile(r"\[W AP 0x04=0x%08X\] \[W AP 0x0C=0x([0-9A-F]{8})\]" % DCRDR)
# The start of the core (the loader's own time begins) and the PC read that ends a call.
RESUME = re.compile(r"\[W AP 0x04=0x%08X\] \[W AP 0x0C=0xA05F0001\]" % DHCSR)
PC_READ = re.compile(r"\[W AP 0x04=0x%08X\] \[W AP 0x0C=0x0000000F\]" % DCRSR)
EXCHANGE = re.compile(r"^\S+ #(\d+) ")
TRANSFER = re.compile(TOKEN)
ENTRY_PHASES = {"FlashInitEntry": "placement", "FlashEraseWriteEntry": "erase", "FlashWriteEntry": "write calls",
                "FlashChecksumEntry": "check", "FlashBlockCheckEntry": "compare"}
# What the exchanges before a call (its payload) count as.
PAYLOAD_PHASES = {"FlashInitEntry": "placement", "FlashEraseWriteEntry": "erase", "FlashWriteEntry": "data",
                  "FlashChecksumEntry": "check", "FlashBlockCheckEntry": "compare"}
KB = 1024
FLASH_SIZES_KB = (32, 64)
RAM_SIZES_KB = (4, 12)           # every model has at least 16 KB at 0x20000000
RAM = 0x20000000
MAX_TRANSFERS = 255              # a DAP_Transfer counts its transfers in one byte
TRANSFER_HEADER = 3              # DAP_Transfer answer: ID, count, response
THUMB_BRANCH_TO_SELF = 0xE7FE
MIN_EXCHANGES_FOR_CPU = 500
# Runs Vexlo and reports its CPU time on stderr: the last line of `times` is the children's.
TIMED = '"$@"; rc=$?; times >&2; exit $rc'


def link_bound_per_kb(packet):
    """Exchanges per KB of the link alone: every answer full of read words."""
    return KB / (4 * min(MAX_TRANSFERS, (packet - TRANSFER_HEADER) // 4))


def ram_segments(size):
    """A RAM image the program task can start: SP, PC to a branch-to-self, then data."""
    head = struct.pack("<IIH", RAM + size, RAM + 8 + 1, THUMB_BRANCH_TO_SELF)
    return [(RAM, head + pattern(size - len(head), 7))]


def cpu_seconds(stderr):
    """The children's user + system time from the last line of bash `times`."""
    def seconds(text):
        minutes, rest = text.rstrip("s").split("m")
        return int(minutes) * 60 + float(rest)
    user, system = stderr.strip().splitlines()[-1].split()
    return seconds(user) + seconds(system)


def loader_entries(build, loader):
    """Entry address (Thumb bit clear) -> entry name, from the loader image's symbols."""
    elf = os.path.join(build, "flashloaders_plastic", loader + ".elf")
    out = subprocess.run(["arm-none-eabi-nm", elf], capture_output=True, text=True, check=True).stdout
    entries = {}
    for line in out.splitlines():
        value, _, name = line.split()
        if name in ENTRY_PHASES or name == "FlashSignoffEntry":
            entries[int(value, 16) & ~1] = name
    return entries


def split_phases(log_path, entries):
    """Exchanges per phase of one program run, from the probe's command log. A loader call's
    own time runs from the start of the core to the PC read after its halt; what the host
    sends before it (set-up, parameters, arguments, erase list, data) is its payload."""
    phases = dict.fromkeys(PHASES, 0)
    phase, in_call, upcoming, pending = "connect", False, None, []

    def settle(payload_phase):
        for streamed in pending:
            phases["check" if streamed else payload_phase] += 1
        pending.clear()

    previous = ""
    with open(log_path) as f:
        for line in f:
            if not EXCHANGE.match(line):
                continue
            # At small packets a register write or a call's start runs over two reports.
            transfers = " ".join(TRANSFER.findall(line))
            joined = previous + " " + transfers
            previous = transfers
            written = PC_WRITE.search(joined)
            register = REGISTER_VALUE.search(transfers)
            if in_call:
                phases[phase] += 1
                in_call = not PC_READ.search(transfers)
                continue
            if register and entries.get(int(register.group(1), 16) & ~1) == "FlashSignoffEntry":
                settle("end")
                phase = "end"
            if phase in ("connect", "end"):
                if phase == "connect" and "[W AP 0x04=0x20000000]" in transfers:
                    phase = "placement"
                phases[phase] += 1
                continue
            if written and entries.get(int(written.group(1), 16) & ~1) in ENTRY_PHASES:
                upcoming = entries[int(written.group(1), 16) & ~1]
            # Between calls a stream of reads is the check by reading back.
            pending.append(line.count("[R AP 0x0C]") > 1)
            if upcoming and RESUME.search(transfers):
                pending.pop()
                settle(PAYLOAD_PHASES[upcoming])
                phase, in_call, upcoming = ENTRY_PHASES[upcoming], True, None
                phases[phase] += 1
    settle("end")
    return phases


class Runner:
    def __init__(self, source, build, model, packet):
        self.work = tempfile.mkdtemp(prefix="vexlo-bench-%s-%d-" % (model, packet))
        self.loader = Loader(build, "Flash" + model.capitalize())
        self.bench = Bench(source, build, self.work, model, sim_options=["--packet-size", str(packet)])
        self.program = os.path.join(build, "Vexlo")

    def options(self, task, size):
        flash = [(self.loader.base, pattern(size, 64))]
        image = os.path.join(self.work, "%s-%d.hex" % (task, size))
        out = os.path.join(self.work, "out.hex")
        if task in ("program", "verify"):
            write_hex(image, flash)
            return [task, "-i", image]
        if task == "ram-write":
            write_hex(image, ram_segments(size))
            return ["program", "-i", image]
        base = RAM if task == "ram-read" else self.loader.base
        return ["read", "-a", "0x%08X" % base, "-s", str(size), "-o", out]

    def timed_run(self, command, options, stats, sim_options=()):
        argv = ["bash", "-c", TIMED, "_", self.program, "-p", self.loader.package, "-l", self.loader.name,
                "-c", command] + options
        return self.bench.with_sim(argv, sim_options=sim_options, stats=stats, timeout=600)

    def startup_cpu(self):
        """Vexlo's CPU time for starting, finding no probe and ending."""
        r = self.timed_run("erase", [], None, sim_options=["--fault", "no-probe"])
        return cpu_seconds(r.err)

    def erased_chip(self):
        if os.path.exists(self.bench.state):
            os.remove(self.bench.state)

    def virtual_ms(self, image, *options):
        stats = os.path.join(self.work, "stats.json")
        r = self.bench.vexlo(self.loader, "program", "-i", image, *options, stats=stats, timeout=600)
        if r.code != 0 or "OK: " not in r.out:
            print(r)
            raise SystemExit("%s program %s failed" % (self.bench.model, " ".join(options)))
        with open(stats) as f:
            return json.load(f)["virtual_time_us"] / 1000

    def phases(self):
        """Phases of programming an image on an erased chip without the skip; the time of the
        same program with the skip on an erased chip, and of programming it again."""
        size = min(PHASE_IMAGE_KB * KB, self.loader.size)
        image = os.path.join(self.work, "phases.hex")
        write_hex(image, [(self.loader.base, pattern(size, 65))])
        self.erased_chip()
        skip_erased = self.virtual_ms(image)
        self.erased_chip()
        log = os.path.join(self.work, "phases.log")
        r = self.bench.vexlo(self.loader, "program", "-i", image, "--no-skip", sim_options=["--log", log], timeout=600)
        if r.code != 0 or "OK: " not in r.out:
            print(r)
            raise SystemExit("%s program failed" % self.bench.model)
        phases = split_phases(log, loader_entries(self.bench.build, self.loader.name))
        return size, phases, skip_erased, self.virtual_ms(image)

    def measure(self, task, size):
        """(exchanges, virtual ms, CPU seconds of Vexlo) of one run."""
        command, *options = self.options(task, size)
        stats = os.path.join(self.work, "stats.json")
        r = self.timed_run(command, options, stats)
        if r.code != 0 or "OK: " not in r.out:
            print(r)
            raise SystemExit("%s %s (%d bytes) failed" % (self.bench.model, task, size))
        with open(stats) as f:
            s = json.load(f)
        return s["exchanges"], s["virtual_time_us"] / 1000, cpu_seconds(r.err)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--packet-sizes", default=",".join(map(str, PACKET_SIZES)))
    ap.add_argument("--tasks", default=",".join(TASKS))
    ap.add_argument("--parts", default=",".join(PARTS))
    args = ap.parse_args()
    source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(args.build)

    parts = args.parts.split(",")
    families = args.families.split(",")
    packets = list(map(int, args.packet_sizes.split(",")))
    if "phases" in parts:
        print("| family | packet | KB | " + " | ".join(PHASES) + " | total | goal | skip, erased | repeat |")
        print("|---|---|---|" + "---|" * len(PHASES) + "---|---|---|---|")
        for model in families:
            for packet in packets:
                size, phases, skip_erased, repeat = Runner(source, build, model, packet).phases()
                fixed = sum(phases[p] for p in ("connect", "placement", "erase", "write calls", "end"))
                print("| %s | %d | %d | %s | %d | %.0f | %.0f | %.0f |" % (
                    model, packet, size // KB, " | ".join("%d" % phases[p] for p in PHASES), sum(phases.values()),
                    GOAL_FACTOR * fixed, skip_erased, repeat), flush=True)
        print()
    if "link" not in parts:
        return
    print("| family | packet | task | exchanges per KB | link bound | above bound | virtual ms per KB "
          "| fixed exchanges | CPU us per exchange |")
    print("|---|---|---|---|---|---|---|---|---|")
    for model in families:
        for packet in packets:
            runner = Runner(source, build, model, packet)
            startup = runner.startup_cpu()
            for task in args.tasks.split(","):
                small, large = RAM_SIZES_KB if task.startswith("ram-") else FLASH_SIZES_KB
                if task == "verify":
                    runner.measure("program", large * KB)
                e1, t1, c1 = runner.measure(task, small * KB)
                e2, t2, c2 = runner.measure(task, large * KB)
                per_kb = (e2 - e1) / (large - small)
                ms_per_kb = (t2 - t1) / (large - small)
                bound = link_bound_per_kb(packet)
                # Below a few hundred exchanges the run's CPU time is lost in the startup's.
                cpu = "%.0f" % (1e6 * max(0.0, c2 - startup) / e2) if e2 >= MIN_EXCHANGES_FOR_CPU else "-"
                print("| %s | %d | %s | %.1f | %.1f | %+.0f %% | %.1f | %.0f | %s |" % (
                    model, packet, task, per_kb, bound, 100 * (per_kb / bound - 1), ms_per_kb,
                    e1 - per_kb * small, cpu), flush=True)


if __name__ == "__main__":
    main()
