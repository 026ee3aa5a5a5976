// The field editor and the form state it works on.
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/editor.h"
#include "forms/fieldstate.h"
#include "forms/mainform.h"
#include "forms/roleforms.h"
#include "forms/roletable.h"
#include "support/testsupport.h"

namespace {

// Runs the main form on these keys; the script is ended with Escape, which
// leaves the form without saving the current field.
void RunMain(const std::string& keys) {
  FreshConsole(keys + "{Esc}");
  RunMainForm();
  ConsoleAttach(nullptr);
}

// Runs a role form on these keys, as the run does, up to the end of its
// field editor.
void RunRoleEditor(Role role, const std::string& keys) {
  FreshConsole(keys);
  try {
    RunRoleForm(role);
  } catch (const ProgramEnd&) {
    // the script ran out
  }
  ConsoleAttach(nullptr);
}

void ExpectInvariants() {
  EXPECT_EQ(CursorPos, EditBuffer.length + 1);
  EXPECT_LE(EditBuffer.length, ActiveFields[CurrentField].width);
}

TEST(DotColor, Ramp) {
  const struct {
    int w;
    const char* colours;  // positions 1..w as hex digits
  } cases[] = {
      {1, "B"}, {2, "3B"}, {3, "B3B"}, {4, "B33B"}, {5, "B383B"}, {7, "B38883B"},
  };
  static const char hex[] = "0123456789ABCDEF";
  for (const auto& c : cases) {
    std::string got;
    for (int p = 1; p <= c.w; ++p) got += hex[DotColor(p, c.w)];
    EXPECT_EQ(got, c.colours) << "width " << c.w;
  }
}

TEST(FieldEditor, TypedTextIsDarkGreyAndKeepsItsCase) {
  RunMain("aB{Enter}");
  EXPECT_EQ(ScreenBytes(12, 3, 3), "aB.");
  EXPECT_EQ(ScreenForegrounds(12, 3, 3), "888");
  EXPECT_EQ(Answers[1].View(), "aB");
}

TEST(FieldEditor, SpaceShowsTheDotOfItsPositionAndIsStored) {
  // The age field (width 2) is drawn in cyan, but a dot put back takes the
  // colour of its position: 3 at position 1, 11 at position 2.
  RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}  {Enter}");
  EXPECT_EQ(ScreenBytes(7, 9, 2), "..");
  EXPECT_EQ(ScreenForegrounds(7, 9, 2), "3B");
  EXPECT_EQ(Answers[7].View(), "  ");
}

TEST(FieldEditor, FullFieldIgnoresKeysAndBackspaceRestoresTheDot) {
  RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}179{Enter}");
  EXPECT_EQ(Answers[7].View(), "17");
  RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}17{Bs}{Enter}");
  EXPECT_EQ(Answers[7].View(), "1");
  EXPECT_EQ(ScreenBytes(7, 9, 2), "1.");
  EXPECT_EQ(ScreenForegrounds(7, 9, 2), "8B");
}

TEST(FieldEditor, BackspaceErasesAndPutsTheCursorOnTheErasedPosition) {
  RunMain("abc{Bs}{Bs}");
  EXPECT_EQ(ScreenBytes(12, 3, 4), "a...");
  EXPECT_EQ(ScreenForegrounds(12, 3, 3), "838");
  EXPECT_EQ(CursorColumn(), 13);
  EXPECT_EQ(EditBuffer.View(), "a");
  ExpectInvariants();
}

TEST(FieldEditor, BackspaceOnAnEmptyFieldDoesNothing) {
  RunMain("{Bs}{Bs}");
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CursorPos, 1);
  EXPECT_EQ(ScreenBytes(11, 3, 3), "[..");
  EXPECT_EQ(ScreenForegrounds(11, 3, 3), "FB3");
}

// What the editor leaves behind: the whole screen with the cursor, the
// colour and the bells, the text being edited and every answer.
struct EditorState {
  VirtualScreen screen;
  std::string edit_buffer;
  std::string answers[MaxFields + 1];
};

