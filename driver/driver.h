#pragma once
#include "console/headless.h"
#include "forms/form.h"

// What a run fills in: the main form, then the chosen role's form. The
// caller holds it, so that a test can look at it while the run goes on.
struct Application {
  Form main{&MainFieldTable};
  Form role;  // no table until a role is chosen
};

// One whole run on the attached console backend: intro, main form, at most one
// role form, closing logo. Returns the exit status (0, a file error's code, or
// 255 after Ctrl-Break).
int RunDurgapp(Application& application);
int RunDurgapp();

// Puts the console and the pictures' state back as it is when the process
// starts, so a test can run the program more than once.
void ResetProgramState();

// Runs the whole program on a headless backend with the given keys, in the
// current directory. Returns the exit status.
int RunHeadless(HeadlessBackend& backend, Application& application);
int RunHeadless(HeadlessBackend& backend);
