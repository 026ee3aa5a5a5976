"""Checks of the benchmark's own analysis, on made-up output: the screen
model, the grouping of reads into frames, and how fades are found and timed.
Run: python3 -m unittest discover -s bench -p 'test_*.py'"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compare  # noqa: E402
import ptydriver as pd  # noqa: E402
from vtscreen import Screen  # noqa: E402

PERIOD_NS = int(1e9 / 70)


class ScreenModel(unittest.TestCase):
    def test_sequences_place_text_and_colour(self):
        cases = [
            # (bytes, row, expected line start, expected fg of the first cell of that row)
            (b"\x1b[3;5Hab", 3, "    ab", None),
            (b"\x1b[2;1Hx\x1b[10GY", 2, "x        Y", None),
            (b"\x1b[5d\x1b[3Gq", 5, "  q", None),
            (b"\x1b[4;1H\x1b[38;2;1;2;3mZ", 4, "Z", (1, 2, 3)),
            (b"\x1b[6;1H\x1b[0;1;36mC", 6, "C", (0, 255, 255)),
            (b"\x1b[7;1Habc\x1b[2D\x1b[K", 7, "a  ", None),
            (b"\x1b[8;1H\xe2\x95\x90", 8, "\u2550", None),
            (b"\x1b[9;1Habcd\x1b[1;1H\x1b[9;2H\x1b[2X", 9, "a  d", None),
        ]
        for data, row, text, fg in cases:
            with self.subTest(data=data):
                s = Screen()
                s.feed(data)
                self.assertEqual(s.line(row)[:len(text)], text)
                if fg is not None:
                    self.assertEqual(s.colour(s.cells[row - 1][0][1]), fg)

    def test_column_80_waits_for_the_next_glyph_and_row_25_scrolls(self):
        s = Screen()
        s.feed(b"\x1b[1;80HX")
        self.assertEqual((s.row, s.col, s.pending_wrap), (0, 79, True))
        s.feed(b"Y")
        self.assertEqual(s.line(2)[0], "Y")
        s.feed(b"\x1b[25;1Hbottom\n")
        self.assertEqual(s.line(24)[:6], "bottom")

    def test_a_sequence_split_across_feeds(self):
        s = Screen()
        for piece in (b"\x1b[", b"2;3", b"H", b"\x1b[38;2;9", b";9;9mk"):
            s.feed(piece)
        self.assertEqual(s.line(2)[2], "k")
        self.assertEqual(s.cells[1][2][1], (9, 9, 9))

    def test_the_palette_recolours_the_cells_that_show_it(self):
        s = Screen()
        s.feed(b"\x1b[1;1H\x1b[36;44mA\x1b[96mB")
        s.feed(b"\x1b]4;6;rgb:00/2a/2a;14;rgb:55/ff/ff\x1b\\")
        self.assertEqual(s.colour(s.cells[0][0][1]), (0, 42, 42))
        self.assertEqual(s.colour(s.cells[0][1][1]), (85, 255, 255))
        s.feed(b"\x1b]4;4;rgb:00/00/aa\x07\x1bP>|ignored\x1b\\")
        self.assertEqual(s.colour(s.cells[0][0][2]), (0, 0, 170))
        s.feed(b"\x1b]P4000011")
        self.assertEqual(s.colour(s.cells[0][0][2]), (0, 0, 17))
        s.feed(b"\x1b]104\x1b\\")
        self.assertEqual(s.colour(s.cells[0][0][1]), (0, 205, 205))
        self.assertEqual(s.line(1)[:2], "AB")

    def test_cp437_as_a_bbs_terminal_reads_it(self):
        s = Screen(cp437=True)
        s.feed(b"\x1b[1;1H\x18\x19\xc0>\x1b[0;1;36mC\x1b[2;1Ha\x08b\x07")
        self.assertEqual(s.line(1)[:5], "\u2191\u2193\u2514>C")
        self.assertEqual(s.colour(s.cells[0][4][1]), s.palette[14])
        self.assertEqual((s.line(2)[:1], s.bells), ("b", 1))

    def test_brightness_follows_the_colours(self):
        s = Screen()
        s.feed(b"\x1b[1;1H\x1b[38;2;0;0;0mA")
        dark = s.brightness_all()
        s.feed(b"\x1b[1;1H\x1b[38;2;90;90;90mA")
        self.assertGreater(s.brightness_all(), dark)


def chunk(t_ns, data, cpu_ns=0):
    return pd.Chunk(t_ns, data, cpu_ns)


class FakeRun:
    """What find_fades and fade_stats look at in a run."""

    def __init__(self, chunks, keys=()):
        self.chunks = chunks
        self.keys = list(keys)
        self.t_eof = chunks[-1].t + 1_000_000 if chunks else None

        class Stats:
            last_cpu_ns = chunks[-1].cpu_ns if chunks else 0

        self.stats = Stats()


def fade_chunks(t0, levels, cpu_per_frame=100_000, split=False):
    """A glyph drawn in grey at each level, one frame per level. With split, each
    frame arrives in two reads 0.2 ms apart."""
    out = []
    for i, v in enumerate(levels):
        t = t0 + i * PERIOD_NS
        frame = b"\x1b[1;1H\x1b[38;2;%d;%d;%dmDuRG" % (v, v, v)
        if split:
            out.append(chunk(t, frame[:9], i * cpu_per_frame))
            out.append(chunk(t + 200_000, frame[9:], i * cpu_per_frame))
        else:
            out.append(chunk(t, frame, i * cpu_per_frame))
    return out


class Fades(unittest.TestCase):
    def test_bursts_join_the_pieces_of_one_frame(self):
        chunks = fade_chunks(0, [10, 20, 30], split=True)
        groups = pd.bursts(chunks, compare.BURST_GAP_NS)
        self.assertEqual([len(g) for g in groups], [2, 2, 2])

    def test_a_fade_in_with_silent_last_steps_is_64_steps(self):
        # 42 steps change a colour and are written; 22 more change nothing
        # and write nothing; then the program's next output.
        levels = [4 * (i + 1) for i in range(42)]
        chunks = [chunk(0, b"\x1b[1;1H\x1b[38;2;0;0;0mDuRG")]  # drawn while black
        chunks += fade_chunks(PERIOD_NS, levels, split=True)
        t_end = PERIOD_NS + 63 * PERIOD_NS + 300_000
        chunks.append(chunk(t_end, b"\x1b[?25h", 42 * 100_000))
        run = FakeRun(chunks)
        fades = compare.find_fades(run)
        self.assertEqual(len(fades), 1)
        st = compare.fade_stats(fades[0], run)
        self.assertEqual((st["kind"], st["frames"], st["steps"]), ("in", 42, 64))
        self.assertAlmostEqual(st["wall_s"], 64 / 70, delta=0.002)
        self.assertAlmostEqual(st["interval_mean_ms"], 1000 / 70, delta=0.01)
        self.assertEqual(st["late_frames"], 0)
        self.assertLess(st["cpu_pct"], 1.0)

    def test_fade_out_then_fade_in_are_two_fades(self):
        # The form at full brightness, then 63 steps down (the 64th finds
        # everything black and writes nothing).
        chunks = [chunk(0, b"\x1b[1;1H\x1b[38;2;255;255;255mDuRG")]
        chunks += fade_chunks(PERIOD_NS, [252 - 4 * i for i in range(63)])
        # Right after the 64th step: the cleared screen with the next picture
        # drawn in black, then its fade-in, then the end.
        t = 64 * PERIOD_NS + 300_000
        chunks.append(chunk(t, b"\x1b[2J\x1b[5;1H\x1b[38;2;0;0;0mlogo"))
        for i in range(63):
            v = 4 * (i + 1)
            chunks.append(chunk(t + (i + 1) * PERIOD_NS, b"\x1b[5;1H\x1b[38;2;%d;%d;%dmlogo" % (v, v, v)))
        chunks.append(chunk(t + 64 * PERIOD_NS + 300_000, b"\x1b[0m\x1b[?25h"))
        run = FakeRun(chunks)
        stats = [compare.fade_stats(f, run) for f in compare.find_fades(run)]
        self.assertEqual([(s["kind"], s["frames"], s["steps"]) for s in stats], [("out", 63, 64), ("in", 63, 64)])

    def test_the_echo_before_the_key_that_starts_a_fade_is_not_a_frame(self):
        # The last letter typed darkens a bright dot; 40 ms later Enter
        # starts the fade-out. The echo belongs to its own key.
        chunks = [chunk(0, b"\x1b[1;1H\x1b[38;2;255;255;255mDuRG\x1b[2;1H\x1b[38;2;85;255;255m."),
                  chunk(20_000_000, b"\x1b[2;1H\x1b[38;2;85;85;85mk")]
        t = 60_000_000
        chunks.append(chunk(t, b"\x1b[?25l"))
        # The cursor hide comes 2 ms before the first frame and joins its burst.
        chunks += fade_chunks(t + 2_000_000, [252 - 4 * i for i in range(63)])
        chunks.append(chunk(chunks[-1].t + PERIOD_NS + 300_000, b"\x1b[2J"))
        letter = pd.Key("type", b"k", 19_900_000, 1, 0)
        enter = pd.Key("finish", b"\r", 59_900_000, 2, 0)
        run = FakeRun(chunks, [letter, enter])
        stats = [compare.fade_stats(f, run) for f in compare.find_fades(run)]
        self.assertEqual([(s["kind"], s["frames"], s["steps"], s["late_frames"]) for s in stats],
                         [("out", 63, 64, 0)])

    def test_a_late_frame_shows_in_the_spread(self):
        levels = [4 * (i + 1) for i in range(20)]
        chunks = fade_chunks(0, levels)
        chunks[10] = chunk(chunks[10].t + PERIOD_NS, chunks[10].data)
        chunks.append(chunk(chunks[-1].t + 45 * PERIOD_NS, b"\x1b[?25h"))
        run = FakeRun(chunks)
        st = compare.fade_stats(compare.find_fades(run)[0], run)
        self.assertEqual(st["late_frames"], 1)
        self.assertGreater(st["interval_max_ms"], 25)

    def test_a_stall_in_the_middle_leaves_one_fade(self):
        # 100 ms without output halfway (a busy machine): later frames come
        # late; frames skipped meanwhile show as fewer frames, not as a new fade.
        chunks = [chunk(0, b"\x1b[1;1H\x1b[38;2;255;255;255mDuRG")]
        levels = [252 - 4 * i for i in range(63)]
        frames = fade_chunks(PERIOD_NS, levels)
        del frames[30:37]  # seven steps never written
        chunks += frames
        chunks.append(chunk(64 * PERIOD_NS + 300_000, b"\x1b[2J"))
        run = FakeRun(chunks)
        fades = compare.find_fades(run)
        self.assertEqual(len(fades), 1)
        st = compare.fade_stats(fades[0], run)
        self.assertEqual((st["frames"], st["steps"], st["late_frames"]), (56, 64, 1))

    def test_a_highlight_is_not_a_fade(self):
        chunks = [chunk(0, b"\x1b[1;1H\x1b[38;2;255;85;85mCourier"),
                  chunk(PERIOD_NS, b"\x1b[1;1H\x1b[38;2;255;255;255mCourier")]
        self.assertEqual(compare.find_fades(FakeRun(chunks)), [])


class Statistics(unittest.TestCase):
    def test_percentiles_interpolate_between_ranks(self):
        self.assertEqual(pd.percentile([3, 1, 2], 50), 2)
        self.assertAlmostEqual(pd.percentile([1, 2, 3, 4], 90), 3.7)
        self.assertIsNone(pd.percentile([], 50))

    def test_key_answer_and_reaction(self):
        class R:
            chunks = [chunk(5_000_000, b"ab"), chunk(6_000_000, b"c")]

        k = pd.Key("type", b"x", 4_000_000, 0, 0)
        k.end_chunk = 2
        self.assertEqual(k.bytes_written(R), 3)
        self.assertEqual(k.reaction_ns(R), 1_000_000)
        silent = pd.Key("esc", b"\x1b", 4_000_000, 2, 0)
        silent.t_exit = 4_500_000
        self.assertEqual(silent.reaction_ns(R), 500_000)


if __name__ == "__main__":
    unittest.main()
