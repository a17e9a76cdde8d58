#!/usr/bin/env python3
"""The debug server on the virtual probe, in virtual time and exchanges (--stats of with-sim):

- GDB's `load` of a 64 KB image against `Vexlo -c program` of the same ELF at the same packet
  size, each on an erased chip (goal: the load within 1.1 x the program command). The load's run
  is the whole server session: connect, GDB's attach, the load and the detach.
- exchanges per single step and per register read-out: a raw client's `s` and `g` packets, N of
  them against a session without them; and GDB's own `stepi` (with the reads GDB makes after it).

    bench/gdb_bench.py --build build [--families dunmar,gilvan] [--packet-sizes 64,1024] [--gdb gdb-multiarch]
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from flashlib import pattern  # noqa: E402

LOADERS = {"dunmar": "FlashDunmar", "gilvan": "FlashGilvan"}  # the models the demo program is built for
FLASH_BASE = {"gilvan": 0x08000000}
IMAGE_BYTES = 64 * 1024
REPEATS = 20
GOAL = 1.1


def with_sim(args, model, state, stats, packet, command):
    return [os.path.join(args.source, "scripts", "with-sim"), "--build", args.build, "--target", model, "--state",
            state, "--stats", stats, "--packet-size", str(packet), "--"] + command


def read_stats(path):
    with open(path) as f:
        return json.load(f)


class Server:
    def __init__(self, args, model, work, packet, name, chip=None):
        self.stats = os.path.join(work, name + ".json")
        state = os.path.join(work, name + ".state")
        if chip:
            shutil.copyfile(chip, state)
        argv = with_sim(args, model, state, self.stats, packet,
                        ["sh", "-c", 'echo "pid $$"; exec "$0" "$@"', os.path.join(args.build, "Vexlo"), "-l",
                         LOADERS[model], "--gdb", "0"])
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.pid = int(self.process.stdout.readline().split()[1])
        self.port = None
        for line in self.process.stdout:
            match = re.search(r"listening on [0-9.]+:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                break
        if self.port is None:
            raise RuntimeError("the server did not start")

    def stop(self):
        os.kill(self.pid, signal.SIGINT)
        self.process.communicate(timeout=120)
        return read_stats(self.stats)


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buffer = b""
        self.ask("QStartNoAckMode")

    def ask(self, payload):
        data = payload.encode()
        self.sock.sendall(b"$" + data + b"#%02x" % (sum(data) & 0xFF))
        while True:
            start = self.buffer.find(b"$")
            end = self.buffer.find(b"#", start)
            if start >= 0 and end >= 0 and len(self.buffer) >= end + 3:
                payload, self.buffer = self.buffer[start + 1:end], self.buffer[end + 3:]
                return payload.decode()
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk


def image_elf(args, work, model):
    """A 64 KB ELF as users link it: one PT_LOAD segment at the flash base."""
    raw = os.path.join(work, "image.bin")
    obj = os.path.join(work, "image.o")
    script = os.path.join(work, "image_%s.ld" % model)
    elf = os.path.join(work, "image_%s.elf" % model)
    with open(raw, "wb") as f:
        f.write(pattern(IMAGE_BYTES, 27))
    with open(script, "w") as f:
        f.write("SECTIONS { .text 0x%x : { *(.data) } }\n" % FLASH_BASE.get(model, 0))
    subprocess.run(["arm-none-eabi-objcopy", "-I", "binary", "-O", "elf32-littlearm", "-B", "arm", raw, obj],
                   check=True, cwd=work)
    subprocess.run(["arm-none-eabi-ld", "-T", script, "-o", elf, obj], check=True, cwd=work)
    return elf


def load_against_program(args, work, model, packet):
    elf = image_elf(args, work, model)
    program_stats = os.path.join(work, "program-%s-%d.json" % (model, packet))
    subprocess.run(with_sim(args, model, os.path.join(work, "program-%s-%d.state" % (model, packet)), program_stats,
                            packet, [os.path.join(args.build, "Vexlo"), "-l", LOADERS[model], "-c", "program", "-i",
                                     elf]), check=True, capture_output=True, timeout=300)
    server = Server(args, model, work, packet, "load-%s-%d" % (model, packet))
    subprocess.run([args.gdb, "-batch", "-nx", "-ex", "target extended-remote 127.0.0.1:%d" % server.port, "-ex",
                    "load", "-ex", "detach", elf], check=True, capture_output=True, stdin=subprocess.DEVNULL,
                   timeout=300)
    load = server.stop()["virtual_time_us"] / 1000
    program = read_stats(program_stats)["virtual_time_us"] / 1000
    return program, load


def demo_chip(args, work, model):
    """A chip state holding the demo program, which the step and register sessions start from."""
    state = os.path.join(work, "demo-%s.state" % model)
    if not os.path.exists(state):
        subprocess.run(with_sim(args, model, state, os.path.join(work, "demo.json"), 64,
                                [os.path.join(args.build, "Vexlo"), "-l", LOADERS[model], "-c", "program", "-i",
                                 os.path.join(args.build, "examples", "gdb_demo_%s.elf" % model)]),
                       check=True, capture_output=True, timeout=300)
    return state


def exchanges_per(args, work, model, packet, action):
    """Exchanges of REPEATS actions: a session with them less one without."""
    counts = []
    for repeats in (0, REPEATS):
        server = Server(args, model, work, packet, "%s-%s-%d-%d" % (action.__name__, model, packet, repeats),
                        demo_chip(args, work, model))
        client = Client(server.port)
        for _ in range(repeats):
            action(client)
        client.ask("D")
        counts.append(server.stop()["exchanges"])
    return (counts[1] - counts[0]) / REPEATS


def raw_step(client):
    assert client.ask("s").startswith("T")


def raw_registers(client):
    assert len(client.ask("g")) >= 17 * 8


def gdb_stepi(args, work, model, packet):
    """GDB's stepi, the register reads it makes after each step included."""
    counts = []
    for repeats in (1, 1 + REPEATS):
        server = Server(args, model, work, packet, "stepi-%s-%d-%d" % (model, packet, repeats),
                        demo_chip(args, work, model))
        commands = []
        for _ in range(repeats):
            commands += ["-ex", "stepi"]
        subprocess.run([args.gdb, "-batch", "-nx", "-ex", "target extended-remote 127.0.0.1:%d" % server.port]
                       + commands + ["-ex", "detach"], check=True, capture_output=True, stdin=subprocess.DEVNULL,
                       timeout=300)
        counts.append(server.stop()["exchanges"])
    return (counts[1] - counts[0]) / REPEATS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--families", default="dunmar,gilvan")
    parser.add_argument("--packet-sizes", default="64,1024")
    parser.add_argument("--gdb", default="gdb-multiarch")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    print("| family | packet | -c program ms | GDB load ms | ratio | goal | step (raw s) | stepi (GDB) | "
          "registers (g) |")
    print("|---|---|---|---|---|---|---|---|---|")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for model in args.families.split(","):
            for packet in [int(p) for p in args.packet_sizes.split(",")]:
                program, load = load_against_program(args, work, model, packet)
                step = exchanges_per(args, work, model, packet, raw_step)
                registers = exchanges_per(args, work, model, packet, raw_registers)
                stepi = gdb_stepi(args, work, model, packet)
                ratio = load / program
                failed = failed or ratio > GOAL
                print("| %s | %d | %.0f | %.0f | %.3f | %.1f | %.1f | %.1f | %.1f |"
                      % (model, packet, program, load, ratio, GOAL, step, stepi, registers))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
