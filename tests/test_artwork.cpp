// The two built-in pictures: the form their data must keep to fit the
// program (checked on the data itself), and what they leave on the screen.
#include <cstring>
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

constexpr char Esc = '\x1b';

// One piece of a logo chunk: an escape sequence (parameters and final
// letter) or a character drawn as it stands.
struct Piece {
  bool sequence;
  std::string params;
  char final_letter;
  unsigned char ch;
};

// Splits a chunk the way the interpreter reads it. A sequence that the chunk
// ends before its final letter makes `cut` true.
std::vector<Piece> ParseChunk(std::string_view chunk, bool* cut, bool* bracket_missing) {
  std::vector<Piece> out;
  *cut = false;
  *bracket_missing = false;
  size_t i = 0;
  while (i < chunk.size()) {
    if (chunk[i] != Esc) {
      out.push_back({false, "", 0, static_cast<unsigned char>(chunk[i])});
      ++i;
      continue;
    }
    if (i + 1 >= chunk.size()) {
      *cut = true;
      return out;
    }
    if (chunk[i + 1] != '[') *bracket_missing = true;
    size_t j = i + 2;
    std::string params;
    while (j < chunk.size() && std::strchr("ABCDHJKhkmsu", chunk[j]) == nullptr) params += chunk[j++];
    if (j >= chunk.size()) {
      *cut = true;
      return out;
    }
    out.push_back({true, params, chunk[j], 0});
    i = j + 1;
  }
  return out;
}

bool IsSequence(const Piece& p, std::string_view params, char final_letter) {
  return p.sequence && p.params == params && p.final_letter == final_letter;
}

const std::set<unsigned char> IntroGlyphs = {176, 177, 178, 219, 220, 221, 222, 223, 254, ' '};
const std::set<unsigned char> ClosingGlyphs = {176, 177, 178, 219, 220, 222, 223, 254, ' '};

const std::string Caption = std::string("\x1b[22;1H\x1b[25C\x1b[0;1;30m") + "durgmoor application";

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

