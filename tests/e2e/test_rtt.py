#!/usr/bin/env python3
"""RTT through the real command line on a running virtual chip: the rtt_hello example (a
64-byte up-buffer in blocking mode, far less than one second of its output) programmed, then
`-c rtt` attached without reset or halt. Its numbered lines arrive in order, none lost or
doubled, with the control block found through the ELF symbol and by searching RAM; a line on
standard input reaches the firmware and comes back echoed; --json gives text objects; a wrong
address ends with an ERROR line; the ends by wall clock (-t, SIGINT) on a paced probe give exit
0 after all text shown, and so does a reader of the pipe that goes away; a lost probe ends with
exit 2."""

import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import PACED, Bench, Checker, Loader, data_exchanges, elf_symbol, test_arguments  # noqa: E402

LINES = 1000
RUN_BOUND_S = 60
# The firmware's whole text (about 26 KB) crosses its 64-byte up-buffer in at least 400 polls: at
# 5 ms an exchange that takes longer than the wall-clock ends below, which must cut it short.
SLOW = ["--pace-us", "5000"]
STOP_BOUND_S = 10
ARMV6M = ("coriel", "dunmar", "eskel", "farnol", "kelmot")
LOST = "связь с программатором потеряна"


class Monitor:
    """One `Vexlo -c rtt` (or `-c swo`) run on the chip, its standard output read as it comes."""

    def __init__(self, chip, work, options, sim_options=(), command="rtt"):
        self.pidfile = os.path.join(work, "vexlo.pid")
        if os.path.exists(self.pidfile):
            os.remove(self.pidfile)
        argv = ([os.path.join(chip.source, "scripts", "with-sim"), "--build", chip.build, "--target", chip.model,
                 "--state", chip.state] + list(sim_options)
                + ["--", "sh", "-c", 'echo $$ > "$0.pid"; exec "$@"', os.path.join(work, "vexlo"), chip.program,
                   "-l", chip.loader.name, "-c", command] + list(options))
        self.argv = argv
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ, "out")
        self.selector.register(self.process.stderr, selectors.EVENT_READ, "err")

    def read_until(self, wanted, bound=RUN_BOUND_S):
        deadline = time.monotonic() + bound
        while wanted not in self.out and time.monotonic() < deadline and self.selector.get_map():
            for key, _ in self.selector.select(timeout=0.2):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    self.selector.unregister(key.fileobj)
                elif key.data == "out":
                    self.out += chunk
                else:
                    self.err += chunk
        return wanted in self.out

    def send(self, line):
        self.process.stdin.write(line)
        self.process.stdin.flush()

    def stop(self, sig=signal.SIGINT):
        with open(self.pidfile) as f:
            os.kill(int(f.read()), sig)

    def finish(self, bound=STOP_BOUND_S):
        try:
            out, err = self.process.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        self.out += out
        self.err += err
        self.elapsed = time.monotonic() - self.started
        self.code = self.process.returncode
        self.text = self.out.decode("utf-8", "replace")
        self.errors = self.err.decode("utf-8", "replace")
        return self

    def __str__(self):
        return "%s\nexit %s\n--- stdout (%d bytes)\n%s\n--- stderr\n%s" % (
            " ".join(self.argv), getattr(self, "code", None), len(self.out), self.out[-400:].decode("utf-8", "replace"),
            self.err.decode("utf-8", "replace"))


def expected_text(model):
    return "".join("rtt_hello %s line %d\n" % (model, n) for n in range(1, LINES + 1)) + "rtt_hello %s done\n" % model


