#include "backends/vt/vtrender.h"

#include <cstdio>
#include <cstring>

#include "console/cp437.h"
#include "console/dac.h"

namespace {

constexpr uint32_t Indexed = 0x1000000;  // a colour given as an xterm colour number
constexpr uint32_t PaletteEntry = 0x2000000;  // a colour given as a terminal palette entry 0-15
constexpr uint32_t AnsiBold = 0x4000000;      // an ANSI colour 0-15, the bright ones in bold

static_assert(VtAnsiColour(1) == 4 && VtAnsiColour(4) == 1 && VtAnsiColour(6) == 3 && VtAnsiColour(14) == 11,
              "console blue is ANSI blue (4), console brown is ANSI yellow (3)");

// Room one changed cell may need (position, SGR with two colours, glyph),
// and room kept for the end of a frame (bell, cursor position and mode).
constexpr size_t CellRoom = 72;
constexpr size_t TrailerRoom = 56;
// Room one palette entry may need (";15;rgb:ff/ff/ff" or ESC ] P f ffffff).
constexpr size_t PaletteEntryRoom = 20;

// Hiding the cursor while a frame draws keeps it from flickering across the
// screen; for a few cells (a typed character) it is not worth the bytes.
constexpr int HideCursorAbove = 16;

// A CP437 terminal of the xterm family takes bytes 32-126 and 128-255 as
// glyphs but the control codes as controls, so their glyphs go out as a
// look-alike.
constexpr uint8_t RawStandIn(uint8_t ch) {
  constexpr uint8_t table[32] = {
      ' ', 'o', 'o', '*', '*', '*', '*', 249, 219, 'o', 219, 'o', 'o', '*', '*', '*',
      '>', '<', '|', '!', '|', 'S', 220, '|', '^', 'v', '>', '<', 192, '-', '^', 'v',
  };
  if (ch < 32) return table[ch];
  if (ch == 127) return '^';
  return ch;
}

// A BBS terminal's only control codes: NUL, BEL, BS, HT, LF, CR and ESC.
// Every other byte is a glyph there.
constexpr bool BbsControl(uint8_t ch) {
  return ch == 0 || ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13 || ch == 27;
}

constexpr uint8_t BbsByte(uint8_t ch) { return BbsControl(ch) || ch == 127 ? RawStandIn(ch) : ch; }

static_assert(BbsByte(24) == 24 && BbsByte(25) == 25 && BbsByte(1) == 1 && BbsByte(31) == 31 && BbsByte(192) == 192,
              "the arrows and the other control-range glyphs go to a BBS terminal as their own bytes");
static_assert(!BbsControl(BbsByte(7)) && !BbsControl(BbsByte(8)) && !BbsControl(BbsByte(9)) &&
                  !BbsControl(BbsByte(10)) && !BbsControl(BbsByte(13)) && !BbsControl(BbsByte(27)),
              "a glyph whose byte is one of its controls goes as a look-alike that is none");

bool Blank(uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

struct Out {
  char* p;
  size_t n;
  size_t cap;
  void Put(char c) {
    if (n < cap) p[n++] = c;
  }
  void Puts(const char* s) {
    while (*s != '\0') Put(*s++);
  }
  void Num(unsigned v) {
    char digits[12];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k > 0) Put(digits[--k]);
  }
  void Hex2(unsigned v) {
    const char* digits = "0123456789abcdef";
    Put(digits[(v >> 4) & 15]);
    Put(digits[v & 15]);
  }
  // A colour as the xterm family takes it; on a BBS terminal (bbs) a
  // palette entry or ANSI colour as 30-37 or 40-47 alone, its intensity
  // being SGR 1, set apart (SetPenBbs).
  void Colour(uint32_t c, bool foreground, bool bbs = false) {
    if (c & (PaletteEntry | AnsiBold)) {
      unsigned n = c & 15;
      if (bbs) {
        Num((foreground ? 30 : 40) + (n & 7));
        return;
      }
      if (c & AnsiBold) {
        // Bold only matters for a foreground: backgrounds are 0-7.
        if (foreground) Puts(n >= 8 ? "1;" : "22;");
        n &= 7;
      }
      Num((foreground ? (n >= 8 ? 90 - 8 : 30) : 40) + n);
      return;
    }
    Puts(foreground ? "38;" : "48;");
    if (c & Indexed) {
      Puts("5;");
      Num(c & 0xFF);
    } else {
      Puts("2;");
      Num((c >> 16) & 0xFF);
      Put(';');
      Num((c >> 8) & 0xFF);
      Put(';');
      Num(c & 0xFF);
    }
  }
};

int Digits(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

// The cell the virtual screen wants.
struct Want {
  uint32_t fg, bg;
  uint8_t ch, blink;
  bool blank;
};

// Filled in place, not returned: returned by value, a Want was packed into
// registers through byte stores and a wider load (a store-forwarding stall)
// that made each scan of the screen several times slower.
void WantOf(const Cell& c, const uint32_t palette[16], Want& w) {
  w.blank = Blank(c.ch);
  w.ch = w.blank ? 32 : c.ch;
  w.fg = palette[c.attr & 15];
  w.bg = palette[(c.attr >> 4) & 7];
  w.blink = static_cast<uint8_t>(c.attr >> 7);
}

// A blank shows only its background: its foreground and blink do not matter.
bool Shows(const VtCell& have, const Want& w) {
  if (!have.known || have.ch != w.ch || have.bg != w.bg) return false;
  return w.blank || (have.fg == w.fg && have.blink == w.blink);
}

bool Shows(const VtCell& have, const Cell& c, const uint32_t palette[16]) {
  Want w;
  WantOf(c, palette, w);
  return Shows(have, w);
}

// The sixteen colours of VGA text mode as the colour table holds them at the
// start, 6 bits a component: what the 16-colour method picks from.
constexpr uint8_t TextModeColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// The console colour of text mode nearest to a colour-table entry, among
// the first count.
int NearestTextModeColour(const uint8_t* e, int count) {
  int best = 0, best_distance = 1 << 30;
  for (int c = 0; c < count; ++c) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += ((e[k] & 63) - TextModeColours[c][k]) * ((e[k] & 63) - TextModeColours[c][k]);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

// The colour of console colour c as 0xRRGGBB.
uint32_t Rgb(const VirtualScreen& s, int c) {
  const uint8_t* e = s.dac[ConsoleColorDacIndex[c]];
  return (uint32_t{VtWiden(e[0] & 63)} << 16) | (uint32_t{VtWiden(e[1] & 63)} << 8) | VtWiden(e[2] & 63);
}

// What each console colour is sent as.
void MakePalette(const VirtualScreen& s, const VtOptions& o, uint32_t palette[16]) {
  for (int c = 0; c < 16; ++c) {
    uint32_t rgb = Rgb(s, c);
    switch (o.color) {
      case ColorMethod::Palette: palette[c] = PaletteEntry | static_cast<uint32_t>(VtAnsiColour(c)); break;
      case ColorMethod::Truecolor: palette[c] = rgb; break;
      case ColorMethod::Xterm256:
        palette[c] = Indexed | static_cast<uint32_t>(VtNearest256(static_cast<uint8_t>(rgb >> 16),
                                                                 static_cast<uint8_t>(rgb >> 8),
                                                                 static_cast<uint8_t>(rgb)));
        break;
      case ColorMethod::Ansi16:
        // Colours 0-7 are backgrounds too, and a background cannot be bright.
        palette[c] = AnsiBold | static_cast<uint32_t>(VtAnsiColour(
                                    NearestTextModeColour(s.dac[ConsoleColorDacIndex[c]], c < 8 ? 8 : 16)));
        break;
    }
  }
}

// Palette method: the terminal palette entries in use (bit n for entry n),
// and the colour each should hold. In use are those the screen's cells show
// and those the terminal shows now: until a frame has redrawn its cells, the
// old ones still show, in the colours of this frame (a fade-out's last step
// that came with the next screen still ends in black).
uint16_t EntriesInUse(const VirtualScreen& s, const VtState& st, const VtOptions& o, uint32_t wanted[16]) {
  if (o.color != ColorMethod::Palette) return 0;
  bool used[16] = {};
  for (const auto& row : s.cells) {
    for (const Cell& c : row) {
      used[(c.attr >> 4) & 7] = true;
      if (!Blank(c.ch)) used[c.attr & 15] = true;
    }
  }
  uint16_t mask = 0;
  for (int c = 0; c < 16; ++c) {
    wanted[VtAnsiColour(c)] = Rgb(s, c);
    if (used[c]) mask = static_cast<uint16_t>(mask | (1u << VtAnsiColour(c)));
  }
  if (!st.valid) return mask;
  for (const auto& row : st.cells) {
    for (const VtCell& c : row) {
      if (c.known == 0) continue;
      if (c.bg & PaletteEntry) mask = static_cast<uint16_t>(mask | (1u << (c.bg & 15)));
      if (c.ch != 32 && (c.fg & PaletteEntry)) mask = static_cast<uint16_t>(mask | (1u << (c.fg & 15)));
    }
  }
  return mask;
}

// The entries in use that the terminal does not hold as wanted.
uint16_t StalePaletteEntries(const VtState& st, uint16_t in_use, const uint32_t wanted[16]) {
  uint16_t stale = 0;
  for (int n = 0; n < 16; ++n) {
    bool holds = (st.palette_known >> n & 1) != 0 && st.palette[n] == wanted[n];
    if ((in_use >> n & 1) != 0 && !holds) stale = static_cast<uint16_t>(stale | (1u << n));
  }
  return stale;
}

// Sets the stale entries, as many as there is room for: one OSC 4 for all
// of them, or one ESC ] P each on the Linux console.
void SetPaletteEntries(VtState& st, Out& o, uint16_t stale, const uint32_t wanted[16], const VtOptions& opt) {
  bool open = false;
  for (int n = 0; n < 16; ++n) {
    if ((stale >> n & 1) == 0) continue;
    if (o.n + PaletteEntryRoom + 2 + CellRoom + TrailerRoom > o.cap) break;
    uint32_t rgb = wanted[n];
    if (opt.linux_palette) {
      o.Puts("\x1b]P");
      o.Put("0123456789abcdef"[n]);
    } else {
      o.Puts(open ? ";" : "\x1b]4;");
      open = true;
      o.Num(static_cast<unsigned>(n));
      o.Puts(";rgb:");
    }
    o.Hex2(rgb >> 16);
    if (!opt.linux_palette) o.Put('/');
    o.Hex2(rgb >> 8);
    if (!opt.linux_palette) o.Put('/');
    o.Hex2(rgb);
    st.palette[n] = rgb;
    st.palette_known = static_cast<uint16_t>(st.palette_known | (1u << n));
  }
  if (open) o.Puts("\x1b\\");
}

// Moves the terminal's cursor to (column, row), 1-based, by the shortest of
// the sequences that get there.
void MoveTo(VtState& st, Out& o, int column, int row) {
  if (st.cursor_known && st.cursor_row == row && st.cursor_column == column) return;
  enum { Cup, Cha, Cuf, Cr, CrLf } how = Cup;
  int cost = 3 + Digits(row) + (column > 1 ? 1 + Digits(column) : 0);
  if (st.cursor_known && st.cursor_row == row) {
    if (column == 1) {
      how = Cr;
      cost = 1;
    } else {
      int cha = 3 + Digits(column);
      how = Cha;
      cost = cha;
      int ahead = column - st.cursor_column;
      if (ahead > 0) {
        int cuf = 3 + (ahead > 1 ? Digits(ahead) : 0);
        if (cuf < cost) {
          how = Cuf;
          cost = cuf;
        }
      }
    }
  } else if (st.cursor_known && row == st.cursor_row + 1 && column == 1) {
    how = CrLf;  // raw mode: LF only goes down, CR goes to column 1
  }
  switch (how) {
    case Cr: o.Put('\r'); break;
    case CrLf: o.Puts("\r\n"); break;
    case Cha:
      o.Puts("\x1b[");
      o.Num(static_cast<unsigned>(column));
      o.Put('G');
      break;
    case Cuf:
      o.Puts("\x1b[");
      if (column - st.cursor_column > 1) o.Num(static_cast<unsigned>(column - st.cursor_column));
      o.Put('C');
      break;
    case Cup:
      o.Puts("\x1b[");
      if (row > 1 || column > 1) o.Num(static_cast<unsigned>(row));
      if (column > 1) {
        o.Put(';');
        o.Num(static_cast<unsigned>(column));
      }
      o.Put('H');
      break;
  }
  st.cursor_known = true;
  st.cursor_row = row;
  st.cursor_column = column;
}

// Sets the pen for a cell; for a blank only its background matters. The
// xterm family: SGR 5 and 25, and the colours as Colour writes them.
void SetPenXterm(VtState& st, Out& o, const Want& w) {
  if (!st.pen_known) {
    o.Puts("\x1b[0;");
    if (w.blink && !w.blank) o.Puts("5;");
    o.Colour(w.fg, true);
    o.Put(';');
    o.Colour(w.bg, false);
    o.Put('m');
    st.pen_known = true;
    st.pen_fg = w.fg;
    st.pen_bg = w.bg;
    st.pen_blink = w.blank ? 0 : w.blink;
    return;
  }
  bool blink = !w.blank && st.pen_blink != w.blink;
  bool fg = !w.blank && st.pen_fg != w.fg;
  bool bg = st.pen_bg != w.bg;
  if (!blink && !fg && !bg) return;
  o.Puts("\x1b[");
  bool first = true;
  if (blink) {
    o.Puts(w.blink ? "5" : "25");
    first = false;
    st.pen_blink = w.blink;
  }
  if (fg) {
    if (!first) o.Put(';');
    o.Colour(w.fg, true);
    first = false;
    st.pen_fg = w.fg;
  }
  if (bg) {
    if (!first) o.Put(';');
    o.Colour(w.bg, false);
    st.pen_bg = w.bg;
  }
  o.Put('m');
}

// A palette entry or ANSI colour 8-15: SGR 1 on a BBS terminal.
bool Intense(uint32_t c) { return (c & (PaletteEntry | AnsiBold)) != 0 && (c & 8) != 0; }

// The colour as 30-37 or 40-47 gives it, without its intensity.
uint32_t SgrColour(uint32_t c) { return (c & (PaletteEntry | AnsiBold)) != 0 ? c & ~uint32_t{8} : c; }

// The pen of a BBS terminal: SGR 1 (intensity) and 5 beside 30-37 and
// 40-47, which leave both as they are; where either must go off, SGR 0 and
// then everything that stays, colours included.
void SetPenBbs(VtState& st, Out& o, const Want& w) {
  // A blank shows its background only: it keeps the pen's foreground and blink.
  bool keep = w.blank && st.pen_known;
  uint32_t fg = keep ? st.pen_fg : w.fg;
  uint8_t blink = keep ? st.pen_blink : w.blank ? 0 : w.blink;
  bool reset = !st.pen_known || (Intense(st.pen_fg) && !Intense(fg)) || (st.pen_blink && !blink);
  if (!reset && fg == st.pen_fg && w.bg == st.pen_bg && blink == st.pen_blink) return;
  o.Puts("\x1b[");
  bool first = true;
  auto separate = [&] {
    if (!first) o.Put(';');
    first = false;
  };
  if (reset) {
    separate();
    o.Put('0');
  }
  if (blink && (reset || !st.pen_blink)) {
    separate();
    o.Put('5');
  }
  if (Intense(fg) && (reset || !Intense(st.pen_fg))) {
    separate();
    o.Put('1');
  }
  if (reset || SgrColour(fg) != SgrColour(st.pen_fg)) {
    separate();
    o.Colour(fg, true, true);
  }
  if (reset || w.bg != st.pen_bg) {
    separate();
    o.Colour(w.bg, false, true);
  }
  o.Put('m');
  st.pen_known = true;
  st.pen_fg = fg;
  st.pen_bg = w.bg;
  st.pen_blink = blink;
}

void SetPen(VtState& st, Out& o, const Want& w, const VtOptions& opt) {
  if (opt.family == TerminalFamily::Bbs) {
    SetPenBbs(st, o, w);
  } else {
    SetPenXterm(st, o, w);
  }
}

void PutGlyph(Out& o, uint8_t ch, const VtOptions& opt) {
  if (opt.cp437) {
    o.Put(static_cast<char>(opt.family == TerminalFamily::Bbs ? BbsByte(ch) : RawStandIn(ch)));
    return;
  }
  char utf8[4];
  int n = EncodeUtf8(Cp437ToUnicode[ch], utf8);
  for (int i = 0; i < n; ++i) o.Put(utf8[i]);
}

void Invalidate(VtState& st) {
  for (auto& row : st.cells) {
    for (VtCell& c : row) c.known = 0;
  }
  st.pen_known = false;
  st.cursor_known = false;
  st.cursor_shown = -1;
  st.palette_known = 0;
}

// The cells the terminal does not show as the screen has them.
int CountChanged(const VirtualScreen& s, const VtState& st, const uint32_t palette[16]) {
  int changed = 0;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      if (!Shows(st.cells[r][c], s.cells[r][c], palette)) ++changed;
    }
  }
  return changed;
}

// The background most blanks of the screen have: the clear that starts a
// full redraw erases in it, so those blanks need not be drawn.
void MostCommonBlank(const VirtualScreen& s, const uint32_t palette[16], Want& blank) {
  int count[8] = {};
  for (const auto& row : s.cells) {
    for (const Cell& c : row) {
      if (Blank(c.ch)) ++count[(c.attr >> 4) & 7];
    }
  }
  int best = 0;
  for (int b = 1; b < 8; ++b) {
    if (count[b] > count[best]) best = b;
  }
  WantOf(Cell{' ', static_cast<uint8_t>(best << 4 | 7)}, palette, blank);
}

}  // namespace

