// The field editor and the form it works on.
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "forms/draw.h"
#include "forms/form.h"
#include "questionnaire/fields.h"
#include "support/testsupport.h"

namespace {

// The main form, drawn as the run draws it, edited from where it stands.
struct Edited {
  Form form{&MainFieldTable};
  FormEnd end{Ending::Done, Role::Count};
  bool ended = false;  // false: the keys ran out first
};

Edited Edit(Edited e, const std::string& keys, bool clear = true) {
  HeadlessConsole console(keys);
  if (clear) ClearScreen();
  DrawForm(*e.form.table);
  try {
    e.end = EditForm(e.form);
    e.ended = true;
  } catch (const ProgramEnd&) {
    // the script ran out
  }
  return e;
}

// Runs the main form on these keys; the script is ended with Escape, which
// leaves the form without saving the current field.
Form RunMain(const std::string& keys) { return Edit(Edited{}, keys + "{Esc}").form; }

// Runs a role form on these keys, as the run does (over the main form), up to
// the end of its field editor.
Edited RunRoleEditor(Role role, const std::string& keys) {
  Edited e;
  e.form = Form{&RoleFieldTable(role)};
  return Edit(e, keys, false);
}

void ExpectInvariants(const Form& form) {
  ASSERT_GE(form.field, 0);
  ASSERT_LT(form.field, form.table->count);
  const Field& field = form.table->fields[form.field];
  EXPECT_LE(form.edit.length, field.width);
  EXPECT_EQ(CursorColumn(), field.column + form.edit.length);
  EXPECT_EQ(CursorRow(), field.row);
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
  Form form = RunMain("aB{Enter}");
  EXPECT_EQ(ScreenBytes(12, 3, 3), "aB.");
  EXPECT_EQ(ScreenForegrounds(12, 3, 3), "888");
  EXPECT_EQ(form.answers[0].View(), "aB");
}

TEST(FieldEditor, SpaceShowsTheDotOfItsPositionAndIsStored) {
  // The age field (width 2) is drawn in cyan, but a dot put back takes the
  // colour of its position: 3 at position 1, 11 at position 2.
  Form form = RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}  {Enter}");
  EXPECT_EQ(ScreenBytes(7, 9, 2), "..");
  EXPECT_EQ(ScreenForegrounds(7, 9, 2), "3B");
  EXPECT_EQ(form.answers[6].View(), "  ");
}

TEST(FieldEditor, FullFieldIgnoresKeysAndBackspaceRestoresTheDot) {
  EXPECT_EQ(RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}179{Enter}").answers[6].View(), "17");
  EXPECT_EQ(RunMain("{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}17{Bs}{Enter}").answers[6].View(), "1");
  EXPECT_EQ(ScreenBytes(7, 9, 2), "1.");
  EXPECT_EQ(ScreenForegrounds(7, 9, 2), "8B");
}

TEST(FieldEditor, BackspaceErasesAndPutsTheCursorOnTheErasedPosition) {
  Form form = RunMain("abc{Bs}{Bs}");
  EXPECT_EQ(ScreenBytes(12, 3, 4), "a...");
  EXPECT_EQ(ScreenForegrounds(12, 3, 3), "838");
  EXPECT_EQ(CursorColumn(), 13);
  EXPECT_EQ(form.edit.View(), "a");
  ExpectInvariants(form);
}

TEST(FieldEditor, BackspaceOnAnEmptyFieldDoesNothing) {
  Form form = RunMain("{Bs}{Bs}");
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(form.edit.length, 0);
  EXPECT_EQ(ScreenBytes(11, 3, 3), "[..");
  EXPECT_EQ(ScreenForegrounds(11, 3, 3), "FB3");
}

// What the editor leaves behind: the whole screen with the cursor, the
// colour and the bells, the text being edited and every answer.
struct EditorState {
  VirtualScreen screen;
  std::string edit_buffer;
  std::string answers[MaxFields];
};

