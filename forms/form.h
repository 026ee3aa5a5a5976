#pragma once
// A form being filled in, and the editor that fills it in from the keys.
#include "questionnaire/answers.h"
#include "questionnaire/fields.h"

// A form is its table, its answers and where the editor stands in it.
struct Form {
  const FieldTable* table = nullptr;
  Answers answers = {};
  int field = 0;         // the field the editor stands on
  AnswerText edit = {};  // that field's text as being edited; saved into answers when the editor leaves it
};

// What ended a form: Enter on its last field (Done), Escape (Escaped: the
// field being edited is not saved), or Space on a role line (RoleChosen).
enum class Ending { Done, Escaped, RoleChosen };
struct FormEnd {
  Ending ending;
  Role role;  // the one chosen, for RoleChosen
};

// Edits the form from where it stands, its cursor put there, until a key
// ends it. A role line is highlighted while the editor stands on it.
FormEnd EditForm(Form& form);
