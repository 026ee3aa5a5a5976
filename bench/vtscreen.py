"""A small VT/xterm screen model: enough of the escape-sequence grammar to
follow what a full-screen program draws, and to tell what a burst of output
changed (text, or only colours).

Handles UTF-8 text, CR, LF, BS, BEL, ESC 7/8, ESC ( x, OSC 4 and OSC 104 (the
palette; other OSC ignored), the Linux console's ESC ] P and ESC ] R, DCS
(ignored), and the CSI sequences CUP/HVP, CHA, HPA, VPA, CUU/CUD/CUF/CUB,
CNL/CPL, ED, EL, ECH, ICH/DCH (approximately), REP, SGR (16 colours, 256
colours, 24-bit) and DEC private modes (ignored). Colours 0-15 are kept as
palette entries (ints), so that setting the palette recolours the cells that
show them; colour() gives the RGB a cell shows. Writing in column 80 leaves a pending wrap, as a VT
terminal does. Unknown sequences are consumed whole and ignored.

With cp437 set it reads the bytes as a BBS terminal does: every byte is a
CP437 glyph but NUL, BEL, BS, HT, LF, CR and ESC.
"""

# xterm's default RGB for the 16 basic colours.
BASIC_RGB = [
    (0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0),
    (0, 0, 238), (205, 0, 205), (0, 205, 205), (229, 229, 229),
    (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
DEFAULT_FG = (229, 229, 229)
DEFAULT_BG = (0, 0, 0)

# CP437's glyphs at the control codes 1-31 (0 is a blank).
CP437_LOW = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
BBS_CONTROLS = (0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B)


def color256(n):
    if n < 16:
        return BASIC_RGB[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[(n // 6) % 6], steps[n % 6])
    v = 8 + (n - 232) * 10
    return (v, v, v)


class Screen:
    def __init__(self, rows=25, columns=80, cp437=False):
        self.cp437 = cp437
        self.rows = rows
        self.columns = columns
        blank = (" ", DEFAULT_FG, DEFAULT_BG)
        self.cells = [[blank] * columns for _ in range(rows)]
        self.row = 0
        self.col = 0
        self.pending_wrap = False
        self.fg = DEFAULT_FG
        self.bg = DEFAULT_BG
        self.bold = False
        self.reverse = False
        self.fg_index = None  # basic colour index, for bold brightening
        self.palette = list(BASIC_RGB)
        self._osc = b""
        self.saved = (0, 0)
        self.bells = 0
        self._state = "text"
        self._buf = b""
        self._utf8 = b""

    # -- queries -------------------------------------------------------------

    def text(self):
        return "\n".join("".join(c[0] for c in line) for line in self.cells)

    def line(self, row):
        """Row 1..rows as text."""
        return "".join(c[0] for c in self.cells[row - 1])

    def colour(self, c):
        """The RGB a cell's colour shows: a palette entry as the palette holds it."""
        return self.palette[c] if isinstance(c, int) else c

    def colours(self):
        """Every cell's glyph and the RGB of its background and, where it shows
        a glyph, its foreground: what the screen looks like."""
        out = []
        for line in self.cells:
            for ch, fg, bg in line:
                out.append((ch, self.colour(fg) if ch != " " else None, self.colour(bg)))
        return out

    def brightness_all(self):
        """Mean colour component over the screen, counting each cell's
        background and, where it shows a glyph, its foreground: what a fade
        moves."""
        total = 0
        for line in self.cells:
            for ch, fg, bg in line:
                bg = self.colour(bg)
                total += bg[0] + bg[1] + bg[2]
                if ch != " ":
                    fg = self.colour(fg)
                    total += fg[0] + fg[1] + fg[2]
        return total / (3.0 * self.rows * self.columns)

    # -- feeding -------------------------------------------------------------

    def feed(self, data):
        for b in data:
            st = self._state
            if st == "text":
                if b == 0x1B:
                    self._state = "esc"
                    self._utf8 = b""
                elif self.cp437:
                    if b in BBS_CONTROLS:
                        self._control(b)
                    else:
                        self._put(CP437_LOW[b] if b < 0x20 else bytes((b,)).decode("cp437"))
                elif b < 0x20 or b == 0x7F:
                    self._control(b)
                else:
                    self._text_byte(b)
            elif st == "esc":
                if b == 0x5B:  # [
                    self._state = "csi"
                    self._buf = b""
                elif b == 0x5D:  # ]
                    self._state = "osc"
                    self._osc = b""
                elif b in (0x28, 0x29, 0x2A, 0x2B, 0x23, 0x25, 0x20):  # charset and friends: one more byte
                    self._state = "esc1"
                elif b == 0x37:
                    self.saved = (self.row, self.col)
                    self._state = "text"
                elif b == 0x38:
                    self.row, self.col = self.saved
                    self.pending_wrap = False
                    self._state = "text"
                elif b in (0x50, 0x58, 0x5E, 0x5F):  # DCS, SOS, PM, APC: a string to ST
                    self._state = "string"
                else:
                    self._state = "text"
            elif st == "esc1":
                self._state = "text"
            elif st == "csi":
                if 0x40 <= b <= 0x7E:
                    self._csi(self._buf, chr(b))
                    self._state = "text"
                elif b == 0x1B:
                    self._state = "esc"
                else:
                    self._buf += bytes((b,))
            elif st == "osc":
                if self._osc == b"" and b == 0x50:  # the Linux console's ESC ] P n rrggbb
                    self._state = "linux_palette"
                elif self._osc == b"" and b == 0x52:  # its ESC ] R
                    self.palette = list(BASIC_RGB)
                    self._state = "text"
                elif b == 0x07:
                    self._osc_done()
                elif b == 0x1B:
                    self._state = "osc_esc"
                else:
                    self._osc += bytes((b,))
            elif st == "osc_esc":
                if b == 0x5C:
                    self._osc_done()
                else:
                    self._state = "osc"
            elif st == "linux_palette":
                self._osc += bytes((b,))
                if len(self._osc) == 7:
                    try:
                        n = int(self._osc[:1], 16)
                        v = int(self._osc[1:], 16)
                        self.palette[n] = (v >> 16, (v >> 8) & 255, v & 255)
                    except ValueError:
                        pass
                    self._state = "text"
            elif st == "string":
                if b == 0x07:
                    self._state = "text"
                elif b == 0x1B:
                    self._state = "string_esc"
            elif st == "string_esc":
                self._state = "text" if b == 0x5C else "string"

    def _osc_done(self):
        self._state = "text"
        text = self._osc.decode("latin-1")
        if text == "104":
            self.palette = list(BASIC_RGB)
            return
        if not text.startswith("4;"):
            return
        parts = text[2:].split(";")
        for i in range(0, len(parts) - 1, 2):
            try:
                n = int(parts[i])
                colour = parts[i + 1]
                if n < 16 and colour.startswith("rgb:"):
                    r, g, b = (int(x[:2], 16) for x in colour[4:].split("/"))
                    self.palette[n] = (r, g, b)
            except ValueError:
                pass

    def _control(self, b):
        if b == 0x0D:
            self.col = 0
            self.pending_wrap = False
        elif b == 0x0A or b == 0x0B or b == 0x0C:
            self._line_feed()
        elif b == 0x08:
            if self.col > 0:
                self.col -= 1
            self.pending_wrap = False
        elif b == 0x07:
            self.bells += 1
        elif b == 0x09:
            self.col = min(self.columns - 1, (self.col // 8 + 1) * 8)

    def _line_feed(self):
        self.pending_wrap = False
        if self.row == self.rows - 1:
            self.cells.pop(0)
            self.cells.append([(" ", self.fg, self.bg)] * self.columns)
        else:
            self.row += 1

    def _text_byte(self, b):
        if b < 0x80:
            self._put(chr(b))
            return
        self._utf8 += bytes((b,))
        lead = self._utf8[0]
        need = 2 if lead >= 0xC0 and lead < 0xE0 else 3 if lead < 0xF0 else 4
        if len(self._utf8) >= need:
            ch = self._utf8.decode("utf-8", "replace")
            self._utf8 = b""
            self._put(ch[0])

    def _put(self, ch):
        if self.pending_wrap:
            self.col = 0
            self._line_feed()
        fg, bg = (self.bg, self.fg) if self.reverse else (self.fg, self.bg)
        self.cells[self.row][self.col] = (ch, fg, bg)
        self._last = ch
        if self.col == self.columns - 1:
            self.pending_wrap = True
        else:
            self.col += 1

    def _blank(self, row, c0, c1):
        line = self.cells[row]
        for c in range(max(c0, 0), min(c1, self.columns)):
            line[c] = (" ", self.fg, self.bg)

    def _csi(self, buf, final):
        private = buf[:1] in (b"?", b">", b"<", b"=")
        if private:
            return  # modes and queries: nothing on the screen changes
        try:
            params = [int(p) if p else 0 for p in buf.decode("ascii").split(";")] if buf else []
        except ValueError:
            params = []

        def p(i, default):
            return params[i] if len(params) > i and params[i] else default

        if final in "Hf":
            self.row = min(max(p(0, 1), 1), self.rows) - 1
            self.col = min(max(p(1, 1), 1), self.columns) - 1
        elif final in "G`":
            self.col = min(max(p(0, 1), 1), self.columns) - 1
        elif final == "d":
            self.row = min(max(p(0, 1), 1), self.rows) - 1
        elif final == "A":
            self.row = max(self.row - p(0, 1), 0)
        elif final == "B" or final == "e":
            self.row = min(self.row + p(0, 1), self.rows - 1)
        elif final == "C" or final == "a":
            self.col = min(self.col + p(0, 1), self.columns - 1)
        elif final == "D":
            self.col = max(self.col - p(0, 1), 0)
        elif final == "E":
            self.row = min(self.row + p(0, 1), self.rows - 1)
            self.col = 0
        elif final == "F":
            self.row = max(self.row - p(0, 1), 0)
            self.col = 0
        elif final == "J":
            mode = p(0, 0)
            if mode == 0:
                self._blank(self.row, self.col, self.columns)
                for r in range(self.row + 1, self.rows):
                    self._blank(r, 0, self.columns)
            elif mode == 1:
                for r in range(0, self.row):
                    self._blank(r, 0, self.columns)
                self._blank(self.row, 0, self.col + 1)
            else:
                for r in range(self.rows):
                    self._blank(r, 0, self.columns)
        elif final == "K":
            mode = p(0, 0)
            if mode == 0:
                self._blank(self.row, self.col, self.columns)
            elif mode == 1:
                self._blank(self.row, 0, self.col + 1)
            else:
                self._blank(self.row, 0, self.columns)
        elif final == "X":
            self._blank(self.row, self.col, self.col + p(0, 1))
        elif final == "P":
            n = p(0, 1)
            line = self.cells[self.row]
            del line[self.col:self.col + n]
            line.extend([(" ", self.fg, self.bg)] * (self.columns - len(line)))
        elif final == "@":
            n = p(0, 1)
            line = self.cells[self.row]
            for _ in range(n):
                line.insert(self.col, (" ", self.fg, self.bg))
            del line[self.columns:]
        elif final == "b":
            last = getattr(self, "_last", " ")
            for _ in range(p(0, 1)):
                self._put(last)
        elif final == "m":
            self._sgr(params or [0])
        elif final == "s":
            self.saved = (self.row, self.col)
        elif final == "u":
            self.row, self.col = self.saved
        if final != "m" and final != "b":
            self.pending_wrap = False

    def _sgr(self, params):
        i = 0
        while i < len(params):
            v = params[i]
            if v == 0:
                self.fg, self.bg, self.bold, self.reverse, self.fg_index = DEFAULT_FG, DEFAULT_BG, False, False, None
            elif v == 1:
                self.bold = True
                if self.fg_index is not None and self.fg_index < 8:
                    self.fg = self.fg_index + 8
            elif v == 22:
                self.bold = False
                if self.fg_index is not None and self.fg_index < 8:
                    self.fg = self.fg_index
            elif v == 7:
                self.reverse = True
            elif v == 27:
                self.reverse = False
            elif 30 <= v <= 37:
                self.fg_index = v - 30
                self.fg = v - 30 + (8 if self.bold else 0)
            elif v == 39:
                self.fg, self.fg_index = DEFAULT_FG, None
            elif 40 <= v <= 47:
                self.bg = v - 40
            elif v == 49:
                self.bg = DEFAULT_BG
            elif 90 <= v <= 97:
                self.fg, self.fg_index = v - 90 + 8, None
            elif 100 <= v <= 107:
                self.bg = v - 100 + 8
            elif v in (38, 48) and i + 1 < len(params):
                if params[i + 1] == 5 and i + 2 < len(params):
                    rgb = params[i + 2] if params[i + 2] < 16 else color256(params[i + 2])
                    i += 2
                elif params[i + 1] == 2 and i + 4 < len(params):
                    rgb = tuple(params[i + 2:i + 5])
                    i += 4
                else:
                    rgb = None
                    i += 1
                if rgb is not None:
                    if v == 38:
                        self.fg, self.fg_index = rgb, None
                    else:
                        self.bg = rgb
            i += 1
