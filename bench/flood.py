#!/usr/bin/env python3
"""What input that cannot change the form costs: CPU per byte of a flood.

    python3 bench/flood.py [--durgapp build/durgapp] [--megabytes 10] [--quick] [--json FILE]

Two floods, each on a local pseudo-terminal that answers the start-up
queries as xterm does (so the palette method) and over telnet (durgapp
--telnet behind systemd-socket-activate on 127.0.0.1, a client of the
benchmark's own that refuses every option and answers no query):
- paste: the first field of the main form typed full, then megabytes of
  letters pasted into it (none of them fits);
- osc: an operating system command (ESC ]) that never ends: megabytes of
  letters after ESC ], then a pause (the sequence's deadline gives it up).
Each ends with a Backspace, whose answer (the field's last letter erased)
says that everything before it was read. The figure is the program's CPU
time (/proc/PID/schedstat) from before the flood to that answer, divided by
the flood's bytes. Budget: 0.2 microseconds a byte (a 10 MB paste in 2 s of
CPU time).

The first field must then still hold what was typed: a flood that is typed
(an overlong string read as keys) is a failure of the benchmark.

Exit status: 0 when everything was measured (whatever the budget says), 1
when a flood could not be measured, 2 on bad arguments. Standard library
only; the telnet runs need systemd-socket-activate (left out without it).
"""

import argparse
import json
import os
import select
import shutil
import socket
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import ptydriver as pd  # noqa: E402
import telnet  # noqa: E402
from vtscreen import Screen  # noqa: E402

BUDGET_US = 0.2
FIELD = "Pat Sample Applicant Name"  # 25 characters: the first field full
FIELD_SHOWN = FIELD.replace(" ", ".")
PIECE = 64 * 1024
# The sequence's deadline is 100 ms: the pause after an unterminated string.
DEADLINE_PAUSE_S = 0.4
FLOODS = ("paste", "osc")


def flood_bytes(kind, total):
    body = b"abcdefghijklmnopqrstuvwxyz0123456789" * (total // 36 + 1)
    if kind == "paste":
        return body[:total]
    return b"\x1b]" + body[:total - 2]


class Local:
    """durgapp on an 80x25 pseudo-terminal that answers as xterm does."""

    name = "local pty"

    def __init__(self, durgapp, workdir):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir}
        env.update(compare.TERMINAL_ENV)
        self.run = pd.Run([durgapp], workdir, env, os.path.join(workdir, "stderr.txt"), answer=True).start()
        self.pid = self.run.pid
        self.fd = self.run.fd
        self.text = b""

    def send(self, data):
        os.write(self.fd, data)

    def settle(self, quiet_s, max_s):
        n = len(self.run.chunks)
        self.run.settle(quiet_s, max_s)
        self.text += b"".join(c.data for c in self.run.chunks[n:])

    def flood(self, data):
        """Writes all of data while reading what comes back."""
        view = memoryview(data)
        os.set_blocking(self.fd, False)
        try:
            while view:
                _, w, _ = select.select([], [self.fd], [], 0.05)
                if w:
                    try:
                        view = view[os.write(self.fd, view[:PIECE]):]
                    except BlockingIOError:
                        pass
                self.drain()
        finally:
            os.set_blocking(self.fd, True)

    def drain(self):
        while select.select([self.fd], [], [], 0)[0]:
            n = len(self.run.chunks)
            if not self.run._read_available():
                return
            self.text += b"".join(c.data for c in self.run.chunks[n:])

    def close(self):
        self.run.kill()


