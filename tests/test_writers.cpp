// The colour-code writer and the ANSI interpreter, as tables of edge cases.
#include "console/console.h"
#include "render/ansi.h"
#include "render/colorcode.h"
#include "support/testsupport.h"

namespace {

// A row gives the text to write and the screen expected afterwards. The length of `shown` sets how
// many cells are compared, so a trailing space as in "Al " also proves that nothing was drawn past
// the text.
struct ColorCase {
  const char* name;
  std::string_view text;
  std::string_view shown;  // columns 1.. of row 1
  // One hex digit per cell, so colour 15 appears as F. A cell the text never reached still holds
  // 7.
  std::string_view fg;     // foreground of each of those cells
  // The attribute the next character would get. It also covers the background and the blink bit
  // 0x80, which `fg` leaves out.
  uint8_t attribute_after;
};

TEST(ColorCodeWriter, Cases) {
  // The two characters after a backquote are used up even when they make no sensible code. In
  // "`0Ax" the value is 'A' - '0' = 17, which gives foreground 1 plus blink, 0x81. "`0`" gives 96
  // - 48 = 48, foreground 0 plus blink, 0x80. "`B9" keeps 9 & 7 = 1 as the background, 0x17.
  const ColorCase cases[] = {
      {"empty text", "", "  ", "77", 0x07},
      {"two codes", "`15A`11l", "Al ", "FB7", 0x0B},
      {"background leaves foreground", "`B7x", "x", "7", 0x77},
      {"background 8 and 9 keep three bits", "`B8a`B9b", "ab", "77", 0x17},
      {"selector 1 digits 6-9 blink", "`16a`19b", "ab", "03", 0x83},
      {"non-digit still ends the code", "`0Ax", "x", "1", 0x81},
      {"invalid code dropped", "a`xb", "ab ", "777", 0x07},
      {"two backquotes write nothing", "``", "  ", "77", 0x07},
      {"three backquotes then a code", "```03Z", "Z ", "37", 0x03},
      {"backquote in the digit's place is the digit", "`0`x", "x", "0", 0x80},
      {"trailing backquote", "ab`", "ab ", "777", 0x07},
      {"trailing backquote and selector", "ab`1", "ab ", "777", 0x07},
      {"trailing backquote and B", "ab`B", "ab ", "777", 0x07},
      {"control characters act", "ab\bc", "ac ", "777", 0x07},
  };
  for (const ColorCase& c : cases) {
    // Built anew for each row, because cursor and attribute live in the global Screen and would
    // otherwise carry over from the row before.
    HeadlessConsole console;
    WriteColored(c.text);
    EXPECT_EQ(ScreenBytes(1, 1, static_cast<int>(c.shown.size())), c.shown) << c.name;
    EXPECT_EQ(ScreenForegrounds(1, 1, static_cast<int>(c.fg.size())), c.fg) << c.name;
    EXPECT_EQ(Screen.text_attribute, c.attribute_after) << c.name;
  }
}

TEST(ColorCodeWriter, LineEndKeepsColours) {
  HeadlessConsole console;
  WriteColoredLine("");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  WriteColoredLine("`12x");
  EXPECT_EQ(CursorRow(), 3);
  // Written without a colour code, so attribute 12 here shows that the line end did not restore
  // the earlier colours.
  ConsoleWrite('y');
  EXPECT_EQ(ScreenAttr(1, 3), 12);
}

TEST(ColorCodeWriter, TakesAtMost255Characters) {
  HeadlessConsole console;
  std::string text(300, 'a');
  WriteColored(text);
  EXPECT_EQ(CursorRow(), 4);
  // 255 characters fill three rows of 80 and 15 cells of row 4, leaving the cursor in column 16.
  // All 300 would also end on row 4, but in column 61, so the column is what proves the limit.
  EXPECT_EQ(CursorColumn(), 256 - 240);
}

// Kept as a separate literal that the compiler joins to its neighbours. The escape is converted
// before joining, so a hex digit at the start of the next literal cannot become part of it.
#define ESC "\x1b"

struct AnsiCase {
  const char* name;
  std::string_view before;  // drawn by an earlier call
  std::string_view text;
  uint8_t attribute;
  // Colour number as the screen uses it, not the ANSI digit: 31 gives 4 and 36 gives 3. It stays 0
  // until a sequence sets it, while a reset makes it 7, so it tells apart two cases that both show
  // attribute 0x07.
  int16_t color;
  bool bold;
  int column, row;  // cursor afterwards; the cursor starts at 10, 10
};

TEST(AnsiInterpreter, Sequences) {
  // Bold adds 8 to the foreground: "1;31" gives 4 + 8 = 0x0C. A move that would leave the screen
  // is refused, not cut short: from column 10, 70C reaches 80 but 71C stays at 10. H judges row
  // and column separately, so "30;4" still sets column 4.
  const AnsiCase cases[] = {
      {"[m is a reset", "", ESC "[1;32;44m" ESC "[m", 0x07, 7, false, 10, 10},
      {"0;1;30;46", "", ESC "[0;1;30;46m", 0x38, 0, true, 10, 10},
      {"0;1;47", "", ESC "[0;1;47m", 0x7F, 7, true, 10, 10},
      {"0;36", "", ESC "[0;36m", 0x03, 3, false, 10, 10},
      {"1;31", "", ESC "[1;31m", 0x0C, 4, true, 10, 10},
      {"31;1", "", ESC "[31;1m", 0x0C, 4, true, 10, 10},
      {"bold lost between calls", ESC "[1;36m", ESC "[34m", 0x01, 1, false, 10, 10},
      {"bold before any colour", "", ESC "[1m", 0x08, 0, true, 10, 10},
      {"40-47 leave colour and bold", "", ESC "[1;33;41m", 0x4E, 6, true, 10, 10},
      {"unknown values ignored", "", ESC "[5;38;2;99m", 0x07, 0, false, 10, 10},
      {"digit then non-final letter resets", ESC "[1;32m", ESC "[3xm", 0x07, 7, false, 10, 10},
      {"four characters keep three", "", ESC "[0036m", 0x07, 0, false, 10, 10},
      {"2;1H", "", ESC "[2;1H", 0x07, 0, false, 1, 2},
      {"row alone", "", ESC "[5H", 0x07, 0, false, 10, 5},
      {"column alone", "", ESC "[;20H", 0x07, 0, false, 20, 10},
      {"H alone does not move", "", ESC "[H", 0x07, 0, false, 10, 10},
      {"H row off screen keeps row", "", ESC "[30;4H", 0x07, 0, false, 4, 10},
      {"C without parameter", "", ESC "[C", 0x07, 0, false, 11, 10},
      {"C with 0", "", ESC "[0C", 0x07, 0, false, 11, 10},
      {"7C", "", ESC "[7C", 0x07, 0, false, 17, 10},
      {"255D off screen", "", ESC "[255D", 0x07, 0, false, 10, 10},
      {"3D", "", ESC "[3D", 0x07, 0, false, 7, 10},
      {"A and B", "", ESC "[4A" ESC "[2B", 0x07, 0, false, 10, 8},
      {"A past the top does nothing", "", ESC "[10A", 0x07, 0, false, 10, 10},
      {"C past column 80 does nothing", "", ESC "[71C", 0x07, 0, false, 10, 10},
      {"C to column 80", "", ESC "[70C", 0x07, 0, false, 80, 10},
      {"negative count moves the other way", "", ESC "[-3C", 0x07, 0, false, 7, 10},
      {"hex parameter", "", ESC "[$aC", 0x07, 0, false, 20, 10},
      {"u before any s", "", ESC "[u", 0x07, 0, false, 10, 10},
      {"s then u across calls", ESC "[3;7H" ESC "[s" ESC "[20;20H", ESC "[u", 0x07, 0, false, 7, 3},
      {"J clears and homes", "", ESC "[2J", 0x07, 0, false, 1, 1},
      {"J without parameter", "", ESC "[J", 0x07, 0, false, 1, 1},
      {"h consumed", "", ESC "[?7h", 0x07, 0, false, 10, 10},
      {"k consumed", "", ESC "[=5k", 0x07, 0, false, 10, 10},
      {"character after ESC is skipped", "", ESC "(5C", 0x07, 0, false, 15, 10},
      {"sixth parameter dropped", "", ESC "[0;0;0;0;1;31m", 0x0F, 7, true, 10, 10},
      {"ESC at the end", "", "ab" ESC, 0x07, 0, false, 12, 10},
      {"ESC and one character at the end", "", "ab" ESC "[", 0x07, 0, false, 12, 10},
      {"unfinished sequence dropped", "", ESC "[1;31", 0x07, 0, false, 10, 10},
  };
  for (const AnsiCase& c : cases) {
    HeadlessConsole console;
    AnsiState ansi;
    MoveCursor(10, 10);
    // Uses the same AnsiState but a separate call, since some state survives between calls (the
    // position saved by s) and some does not (bold).
    if (!c.before.empty()) AnsiWrite(ansi, c.before);
    AnsiWrite(ansi, c.text);
    EXPECT_EQ(Screen.text_attribute, c.attribute) << c.name;
    EXPECT_EQ(ansi.color, c.color) << c.name;
    EXPECT_EQ(ansi.bold, c.bold) << c.name;
    EXPECT_EQ(CursorColumn(), c.column) << c.name;
    EXPECT_EQ(CursorRow(), c.row) << c.name;
  }
}

TEST(AnsiInterpreter, NonFinalLettersSwallowTextUpToTheNextFinal) {
  {
    // The inner block ends this console's lifetime before the second one is constructed.
    HeadlessConsole console;
    AnsiState ansi;
    AnsiWrite(ansi, "a" ESC "[2fhidden text 3Cb");
    // "f" is parameter text; everything up to the "C" of "3C"... is swallowed:
    // the first final letter is the "h" of "hidden", which does nothing.
    EXPECT_EQ(ScreenBytes(1, 1, 20), "aidden text 3Cb     ");
  }
  HeadlessConsole console;
  AnsiState ansi;
  // The malformed second parameter counts as 0, which is a reset, so it also cancels the bold set
  // by the 1 before it.
  AnsiWrite(ansi, "a" ESC "[1;31xyzmb");
  EXPECT_EQ(ScreenBytes(1, 1, 3), "ab ");
  EXPECT_EQ(ScreenAttr(2, 1), 0x07) << "the parameter 31xy is not a number";
}

TEST(AnsiInterpreter, TextDrawnInTheCurrentColours) {
  HeadlessConsole console;
  AnsiState ansi;
  // A and B fill columns 1 and 2 and C column 3. The cursor then moves from 4 to 9, where D is
  // drawn, and columns 4 to 8 keep their old attribute.
  AnsiWriteLine(ansi, ESC "[0;1;36mAB" ESC "[0;1;30;46mC" ESC "[5CD");
  EXPECT_EQ(ScreenBytes(1, 1, 9), "ABC     D");
  EXPECT_EQ(ScreenAttr(1, 1), 0x0B);
  EXPECT_EQ(ScreenAttr(3, 1), 0x38);
  EXPECT_EQ(ScreenAttr(4, 1), 0x07) << "the gap is skipped, not drawn";
  EXPECT_EQ(ScreenAttr(9, 1), 0x38);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST(AnsiInterpreter, ClearToLineEnd) {
  HeadlessConsole console;
  AnsiState ansi;
  // Six letters leave the cursor in column 7 and 4D takes it back to 3. K then blanks columns 3 to
  // 80 in the current attribute, 0x17 after the blue background, without moving the cursor.
  AnsiWrite(ansi, "abcdef" ESC "[4D" ESC "[44m" ESC "[K");
  EXPECT_EQ(ScreenBytes(1, 1, 6), "ab    ");
  EXPECT_EQ(ScreenAttr(3, 1), 0x17);
  EXPECT_EQ(ScreenAttr(80, 1), 0x17);
  EXPECT_EQ(CursorColumn(), 3);
}

TEST(AnsiParamValue, Texts) {
  // Leading blanks, a sign and a $ for hex are accepted, but one bad character makes the whole
  // text 0 instead of keeping the digits before it: "3x" is 0, not 3.
  const struct {
    std::string_view text;
    int value;
  } cases[] = {
      {"", 0}, {"7", 7}, {"255", 255}, {"  5", 5}, {"+4", 4}, {"-9", -9}, {"$1f", 31}, {"$FF", 255},
      {"3x", 0}, {"x3", 0}, {"+", 0}, {"$", 0}, {"5 ", 0}, {"?7", 0}, {"=5", 0}, {"-$A", -10},
  };
  // The quotes in the message make blanks visible, as in "5 " and the empty text.
  for (const auto& c : cases) EXPECT_EQ(AnsiParamValue(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
