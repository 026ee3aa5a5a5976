#!/usr/bin/env python3
"""What a user feels, measured: bytes per key, echo latency, Escape, start-up,
memory, fades and CPU, for durgapp and for dialog's --form/--menu doing the
same questionnaire, side by side.

    python3 bench/compare.py [--durgapp build/durgapp] [--quick] [--json FILE]

Both programs run on an 80x25 pseudo-terminal (TERM=xterm-256color,
COLORTERM=truecolor, LANG=C.UTF-8) and get the same keys, typed one at a time:
each key is written, then the script reads until the program has been quiet
for a moment before it types the next one.

Exit status: 0 when the benchmark ran (whatever the budgets say); 1 when it
could not measure something it should (a program did not start, did not end,
did not show what was typed, or no fades were found); 2 on bad arguments.
"""

import argparse
import json
import os
import platform
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptydriver as pd  # noqa: E402
from vtscreen import Screen  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The main form's twelve text fields, and what is typed into each.
MAIN_LABELS = ["Real Name", "Alias", "Voice Phone", "Data Phone", "Current Affils", "Past Affils", "Age",
               "Offer 1", "Offer 2", "Offer 3", "Offer 4", "Offer 5"]
MAIN_WIDTHS = [25, 25, 13, 22, 20, 23, 2, 39, 39, 39, 39, 39]
MAIN_TEXTS = ["Ada Lovelace", "Countess", "555-0100", "555-0199", "none", "Analytical", "36",
              "notes on the engine", "first programs", "Bernoulli numbers", "poetical science", "tea"]
ROLES = ["Musician", "Ansi Artist", "Programmer", "Courier", "Distro", "VGA/RIP artist"]
# The Courier form's nine fields (widths 5, 3, 5, then 33 six times).
COURIER_TEXTS = ["28800", "yes", "V.34", "The Moor", "Dial Tone", "Night Owl", "ftp.example.org", "none", "ok"]

