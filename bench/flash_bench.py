#!/usr/bin/env python3
"""Flash throughput on the virtual probe: program, verify and read 64 KB on each family through
the real command line, with the simulator's --stats, and report HID exchanges per KB and
virtual time per KB beside the bound of one 64-byte report per exchange (16 exchanges per KB).

    bench/flash_bench.py --build build [--families azurin,kelmot]
"""

import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import Bench, Loader, pattern, write_hex  # noqa: E402

FAMILIES = ["azurin", "belvo", "coriel", "dunmar", "eskel", "farnol", "gilvan", "heskar", "iltram", "jorvik",
            "kelmot"]
SIZE = 64 * 1024
REPORT_BYTES = 64
BOUND_PER_KB = 1024 / REPORT_BYTES


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--families", default=",".join(FAMILIES))
    args = ap.parse_args()
    source = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(args.build)

    rows = []
    for model in args.families.split(","):
        work = tempfile.mkdtemp(prefix="vexlo-bench-%s-" % model)
        loader = Loader(build, "Flash" + model.capitalize())
        bench = Bench(source, build, work, model)
        image = os.path.join(work, "image.hex")
        write_hex(image, [(loader.base, pattern(SIZE, 64))])
        out = os.path.join(work, "read.hex")
        steps = [("program", ["-i", image]), ("verify", ["-i", image]),
                 ("read", ["-a", "0x%08X" % loader.base, "-s", str(SIZE), "-o", out])]
        for command, options in steps:
            stats = os.path.join(work, command + ".json")
            r = bench.vexlo(loader, command, *options, stats=stats, timeout=600)
            if r.code != 0:
                print(r)
                raise SystemExit("%s %s failed" % (model, command))
            with open(stats) as f:
                s = json.load(f)
            kb = SIZE / 1024
            rows.append((model, command, s["exchanges"] / kb, s["virtual_time_us"] / 1000 / kb))

    print("| family | task | HID exchanges per KB | bound (64-byte reports) | virtual ms per KB |")
    print("|---|---|---|---|---|")
    for model, command, per_kb, ms_per_kb in rows:
        print("| %s | %s | %.1f | %.0f | %.2f |" % (model, command, per_kb, BOUND_PER_KB, ms_per_kb))


if __name__ == "__main__":
    main()
