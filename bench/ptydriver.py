"""A pseudo-terminal driver for measuring a full-screen terminal program.

It starts a command on an 80x25 pseudo-terminal, types a scripted session one
key at a time and records every chunk of output with a monotonic timestamp,
together with the process's CPU time and peak resident set at that moment.

Standard library only (Linux: /proc is read for memory and CPU time).
"""

import fcntl
import os
import re
import select
import signal
import struct
import termios
import time

ROWS = 25
COLUMNS = 80

# Keys as a terminal sends them. The arrows depend on the cursor-key mode
# that the program set (DECCKM, ESC [ ? 1 h / l): CSI in normal mode, SS3 in
# application mode; type_key picks the form the terminal would send.
KEY_ENTER = b"\r"
KEY_ESC = b"\x1b"
KEY_UP = b"\x1b[A"
KEY_DOWN = b"\x1b[B"
KEY_BACKSPACE = b"\x7f"
KEY_TAB = b"\t"

_ARROWS_APPLICATION = {b"\x1b[A": b"\x1bOA", b"\x1b[B": b"\x1bOB", b"\x1b[C": b"\x1bOC", b"\x1b[D": b"\x1bOD"}
_PRIVATE_MODE = re.compile(rb"\x1b\[\?([0-9;]*)([hl])")

# The queries a program may send at start, and how xterm answers them (it
# knows no synchronized output). A terminal answers a query once it has read
# up to it: on a throttled link, as late as the line brings it.
XTERM_ANSWERS = [
    (rb"\x1b\[>0?q", b"\x1bP>|XTerm(379)\x1b\\"),
    (rb"\x1b\]4;(\d+);\?(?:\x07|\x1b\\)", None),  # the entry asked for, in the query's own terminator
    (rb"\x1b\[\?2026\$p", b"\x1b[?2026;0$y"),
    (rb"\x1b\[5n", b"\x1b[0n"),
    (rb"\x1b\[0?c", b"\x1b[?64;1;2;6;9;15;18;21;22c"),
]
_QUERY = re.compile(b"|".join(b"(?:" + q + b")" for q, _ in XTERM_ANSWERS))

# How the BBS terminal answers them: the status report and DA1 (in its own
# form, CSI = 67;84;...c), nothing else.
BBS_ANSWERS = [
    (rb"\x1b\[5n", b"\x1b[0n"),
    (rb"\x1b\[0?c", b"\x1b[=67;84;101;114;109;1;324c"),
]


def terminal_answer(query, answers=XTERM_ANSWERS):
    """A terminal's answer to one query (a match of _QUERY): xterm's, or as
    another table of answers has it (b"" for a query it does not answer)."""
    for pattern, answer in answers:
        m = re.fullmatch(pattern, query)
        if m is None:
            continue
        if answer is None:  # OSC 4: xterm's colour for that entry, 16 bits a component
            end = b"\x07" if query.endswith(b"\x07") else b"\x1b\\"
            return b"\x1b]4;" + m.group(1) + b";rgb:cdcd/0000/0000" + end
        return answer
    return b""

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def now_ns():
    return time.monotonic_ns()


class Chunk:
    """One read from the terminal's master side."""

    __slots__ = ("t", "data", "cpu_ns")

    def __init__(self, t, data, cpu_ns):
        self.t = t
        self.data = data
        self.cpu_ns = cpu_ns


class Key:
    """One key typed, and where its answer starts in the chunk list."""

    __slots__ = ("label", "data", "t", "first_chunk", "end_chunk", "cpu_before", "cpu_after", "t_exit")

    def __init__(self, label, data, t, first_chunk, cpu_before):
        self.label = label
        self.data = data
        self.t = t
        self.first_chunk = first_chunk
        self.end_chunk = first_chunk
        self.cpu_before = cpu_before
        self.cpu_after = None
        self.t_exit = None  # the process ended before it wrote anything after this key

    def chunks(self, run):
        return run.chunks[self.first_chunk:self.end_chunk]

    def bytes_written(self, run):
        return sum(len(c.data) for c in self.chunks(run))

    def reaction_ns(self, run):
        """Time from writing the key to the first output byte after it, or to the
        process's end if it ended without writing; None if neither happened."""
        if self.end_chunk > self.first_chunk:
            first = run.chunks[self.first_chunk].t - self.t
            if self.t_exit is not None:
                return min(first, self.t_exit - self.t)
            return first
        if self.t_exit is not None:
            return self.t_exit - self.t
        return None