namespace {

// Nothing is known of the terminal: reset its attributes and clear it (the
// parts beyond 80x25 too) in the background most blanks have, so that only
// the other cells need drawing.
void ClearAll(const VirtualScreen& s, const uint32_t palette[16], VtState& st, Out& o, const VtOptions& opt) {
  Want blank;
  MostCommonBlank(s, palette, blank);
  SetPen(st, o, blank, opt);
  o.Puts("\x1b[2J");
  for (auto& row : st.cells) {
    for (VtCell& c : row) c = VtCell{st.pen_fg, st.pen_bg, 32, 0, 1};
  }
  st.valid = true;
}

// Draws the cells the terminal does not show yet, in reading order, while
// there is room in the output (the rest waits for the next call).
void DrawChangedCells(const VirtualScreen& s, const uint32_t palette[16], VtState& st, Out& o, const VtOptions& opt) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      Want w;
      WantOf(s.cells[r][c], palette, w);
      VtCell& have = st.cells[r][c];
      if (Shows(have, w)) continue;
      if (o.n + CellRoom + TrailerRoom > o.cap) return;  // out of room
      MoveTo(st, o, c + 1, r + 1);
      SetPen(st, o, w, opt);
      PutGlyph(o, w.ch, opt);
      have.ch = w.ch;
      have.fg = st.pen_fg;
      have.bg = st.pen_bg;
      have.blink = st.pen_blink;
      have.known = 1;
      // The terminal holds a pending wrap after the last column instead of
      // wrapping: the next glyph there always follows an explicit move.
      if (c + 1 == ScreenColumns) {
        st.cursor_known = false;
      } else {
        ++st.cursor_column;
      }
    }
  }
}

