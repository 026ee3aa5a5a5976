#pragma once
// What each form asks, one table per form: a record for each field, with the
// prompt drawn with it, its place and width on the screen and the label its
// answer gets in the application file; and the texts drawn around the fields.
// The forms draw and edit from these tables, the application file labels
// from them: a field moved, widened or relabelled changes here alone.
#include <cstdint>
#include <string_view>

#include "questionnaire/role.h"

constexpr int MaxFields = 18;  // the main form's: twelve text fields and six role lines
constexpr int AnswerMax = 40;
constexpr int LabelMax = 64;  // characters of a label or a heading

// Text drawn through the colour-code writer from (column, row); a "\n" goes
// on one row down, at the same column. Every row begins with its colour, so
// that what it draws does not depend on what was drawn before it.
struct FormText {
  int16_t column = 0;
  int16_t row = 0;  // 0: no text
  std::string_view text;
};

enum class FieldKind : uint8_t {
  Text,      // takes typed text, drawn as dots between brackets
  RoleLine,  // a line of the main form's role list: Space chooses its role
};

struct Field {
  int16_t column;  // of its first character
  int16_t row;
  int16_t width;                  // characters it takes, and dots drawn for it; a role line takes 1
  FormText prompt = {};           // drawn with it: a question above it, or a label before it
  std::string_view label = {};    // the answer's line in the file begins with it
  std::string_view heading = {};  // a line of its own in the file before the answer's, if any
  uint8_t dot_color = 0;          // 0: the dots drawn in the ramp of DotColor; else all in this colour
  FieldKind kind = FieldKind::Text;
  Role role = Role::Count;  // a role line's role
};

// A form's table: its fields, in the order the editor goes through them, and
// the texts drawn around them (titles, instructions).
struct FieldTable {
  const Field* fields;
  int count;
  const FormText* texts;
  int text_count;
};

// The main form: twelve text fields, then a role line for each role, in the
// order of the roles.
extern const FieldTable MainFieldTable;
// The same form as a caller the board serves sees it: the instruction panel
// (rows 19 to 22 from column 41) says the application stays on the board,
// where a run at home asks the applicant to upload the file.
extern const FieldTable ServedMainFieldTable;

// A role's form: text fields only.
const FieldTable& RoleFieldTable(Role role);

// The board that receives the applications, fixed when the program is built;
// the main form shows it on row 20 from column 41.
extern const std::string_view BoardName;
extern const std::string_view BoardNumber;
