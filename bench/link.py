#!/usr/bin/env python3
"""The fades over slow links, for each colour method, side by side with dialog.

    python3 bench/link.py [--durgapp build/durgapp] [--quick] [--json FILE]

The scripted Courier session (bench/compare.py) runs on an 80x25 pseudo-
terminal that the benchmark plays as xterm does: it gives no COLORTERM, and
answers the start-up queries (XTVERSION, OSC 4, DECRQM, DSR, DA1) once it has
read up to them. Throttled, it reads the pty no faster than a line of that
many bit/s carries (10 bits a byte), so what the program writes waits in the
pty as it would in a modem's or a socket's buffer.

Each fade is measured as the terminal shows it: the screen model is fed what
was read, when it was read, and looked at after each frame (the status report
the program asks for after each frame marks its end). A fade's duration runs
from its first level on screen to its last, plus one frame; its levels are
the distinct pictures it showed; "exact" means it ended on the VGA colours
(a fade-in) or on black (a fade-out).

Runs every method (palette, truecolor, 256, 16, forced with --color) at each
speed (the bare pty, 57,600 and 9,600 bit/s), the palette method also on the
slow lines (4,800 and 2,400 bit/s, where only it can fade at all); then the
BBS terminal in CP437 at the three speeds, once answering as it does (DA1 in
its own form and the status reports: the palette method) and once answering
nothing, as an older ANSI-BBS terminal (the 16 colours), where intensity and
blink go out as SGR 1, 5 and 0; then dialog's session at the same speeds;
also the start-up on a terminal that answers and on one that does not, and
at 2,400 bit/s. Budgets, reported (a machine's noise makes them no test): on
the slow lines each fade lasts at most 1.5 s as the terminal shows it, with
at least 2 levels, and at 2,400 bit/s the first glyph arrives within 400 ms.
Exit status: 0 when everything was measured, 1 otherwise.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import ptydriver as pd  # noqa: E402
from vtscreen import Screen  # noqa: E402

XTERM_ENV = {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
METHODS = ["palette", "truecolor", "256", "16"]
# The BBS terminal: a terminal type of its own and CP437 (the locale's name is
# enough); as it answers ("bbs"), and answering nothing.
BBS_ENV = {"TERM": "ansi", "LANG": "en_US.CP437", "LC_ALL": "en_US.CP437"}
BBS_TERMINALS = [("bbs", "bbs"), ("bbs-silent", False)]
SPEEDS = [None, 57600, 9600]
SLOW_SPEEDS = [4800, 2400]  # the palette method only
SLOW_FADE_S = 1.5
SLOW_FADE_LEVELS = 2
SLOW_FIRST_GLYPH_MS = 400
FRAME_S = 1.0 / 70
REPORT = b"\x1b[5n"


def vga_colours():
    """The sixteen text mode colours, 8 bits a component."""
    out = set()
    for c in range(16):
        i = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63][c]
        comp = [((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21, ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21,
                (i & 1) * 42 + ((i >> 3) & 1) * 21]
        out.add(tuple((v << 2) | (v >> 4) for v in comp))
    return out


VGA = vga_colours()


RESET = b"\x1b]104"
ST = b"\x1b\\"  # ends each OSC 4: the palette entries of a frame are set
REST_GAP_NS = 30_000_000


def events(run):
    """The screen as the terminal showed it at the end of each frame of the
    clock (each status report read: "frame"), once a frame's palette entries
    are set (the end of its OSC 4, before its cells: "frame" too), and
    whenever it came to rest (the output paused: "rest"), up to the end (the
    terminal's own palette given back): (kind, t, bytes so far, brightness,
    text, colours)."""
    screen = Screen(cp437=compare.is_cp437(run))
    out = []
    total = 0
    pending = b""  # a report or a reset may be cut between two reads
    marks = (REPORT, RESET, ST)

    def note(kind, t):
        out.append((kind, t, total, screen.brightness_all(), screen.text(), screen.colours()))

    for i, c in enumerate(run.chunks):
        data = pending + c.data
        pending = b""
        while True:
            hits = [(data.find(m), m) for m in marks if data.find(m) != -1]
            if not hits:
                break
            at, m = min(hits)
            if m == RESET:
                screen.feed(data[:at])
                total += at
                note("rest", c.t)
                return out
            screen.feed(data[:at + len(m)])
            total += at + len(m)
            note("frame", c.t)
            data = data[at + len(m):]
        keep = max(len(m) for m in marks) - 1
        tail = data[-keep:] if len(data) >= keep else data
        # Keep back what may be the start of a mark; feed the rest.
        cut = len(data)
        for k in range(len(tail), 0, -1):
            if any(m.startswith(tail[-k:]) for m in marks):
                cut = len(data) - k
                break
        screen.feed(data[:cut])
        total += cut
        pending = data[cut:]
        nxt = run.chunks[i + 1].t if i + 1 < len(run.chunks) else None
        if nxt is None or nxt - c.t > REST_GAP_NS:
            note("rest", c.t)
    return out


def find_fades(run):
    """Fades: from a frame of the clock, what the terminal showed with the same
    text up to the next key (the program's next step shows the last step's
    colours). Each with the picture before it and its levels: the distinct
    pictures it showed after that one, in order."""
    key_times = sorted(k.t for k in run.keys)
    evs = events(run)
    fades = []
    i = 0
    while i < len(evs):
        if evs[i][0] != "frame":
            i += 1
            continue
        # Frames and rests (steps that changed nothing wrote nothing) up to
        # the next key or the next text.
        j = i
        while j + 1 < len(evs) and evs[j + 1][4] == evs[i][4] and \
                not any(evs[j][1] < t <= evs[j + 1][1] for t in key_times):
            j += 1
        group = evs[i:j + 1]
        before = evs[i - 1] if i > 0 and evs[i - 1][4] == evs[i][4] else evs[i]
        levels = []
        for e in group:
            if e[5] != (levels[-1][5] if levels else before[5]):
                levels.append(e)
        delta = group[-1][3] - before[3]
        if levels and abs(delta) > 1e-9:
            fades.append({"direction": 1 if delta > 0 else -1, "start": before, "levels": levels})
        i = j + 1
    return fades


def fade_figures(fade):
    levels = fade["levels"]
    first, last = levels[0], levels[-1]
    colours = set()
    for _, fg, bg in last[5]:
        if fg is not None:
            colours.add(fg)
        colours.add(bg)
    if fade["direction"] > 0:
        exact = colours <= VGA and len(colours) > 1
    else:
        exact = colours == {(0, 0, 0)}
    return {
        "kind": "in" if fade["direction"] > 0 else "out",
        "shown_s": (last[1] - first[1]) / 1e9 + FRAME_S,
        "levels": len(levels),
        "exact": exact,
        "bytes_per_step": (last[2] - fade["start"][2]) / 64.0,
    }


def first_glyph_ms(run):
    screen = Screen(cp437=compare.is_cp437(run))
    for c in run.chunks:
        screen.feed(c.data)
        if screen.text().strip():
            return (c.t - run.t_start) / 1e6
    return None


def startup(durgapp, workdir, answer, runs, bps=None):
    """Start-ups to the first glyph; the query's cost: from its bytes to the
    first frame's."""
    glyph, cost = [], []
    for i in range(runs):
        link = {"bps": bps, "answer": answer, "env": XTERM_ENV, "args": []}
        run = compare.make_run([durgapp], workdir, "start-%s-%s-%d" % (answer, bps, i), link).start()
        try:
            run.pump(0.6 if bps is None or bps > 9600 else 2.5)  # a slow line takes a while
            g = first_glyph_ms(run)
            if g is not None:
                glyph.append(g)
            if len(run.chunks) >= 2:
                cost.append((run.chunks[1].t - run.chunks[0].t) / 1e6)
        finally:
            run.kill()
    return {"first_glyph_ms": pd.percentile(glyph, 50), "query_ms": pd.percentile(cost, 50)}


