#!/usr/bin/env python3
"""durgapp served over telnet on the loopback, measured.

1. The benchmark's Courier session (bench/compare.py) typed one key at a
   time twice: into durgapp on a local pseudo-terminal, and into Debian's
   telnet client on a pseudo-terminal, connected to durgapp --telnet behind
   systemd-socket-activate on 127.0.0.1. Side by side: the bytes each key
   brings back and the echo latency (key written -> first byte of its
   answer), so the cost of the connection shows.
2. N callers at once (default 50), each a small telnet client doing a whole
   Courier application: while all of them sit on the Courier form, the
   resident set (VmRSS, and its peak VmHWM), the proportional set (Pss of
   /proc/PID/smaps_rollup: a page shared by N processes counts 1/N, what one
   more session costs the machine) and the CPU time (/proc/PID/schedstat)
   of every durgapp process; then the wall time until every session has ended.

    python3 bench/telnet.py [--durgapp build/durgapp] [--callers 50] [--quick] [--json FILE]

Standard library only; needs systemd-socket-activate and telnet.
"""

import argparse
import glob
import json
import re
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import ptydriver as pd  # noqa: E402

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    """systemd-socket-activate --inetd on 127.0.0.1 running durgapp --telnet."""

    def __init__(self, durgapp, workdir):
        self.spool = os.path.join(workdir, "spool")
        os.makedirs(self.spool, exist_ok=True)
        self.port = free_port()
        self.log = open(os.path.join(workdir, "server.log"), "wb")
        self.proc = subprocess.Popen(
            ["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % self.port, "--",
             durgapp, "--telnet", "--dir", self.spool],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.02)
        time.sleep(1.5)  # the probe connection's session gives up on its own

    def sessions(self):
        """The durgapp processes the server started (pid list)."""
        pids = []
        for status in glob.glob("/proc/[0-9]*/status"):
            try:
                with open(status) as f:
                    text = f.read()
            except OSError:
                continue
            fields = dict(line.split(":\t", 1) for line in text.splitlines() if ":\t" in line)
            if fields.get("PPid", "").strip() == str(self.proc.pid) and fields.get("Name", "").strip() == "durgapp":
                pids.append(int(status.split("/")[2]))
        return pids

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(10)
        self.log.close()


def proc_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
    # Time on the CPU in nanoseconds (the clock ticks of /proc/PID/stat are
    # too coarse for a session's few milliseconds).
    with open("/proc/%d/schedstat" % pid) as f:
        cpu = int(f.read().split()[0]) / 1e9
    pss = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0]), cpu, pss


# -- 1. one session, local and over telnet -------------------------------------


def side_by_side(durgapp, workdir, quick, problems):
    pace = compare.Pacing(quick)
    server = Server(durgapp, os.path.join(workdir, "server"))
    try:
        local = compare.durgapp_session(durgapp, workdir, "local", pace, problems)
        before = set(glob.glob(server.spool + "/*"))

        def app_file(run):
            new = sorted(set(glob.glob(server.spool + "/*")) - before)
            return os.path.join(new[-1], "durgcour.app") if new else "/nonexistent"

        remote = compare.durgapp_session(durgapp, workdir, "telnet", pace, problems,
                                         argv=["telnet", "127.0.0.1", str(server.port)], app_file=app_file)
    finally:
        server.stop()
    result = {}
    for name, run in (("local", local), ("telnet", remote)):
        result[name] = {
            "typed_key_bytes": compare.bytes_stats([run], "type"),
            "enter_bytes": compare.bytes_stats([run], "enter"),
            "down_bytes": compare.bytes_stats([run], "down"),
            "echo_latency": compare.latency_stats([run], ["type"]),
            "session_bytes": run.total_bytes(),
        }
    return result


# -- 2. many callers at once ---------------------------------------------------


