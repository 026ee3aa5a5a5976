// The virtual console: writing, wrapping, scrolling, colours, the cursor,
// key reading and Ctrl-Break.
#include <cstring>

#include "console/console.h"
#include "console/dac.h"
#include "support/testsupport.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each TEST_F, so each test starts on its own console,
  // although the screen is reached through the global Screen.
  HeadlessConsole console_;
};

TEST_F(ConsoleTest, WritesAtTheCursorAndAdvances) {
  SetTextColor(14);
  MoveCursor(10, 5);
  ConsoleWrite("ab");
  EXPECT_EQ(ScreenBytes(10, 5, 2), "ab");
  EXPECT_EQ(ScreenAttr(10, 5), 14);
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CursorRow(), 5);
}

TEST_F(ConsoleTest, ControlBytes) {
  struct Case {
    const char* name;
    std::string_view bytes;
    int column, row;         // cursor afterwards, starting at column 5, row 3
    std::string_view shown;  // columns 1..8 of row 3 afterwards
  };
  // In the first row "a" and "b" fill columns 5 and 6, the cursor reaches 7 and the backspace
  // takes it to 6 with the "b" still shown. Line feed and carriage return are separate moves:
  // "a\n" ends at column 6 of row 4, not at column 1.
  const Case cases[] = {
      {"backspace moves left without erasing", std::string_view("ab\b", 3), 6, 3, "    ab  "},
      {"carriage return goes to column 1", "ab\r", 1, 3, "    ab  "},
      {"line feed goes down, same column", "a\n", 6, 4, "    a   "},
      {"bell writes nothing", "\a", 5, 3, "        "},
      {"24 and 25 are glyphs", "\x18\x19", 7, 3, "    \x18\x19  "},
      {"other control codes are glyphs", "\t\x1b", 7, 3, "    \t\x1b  "},
  };
  for (const Case& c : cases) {
    // A console for each row, since the text of the previous case would otherwise still be on row
    // 3.
    HeadlessConsole console;
    MoveCursor(5, 3);
    ConsoleWrite(c.bytes);
    EXPECT_EQ(CursorColumn(), c.column) << c.name;
    EXPECT_EQ(CursorRow(), c.row) << c.name;
    EXPECT_EQ(ScreenBytes(1, 3, 8), c.shown) << c.name;
  }
}

// The cursor does not go back to the end of the row above.
TEST_F(ConsoleTest, BackspaceStopsAtColumnOne) {
  MoveCursor(1, 4);
  ConsoleWrite('\b');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ConsoleTest, BellIsCounted) {
  ConsoleWrite("\a\a");
  EXPECT_EQ(Screen.bells, 2u);
}

// The wrap comes with the glyph in column 80, not with the one after it: "y" fills that cell and
// the cursor is already at column 1 of row 3.
TEST_F(ConsoleTest, WrapsPastColumn80AtOnce) {
  MoveCursor(79, 2);
  ConsoleWrite("xy");
  EXPECT_EQ(ScreenBytes(79, 2, 2), "xy");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
}

// The "z" is stored first and then scrolled with its row, so it is found in row 24, while "second"
// moves from row 2 to row 1 and "top" is lost.
TEST_F(ConsoleTest, GlyphInTheLastCellScrollsAtOnce) {
  MoveCursor(1, 1);
  ConsoleWrite("top");
  MoveCursor(1, 2);
  ConsoleWrite("second");
  SetTextBackground(1);
  MoveCursor(80, 25);
  ConsoleWrite('z');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(ScreenBytes(1, 1, 6), "second");
  EXPECT_EQ(ScreenBytes(80, 24, 1), "z");
  // The new bottom row is blank in the attribute of the moment.
  for (int c = 1; c <= 80; ++c) {
    // Cells are indexed from 0, row first, so [24] is row 25. 0x17 is background 1 over the
    // foreground 7 the console starts with.
    ASSERT_EQ(Screen.cells[24][c - 1].ch, ' ');
    ASSERT_EQ(Screen.cells[24][c - 1].attr, 0x17);
  }
}

