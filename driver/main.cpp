#include <cstdio>
#include <unistd.h>

#include "console/console.h"
#include "console/terminal.h"
#include "driver/driver.h"

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("durgapp: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  static TerminalBackend terminal;
  char message[160];
  if (!terminal.Start(STDIN_FILENO, STDOUT_FILENO, message, sizeof message)) {
    std::fprintf(stderr, "durgapp: %s\n", message);
    return 1;
  }
  int status = 255;
  try {
    ResetProgramState();
    ConsoleAttach(&terminal);
    status = RunDurgapp();
  } catch (...) {
    ConsoleAttach(nullptr);
    terminal.Finish();
    throw;
  }
  ConsoleAttach(nullptr);
  terminal.Finish();
  return status;
}
