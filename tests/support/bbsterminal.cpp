/*
 * Emulates a text-mode terminal in memory, so that tests can feed it a program's output and look
 * at the resulting cells, colours and replies. Feed passes each byte through a state machine that
 * prints glyphs, obeys control characters or collects an escape sequence in sequence_. A finished
 * sequence goes to Csi or Osc, which move the cursor, erase, change the pen or edit the palette.
 * Cells store colour numbers, not RGB, so a palette change also recolours what is already on the
 * screen.
 */
#include "support/bbsterminal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Values are 0xRRGGBB in SGR colour order, so 1 is red and 4 is blue. The second eight are the
// bold versions of the first eight.
const uint32_t BbsTerminal::TextModePalette[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

BbsTerminal::BbsTerminal(bool answers, int rows, int columns)
    : answers_(answers), rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {
  for (int i = 0; i < 16; ++i) palette[i] = TextModePalette[i];
}

// The parser state outlives the call, so a sequence may be split between two calls. The replies do
// not: each call returns just those its own bytes caused.
std::string BbsTerminal::Feed(const std::string& bytes) {
  replies_.clear();
  for (char c : bytes) Byte(static_cast<uint8_t>(c));
  return replies_;
}

// Bold selects the upper half of the palette: colour 4 with bold reads entry 12.
uint32_t BbsTerminal::Foreground(int row, int column) const {
  const Cell& c = At(row, column);
  return palette[c.fg + (c.bold ? 8 : 0)];
}

uint32_t BbsTerminal::Background(int row, int column) const { return palette[At(row, column).bg]; }

void BbsTerminal::Byte(uint8_t b) {
  switch (state_) {
    case State::Text:
      switch (b) {
        case 0: break;
        case 7: ++bells; break;
        case 8:
          if (cursor_column > 0) --cursor_column;
          break;
        // Tab stops are every 8 columns: from column 5 to 8, and from 75 in an 80-column row to
        // 79, not 80.
        case 9: cursor_column = std::min(columns_ - 1, (cursor_column / 8 + 1) * 8); break;
        case 10: LineFeed(); break;
        case 13: cursor_column = 0; break;
        case 27: state_ = State::Esc; break;
        default: Glyph(b); break;
      }
      return;
    case State::Esc:
      // The later states only append, so the previous sequence has to be dropped here.
      sequence_.clear();
      if (b == '[') {
        state_ = State::Csi;
      } else if (b == ']') {
        state_ = State::Osc;
      } else if (b == 'P' || b == 'X' || b == '^' || b == '_') {
        state_ = State::String;
      } else {
        state_ = State::Text;  // a two-byte escape: nothing it shows
      }
      return;
    case State::Csi:
      if (b >= 0x40 && b <= 0x7E) {
        // The final byte is stored too, because Csi takes it from the end of sequence_.
        sequence_ += static_cast<char>(b);
        state_ = State::Text;
        Csi();
      } else {
        sequence_ += static_cast<char>(b);
      }
      return;
    case State::Osc:
      if (b == 7) {
        state_ = State::Text;
        Osc();
      } else if (b == 27) {
        state_ = State::OscEsc;
      } else {
        sequence_ += static_cast<char>(b);
      }
      return;
    case State::OscEsc:
      state_ = State::Text;
      // ESC and backslash end the string. After ESC, any other byte discards the whole command and
      // is itself swallowed.
      if (b == '\\') Osc();
      return;
    case State::String:
      if (b == 27) state_ = State::StringEsc;
      return;
    case State::StringEsc:
      state_ = b == '\\' ? State::Text : State::String;
      return;
  }
}

// The wrap happens at once, not at the next glyph, so filling the bottom right cell scrolls the
// screen. Without autowrap the cursor stays in the last column and later glyphs overwrite that
// cell.
void BbsTerminal::Glyph(uint8_t b) {
  Cell& c = cells_[static_cast<size_t>(cursor_row * columns_ + cursor_column)];
  c = pen_;
  c.ch = b;
  if (cursor_column + 1 < columns_) {
    ++cursor_column;
  } else if (autowrap) {
    cursor_column = 0;
    LineFeed();
  }
}

void BbsTerminal::LineFeed() {
  if (cursor_row + 1 < rows_) {
    ++cursor_row;
    return;
  }
  // Removing one row in front and adding one behind keeps the size at rows times columns, which
  // the cell indexing relies on. The new row takes the pen's background.
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  Cell blank = pen_;
  blank.ch = ' ';
  cells_.insert(cells_.end(), static_cast<size_t>(columns_), blank);
  ++scrolled;
}

// Clears the half-open range from..to of row-major cell indices, which may span several rows,
// using the pen's current background.
void BbsTerminal::Erase(int from, int to) {
  Cell blank = pen_;
  blank.ch = ' ';
  blank.blink = false;
  for (int i = from; i < to; ++i) cells_[static_cast<size_t>(i)] = blank;
}

void BbsTerminal::Csi() {
  // sequence_: an optional marker (< = > ?), parameters, intermediates, the final.
  char final = sequence_.back();
  std::string body = sequence_.substr(0, sequence_.size() - 1);
  char marker = 0;
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    marker = body[0];
    body.erase(0, 1);
  }
  bool intermediate = body.find_first_not_of("0123456789;") != std::string::npos;
  std::vector<int> params;
  // An empty parameter becomes 0, so ";5" gives {0, 5}. An empty body leaves the list empty.
  if (!body.empty() && !intermediate) {
    size_t at = 0;
    for (;;) {
      size_t semi = body.find(';', at);
      std::string p = body.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
  }
  if (intermediate) return;  // DECRQM and the like: not in its manual
  // Zero counts as missing, so a cursor move by 0 goes one step.
  auto param = [&](size_t i, int fallback) { return i < params.size() && params[i] != 0 ? params[i] : fallback; };
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  if (marker == '?') {
    for (int p : params) {
      if (p == 25 && (final == 'h' || final == 'l')) cursor_visible = final == 'h';
      if (p == 7 && (final == 'h' || final == 'l')) autowrap = final == 'h';
    }
    return;
  }
  if (marker != 0) return;  // XTVERSION's CSI > q and the like
  switch (final) {
    case 'H':
    case 'f':
      // Positions arrive counted from 1 and are stored from 0. With 25 rows, row 99 is clamped to
      // 25 and stored as 24.
      cursor_row = clamp(param(0, 1), 1, rows_) - 1;
      cursor_column = clamp(param(1, 1), 1, columns_) - 1;
      break;
    case 'G': cursor_column = clamp(param(0, 1), 1, columns_) - 1; break;
    case 'A': cursor_row = clamp(cursor_row - param(0, 1), 0, rows_ - 1); break;
    case 'B': cursor_row = clamp(cursor_row + param(0, 1), 0, rows_ - 1); break;
    case 'C': cursor_column = clamp(cursor_column + param(0, 1), 0, columns_ - 1); break;
    case 'D': cursor_column = clamp(cursor_column - param(0, 1), 0, columns_ - 1); break;
    case 'J': {
      // Modes 0 and 1 both include the cell under the cursor. At row 2, column 10 of 80 columns,
      // here is 170: mode 0 clears from 170 on, mode 1 clears 0 to 170.
      int here = cursor_row * columns_ + cursor_column;
      int mode = params.empty() ? 0 : params[0];
      if (mode == 0) Erase(here, rows_ * columns_);
      if (mode == 1) Erase(0, here + 1);
      if (mode == 2) Erase(0, rows_ * columns_);
      break;
    }
    case 'K': {
      int start = cursor_row * columns_;
      int mode = params.empty() ? 0 : params[0];
      if (mode == 0) Erase(start + cursor_column, start + columns_);
      if (mode == 1) Erase(start, start + cursor_column + 1);
      if (mode == 2) Erase(start, start + columns_);
      break;
    }
    case 'm': Sgr(params.empty() ? std::vector<int>{0} : params); break;
    case 'n':
      if (!answers_) break;
      if (param(0, 0) == 5) replies_ += "\x1b[0n";
      if (param(0, 0) == 6) {
        char report[32];
        std::snprintf(report, sizeof report, "\x1b[%d;%dR", cursor_row + 1, cursor_column + 1);
        replies_ += report;
      }
      break;
    case 'c':
      if (answers_ && param(0, 0) == 0) replies_ += "\x1b[=67;84;101;114;109;1;324c";
      break;
    default: break;
  }
}

void BbsTerminal::Sgr(const std::vector<int>& params) {
  for (int p : params) {
    sgr_seen.insert(p);
    if (p == 0) {
      pen_ = Cell{};
    } else if (p == 1) {
      pen_.bold = true;
    } else if (p == 5) {
      pen_.blink = true;
    } else if (p >= 30 && p <= 37) {
      pen_.fg = static_cast<uint8_t>(p - 30);
    } else if (p >= 40 && p <= 47) {
      pen_.bg = static_cast<uint8_t>(p - 40);
    } else if (p >= 91 && p <= 97) {
      // 94 gives colour 4 plus bold, the same cell state as 1 and 34. The bold stays on for later
      // colours until a 0 resets the pen.
      pen_.fg = static_cast<uint8_t>(p - 90);
      pen_.bold = true;
    } else {
      unlisted_sgr.insert(p);
    }
  }
}

void BbsTerminal::Osc() {
  if (sequence_ == "104") {
    for (int i = 0; i < 16; ++i) palette[i] = TextModePalette[i];
    ++palette_resets;
    return;
  }
  if (sequence_.rfind("4;", 0) != 0) return;
  size_t at = 2;
  while (at < sequence_.size()) {
    unsigned n = 0, r = 0, g = 0, b = 0;
    int used = 0;
    // %n is not counted in the result, so 4 means a full number and colour were read, and used
    // tells how far to advance. Entries set before a failed match stay set.
    if (std::sscanf(sequence_.c_str() + at, "%u;rgb:%2x/%2x/%2x%n", &n, &r, &g, &b, &used) != 4) return;  // a query
    if (n < 16) {
      palette[n] = r << 16 | g << 8 | b;
      ++entries_set;
    }
    at += static_cast<size_t>(used);
    if (at < sequence_.size() && sequence_[at] == ';') ++at;
  }
}
