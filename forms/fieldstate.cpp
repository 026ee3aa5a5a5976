/*
 * Keeps the editing state the forms share and moves text within it. SaveField and LoadField copy
 * between the edit buffer and the answer CurrentField selects, so a move saves first, then changes
 * the index, then loads.
 */
#include "forms/fieldstate.h"

#include <cstring>

#include "console/console.h"

void AnswerText::Assign(std::string_view text) {
  length = static_cast<uint8_t>(text.size() < AnswerMax ? text.size() : AnswerMax);
  std::memcpy(chars, text.data(), length);
}

void AnswerText::Append(char c) {
  if (length < AnswerMax) chars[length++] = c;
}

void AnswerText::DropLast() {
  if (length > 0) --length;
}

FieldTableType ActiveFields;
AnswerText Answers[MaxFields + 2];
AnswerText EditBuffer;
int16_t CurrentField;
int16_t CursorPos;
int16_t FieldCount;
bool FormDone;
bool MainFormMode;
std::string_view AppFileName;
uint8_t KeyChar;

void ResetFormState() {
  ActiveFields[0] = FieldSpec{0, 0, 0};
  LoadFieldTable(MainFieldTable);
  ClearAnswers();
  // ClearAnswers stops at entry MaxFields, so the spare last entry is cleared here.
  Answers[MaxFields + 1].Clear();
  EditBuffer.Clear();
  CurrentField = 0;
  CursorPos = 0;
  FieldCount = 0;
  FormDone = false;
  MainFormMode = false;
  AppFileName = {};
  KeyChar = 0;
}

void LoadFieldTable(const FieldTable& table) {
  // Every entry is rewritten, so a shorter form keeps none of the previous form's fields.
  for (int i = 1; i <= MaxFields; ++i) {
    const Field& f = table.fields[i - 1];
    ActiveFields[i] = i <= table.count ? FieldSpec{f.column, f.row, f.width} : UnusedField;
  }
}

void ClearAnswers() {
  for (int i = 1; i <= MaxFields; ++i) Answers[i].Clear();
}

void SaveField() { Answers[CurrentField].Assign(EditBuffer.View()); }

void LoadField() {
  EditBuffer.Assign(Answers[CurrentField].View());
  // With 5 characters loaded, CursorPos is 6 and the screen cursor stands 5 columns past the
  // field's start.
  CursorPos = static_cast<int16_t>(EditBuffer.length + 1);
  MoveCursor(ActiveFields[CurrentField].column + EditBuffer.length, ActiveFields[CurrentField].row);
}
