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

FieldTableType FieldTable;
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
  std::memcpy(FieldTable, MainFieldTable, sizeof FieldTable);
  ClearAnswers();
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

void LoadFieldTable(const FieldTableType& source) {
  for (int i = 1; i <= MaxFields; ++i) FieldTable[i] = source[i];
}

void ClearAnswers() {
  for (int i = 1; i <= MaxFields; ++i) Answers[i].Clear();
}

void SaveField() { Answers[CurrentField].Assign(EditBuffer.View()); }

void LoadField() {
  EditBuffer.Assign(Answers[CurrentField].View());
  CursorPos = static_cast<int16_t>(EditBuffer.length + 1);
  MoveCursor(FieldTable[CurrentField].column + EditBuffer.length, FieldTable[CurrentField].row);
}