TERMINAL_ENV = {"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

FRAME_RATE = 70.0
FADE_STEPS = 64
FADE_TARGET_S = FADE_STEPS / FRAME_RATE  # 0.914 s
BURST_GAP_NS = 3_000_000  # pieces of one frame arrive well within this; frames are 14 ms apart
# Frames of one fade: skipped frames (a terminal slow to take them) or a busy
# moment of the machine may leave gaps, but nothing else draws during a fade.
FADE_GAP_NS = 250_000_000


class Pacing:
    def __init__(self, quick):
        self.key_quiet = 0.025 if quick else 0.040   # after a key: quiet this long = its answer is complete
        self.key_max = 1.0
        self.phase_quiet = 0.25 if quick else 0.40   # after a start or a key that starts a fade
        self.phase_max = 15.0
        self.escape_runs = 1 if quick else 5
        self.session_runs = 1 if quick else 3
        self.start_runs = 5 if quick else 21


class Failure(Exception):
    pass


# -- running the sessions -----------------------------------------------------


def make_run(argv, workdir, name, link=None):
    """link (bench/link.py): a dict with the line's bit/s ("bps", None: as fast
    as the pty goes), whether the terminal answers queries as xterm does
    ("answer"; "bbs": as the BBS terminal does), the environment it gives
    ("env") and durgapp's extra arguments ("args")."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": workdir}
    env.update(TERMINAL_ENV if link is None else link["env"])
    cwd = os.path.join(workdir, name)
    os.makedirs(cwd, exist_ok=True)
    if link is None:
        return pd.Run(argv, cwd, env, os.path.join(cwd, "stderr.txt"))
    return pd.Run(argv, cwd, env, os.path.join(cwd, "stderr.txt"), line_bps=link["bps"], answer=link["answer"])


def stderr_of(run):
    try:
        with open(run.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace").strip()
    except OSError:
        return ""


def type_text(run, text, pace, label="type"):
    for ch in text:
        run.type_key(ch.encode(), "space" if ch == " " else label, pace.key_quiet, pace.key_max)


def is_cp437(run):
    """The run's terminal shows CP437 (its locale says so), as BBS terminals
    do; a run of made-up output has no environment."""
    return "CP437" in getattr(run, "env", {}).get("LC_ALL", "").upper()


def screen_shows(run, text):
    s = Screen(cp437=is_cp437(run))
    s.feed(run.output())
    return text in s.text()


def dialog_argv(dialog):
    argv = [dialog, "--form", "Application", "20", "76", "12"]
    for i, (label, width) in enumerate(zip(MAIN_LABELS, MAIN_WIDTHS)):
        argv += [label, str(i + 1), "1", "", str(i + 1), "16", str(width), "40"]
    argv += ["--and-widget", "--menu", "Applying as", "14", "40", "6"]
    for i, role in enumerate(ROLES):
        argv += [str(i + 1), role]
    return argv


def dialog_session(dialog, workdir, name, pace, problems, link=None):
    """Fills the 12-field form (Down between fields, then Up and Down through
    them all), Enter to the menu, moves the highlight to Courier and picks it."""
    run = make_run(dialog_argv(dialog), workdir, name, link).start()
    try:
        run.settle(pace.phase_quiet, pace.phase_max)
        for i, text in enumerate(MAIN_TEXTS):
            type_text(run, text, pace)
            if i == 0 and not screen_shows(run, text):
                problems.append("dialog: the typed text %r does not show" % text)
            if i < len(MAIN_TEXTS) - 1:
                run.type_key(pd.KEY_DOWN, "down", pace.key_quiet, pace.key_max)
        for _ in range(11):
            run.type_key(pd.KEY_UP, "up", pace.key_quiet, pace.key_max)
        for _ in range(11):
            run.type_key(pd.KEY_DOWN, "down", pace.key_quiet, pace.key_max)
        run.type_key(pd.KEY_ENTER, "submit", pace.phase_quiet, pace.phase_max)
        for key in [pd.KEY_DOWN] * 5 + [pd.KEY_UP] * 2:
            run.type_key(key, "role", pace.key_quiet, pace.key_max)
        run.type_key(pd.KEY_ENTER, "choose", pace.phase_quiet, pace.phase_max, settle=False)
        status = run.wait_exit(pace.phase_max)
        run.close_key(run.keys[-1])
        if status != 0:
            problems.append("dialog: exit status %s (%s)" % (status, stderr_of(run)))
        return run
    finally:
        run.kill()


def durgapp_session(durgapp, workdir, name, pace, problems, argv=None, app_file=None, link=None):
    """Any key at the intro; the main form filled (Enter and Down alternating,
    then Up and Down through it all); Enter onto the role lines, the highlight
    down to the last role and back up to Courier; Space; the Courier form
    filled with Enter through it to the end; the closing logo. argv: what the
    pty runs instead of durgapp itself (a telnet client); app_file: where
    the application file is to be found, given the run; link: see make_run."""
    run = make_run(argv or [durgapp] + (link["args"] if link else []), workdir, name, link).start()
    try:
        run.settle(pace.phase_quiet, pace.phase_max)
        if not run.alive() or run.t_eof is not None:
            run.wait_exit(1.0)
            raise Failure("durgapp ended at start-up with status %s: %s" % (run.status, stderr_of(run)))
        run.type_key(b"x", "intro", pace.phase_quiet, pace.phase_max)
        for i, text in enumerate(MAIN_TEXTS):
            type_text(run, text, pace)
            # A typed space shows as the field's placeholder dot.
            if i == 0 and not screen_shows(run, text.replace(" ", ".")):
                problems.append("durgapp: the typed text %r does not show" % text)
            if i < len(MAIN_TEXTS) - 1:
                if i % 2 == 0:
                    run.type_key(pd.KEY_ENTER, "enter", pace.key_quiet, pace.key_max)
                else:
                    run.type_key(pd.KEY_DOWN, "down", pace.key_quiet, pace.key_max)
        for _ in range(11):
            run.type_key(pd.KEY_UP, "up", pace.key_quiet, pace.key_max)
        for _ in range(11):
            run.type_key(pd.KEY_DOWN, "down", pace.key_quiet, pace.key_max)
        run.type_key(pd.KEY_ENTER, "enter-role", pace.key_quiet, pace.key_max)
        for key in [pd.KEY_DOWN] * 5 + [pd.KEY_UP] * 2:
            run.type_key(key, "role", pace.key_quiet, pace.key_max)
        run.type_key(b" ", "choose", pace.phase_quiet, pace.phase_max)
        for j, text in enumerate(COURIER_TEXTS):
            type_text(run, text, pace, "courier-type")
            if j < len(COURIER_TEXTS) - 1:
                run.type_key(pd.KEY_ENTER, "courier-enter", pace.key_quiet, pace.key_max)
        run.type_key(pd.KEY_ENTER, "finish", pace.phase_quiet, pace.phase_max, settle=False)
        status = run.wait_exit(pace.phase_max)
        run.close_key(run.keys[-1])
        if status != 0:
            problems.append("durgapp: exit status %s (%s)" % (status, stderr_of(run)))
        if not os.path.exists(app_file(run) if app_file else os.path.join(run.cwd, "durgcour.app")):
            problems.append("durgapp: the Courier session wrote no durgcour.app")
        return run
    finally:
        run.kill()


def escape_session(argv, workdir, name, pace, intro_key, problems, who):
    """Types a few keys into the first field, then Escape: the time from the
    ESC byte to the program's first output after it, or to its end."""
    run = make_run(argv, workdir, name).start()
    try:
        run.settle(pace.phase_quiet, pace.phase_max)
        if intro_key:
            run.type_key(b"x", "intro", pace.phase_quiet, pace.phase_max)
        type_text(run, "Ada", pace)
        key = run.type_key(pd.KEY_ESC, "escape", 0, 0, settle=False)
        run.wait_for_output(5.0)
        reaction = key.reaction_ns(run)
        if reaction is None:
            # Neither output nor an end within 5 s.
            run.close_key(key)
            reaction = key.reaction_ns(run)
        run.wait_exit(pace.phase_max)
        run.close_key(key)
        if reaction is None:
            problems.append("%s: no reaction to Escape" % who)
        return run, reaction
    finally:
        run.kill()


# -- analysis -----------------------------------------------------------------


def keys_of(runs, label):
    return [(run, k) for run in runs for k in run.keys if k.label == label]


def bytes_stats(runs, label):
    values = [k.bytes_written(run) for run, k in keys_of(runs, label)]
    return {"n": len(values), "mean": pd.mean(values), "min": min(values) if values else None,
            "max": max(values) if values else None}


def latency_stats(runs, labels):
    values = []
    for label in labels:
        for run, k in keys_of(runs, label):
            r = k.reaction_ns(run)
            if r is not None and k.end_chunk > k.first_chunk:
                values.append(r / 1e6)
    return {"n": len(values), "median_ms": pd.percentile(values, 50), "p90_ms": pd.percentile(values, 90)}


def find_fades(run):
    """The fades in a run's output. A fade is a run of output bursts, each at
    most 250 ms after the one before and none but the first the answer to a
    key, each of which moves the screen's brightness the same way (up: a
    fade-in, down: a fade-out) and leaves its text as it was. A step that changes no colour writes nothing, so a fade
    of 64 steps may show fewer frames; the first output after the fade (the
    program's next step) tells where its last step ended."""
    screen = Screen(cp437=is_cp437(run))
    # The first answer to each key: a fade never takes in what came before
    # the key that started it (the echo of the last letter typed, say).
    key_starts = {run.chunks[k.first_chunk] for k in run.keys if k.first_chunk < len(run.chunks)}
    groups = pd.bursts(run.chunks, BURST_GAP_NS, key_starts)
    info = []
    for g in groups:
        before_b = screen.brightness_all()
        before_t = screen.text()
        for c in g:
            screen.feed(c.data)
        after_b = screen.brightness_all()
        info.append({"t": g[0].t, "bytes": sum(len(c.data) for c in g), "cpu0": g[0].cpu_ns,
                     "cpu1": g[-1].cpu_ns, "delta": after_b - before_b,
                     "text_changed": screen.text() != before_t, "after_key": g[0] in key_starts})
    fades = []
    current = None
    for i, f in enumerate(info):
        direction = 1 if f["delta"] > 1e-9 else -1 if f["delta"] < -1e-9 else 0
        continues = (current is not None and direction == current["direction"] and not f["text_changed"]
                     and not f["after_key"] and f["t"] - current["frames"][-1]["t"] <= FADE_GAP_NS)
        if continues:
            current["frames"].append(f)
            continue
        if current is not None:
            current["after"] = f
            fades.append(current)
            current = None
        if direction != 0:
            current = {"direction": direction, "frames": [f], "after": None}
    if current is not None:
        fades.append(current)
    # A fade is many frames; a single colour change (a highlight) is not one.
    return [f for f in fades if len(f["frames"]) >= 8]


def fade_stats(fade, run):
    frames = fade["frames"]
    n = len(frames)
    intervals = [(b["t"] - a["t"]) / 1e6 for a, b in zip(frames, frames[1:])]
    period_ns = 1e9 / FRAME_RATE
    if fade["after"] is not None:
        t_end, cpu_end = fade["after"]["t"], fade["after"]["cpu0"]
    else:
        t_end, cpu_end = (run.t_eof or frames[-1]["t"]), run.stats.last_cpu_ns
    # The steps are frame periods: one frame period from each step to the
    # next, counted from the first step's frame to the program's next output,
    # which comes right after the last step. Steps that changed nothing (or
    # whose frame was skipped) wrote nothing but took their frame all the same.
    span = t_end - frames[0]["t"]
    steps = int(round(span / period_ns)) + 1
    # On screen from the frame of the first step to the end of the last step's
    # frame: the span to the next output, plus that one frame.
    wall = span + period_ns
    cpu = cpu_end - frames[0]["cpu0"]
    total = sum(f["bytes"] for f in frames)
    return {
        "kind": "in" if fade["direction"] > 0 else "out",
        "frames": n,
        "steps": steps,
        "wall_s": wall / 1e9,
        "interval_mean_ms": pd.mean(intervals),
        "interval_sd_ms": pd.stdev(intervals),
        "interval_min_ms": min(intervals) if intervals else None,
        "interval_max_ms": max(intervals) if intervals else None,
        "late_frames": sum(1 for v in intervals if v > 1.5 * period_ns / 1e6),
        "bytes_total": total,
        "bytes_per_step": total / FADE_STEPS,
        "bytes_per_frame": total / n,
        "bytes_max_frame": max(f["bytes"] for f in frames),
        "cpu_ms": cpu / 1e6,
        "cpu_pct": 100.0 * cpu / span if span else None,
    }


def first_byte_times(programs, workdir, runs):
    """Starts each command runs times, in turns (so that a busy moment of the
    machine falls on all of them alike), and kills it at its first output.
    Returns, per name, the times from the fork to the first byte, in ms."""
    values = {name: [] for name in programs}
    for i in range(runs):
        for name, argv in programs.items():
            run = make_run(argv, workdir, "%s-start-%d" % (name, i)).start()
            try:
                run.wait_for_output(5.0)
                if run.chunks:
                    values[name].append(run.first_byte_ns() / 1e6)
            finally:
                run.kill()
    return values


def session_stats(run):
    wall = run.wall_ns() / 1e9
    return {"keys": len(run.keys), "bytes": run.total_bytes(), "wall_s": wall,
            "wall_less_waits_s": wall - run.script_wait_ns / 1e9, "cpu_ms": run.stats.last_cpu_ns / 1e6,
            "peak_rss_kb": run.stats.peak_rss_kb, "first_byte_ms": run.first_byte_ns() / 1e6}


def run_sessions(programs, workdir, pace, problems):
    """Runs every session of each program (name -> path), the programs in
    turns, so that a busy moment of the machine falls on both alike.
    Returns name -> (Courier sessions, Escape runs, Escape reactions in ms)."""
    runs = {name: ([], [], []) for name in programs}
    failed = set()
    for i in range(pace.session_runs):
        for name, path in programs.items():
            if name in failed:
                continue
            try:
                session = dialog_session if name == "dialog" else durgapp_session
                runs[name][0].append(session(path, workdir, "%s-%d" % (name, i), pace, problems))
            except Failure as e:
                problems.append(str(e))
                failed.add(name)
    for i in range(pace.escape_runs):
        for name, path in programs.items():
            if name in failed:
                continue
            argv = dialog_argv(path) if name == "dialog" else [path]
            run, reaction = escape_session(argv, workdir, "%s-esc-%d" % (name, i), pace, name == "durgapp",
                                           problems, name)
            runs[name][1].append(run)
            if reaction is not None:
                runs[name][2].append(reaction / 1e6)
    return {name: r for name, r in runs.items() if name not in failed}


def analyse(program, sessions, esc_runs, escapes, problems):
    all_runs = sessions + esc_runs
    result = {
        "typed_key": bytes_stats(sessions, "type"),
        "typed_space": bytes_stats(sessions, "space"),
        "courier_typed_key": bytes_stats(sessions, "courier-type"),
        "down": bytes_stats(sessions, "down"),
        "up": bytes_stats(sessions, "up"),
        "enter": bytes_stats(sessions, "enter"),
        "courier_enter": bytes_stats(sessions, "courier-enter"),
        "role": bytes_stats(sessions, "role"),
        "latency": latency_stats(sessions, ["type"]),
        "escape_ms": {"n": len(escapes), "median_ms": pd.percentile(escapes, 50),
                      "max_ms": max(escapes) if escapes else None, "all": escapes},
        "peak_rss_kb": max(r.stats.peak_rss_kb for r in all_runs),
        "peak_pss_kb": max(r.stats.peak_pss_kb for r in all_runs),
        "session": session_stats(sessions[0]),
    }
    if program == "durgapp":
        per_run = [[fade_stats(f, r) for f in find_fades(r)] for r in sessions]
        result["fades"] = per_run[0]
        result["fades_all_runs"] = per_run
        for i, fades in enumerate(per_run):
            if len(fades) != 3:
                problems.append("durgapp: %d fades found in Courier session %d, 3 expected" % (len(fades), i + 1))
    return result


# -- the table ----------------------------------------------------------------


def fmt(v, digits=1):
    if v is None:
        return "-"
    if isinstance(v, int):
        return str(v)
    return ("%." + str(digits) + "f") % v


def ratio(a, b):
    if a is None or b is None or b == 0:
        return "-"
    return "%.2f" % (a / b)


def verdict(ok):
    return "met" if ok else "NOT MET"


def table(d, g, extra, extra_values):
    """d: durgapp's results (or None), g: dialog's."""
    rows = []

    def row(name, dv, gv, budget="", ok=None, digits=1):
        rows.append((name, fmt(dv, digits), fmt(gv, digits), ratio(dv, gv), budget,
                     "" if ok is None else verdict(ok)))

    def get(r, *path):
        for p in path:
            if r is None:
                return None
            r = r.get(p)
        return r

    n = get(d, "typed_key", "n") or get(g, "typed_key", "n")
    dk, gk = get(d, "typed_key", "mean"), get(g, "typed_key", "mean")
    row("typed key, bytes (mean of %s)" % n, dk, gk, "<= 2", None if dk is None else dk <= 2, 2)
    row("typed space, bytes (mean)", get(d, "typed_space", "mean"), get(g, "typed_space", "mean"), digits=2)
    row("typed key, Courier form, bytes (mean of %s)" % get(d, "courier_typed_key", "n"),
        get(d, "courier_typed_key", "mean"), None, digits=2)
    for key, name in (("down", "Down"), ("up", "Up"), ("enter", "Enter")):
        dv = get(d, key, "mean")
        gv = get(g, key, "mean") if key != "enter" else None
        row("field move %s, bytes (mean of %s)" % (name, get(d, key, "n") or get(g, key, "n")), dv, gv,
            "<= 12", None if dv is None else get(d, key, "max") <= 12)
    row("field move Enter, Courier form, bytes", get(d, "courier_enter", "mean"), None)
    row("role highlight move, bytes (mean)", get(d, "role", "mean"), get(g, "role", "mean"))
    dm, gm = get(d, "latency", "median_ms"), get(g, "latency", "median_ms")
    row("echo latency median, ms (of %s)" % (get(d, "latency", "n") or get(g, "latency", "n")), dm, gm,
        "<= dialog", None if dm is None or gm is None else dm <= gm, 3)
    row("echo latency p90, ms", get(d, "latency", "p90_ms"), get(g, "latency", "p90_ms"), digits=3)
    de, ge = get(d, "escape_ms", "median_ms"), get(g, "escape_ms", "median_ms")
    row("Escape reaction, ms (median of %s)" % (get(d, "escape_ms", "n") or get(g, "escape_ms", "n")),
        de, ge, "<= 60", None if de is None else get(d, "escape_ms", "max_ms") <= 60)
    df, gf = get(d, "first_byte_ms"), get(g, "first_byte_ms")
    row("time to first byte, ms (median of %s)" % (get(d, "first_byte_runs") or get(g, "first_byte_runs")),
        df, gf, "<= dialog", None if df is None or gf is None else df <= gf, 2)
    base = extra_values.get("baseline_first_byte_ms")
    if base is not None:
        # What starting any program on the pseudo-terminal costs here.
        rows.append(("  a bare /bin/echo, the same way, ms", fmt(base, 2), fmt(base, 2), "", "", ""))
    dr, gr = get(d, "peak_rss_kb"), get(g, "peak_rss_kb")
    row("peak RSS (VmHWM), KiB", dr, gr, "<= dialog", None if dr is None or gr is None else dr <= gr)
    dp, gp = get(d, "peak_pss_kb"), get(g, "peak_pss_kb")
    row("peak PSS (smaps_rollup), KiB", dp, gp, "<= dialog", None if not dp or not gp else dp <= gp)
    row("session: keys typed", get(d, "session", "keys"), get(g, "session", "keys"))
    row("session: bytes written", get(d, "session", "bytes"), get(g, "session", "bytes"))
    row("session: wall time, s", get(d, "session", "wall_s"), get(g, "session", "wall_s"), digits=2)
    row("session: wall less script waits, s", get(d, "session", "wall_less_waits_s"),
        get(g, "session", "wall_less_waits_s"), digits=2)
    row("session: CPU time, ms", get(d, "session", "cpu_ms"), get(g, "session", "cpu_ms"))

    names = ("intro fade-in", "fade-out", "closing fade-in")
    for i, f in enumerate(get(d, "fades") or []):
        name = names[i] if i < len(names) else "fade %d" % (i + 1)
        rows.append(("%s: steps (frames written)" % name, "%d (%d)" % (f["steps"], f["frames"]), "", "", "64",
                     verdict(f["steps"] == FADE_STEPS)))
        wall_ok = abs(f["wall_s"] - FADE_TARGET_S) <= 0.03 * FADE_TARGET_S
        rows.append(("%s: wall time, s" % name, fmt(f["wall_s"], 3), "", "", "0.914 +-3%", verdict(wall_ok)))
        rows.append(("%s: frame interval, ms" % name,
                     "%s sd %s [%s..%s]" % (fmt(f["interval_mean_ms"], 2), fmt(f["interval_sd_ms"], 2),
                                           fmt(f["interval_min_ms"], 1), fmt(f["interval_max_ms"], 1)),
                     "", "", "14.29", ""))
        rows.append(("%s: late frames (> 1.5 periods)" % name, fmt(f["late_frames"]), "", "", "", ""))
        rows.append(("%s: bytes per step (frame max)" % name,
                     "%s (%s)" % (fmt(f["bytes_per_step"], 0), fmt(f["bytes_max_frame"])), "", "", "", ""))
        cpu_ok = f["cpu_pct"] is not None and f["cpu_pct"] <= 5
        rows.append(("%s: CPU, ms (%% of wall)" % name, "%s (%s%%)" % (fmt(f["cpu_ms"], 1), fmt(f["cpu_pct"], 1)),
                     "", "", "<= 5%", verdict(cpu_ok)))

    head = ("measure", "durgapp", "dialog", "ratio", "budget", "")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(6)]
    lines = []
    for r in [head] + rows:
        cells = [r[0].ljust(widths[0])] + [r[i].rjust(widths[i]) for i in range(1, 4)] + \
                [r[4].ljust(widths[4]), r[5]]
        lines.append("  ".join(cells).rstrip())
    lines.insert(1, "-" * len(lines[0]))
    return "\n".join(extra + lines)


