// The two built-in pictures: the form their data must keep to fit the
// program, read the way the ANSI interpreter and the colour-code writer read
// it, and what they leave on the screen.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "render/ansi.h"
#include "render/artwork.h"
#include "render/colorcode.h"
#include "support/testsupport.h"

namespace {

// A chunk as the interpreter takes it: an escape sequence (its whole text) or
// one character drawn as it stands.
struct Piece {
  bool sequence;
  std::string text;
};

// Drawn only once the sequence before it has ended: it is not a final letter.
constexpr char Probe = 'Z';

bool ProbeOnScreen() {
  for (const auto& row : Screen.cells) {
    for (const Cell& c : row) {
      if (c.ch == Probe) return true;
    }
  }
  return false;
}

// How many characters of `text`, which starts with ESC, the interpreter takes
// as one escape sequence: the fewest after which one more character is drawn.
// 0 when the text ends inside the sequence.
size_t SequenceLength(std::string_view text) {
  for (size_t n = 1; n <= text.size(); ++n) {
    HeadlessConsole console;
    AnsiState ansi;
    AnsiWrite(ansi, std::string(text.substr(0, n)) + Probe);
    if (ProbeOnScreen()) return n;
  }
  return 0;
}

// Splits a chunk where the interpreter ends its sequences. `whole` is false
// when the chunk ends inside a sequence.
std::vector<Piece> Pieces(std::string_view chunk, bool* whole) {
  std::vector<Piece> out;
  *whole = true;
  size_t i = 0;
  while (i < chunk.size()) {
    if (chunk[i] != '\x1b') {
      out.push_back({false, std::string(1, chunk[i])});
      ++i;
      continue;
    }
    size_t n = SequenceLength(chunk.substr(i));
    if (n == 0) {
      *whole = false;
      return out;
    }
    out.push_back({true, std::string(chunk.substr(i, n))});
    i += n;
  }
  return out;
}

std::vector<Piece> ChunkPieces(int k) {
  bool whole;
  std::vector<Piece> pieces = Pieces(IntroLogo[k - 1], &whole);
  EXPECT_TRUE(whole) << "chunk " << k << ": an escape sequence runs past its end";
  return pieces;
}

// A sequence shown readably in a failure message.
std::string Shown(const std::string& sequence) {
  std::string out = sequence;
  if (!out.empty() && out[0] == '\x1b') out.replace(0, 1, "ESC");
  return out;
}

const std::string Save = "\x1b[s";
const std::string Restore = "\x1b[u";
const std::string Caption = std::string("\x1b[22;1H\x1b[25C\x1b[0;1;30m") + "durgmoor application";

// The colour lists the intro may use.
const std::set<std::string> ColourSequences = {
    "\x1b[0m",         "\x1b[0;1m",    "\x1b[0;36m", "\x1b[0;1;36m", "\x1b[0;1;30m",
    "\x1b[0;1;30;46m", "\x1b[0;1;47m", "\x1b[0;47m", "\x1b[40m",
};
// The attributes (foreground plus 16 times background) those lists leave.
const std::set<uint8_t> IntroAttributes = {0x07, 0x0F, 0x03, 0x0B, 0x08, 0x38, 0x7F, 0x77};

const std::set<unsigned char> IntroGlyphs = {176, 177, 178, 219, 220, 221, 222, 223, 254, ' '};
const std::set<unsigned char> ClosingGlyphs = {176, 177, 178, 219, 220, 222, 223, 254, ' '};
const std::set<std::string> ClosingCodes = {"`B0", "`B3", "`B7", "`03", "`07", "`08", "`09", "`15"};

// The artist's tag, as the intro's credit line names it.
std::string IntroTag() {
  std::string_view credit = IntroLogo[39];
  size_t a = credit.find("font [");
  size_t b = credit.find(" [durgmoor]");
  if (a == std::string_view::npos || b == std::string_view::npos || b < a + 6) return "";
  return std::string(credit.substr(a + 6, b - a - 6));
}

// Row `row` of the screen as CP437 bytes.
std::string RowBytes(int row) { return ScreenBytes(1, row, ScreenColumns); }

bool CellBlank(int column, int row) {
  const Cell& c = Screen.cells[row - 1][column - 1];
  return c.ch == ' ' && (c.attr & 0x70) == 0;
}

bool RowBlank(int row) {
  for (int c = 1; c <= ScreenColumns; ++c) {
    if (!CellBlank(c, row)) return false;
  }
  return true;
}

// The strings of each closing art line, in order.
std::vector<std::vector<std::string_view>> ClosingLines() {
  std::vector<std::vector<std::string_view>> lines(1);
  for (const ClosingArtString& s : ClosingLogo) {
    lines.back().push_back(s.text);
    if (s.ends_line) lines.emplace_back();
  }
  lines.pop_back();
  return lines;
}

}  // namespace

