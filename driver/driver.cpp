#include "driver/driver.h"

#include "appfile/appfile.h"
#include "console/console.h"
#include "forms/draw.h"
#include "render/artwork.h"
#include "render/fader.h"

namespace {

// The chosen role's form; its section is appended right after its editor
// returns, whichever way it ended, and the stamp after it.
void RoleForm(Application& a, Role role, RunResult& result) {
  WriteHeaderSection(a.file, role, a.main.answers);
  a.role = Form{&RoleFieldTable(role)};
  DrawForm(*a.role.table);
  EditForm(a.role);
  AppendRoleSection(a.file, role, a.role.answers);
  StampCompletion(a.file);
  result.stamped = true;
}

void Run(Application& a, RunResult& result) {
  ConsoleInit();
  ClearScreen();
  const Palette saved = SavePalette();
  BlackenPalette();
  DrawIntroLogo();
  FadeIn(saved);
  // Any key ends the wait; an extended key is taken whole, so its scan code
  // is not typed into the first field.
  if (ReadKey() == 0) ReadKey();
  ClearScreen();
  DrawForm(*a.main.table);
  FormEnd end = EditForm(a.main);
  if (end.ending == Ending::RoleChosen) {
    result.chosen = true;
    result.role = end.role;
    RoleForm(a, end.role, result);
  }
  FadeOut();
  ClearScreen();
  DrawClosingLogo();
  FadeIn(saved);
}

}  // namespace

void ResetProgramState() {
  ConsoleReset();
}

RunResult RunDurgapp(Application& application) {
  RunResult result;
  try {
    Run(application, result);
  } catch (const ProgramEnd& end) {
    result.status = end.status;
  }
  CloseAppFile(application.file);
  return result;
}

RunResult RunDurgapp() {
  Application application;
  return RunDurgapp(application);
}