EditorState TakeEditorState(const Form& form) {
  EditorState s;
  s.screen = Screen;
  s.edit_buffer = std::string(form.edit.View());
  for (int i = 0; i < MaxFields; ++i) s.answers[i] = std::string(form.answers[i].View());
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
  const EditorState want = TakeEditorState(RunMain(Replace(keys, "{C}", "")));
  ASSERT_EQ(want.answers[0], "Pat Sample");
  ASSERT_EQ(want.edit_buffer, "19");
  std::vector<int> codes;
  for (int c = 1; c < 32; ++c) {
    if (c != 8 && c != 13 && c != 27) codes.push_back(c);  // Backspace, Enter, Escape
  }
  codes.push_back(127);
  for (int code : codes) {
    Form form = RunMain(Replace(keys, "{C}", "{#" + std::to_string(code) + "}"));
    const EditorState got = TakeEditorState(form);
    for (int row = 1; row <= ScreenRows; ++row) {
      EXPECT_EQ(std::memcmp(got.screen.cells[row - 1], want.screen.cells[row - 1], sizeof want.screen.cells[0]), 0)
          << "code " << code << ", row " << row << ": " << ScreenBytes(1, row, ScreenColumns);
    }
    EXPECT_EQ(got.screen.column, want.screen.column) << "code " << code;
    EXPECT_EQ(got.screen.row, want.screen.row) << "code " << code;
    EXPECT_EQ(got.screen.text_attribute, want.screen.text_attribute) << "code " << code;
    EXPECT_EQ(got.screen.bells, 0u) << "code " << code;
    EXPECT_EQ(got.edit_buffer, want.edit_buffer) << "code " << code;
    for (int i = 0; i < MaxFields; ++i) EXPECT_EQ(got.answers[i], want.answers[i]) << "code " << code << ", field " << i + 1;
    ExpectInvariants(form);
  }
}

TEST(FieldEditor, KeysThatDoNotApplyLeaveNoTrace) {
  Form form = RunMain("ab{Left}{Right}{Home}{End}{Del}{Ins}{PgUp}{F1}{F12}{Up}c");
  EXPECT_EQ(form.edit.View(), "abc");
  EXPECT_EQ(form.field, 0);
  EXPECT_EQ(ScreenBytes(12, 3, 4), "abc.");
  ExpectInvariants(form);
}

TEST(FieldEditor, UpAndDownSaveAndReloadFields) {
  // Text typed into field 3, changed on the way back up, is kept as changed.
  Form form = RunMain("{Down}{Down}555{Down}{Down}{Up}{Up}{Bs}9{Down}{Up}");
  EXPECT_EQ(form.field, 2);
  EXPECT_EQ(form.answers[2].View(), "559");
  EXPECT_EQ(CursorColumn(), 18);
  EXPECT_EQ(CursorRow(), 5);
  ExpectInvariants(form);
}

TEST(FieldEditor, EditingResumesWhereTheFormStands) {
  // A form handed to the editor with an answer in its second field and the
  // editor on it: the cursor goes after that text, the text is edited on and
  // kept through moves away and back.
  Edited e;
  e.form.answers[1].Assign("abc");
  e.form.field = 1;
  e.form.edit = e.form.answers[1];
  Edited done = Edit(e, "d{Up}{Down}{Down}{Up}{Esc}");
  EXPECT_EQ(done.form.answers[1].View(), "abcd");
  EXPECT_EQ(done.form.field, 1);
  EXPECT_EQ(CursorColumn(), 16);
  EXPECT_EQ(CursorRow(), 4);
  ExpectInvariants(done.form);
}

TEST(FieldEditor, EnterThroughTheMainFormLandsOnMusicianHighlighted) {
  std::string keys;
  for (int i = 0; i < 12; ++i) keys += "{Enter}";
  Form form = RunMain(keys);
  EXPECT_EQ(form.field, 12);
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
  Form form = RunMain(ToRoleLines(1));
  EXPECT_EQ(form.field, 13);
  EXPECT_EQ(ScreenForegrounds(21, 18, 8), "FB3883BF") << "Musician back to normal";
  EXPECT_EQ(ScreenForegrounds(21, 19, 11), "FC4888884CF");
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 19);
  EXPECT_EQ(Screen.text_attribute & 15, 8);
}

TEST(FieldEditor, UpFromMusicianEntersField12AfterItsText) {
  Form form = RunMain("{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}xyz{Down}{Up}");
  EXPECT_EQ(form.field, 11);
  EXPECT_EQ(ScreenForegrounds(21, 18, 8), "FB3883BF");
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CursorRow(), 16);
  EXPECT_EQ(form.edit.View(), "xyz");
}

