#include "driver/driver.h"

#include <cstring>

#include "appfile/appfile.h"
#include "console/console.h"
#include "forms/draw.h"
#include "render/ansi.h"
#include "render/artwork.h"
#include "render/fader.h"

namespace {

// The chosen role's form; its section is appended right after its editor
// returns, whichever way it ended, and the stamp after it.
void RoleForm(Application& a, Role role) {
  WriteHeaderSection(role, a.main.answers);
  a.role = Form{&RoleFieldTable(role)};
  DrawForm(*a.role.table);
  EditForm(a.role);
  AppendRoleSection(role, a.role.answers);
  StampCompletion();
}

void Run(Application& a) {
  ConsoleInit();
  ClearScreen();
  SavePalette();
  BlackenPalette();
  DrawIntroLogo();
  FadeIn();
  // Any key ends the wait; an extended key is taken whole, so its scan code
  // is not typed into the first field.
  if (ReadKey() == 0) ReadKey();
  ClearScreen();
  DrawForm(*a.main.table);
  FormEnd end = EditForm(a.main);
  if (end.ending == Ending::RoleChosen) RoleForm(a, end.role);
  FadeOut();
  ClearScreen();
  DrawClosingLogo();
  FadeIn();
}

}  // namespace

void ResetProgramState() {
  ConsoleReset();
  ResetAppFile();
  Ansi = AnsiState{};
  std::memset(SavedPalette, 0, sizeof SavedPalette);
}

int RunDurgapp(Application& application) {
  try {
    Run(application);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return 0;
}

int RunDurgapp() {
  Application application;
  return RunDurgapp(application);
}

int RunHeadless(HeadlessBackend& backend, Application& application) {
  ConsoleAttach(&backend);
  int status = RunDurgapp(application);
  ConsoleAttach(nullptr);
  return status;
}

int RunHeadless(HeadlessBackend& backend) {
  Application application;
  return RunHeadless(backend, application);
}
