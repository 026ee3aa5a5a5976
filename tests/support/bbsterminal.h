#pragma once
// A model of the BBS terminal callers use, written from its published
// behaviour (the manual's control codes, SGR table, wrapping and replies),
// as an oracle for what the program sends to the BBS family beside libvterm,
// which is an xterm-like terminal. What it knows:
// - CP437 on a grid of cells (80x25 unless made otherwise). Its only control
//   codes are NUL (nothing), BEL (a bell), BS (one column left, not past the
//   first), HT (the next multiple of 8 columns), LF (a row down; on the last
//   row the screen scrolls), CR (the first column) and ESC; every other byte,
//   1-31 and 127 among them, is a glyph.
// - Wrapping is immediate: writing the last column moves the cursor to the
//   next row's start at once (scrolling on the last row). With autowrap off
//   (CSI ? 7 l; CSI ? 7 h turns it on) the cursor stays in the last column.
// - SGR (CSI ... m): 0 resets (light grey on black, bold and blink off), 1
//   bold, 5 blink, 30-37 the foreground colour with bold as it was, 40-47 the
//   background, 91-97 the foreground colour and bold together. No other
//   parameter is in its table (90, 22, 25, 100-107, 38, ...): it changes
//   nothing and is kept in unlisted_sgr.
// - A cell's foreground shows palette entry colour + 8 when bold, colour
//   otherwise; its background entry 0-7. Blink makes a cell blink and selects
//   no other colour (its bright backgrounds are off: nothing turns them on).
// - The palette: 16 entries in ANSI order, at first the text mode's sixteen
//   colours. OSC 4 ; n ; rgb:rr/gg/bb [; n ; rgb:...] ST (or BEL) sets
//   entries, OSC 104 ST sets them all back.
// - The cursor: CUP (H, f), CHA (G), CUU, CUD, CUF, CUB (A B C D), ED (J),
//   EL (K) erasing in the current colours, CSI ? 25 h / l showing and
//   hiding it. Other sequences and strings are consumed and change nothing.
// - Replies, when it answers at all: DSR 5 (CSI 0 n), DSR 6 (CSI row ; col
//   R) and DA1 (CSI = 67;84;101;114;109;1;324 c, "CTerm" and its revision).
//   Nothing to anything else.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class BbsTerminal {
 public:
  struct Cell {
    uint8_t ch = ' ';
    uint8_t fg = 7;  // the colour 30-37 gave, 0-7
    uint8_t bg = 0;  // 0-7
    bool bold = false;
    bool blink = false;
  };

  // The text mode's sixteen colours in ANSI order (red is 1), 0xRRGGBB.
  static const uint32_t TextModePalette[16];

  explicit BbsTerminal(bool answers, int rows = 25, int columns = 80);

  // Takes what the program sent; returns the terminal's replies to it.
  std::string Feed(const std::string& bytes);

  const Cell& At(int row, int column) const { return cells_[static_cast<size_t>(row * columns_ + column)]; }
  // The colours a cell shows, 0xRRGGBB, through the palette.
  uint32_t Foreground(int row, int column) const;
  uint32_t Background(int row, int column) const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row = 0, cursor_column = 0;  // 0-based
  bool cursor_visible = true;
  bool autowrap = true;
  int bells = 0;
  int scrolled = 0;
  uint32_t palette[16] = {};
  int entries_set = 0;
  int palette_resets = 0;
  std::set<int> sgr_seen;      // every SGR parameter received
  std::set<int> unlisted_sgr;  // those not in its table

 private:
  void Byte(uint8_t b);
  void Glyph(uint8_t b);
  void LineFeed();
  void Csi();
  void Sgr(const std::vector<int>& params);
  void Osc();
  void Erase(int from, int to);  // cells [from, to) of the screen, row-major

  bool answers_;
  int rows_, columns_;
  std::vector<Cell> cells_;
  Cell pen_;
  enum class State { Text, Esc, Csi, Osc, OscEsc, String, StringEsc } state_ = State::Text;
  std::string sequence_;
  std::string replies_;
};
