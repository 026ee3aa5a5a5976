#include "console/console.h"
#include "forms/draw.h"
#include "forms/form.h"

namespace {

constexpr uint8_t TypedColor = 8;
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEscape = 27;
constexpr uint8_t KeyExtended = 0;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanDown = 80;
constexpr uint8_t KeyDelete = 127;

// A control code is not text: shown, it would ring the bell or move the
// cursor out of its field, and in the file it would break the CR LF lines
// (10), or end the text early for some readers (26). A text field ignores
// every one of them, 127 too, as it ignores the keys that do not apply.
// 8, 13, 27 and 0 (the first code of an extended key) never get here.
bool IsControlCode(uint8_t code) { return code < 32 || code == KeyDelete; }

const Field& FieldAt(const Form& f, int i) { return f.table->fields[i]; }
const Field& Current(const Form& f) { return FieldAt(f, f.field); }
bool IsRoleLine(const Field& field) { return field.kind == FieldKind::RoleLine; }
bool OnLastField(const Form& f) { return f.field == f.table->count - 1; }

// The role list's first line, where Enter on the last text field lands.
bool OnFirstRoleLine(const Form& f) {
  return IsRoleLine(Current(f)) && (f.field == 0 || !IsRoleLine(FieldAt(f, f.field - 1)));
}

// The cursor after the text of the field the editor stands on.
void PlaceCursor(const Form& f) { MoveCursor(Current(f).column + f.edit.length, Current(f).row); }

// Saves the field's text, and takes up field i's to go on editing there.
void MoveToField(Form& f, int i) {
  f.answers[f.field] = f.edit;
  f.field = i;
  f.edit = f.answers[i];
  PlaceCursor(f);
}

void WriteDot(int position, int width) {
  SetTextColor(DotColor(position, width));
  ConsoleWrite('.');
  SetTextColor(TypedColor);
}

// A role line the editor stands on is drawn highlighted; on any field the
// typed text's colour is set afterwards.
void ShowRoleLine(const Form& f, bool highlighted) {
  if (IsRoleLine(Current(f))) DrawRoleLine(Current(f), highlighted);
  SetTextColor(TypedColor);
}

void HandleBackspace(Form& f) {
  if (f.edit.length == 0) return;
  MoveCursor(CursorColumn() - 1, CursorRow());
  WriteDot(f.edit.length, Current(f).width);
  MoveCursor(CursorColumn() - 1, CursorRow());
  f.edit.DropLast();
}

void HandleExtended(Form& f, uint8_t scan) {
  if (scan != ScanUp && scan != ScanDown) return;
  ShowRoleLine(f, false);
  if (scan == ScanUp && f.field != 0) MoveToField(f, f.field - 1);
  if (scan == ScanDown && !OnLastField(f)) MoveToField(f, f.field + 1);
  ShowRoleLine(f, true);
}

// Enter saves a text field and goes on to the next; on the last field it
// ends the form, the cursor left at the top left corner. It lands on the
// role list's first line, and highlights it (again, if Enter comes there),
// leaving the highlight's colour set.
bool HandleEnter(Form& f) {
  if (!IsRoleLine(Current(f))) {
    if (OnLastField(f)) {
      f.answers[f.field] = f.edit;
      MoveCursor(1, 1);
      return true;
    }
    MoveToField(f, f.field + 1);
  }
  if (OnFirstRoleLine(f)) DrawRoleLine(Current(f), true);
  return false;
}

// A role line takes only Space, which chooses its role and ends the form; a
// text field takes text up to its width, a space shown as its dot.
bool HandleCharacter(Form& f, uint8_t key, FormEnd& end) {
  if (IsControlCode(key)) return false;
  const Field& field = Current(f);
  if (IsRoleLine(field)) {
    if (key != ' ') return false;
    end = FormEnd{Ending::RoleChosen, field.role};
    return true;
  }
  if (f.edit.length >= field.width) return false;  // the field is full
  if (key != ' ') {
    ConsoleWrite(static_cast<char>(key));
  } else {
    WriteDot(f.edit.length + 1, field.width);
  }
  f.edit.Append(static_cast<char>(key));
  return false;
}

}  // namespace

FormEnd EditForm(Form& form) {
  SetTextColor(TypedColor);
  PlaceCursor(form);
  for (;;) {
    uint8_t key = ReadKey();
    FormEnd end{Ending::Done, Role::Count};
    switch (key) {
      case KeyBackspace:
        HandleBackspace(form);
        break;
      case KeyEscape:
        return FormEnd{Ending::Escaped, Role::Count};
      case KeyExtended:
        HandleExtended(form, ReadKey());
        break;
      case KeyEnter:
        if (HandleEnter(form)) return end;
        break;
      default:
        if (HandleCharacter(form, key, end)) return end;
        break;
    }
  }
}