EditorState TakeEditorState() {
  EditorState s;
  s.screen = Screen;
  s.edit_buffer = std::string(EditBuffer.View());
  for (int i = 1; i <= MaxFields; ++i) s.answers[i] = std::string(Answers[i].View());
  return s;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

TEST(FieldEditor, ControlCodesLeaveNoTrace) {
  // Each code typed into an empty field, between letters, before a
  // Backspace, after the last field was left and into a full field (the age,
  // two wide) must leave everything as the same keys without it: no cursor
  // move, no bell, no glyph, nothing stored. Ctrl-J once took the cursor to
  // the alias field, and BEL then Backspace overwrote the field's "[".
  const std::string keys =
      "{C}Pat{C}{Bs}{C}t Sample{C}{Enter}{C}{Enter}{Enter}{Enter}{Enter}{Enter}1{C}7{C}{Bs}{C}9{C}";
  RunMain(Replace(keys, "{C}", ""));
  const EditorState want = TakeEditorState();
  ASSERT_EQ(want.answers[1], "Pat Sample");
  ASSERT_EQ(want.edit_buffer, "19");
  std::vector<int> codes;
  for (int c = 1; c < 32; ++c) {
    if (c != 8 && c != 13 && c != 27) codes.push_back(c);  // Backspace, Enter, Escape
  }
  codes.push_back(127);
  for (int code : codes) {
    RunMain(Replace(keys, "{C}", "{#" + std::to_string(code) + "}"));
    const EditorState got = TakeEditorState();
    for (int row = 1; row <= ScreenRows; ++row) {
      EXPECT_EQ(std::memcmp(got.screen.cells[row - 1], want.screen.cells[row - 1], sizeof want.screen.cells[0]), 0)
          << "code " << code << ", row " << row << ": " << ScreenBytes(1, row, ScreenColumns);
    }
    EXPECT_EQ(got.screen.column, want.screen.column) << "code " << code;
    EXPECT_EQ(got.screen.row, want.screen.row) << "code " << code;
    EXPECT_EQ(got.screen.text_attribute, want.screen.text_attribute) << "code " << code;
    EXPECT_EQ(got.screen.bells, 0u) << "code " << code;
    EXPECT_EQ(got.edit_buffer, want.edit_buffer) << "code " << code;
    for (int i = 1; i <= MaxFields; ++i) EXPECT_EQ(got.answers[i], want.answers[i]) << "code " << code << ", field " << i;
    ExpectInvariants();
  }
}

TEST(FieldEditor, KeysThatDoNotApplyLeaveNoTrace) {
  RunMain("ab{Left}{Right}{Home}{End}{Del}{Ins}{PgUp}{F1}{F12}{Up}c");
  EXPECT_EQ(EditBuffer.View(), "abc");
  EXPECT_EQ(CurrentField, 1);
  EXPECT_EQ(ScreenBytes(12, 3, 4), "abc.");
  ExpectInvariants();
}

TEST(FieldEditor, UpAndDownSaveAndReloadFields) {
  // Text typed into field 3, changed on the way back up, is kept as changed.
  RunMain("{Down}{Down}555{Down}{Down}{Up}{Up}{Bs}9{Down}{Up}");
  EXPECT_EQ(CurrentField, 3);
  EXPECT_EQ(Answers[3].View(), "559");
  EXPECT_EQ(CursorColumn(), 18);
  EXPECT_EQ(CursorRow(), 5);
  ExpectInvariants();
}

TEST(FieldEditor, EnterThroughTheMainFormLandsOnMusicianHighlighted) {
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += "{Enter}";
  RunMain(keys);
  EXPECT_EQ(CurrentField, 13);
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 18);
  EXPECT_EQ(ScreenBytes(21, 18, 8), "Musician");
  EXPECT_EQ(ScreenForegrounds(21, 18, 8), "FC4884CF");
}

std::string ToRoleLines(int extra_downs) {
  std::string keys;
  for (int i = 0; i < 12 + extra_downs; ++i) keys += "{Down}";
  return keys;
}

TEST(FieldEditor, DownMovesTheHighlight) {
  RunMain(ToRoleLines(1));
  EXPECT_EQ(CurrentField, 14);
  EXPECT_EQ(ScreenForegrounds(21, 18, 8), "FB3883BF") << "Musician back to normal";
  EXPECT_EQ(ScreenForegrounds(21, 19, 11), "FC4888884CF");
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 19);
  EXPECT_EQ(Screen.text_attribute & 15, 8);
}

TEST(FieldEditor, UpFromMusicianEntersField12AfterItsText) {
  RunMain("{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}xyz{Down}{Up}");
  EXPECT_EQ(CurrentField, 12);
  EXPECT_EQ(ScreenForegrounds(21, 18, 8), "FB3883BF");
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CursorRow(), 16);
  EXPECT_EQ(EditBuffer.View(), "xyz");
}

TEST(FieldEditor, DownOnTheLastRoleLineRedrawsAndStays) {
  RunMain(ToRoleLines(5) + "{Down}{Down}");
  EXPECT_EQ(CurrentField, 18);
  EXPECT_EQ(ScreenBytes(21, 23, 14), "VGA/RIP artist");
  EXPECT_EQ(ScreenForegrounds(21, 23, 14), "FC4888888884CF");
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 23);
}

