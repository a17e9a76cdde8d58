#!/usr/bin/env python3
"""One command on several virtual probes at once: a 64 KB image programmed (and checked by the
program task) on 1, 4 and 8 probes with `Vexlo --all`, each probe with its own daemon and chip.

Reports per probe count the wall time of the whole command, the host's CPU time per probe (the
command and its per-probe runs, user + system, from bash `times`) and the CPU time per probe of
everything (host and simulator daemons, from this script's child usage). The targets: the wall
time of 8 within 1.5 x that of 1 on a machine with 4 cores or more, and the CPU time per probe
not growing with the number of probes.

    bench/many_probes_bench.py --build build [--counts 1,4,8] [--model belvo]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import Loader, pattern, write_hex  # noqa: E402

IMAGE_SIZE = 64 * 1024
WALL_TARGET = 1.5
# Runs the command and reports its CPU time on stderr: the last line of `times` is the children's.
TIMED = '"$@"; rc=$?; times >&2; exit $rc'
LOADERS = {"belvo": "FlashBelvo", "coriel": "FlashCoriel", "kelmot": "FlashKelmot"}


def seconds(text):
    minutes, rest = text.rstrip("s").split("m")
    return 60 * float(minutes) + float(rest)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(args, image, count):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    argv = [os.path.join(root, "scripts", "with-sim"), "--build", args.build, "--target", args.model,
            "--probes", str(count), "--", "bash", "-c", TIMED, "timed",
            os.path.join(args.build, "Vexlo"), "-l", LOADERS[args.model], "-c", "program", "-i", image, "--all"]
    cpu_before = children_cpu()
    started = time.monotonic()
    r = subprocess.run(argv, capture_output=True, text=True)
    wall = time.monotonic() - started
    everything = children_cpu() - cpu_before
    if r.returncode != 0 or r.stdout.count("OK: [") != count:
        raise SystemExit("the run on %d probes failed:\n%s%s" % (count, r.stdout, r.stderr))
    user, system = r.stderr.strip().splitlines()[-1].split()
    host = seconds(user) + seconds(system)
    return wall, host / count, everything / count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--counts", default="1,4,8")
    ap.add_argument("--model", default="belvo", choices=sorted(LOADERS))
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    counts = [int(c) for c in args.counts.split(",")]
    loader = Loader(args.build, LOADERS[args.model])
    with tempfile.TemporaryDirectory(prefix="vexlo-bench-many-") as work:
        image = os.path.join(work, "image.hex")
        write_hex(image, [(loader.base, pattern(IMAGE_SIZE, 64))])
        print("%d cores; %s, %d KB programmed on each probe" % (os.cpu_count(), args.model, IMAGE_SIZE // 1024))
        print("| probes | wall s | host CPU s per probe | all CPU s per probe |")
        print("|---|---|---|---|")
        results = {}
        for count in counts:
            results[count] = run(args, image, count)
            wall, host, everything = results[count]
            print("| %d | %.2f | %.2f | %.2f |" % (count, wall, host, everything))
    first, last = min(counts), max(counts)
    if first != last:
        ratio = results[last][0] / results[first][0]
        print("wall time of %d / wall time of %d: %.2f (target <= %.1f on 4 cores or more)"
              % (last, first, ratio, WALL_TARGET))


if __name__ == "__main__":
    main()
