#!/usr/bin/env python3
"""Throughput on the virtual probe, through the real command line under scripts/with-sim
--stats: RAM writes (a RAM image programmed through the debug port), RAM reads, and flash
program, verify and read on each family, at HID packet sizes 64, 512 and 1024.

Each task runs at two sizes; the difference gives the cost of one more KB (exchanges and virtual
time), the smaller run minus that slope the fixed cost of the task (connect, reset, loader
placement, the end). Beside them: the bound of the link, one report per exchange carrying a
DAP_TransferBlock of (P - 5) / 4 words (56 bytes at 64), with the TAR auto-increment wrapping at
every 1 KB boundary; and Vexlo's own CPU time per exchange of the larger run (user + system,
from bash `times`, less the CPU time of a run that starts, finds no probe and ends).

    bench/flash_bench.py --build build [--families azurin,kelmot] [--packet-sizes 64,1024]
                         [--tasks program,ram-read]
"""

import argparse
import json
import math
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import Bench, Loader, pattern, write_hex  # noqa: E402

FAMILIES = ["azurin", "belvo", "coriel", "dunmar", "eskel", "farnol", "gilvan", "heskar", "iltram", "jorvik",
            "kelmot"]
PACKET_SIZES = [64, 512, 1024]
TASKS = ["ram-write", "ram-read", "program", "verify", "read"]
KB = 1024
FLASH_SIZES_KB = (32, 64)
RAM_SIZES_KB = (4, 12)           # every model has at least 16 KB at 0x20000000
RAM = 0x20000000
TAR_WRAP = 1024                  # a block transfer may not cross a 1 KB boundary
THUMB_BRANCH_TO_SELF = 0xE7FE
MIN_EXCHANGES_FOR_CPU = 500
# Runs Vexlo and reports its CPU time on stderr: the last line of `times` is the children's.
TIMED = '"$@"; rc=$?; times >&2; exit $rc'


def link_bound_per_kb(packet):
    """Exchanges per KB of the link alone: one block per report, split at every 1 KB."""
    payload = (packet - 5) // 4 * 4
    return math.ceil(TAR_WRAP / payload) * KB / TAR_WRAP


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
    args = ap.parse_args()
    source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(args.build)

    print("| family | packet | task | exchanges per KB | link bound | above bound | virtual ms per KB "
          "| fixed exchanges | CPU us per exchange |")
    print("|---|---|---|---|---|---|---|---|---|")
    for model in args.families.split(","):
        for packet in map(int, args.packet_sizes.split(",")):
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
