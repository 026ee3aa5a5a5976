#pragma once
#include "console/headless.h"

// One whole run on the attached console backend: intro, main form, at most one
// role form, closing logo. Returns the exit status (0, a file error's code, or
// 255 after Ctrl-Break).
int RunDurgapp();

// Puts every piece of program state back as it is when the process starts,
// so a test can run the program more than once.
void ResetProgramState();

// Runs the whole program on a headless backend with the given keys, in the
// current directory. Returns the exit status.
int RunHeadless(HeadlessBackend& backend);
