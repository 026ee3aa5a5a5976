#pragma once
// The display side of a terminal: turns the virtual screen into the bytes
// that make a VT-style terminal show it at its top left. It keeps what the
// terminal shows, so each call sends only the cells that changed: runs of
// equal colour share one SGR, the cursor is moved only where a run does not
// continue, and everything goes into one caller-provided buffer for one
// write(). Pure: no I/O.
//
// Colours come from the colour table as the text mode shows them (console
// colour c through Screen.dac[ConsoleColorDacIndex[c]]), the 6-bit components
// widened to 8 bits. How they reach the terminal is the colour method:
// - Palette: cells in the terminal's colours 0-15 (SGR 30-37 and 40-47, and
//   90-97 or bold for 8-15, as the family below takes them),
//   whose palette entries are set to the table's colours (OSC 4, or the
//   Linux console's ESC ] P); a fade step sends only the entries that
//   changed and touches no cell, as the VGA did.
// - Truecolor: every cell in 24-bit SGR, so every fade step redraws the cells
//   whose colour changed.
// - Xterm256: the nearest of the 256 xterm colours.
// - Ansi16: the nearest of the sixteen text mode colours, as the 8 ANSI
//   colours with bold for the bright ones (what BBS terminals take).
// Blink is SGR 5, a new bell is BEL. Where the terminal knows synchronized
// output (mode 2026), a frame that changes more than a few cells is drawn
// inside it, so the terminal never shows half of it.
//
// How the SGR and the glyphs are written depends on the terminal's family:
// - Xterm (xterm, tmux, the Linux console, browser terminals, ...): the
//   bright palette colours are SGR 90-97, the 16 colours set and clear bold
//   with 1 and 22, blink goes off with 25. The control codes 1-31 are
//   controls there, so in CP437 their glyphs go out as look-alikes.
// - Bbs (ANSI-BBS terminals): intensity and blink as BBS programs send
//   them, SGR 1 and 5 beside 30-37 and 40-47, and where either must go off,
//   SGR 0 and then everything that stays. Never 90-97 or 100-107 (not in
//   every such terminal's table, and one takes 91-97 as colour and bold
//   together), never 22 or 25 (not in ANSI.SYS's table). Bold shows
//   foreground n as palette entry n + 8, so the palette method's entries are
//   those of the xterm family; blink selects no entry, since the program
//   never turns the terminal's bright backgrounds (iCE colours) on. Such a
//   terminal's only controls are NUL, BEL, BS, HT, LF, CR and ESC: in CP437
//   every other glyph goes out as its own byte (24 and 25, the arrows, as
//   0x18 and 0x19), those seven (and 127) as look-alikes.
#include <cstddef>
#include <cstdint>

#include "console/console.h"

enum class ColorMethod : uint8_t { Palette, Truecolor, Xterm256, Ansi16 };

enum class TerminalFamily : uint8_t { Xterm, Bbs };

struct VtOptions {
  ColorMethod color = ColorMethod::Truecolor;
  TerminalFamily family = TerminalFamily::Xterm;  // how the SGR and the control-range glyphs are written
  bool linux_palette = false;  // palette entries set as the Linux console takes them (ESC ] P n rrggbb)
  bool synchronized = false;   // the terminal knows synchronized output (mode 2026)
  bool cp437 = false;          // glyphs go out as raw CP437 bytes; otherwise as UTF-8
};

// One cell as the terminal shows it. Colours are 0xRRGGBB; 0x1000000 plus an
// xterm colour number (256 colours); 0x2000000 plus a terminal palette entry
// 0-15 (palette); 0x4000000 plus an ANSI colour 0-15, 8-15 in bold (16 colours).
struct VtCell {
  uint32_t fg;
  uint32_t bg;
  uint8_t ch;     // CP437; every blank (0, 32, 255) is drawn as 32
  uint8_t blink;
  uint8_t known;  // 0: unknown, drawn at the next render whatever it holds
};

// What the terminal shows now, as far as the renderer has told it.
struct VtState {
  bool valid = false;  // false: nothing is known; the next render clears and draws everything
  VtCell cells[ScreenRows][ScreenColumns] = {};
  bool pen_known = false;  // the SGR state below is what the terminal has
  uint32_t pen_fg = 0, pen_bg = 0;
  uint8_t pen_blink = 0;
  bool cursor_known = false;  // the terminal's cursor is at cursor_column, cursor_row
  int cursor_column = 1, cursor_row = 1;
  int cursor_shown = -1;  // 1 shown, 0 hidden, -1 unknown
  uint32_t bells = 0;     // Screen.bells already sounded
  // Palette method: the terminal's palette entries 0-15 (0xRRGGBB), and
  // which of them are known to hold that colour (bit n for entry n).
  uint32_t palette[16] = {};
  uint16_t palette_known = 0;
};

// Room for the largest frame: every cell with its own position and colours.
constexpr size_t VtFrameBytes = 128 * 1024;

// Appends to out (capacity cap, at least 256) what brings the terminal from
// state to the virtual screen s, with the cursor at s's cursor and shown when
// cursor_visible, else hidden; state then describes the result. Returns the
// number of bytes. Should cap be too small for all changes, the cells left
// over stay unknown to state and a further call sends them.
size_t VtRender(const VirtualScreen& s, bool cursor_visible, VtState& state, const VtOptions& options, char* out,
                size_t cap);

// True when state shows all of s (nothing left over for another call).
bool VtComplete(const VirtualScreen& s, const VtState& state, const VtOptions& options);

// The notice shown while the terminal is smaller than the screen: clears it
// and says the size needed and the size now. state becomes invalid, so the
// next VtRender draws everything again.
size_t VtRenderNotice(int columns, int rows, VtState& state, char* out, size_t cap);

// Attributes reset and the cursor shown: what a terminal is given back with.
constexpr char VtRestoreSequence[] = "\x1b[0m\x1b[?25h";
// The terminal's own palette back, after the palette method changed it:
// OSC 104 resets every entry; the Linux console takes ESC ] R.
constexpr char VtPaletteResetSequence[] = "\x1b]104\x1b\\";
constexpr char VtLinuxPaletteResetSequence[] = "\x1b]R";

// The terminal palette entry (ANSI colour number) that shows console colour
// c: the console's order is blue, green, red from bit 0; ANSI's is red,
// green, blue.
constexpr int VtAnsiColour(int c) { return (c & 10) | ((c & 1) << 2) | ((c & 4) >> 2); }

// The xterm colour (16-255) nearest to an RGB colour.
int VtNearest256(uint8_t r, uint8_t g, uint8_t b);
// A 6-bit colour-table component as 8 bits (0 -> 0, 21 -> 85, 42 -> 170, 63 -> 255).
inline uint8_t VtWiden(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
