/*
 * Starts the first form: draws it, resets the shared editing state to an empty first field, then
 * hands over to the key loop.
 */
#include "forms/mainform.h"

#include "console/console.h"
#include "forms/draw.h"
#include "forms/editor.h"
#include "forms/fieldstate.h"

void RunMainForm() {
  ClearScreen();
  DrawForm(MainFieldTable);
  LoadFieldTable(MainFieldTable);
  SetTextColor(8);
  MoveCursor(ActiveFields[1].column, ActiveFields[1].row);
  FormDone = false;
  CurrentField = 1;
  ClearAnswers();
  CursorPos = 1;
  EditBuffer.Clear();
  AppFileName = {};
  FieldCount = 18;
  MainFormMode = true;
  EditForm();
}