TEST_F(ConsoleTest, LineFeedOnRow25Scrolls) {
  MoveCursor(1, 25);
  ConsoleWrite("bottom");
  ConsoleWriteLine();
  EXPECT_EQ(ScreenBytes(1, 24, 6), "bottom");
  EXPECT_EQ(ScreenBytes(1, 25, 6), "      ");
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, MoveCursorOffScreenIsIgnored) {
  MoveCursor(7, 8);
  // One bad coordinate drops the whole move: {0, 5} has a valid row, but the cursor stays on row 8
  // as well as in column 7.
  const int bad[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}, {255, 1}};
  for (const auto& p : bad) {
    MoveCursor(p[0], p[1]);
    EXPECT_EQ(CursorColumn(), 7) << p[0] << "," << p[1];
    EXPECT_EQ(CursorRow(), 8) << p[0] << "," << p[1];
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, SetTextColorAndBackground) {
  struct Case {
    uint8_t start;
    bool background;
    uint8_t value;
    uint8_t expected;
  };
  // The attribute holds blink in bit 7, background in bits 4 to 6 and foreground in bits 0 to 3.
  // Text colour 19 on 0x37 keeps background 3, takes foreground 19 - 16 = 3 and sets blink: 0x30 +
  // 0x03 + 0x80 = 0xB3. A background of 9 is cut to 1, so 0x07 becomes 0x17.
  const Case cases[] = {
      {0x07, false, 15, 0x0F},  {0x8F, false, 3, 0x03},   // 0..15 clears blink
      {0x37, false, 16, 0xB0},  {0x37, false, 19, 0xB3},  // 16..19: colour 0..3 with blink
      {0x07, false, 0xFF, 0x8F}, {0x47, false, 0x2C, 0xCC},
      {0x07, true, 7, 0x77},    {0x87, true, 3, 0xB7},    // background keeps blink and foreground
      {0x07, true, 8, 0x07},    {0x07, true, 9, 0x17},    // only the low three bits
  };
  for (const Case& c : cases) {
    Screen.text_attribute = c.start;
    if (c.background) {
      SetTextBackground(c.value);
    } else {
      SetTextColor(c.value);
    }
    // The casts print numbers; a uint8_t would be written as a character.
    EXPECT_EQ(Screen.text_attribute, c.expected) << int(c.start) << " " << c.background << " " << int(c.value);
  }
}

TEST_F(ConsoleTest, ClearScreenAndClearToLineEndUseTheCurrentAttribute) {
  ConsoleWrite("hello");
  SetTextColor(2);
  SetTextBackground(4);
  MoveCursor(3, 1);
  // Clears from the cursor's own cell to column 80 and leaves the cursor in place. Column 2 keeps
  // the old 0x07, and column 3 already has 0x42, background 4 with foreground 2.
  ClearToLineEnd();
  EXPECT_EQ(ScreenBytes(1, 1, 5), "he   ");
  EXPECT_EQ(ScreenAttr(2, 1), 0x07);
  EXPECT_EQ(ScreenAttr(3, 1), 0x42);
  EXPECT_EQ(ScreenAttr(80, 1), 0x42);
  EXPECT_EQ(CursorColumn(), 3);
  MoveCursor(40, 12);
  ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(ScreenAttr(80, 25), 0x42);
  EXPECT_EQ(ScreenBytes(1, 1, 5), "     ");
}

TEST_F(ConsoleTest, InitTakesTheAttributeUnderTheCursorWithoutBlink) {
  // Row 5, column 10 in the screen's own numbering, where the cursor is put next. Dropping bit 7
  // of 0x9E gives the expected 0x1E.
  Screen.cells[4][9].attr = 0x9E;
  MoveCursor(10, 5);
  ConsoleInit();
  EXPECT_EQ(Screen.text_attribute, 0x1E);
}

// One extended key takes two reads, so a caller that gets 0 must read again for the scan code: 72
// for Up, 80 for Down.
TEST(ConsoleKeys, ExtendedKeysArriveAsZeroThenScanCode) {
  HeadlessConsole console("a{Up}{Down}");
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 72);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 80);
}