def main():
    args = test_arguments()
    check = Checker("rtt " + args.model)
    loader = Loader(args.build, args.loader)
    elf = os.path.join(args.build, "examples", "rtt_hello_%s.elf" % args.model)
    symbol = elf_symbol(elf, "_SEGGER_RTT")
    expected = expected_text(args.model).encode()
    found_line = "RTT: блок управления по адресу 0x%08X" % symbol

    with tempfile.TemporaryDirectory() as work:
        chip = Bench(args.source, args.build, work, args.model)
        chip.loader = loader
        programmed = chip.vexlo(loader, "program", "-i", elf[:-3] + "hex")
        check.ok_line(programmed, "ПО успешно загружено")
        programmed_state = chip.state + ".programmed"
        shutil.copyfile(chip.state, programmed_state)

        # Through the ELF symbol; then a line down and its echo, and Ctrl+C.
        run = Monitor(chip, work, ["-i", elf])
        all_lines = run.read_until(expected)
        run.send(b"hello rtt\n")
        echoed = run.read_until(b"echo: hello rtt\n")
        run.stop()
        run.finish()
        check.check(all_lines and run.out.startswith(expected), "all lines in order through the ELF symbol", run)
        check.check(echoed and run.out == expected + b"echo: hello rtt\n", "the down-channel line echoed", run)
        check.check(run.code == 0 and found_line in run.errors and run.errors.rstrip().split("\n")[-1]
                    == "OK: Вывод RTT остановлен: принято %d байт" % len(run.out),
                    "Ctrl+C ends with exit 0 after all text, Vexlo's lines on stderr", run)

        # By searching the chip's RAM, with JSON lines, ended by Ctrl+C once the last line is there
        # (a -t bound on an unpaced probe would race the machine's load).
        run = Monitor(chip, work, ["--json"])
        run.read_until(b"done")
        run.stop()
        run.finish()
        objects = [json.loads(line) for line in run.text.splitlines()]
        text = "".join(o["text"] for o in objects if o.get("kind") == "text")
        check.check(run.code == 0 and text == expected.decode() and
                    all(o["channel"] == 0 for o in objects if o.get("kind") == "text"),
                    "all lines in order by the RAM search, as JSON text objects", run)
        check.check(any(o.get("kind") == "info" and found_line in o.get("text", "") for o in objects)
                    and objects[-1].get("kind") == "ok", "the RAM search finds the block of the symbol", run)

        # An address where no block lies.
        run = Monitor(chip, work, ["-a", "0x%08X" % (symbol + 4)]).finish(bound=RUN_BOUND_S)
        check.check(run.code == 1 and run.out == b"" and run.errors.rstrip().split("\n")[-1]
                    == "ERROR: Не удалось найти блок управления RTT: 0x%08X" % (symbol + 4),
                    "no block at the address: ERROR, exit 1", run)

        # Wall-clock ends on a paced probe: what was shown is a prefix of the firmware's text.
        chip.fresh_state("paced", like=programmed_state)
        run = Monitor(chip, work, ["-i", elf, "-t", "1500"], sim_options=SLOW).finish(bound=RUN_BOUND_S)
        check.check(run.code == 0 and 0 < len(run.out) < len(expected) and expected.startswith(run.out)
                    and run.errors.rstrip().endswith("принято %d байт" % len(run.out)) and run.elapsed < 15,
                    "-t on a paced probe: exit 0 with the text so far", run)
        run = Monitor(chip, work, ["-i", elf], sim_options=SLOW)
        first = run.read_until(b"line 1\n")
        run.stop()
        run.finish()
        check.check(first and run.code == 0 and expected.startswith(run.out) and len(run.out) < len(expected)
                    and run.errors.rstrip().endswith("принято %d байт" % len(run.out)),
                    "SIGINT on a paced probe: exit 0 with the text so far", run)

        # The reader of the pipe goes away while text flows (`| head -3`): the capture ends as a stop.
        run = Monitor(chip, work, ["-i", elf], sim_options=PACED)
        first = run.read_until(b"line 3\n")
        run.selector.unregister(run.process.stdout)
        run.process.stdout.close()
        try:
            run.process.wait(timeout=STOP_BOUND_S)
        except subprocess.TimeoutExpired:
            run.process.kill()
        run.code = run.process.returncode
        run.err += run.process.stderr.read()
        errors = run.err.decode("utf-8", "replace").rstrip().split("\n")
        check.check(first and run.code == 0 and errors[-1].startswith("OK: Вывод RTT остановлен"),
                    "a reader that goes away ends the capture with exit 0", run)

        # The probe unplugged while text flows: halfway through the data of a run without the fault
        # (the firmware runs on exchanges, so their count does not depend on the wall clock).
        flowing = Monitor(chip, work, ["-i", elf, "--json"], sim_options=["--log", os.path.join(work, "rtt.log")])
        flowing.read_until(b"done")
        flowing.stop()
        flowing.finish()
        polls = data_exchanges(os.path.join(work, "rtt.log"))
        halfway = polls[len(polls) // 2]
        run = Monitor(chip, work, ["-i", elf], sim_options=["--fault", "vanish:%d" % halfway]).finish(bound=RUN_BOUND_S)
        check.check(run.code == 2 and 0 < len(run.out) < len(expected) and expected.startswith(run.out) and
                    run.errors.rstrip().split("\n")[-1] == "ERROR: Не удалось выполнить команду: " + LOST,
                    "a lost probe: ERROR line, exit 2", run)

        # SWO on the command line: the ITM example's text on Armv7-M; none on Armv6-M.
        programmed = chip.vexlo(loader, "program", "-i", os.path.join(args.build, "examples",
                                                                      "itm_hello_%s.hex" % args.model))
        check.ok_line(programmed, "ПО успешно загружено")
        swo_options = ["--swo-clock", "1000000", "--cpu-clock", "8000000"]
        if args.model in ARMV6M:
            swo = chip.vexlo(loader, "swo", *swo_options, "-t", "1500")
            check.check(swo.code == 1 and swo.out == "" and swo.err.rstrip().split("\n")[-1]
                        == "ERROR: У этого ядра нет блоков ITM и TPIU: SWO недоступен", "no SWO on Armv6-M", swo)
        else:
            # The firmware runs from power-on: what it printed before the trace units were set up
            # went nowhere, so the text starts at some line and goes on from there.
            # Ended by Ctrl+C once three whole lines are there (a fourth has begun), whatever the
            # machine's load.
            greeting = "Hello from %s #" % args.model
            swo = Monitor(chip, work, swo_options, command="swo")
            deadline = time.monotonic() + RUN_BOUND_S
            while swo.out.count(greeting.encode()) < 4 and time.monotonic() < deadline and swo.selector.get_map():
                swo.read_until(b"\0", bound=0.5)
            swo.stop()
            swo.finish()
            numbers = [int(line[len(greeting):]) for line in swo.text.split("\n")[:-1] if line.startswith(greeting)]
            check.check(swo.code == 0 and len(numbers) >= 3 and numbers == list(range(numbers[0], numbers[0] + len(numbers)))
                        and swo.errors.rstrip().split("\n")[-1].startswith("OK: Вывод SWO остановлен"),
                        "the ITM text of -c swo on standard output", swo)
    check.finish()


if __name__ == "__main__":
    main()
