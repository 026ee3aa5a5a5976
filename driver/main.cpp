#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console/console.h"
#include "console/tty/terminal.h"
#include "driver/driver.h"

namespace {

constexpr char Usage[] =
    "Usage: durgapp [OPTION]...\n"
    "Apply for membership of durgmoor: a full-screen questionnaire in an 80x25\n"
    "terminal that writes the answers to an application file (durgcour.app, ...)\n"
    "in the current directory, to upload to the group's board.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal run; 2, 3, 4, 5 or 101 when writing the\n"
    "application file failed (the runtime-error line says where); 255 after\n"
    "Ctrl-C or when the terminal went away; 1 when it could not start.\n"
    "Full documentation: man durgapp\n";

constexpr char Version[] =
    "durgapp " DURGAPP_VERSION "\n"
    "Copyright (c) 2026 durgmoor\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// What the command line asks for. An unknown option, or any argument at
// all that is not an option, is a usage error.
enum class Request { Run, Help, Version, UsageError };

Request ParseCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) return Request::Help;
    if (std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0) return Request::Version;
    if (std::strcmp(a, "--") == 0) {
      if (i + 1 == argc) break;
      a = argv[i + 1];
      std::fprintf(stderr, "durgapp: unexpected argument '%s'\n", a);
      return Request::UsageError;
    }
    if (a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "durgapp: unknown option '%s'\n", a);
    } else {
      std::fprintf(stderr, "durgapp: unexpected argument '%s'\n", a);
    }
    return Request::UsageError;
  }
  return Request::Run;
}

}  // namespace

int main(int argc, char** argv) {
  switch (ParseCommandLine(argc, argv)) {
    case Request::Help:
      std::fputs(Usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::Version:
      std::fputs(Version, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Request::UsageError:
      std::fputs(Usage, stderr);
      return 1;
    case Request::Run:
      break;
  }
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