class Remote:
    """durgapp --telnet behind systemd-socket-activate, one caller."""

    name = "telnet"

    def __init__(self, durgapp, workdir):
        self.server = telnet.Server(durgapp, workdir)
        before = set(self.server.sessions())
        self.sock = socket.create_connection(("127.0.0.1", self.server.port))
        self.text = b""
        self.pid = None
        for _ in range(200):
            new = set(self.server.sessions()) - before
            if new:
                self.pid = new.pop()
                break
            time.sleep(0.01)

    def send(self, data):
        self.sock.sendall(data)

    def take(self, data):
        # Refuses every offer; keeps the rest as text.
        i = 0
        out = bytearray()
        while i < len(data):
            b = data[i]
            if b == telnet.IAC and i + 2 < len(data) and data[i + 1] in (telnet.DO, telnet.DONT, telnet.WILL,
                                                                          telnet.WONT):
                verb, opt = data[i + 1], data[i + 2]
                if verb == telnet.DO:
                    self.sock.sendall(bytes([telnet.IAC, telnet.WONT, opt]))
                elif verb == telnet.WILL:
                    self.sock.sendall(bytes([telnet.IAC, telnet.DONT, opt]))
                i += 3
                continue
            out.append(b)
            i += 1
        self.text += bytes(out)

    def settle(self, quiet_s, max_s):
        end = time.monotonic() + max_s
        last = time.monotonic()
        while time.monotonic() < end and time.monotonic() - last < quiet_s:
            r, _, _ = select.select([self.sock], [], [], 0.01)
            if r:
                data = self.sock.recv(65536)
                if not data:
                    return
                self.take(data)
                last = time.monotonic()

    def flood(self, data):
        view = memoryview(data)
        self.sock.setblocking(False)
        try:
            while view:
                r, w, _ = select.select([self.sock], [self.sock], [], 0.05)
                if w:
                    try:
                        view = view[self.sock.send(view[:PIECE]):]
                    except BlockingIOError:
                        pass
                if r:
                    try:
                        got = self.sock.recv(65536)
                    except BlockingIOError:
                        got = None
                    if got:
                        self.take(got)
        finally:
            self.sock.setblocking(True)

    def close(self):
        try:
            self.sock.close()
        finally:
            self.server.stop()


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def shown(text):
    s = Screen()
    s.feed(text)
    return s.text()


def measure(side, kind, total, problems):
    """One flood on one side: CPU ns per flood byte, or None."""
    try:
        if side.pid is None:
            problems.append("%s %s: no session process" % (side.name, kind))
            return None
        side.settle(0.4, 15)
        side.send(b"x")  # the intro ends
        side.settle(0.4, 15)
        if b"Real" not in side.text and "Real Name" not in shown(side.text):
            problems.append("%s %s: the main form did not come" % (side.name, kind))
            return None
        for ch in FIELD:
            side.send(ch.encode())
            side.settle(0.02, 1)
        side.settle(0.1, 2)
        if FIELD_SHOWN not in shown(side.text):
            problems.append("%s %s: the first field does not show what was typed" % (side.name, kind))
            return None
        before = cpu_ns(side.pid)
        side.flood(flood_bytes(kind, total))
        if kind == "osc":
            side.settle(DEADLINE_PAUSE_S, DEADLINE_PAUSE_S * 2)
        mark = len(side.text)
        side.send(b"\x7f")  # Backspace: the field's last letter goes
        end = time.monotonic() + 300
        while time.monotonic() < end:
            side.settle(0.3, 1)
            if len(side.text) > mark:
                break
        after = cpu_ns(side.pid)
        screen = shown(side.text)
        if FIELD_SHOWN[:-1] + "." not in screen:
            problems.append("%s %s: the first field no longer holds what was typed" % (side.name, kind))
            return None
        return (after - before) / total
    except OSError as e:
        problems.append("%s %s: %s" % (side.name, kind, e))
        return None
    finally:
        side.close()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--durgapp", default=os.path.join(compare.TOP, "build", "durgapp"))
    ap.add_argument("--megabytes", type=float, default=10.0)
    ap.add_argument("--quick", action="store_true", help="1 MB floods")
    ap.add_argument("--json")
    args = ap.parse_args(argv)
    durgapp = os.path.abspath(args.durgapp)
    if not os.access(durgapp, os.X_OK):
        print("flood.py: no durgapp at %s" % durgapp, file=sys.stderr)
        return 2
    total = int((1.0 if args.quick else args.megabytes) * 1024 * 1024)
    sides = [("local pty", Local)]
    if shutil.which("systemd-socket-activate"):
        sides.append(("telnet", Remote))
    else:
        print("flood.py: systemd-socket-activate not found: the telnet floods are left out")
    problems = []
    results = {}
    workdir = tempfile.mkdtemp(prefix="durgapp-bench-flood-")
    try:
        for name, make in sides:
            for kind in FLOODS:
                where = os.path.join(workdir, "%s-%s" % (make.__name__, kind))
                os.makedirs(where)
                results["%s %s" % (name, kind)] = measure(make(durgapp, where), kind, total, problems)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("CPU per byte of input that cannot change the form (%.1f MB floods; budget %.2f us a byte)"
          % (total / 1048576, BUDGET_US))
    for key, ns in results.items():
        if ns is None:
            print("  %-22s not measured" % key)
        else:
            us = ns / 1000
            print("  %-22s %8.3f us a byte  %s" % (key, us, "met" if us <= BUDGET_US else "NOT MET"))
    for p in problems:
        print("problem: " + p)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"ns_per_byte": results, "budget_us": BUDGET_US, "problems": problems}, f, indent=1)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
