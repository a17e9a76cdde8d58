#!/usr/bin/env python3
"""GDB against Vexlo's debug server on one virtual chip: load and a later verify, breakpoints,
stepping, registers and memory, watchpoints and running out of comparators, a fault and its
backtrace, Ctrl-C on a running loop, monitor commands, semihosting, detach leaving the program
running, one client at a time, loopback only, and a lost probe or a silent target. Every case
starts its own server on a chip of its own (a fresh state file)."""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

BOUND_S = 60


class Server:
    """`Vexlo -l LOADER --gdb 0` under with-sim; the port is read from its listening line."""

    def __init__(self, args, work, state=None, sim_options=(), options=()):
        self.args = args
        state = state or os.path.join(work, "chip-%d.state" % time.monotonic_ns())
        argv = ([os.path.join(args.source, "scripts", "with-sim"), "--build", args.build, "--target", args.model,
                 "--state", state] + list(sim_options)
                + ["--", "sh", "-c", 'echo "pid $$"; exec "$0" "$@"', os.path.join(args.build, "Vexlo"),
                   "-l", args.loader, "--gdb", "0"] + list(options))
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.pid = int(self.process.stdout.readline().split()[1])
        self.port = None
        deadline = time.monotonic() + BOUND_S
        while self.port is None and time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line)
            match = re.search(r"listening on ([0-9.]+):(\d+)", line)
            if match:
                self.address, self.port = match.group(1), int(match.group(2))

    def stop(self, interrupt=True):
        """Ctrl+C (or the server's own end); answers the exit code and everything it wrote."""
        if interrupt and self.process.poll() is None:
            try:
                os.kill(self.pid, signal.SIGINT)
            except ProcessLookupError:
                pass  # the server has ended by itself (with-sim is still stopping its daemon)
        rest, _ = self.process.communicate(timeout=BOUND_S)
        self.lines.append(rest)
        return self.process.returncode, "".join(self.lines)


GO = "GO-ON"


def gdb(args, server, commands, elf=None, interrupt_when=None):
    """gdb-multiarch in batch mode on the server. interrupt_when: once the command go() gives
    has run (its line comes on the unbuffered standard error; GDB's standard output comes late
    through a pipe), GDB gets SIGINT (the user's Ctrl-C) as soon as this answers true."""
    argv = [args.gdb, "-batch", "-nx", "-ex", "set pagination off", "-ex", "set confirm off",
            "-ex", "target extended-remote 127.0.0.1:%d" % server.port]
    for command in commands:
        argv += ["-ex", command]
    if elf:
        argv.append(elf)
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, bufsize=1)
    output = []
    deadline = time.monotonic() + BOUND_S
    for line in process.stdout:
        output.append(line)
        if interrupt_when is not None and line.startswith(GO):
            while not interrupt_when():
                assert time.monotonic() < deadline, "the condition of the interrupt never came"
                time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            interrupt_when = None
        assert time.monotonic() < deadline, "gdb runs too long:\n" + "".join(output)
    process.wait(timeout=BOUND_S)
    return "".join(output)


def go():
    return "python import sys; sys.stderr.write('%s\\n'); sys.stderr.flush()" % GO


def escape(data):
    out = bytearray()
    for byte in data:
        if byte in b"#$}*":
            out += bytes([0x7D, byte ^ 0x20])
        else:
            out.append(byte)
    return bytes(out)


class Rsp:
    """A raw client of the remote protocol (acknowledgement mode)."""

    def __init__(self, port, address="127.0.0.1"):
        self.sock = socket.create_connection((address, port), timeout=20)
        self.buffer = b""

    def send(self, payload):
        data = payload.encode() if isinstance(payload, str) else payload
        self.sock.sendall(b"$" + data + b"#%02x" % (sum(data) & 0xFF))

    def reply(self):
        while True:
            start = self.buffer.find(b"$")
            end = self.buffer.find(b"#", start)
            if start >= 0 and end >= 0 and len(self.buffer) >= end + 3:
                payload = self.buffer[start + 1:end]
                self.buffer = self.buffer[end + 3:]
                self.sock.sendall(b"+")
                return payload.decode()
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk

    def ask(self, payload):
        self.send(payload)
        return self.reply()

    def close(self):
        self.sock.close()


