#pragma once
#include "appfile/appfile.h"
#include "forms/form.h"

// What a run fills in: the main form, then the chosen role's form, and the
// application file they go into. The caller holds it (a test can look at it
// while the run goes on, and choose the file's operations).
struct Application {
  Form main{&MainFieldTable};
  Form role;  // no table until a role is chosen
  AppFile file;
};

// How a run ended.
struct RunResult {
  int status = 0;       // the exit status: 0, a file error's code, or 255 after Ctrl-Break
  bool chosen = false;  // a role was chosen on the main form
  Role role = Role::Count;
  bool stamped = false;  // the completion line was written: the file is whole
};

// One whole run on the attached console backend: intro, main form, at most
// one role form, closing logo. The file is closed, its lock dropped, however
// the run ends.
RunResult RunDurgapp(Application& application);
RunResult RunDurgapp();  // a fresh application, the file through POSIX

// Puts the console back as it is when the process starts, so a test can run
// the program more than once (the pictures' and the fades' state is the
// run's own).
void ResetProgramState();