class Caller(threading.Thread):
    """A telnet client that refuses every option (so the session starts at
    once, 80x25 CP437) and types a whole Courier application."""

    def __init__(self, port, index, on_form, go_on):
        super().__init__(daemon=True)
        self.port, self.index, self.on_form, self.go_on = port, index, on_form, go_on
        self.ok = False
        self.text = b""

    def pump(self, s, needle=None, timeout=60.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            s.settimeout(max(0.01, min(0.2, end - time.monotonic())))
            try:
                data = s.recv(65536)
            except socket.timeout:
                data = None
            if data == b"":
                return False
            if data:
                self.take(s, data)
            # The text without its control sequences: a label's letters each
            # have a colour.
            text = CSI.sub(b"", self.text)
            if needle is not None and needle in text:
                self.text = b""
                return True
        return needle is None

    def take(self, s, data):
        if IAC not in data:
            self.text = (self.text + data)[-65536:]
            return
        i = 0
        while i < len(data):
            b = data[i]
            if b == IAC and i + 2 < len(data) and data[i + 1] in (DO, DONT, WILL, WONT):
                verb, opt = data[i + 1], data[i + 2]
                if verb == DO:
                    s.sendall(bytes([IAC, WONT, opt]))
                elif verb == WILL:
                    s.sendall(bytes([IAC, DONT, opt]))
                i += 3
                continue
            self.text += bytes([b])
            i += 1
        self.text = self.text[-65536:]

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        try:
            if not self.pump(s, b"durgmoor"):
                return
            s.sendall(b"x")
            if not self.pump(s, b"Real Name"):
                return
            s.sendall(b"Caller %d\ralias\r" % self.index + b"\x1b[B" * 13 + b" ")
            if not self.pump(s, b"Modem"):
                return
            s.sendall(b"%d\r" % self.index + b"\r" * 7)
            self.pump(s, None, 0.5)
            self.on_form.release()
            self.go_on.wait()
            s.sendall(b"\r")
            self.ok = not self.pump(s, b"\x00never", 60.0)  # until the server closes
        finally:
            s.close()


def many_callers(durgapp, workdir, callers, problems):
    server = Server(durgapp, os.path.join(workdir, "many"))
    on_form = threading.Semaphore(0)
    go_on = threading.Event()
    threads = [Caller(server.port, i, on_form, go_on) for i in range(callers)]
    t0 = time.monotonic()
    try:
        for t in threads:
            t.start()
        for _ in threads:
            if not on_form.acquire(timeout=120):
                problems.append("not every caller reached the Courier form")
                break
        t_form = time.monotonic()
        figures = [proc_figures(pid) for pid in server.sessions()]
        go_on.set()
        for t in threads:
            t.join(120)
        t_end = time.monotonic()
    finally:
        server.stop()
    done = sum(t.ok for t in threads)
    files = glob.glob(os.path.join(server.spool, "*", "durgcour.app"))
    if done != callers or len(files) != callers:
        problems.append("%d of %d callers finished, %d files" % (done, callers, len(files)))
    rss = [f[0] for f in figures]
    return {
        "callers": callers,
        "processes_measured": len(figures),
        "rss_total_kb": sum(rss),
        "rss_mean_kb": sum(rss) / len(rss) if rss else None,
        "rss_max_kb": max(rss) if rss else None,
        "peak_rss_max_kb": max(f[1] for f in figures) if figures else None,
        "pss_total_kb": sum(f[3] for f in figures),
        "pss_mean_kb": sum(f[3] for f in figures) / len(figures) if figures else None,
        "cpu_total_s": sum(f[2] for f in figures),
        "cpu_mean_s": sum(f[2] for f in figures) / len(figures) if figures else None,
        "wall_to_form_s": t_form - t0,
        "wall_total_s": t_end - t0,
    }


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--durgapp", default=os.path.join(compare.TOP, "build", "durgapp"))
    ap.add_argument("--callers", type=int, default=50)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--json")
    args = ap.parse_args(argv)
    for tool in ("systemd-socket-activate", "telnet"):
        if shutil.which(tool) is None:
            print("telnet.py: %s not found" % tool, file=sys.stderr)
            return 2
    durgapp = os.path.abspath(args.durgapp)
    problems = []
    workdir = tempfile.mkdtemp(prefix="durgapp-bench-telnet-")
    try:
        pair = side_by_side(durgapp, workdir, args.quick, problems)
        many = many_callers(durgapp, workdir, args.callers, problems)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    lo, tn = pair["local"], pair["telnet"]
    print("%-34s %12s %12s" % ("", "local pty", "telnet"))
    for label, key in (("bytes per typed key (mean)", "typed_key_bytes"), ("bytes per Enter (mean)", "enter_bytes"),
                       ("bytes per Down (mean)", "down_bytes")):
        print("%-34s %12.1f %12.1f" % (label, lo[key]["mean"], tn[key]["mean"]))
    print("%-34s %12d %12d" % ("bytes of the whole session", lo["session_bytes"], tn["session_bytes"]))
    for label, key in (("echo latency, median (ms)", "median_ms"), ("echo latency, p90 (ms)", "p90_ms")):
        print("%-34s %12.2f %12.2f" % (label, lo["echo_latency"][key], tn["echo_latency"][key]))
    print()
    print("%d callers at once, all on the Courier form:" % many["callers"])
    print("  durgapp processes %d, RSS total %.1f MB, mean %.2f MB, max %.2f MB (peak %.2f MB)" % (
        many["processes_measured"], many["rss_total_kb"] / 1024, (many["rss_mean_kb"] or 0) / 1024,
        (many["rss_max_kb"] or 0) / 1024, (many["peak_rss_max_kb"] or 0) / 1024))
    print("  PSS total %.1f MB, mean %.0f KiB per session" % (
        many["pss_total_kb"] / 1024, many["pss_mean_kb"] or 0))
    print("  CPU so far: total %.2f s, mean %.3f s per session (intro fade, two forms)" % (
        many["cpu_total_s"], many["cpu_mean_s"] or 0))
    print("  wall: %.1f s until all were on the form, %.1f s until all had ended" % (
        many["wall_to_form_s"], many["wall_total_s"]))
    for p in problems:
        print("problem: " + p)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"side_by_side": pair, "callers": many, "problems": problems}, f, indent=1)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