TEST(FieldEditor, DownOnTheLastRoleLineRedrawsAndStays) {
  Form form = RunMain(ToRoleLines(5) + "{Down}{Down}");
  EXPECT_EQ(form.field, 17);
  EXPECT_EQ(ScreenBytes(21, 23, 14), "VGA/RIP artist");
  EXPECT_EQ(ScreenForegrounds(21, 23, 14), "FC4888888884CF");
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 23);
}

TEST(FieldEditor, RoleLinesTakeOnlySpace) {
  Edited e = Edit(Edited{}, ToRoleLines(2) + "x{Enter}{Bs}{Esc}");
  EXPECT_EQ(e.end.ending, Ending::Escaped) << "only Space chooses";
  EXPECT_EQ(e.form.field, 14) << "Enter on a role line other than Musician does nothing";
  EXPECT_EQ(ScreenBytes(21, 20, 10), "Programmer");
  EXPECT_EQ(CursorColumn(), 21);
}

TEST(FieldEditor, SpaceOnARoleLineChoosesIt) {
  for (int r = 0; r < RoleCount; ++r) {
    Edited e = Edit(Edited{}, ToRoleLines(r) + " ");
    ASSERT_TRUE(e.ended) << r;
    EXPECT_EQ(e.end.ending, Ending::RoleChosen) << r;
    EXPECT_EQ(e.end.role, static_cast<Role>(r));
  }
}

TEST(FieldEditor, EscapeLosesTheFieldBeingEdited) {
  Edited e = Edit(Edited{}, "saved{Enter}lost{Esc}");
  EXPECT_EQ(e.end.ending, Ending::Escaped);
  EXPECT_EQ(e.form.answers[0].View(), "saved");
  EXPECT_EQ(e.form.answers[1].View(), "");
}

TEST(FieldEditor, RoleFormEndsByEnterOnItsLastField) {
  Edited e = RunRoleEditor(Role::Courier, "14400{Enter}555{Enter}yes{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}last{Enter}");
  ASSERT_TRUE(e.ended);
  EXPECT_EQ(e.end.ending, Ending::Done);
  EXPECT_EQ(e.form.field, 8);
  EXPECT_EQ(e.form.answers[0].View(), "14400");
  EXPECT_EQ(e.form.answers[8].View(), "last");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST(FieldEditor, RoleFormFieldWidths) {
  Edited courier = RunRoleEditor(Role::Courier, "1440099{Enter}55555{Enter}{Esc}");
  EXPECT_EQ(courier.form.answers[0].View(), "14400");
  EXPECT_EQ(courier.form.answers[1].View(), "555");
  Edited distro = RunRoleEditor(Role::Distro, "{Enter}{Enter}123{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}9999{Enter}{Esc}");
  EXPECT_EQ(distro.form.answers[2].View(), "12");
  EXPECT_EQ(distro.form.answers[8].View(), "999");
}

TEST(FieldEditor, RoleFormUpOnFirstAndDownOnLastDoNothing) {
  Edited e = RunRoleEditor(Role::AnsiArtist, "{Up}a{Down}{Down}{Down}{Down}{Down}{Down}b{Esc}");
  EXPECT_EQ(e.form.field, 4);
  EXPECT_EQ(e.form.answers[0].View(), "a");
  EXPECT_EQ(e.form.edit.View(), "b");
  EXPECT_EQ(e.form.answers[4].View(), "") << "Escape did not save it";
}

TEST(FieldEditor, EveryRoleFormStopsAtItsOwnLastField) {
  // Each role form, however far Down goes, edits its own fields only: the
  // last, where it stands, and no entry past it.
  for (int r = 0; r < RoleCount; ++r) {
    const FieldTable& table = RoleFieldTable(static_cast<Role>(r));
    std::string keys;
    for (int i = 0; i < table.count + 3; ++i) keys += "z{Down}";
    Edited e = RunRoleEditor(static_cast<Role>(r), keys + "{Esc}");
    EXPECT_EQ(e.form.field, table.count - 1) << r;
    EXPECT_EQ(e.form.edit.View(), "zzzz") << r;
    for (int i = table.count; i < MaxFields; ++i) EXPECT_EQ(e.form.answers[i].length, 0) << r << " entry " << i;
    ExpectInvariants(e.form);
  }
}

TEST(FieldState, AnswersKeepAtMost40Characters) {
  AnswerText t;
  t.Assign(std::string(50, 'x'));
  EXPECT_EQ(t.length, 40);
  t.Append('y');
  EXPECT_EQ(t.length, 40);
}

}  // namespace
