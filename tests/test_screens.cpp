// What the forms draw, cell by cell: glyphs and foreground colours.
#include <cstring>
#include <string>

#include "console/console.h"
#include "driver/driver.h"
#include "forms/fieldstate.h"
#include "forms/mainform.h"
#include "forms/roleforms.h"
#include "forms/roletable.h"
#include "render/colorcode.h"
#include "support/testsupport.h"

namespace {

struct ExpectedRow {
  int row;
  std::string_view glyphs;  // from column 1; the rest of the row is blank
  std::string_view fg;      // foreground of each glyph, as a hex digit
};

// The main form as the applicant sees it, with the default board settings.
const ExpectedRow MainFormRows[] = {
      {1, "                           DuRG Application Generator             <by PLiMoReX>",
       "777777777777777777777777777FFFFFBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB8888888888888"},
      {2, "                           \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
       "888888888888888888888888888FB3888888888888888888883BF"},
      {3, "Real Name [.........................]",
       "FB38883BFFFB38888888888888888888883BF"},
      {4, "Alias     [.........................]",
       "FB3BFFFFFFFB38888888888888888888883BF"},
      {5, "Voice Phone  [.............]",
       "FB3888883BFFFFB38888888883BF"},
      {6, "Data Phone   [......................]",
       "FB388883BFFFFFB38888888888888888883BF"},
      {7, "Current Affils [....................]",
       "FB3888888883BFFFB388888888888888883BF"},
      {8, "Past Affils [.......................]",
       "FB3888883BFFFB388888888888888888883BF"},
      {9, "Age  [..]",
       "FB333F33F"},
      {10, "",
       ""},
      {11, "What Do you think you can offer Durgmoor?",
       "FB3888888888888888888888888888888888883BF"},
      {12, "[.......................................]",
       "FB3888888888888888888888888888888888883BF"},
      {13, "[.......................................]",
       "FB3888888888888888888888888888888888883BF"},
      {14, "[.......................................]",
       "FB3888888888888888888888888888888888883BF"},
      {15, "[.......................................]",
       "FB3888888888888888888888888888888888883BF"},
      {16, "[.......................................]",
       "FB3888888888888888888888888888888888883BF"},
      {17, "",
       ""},
      {18, "Applying as a :   \x18" " Musician",
       "FB38888883BBFF888888FB3883BF"},
      {19, "(space 2 select)    Ansi Artist         When finished, upload .app file to",
       "88888888888888888888FB3888883BFF888888888888888888888888888888888888888888"},
      {20, "                    Programmer          The Moor at +1-555-0142",
       "88888888888888888888FB388883BFF88888888888888888888888888888888"},
      {21, "                    Courier             and email number 1 or 2 saying you",
       "88888888888888888888FB383BFF8888888888888888888888888888888888888888888888"},
      {22, "                    Distro              applied.",
       "88888888888888888888FB33BFFF88888888888888888888"},
      {23, "                  \x19" " VGA/RIP artist",
       "88888888888888888888FB3888888883BF"},
      {24, "              \x18" ":back \x19" ",\xC0" ">:next ESC:quit <ENTER> on last line saves",
       "888888888888888888888888888888888888888888888888888888888888888888"},
};

void ExpectRow(const ExpectedRow& e, int column = 1) {
  int n = static_cast<int>(e.glyphs.size());
  EXPECT_EQ(ScreenBytes(column, e.row, n), e.glyphs) << "row " << e.row;
  EXPECT_EQ(ScreenForegrounds(column, e.row, n), e.fg) << "row " << e.row;
  for (int c = column; c < column + n; ++c) {
    ASSERT_EQ(ScreenAttr(c, e.row) & 0xF0, 0) << "black background, no blink at " << c << "," << e.row;
  }
}

TEST(MainFormScreen, TwentyFourRows) {
  if (BoardName != "The Moor" || BoardNumber != "+1-555-0142") GTEST_SKIP() << "built with other board settings";
  FreshConsole();
  ClearScreen();
  DrawMainForm();
  for (const ExpectedRow& e : MainFormRows) {
    ExpectRow(e);
    std::string rest = ScreenBytes(static_cast<int>(e.glyphs.size()) + 1, e.row, 80 - static_cast<int>(e.glyphs.size()));
    EXPECT_EQ(rest, std::string(rest.size(), ' ')) << "row " << e.row;
  }
  EXPECT_EQ(ScreenBytes(1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(Screen.text_attribute, 8);
  ConsoleAttach(nullptr);
}

TEST(MainFormScreen, BoardSettingsFitBeforeColumn80) {
  EXPECT_LE(BoardName.size() + 4 + BoardNumber.size(), 39u);
}

TEST(RoleTable, HighlightedTextsTakeTheColumnsOfTheNormalOnes) {
  for (const RoleEntry& e : RoleTable) {
    FreshConsole();
    MoveCursor(21, e.field + 5);
    WriteColored(e.normal_text);
    std::string normal = ScreenBytes(21, e.field + 5, 20);
    int end_normal = CursorColumn();
    MoveCursor(21, e.field + 5);
    WriteColored(e.highlighted_text);
    EXPECT_EQ(ScreenBytes(21, e.field + 5, 20), normal) << e.file_name;
    EXPECT_EQ(CursorColumn(), end_normal) << e.file_name;
    ConsoleAttach(nullptr);
  }
}

TEST(RoleTable, HighlightOnATextFieldOnlySetsTheColour) {
  FreshConsole();
  CurrentField = 12;
  MoveCursor(5, 16);
  SetTextColor(14);
  HighlightRole();
  EXPECT_EQ(Screen.text_attribute & 15, 8);
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(ScreenBytes(1, 16, 80), std::string(80, ' '));
  ConsoleAttach(nullptr);
}

struct ExpectedPrompt {
  Role role;
  int column, row;
  std::string_view glyphs;
  std::string_view fg;
};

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
  for (int i = 0; i < 12 + static_cast<int>(role); ++i) keys += "{Down}";
  return keys + " ";
}

class RoleFormScreen : public InTempDir {};

TEST_F(RoleFormScreen, PromptsOnTheRightAndTheMainFormUntouched) {
  for (int r = 0; r < RoleCount; ++r) {
    Role role = static_cast<Role>(r);
    // Look at the screen when the role form reads its first key.
    std::string keys = ChooseRole(role) + "{Esc}";
    std::vector<int> codes;
    ASSERT_TRUE(ParseKeyScript(keys, codes));
    HeadlessBackend backend(codes);
    VirtualScreen seen{};
    int cursor_column = 0, cursor_row = 0;
    backend.observer = [&](bool frame) {
      if (!frame && backend.key_reads == codes.size()) {
        std::memcpy(&seen, &Screen, sizeof seen);
        cursor_column = CursorColumn();
        cursor_row = CursorRow();
      }
    };
    ResetProgramState();
    RunHeadless(backend);
    VirtualScreen after_run = Screen;
    Screen = seen;
    const RoleFormData& form = RoleFormOf(role);
    EXPECT_EQ(cursor_column, (*form.field_table)[1].column) << r;
    EXPECT_EQ(cursor_row, (*form.field_table)[1].row) << r;
    EXPECT_EQ(Screen.text_attribute & 15, 8) << r;
    for (const ExpectedPrompt& p : RolePrompts) {
      if (p.role != role) continue;
      int n = static_cast<int>(p.glyphs.size());
      EXPECT_EQ(ScreenBytes(p.column, p.row, n), p.glyphs) << r << " row " << p.row;
      EXPECT_EQ(ScreenForegrounds(p.column, p.row, n), p.fg) << r << " row " << p.row;
    }
    // The left of the screen is still the main form, the chosen role highlighted.
    for (const ExpectedRow& e : MainFormRows) {
      if (e.row == 18 + r) continue;
      std::string_view left = e.glyphs.substr(0, 43);
      EXPECT_EQ(ScreenBytes(1, e.row, static_cast<int>(left.size())), left) << r << " row " << e.row;
    }
    const RoleEntry& entry = RoleEntryOf(role);
    std::string highlighted_fg;
    FreshConsole();
    WriteColored(entry.highlighted_text);
    int len = CursorColumn() - 1;
    highlighted_fg = ScreenForegrounds(1, 1, len);
    Screen = seen;
    EXPECT_EQ(ScreenForegrounds(21, entry.field + 5, len), highlighted_fg) << r;
    Screen = after_run;
    ConsoleAttach(nullptr);
  }
}

}  // namespace