// ---- the intro's data ----

TEST(IntroLogoForm, ChunksAreWholeAndOfTheirSize) {
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    EXPECT_GE(IntroLogo[k - 1].size(), 55u);
    EXPECT_LE(IntroLogo[k - 1].size(), 80u);
    ChunkPieces(k);
  }
}

TEST(IntroLogoForm, ChunksChainTheCursorThroughSaveAndRestore) {
  const std::vector<std::string> head = {"\x1b[40m", "\x1b[2J", "\x1b[2;1H", "\x1b[3;1H"};
  std::vector<Piece> first = ChunkPieces(1);
  ASSERT_GE(first.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(first[i].text, head[i]) << "piece " << i + 1 << " of chunk 1";
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    std::vector<Piece> pieces = ChunkPieces(k);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().text == Restore, k >= 2 && k <= 39);
    EXPECT_EQ(pieces.back().text == Save, k <= 38);
    // Save and restore only there.
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
      EXPECT_NE(pieces[i].text, Save) << "piece " << i + 1;
      EXPECT_NE(pieces[i].text, Restore) << "piece " << i + 1;
    }
  }
  std::string_view last_art = IntroLogo[38];
  ASSERT_GE(last_art.size(), Caption.size());
  EXPECT_EQ(std::string(last_art.substr(last_art.size() - Caption.size())), Caption)
      << "chunk 39 ends with the caption";
}

TEST(IntroLogoForm, CreditChunkHasItsFixedForm) {
  std::string tag = IntroTag();
  ASSERT_FALSE(tag.empty());
  EXPECT_LE(tag.size(), 8u);
  const std::string credit = std::string("\x1b[23;1H\x1b[26C\x1b[0;1;30m") + "font [" + tag + " [durgmoor]" +
                             "\x1b[24;1H\x1b[25;1H\x1b[0m\x1b[255D";
  EXPECT_EQ(std::string(IntroLogo[39]), credit);
}

TEST(IntroLogoForm, OnlyTheSequencesThePictureMayUse) {
  std::map<std::string, int> row_starts;  // the text of a move to column 1 of a row, and the row
  for (int r = 1; r <= ScreenRows; ++r) row_starts["\x1b[" + std::to_string(r) + ";1H"] = r;
  std::set<std::string> moves_right;
  for (int n = 5; n <= 43; ++n) moves_right.insert("\x1b[" + std::to_string(n) + "C");
  std::vector<int> rows;
  int clears = 0, left_moves = 0;
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    for (const Piece& p : ChunkPieces(k)) {
      if (!p.sequence || ColourSequences.count(p.text) != 0 || moves_right.count(p.text) != 0 || p.text == Save ||
          p.text == Restore) {
        continue;
      }
      auto row = row_starts.find(p.text);
      if (row != row_starts.end()) {
        rows.push_back(row->second);
      } else if (p.text == "\x1b[2J") {
        EXPECT_EQ(k, 1);
        ++clears;
      } else if (p.text == "\x1b[255D") {
        EXPECT_EQ(k, 40);
        ++left_moves;
      } else {
        ADD_FAILURE() << "sequence " << Shown(p.text);
      }
    }
  }
  std::vector<int> want;
  for (int r = 2; r <= 25; ++r) want.push_back(r);
  EXPECT_EQ(rows, want) << "rows 2 to 25 are each begun once, at column 1, in rising order";
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(left_moves, 1);
}