// A closing art line without its colour codes.
std::string StripCodes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`' && i + 2 < text.size() && std::strchr("01B", text[i + 1]) != nullptr) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> ClosingLines() {
  std::vector<std::string> lines(1);
  for (const ClosingArtString& s : ClosingLogo) {
    lines.back() += std::string(s.text);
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
    std::string_view chunk = IntroLogo[k - 1];
    EXPECT_GE(chunk.size(), 55u);
    EXPECT_LE(chunk.size(), 80u);
    bool cut, bracket_missing;
    ParseChunk(chunk, &cut, &bracket_missing);
    EXPECT_FALSE(cut) << "an escape sequence runs past the end of the chunk";
    EXPECT_FALSE(bracket_missing) << "every sequence is ESC [";
  }
}

TEST(IntroLogoForm, ChunksChainTheCursorThroughSaveAndRestore) {
  const std::string head = "\x1b[40m\x1b[2J\x1b[2;1H\x1b[3;1H";
  EXPECT_EQ(std::string(IntroLogo[0].substr(0, head.size())), head);
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    bool cut, bracket_missing;
    std::vector<Piece> pieces = ParseChunk(IntroLogo[k - 1], &cut, &bracket_missing);
    ASSERT_FALSE(pieces.empty());
    bool restores = IsSequence(pieces.front(), "", 'u');
    bool saves = IsSequence(pieces.back(), "", 's');
    EXPECT_EQ(restores, k >= 2 && k <= 39);
    EXPECT_EQ(saves, k <= 38);
    // Save and restore only there.
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (!p.sequence) continue;
      if (p.final_letter == 's') {
        EXPECT_EQ(i, pieces.size() - 1);
      }
      if (p.final_letter == 'u') {
        EXPECT_EQ(i, 0u);
      }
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
  const std::set<std::string> colour_lists = {"0",      "0;1",  "0;36", "0;1;36", "0;1;30",
                                              "0;1;30;46", "0;1;47", "0;47", "40"};
  std::vector<int> rows;
  int clears = 0, left_moves = 0;
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    bool cut, bracket_missing;
    for (const Piece& p : ParseChunk(IntroLogo[k - 1], &cut, &bracket_missing)) {
      if (!p.sequence) continue;
      switch (p.final_letter) {
        case 'm':
          EXPECT_EQ(colour_lists.count(p.params), 1u) << "colour list " << p.params;
          break;
        case 'H': {
          size_t semi = p.params.find(';');
          ASSERT_NE(semi, std::string::npos) << p.params;
          EXPECT_EQ(p.params.substr(semi + 1), "1") << "rows begin in column 1";
          rows.push_back(std::stoi(p.params.substr(0, semi)));
          break;
        }
        case 'C': {
          int n = std::stoi(p.params);
          EXPECT_GE(n, 5) << p.params;
          EXPECT_LE(n, 43) << p.params;
          break;
        }
        case 'J':
          EXPECT_EQ(p.params, "2");
          EXPECT_EQ(k, 1);
          ++clears;
          break;
        case 'D':
          EXPECT_EQ(p.params, "255");
          EXPECT_EQ(k, 40);
          ++left_moves;
          break;
        case 's':
        case 'u':
          EXPECT_EQ(p.params, "");
          break;
        default:
          ADD_FAILURE() << "sequence ending in " << p.final_letter;
      }
    }
  }
  std::vector<int> want;
  for (int r = 2; r <= 25; ++r) want.push_back(r);
  EXPECT_EQ(rows, want) << "rows 2 to 25 are each begun once, in rising order";
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(left_moves, 1);
}

TEST(IntroLogoForm, ArtIsBlockGlyphsAndTheTagOnce) {
  std::string tag = IntroTag();
  ASSERT_FALSE(tag.empty());
  std::string text;  // every character outside the glyph set, in drawing order
  for (int k = 1; k <= 39; ++k) {
    std::string_view chunk = IntroLogo[k - 1];
    if (k == 39) chunk = chunk.substr(0, chunk.size() - Caption.size());
    bool cut, bracket_missing;
    for (const Piece& p : ParseChunk(chunk, &cut, &bracket_missing)) {
      if (!p.sequence && IntroGlyphs.count(p.ch) == 0) text += static_cast<char>(p.ch);
    }
  }
  EXPECT_EQ(text, tag);
}

TEST(IntroLogoForm, EveryChunkSetsItsColourBeforeItDraws) {
  // Bold is reset at every AnsiWrite, so a chunk must not lean on a colour
  // that an earlier chunk chose.
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    bool cut, bracket_missing, coloured = false;
    for (const Piece& p : ParseChunk(IntroLogo[k - 1], &cut, &bracket_missing)) {
      if (p.sequence) {
        coloured = coloured || p.final_letter == 'm';
        continue;
      }
      EXPECT_TRUE(coloured) << "character " << int(p.ch) << " drawn before any colour";
      break;
    }
  }
}

// ---- the intro on the screen ----

class IntroLogoDrawn : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshConsole();
    DrawIntroLogo();
  }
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
  FreshConsole();
  for (int k = 1; k <= IntroLogoChunkCount; ++k) {
    if (k > 1) {
      SetTextColor(13);
      SetTextBackground(5);
      Ansi.color = 4;
    }
    AnsiWriteLine(IntroLogo[k - 1]);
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
  const std::set<std::string> codes = {"`B0", "`B3", "`B7", "`03", "`07", "`08", "`09", "`15"};
  std::string tag = IntroTag();
  int tag_lines = 0;
  std::vector<std::string> lines = ClosingLines();
  for (size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    const std::string& line = lines[n];
    size_t lead = line.find_first_not_of(' ');
    EXPECT_GE(lead, 12u);
    EXPECT_LE(lead, 44u);
    std::string plain = StripCodes(line);
    EXPECT_GE(plain.size(), 35u);
    EXPECT_LE(plain.size(), 69u);
    for (size_t i = line.find('`'); i != std::string::npos; i = line.find('`', i + 3)) {
      EXPECT_EQ(codes.count(line.substr(i, 3)), 1u) << "code " << line.substr(i, 3);
    }
    size_t at = plain.find(tag);
    std::string glyphs = plain;
    if (at != std::string::npos) {
      ++tag_lines;
      glyphs.erase(at, tag.size());
    }
    for (unsigned char ch : glyphs) EXPECT_EQ(ClosingGlyphs.count(ch), 1u) << "character " << int(ch);
  }
  EXPECT_EQ(tag_lines, 1) << "the artist's tag, as in the intro";
  for (const ClosingArtString& s : ClosingLogo) EXPECT_LE(s.text.size(), 255u);
  EXPECT_EQ(std::string(ClosingCredit), std::string(32, ' ') + "`03[Zavuzo By PLiMoReX]");
}

// ---- the closing logo on the screen ----

TEST(ClosingLogoDrawn, ArtOnRowsFiveToSixteenCreditOnEighteenNoScroll) {
  FreshConsole();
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
