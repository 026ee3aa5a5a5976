#pragma once
// The state every form is edited through: the active field table, the answers,
// the text being edited and the editor's indices and flags.
#include <cstdint>
#include <string_view>

constexpr int MaxFields = 18;
constexpr int AnswerMax = 40;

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

extern FieldTableType FieldTable;

// Entries past a form's last field are (1, 1, 1).
constexpr FieldSpec UnusedField = {1, 1, 1};

inline constexpr FieldTableType MainFieldTable = {
    {0, 0, 0},
    {12, 3, 25}, {12, 4, 25}, {15, 5, 13}, {15, 6, 22}, {17, 7, 20}, {14, 8, 23}, {7, 9, 2},
    {2, 12, 39}, {2, 13, 39}, {2, 14, 39}, {2, 15, 39}, {2, 16, 39},
    {21, 18, 1}, {21, 19, 1}, {21, 20, 1}, {21, 21, 1}, {21, 22, 1}, {21, 23, 1},
};

inline constexpr FieldTableType AnsiArtistFieldTable = {
    {0, 0, 0},
    {45, 7, 32}, {45, 10, 32}, {45, 13, 32}, {45, 14, 32}, {45, 15, 32},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
};

inline constexpr FieldTableType CourierFieldTable = {
    {0, 0, 0},
    {57, 5, 5}, {75, 5, 3}, {73, 6, 5}, {45, 9, 33}, {45, 10, 33}, {45, 11, 33}, {45, 13, 33},
    {45, 16, 33}, {45, 17, 33},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
    UnusedField, UnusedField,
};

inline constexpr FieldTableType CoderFieldTable = {
    {0, 0, 0},
    {45, 5, 33}, {45, 8, 33}, {45, 9, 33}, {45, 13, 33}, {45, 16, 33}, {45, 17, 33},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
};

inline constexpr FieldTableType MusicianFieldTable = {
    {0, 0, 0},
    {45, 6, 34}, {45, 9, 34}, {45, 12, 34}, {45, 15, 34}, {45, 16, 34}, {45, 17, 34},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
};

inline constexpr FieldTableType VgaRipFieldTable = {
    {0, 0, 0},
    {45, 7, 33}, {45, 10, 33}, {45, 13, 33}, {45, 16, 33}, {45, 17, 33},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
};

inline constexpr FieldTableType DistroFieldTable = {
    {0, 0, 0},
    {57, 6, 22}, {52, 7, 19}, {51, 8, 2}, {68, 8, 11}, {63, 9, 16}, {63, 10, 16},
    {67, 11, 12}, {57, 12, 22}, {51, 13, 3}, {72, 13, 7}, {45, 16, 34}, {45, 17, 34},
    UnusedField, UnusedField, UnusedField, UnusedField, UnusedField, UnusedField,
};


constexpr bool IsUnused(const FieldSpec& f) {
  return f.column == UnusedField.column && f.row == UnusedField.row && f.width == UnusedField.width;
}

// The fields a table describes: its entries up to the first unused one.
constexpr int UsedFields(const FieldTableType& table) {
  int n = 0;
  while (n < MaxFields && !IsUnused(table[n + 1])) ++n;
  return n;
}

// Every used entry describes a field, and every entry after the last used
// one is (1, 1, 1): a table cut short would be filled with (0, 0, 0).
constexpr bool WellFormed(const FieldTableType& table) {
  int used = UsedFields(table);
  for (int i = 1; i <= MaxFields; ++i) {
    if (i <= used && (table[i].width < 1 || table[i].column < 1 || table[i].row < 1)) return false;
    if (i > used && !IsUnused(table[i])) return false;
  }
  return true;
}
static_assert(WellFormed(MainFieldTable) && WellFormed(AnsiArtistFieldTable) && WellFormed(CourierFieldTable) &&
              WellFormed(CoderFieldTable) && WellFormed(MusicianFieldTable) && WellFormed(VgaRipFieldTable) &&
              WellFormed(DistroFieldTable));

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

void LoadFieldTable(const FieldTableType& source);
void SaveField();
void LoadField();
void ClearAnswers();