def symbol(elf, name):
    nm = subprocess.run(["arm-none-eabi-nm", elf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^([0-9a-f]{8}) [TtRrDd] %s$" % name, nm, re.M).group(1), 16) & ~1


class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, condition, what, detail=""):
        if not condition:
            self.failures += 1
            print("FAIL: %s\n%s" % (what, detail))
        else:
            print("ok: %s" % what)


def case_load_and_verify(args, work, c):
    state = os.path.join(work, "verify.state")
    server = Server(args, work, state=state)
    out = gdb(args, server, ["load", "compare-sections", "detach"], args.elf)
    code, log = server.stop()
    c.check("Start address" in out and "matched" in out and "MIS-MATCHED" not in out,
            "load, then compare-sections agrees", out)
    c.check(code == 0 and "loaded " in log, "the server loaded through the loader and ended on Ctrl+C", log)
    verify = subprocess.run([os.path.join(args.source, "scripts", "with-sim"), "--build", args.build,
                             "--target", args.model, "--state", state, "--", os.path.join(args.build, "Vexlo"),
                             "-l", args.loader, "-c", "verify", "-i", args.elf],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=BOUND_S)
    c.check(verify.returncode == 0 and "OK: " in verify.stdout, "Vexlo -c verify of the loaded ELF", verify.stdout)
    # A second load of the same file leaves the blocks as they are.
    server = Server(args, work, state=state)
    gdb(args, server, ["load", "detach"], args.elf)
    _, log = server.stop()
    c.check(re.search(r"(\d+) of \1 blocks already held them", log) is not None,
            "a repeated load skips the blocks that hold the data", log)


def case_stepping(args, work, c):
    server = Server(args, work)
    out = gdb(args, server, ["load", "break main", "continue", "next", "step", "bt", "finish", "info registers",
                             "x/4xw &mode", "set var result = 0x1234", "p/x result", "p $pc", "detach"], args.elf)
    server.stop()
    c.check("Breakpoint 1, main ()" in out, "break main and continue stop there", out)
    c.check(re.search(r"^76\s+bump\(\);", out, re.M) is not None, "next reaches the next line", out)
    c.check("bump () at" in out and re.search(r"#1 .* in main \(\)", out) is not None, "step enters bump, bt", out)
    c.check(re.search(r"#1 .* in main \(\).*\nmain \(\) at .*main.c:77\n77\s+result = result \+ peek", out)
            is not None, "finish returns to main", out)
    c.check(re.search(r"^pc\s+0x[0-9a-f]+\s+0x[0-9a-f]+ <main\+\d+>", out, re.M) and re.search(r"^xpsr\s", out, re.M)
            and re.search(r"^msp\s", out, re.M), "info registers", out)
    c.check(re.search(r"<mode>:\s+0x00000000\s+0x00000001", out) is not None, "x shows mode and watched", out)
    c.check("$1 = 0x1234" in out, "set var writes RAM", out)


def case_watchpoints(args, work, c):
    server = Server(args, work)
    out = gdb(args, server, ["load", "break main", "continue", "watch watched", "continue", "delete",
                             "rwatch watched", "continue", "delete", "awatch result", "continue", "detach"], args.elf)
    server.stop()
    c.check(re.search(r"Hardware watchpoint 2: watched\s+Old value = 0\s+New value = 1\s+(0x[0-9a-f]+ in )?bump \(\) at .*main.c:32",
                      out) is not None, "watch stops after the write with old and new value", out)
    c.check(re.search(r"Hardware read watchpoint 3: watched\s+Value = 1\s+.*peek \(\) at .*main.c:3[78]", out,
                      re.S) is not None, "rwatch stops at the read in peek", out)
    # After peek, the next access of result is main's read of it on line 77.
    c.check(re.search(r"Hardware access \(read/write\) watchpoint 4: result\s+Value = 105\s+main \(\) at .*main.c:77",
                      out) is not None, "awatch stops at the access of result", out)
    # One more watchpoint than the chip has comparators.
    comparators = 2 if args.model == "dunmar" else 4
    watches = ["watch %s" % name for name in ["mode", "watched", "counter", "result"][:comparators]]
    server = Server(args, work)
    out = gdb(args, server, ["load", "break main", "continue"] + watches +
              ["watch *(unsigned*)0x20000010", "continue", "detach"], args.elf)
    server.stop()
    c.check("Could not insert hardware watchpoint" in out or "Could not insert hardware breakpoints" in out,
            "one watchpoint more than comparators gives GDB's error", out)


def case_fault(args, work, c):
    server = Server(args, work)
    out = gdb(args, server, ["load", "break main", "continue", "set var mode = 1", "continue", "bt",
                             "monitor faults", "detach"], args.elf)
    server.stop()
    c.check("Program received signal SIGSEGV" in out, "a HardFault stops with a signal", out)
    c.check(re.search(r"#0 .*hardfault_handler.*\n#1 +<signal handler called>\n#2 .*fault_now \(\) at .*main.c:43",
                      out) is not None, "bt unwinds through the exception frame to the faulting line", out)
    if args.model == "dunmar":
        c.check("Armv6-M has no fault status registers" in out, "monitor faults on Armv6-M", out)
    else:
        c.check("PRECISERR" in out and "FORCED" in out and "BusFault address: 0x70000000" in out,
                "monitor faults decodes CFSR, HFSR and BFAR", out)


def case_interrupt_and_monitor(args, work, c):
    # Paced, and GDB's Ctrl-C comes once the probe's log shows the core resumed after the load:
    # the loop surely runs when it comes.
    log = os.path.join(work, "interrupt.log")
    server = Server(args, work, sim_options=["--pace-us", "1000", "--log", log])
    resume = re.compile(r"\[W AP 0x04=0xE000EDF0\] \[W AP 0x0C=0xA05F0001\]")
    seen = {}

    def resumed():
        with open(log) as f:
            text = f.read()
        seen.setdefault("at_go", len(text))
        return resume.search(text, seen["at_go"]) is not None

    out = gdb(args, server, ["load", go(), "continue", "p counter > 0", "monitor reset halt",
                             "maint flush register-cache", "p/x $pc", "info symbol $pc", "detach"],
              args.elf, interrupt_when=resumed)
    server.stop()
    c.check("Program received signal SIGINT" in out and "$1 = 1" in out, "Ctrl-C interrupts the running loop", out)
    c.check("reset; core halted at the reset vector" in out and "reset_handler" in out,
            "monitor reset halt leaves the core at the reset vector", out)


def case_semihosting(args, work, c):
    server = Server(args, work)
    out = gdb(args, server, ["load", "break main", "continue", "set var mode = 2", "continue"], args.elf)
    _, log = server.stop()
    c.check("hello from the target!\n" in log and "to stderr\n" in log, "semihosting text reaches the server", log)
    c.check("exited normally" in out, "SYS_EXIT ends the program for GDB", out)
    # With JSON lines, each line of the program's text is an info line of its own.
    server = Server(args, work, options=["--json"])
    gdb(args, server, ["load", "break main", "continue", "set var mode = 2", "continue"], args.elf)
    _, log = server.stop()
    c.check('{"kind":"info","text":"hello from the target!"}' in log and
            '{"kind":"info","text":"to stderr"}' in log, "semihosting text as JSON lines", log)


def case_detach_and_clients(args, work, c):
    server = Server(args, work)
    gdb(args, server, ["load", "detach"], args.elf)
    # The program runs in the virtual time that the next client's exchanges let pass.
    first = gdb(args, server, ["p counter", "detach"], args.elf)
    second = gdb(args, server, ["p counter", "detach"], args.elf)
    counts = [int(m) for m in re.findall(r"\$1 = (\d+)", first + second)]
    c.check(len(counts) == 2 and 0 < counts[0] < counts[1], "detach leaves the program running", first + second)

    one = Rsp(server.port)
    c.check(one.ask("qSupported").startswith("PacketSize="), "the first client is served")
    other = Rsp(server.port)
    try:
        other.ask("qSupported")
        refused = False
    except (ConnectionError, OSError):
        refused = True
    c.check(refused, "a second client is refused")
    c.check(len(one.ask("g")) >= 17 * 8 and one.ask("qC") == "QC1", "while the first works on")
    # Breakpoints in RAM: Z0 plants BKPT and z0 puts the half-word back; the FPB matches the code
    # region only, so Z1 there is refused.
    planted = [one.ask(p) for p in ("M20000400,2:3412", "Z0,20000400,2", "m20000400,2", "z0,20000400,2",
                                    "m20000400,2", "Z1,20000400,2")]
    c.check(planted == ["OK", "OK", "00be", "OK", "3412", "E03"], "software breakpoints in RAM", str(planted))
    # A step from an address given with the packet: one instruction of main.
    main_at = symbol(args.elf, "main")
    pc = re.search(r"0f:([0-9a-f]{8});", one.ask("s%x" % main_at))
    stepped = int.from_bytes(bytes.fromhex(pc.group(1)), "little") if pc else None
    c.check(stepped in (main_at + 2, main_at + 4), "s with an address steps there", str(stepped))
    # A load with a section in RAM between its flash packets (GDB writes such sections with X):
    # the loader's run at vFlashDone takes RAM, and the section is there afterwards all the same.
    ram_section = bytes(range(64))
    ram_at = 0x20000200  # where every loader keeps its CRC table
    flash_at = symbol(args.elf, "vector_table")
    vectors = bytes.fromhex(one.ask("m%x,8" % flash_at))
    block = int(re.search(r'"blocksize">0x([0-9a-f]+)<', one.ask("qXfer:memory-map:read::0,fff")).group(1), 16)
    one.ask("vFlashErase:%x,%x" % (flash_at, block))
    one.ask(b"vFlashWrite:%x:" % flash_at + escape(vectors))
    c.check(one.ask(b"vFlashWrite:%x:" % (flash_at + 4) + escape(vectors)) == "E02",
            "flash data written twice in one load are refused")
    c.check(one.ask("M%x,%x:%s" % (ram_at, len(ram_section), ram_section.hex())) == "OK"
            and one.ask("vFlashDone") == "OK"
            and one.ask("m%x,%x" % (ram_at, len(ram_section))) == ram_section.hex(),
            "a RAM section of a load survives the loader")
    one.ask("D")
    one.close()
    _, log = server.stop()
    c.check("a second GDB client from 127.0.0.1 was refused" in log, "the refusal is told", log)

    c.check(server.address == "127.0.0.1", "the server listens on loopback by default", log)
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("10.255.255.255", 1))
        outside = probe.getsockname()[0]
    except OSError:
        outside = "127.0.0.1"
    probe.close()
    if not outside.startswith("127."):
        server = Server(args, work)
        try:
            socket.create_connection((outside, server.port), timeout=5).close()
            reached = True
        except OSError:
            reached = False
        server.stop()
        c.check(not reached, "the server is not reached on %s" % outside)


