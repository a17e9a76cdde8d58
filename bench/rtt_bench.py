#!/usr/bin/env python3
"""RTT throughput on the virtual probe: the rtt_hello example (1000 numbered lines, then idle)
read with `Vexlo -c rtt` at 64- and 1024-byte reports, with the example's 64-byte up-buffer and
with a 1024-byte one, on dunmar (Armv6-M) and iltram (Armv7-M).

From the probe's command log: the data phase runs from the first to the last write of the
up-channel's read offset; its exchanges give the rate in virtual time (one exchange is one 1 ms
USB frame). Then the firmware is idle for IDLE_S seconds of wall time before the run is stopped:
the polls of that tail, per second, and their share of all the run's exchanges.

    bench/rtt_bench.py --build build [--models dunmar,iltram] [--packet-sizes 64,1024]
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import elf_symbol  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
IDLE_S = 2.0
FRAME_MS = 1.0
READ_OFFSET = 24 + 16  # of up-channel 0: the header, then the descriptor's read offset
EXCHANGE = re.compile(r"^\S+ #(\d+) ")


def with_sim(args, model, state, extra, command):
    return ([os.path.join(ROOT, "scripts", "with-sim"), "--build", args.build, "--target", model, "--state", state]
            + extra + ["--"] + command)


def measure(args, work, model, variant, packet):
    name = "rtt_hello_%s%s" % (model, variant)
    elf = os.path.join(args.build, "examples", name + ".elf")
    loader = "Flash" + model.capitalize()
    state = os.path.join(work, "%s-%s-%d.state" % (model, variant, packet))
    log = os.path.join(work, "%s-%s-%d.log" % (model, variant, packet))
    vexlo = os.path.join(args.build, "Vexlo")
    subprocess.run(with_sim(args, model, state, [], [vexlo, "-l", loader, "-c", "program", "-i", elf]),
                   check=True, capture_output=True)
    pidfile = os.path.join(work, "vexlo.pid")
    command = ["sh", "-c", 'echo $$ > "$0"; exec "$@"', pidfile, vexlo, "-l", loader, "-c", "rtt", "-i", elf]
    process = subprocess.Popen(with_sim(args, model, state, ["--packet-size", str(packet), "--log", log], command),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    received = b""
    done = ("rtt_hello %s done\n" % model).encode()
    while done not in received:
        chunk = process.stdout.read1(65536)
        if not chunk:
            raise SystemExit("%s ended before its last line" % name)
        received += chunk
    time.sleep(IDLE_S)
    with open(pidfile) as f:
        os.kill(int(f.read()), signal.SIGINT)
    received += process.stdout.read()
    process.wait()

    marker = "[W AP 0x04=0x%08X]" % (elf_symbol(elf, "_SEGGER_RTT") + READ_OFFSET)
    writes, last = [], 0
    with open(log) as f:
        for line in f:
            match = EXCHANGE.match(line)
            if not match:
                continue
            last = int(match.group(1))
            if marker in line:
                writes.append(last)
    data_exchanges = writes[-1] - writes[0] + 1
    idle_exchanges = last - writes[-1]
    return {
        "model": model, "buffer": 1024 if variant else 64, "packet": packet, "bytes": len(received),
        "exchanges": data_exchanges, "rate": len(received) / (data_exchanges * FRAME_MS / 1000.0) / 1024.0,
        "idle_per_s": idle_exchanges / IDLE_S, "idle_share": 100.0 * idle_exchanges / last,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--models", default="dunmar,iltram")
    ap.add_argument("--packet-sizes", default="64,1024")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    print("| family | up-buffer | packet | bytes | data exchanges | KB/s (virtual) | idle polls/s | idle share of "
          "all exchanges |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        for model in args.models.split(","):
            for variant in ("", "_1k"):
                for packet in (int(p) for p in args.packet_sizes.split(",")):
                    r = measure(args, work, model, variant, packet)
                    print("| %(model)s | %(buffer)d | %(packet)d | %(bytes)d | %(exchanges)d | %(rate).1f | "
                          "%(idle_per_s).0f | %(idle_share).0f %% |" % r, flush=True)


if __name__ == "__main__":
    main()