TEST(IntroLogoForm, ArtIsBlockGlyphsAndTheTagOnce) {
  std::string tag = IntroTag();
  ASSERT_FALSE(tag.empty());
  const size_t caption_pieces = 3 + std::string("durgmoor application").size();
  std::string text;  // every drawn character outside the glyph set, in drawing order
  for (int k = 1; k <= 39; ++k) {
    std::vector<Piece> pieces = ChunkPieces(k);
    if (k == 39) {
      ASSERT_GE(pieces.size(), caption_pieces);
      pieces.resize(pieces.size() - caption_pieces);
    }
    for (const Piece& p : pieces) {
      unsigned char ch = static_cast<unsigned char>(p.text[0]);
      if (!p.sequence && IntroGlyphs.count(ch) == 0) text += p.text;
    }
  }
  EXPECT_EQ(text, tag);
}

// ---- the intro on the screen ----

class IntroLogoDrawn : public ::testing::Test {
 protected:
  void SetUp() override { DrawIntroLogo(); }
  HeadlessConsole console_;
};

TEST_F(IntroLogoDrawn, ArtScrollsUpOneRowAboveCaptionAndCredit) {
  EXPECT_TRUE(RowBlank(1)) << "row 2 was left blank";
  int top = 0, bottom = 0, right = 0;
  for (int r = 1; r <= 20; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      if (CellBlank(c, r)) continue;
      if (top == 0) top = r;
      bottom = r;
      if (c > right) right = c;
    }
  }
  EXPECT_EQ(top, 2);
  EXPECT_EQ(bottom, 19);
  EXPECT_EQ(right, 77) << "no row reaches column 80 and wraps";
  for (int r = 2; r <= 19; ++r) EXPECT_FALSE(RowBlank(r)) << "art row " << r;
  EXPECT_TRUE(RowBlank(20));

  EXPECT_EQ(RowBytes(21), std::string(25, ' ') + "durgmoor application" + std::string(35, ' '));
  std::string credit = "font [" + IntroTag() + " [durgmoor]";
  EXPECT_EQ(RowBytes(22), std::string(26, ' ') + credit + std::string(80 - 26 - credit.size(), ' '));
  for (int c = 26; c < 26 + 20; ++c) EXPECT_EQ(ScreenAttr(c, 21), 0x08) << "caption column " << c;
  for (int c = 27; c < 27 + static_cast<int>(credit.size()); ++c) {
    EXPECT_EQ(ScreenAttr(c, 22), 0x08) << "credit column " << c;
  }
  for (int r = 23; r <= 25; ++r) EXPECT_TRUE(RowBlank(r)) << "row " << r;

  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(Screen.text_attribute, 0x07);
}

TEST_F(IntroLogoDrawn, EveryCellInAColourOfTheLists) {
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      EXPECT_EQ(IntroAttributes.count(ScreenAttr(c, r)), 1u)
          << "column " << c << " row " << r << ": attribute " << int(ScreenAttr(c, r));
    }
  }
}

TEST_F(IntroLogoDrawn, TagStandsOnceInTheArt) {
  std::string tag = IntroTag();
  int found = 0;
  for (int r = 2; r <= 19; ++r) {
    std::string row = RowBytes(r);
    for (size_t at = row.find(tag); at != std::string::npos; at = row.find(tag, at + 1)) ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(IntroLogoDrawn, SameWhateverColoursTheChunkBeforeLeft) {
  // Draw again with the colour state scrambled before every chunk but the
  // first (which clears the screen in the colour it finds): each chunk sets
  // its own colours, so the picture does not change.
  Cell expected[ScreenRows][ScreenColumns];
  std::memcpy(expected, Screen.cells, sizeof expected);
  HeadlessConsole fresh;
  AnsiState ansi;
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    if (k > 1) {
      SetTextColor(13);
      SetTextBackground(5);
      ansi.color = 4;
    }
    AnsiWriteLine(ansi, IntroLogo[k - 1]);
  }
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      EXPECT_EQ(Screen.cells[r - 1][c - 1].ch, expected[r - 1][c - 1].ch) << "column " << c << " row " << r;
      EXPECT_EQ(Screen.cells[r - 1][c - 1].attr, expected[r - 1][c - 1].attr) << "column " << c << " row " << r;
    }
  }
}