def programmed_chip(args, work, name):
    """A state file of a chip that holds the demo program (an erased chip locks up at once)."""
    state = os.path.join(work, name + ".state")
    run = subprocess.run([os.path.join(args.source, "scripts", "with-sim"), "--build", args.build, "--target",
                          args.model, "--state", state, "--", os.path.join(args.build, "Vexlo"), "-l", args.loader,
                          "-c", "program", "-i", args.elf], capture_output=True, text=True, timeout=BOUND_S)
    assert run.returncode == 0, run.stdout + run.stderr
    return state


def case_probe_lost(args, work, c):
    # Unplugged, or hung without a word, while the core runs the demo's loop.
    for fault in ["vanish:400", "mute:400"]:
        state = programmed_chip(args, work, fault.replace(":", "-"))
        server = Server(args, work, state=state, sim_options=["--fault", fault])
        client = Rsp(server.port)
        client.ask("qSupported")
        answer = client.ask("c")
        code, log = server.stop(interrupt=False)
        c.check(answer.startswith("E"), "%s: the client gets an error reply" % fault, answer)
        c.check(code == 1 and "ERROR: the probe was lost" in log, "%s: the server an ERROR line, exit 1" % fault, log)
    server = Server(args, work, sim_options=["--fault", "no-target"])
    code, log = server.stop(interrupt=False)
    c.check(server.port is None and code == 2 and "ERROR: " in log, "a silent target ends the server at start", log)


