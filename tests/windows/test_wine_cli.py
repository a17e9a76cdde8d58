#!/usr/bin/env python3
"""Vexlo.exe's command line under Wine on the virtual probe, beside the Linux build on the same
inputs: each case runs on both, each on a chip of its own, and the Windows run must end with the
Linux run's exit code and last line (both streams in the order written, UTF-8 Russian text),
which must be the one expected. Cases: a gcc-built image programmed, verified, read back equal
and erased on three families (kelmot from HEX and from ELF); a cut-short HEX, a missing file,
an unknown loader, an output folder that does not exist; no probe, a probe lost mid-run (also
in a read, which keeps the earlier file), a command timeout; Ctrl+C through the console control handler, also with the main thread blocked;
a second process refused by the probe claim; --list, --serial and --json with several probes."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from flashlib import Checker, pattern, private_program, read_hex, write_hex  # noqa: E402

RUN_BOUND_S = 120
# A stopped task ends at its next safe point (a loader call under way is waited for): its last
# line comes within this after the stop. Wine takes its time to end a process on a loaded
# machine (10 s and more seen), so the process's end gets twice as long.
STOP_BOUND_S = 15
END_BOUND_S = 2 * STOP_BOUND_S
# Wall-clock provocations run on a probe paced as a real one, so that they land inside the task
# on both builds (Wine's runs are slower than the Linux build's).
PACED = ["--pace-us", "500"]

LOST = "ERROR: Не удалось выполнить команду: связь с программатором потеряна"
BUSY = "ERROR: Программатор занят: с ним работает другая программа"
INTERRUPTED = "ERROR: command interrupted; the chip may be partly programmed"
FAMILIES = [("kelmot", "FlashKelmot"), ("iltram", "FlashIltram"), ("dunmar", "FlashDunmar")]


class Run:
    def __init__(self, argv, code, lines, elapsed, after_stop=None, last_after_stop=None):
        self.argv, self.code, self.lines, self.elapsed = argv, code, lines, elapsed
        self.after_stop = after_stop  # seconds from the stop signal to the end of the process
        self.last_after_stop = last_after_stop  # and to its last line

    def last(self):
        return self.lines[-1] if self.lines else ""

    def stopped_in_time(self):
        return self.after_stop is not None and self.last_after_stop < STOP_BOUND_S and self.after_stop < END_BOUND_S

    def __str__(self):
        stop = "" if self.after_stop is None else " (last line %.1f s, end %.1f s after the stop)" % (
            self.last_after_stop, self.after_stop)
        return "%s\nexit %d after %.1f s%s\n%s" % (" ".join(self.argv), self.code, self.elapsed, stop,
                                                  "\n".join(self.lines))


class Platform:
    """One build of the program: how it is started, and its chips' state files."""

    def __init__(self, name, program, args, work, root_name=""):
        self.name, self.program, self.args, self.work = name, program, args, work
        self.root_name = root_name  # how the program names the file system's root

    def run(self, model, options, sim_options=(), stop=None, state=None, bound=RUN_BOUND_S):
        """Vexlo with `options` against a probe with a `model` chip whose state lives in the
        state file named `state` (one per platform). stop: (signal, text, delay): sent to the
        program `delay` seconds after a line holding the text was written."""
        argv = [os.path.join(self.args.source, "scripts", "with-sim"), "--build", self.args.build,
                "--windows-build", self.args.windows_build, "--target", model]
        if state:
            argv += ["--state", os.path.join(self.work, "%s-%s.state" % (state, self.name))]
        # sh prints its pid and becomes the program (wine execs on to the Windows process), so
        # that a signal reaches the program itself.
        argv += list(sim_options) + ["--", "sh", "-c", 'echo "pid $$"; exec "$@"', "sh"]
        argv += self.program + list(options)
        started = time.monotonic()
        process = subprocess.Popen(argv, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines, pid, stopped, last_at = [], None, None, None
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if self.root_name:
                line = line.replace(self.root_name, "/")
            if line.startswith("pid ") and pid is None:
                pid = int(line.split()[1])
                continue
            lines.append(line)
            last_at = time.monotonic()
            if stop and stop[1] in line:
                threading.Timer(stop[2], os.kill, (pid, stop[0])).start()
                stopped = time.monotonic() + stop[2]
                stop = None
            if time.monotonic() > started + bound:
                process.kill()
                break
        code = process.wait()
        ended = time.monotonic()
        if stopped is None:
            return Run(argv, code, lines, ended - started)
        return Run(argv, code, lines, ended - started, ended - stopped, last_at - stopped)


class Comparison:
    def __init__(self, args, work):
        self.c = Checker("Windows command line under Wine")
        self.linux = Platform("linux", [os.path.join(args.build, "Vexlo")], args, work)
        # Wine's drive Z: is the Linux root: the Windows build names /tmp/x as Z:/tmp/x.
        self.windows = Platform("windows", ["wine", os.path.join(args.windows_build, "Vexlo", "Vexlo.exe")],
                                args, work, root_name="Z:/")

    def case(self, what, model, options, code, line, **run):
        """Runs the case on both builds; the Windows run ends as the Linux run, and that one as
        expected (a line ending in "…" matches by its beginning). Answers both runs."""
        lin = self.linux.run(model, options, **run)
        win = self.windows.run(model, options, **run)
        matches = lin.last().startswith(line[:-1]) if line.endswith("…") else lin.last() == line
        self.c.check(lin.code == code and matches, "%s (Linux): exit %d, last line %r" % (what, code, line), lin)
        self.c.check((win.code, win.last()) == (lin.code, lin.last()),
                     "%s: Windows ends as Linux (%d, %r)" % (what, lin.code, lin.last()), win)
        return lin, win


def flash_round_trip(t, work, build, model, loader_name):
    """Program, verify, read back and erase a gcc-built image; then the erased chip fails the
    verify."""
    hex_path = os.path.join(build, "examples", "itm_hello_%s.hex" % model)
    image = read_hex(hex_path)
    first, last = min(image), max(image)
    size = last + 1 - first
    base = ["-l", loader_name, "-c"]
    t.case(model + " program", model, base + ["program", "-i", hex_path], 0, "OK: ПО успешно загружено", state=model)
    t.case(model + " verify", model, base + ["verify", "-i", hex_path], 0, "OK: Данные совпадают! CRC=0x…",
           state=model)
    for platform in (t.linux, t.windows):
        out = os.path.join(work, "%s-%s-read.hex" % (model, platform.name))
        r = platform.run(model, base + ["read", "-a", "0x%08X" % first, "-s", str(size), "-o", out], state=model)
        back = read_hex(out) if os.path.exists(out) else {}
        t.c.check(r.code == 0 and r.last().startswith("OK: Сохранено %d байт данных CRC=0x" % size)
                  and all(back.get(a) == b for a, b in image.items()),
                  "%s read on %s: the file holds the image" % (model, platform.name), r)
    t.case(model + " erase", model, base + ["erase"], 0, "OK: Flash-память успешно очищена", state=model)
    t.case(model + " verify after erase", model, base + ["verify", "-i", hex_path], 1,
           "ERROR: Данные различаются! CRC=0x…", state=model)


def bad_input(t, work, build):
    hex_path = os.path.join(build, "examples", "itm_hello_iltram.hex")
    with open(hex_path) as f:
        text = f.read()
    cut = os.path.join(work, "cut.hex")
    kept = text[:len(text) // 2]  # ends inside a record, without the end-of-file record
    with open(cut, "w") as f:
        f.write(kept)
    base = ["-l", "FlashIltram", "-c"]
    t.case("a cut-short HEX", "iltram", base + ["program", "-i", cut], 2,
           "ERROR: Ошибка в hex-файле: повреждённая запись в строке %d" % (kept.count("\n") + 1))
    t.case("a missing input file", "iltram", base + ["program", "-i", "missing.hex"], 2,
           "ERROR: Не удалось открыть файл!")
    t.case("an unknown loader", "iltram", ["-l", "FlashNone", "-c", "erase"], 2,
           "ERROR: loader 'FlashNone' not found.")
    nowhere = os.path.join(work, "no-such-folder", "dump.hex")
    t.case("an output folder that does not exist", "iltram",
           base + ["read", "-a", "0x08000000", "-s", "256", "-o", nowhere], 1,
           "ERROR: Не удалось сохранить данные в файл " + nowhere)
    t.c.check(not os.path.exists(os.path.dirname(nowhere)), "no output folder was made")


def endings(t, work):
    big = os.path.join(work, "big.hex")
    write_hex(big, [(0x08000000, pattern(124 * 1024, 1))])
    base = ["-l", "FlashIltram", "-c"]
    t.case("no probe", "iltram", base + ["erase"], 2, "ERROR: Программатор не найден", sim_options=["--probes", "0"])
    t.case("the probe lost mid-run", "iltram", base + ["program", "-i", big, "--no-skip"], 2, LOST,
           sim_options=["--fault", "vanish:300"], state="lost")
    # A read cut short: the file is written under another name and moved into place only when
    # complete, so the earlier file stays as it was and nothing else is left in the folder.
    for platform in (t.linux, t.windows):
        folder = os.path.join(work, "cut-read-" + platform.name)
        os.mkdir(folder)
        dump = os.path.join(folder, "dump.hex")
        with open(dump, "w") as f:
            f.write("earlier\n")
        r = platform.run("iltram", base + ["read", "-a", "0x08000000", "-s", "131072", "-o", dump],
                         sim_options=["--fault", "vanish:40"])
        with open(dump) as f:
            kept = f.read()
        t.c.check(r.code == 2 and r.last() == LOST and kept == "earlier\n" and os.listdir(folder) == ["dump.hex"],
                  "%s: a read cut short keeps the earlier file and leaves nothing else" % platform.name, r)
    t.case("a command timeout", "iltram", base + ["program", "-i", big, "-t", "1000"], 2,
           "ERROR: command timeout (1000 ms); the chip may be partly programmed", sim_options=PACED, state="timeout")
    # Ctrl+C: Wine turns SIGINT into the console's CTRL_C_EVENT for the program's handler.
    _, win = t.case("Ctrl+C while programming", "iltram", base + ["program", "-i", big, "--no-skip"], 2, INTERRUPTED,
                    sim_options=PACED, stop=(signal.SIGINT, "Выполняется запись данных", 0), state="stop")
    t.c.check(win.stopped_in_time(), "the Windows run ended in time after Ctrl+C", win)


def blocked_main_thread(t, work):
    """Ctrl+C while the main thread is blocked (an event script that never returns): the stop
    cannot run there, so the console handler ends the process itself once its wait is over."""
    for platform in (t.linux, t.windows):
        folder = os.path.join(work, "blocked-" + platform.name)
        os.mkdir(folder)
        if platform is t.linux:
            program, loaders = private_program(t.linux.args.build, folder)
            launch = [program]
        else:
            # A folder of links to the Windows program's files, with a loader folder of its own.
            shipped = os.path.join(t.linux.args.windows_build, "Vexlo")
            for name in os.listdir(shipped):
                if name != "flashloaders_plastic":
                    os.symlink(os.path.join(shipped, name), os.path.join(folder, name))
            loaders = os.path.join(folder, "flashloaders_plastic")
            shutil.copytree(os.path.join(shipped, "flashloaders_plastic"), loaders)
            launch = ["wine", os.path.join(folder, "Vexlo.exe")]
        with open(os.path.join(loaders, "chip_id.js"), "w") as f:
            f.write("for (;;) {}\n")
        blocked = Platform(platform.name, launch, platform.args, work, platform.root_name)
        # The event script starts right after the connection; the stop comes once it runs.
        r = blocked.run("azurin", ["-l", "FlashAzurin", "-c", "erase"],
                        stop=(signal.SIGINT, "Подключение по SWD установлено", 1.0))
        t.c.check(r.code == 2 and r.last() == "ERROR: command interrupted" and r.stopped_in_time(),
                  "%s: Ctrl+C with the main thread blocked ends the run in time, exit 2" % platform.name, r)


def second_process(t, work):
    """Two processes on one probe: the second is refused by the claim and touches nothing."""
    for platform in (t.linux, t.windows):
        log = os.path.join(work, "first-%s.log" % platform.name)
        program = " ".join("'%s'" % part for part in platform.program)
        script = ("{p} -l FlashIltram -c read -a 0x08000000 -s 131072 -o first.hex > {log} 2>&1 & pid=$!; "
                  "while ! grep -q PROGRESS {log}; do kill -0 $pid || break; sleep 0.05; done; "
                  "{p} -l FlashIltram -c erase; echo \"second: $?\"; wait $pid; echo \"first: $?\"").format(
                      p=program, log=log)
        argv = [os.path.join(t.linux.args.source, "scripts", "with-sim"), "--build", t.linux.args.build,
                "--windows-build", t.linux.args.windows_build, "--target", "iltram", "--pace-us", "300",
                "--", "sh", "-c", script]
        proc = subprocess.run(argv, cwd=work, capture_output=True, timeout=RUN_BOUND_S)
        out = (proc.stdout + proc.stderr).decode("utf-8", "replace").replace("\r", "")
        with open(log, "rb") as f:
            first = f.read().decode("utf-8", "replace").replace("\r", "")
        t.c.check(BUSY in out and "second: 2" in out and "first: 0" in out and "OK: Сохранено 131072 байт" in first,
                  "%s: the second process is refused as busy, the first goes on\n%s\n%s" % (platform.name, out, first))


def several_probes(t, work, build):
    hex_path = os.path.join(build, "examples", "itm_hello_iltram.hex")
    probes = ["--probes", "2"]
    lin, win = t.case("--list with two probes", "iltram", ["--list"], 0, "PROBE: VSIM0002 103 Sim Vexlo Probe",
                      sim_options=probes)
    t.c.check(win.lines == lin.lines and len(lin.lines) == 2, "--list: the same lines", win)
    base = ["-l", "FlashIltram", "-c"]
    t.case("--serial chooses the second probe", "iltram", base + ["program", "-i", hex_path, "--serial", "VSIM0002"],
           0, "OK: ПО успешно загружено", sim_options=probes, state="two")
    lin, win = t.case("--json verify", "iltram", base + ["verify", "-i", hex_path, "--serial", "VSIM0002", "--json"],
                      0, '{…', sim_options=probes, state="two")
    t.c.check(win.lines == lin.lines and '"ok"' in lin.last(), "--json: the same lines", win)
    # The two probes work at once: their lines interleave in no fixed order, so the runs are
    # compared by their lines as a set. Only the second probe holds the image.
    both = base + ["verify", "-i", hex_path, "--serial", "VSIM0001,VSIM0002"]
    lin = t.linux.run("iltram", both, sim_options=probes, state="two")
    win = t.windows.run("iltram", both, sim_options=probes, state="two")
    t.c.check(lin.code == 1 and any(line.startswith("ERROR: [VSIM0001] Данные различаются!") for line in lin.lines)
              and any(line.startswith("OK: [VSIM0002] Данные совпадают!") for line in lin.lines),
              "one command on both probes (Linux): each probe's own verdict, exit 1", lin)
    t.c.check(win.code == lin.code and sorted(win.lines) == sorted(lin.lines),
              "one command on both probes: Windows gives the Linux lines and exit code", win)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--windows-build", required=True)
    args = ap.parse_args()
    for name in ("source", "build", "windows_build"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    work = tempfile.mkdtemp(prefix="vexlo-wine-")
    t = Comparison(args, work)

    version = subprocess.run(["wine", os.path.join(args.windows_build, "Vexlo", "Vexlo.exe"), "-v"],
                             capture_output=True, cwd=work)
    t.c.check(version.returncode == 0 and version.stdout == b"Vexlo 2.0.0\r\n", "-v: %r" % version.stdout)
    for model, loader in FAMILIES:
        flash_round_trip(t, work, args.build, model, loader)
    elf = os.path.join(args.build, "examples", "itm_hello_kelmot.elf")
    t.case("kelmot program from ELF", "kelmot", ["-l", "FlashKelmot", "-c", "program", "-i", elf, "--no-skip"], 0,
           "OK: ПО успешно загружено", state="elf")
    bad_input(t, work, args.build)
    endings(t, work)
    blocked_main_thread(t, work)
    second_process(t, work)
    several_probes(t, work, args.build)

    shutil.rmtree(work, ignore_errors=True) if not t.c.failures else print("work folder kept:", work)
    t.c.finish()


if __name__ == "__main__":
    main()
