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

// Entries past a form's last field are (1, 1, 1).
#define UNUSED_FIELD {1, 1, 1}

const FieldTableType MainFieldTable = {
    {0, 0, 0},
    {12, 3, 25}, {12, 4, 25}, {15, 5, 13}, {15, 6, 22}, {17, 7, 20}, {14, 8, 23}, {7, 9, 2},
    {2, 12, 39}, {2, 13, 39}, {2, 14, 39}, {2, 15, 39}, {2, 16, 39},
    {21, 18, 1}, {21, 19, 1}, {21, 20, 1}, {21, 21, 1}, {21, 22, 1}, {21, 23, 1},
};

const FieldTableType AnsiArtistFieldTable = {
    {0, 0, 0},
    {45, 7, 32}, {45, 10, 32}, {45, 13, 32}, {45, 14, 32}, {45, 15, 32},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
};

const FieldTableType CourierFieldTable = {
    {0, 0, 0},
    {57, 5, 5}, {75, 5, 3}, {73, 6, 5}, {45, 9, 33}, {45, 10, 33}, {45, 11, 33}, {45, 13, 33},
    {45, 16, 33}, {45, 17, 33},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
    UNUSED_FIELD, UNUSED_FIELD,
};

const FieldTableType CoderFieldTable = {
    {0, 0, 0},
    {45, 5, 33}, {45, 8, 33}, {45, 9, 33}, {45, 13, 33}, {45, 16, 33}, {45, 17, 33},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
};

const FieldTableType MusicianFieldTable = {
    {0, 0, 0},
    {45, 6, 34}, {45, 9, 34}, {45, 12, 34}, {45, 15, 34}, {45, 16, 34}, {45, 17, 34},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
};

const FieldTableType VgaRipFieldTable = {
    {0, 0, 0},
    {45, 7, 33}, {45, 10, 33}, {45, 13, 33}, {45, 16, 33}, {45, 17, 33},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
};

const FieldTableType DistroFieldTable = {
    {0, 0, 0},
    {57, 6, 22}, {52, 7, 19}, {51, 8, 2}, {68, 8, 11}, {63, 9, 16}, {63, 10, 16},
    {67, 11, 12}, {57, 12, 22}, {51, 13, 3}, {72, 13, 7}, {45, 16, 34}, {45, 17, 34},
    UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD, UNUSED_FIELD,
};

#undef UNUSED_FIELD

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
  MoveCursor(FieldTable[CurrentField].Column + EditBuffer.length, FieldTable[CurrentField].Row);
}