def read_kb(path, key):
    """The value in kB of the line starting with key in a /proc file, or 0."""
    try:
        with open(path, "rb") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


class ProcStats:
    """CPU time, peak resident set and peak proportional set of a running
    process, from /proc. The proportional set size (PSS) counts a page shared
    with N processes as 1/N of it: what the program costs a machine that runs
    other programs with the same shared libraries (the C++ runtime, libc)."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_rss_kb = 0
        self.peak_pss_kb = 0
        self.last_cpu_ns = 0
        self.started = False  # set once the command's own output has come
        self._status = "/proc/%d/status" % pid
        self._smaps_rollup = "/proc/%d/smaps_rollup" % pid
        self._stat = "/proc/%d/stat" % pid
        self._schedstat = "/proc/%d/schedstat" % pid
        self.have_schedstat = os.path.exists(self._schedstat)

    def sample_rss(self):
        # Until the command has written something it may not have exec'd yet,
        # and a forked copy of this script would be measured instead.
        if not self.started:
            return self.peak_rss_kb
        self.peak_rss_kb = max(self.peak_rss_kb, read_kb(self._status, b"VmHWM:"))
        self.peak_pss_kb = max(self.peak_pss_kb, read_kb(self._smaps_rollup, b"Pss:"))
        return self.peak_rss_kb

    def stat_cpu_ns(self):
        """utime + stime from /proc/PID/stat, in clock ticks turned into ns."""
        with open(self._stat, "rb") as f:
            text = f.read()
        # The command name may hold blanks; the fields after it are plain.
        fields = text[text.rindex(b")") + 2:].split()
        utime, stime = int(fields[11]), int(fields[12])
        return (utime + stime) * 1_000_000_000 // CLOCK_TICKS

    def cpu_ns(self):
        """The process's CPU time so far, in ns: from /proc/PID/schedstat (time on
        a CPU, to the ns) where the kernel has it, else from /proc/PID/stat (to the
        clock tick). Keeps the last value once the process is gone."""
        try:
            if self.have_schedstat:
                with open(self._schedstat, "rb") as f:
                    value = int(f.read().split()[0])
            else:
                value = self.stat_cpu_ns()
        except (OSError, ValueError, IndexError):
            return self.last_cpu_ns
        if value > self.last_cpu_ns:
            self.last_cpu_ns = value
        return self.last_cpu_ns


class Run:
    """A command on a pseudo-terminal, with everything it wrote."""

    def __init__(self, argv, cwd, env, stderr_path, rows=ROWS, columns=COLUMNS, line_bps=None, answer=False):
        self.argv = list(argv)
        self.cwd = cwd
        self.env = dict(env)
        self.stderr_path = stderr_path
        self.rows = rows
        self.columns = columns
        self.chunks = []
        self.keys = []
        self.pid = None
        self.fd = None
        self.t_start = None
        self.t_exit = None
        self.t_eof = None
        self.status = None  # as os.waitstatus_to_exitcode gives it
        self.stats = None
        self.application_cursor_keys = False
        self.script_wait_ns = 0  # time spent only making sure the program had finished (quiet windows)
        self._mode_tail = b""
        self._last_rss_sample = 0
        # A line of line_bps bit/s (10 bits a byte) between the program and
        # the terminal: the pty is read no faster than that. answer: the
        # terminal answers the queries as xterm does (True), or as the BBS
        # terminal does ("bbs").
        self.line_bps = line_bps
        self.answer = answer
        self.answers = 0
        self._credit = 0.0
        self._credit_t = None
        self._query_tail = b""

    # -- starting and ending -------------------------------------------------

    def start(self):
        self.t_start = now_ns()
        pid, fd = os.forkpty()
        if pid == 0:  # the child: the pty's slave side is its terminal
            try:
                winsize = struct.pack("HHHH", self.rows, self.columns, 0, 0)
                fcntl.ioctl(0, termios.TIOCSWINSZ, winsize)
                err = os.open(self.stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(err, 2)
                os.close(err)
                os.chdir(self.cwd)
                os.execvpe(self.argv[0], self.argv, self.env)
            except BaseException:  # noqa: B902 - the child must never return
                pass
            os._exit(127)
        self.pid = pid
        self.fd = fd
        self.stats = ProcStats(pid)
        return self

    def alive(self):
        return self.status is None

    def _reap(self, block):
        if self.status is not None:
            return True
        flags = 0 if block else os.WNOHANG
        try:
            pid, status, _ = os.wait4(self.pid, flags)
        except ChildProcessError:
            pid, status = self.pid, 0
        if pid == 0:
            return False
        self.t_exit = now_ns()
        self.status = os.waitstatus_to_exitcode(status)
        return True

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(True)
        self.close()

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    # -- reading -------------------------------------------------------------

    def _line_wait_ns(self):
        """How long until the line carries its next byte (0: now)."""
        if self.line_bps is None:
            return 0
        t = now_ns()
        rate = self.line_bps / 10.0 / 1e9  # bytes a nanosecond
        if self._credit_t is None:
            self._credit_t = t
        # What the line carried meanwhile; a line holds no more than 20 ms of it.
        self._credit = min(self._credit + (t - self._credit_t) * rate, max(16.0, 0.02e9 * rate))
        self._credit_t = t
        return 0 if self._credit >= 1 else int((1 - self._credit) / rate) + 1

    def _read_available(self):
        """Reads whatever the master holds (on a throttled line, what the line
        has carried); returns False at end of output."""
        limit = 1 << 16
        if self.line_bps is not None:
            limit = max(1, int(self._credit))
        try:
            data = os.read(self.fd, limit)
        except OSError:  # EIO: every slave descriptor is closed
            data = b""
        t = now_ns()
        if self.line_bps is not None:
            self._credit -= len(data)
        if not data:
            if self.t_eof is None:
                self.t_eof = t
            return False
        self.chunks.append(Chunk(t, data, self.stats.cpu_ns()))
        if not self.stats.started:
            self.stats.started = True
            self.stats.sample_rss()
        self._track_modes(data)
        if self.answer:
            self._answer_queries(data)
        return True

    def _answer_queries(self, data):
        text = self._query_tail + data
        for m in _QUERY.finditer(text):
            if m.end() > len(self._query_tail):
                reply = terminal_answer(m.group(0), BBS_ANSWERS if self.answer == "bbs" else XTERM_ANSWERS)
                if reply:
                    os.write(self.fd, reply)
                    self.answers += 1
        self._query_tail = text[-24:]

    def _track_modes(self, data):
        # A mode sequence may be split across reads: keep a short tail.
        text = self._mode_tail + data
        for m in _PRIVATE_MODE.finditer(text):
            if b"1" in m.group(1).split(b";"):
                self.application_cursor_keys = m.group(2) == b"h"
        self._mode_tail = text[-16:]

    def pump(self, seconds):
        """Reads output for this long (or until the output ends)."""
        self.pump_until(now_ns() + int(seconds * 1e9))

    def pump_until(self, deadline_ns, quiet_ns=None, stop_at_first=False):
        """Reads output until the deadline, or until the output has been quiet
        for quiet_ns after the last chunk (or after the call, if nothing came),
        or, with stop_at_first, until the first chunk. Returns False once the
        output has ended."""
        last = now_ns()
        n0 = len(self.chunks)
        while True:
            t = now_ns()
            if t >= deadline_ns:
                return self.t_eof is None
            if quiet_ns is not None and t - last >= quiet_ns:
                self.script_wait_ns += quiet_ns
                return self.t_eof is None
            if t - self._last_rss_sample >= 20_000_000:
                self.stats.sample_rss()
                self._last_rss_sample = t
            if self.t_eof is not None:
                self._reap(True)
                return False
            limit = deadline_ns - t
            if quiet_ns is not None:
                limit = min(limit, quiet_ns - (t - last))
            limit = min(limit, 20_000_000)
            wait = self._line_wait_ns()
            if wait > 0:  # the line has not carried the next byte yet
                time.sleep(min(wait, max(limit, 0)) / 1e9)
                continue
            ready, _, _ = select.select([self.fd], [], [], max(limit, 0) / 1e9)
            if ready:
                if self._read_available():
                    last = self.chunks[-1].t
                    if stop_at_first and len(self.chunks) > n0:
                        return True
                else:
                    self._reap(True)
                    return False

    def settle(self, quiet_s, max_s):
        """Reads until the output has been quiet for quiet_s (at most max_s)."""
        return self.pump_until(now_ns() + int(max_s * 1e9), quiet_ns=int(quiet_s * 1e9))

    def wait_for_output(self, max_s):
        """Reads until the next chunk comes (at most max_s)."""
        return self.pump_until(now_ns() + int(max_s * 1e9), stop_at_first=True)

    def wait_exit(self, max_s):
        """Reads until the output ends and the process is reaped (at most
        max_s, after which it is killed). Returns the exit code."""
        self.pump_until(now_ns() + int(max_s * 1e9))
        if self.t_eof is None or not self._reap(False):
            # A process can close its terminal and linger; give it a moment.
            deadline = time.monotonic() + 0.5
            while time.monotonic() < deadline and not self._reap(False):
                time.sleep(0.005)
        if self.status is None:
            self.kill()
            self.status = None
            raise TimeoutError("%s did not end within %.1f s" % (self.argv[0], max_s))
        self.close()
        return self.status

    # -- typing --------------------------------------------------------------

    def type_key(self, data, label, quiet_s, max_s, settle=True):
        """Writes one key (its bytes in one write), then reads its answer until
        the output has been quiet for quiet_s (at most max_s)."""
        self.stats.sample_rss()
        cpu_before = self.stats.cpu_ns()
        if self.application_cursor_keys:
            data = _ARROWS_APPLICATION.get(data, data)
        key = Key(label, data, 0, len(self.chunks), cpu_before)
        self.keys.append(key)
        key.t = now_ns()
        os.write(self.fd, data)
        if settle:
            self.settle(quiet_s, max_s)
        key.end_chunk = len(self.chunks)
        if self.t_exit is not None or self.t_eof is not None:
            key.t_exit = self.t_eof if self.t_eof is not None else self.t_exit
        key.cpu_after = self.stats.cpu_ns()
        return key

    def close_key(self, key):
        """Extends a key's answer to everything read since it was typed."""
        key.end_chunk = len(self.chunks)
        if key.t_exit is None and (self.t_eof is not None or self.t_exit is not None):
            key.t_exit = self.t_eof if self.t_eof is not None else self.t_exit
        key.cpu_after = self.stats.cpu_ns()

    # -- what it wrote -------------------------------------------------------

    def total_bytes(self):
        return sum(len(c.data) for c in self.chunks)

    def first_byte_ns(self):
        if not self.chunks:
            return None
        return self.chunks[0].t - self.t_start

    def wall_ns(self):
        end = self.t_eof if self.t_eof is not None else self.t_exit
        if end is None:
            return None
        return end - self.t_start

    def output(self):
        return b"".join(c.data for c in self.chunks)


def bursts(chunks, gap_ns, starts=()):
    """Groups chunks into bursts: a chunk that follows the one before within
    gap_ns belongs to its burst, unless it is one of starts (the first answer
    to a key typed in between). A frame written with one write() and read back
    in several pieces comes out as one burst. Returns lists of chunks."""
    groups = []
    for c in chunks:
        if groups and c.t - groups[-1][-1].t <= gap_ns and c not in starts:
            groups[-1].append(c)
        else:
            groups.append([c])
    return groups


def percentile(values, p):
    """The p-th percentile (0..100) by linear interpolation between ranks."""
    if not values:
        return None
    s = sorted(values)
    if len(s) == 1:
        return s[0]
    rank = (len(s) - 1) * p / 100.0
    lo = int(rank)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (rank - lo)


def mean(values):
    return sum(values) / len(values) if values else None


def stdev(values):
    if len(values) < 2:
        return None
    m = mean(values)
    return (sum((v - m) ** 2 for v in values) / (len(values) - 1)) ** 0.5