def machine_line():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "machine: %d CPUs, %s, Linux %s" % (os.cpu_count() or 0, model, platform.release())


def report_problems(problems):
    """Says on standard error what could not be measured; the exit status."""
    if problems:
        print("\nthe benchmark could not measure everything:", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--durgapp", default=os.path.join(TOP, "build", "durgapp"))
    ap.add_argument("--dialog", default="dialog")
    ap.add_argument("--quick", action="store_true", help="one run of each session, short waits: checks that it works")
    ap.add_argument("--only", choices=["durgapp", "dialog"])
    ap.add_argument("--json", help="write every figure to this file")
    args = ap.parse_args(argv)

    pace = Pacing(args.quick)
    problems = []
    results = {}
    workdir = tempfile.mkdtemp(prefix="durgapp-bench-")
    started = time.strftime("%Y-%m-%d %H:%M:%S %z")
    try:
        starters = {"echo": [shutil.which("echo") or "/bin/echo", "x"]}
        programs = {}
        if args.only != "durgapp":
            dialog = shutil.which(args.dialog)
            if dialog is None:
                problems.append("dialog not found (%s): apt-get install dialog" % args.dialog)
            else:
                programs["dialog"] = dialog
                starters["dialog"] = dialog_argv(dialog)
        if args.only != "dialog":
            durgapp = os.path.abspath(args.durgapp)
            if not os.access(durgapp, os.X_OK):
                problems.append("durgapp not found at %s (build it first)" % durgapp)
            else:
                programs["durgapp"] = durgapp
                starters["durgapp"] = [durgapp]
        for name, (sessions, esc_runs, escapes) in run_sessions(programs, workdir, pace, problems).items():
            results[name] = analyse(name, sessions, esc_runs, escapes, problems)
        starts = first_byte_times(starters, workdir, pace.start_runs)
        results["baseline_first_byte_ms"] = pd.percentile(starts["echo"], 50)
        for name in ("durgapp", "dialog"):
            if name in results and name in starts:
                results[name]["first_byte_ms"] = pd.percentile(starts[name], 50)
                results[name]["first_byte_runs"] = len(starts[name])
                results[name]["first_byte_all_ms"] = starts[name]
    except (Failure, TimeoutError, OSError) as e:
        problems.append("%s: %s" % (type(e).__name__, e))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    extra = ["durgapp %s dialog, %s run(s) of each session%s" % ("vs", pace.session_runs,
                                                                   ", quick mode" if args.quick else ""),
             "taken %s; %s" % (started, machine_line()), ""]
    print(table(results.get("durgapp"), results.get("dialog"), extra, results))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"taken": started, "machine": machine_line(), "quick": args.quick, "results": results,
                       "problems": problems}, f, indent=1)
    return report_problems(problems)


if __name__ == "__main__":
    sys.exit(main())