def session(kind, program, workdir, name, pace, problems, link):
    if kind == "dialog":
        return compare.dialog_session(program, workdir, name, pace, problems, link=link)
    return compare.durgapp_session(program, workdir, name, pace, problems, link=link)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--durgapp", default=os.path.join(compare.TOP, "build", "durgapp"))
    ap.add_argument("--dialog", default="dialog")
    ap.add_argument("--quick", action="store_true", help="only the bare pty and 57,600 bit/s")
    ap.add_argument("--slow-only", action="store_true", help="only the palette method on the slow lines")
    ap.add_argument("--json", help="write every figure to this file")
    args = ap.parse_args(argv)
    pace = compare.Pacing(True)
    problems = []
    results = {}
    workdir = tempfile.mkdtemp(prefix="durgapp-link-")
    started = time.strftime("%Y-%m-%d %H:%M:%S %z")
    speeds = SPEEDS[:2] if args.quick else SPEEDS
    durgapp = os.path.abspath(args.durgapp)
    dialog = shutil.which(args.dialog)

    def measure(key, link, fades_expected):
        run = session("durgapp", durgapp, workdir, key, pace, problems, link)
        fades = [fade_figures(f) for f in find_fades(run)]
        results[key] = {
            "session_bytes": run.total_bytes(),
            "session_s": run.wall_ns() / 1e9,
            "fades": fades,
            "typed_key_bytes": compare.bytes_stats([run], "type")["mean"],
            "field_move_bytes": compare.bytes_stats([run], "down")["mean"],
            "typed_key_max_bytes": compare.bytes_stats([run], "type")["max"],
            "field_move_max_bytes": max(compare.bytes_stats([run], label)["max"] or 0
                                        for label in ("down", "up", "enter")),
        }
        if len(fades) != 3 and fades_expected:
            problems.append("%s: %d fades found, 3 expected" % (key, len(fades)))
        return fades

    runs = [(m, b) for m in METHODS for b in speeds]
    if not args.quick:
        runs += [("palette", b) for b in SLOW_SPEEDS]
    if args.slow_only:
        runs = [("palette", b) for b in SLOW_SPEEDS]
    budgets = []
    try:
        for method, bps in runs:
            key = "%s@%s" % (method, bps or "pty")
            link = {"bps": bps, "answer": True, "env": XTERM_ENV, "args": ["--color=" + method]}
            # Over a slow line the other methods may show a fade in no more
            # than one picture: then it is no fade to find.
            fades = measure(key, link, method == "palette" or bps is None)
            if bps in SLOW_SPEEDS:
                for f in fades:
                    ok = f["shown_s"] <= SLOW_FADE_S and f["levels"] >= SLOW_FADE_LEVELS
                    budgets.append("%s fade %s: %.2f s, %d levels (budget <= %.1f s, >= %d): %s" % (
                        key, f["kind"], f["shown_s"], f["levels"], SLOW_FADE_S, SLOW_FADE_LEVELS,
                        "within" if ok else "OVER"))
        # Frames are told apart by their status reports: a terminal that
        # answers none shows a fade as one burst, which is not measured.
        bbs_runs = [] if args.slow_only else [(n, a, b) for n, a in BBS_TERMINALS for b in speeds]
        for name, answer, bps in bbs_runs:
            link = {"bps": bps, "answer": answer, "env": BBS_ENV, "args": []}
            measure("%s@%s" % (name, bps or "pty"), link, answer == "bbs")
        if args.slow_only:
            pass
        elif dialog is not None:
            for bps in speeds:
                key = "dialog@%s" % (bps or "pty")
                link = {"bps": bps, "answer": True, "env": XTERM_ENV, "args": []}
                run = session("dialog", compare.dialog_argv(dialog)[0], workdir, key, pace, problems, link)
                results[key] = {"session_bytes": run.total_bytes(), "session_s": run.wall_ns() / 1e9,
                                "typed_key_bytes": compare.bytes_stats([run], "type")["mean"],
                                "field_move_bytes": compare.bytes_stats([run], "down")["mean"]}
        else:
            problems.append("dialog not found (%s): apt-get install dialog" % args.dialog)
        if not args.slow_only:
            results["startup_answering"] = startup(durgapp, workdir, True, 5)
            results["startup_answering_57600"] = startup(durgapp, workdir, True, 5, 57600)
            results["startup_silent"] = startup(durgapp, workdir, False, 5)
        if not args.quick:
            r = results["startup_answering_2400"] = startup(durgapp, workdir, True, 5, 2400)
            g = r["first_glyph_ms"]
            budgets.append("first glyph at 2,400 bit/s: %s ms (budget <= %d): %s" % (
                compare.fmt(g, 1), SLOW_FIRST_GLYPH_MS, "within" if g is not None and g <= SLOW_FIRST_GLYPH_MS else "OVER"))
    except (compare.Failure, TimeoutError, OSError) as e:
        problems.append("%s: %s" % (type(e).__name__, e))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("durgapp over links, each colour method, with dialog; taken %s; %s" % (started, compare.machine_line()))
    print()
    head = "%-16s %9s %8s %6s %6s %8s  %s" % ("run", "bytes", "wall s", "key B", "move B", "max k/m",
                                             "fades: shown s / levels / exact / bytes a step")
    print(head)
    print("-" * (len(head) + 30))
    for key, r in results.items():
        if not isinstance(r, dict) or "session_bytes" not in r:
            continue
        fades = "  ".join("%s %.3f/%d/%s/%.0f" % (f["kind"], f["shown_s"], f["levels"], "yes" if f["exact"] else "no",
                                                   f["bytes_per_step"]) for f in r.get("fades", []))
        most = "%s/%s" % (r.get("typed_key_max_bytes", "-"), r.get("field_move_max_bytes", "-"))
        print("%-16s %9d %8.2f %6s %6s %8s  %s" % (key, r["session_bytes"], r["session_s"],
                                                  compare.fmt(r["typed_key_bytes"], 2),
                                                  compare.fmt(r["field_move_bytes"], 1), most, fades))
    for name, what in (("startup_answering", "a terminal that answers, bare pty"),
                       ("startup_answering_57600", "a terminal that answers, 57,600 bit/s"),
                       ("startup_answering_2400", "a terminal that answers, 2,400 bit/s"),
                       ("startup_silent", "a terminal that answers nothing, bare pty")):
        r = results.get(name)
        if r:
            print("start-up on %s: first glyph %s ms, query %s ms (medians of 5)" % (
                what, compare.fmt(r["first_glyph_ms"], 1), compare.fmt(r["query_ms"], 1)))
    for b in budgets:
        print(b)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"taken": started, "results": results, "budgets": budgets, "problems": problems}, f, indent=1)
    return compare.report_problems(problems)


if __name__ == "__main__":
    sys.exit(main())
