#include "forms/editor.h"

#include "console/console.h"
#include "forms/fieldstate.h"
#include "forms/roletable.h"
#include "render/colorcode.h"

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

int CurrentWidth() { return ActiveFields[CurrentField].width; }

void WriteDot(int position) {
  SetTextColor(DotColor(position, CurrentWidth()));
  ConsoleWrite('.');
  SetTextColor(TypedColor);
}

void MoveToField(int field) {
  SaveField();
  CurrentField = static_cast<int16_t>(field);
  LoadField();
}

void HandleBackspace() {
  if (CursorPos == 1) return;
  int p = CursorPos - 1;
  MoveCursor(CursorColumn() - 1, CursorRow());
  WriteDot(p);
  MoveCursor(CursorColumn() - 1, CursorRow());
  EditBuffer.DropLast();
  --CursorPos;
}

void HandleExtended() {
  KeyChar = ReadKey();
  if (KeyChar == ScanUp) {
    UnhighlightRole();
    if (CurrentField != 1) MoveToField(CurrentField - 1);
    HighlightRole();
  } else if (KeyChar == ScanDown) {
    UnhighlightRole();
    if (CurrentField != FieldCount) MoveToField(CurrentField + 1);
    HighlightRole();
  }
}

void HandleEnter() {
  if (!IsRoleField(CurrentField)) MoveToField(CurrentField + 1);
  if (!MainFormMode && CurrentField == FieldCount + 1) FormDone = true;
  if (MainFormMode && CurrentField == FirstRoleField) {
    WriteColored(RoleOfField(FirstRoleField).highlighted_text);
    MoveCursor(ActiveFields[FirstRoleField].column, ActiveFields[FirstRoleField].row);
  }
}

void HandleCharacter() {
  if (IsControlCode(KeyChar)) return;
  if (CursorPos > CurrentWidth()) return;  // the field is full
  if (IsRoleField(CurrentField)) {
    if (KeyChar == ' ') {
      AppFileName = RoleOfField(CurrentField).file_name;
      FormDone = true;
    }
    return;
  }
  if (KeyChar != ' ') {
    ConsoleWrite(static_cast<char>(KeyChar));
  } else {
    WriteDot(CursorPos);
  }
  EditBuffer.Append(static_cast<char>(KeyChar));
  ++CursorPos;
}

}  // namespace

uint8_t DotColor(int p, int w) {
  uint8_t color = 8;
  if (p == 1) {
    color = 11;
  } else if (p == 2) {
    color = 3;
  }
  if (p == w) color = 11;
  if (p == w - 1) color = 3;
  return color;
}

void EditForm() {
  FormDone = false;
  do {
    KeyChar = ReadKey();
    switch (KeyChar) {
      case KeyBackspace:
        HandleBackspace();
        break;
      case KeyEscape:
        FormDone = true;
        break;
      case KeyExtended:
        HandleExtended();
        break;
      case KeyEnter:
        HandleEnter();
        break;
      default:
        HandleCharacter();
        break;
    }
  } while (!FormDone);
}
