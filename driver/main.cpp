#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "console/console.h"
#include "console/telnet/telnet.h"
#include "console/tty/terminal.h"
#include "driver/driver.h"
#include "driver/serve.h"

namespace {

constexpr char Usage[] =
    "Usage: durgapp [OPTION]...\n"
    "Apply for membership of durgmoor: a full-screen questionnaire in an 80x25\n"
    "terminal that writes the answers to an application file (durgcour.app, ...)\n"
    "in the current directory, to upload to the group's board.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --color=METHOD how colours and the fades reach the terminal: auto (the\n"
    "                 default: the best the terminal answers to), palette,\n"
    "                 truecolor, 256 or 16\n"
    "\n"
    "Serving it to a board's callers:\n"
    "  --telnet               standard input and output are a telnet connection\n"
    "                         (inetd, a systemd socket unit with Accept=yes)\n"
    "  --door32 PATH          run as a door: PATH is the board's DOOR32.SYS\n"
    "  --dir DIR              write each session's file into a new directory in DIR\n"
    "  --charset cp437|utf8   the caller's character set, instead of asking\n"
    "                         the caller's terminal\n"
    "  --idle-timeout SECONDS end a session the caller leaves idle (default 300,\n"
    "                         0 for never)\n"
    "\n"
    "Exit status: 0 after a normal run; 2, 3, 4, 5 or 101 when writing the\n"
    "application file failed (the runtime-error line says where); 255 after\n"
    "Ctrl-C, when the terminal or the caller went away, or after the idle\n"
    "time; 1 when it could not start.\n"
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

struct CommandLine {
  Request request = Request::Run;
  bool telnet = false;
  const char* door32 = nullptr;
  const char* dir = nullptr;
  TelnetCharset charset = TelnetCharset::FromTerminalType;
  int idle_seconds = 300;
  ColorChoice colors = ColorChoice::Auto;
};

// An option's value: "--name=value" or "--name value". Returns nullptr when
// argv[i] is not that option; sets missing when it is but has no value.
const char* OptionValue(int argc, char** argv, int& i, const char* name, bool& missing) {
  size_t n = std::strlen(name);
  const char* a = argv[i];
  if (std::strncmp(a, name, n) != 0) return nullptr;
  if (a[n] == '=') return a + n + 1;
  if (a[n] != '\0') return nullptr;
  if (i + 1 == argc) {
    missing = true;
    return nullptr;
  }
  return argv[++i];
}

CommandLine UsageError(const char* format, const char* what) {
  std::fprintf(stderr, "durgapp: ");
  std::fprintf(stderr, format, what);
  std::fputc('\n', stderr);
  CommandLine c;
  c.request = Request::UsageError;
  return c;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine c;
  bool serving_option = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      c.request = Request::Help;
      return c;
    }
    if (std::strcmp(a, "-V") == 0 || std::strcmp(a, "--version") == 0) {
      c.request = Request::Version;
      return c;
    }
    if (std::strcmp(a, "--telnet") == 0) {
      c.telnet = true;
      continue;
    }
    bool missing = false;
    const char* value = nullptr;
    if ((value = OptionValue(argc, argv, i, "--color", missing)) != nullptr) {
      if (!ParseColorChoice(value, c.colors)) {
        return UsageError("unknown colour method '%s' (auto, palette, truecolor, 256 or 16)", value);
      }
      continue;
    }
    if ((value = OptionValue(argc, argv, i, "--door32", missing)) != nullptr) {
      c.door32 = value;
      continue;
    }
    if ((value = OptionValue(argc, argv, i, "--dir", missing)) != nullptr) {
      c.dir = value;
      serving_option = true;
      continue;
    }
    if ((value = OptionValue(argc, argv, i, "--charset", missing)) != nullptr) {
      if (strcasecmp(value, "cp437") == 0) {
        c.charset = TelnetCharset::Cp437;
      } else if (strcasecmp(value, "utf8") == 0 || strcasecmp(value, "utf-8") == 0) {
        c.charset = TelnetCharset::Utf8;
      } else {
        return UsageError("--charset must be cp437 or utf8, not '%s'", value);
      }
      serving_option = true;
      continue;
    }
    if ((value = OptionValue(argc, argv, i, "--idle-timeout", missing)) != nullptr) {
      char* end = nullptr;
      long seconds = std::strtol(value, &end, 10);
      if (*value < '0' || *value > '9' || *end != '\0' || seconds > 86400) {
        return UsageError("--idle-timeout must be a number of seconds from 0 to 86400, not '%s'", value);
      }
      c.idle_seconds = static_cast<int>(seconds);
      serving_option = true;
      continue;
    }
    if (missing) return UsageError("option '%s' needs a value", a);
    if (std::strcmp(a, "--") == 0) {
      if (i + 1 == argc) break;
      return UsageError("unexpected argument '%s'", argv[i + 1]);
    }
    if (a[0] == '-' && a[1] != '\0') return UsageError("unknown option '%s'", a);
    return UsageError("unexpected argument '%s'", a);
  }
  if (c.telnet && c.door32 != nullptr) return UsageError("%s", "--telnet and --door32 do not go together");
  if (serving_option && !c.telnet && c.door32 == nullptr) {
    return UsageError("%s", "--dir, --charset and --idle-timeout need --telnet or --door32");
  }
  return c;
}

