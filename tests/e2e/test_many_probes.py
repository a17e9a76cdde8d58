#!/usr/bin/env python3
"""Several virtual probes at once through the real command line: --list, the choice of a probe
by --serial and the refusal without one, one command on several probes (--serial A,B,C and
--all) with each probe's result its own, a probe lost mid-run, Ctrl+C, and --json lines."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from flashlib import PACED, Bench, Checker, Loader, exchanges, pattern, read_hex, write_hex  # noqa: E402

MODEL, LOADER = "iltram", "FlashIltram"
SERIALS = ["VSIM0001", "VSIM0002", "VSIM0003"]
KINDS = {"progress", "info", "message", "ok", "error"}
STOP_BOUND_S = 30


class ManyProbes(Bench):
    """Three chips, one per probe, whose flash persists between runs (chip-VSIM000k.state)."""

    def __init__(self, args, work):
        super().__init__(args.source, args.build, work, MODEL, sim_options=["--probes", "3"])
        self.loader = Loader(args.build, LOADER)
        self.state = os.path.join(work, "chip.state")

    def run(self, *options, sim_options=(), timeout=120):
        argv = [self.program, "-l", LOADER] + list(options)
        return self.with_sim(argv, sim_options=sim_options, timeout=timeout)

    def image(self, k):
        """A different image for each probe: its own pattern at its own offset."""
        segments = [(self.loader.base + 0x100 * k, pattern(0x1800 + 0x200 * k, 40 + k))]
        path = os.path.join(self.workdir, "fw-%s.hex" % SERIALS[k])
        write_hex(path, segments)
        return path, segments


def json_lines(c, r, what, several):
    """Every stdout line is one JSON object of the documented shape; stderr stays empty."""
    lines = []
    for text in r.out.splitlines():
        try:
            line = json.loads(text)
        except ValueError:
            c.check(False, "%s: not JSON: %r" % (what, text), r)
            continue
        c.check(line.get("kind") in KINDS and isinstance(line.get("text"), str), "%s: kind and text" % what, r)
        c.check(("percent" in line) == (line["kind"] == "progress"), "%s: percent on progress only" % what, r)
        c.check(("serial" in line) == several, "%s: serial only with several probes" % what, r)
        lines.append(line)
    c.check(r.err == "", "%s: nothing on stderr" % what, r)
    return lines


def holds(segments, memory):
    return all(memory.get(address + i) == b for address, data in segments for i, b in enumerate(data))


def test_list(c, bench):
    for count in (0, 1, 3):
        r = bench.run("--list", sim_options=["--probes", str(count)])
        if count == 0:
            c.check(r.code == 2 and r.out == "" and r.err == "ERROR: Программатор не найден\n",
                    "--list without a probe", r)
        else:
            expected = "".join("PROBE: %s 103 Sim Vexlo Probe\n" % s for s in SERIALS[:count])
            c.check(r.code == 0 and r.out == expected, "--list with %d probes" % count, r)


def test_choice(c, bench):
    """Each probe chosen by --serial gets its own image; the others keep theirs."""
    images = [bench.image(k) for k in range(3)]
    for k, (path, _) in enumerate(images):
        r = bench.run("-c", "program", "-i", path, "--serial", SERIALS[k])
        c.ok_line(r, "ПО успешно загружено")
    for k, (_, segments) in enumerate(images):
        out = os.path.join(bench.workdir, "back.hex")
        r = bench.run("-c", "read", "-a", "0x%08X" % bench.loader.base, "-s", "16384", "-o", out, "--serial", SERIALS[k])
        c.check(r.code == 0 and holds(segments, read_hex(out)), "probe %s holds its own image" % SERIALS[k], r)

    r = bench.run("-c", "verify", "-i", images[0][0])
    c.check(r.code == 2 and r.out == "" and r.err == "ERROR: several probes attached (VSIM0001, VSIM0002, "
            "VSIM0003): choose one with --serial, or use --all\n", "several probes and none chosen: refused", r)
    r = bench.run("-c", "verify", "-i", images[0][0], "--serial", "VSIM0001,VSIM0009")
    c.check(r.code == 2 and r.err == "ERROR: probe VSIM0009 not found; probes attached: VSIM0001, VSIM0002, "
            "VSIM0003\n", "an unknown serial names those present", r)
    # With one probe nothing changes, and its serial may still be named.
    r = bench.run("-c", "program", "-i", images[0][0], "--serial", "VSIM0001", sim_options=["--probes", "1"])
    c.ok_line(r, "ПО успешно загружено")


def test_three_at_once(c, bench):
    """--serial A,B,C with {serial} in the file names: three images on three chips at once."""
    images = [bench.image(k) for k in range(3)]
    bench.run("-c", "erase", "--all")
    pattern_arg = os.path.join(bench.workdir, "fw-{serial}.hex")
    r = bench.run("-c", "program", "-i", pattern_arg, "--serial", ",".join(SERIALS))
    c.check(r.code == 0, "three probes programmed at once", r)
    for serial in SERIALS:
        c.check(("OK: [%s] ПО успешно загружено" % serial) in r.out, "OK line of %s" % serial, r)
        c.check(any(l.startswith("[%s] PROGRESS: " % serial) for l in r.out.splitlines()),
                "progress lines of %s carry its serial" % serial, r)
    r = bench.run("-c", "verify", "-i", pattern_arg, "--all")
    c.check(r.code == 0 and r.out.count("OK: [") == 3, "each verified against its own image", r)
    out = os.path.join(bench.workdir, "dump-{serial}.hex")
    r = bench.run("-c", "read", "-a", "0x%08X" % bench.loader.base, "-s", "16384", "-o", out, "--all")
    c.check(r.code == 0, "read back from all three", r)
    for k, (_, segments) in enumerate(images):
        path = out.replace("{serial}", SERIALS[k])
        c.check(os.path.exists(path) and holds(segments, read_hex(path)), "%s read back equal" % SERIALS[k], r)
    r = bench.run("-c", "read", "-a", "0x%08X" % bench.loader.base, "-s", "256", "-o", "one.hex", "--all")
    c.check(r.code == 2 and "ERROR: with several probes --output must name one file per probe" in r.err,
            "a read of several probes into one file is refused", r)


def test_serials_from_outside(c, bench):
    """A probe's serial is outside input: in -o it becomes a safe file name in the folder the
    user named (letters, digits, '-', '_', '.', never two dots together), and the lines show it
    with its control characters escaped."""
    hostile = [("../x", "___x", "../x"), ("a/..b\x01c", "a___b_c", "a/..b\\x01c")]
    out_dir = os.path.join(bench.workdir, "serial-out")
    os.mkdir(out_dir)
    before = sorted(os.listdir(bench.workdir))
    sim_options = ["--probes", "2"]
    for k, (serial, _, _) in enumerate(hostile):
        sim_options += ["--only", str(k + 1), "--serial", serial]
    r = bench.run("-c", "read", "-a", "0x%08X" % bench.loader.base, "-s", "256", "-o",
                  os.path.join(out_dir, "dump-{serial}.hex"), "--all", sim_options=sim_options)
    c.check(r.code == 0, "a read on probes with hostile serials", r)
    c.check(sorted(os.listdir(out_dir)) == sorted("dump-%s.hex" % safe for _, safe, _ in hostile),
            "one file per probe, in the folder named: %s" % sorted(os.listdir(out_dir)), r)
    c.check(sorted(os.listdir(bench.workdir)) == before, "nothing written beside the folder", r)
    for _, _, shown in hostile:
        c.check(any(l.startswith("OK: [%s] Сохранено 256 байт" % shown) for l in r.out.splitlines()),
                "the OK line of [%s]" % shown, r)
    shutil.rmtree(out_dir)


def test_one_lost(c, bench):
    """The second probe unplugged mid-run: the others succeed, the exit code is its failure's.
    The runs write every block (--no-skip, passed on to each probe's run): the chips may
    already hold the image."""
    path, segments = bench.image(2)
    stats = os.path.join(bench.workdir, "stats.json")
    bench.with_sim([bench.program, "-l", LOADER, "-c", "program", "-i", path, "--serial", "VSIM0002", "--no-skip"],
                       sim_options=["--probes", "1", "--serial", "VSIM0002"], stats=stats)
    half = exchanges(stats) // 2
    alone = bench.run("-c", "program", "-i", path, "--serial", "VSIM0002", "--no-skip",
                      sim_options=["--probes", "1", "--serial", "VSIM0002", "--fault", "vanish:%d" % half])
    r = bench.run("-c", "program", "-i", path, "--all", "--no-skip",
                  sim_options=["--only", "2", "--fault", "vanish:%d" % half])
    c.check(alone.code != 0 and r.code == alone.code, "exit code of the lost probe's failure (%d)" % alone.code, r)
    c.check(r.err.count("ERROR: [VSIM0002] ") == 1 and "OK: [VSIM0002]" not in r.out, "the lost probe fails", r)
    for serial in ("VSIM0001", "VSIM0003"):
        c.check(("OK: [%s] ПО успешно загружено" % serial) in r.out, "%s succeeds beside it" % serial, r)
        r2 = bench.run("-c", "verify", "-i", path, "--serial", serial)
        c.ok_line(r2, "Данные совпадают!")


def test_json(c, bench):
    """The first and third chips hold image 2, the second none of it."""
    path, _ = bench.image(2)
    r = bench.run("-c", "program", "-i", path, "--all")
    c.check(r.code == 0 and r.out.count("OK: [") == 3, "image 2 on every chip", r)
    r = bench.run("-c", "erase", "--serial", "VSIM0002")
    c.ok_line(r, "Flash-память успешно очищена")
    r = bench.run("-c", "verify", "-i", path, "--serial", "VSIM0001", "--json")
    lines = json_lines(c, r, "a successful verify", several=False)
    c.check(r.code == 0 and lines and lines[-1]["kind"] == "ok" and lines[0]["text"].startswith("CRC файла="),
            "--json verify: CRC info first, ok last", r)
    r = bench.run("-c", "verify", "-i", path, "--all", "--json")
    lines = json_lines(c, r, "a verify on three probes", several=True)
    verdicts = {l["serial"]: l["kind"] for l in lines if l["kind"] in ("ok", "error")}
    c.check(r.code == 1 and verdicts == {"VSIM0001": "ok", "VSIM0002": "error", "VSIM0003": "ok"},
            "--json on several probes: one verdict each, exit 1", r)
    r = bench.run("-c", "verify", "-i", path, "--json", "--serial", "VSIM0009")
    lines = json_lines(c, r, "a refused run", several=False)
    c.check(r.code == 2 and [l["kind"] for l in lines] == ["error"], "--json refusal: one error line", r)


def test_stop(c, bench):
    """SIGTERM to the command stops the runs on every probe, each with its error line."""
    # Most of the flash on new chips, the probes paced: runs that surely last past the signal.
    path = os.path.join(bench.workdir, "large.hex")
    write_hex(path, [(bench.loader.base, pattern(bench.loader.size - 0x1000, 50))])
    argv = [os.path.join(bench.source, "scripts", "with-sim"), "--build", bench.build, "--target", MODEL,
            "--probes", "3"] + PACED + ["--", bench.program, "-l", LOADER, "-c", "program", "-i", path, "--all", "-t", "600000"]
    proc = subprocess.Popen(argv, cwd=bench.workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    started = time.monotonic()
    first = proc.stdout.readline()
    vexlo = subprocess.run(["pgrep", "-P", str(proc.pid), "-x", "Vexlo"], capture_output=True, text=True).stdout.split()
    c.check(len(vexlo) == 1 and first.startswith("[VSIM"), "the run started: " + first.strip())
    for pid in vexlo:
        try:
            os.kill(int(pid), signal.SIGTERM)
        except ProcessLookupError:
            c.check(False, "the run was still going when it was stopped")
    try:
        out, err = proc.communicate(timeout=STOP_BOUND_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        c.check(False, "a stopped run ended within %d s" % STOP_BOUND_S)
        return
    c.check(proc.returncode == 2 and time.monotonic() - started < STOP_BOUND_S, "stopped with exit code 2")
    for serial in SERIALS:
        c.check(("ERROR: [%s] " % serial) in err and ("OK: [%s]" % serial) not in out,
                "%s stopped with its error line\n%s%s" % (serial, out, err))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    args.source, args.build = os.path.abspath(args.source), os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="vexlo-many-")
    bench = ManyProbes(args, work)
    c = Checker("many probes")
    for test in (test_list, test_choice, test_three_at_once, test_serials_from_outside, test_one_lost, test_json,
                 test_stop):
        test(c, bench)
    shutil.rmtree(work, ignore_errors=True)
    c.finish()


if __name__ == "__main__":
    main()