def case_ctrl_c_with_a_client(args, work, c):
    server = Server(args, work, state=programmed_chip(args, work, "ctrl-c"))
    client = Rsp(server.port)
    stopped_at = client.ask("?")
    code, log = server.stop()
    try:
        client.ask("g")
        closed = False
    except (ConnectionError, OSError):
        closed = True
    c.check(stopped_at.startswith("T05") and code == 0 and "OK: GDB server stopped" in log and closed,
            "Ctrl+C with a client attached: the client is let go, exit 0", log)


def case_options(args, work, c):
    """What the server refuses before it opens anything."""
    table = [(["--gdb"], "ERROR: --gdb needs the chip's loader"),
             (["-l", args.loader, "--gdb", "70000"], "ERROR: invalid --gdb port '70000'"),
             (["-l", args.loader, "-c", "erase", "--gdb"], "ERROR: --gdb runs the debug server, not a --command"),
             (["-l", args.loader, "--gdb", "--gdb-bind", "nowhere"], "ERROR: invalid --gdb-bind address 'nowhere'"),
             (["-l", "NoSuchLoader", "--gdb"], "ERROR: loader 'NoSuchLoader' not found")]
    for options, line in table:
        run = subprocess.run([os.path.join(args.build, "Vexlo")] + options, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=BOUND_S)
        c.check(run.returncode == 2 and line in run.stdout, " ".join(options), run.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--gdb", default="gdb-multiarch")
    parser.add_argument("--only")
    args = parser.parse_args()
    args.elf = os.path.join(args.build, "examples", "gdb_demo_%s.elf" % args.model)
    c = Checker()
    cases = [case_load_and_verify, case_stepping, case_watchpoints, case_fault, case_interrupt_and_monitor,
             case_semihosting, case_detach_and_clients, case_probe_lost, case_ctrl_c_with_a_client, case_options]
    with tempfile.TemporaryDirectory() as work:
        for case in cases:
            if args.only and args.only not in case.__name__:
                continue
            print("--", case.__name__)
            case(args, work, c)
    sys.exit(1 if c.failures else 0)


if __name__ == "__main__":
    main()