// New bells, and the cursor where the screen has it (or hidden).
void FinishFrame(const VirtualScreen& s, bool cursor_visible, VtState& st, Out& o) {
  if (s.bells != st.bells) {
    o.Put('\a');
    st.bells = s.bells;
  }
  if (cursor_visible) {
    MoveTo(st, o, s.column, s.row);
    if (st.cursor_shown != 1) {
      o.Puts("\x1b[?25h");
      st.cursor_shown = 1;
    }
  } else if (st.cursor_shown != 0) {
    o.Puts("\x1b[?25l");
    st.cursor_shown = 0;
  }
}

}  // namespace

size_t VtRender(const VirtualScreen& s, bool cursor_visible, VtState& st, const VtOptions& opt, char* out,
                size_t cap) {
  Out o{out, 0, cap};
  uint32_t palette[16];
  MakePalette(s, opt, palette);
  bool full = !st.valid;
  if (full) Invalidate(st);
  uint32_t wanted[16] = {};
  uint16_t stale = StalePaletteEntries(st, EntriesInUse(s, st, opt, wanted), wanted);
  int changed = full ? ScreenRows * ScreenColumns : CountChanged(s, st, palette);
  bool synchronized = opt.synchronized && changed > HideCursorAbove;
  if (synchronized) o.Puts("\x1b[?2026h");
  SetPaletteEntries(st, o, stale, wanted, opt);
  if (full) {
    ClearAll(s, palette, st, o, opt);
    changed = CountChanged(s, st, palette);
  }
  if (changed > HideCursorAbove && st.cursor_shown != 0) {
    o.Puts("\x1b[?25l");
    st.cursor_shown = 0;
  }
  if (changed > 0) DrawChangedCells(s, palette, st, o, opt);
  FinishFrame(s, cursor_visible, st, o);
  if (synchronized) o.Puts("\x1b[?2026l");
  return o.n;
}