// One run on a started backend, which is given back however the run ends
// (after an abnormal end with the cursor below the screen).
template <class Backend>
int RunOn(Backend& backend) {
  int status = 255;
  try {
    ResetProgramState();
    ConsoleAttach(&backend);
    status = RunDurgapp().status;
  } catch (...) {
    ConsoleAttach(nullptr);
    backend.Finish(true);
    throw;
  }
  ConsoleAttach(nullptr);
  backend.Finish(status != 0);
  return status;
}

// Why the program's own terminal cannot take a run, or nullptr when it can.
const char* LocalTerminalProblem() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return "standard input and output must be a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return "the terminal cannot show a full screen (TERM is not set, or dumb)";
  }
  return nullptr;
}

int RunOnTerminal(const CommandLine& c) {
  static TerminalBackend terminal;
  char message[160];
  if (!terminal.Start(STDIN_FILENO, STDOUT_FILENO, message, sizeof message, c.colors)) {
    std::fprintf(stderr, "durgapp: %s\n", message);
    return 1;
  }
  return RunOn(terminal);
}

int RunOnTelnet(int in_fd, int out_fd, const CommandLine& c) {
  static TelnetBackend telnet;
  TelnetOptions options;
  options.charset = c.charset;
  options.idle_seconds = c.idle_seconds;
  options.color = c.colors;
  char message[160];
  if (!telnet.Start(in_fd, out_fd, options, message, sizeof message)) {
    std::fprintf(stderr, "durgapp: %s\n", message);
    return 1;
  }
  return RunOn(telnet);
}

// The door's drop file: what it says, or status 1 with a line on standard
// error.
bool ReadDoor32(const char* path, Door32& door) {
  char text[4096];
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "durgapp: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  char why[160];
  door = ParseDoor32(text, n, why, sizeof why);
  if (door.comm == DoorComm::Unusable) {
    std::fprintf(stderr, "durgapp: %s: %s\n", path, why);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine c = ParseCommandLine(argc, argv);
  switch (c.request) {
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
  Door32 door{DoorComm::Local, -1};
  if (c.door32 != nullptr && !ReadDoor32(c.door32, door)) return 1;
  bool local = !c.telnet && door.comm == DoorComm::Local;
  // What cannot start says so before a session directory is made.
  if (const char* problem = local ? LocalTerminalProblem() : nullptr) {
    std::fprintf(stderr, "durgapp: %s\n", problem);
    return 1;
  }
  if (door.comm == DoorComm::Telnet && fcntl(door.handle, F_GETFD) < 0) {
    std::fprintf(stderr, "durgapp: %s: no connection on descriptor %d: %s\n", c.door32, door.handle,
                 std::strerror(errno));
    return 1;
  }
  if (c.dir != nullptr) {
    char why[160];
    if (!EnterSessionDirectory(c.dir, why, sizeof why)) {
      std::fprintf(stderr, "durgapp: %s\n", why);
      return 1;
    }
  }
  if (c.telnet) return RunOnTelnet(STDIN_FILENO, STDOUT_FILENO, c);
  if (local) return RunOnTerminal(c);
  // The connection goes back to the board open: only our descriptor closes.
  int status = RunOnTelnet(door.handle, door.handle, c);
  close(door.handle);
  return status;
}
