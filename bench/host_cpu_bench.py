#!/usr/bin/env python3
"""The host's own cost per exchange on one flash read, through the real command line under
scripts/with-sim: CPU time (user + system) and system calls per exchange.

Each round reads the flash over the access port twice, a small and a large range; the difference
of the two runs divided by the difference of their exchange counts (the probe's --stats) leaves
out start-up, connect and the end. CPU time is Vexlo's own (getrusage of the child), not the
simulator's; the system calls come from `strace -c -f` over a second pair of runs. With
--compare, rounds of another build's program alternate with this one's, so that both see the
same load of the machine.

    bench/host_cpu_bench.py --build build [--compare OTHER_BUILD] [--family iltram]
                            [--packet-size 64] [--rounds 5]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import Bench, Loader  # noqa: E402

SMALL_KB, LARGE_KB = 16, 128
# Runs the command and writes the child's user and system seconds to the file named first.
RUSAGE = ("import resource, subprocess, sys\n"
          "subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
          "r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
          "open(sys.argv[1], 'w').write('%f %f' % (r.ru_utime, r.ru_stime))\n")


class Reader:
    def __init__(self, source, build, program, family, packet):
        self.work = tempfile.mkdtemp(prefix="vexlo-cpu-%s-" % family)
        self.loader = Loader(build, "Flash" + family.capitalize())
        self.bench = Bench(source, build, self.work, family, sim_options=["--packet-size", str(packet)],
                           program=program)

    def command(self, kb):
        return [self.bench.program, "-p", self.loader.package, "-l", self.loader.name, "-c", "read", "-a",
                "0x%08X" % self.loader.base, "-s", str(kb * 1024), "-o", os.path.join(self.work, "out.hex")]

    def run(self, kb, wrapper):
        stats = os.path.join(self.work, "stats.json")
        r = self.bench.with_sim(wrapper + self.command(kb), stats=stats, timeout=600)
        if r.code != 0:
            print(r)
            raise SystemExit("read of %d KB failed" % kb)
        with open(stats) as f:
            return json.load(f)["exchanges"]

    def cpu_seconds(self, kb):
        times = os.path.join(self.work, "times.txt")
        exchanges = self.run(kb, ["python3", "-c", RUSAGE, times])
        with open(times) as f:
            return exchanges, sum(map(float, f.read().split()))

    def cpu_us_per_exchange(self):
        e1, c1 = self.cpu_seconds(SMALL_KB)
        e2, c2 = self.cpu_seconds(LARGE_KB)
        return 1e6 * (c2 - c1) / (e2 - e1)

    def syscalls(self, kb):
        """Exchanges and the system calls per name of one run."""
        out = os.path.join(self.work, "strace.txt")
        exchanges = self.run(kb, ["strace", "-f", "-c", "-o", out])
        calls = {}
        with open(out) as f:
            for line in f:
                words = line.split()
                if len(words) >= 5 and words[0][0].isdigit() and words[-1] != "total":
                    calls[words[-1]] = int(words[3])
        return exchanges, calls

    def syscalls_per_exchange(self):
        e1, s1 = self.syscalls(SMALL_KB)
        e2, s2 = self.syscalls(LARGE_KB)
        per = {name: (s2.get(name, 0) - s1.get(name, 0)) / (e2 - e1) for name in set(s1) | set(s2)}
        return {name: n for name, n in per.items() if n >= 0.05}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--compare", help="another build folder whose Vexlo runs beside this one's")
    ap.add_argument("--family", default="iltram")
    ap.add_argument("--packet-size", type=int, default=64)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(args.build)
    builds = [build] + ([os.path.abspath(args.compare)] if args.compare else [])
    readers = [Reader(source, build, os.path.join(b, "Vexlo"), args.family, args.packet_size) for b in builds]
    figures = [[] for _ in readers]
    for _ in range(args.rounds):
        for reader, seen in zip(readers, figures):
            seen.append(reader.cpu_us_per_exchange())
    print("| program | CPU us per exchange (median of %d) | system calls per exchange |" % args.rounds)
    print("|---|---|---|")
    for b, reader, seen in zip(builds, readers, figures):
        calls = reader.syscalls_per_exchange() if shutil.which("strace") else {}
        text = ", ".join("%s %.1f" % (name, n) for name, n in sorted(calls.items(), key=lambda c: -c[1]))
        print("| %s | %.0f | %.1f (%s) |" % (b, statistics.median(seen), sum(calls.values()), text), flush=True)


if __name__ == "__main__":
    main()