TEST(ConsoleBreak, BreakAtReadKeyWritesCaretCAndEndsWith255) {
  HeadlessConsole console("a{Break}bcd");
  EXPECT_EQ(ReadKey(), 'a');
  MoveCursor(5, 10);
  try {
    // The break is thrown as a ProgramEnd, so the next line is reached only if ReadKey returned.
    ReadKey();
    FAIL() << "no end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 255);
  }
  EXPECT_EQ(ScreenBytes(5, 10, 2), "^C");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 11);
}

// A backend on which Ctrl-Break is pressed while the program draws.
class BreakWhileDrawing : public HeadlessBackend {
 public:
  bool pressed = false;
  bool discarded = false;
  bool BreakPending() override { return pressed; }
  void DiscardKeys() override { discarded = true; }
};

TEST(ConsoleBreak, PendingBreakActsAtTheNextConsoleWrite) {
  BreakWhileDrawing b;
  HeadlessConsole console;  // a fresh program state, and the console detached before b goes
  // Puts b in the place of the console's own backend, so that the console asks b whether a break
  // is pending.
  ConsoleAttach(&b);
  MoveCursor(1, 3);
  ConsoleWrite("ab");
  b.pressed = true;
  // Colour and cursor changes are not console writes: nothing happens yet.
  SetTextColor(4);
  MoveCursor(1, 5);
  EXPECT_FALSE(b.discarded);
  try {
    // The break is acted on before any of the text is stored: row 5 shows "^C" followed by blanks,
    // and the waiting keys are discarded.
    ConsoleWrite("text");
    FAIL() << "no end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 255);
  }
  EXPECT_TRUE(b.discarded);
  EXPECT_EQ(ScreenBytes(1, 3, 2), "ab");
  EXPECT_EQ(ScreenBytes(1, 5, 4), "^C  ");
  EXPECT_EQ(CursorRow(), 6);
}

TEST(RuntimeErrorLine, FormatAndEnd) {
  struct Case {
    int code;
    IoLocation where;
    const char* line;
  };
  // The code is decimal, padded to three digits, and both halves of the location are four
  // upper-case hex digits: 0x20D becomes 020D.
  const Case cases[] = {
      {2, {2, 0x100}, "Runtime error 002 at 0002:0100.\r\n"},
      {101, {1, 0x20D}, "Runtime error 101 at 0001:020D.\r\n"},
      {5, {0xABCD, 0xEF01}, "Runtime error 005 at ABCD:EF01.\r\n"},
  };
  for (const Case& c : cases) {
    HeadlessConsole console;
    HeadlessBackend& b = console.backend;
    MoveCursor(1, 10);
    try {
      IoCheck(c.code, c.where);
      FAIL() << "no end";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, c.code);
    }
    EXPECT_EQ(b.standard_output, c.line);
    // Written at the cursor, over whatever the screen shows.
    EXPECT_EQ(ScreenBytes(1, 10, 31), std::string(c.line, 31));
    EXPECT_EQ(CursorRow(), 11);
  }
}

TEST(RuntimeErrorLine, ZeroIsNoError) {
  HeadlessConsole console;
  EXPECT_NO_THROW(IoCheck(0, IoLocation{1, 1}));
}

TEST(TextModePalette, SixteenConsoleColours) {
  HeadlessConsole console;
  // The colours a VGA shows in colour text mode, as 6-bit components.
  const uint8_t expected[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
  };
  for (int c = 0; c < 16; ++c) {
    // The colour number is not the DAC entry itself: it goes through ConsoleColorDacIndex first,
    // so the test covers the table and the palette together.
    const uint8_t* e = Screen.dac[ConsoleColorDacIndex[c]];
    EXPECT_EQ(e[0], expected[c][0]) << c;
    EXPECT_EQ(e[1], expected[c][1]) << c;
    EXPECT_EQ(e[2], expected[c][2]) << c;
  }
}

}  // namespace
