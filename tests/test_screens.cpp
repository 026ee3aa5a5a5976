// What the forms draw, cell by cell: glyphs and foreground colours.
#include <cstring>
#include <string>

#include "console/console.h"
#include "driver/driver.h"
#include "forms/draw.h"
#include "forms/form.h"
#include "questionnaire/fields.h"
#include "render/colorcode.h"
#include "support/testsupport.h"
#include "testing/headlessrun.h"

namespace {

// The main form's cells as a whole are checked against its screenshot
// (Screenshots.MatchWhatTheProgramDraws) and in a real terminal (tmux); here
// what must agree with its field table, for any board settings: every text
// field is drawn where its record says, as many dots as its width between
// white brackets, the dots in the field ramp (or all in the one colour its
// record gives: the age field's); every role line stands where its record
// says, which is where the editor puts the cursor for it.
TEST(MainFormScreen, FieldsAndRoleLinesStandWhereTheTablesSay) {
  HeadlessConsole console;
  ClearScreen();
  DrawForm(MainFieldTable);
  // A copy of the finished form. The role-line branch draws over the global Screen, so each pass
  // of the loop starts again from this copy.
  VirtualScreen form = Screen;
  int role_lines = 0;
  for (int i = 0; i < MainFieldTable.count; ++i) {
    const Field& field = MainFieldTable.fields[i];
    SCOPED_TRACE("field " + std::to_string(i + 1));
    Screen = form;
    if (field.kind == FieldKind::RoleLine) {
      // The role line as its text draws on its own, through the colour-code
      // writer, at the field's place.
      const RoleEntry& e = RoleEntryOf(field.role);
      // Drawn on a console of its own, so that the cells compared come from the role's text and
      // not from the form already there.
      HeadlessConsole fresh;
      MoveCursor(field.column, field.row);
      WriteColored(e.normal_text);
      // The text carries colour codes that take no cell, so its width on screen is measured by how
      // far the cursor moved, not by the length of the string.
      int length = CursorColumn() - field.column;
      std::string alone = ScreenBytes(field.column, field.row, length);
      // ScreenBytes reads the global Screen, so the form has to be put back before its own cells
      // can be compared.
      Screen = form;
      EXPECT_EQ(ScreenBytes(field.column, field.row, length), alone) << e.file_name;
      ++role_lines;
      continue;
    }
    // The record gives the column of the first dot; the brackets stand just outside. A field at
    // column 57 of width 5 has them at 56 and 62.
    EXPECT_EQ(ScreenBytes(field.column - 1, field.row, field.width + 2), "[" + std::string(field.width, '.') + "]");
    EXPECT_EQ(ScreenAttr(field.column - 1, field.row), 15);
    EXPECT_EQ(ScreenAttr(field.column + field.width, field.row), 15);
    for (int p = 1; p <= field.width; ++p) {
      // A dot_color of 0 means the ramp, which depends on the dot's position, counted from 1, and
      // on the field's width.
      uint8_t want = field.dot_color != 0 ? field.dot_color : DotColor(p, field.width);
      EXPECT_EQ(ScreenAttr(field.column + p - 1, field.row), want) << p;
    }
  }
  // Guards the branch above: a table that lost a role line would otherwise pass with fewer checks.
  EXPECT_EQ(role_lines, RoleCount);
  Screen = form;
  std::string board = std::string(BoardName) + " at " + std::string(BoardNumber);
  EXPECT_EQ(ScreenBytes(41, 20, static_cast<int>(board.size())), board);
  for (int r = 1; r <= ScreenRows; ++r) EXPECT_EQ(ScreenBytes(80, r, 1), " ") << "column 80 stays blank, row " << r;
  EXPECT_EQ(ScreenBytes(1, 25, 80), std::string(80, ' '));
}

// When the main form reads its first key, the cursor is on its first field
// and the typed text's colour is set.
TEST(MainFormScreen, EditingStartsOnTheFirstField) {
  std::vector<int> codes;
  ASSERT_TRUE(ParseKeyScript("x", codes));
  HeadlessBackend backend(codes);
  int column = 0, row = 0, attribute = 0;
  // Called with true for a frame and false for a key read. The values are taken during the run,
  // since by its end the screen and cursor have moved on. The script holds a single key, so the
  // second read is the main form asking for its first.
  backend.observer = [&](bool frame) {
    if (!frame && backend.key_reads == 2) {  // the intro took the first
      column = CursorColumn();
      row = CursorRow();
      attribute = Screen.text_attribute & 15;
    }
  };
  ResetProgramState();
  RunHeadless(backend);
  EXPECT_EQ(column, MainFieldTable.fields[0].column);
  EXPECT_EQ(row, MainFieldTable.fields[0].row);
  EXPECT_EQ(attribute, 8);
  // The backend is a local of this test, so the console is detached from it before it is
  // destroyed.
  ConsoleAttach(nullptr);
}

// A caller the board serves is told that the application stays on the
// board, in the panel's place and colour; everything else on the form is
// what a run at home shows.
TEST(MainFormScreen, AServedCallersPanelSaysTheApplicationStaysOnTheBoard) {
  // Holds the home form after its console is gone. The inner block ends that console before the
  // second one is made, so the two forms are drawn one after the other under the same conditions.
  VirtualScreen home{};
  {
    HeadlessConsole console;
    ClearScreen();
    DrawForm(MainFieldTable);
    home = Screen;
  }
  HeadlessConsole console;
  ClearScreen();
  DrawForm(ServedMainFieldTable);
  const std::string served[4] = {"Your finished application is kept", "on " + std::string(BoardName),
                                 "for the group. You need not upload", "or mail."};
  for (int i = 0; i < 4; ++i) {
    int row = 19 + i;
    SCOPED_TRACE("row " + std::to_string(row));
    // Compares columns 41 to 79 with the line padded by blanks, so leftovers of the longer text
    // shown at home would be found too.
    EXPECT_EQ(ScreenBytes(41, row, 39), served[i] + std::string(39 - served[i].size(), ' '));
    for (int c = 41; c < 41 + static_cast<int>(served[i].size()); ++c) EXPECT_EQ(ScreenAttr(c, row), 8) << c;
    // No longer than what stands there at home.
    int home_end = 40, served_end = 40;
    for (int c = 40; c < ScreenColumns; ++c) {
      if (home.cells[row - 1][c].ch != ' ' && home.cells[row - 1][c].ch != 0) home_end = c + 1;
      if (Screen.cells[row - 1][c].ch != ' ' && Screen.cells[row - 1][c].ch != 0) served_end = c + 1;
    }
    EXPECT_LE(served_end, home_end);
  }
  for (int r = 1; r <= ScreenRows; ++r) {
    // On the panel's rows 19 to 22 the comparison stops after column 40; the other rows are
    // compared over their full width, colours included.
    int last = r >= 19 && r <= 22 ? 40 : ScreenColumns;
    for (int c = 0; c < last; ++c) {
      EXPECT_EQ(Screen.cells[r - 1][c].ch, home.cells[r - 1][c].ch) << "row " << r << " column " << c + 1;
      EXPECT_EQ(Screen.cells[r - 1][c].attr, home.cells[r - 1][c].attr) << "row " << r << " column " << c + 1;
    }
  }
  // The cursor and current colour must agree as well, so whatever is drawn or typed next starts
  // from the same state on both forms.
  EXPECT_EQ(CursorColumn(), home.column);
  EXPECT_EQ(CursorRow(), home.row);
  EXPECT_EQ(Screen.text_attribute, home.text_attribute);
}

TEST(MainFormScreen, BoardSettingsFitBeforeColumn80) {
  // The 4 is the length of " at ". The line starts at column 41, so 39 characters end at column 79
  // and leave column 80 blank.
  EXPECT_LE(BoardName.size() + 4 + BoardNumber.size(), 39u);
}

// The highlighted text is drawn over the normal one when the cursor enters a role line, and the
// other way round when it leaves. Equal glyphs and equal width mean that just the colours change
// and nothing of the longer text is left behind.
TEST(RoleTable, HighlightedTextsTakeTheColumnsOfTheNormalOnes) {
  for (const RoleEntry& e : RoleTable) {
    HeadlessConsole console;
    WriteColored(e.normal_text);
    std::string normal = ScreenBytes(1, 1, 20);
    int end_normal = CursorColumn();
    MoveCursor(1, 1);
    WriteColored(e.highlighted_text);
    EXPECT_EQ(ScreenBytes(1, 1, 20), normal) << e.file_name;
    // The cells alone would not show a shorter highlighted text, because the end of the normal one
    // would still stand there; the cursor's column does.
    EXPECT_EQ(CursorColumn(), end_normal) << e.file_name;
  }
}

TEST(RoleTable, MovingAmongTextFieldsDrawsNothing) {
  // Up and Down between text fields, and onto Musician and back, leave every
  // cell as the form was drawn (Musician normal again), the typed text's
  // colour set.
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += "{Down}";
  // The 12 Downs reach Musician, index 12. Three Ups lead to 9, Down to 10 and the last Up back to
  // 9, where Escape ends the editing.
  HeadlessConsole console(keys + "{Up}{Up}{Up}{Down}{Up}{Esc}");
  ClearScreen();
  DrawForm(MainFieldTable);
  const VirtualScreen drawn = Screen;
  Form form{&MainFieldTable};
  EXPECT_EQ(EditForm(form).ending, Ending::Escaped);
  EXPECT_EQ(form.field, 9);
  // Just the cells are compared; the cursor has moved since the copy was taken.
  EXPECT_EQ(std::memcmp(Screen.cells, drawn.cells, sizeof drawn.cells), 0);
  EXPECT_EQ(Screen.text_attribute & 15, 8);
}

// A run of cells expected on a role form, starting at column and row. The two strings go together
// position by position: fg has one digit for the foreground of each glyph, blanks included, with F
// for the white 15 of the brackets.
struct ExpectedPrompt {
  Role role;
  int column, row;
  std::string_view glyphs;
  std::string_view fg;
};

// Dots are bright at both ends and dark in the middle, and narrow fields keep the ends: width 2
// gives BB, width 3 B3B, width 5 B383B. In "Modem speed [.....]" the five dots are the B383B
// between two F brackets. Both strings of a row must change together, and a row is looked at only
// in the pass for its role.
const ExpectedPrompt RolePrompts[] = {
  // MusicianForm
  {Role::Musician, 48, 3, "Applying as a Musician ...", "FFFFFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::Musician, 45, 5, "Usual music type? (MOD, S3M, etc)", "FB38888888888888888888888888883BF"},
  {Role::Musician, 44, 6, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Musician, 48, 8, "Song type? (Dance,techno, etc)", "FB38888888888888888888888883BF"},
  {Role::Musician, 44, 9, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Musician, 46, 11, "How much experience do you have?", "FB3388888888888888888888888883BF"},
  {Role::Musician, 44, 12, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Musician, 47, 14, "Anything else we should know?", "FB3888888888888888888888883BF"},
  {Role::Musician, 44, 15, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Musician, 44, 16, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Musician, 44, 17, "[..................................]", "FB38888888888888888888888888888883BF"},
  // AnsiArtistForm
  {Role::AnsiArtist, 44, 4, "Applying as an ansi artist ...", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::AnsiArtist, 44, 6, "How long have you been doing ansis?", "FB3388888888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 7, "[................................]", "FB388888888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 9, " Can you do fonts, pics, or both?", "FFB3388888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 10, "[................................]", "FB388888888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 12, "   Anything else we should know?", "FFFFB3888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 13, "[................................]", "FB388888888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 14, "[................................]", "FB388888888888888888888888888883BF"},
  {Role::AnsiArtist, 44, 15, "[................................]", "FB388888888888888888888888888883BF"},
  // CoderForm
  {Role::Programmer, 44, 3, "      Applying as a coder ...", "888888FFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::Programmer, 44, 4, "  How long have you been coding?", "FFFB33888888888888888888888883BF"},
  {Role::Programmer, 44, 5, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Programmer, 44, 7, "  Type of progs you usually code?", "FFFB388888888888888888888888883BF"},
  {Role::Programmer, 44, 8, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Programmer, 44, 9, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Programmer, 44, 11, " What programming languages do you", "FFB38888888888888888888888888883BF"},
  {Role::Programmer, 44, 12, "      usually use when coding?", "FFFFFFFB38888888888888888883BF"},
  {Role::Programmer, 44, 13, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Programmer, 44, 15, "    Anything else we should know", "FFFFFB388888888888888888888883BF"},
  {Role::Programmer, 44, 16, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Programmer, 44, 17, "[.................................]", "FB3888888888888888888888888888883BF"},
  // CourierForm
  {Role::Courier, 44, 3, "   Applying as a Courier ...", "888FFFFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::Courier, 44, 5, "Modem speed [.....] area code [...]", "FB3888883BFFFB383BFFFB38883BFFFB3BF"},
  {Role::Courier, 44, 6, "Can you call long distance? [.....]", "FB33888888888888888888883BFFFB383BF"},
  {Role::Courier, 44, 8, "  Name lots of boards you are on", "FFFB38888888888888888888888833BF"},
  {Role::Courier, 44, 9, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Courier, 44, 10, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Courier, 44, 11, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Courier, 44, 12, "If and where you have I-net access", "FBB38888888888888888888888888883BF"},
  {Role::Courier, 44, 13, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Courier, 44, 15, "   Anything else you wanna say?", "FFFFB388888888888888888888883BF"},
  {Role::Courier, 44, 16, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::Courier, 44, 17, "[.................................]", "FB3888888888888888888888888888883BF"},
  // DistroForm
  {Role::Distro, 44, 4, "   Applying as a distro site ...", "888FFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::Distro, 44, 6, "Boards Name [......................]", "FB3888883BFFFB38888888888888888883BF"},
  {Role::Distro, 44, 7, "Number [...................]", "FB33BFFFB38888888888888883BF"},
  {Role::Distro, 44, 8, "Nodes [..] Modem speed [...........]", "FB3BFFFBBFFFB3888883BFFFB388888883BF"},
  {Role::Distro, 44, 9, "Megs online/total [................]", "FB3888888888883BFFFB38888888888883BF"},
  {Role::Distro, 44, 10, "Type (PD,Art,etc) [................]", "FB3888888888883BFFFB38888888888883BF"},
  {Role::Distro, 44, 11, "Been up for how long? [............]", "FB38888888888888883BFFFB3888888883BF"},
  {Role::Distro, 44, 12, "Sysop Alias [......................]", "FB3888883BFFFB38888888888888888883BF"},
  {Role::Distro, 44, 13, "Users [...]  Calls per day [.......]", "FB3BBBFFFFFFFFB388888883BFFFB38883BF"},
  {Role::Distro, 44, 15, "   Anything else we should know? ", "FFFFB3888888888888888888888883BFF"},
  {Role::Distro, 44, 16, "[..................................]", "FB38888888888888888888888888888883BF"},
  {Role::Distro, 44, 17, "[..................................]", "FB38888888888888888888888888888883BF"},
  // VgaRipForm
  {Role::VgaRipArtist, 44, 4, "   Applying as a VGA/RIP artist...", "888FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
  {Role::VgaRipArtist, 44, 6, "  Do you do VGA's, RIP's, or both?", "FFFBB388888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 7, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 9, "What drawing program(s) do you use?", "FB3888888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 10, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 12, " How much experience do you have?", "FFB3888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 13, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 15, "   Anything else we should know?", "FFFFB3888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 16, "[.................................]", "FB3888888888888888888888888888883BF"},
  {Role::VgaRipArtist, 44, 17, "[.................................]", "FB3888888888888888888888888888883BF"},
};

// The keys that choose a role on the main form: Down to its line, Space.
std::string ChooseRole(Role role) {
  std::string keys = "x";
  // Relies on the main form having 12 text fields first and then the role lines in the order of
  // the Role values: Courier, 3, takes 15 Downs.
  for (int i = 0; i < 12 + static_cast<int>(role); ++i) keys += "{Down}";
  return keys + " ";
}

// Choosing a role writes an application file into the current directory, so these runs need a
// temporary one.
class RoleFormScreen : public InTempDir {};

TEST_F(RoleFormScreen, PromptsOnTheRightAndTheMainFormUntouched) {
  // Columns 1 to 43 of the main form as it is drawn first.
  std::string MainFormLeft[ScreenRows];
  {
    // The block ends this console before the runs below attach their own backends.
    HeadlessConsole console;
    ClearScreen();
    DrawForm(MainFieldTable);
    for (int row = 1; row <= ScreenRows; ++row) MainFormLeft[row - 1] = ScreenBytes(1, row, 43);
  }
  for (int r = 0; r < RoleCount; ++r) {
    Role role = static_cast<Role>(r);
    // Look at the screen when the role form reads its first key.
    std::string keys = ChooseRole(role) + "{Esc}";
    std::vector<int> codes;
    ASSERT_TRUE(ParseKeyScript(keys, codes));
    HeadlessBackend backend(codes);
    // Starts out zeroed, as do the cursor variables, so if the observer's moment never came the
    // cursor checks below would fail.
    VirtualScreen seen{};
    int cursor_column = 0, cursor_row = 0;
    backend.observer = [&](bool frame) {
      // {Esc} is the last code of the script, so the read whose count equals codes.size() is the
      // one that takes it. At that point the role form is drawn and nothing has been typed into
      // it.
      if (!frame && backend.key_reads == codes.size()) {
        // The run goes on to the closing screens after this, so the whole screen is copied now.
        std::memcpy(&seen, &Screen, sizeof seen);
        cursor_column = CursorColumn();
        cursor_row = CursorRow();
      }
    };
    ResetProgramState();
    RunHeadless(backend);
    VirtualScreen after_run = Screen;
    // The helpers read the global Screen, so the captured one is swapped in for the checks and the
    // end-of-run screen is kept aside.
    Screen = seen;
    const Field& first = RoleFieldTable(role).fields[0];
    EXPECT_EQ(cursor_column, first.column) << r;
    EXPECT_EQ(cursor_row, first.row) << r;
    EXPECT_EQ(Screen.text_attribute & 15, 8) << r;
    for (const ExpectedPrompt& p : RolePrompts) {
      if (p.role != role) continue;
      int n = static_cast<int>(p.glyphs.size());
      EXPECT_EQ(ScreenBytes(p.column, p.row, n), p.glyphs) << r << " row " << p.row;
      EXPECT_EQ(ScreenForegrounds(p.column, p.row, n), p.fg) << r << " row " << p.row;
    }
    // The left of the screen is still the main form, the chosen role highlighted.
    for (int row = 1; row <= ScreenRows; ++row) {
      // The chosen role's row is left out here; its colours are compared on their own below.
      if (row == 18 + r) continue;
      EXPECT_EQ(ScreenBytes(1, row, 43), MainFormLeft[row - 1]) << r << " row " << row;
    }
    const RoleEntry& entry = RoleEntryOf(role);
    std::string highlighted_fg;
    // Draws the highlighted text alone from column 1 to learn its colours and its width, which is
    // the cursor's column less 1. This overwrites Screen, hence the captured screen is put back
    // before the form is read again.
    HeadlessConsole console;
    WriteColored(entry.highlighted_text);
    int len = CursorColumn() - 1;
    highlighted_fg = ScreenForegrounds(1, 1, len);
    Screen = seen;
    // The role lines are the last RoleCount records of the table, in Role order, so this is index
    // 12 + r, the line ChooseRole moves to.
    const Field& line = MainFieldTable.fields[MainFieldTable.count - RoleCount + r];
    EXPECT_EQ(ScreenForegrounds(line.column, line.row, len), highlighted_fg) << r;
    // Leaves the screen as the run ended, so the captured one does not carry over into the next
    // role's pass.
    Screen = after_run;
  }
}

}  // namespace