bool VtComplete(const VirtualScreen& s, const VtState& st, const VtOptions& opt) {
  if (!st.valid) return false;
  uint32_t palette[16];
  MakePalette(s, opt, palette);
  uint32_t wanted[16] = {};
  if (StalePaletteEntries(st, EntriesInUse(s, st, opt, wanted), wanted) != 0) return false;
  return CountChanged(s, st, palette) == 0;
}

size_t VtRenderNotice(int columns, int rows, VtState& st, char* out, size_t cap) {
  char text[160];
  int n = std::snprintf(text, sizeof text,
                        "\x1b[0m\x1b[H\x1b[2J\x1b[?25h"
                        "The window is %dx%d; make it %dx%d to go on.",
                        columns, rows, ScreenColumns, ScreenRows);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
  if (len > cap) len = cap;
  std::memcpy(out, text, len);
  st.valid = false;
  return len;
}

int VtNearest256(uint8_t r, uint8_t g, uint8_t b) {
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  auto cube_value = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int ri = level(r), gi = level(g), bi = level(b);
  auto sq = [](int d) { return d * d; };
  int cube_distance = sq(r - cube_value(ri)) + sq(g - cube_value(gi)) + sq(b - cube_value(bi));
  int average = (r + g + b) / 3;
  int grey = average < 8 ? 0 : average > 238 ? 23 : (average - 3) / 10;
  int grey_value = 8 + 10 * grey;
  int grey_distance = sq(r - grey_value) + sq(g - grey_value) + sq(b - grey_value);
  if (grey_distance < cube_distance) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}