TEST(FieldEditor, RoleLinesTakeOnlySpace) {
  RunMain(ToRoleLines(2) + "x{Enter}{Bs}");
  EXPECT_EQ(CurrentField, 15) << "Enter on a role line other than Musician does nothing";
  EXPECT_TRUE(AppFileName.empty());
  EXPECT_EQ(ScreenBytes(21, 20, 10), "Programmer");
  EXPECT_EQ(CursorColumn(), 21);
}

TEST(FieldEditor, SpaceOnARoleLineChoosesIt) {
  const struct {
    int downs;
    const char* file;
  } cases[] = {{0, "durgmusi.app"}, {1, "durgansi.app"}, {2, "durgcode.app"},
               {3, "durgcour.app"}, {4, "durgdist.app"}, {5, "durgvga.app"}};
  for (const auto& c : cases) {
    FreshConsole(ToRoleLines(c.downs) + " ");
    RunMainForm();
    EXPECT_EQ(AppFileName, c.file);
    EXPECT_TRUE(FormDone);
    ConsoleAttach(nullptr);
  }
}

TEST(FieldEditor, EscapeLosesTheFieldBeingEdited) {
  RunMain("saved{Enter}lost");
  EXPECT_EQ(Answers[1].View(), "saved");
  EXPECT_EQ(Answers[2].View(), "");
  EXPECT_TRUE(AppFileName.empty());
}

TEST(FieldEditor, RoleFormEndsByEnterOnItsLastField) {
  RunRoleEditor(Role::Courier, "14400{Enter}555{Enter}yes{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}last{Enter}");
  EXPECT_TRUE(FormDone);
  EXPECT_EQ(CurrentField, 10);
  EXPECT_EQ(Answers[1].View(), "14400");
  EXPECT_EQ(Answers[9].View(), "last");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST(FieldEditor, RoleFormFieldWidths) {
  RunRoleEditor(Role::Courier, "1440099{Enter}55555{Enter}{Esc}");
  EXPECT_EQ(Answers[1].View(), "14400");
  EXPECT_EQ(Answers[2].View(), "555");
  RunRoleEditor(Role::Distro, "{Enter}{Enter}123{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}9999{Enter}{Esc}");
  EXPECT_EQ(Answers[3].View(), "12");
  EXPECT_EQ(Answers[9].View(), "999");
}

TEST(FieldEditor, RoleFormUpOnFirstAndDownOnLastDoNothing) {
  RunRoleEditor(Role::AnsiArtist, "{Up}a{Down}{Down}{Down}{Down}{Down}{Down}b{Esc}");
  EXPECT_EQ(CurrentField, 5);
  EXPECT_EQ(Answers[1].View(), "a");
  EXPECT_EQ(EditBuffer.View(), "b");
  EXPECT_EQ(Answers[5].View(), "") << "Escape did not save it";
}

TEST(FieldState, LoadFieldAndSaveField) {
  FreshConsole();
  CurrentField = 2;
  Answers[2].Assign("abc");
  LoadField();
  EXPECT_EQ(EditBuffer.View(), "abc");
  EXPECT_EQ(CursorPos, 4);
  EXPECT_EQ(CursorColumn(), 15);
  EXPECT_EQ(CursorRow(), 4);
  SaveField();
  LoadField();
  EXPECT_EQ(EditBuffer.View(), "abc");
  EXPECT_EQ(CursorColumn(), 15);
  CurrentField = 3;
  LoadField();
  EXPECT_EQ(EditBuffer.View(), "");
  EXPECT_EQ(CursorPos, 1);
  EXPECT_EQ(CursorColumn(), 15);
  EXPECT_EQ(CursorRow(), 5);
  ConsoleAttach(nullptr);
}

TEST(FieldState, LoadFieldTableReplacesAllEntries) {
  FreshConsole();
  LoadFieldTable(RoleFieldTable(Role::AnsiArtist));
  EXPECT_EQ(ActiveFields[5].column, 45);
  EXPECT_EQ(ActiveFields[5].row, 15);
  for (int i = 6; i <= MaxFields; ++i) {
    EXPECT_EQ(ActiveFields[i].column, 1) << i;
    EXPECT_EQ(ActiveFields[i].row, 1) << i;
    EXPECT_EQ(ActiveFields[i].width, 1) << i;
  }
  ConsoleAttach(nullptr);
}

TEST(FieldState, AnswersKeepAtMost40Characters) {
  AnswerText t;
  t.Assign(std::string(50, 'x'));
  EXPECT_EQ(t.length, 40);
  t.Append('y');
  EXPECT_EQ(t.length, 40);
}

}  // namespace