// ---- the closing logo's data ----

TEST(ClosingLogoForm, TwelveLinesSixOfThemInTwoStrings) {
  const bool ends[ClosingLogoStringCount] = {
      true,         // 1
      true,         // 2
      false, true,  // 3
      false, true,  // 4
      false, true,  // 5
      false, true,  // 6
      true,         // 7
      false, true,  // 8
      true,         // 9
      false, true,  // 10
      true,         // 11
      true,         // 12
  };
  for (int i = 0; i < ClosingLogoStringCount; ++i) {
    EXPECT_EQ(ClosingLogo[i].ends_line, ends[i]) << "string " << i + 1;
  }
  EXPECT_EQ(ClosingLines().size(), 12u);
}

TEST(ClosingLogoForm, LinesKeepToTheirColumnsCodesAndGlyphs) {
  const std::string tag = IntroTag();
  int tag_lines = 0;
  std::vector<std::vector<std::string_view>> lines = ClosingLines();
  for (size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    // Every backquote opens one of the codes the picture may use.
    size_t codes = 0, length = 0;
    for (std::string_view s : lines[n]) {
      EXPECT_LE(s.size(), 255u);
      length += s.size();
      for (size_t i = s.find('`'); i != std::string_view::npos; i = s.find('`', i + 1)) {
        ++codes;
        EXPECT_EQ(ClosingCodes.count(std::string(s.substr(i, 3))), 1u) << "code " << s.substr(i, 3);
      }
    }
    // Drawn alone at the top left, the line shows its characters on row 1.
    HeadlessConsole console;
    for (std::string_view s : lines[n]) WriteColored(s);
    ASSERT_EQ(CursorRow(), 1) << "the line wraps";
    const int written = CursorColumn() - 1;
    EXPECT_EQ(static_cast<size_t>(written), length - 3 * codes) << "the writer takes each code as three characters";
    EXPECT_GE(written, 35);
    EXPECT_LE(written, 69);
    std::string plain = ScreenBytes(1, 1, written);
    size_t lead = plain.find_first_not_of(' ');
    EXPECT_GE(lead, 12u);
    EXPECT_LE(lead, 44u);
    for (int c = 1; c <= written; ++c) {
      const int fg = ScreenAttr(c, 1) & 0x8F, bg = (ScreenAttr(c, 1) & 0x70) >> 4;  // blink fails the foreground
      EXPECT_TRUE(fg == 3 || fg == 7 || fg == 8 || fg == 9 || fg == 15) << "column " << c << ": foreground " << fg;
      EXPECT_TRUE(bg == 0 || bg == 3 || bg == 7) << "column " << c << ": background " << bg;
    }
    size_t at = plain.find(tag);
    if (at != std::string::npos) {
      ++tag_lines;
      plain.erase(at, tag.size());
    }
    for (unsigned char ch : plain) EXPECT_EQ(ClosingGlyphs.count(ch), 1u) << "character " << int(ch);
  }
  EXPECT_EQ(tag_lines, 1) << "the artist's tag, as in the intro";
  EXPECT_EQ(std::string(ClosingCredit), std::string(32, ' ') + "`03[Zavuzo By PLiMoReX]");
}

// ---- the closing logo on the screen ----

TEST(ClosingLogoDrawn, ArtOnRowsFiveToSixteenCreditOnEighteenNoScroll) {
  HeadlessConsole console;
  ClearScreen();
  DrawClosingLogo();
  for (int r : {1, 2, 3, 4, 17, 19, 20, 21, 22, 23, 24, 25}) EXPECT_TRUE(RowBlank(r)) << "row " << r;
  for (int r = 5; r <= 16; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_FALSE(RowBlank(r));
    for (int c = 1; c <= 12; ++c) EXPECT_TRUE(CellBlank(c, r)) << "column " << c;
    for (int c = 70; c <= ScreenColumns; ++c) EXPECT_TRUE(CellBlank(c, r)) << "column " << c;
  }
  EXPECT_EQ(ScreenBytes(1, 18, 52), std::string(32, ' ') + "[Zavuzo By PLiMoReX]");
  EXPECT_EQ(ScreenForegrounds(33, 18, 20), std::string(20, '3'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 20);
}
