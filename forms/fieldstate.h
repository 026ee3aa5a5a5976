#pragma once
// The state every form is edited through: the active form's fields, the
// answers, the text being edited and the editor's indices and flags.
#include <cstdint>
#include <string_view>

#include "questionnaire/fields.h"

struct FieldSpec {
  int16_t column;  // column of the field's first character position
  int16_t row;
  int16_t width;   // characters the field takes, and dots drawn for it
};

using FieldTableType = FieldSpec[MaxFields + 1];  // entries 1..18; entry 0 unused

// A text of at most 40 characters held in place, so editing never allocates.
struct AnswerText {
  uint8_t length = 0;
  char chars[AnswerMax] = {};

  std::string_view View() const { return std::string_view(chars, length); }
  void Assign(std::string_view text);  // keeps the first 40 characters
  void Append(char c);                 // ignored once 40 characters are held
  void DropLast();
  void Clear() { length = 0; }
};

// The fields of the form being edited, entries 1..18; those past its last
// field are (1, 1, 1).
extern FieldTableType ActiveFields;
constexpr FieldSpec UnusedField = {1, 1, 1};

// Answers[1..18]; Answers[0] is unused. One more entry than fields, because a
// role form that ends by Enter on its last field loads entry FieldCount + 1.
extern AnswerText Answers[MaxFields + 2];
extern AnswerText EditBuffer;
extern int16_t CurrentField;
extern int16_t CursorPos;
extern int16_t FieldCount;
extern bool FormDone;
extern bool MainFormMode;
extern std::string_view AppFileName;  // one of the role table's names, or empty
extern uint8_t KeyChar;

// Puts the form state back as it is at program start.
void ResetFormState();

// Makes a form's fields the ones edited.
void LoadFieldTable(const FieldTable& table);
void SaveField();
void LoadField();
void ClearAnswers();
