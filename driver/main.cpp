#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "backends/clock/clock.h"
#include "backends/posix/posixio.h"
#include "backends/telnet/telnet.h"
#include "backends/tty/terminal.h"
#include "console/console.h"
#include "driver/driver.h"
#include "driver/handon.h"
#include "driver/serve.h"
#include "driver/session.h"
#include "driver/spool.h"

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
    "                         (also on a terminal, for SSH logins)\n"
    "  --charset cp437|utf8   the caller's character set, instead of asking\n"
    "                         the caller's terminal\n"
    "  --idle-timeout SECONDS end a session the caller leaves idle (default 300,\n"
    "                         0 for never)\n"
    "  --max-session SECONDS  end a session that lasts longer (default 3600, 0 for\n"
    "                         no limit)\n"
    "  --on-complete PROGRAM  run PROGRAM (an absolute path) with the finished\n"
    "                         application file's path\n"
    "Each served session ends with one line on standard error (outcome=...).\n"
    "\n"
    "Reading the applications:\n"
    "  --list DIR             list the applications in DIR and its session\n"
    "                         directories, newest first\n"
    "  --json                 with --list: one JSON object a line\n"
    "\n"
    "Exit status: 0 after a normal run; 2, 3, 4, 5 or 101 when writing the\n"
    "application file failed (the runtime-error line says where); 255 after\n"
    "Ctrl-C, when the terminal or the caller went away, or after the idle or\n"
    "session time; 1 when it could not start.\n"
    "Full documentation: man durgapp\n";

constexpr char Version[] =
    "durgapp " DURGAPP_VERSION "\n"
    "Copyright (c) 2026 durgmoor\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// What a caller is told when the session cannot start (the reason, which
// may name the server's paths, goes to the log).
constexpr char CannotStartLine[] = "The application cannot start now. Please tell the sysop.\r\n";
constexpr char AsciiTerminalLine[] = "this door needs an ANSI terminal\r\n";

// What the command line asks for. An unknown option, or any argument at
// all that is not an option, is a usage error.
enum class Request { Run, List, Help, Version, UsageError };

constexpr int DefaultIdleSeconds = 300;
constexpr int DefaultSessionSeconds = 3600;
constexpr long MostSeconds = 86400;

struct CommandLine {
  Request request = Request::Run;
  bool telnet = false;
  const char* door32 = nullptr;
  const char* dir = nullptr;
  TelnetCharset charset = TelnetCharset::FromTerminalType;
  bool charset_given = false;
  int idle_seconds = -1;     // -1: the default
  int session_seconds = -1;  // -1: the default
  ColorChoice colors = ColorChoice::Auto;
  const char* list = nullptr;
  bool json = false;
  const char* on_complete = nullptr;
};

// Served: the run is a board's caller's (it is logged, and the main form
// says the file stays on the board).
bool Served(const CommandLine& c) { return c.telnet || c.door32 != nullptr || c.dir != nullptr; }

CommandLine UsageError(const char* format, const char* what) {
  std::fprintf(stderr, "durgapp: ");
  std::fprintf(stderr, format, what);
  std::fputc('\n', stderr);
  CommandLine c;
  c.request = Request::UsageError;
  return c;
}

bool ParseSeconds(const char* value, int& seconds) {
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (*value < '0' || *value > '9' || *end != '\0' || n > MostSeconds) return false;
  seconds = static_cast<int>(n);
  return true;
}

void ApplyColor(const char* value, CommandLine& c) {
  if (!ParseColorChoice(value, c.colors)) {
    c = UsageError("unknown colour method '%s' (auto, palette, truecolor, 256 or 16)", value);
  }
}

void ApplyCharset(const char* value, CommandLine& c) {
  if (strcasecmp(value, "cp437") == 0) {
    c.charset = TelnetCharset::Cp437;
  } else if (strcasecmp(value, "utf8") == 0 || strcasecmp(value, "utf-8") == 0) {
    c.charset = TelnetCharset::Utf8;
  } else {
    c = UsageError("--charset must be cp437 or utf8, not '%s'", value);
    return;
  }
  c.charset_given = true;
}

void ApplyIdleTimeout(const char* value, CommandLine& c) {
  if (!ParseSeconds(value, c.idle_seconds)) {
    c = UsageError("--idle-timeout must be a number of seconds from 0 to 86400, not '%s'", value);
  }
}

void ApplyMaxSession(const char* value, CommandLine& c) {
  if (!ParseSeconds(value, c.session_seconds)) {
    c = UsageError("--max-session must be a number of seconds from 0 to 86400, not '%s'", value);
  }
}

// Each option once: its name, whether it takes a value, its one-letter
// form (0 for none), and what it does to the command line with its value
// (a value it cannot take makes the command line a usage error).
struct OptionRow {
  const char* name;
  int has_arg;  // no_argument or required_argument
  char letter;
  void (*apply)(const char* value, CommandLine& c);
};

constexpr OptionRow OptionTable[] = {
    {"help", no_argument, 'h', [](const char*, CommandLine& c) { c.request = Request::Help; }},
    {"version", no_argument, 'V', [](const char*, CommandLine& c) { c.request = Request::Version; }},
    {"color", required_argument, 0, ApplyColor},
    {"telnet", no_argument, 0, [](const char*, CommandLine& c) { c.telnet = true; }},
    {"door32", required_argument, 0, [](const char* value, CommandLine& c) { c.door32 = value; }},
    {"dir", required_argument, 0, [](const char* value, CommandLine& c) { c.dir = value; }},
    {"charset", required_argument, 0, ApplyCharset},
    {"idle-timeout", required_argument, 0, ApplyIdleTimeout},
    {"max-session", required_argument, 0, ApplyMaxSession},
    {"on-complete", required_argument, 0, [](const char* value, CommandLine& c) { c.on_complete = value; }},
    {"list", required_argument, 0, [](const char* value, CommandLine& c) { c.list = value; }},
    {"json", no_argument, 0, [](const char*, CommandLine& c) { c.json = true; }},
};
constexpr size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

// What getopt_long returns for row i: its letter, or a code above every
// character.
constexpr int OptionCode(size_t i) {
  return OptionTable[i].letter != 0 ? OptionTable[i].letter : 256 + static_cast<int>(i);
}

// The table as getopt_long takes it, ending in a row of zeros.
constexpr std::array<option, OptionCount + 1> LongOptions() {
  std::array<option, OptionCount + 1> options{};
  for (size_t i = 0; i < OptionCount; ++i) {
    options[i] = {OptionTable[i].name, OptionTable[i].has_arg, nullptr, OptionCode(i)};
  }
  return options;
}
constexpr std::array<option, OptionCount + 1> Options = LongOptions();

// The one-letter forms as getopt_long takes them: "+" (stop at the first
// argument that is not an option), ":" (a missing value reported apart),
// then each letter, with ":" after it when it takes a value.
constexpr std::array<char, 2 + 2 * OptionCount + 1> ShortOptions() {
  std::array<char, 2 + 2 * OptionCount + 1> letters{};
  size_t n = 0;
  letters[n++] = '+';
  letters[n++] = ':';
  for (const OptionRow& row : OptionTable) {
    if (row.letter == 0) continue;
    letters[n++] = row.letter;
    if (row.has_arg == required_argument) letters[n++] = ':';
  }
  return letters;
}
constexpr std::array<char, 2 + 2 * OptionCount + 1> Letters = ShortOptions();

// The row of the option getopt_long returned, or nullptr for none (an
// unknown option, a missing value).
const OptionRow* RowOf(int opt) {
  for (size_t i = 0; i < OptionCount; ++i) {
    if (OptionCode(i) == opt) return &OptionTable[i];
  }
  return nullptr;
}

// An option is written out in full: an abbreviation that is unambiguous
// today would stop meaning the same once an option is added.
bool SpelledOut(const char* given, const char* name) {
  size_t n = std::strlen(name);
  return std::strncmp(given, "--", 2) == 0 && std::strncmp(given + 2, name, n) == 0 &&
         (given[2 + n] == '\0' || given[2 + n] == '=');
}

// The usage error for what getopt_long could not take: given lacks its
// value (opt is ':'), has one it does not take, or is not an option.
CommandLine NotUnderstood(int opt, const char* given) {
  if (opt == ':') return UsageError("option '%s' needs a value", given);
  if (std::strncmp(given, "--", 2) == 0 && std::strchr(given, '=') != nullptr && optopt != 0) {
    return UsageError("option '%s' takes no value", given);
  }
  if (std::strncmp(given, "--", 2) == 0) return UsageError("unknown option '%s'", given);
  char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
  return UsageError("unknown option '%s'", short_option);
}

// --list, with --json at most: the listing.
CommandLine AsList(CommandLine c) {
  bool alone =
      !Served(c) && !c.charset_given && c.idle_seconds < 0 && c.session_seconds < 0 && c.on_complete == nullptr;
  if (c.list == nullptr) return UsageError("%s", "--json needs --list");
  if (!alone) return UsageError("%s", "--list goes with no other option but --json");
  c.request = Request::List;
  return c;
}

// A run: the options that need one another, a usable session directory,
// and the defaults of the times not given.
CommandLine AsRun(CommandLine c) {
  if (c.telnet && c.door32 != nullptr) return UsageError("%s", "--telnet and --door32 do not go together");
  if (c.charset_given && !c.telnet && c.door32 == nullptr) {
    return UsageError("%s", "--charset needs --telnet or --door32");
  }
  if (!Served(c) && (c.idle_seconds >= 0 || c.session_seconds >= 0 || c.on_complete != nullptr)) {
    return UsageError("%s", "--idle-timeout, --max-session and --on-complete need --telnet, --door32 or --dir");
  }
  char why[200];
  if (c.dir != nullptr && !SessionDirectoryUsable(c.dir, why, sizeof why)) return UsageError("%s", why);
  if (c.on_complete != nullptr && c.on_complete[0] != '/') {
    return UsageError("--on-complete needs an absolute path, not '%s'", c.on_complete);
  }
  if (c.idle_seconds < 0) c.idle_seconds = DefaultIdleSeconds;
  if (c.session_seconds < 0) c.session_seconds = DefaultSessionSeconds;
  return c;
}

// The options one by one, each applied as it comes (--help and --version
// end the reading, and so does the first usage error), then the
// arguments after them (none is taken) and the options together.
CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine c;
  opterr = 0;  // the messages are ours
  int before = optind;
  int index = -1;
  for (int opt; (opt = getopt_long(argc, argv, Letters.data(), Options.data(), &index)) != -1;
       before = optind, index = -1) {
    const char* given = argv[before];
    if (index >= 0 && !SpelledOut(given, Options[index].name)) return UsageError("unknown option '%s'", given);
    const OptionRow* row = RowOf(opt);
    if (row == nullptr) return NotUnderstood(opt, given);
    row->apply(optarg, c);
    if (c.request != Request::Run) return c;
  }
  if (optind < argc) return UsageError("unexpected argument '%s'", argv[optind]);
  return c.list != nullptr || c.json ? AsList(c) : AsRun(c);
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

// One run on a started backend, with this main form, which is given back
// however the run ends (after an abnormal end with the cursor below the
// screen).
template <class Backend>
RunResult RunOn(Backend& backend, const FieldTable& main_form) {
  RunResult result;
  result.status = 255;
  try {
    ResetProgramState();
    ConsoleAttach(&backend);
    Application application;
    application.main = Form{&main_form};
    result = RunDurgapp(application);
  } catch (...) {
    ConsoleAttach(nullptr);
    backend.Finish(true);
    throw;
  }
  ConsoleAttach(nullptr);
  backend.Finish(result.status != 0);
  return result;
}

// A run on the program's own terminal, nobody else's: nothing is logged.
int RunLocally(const CommandLine& c) {
  if (const char* problem = LocalTerminalProblem()) {
    std::fprintf(stderr, "durgapp: %s\n", problem);
    return 1;
  }
  TerminalBackend terminal;
  char message[160];
  if (!terminal.Start(STDIN_FILENO, STDOUT_FILENO, message, sizeof message, c.colors)) {
    std::fprintf(stderr, "durgapp: %s\n", message);
    return 1;
  }
  return RunOn(terminal, MainFieldTable).status;
}

int List(const CommandLine& c) {
  std::string out, warnings;
  char why[PATH_MAX + 64];
  if (!ListSpool(c.list, c.json, out, warnings, why, sizeof why)) {
    std::fprintf(stderr, "durgapp: %s\n", why);
    return 1;
  }
  for (size_t at = 0; at < warnings.size();) {
    size_t end = warnings.find('\n', at);
    std::fprintf(stderr, "durgapp: %s\n", warnings.substr(at, end - at).c_str());
    at = end + 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// A stop (SIGTERM from the service manager, say) that comes while no
// backend holds the signals: before the session starts and after it ended.
volatile sig_atomic_t StopNoted = 0;
void OnStop(int sig) { StopNoted = sig; }

void NoteStops(const sigset_t& stops) {
  struct sigaction note {};
  note.sa_handler = OnStop;
  sigemptyset(&note.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&stops, sig) == 1) sigaction(sig, &note, nullptr);
  }
}

const char* ColorName(ColorMethod m) {
  switch (m) {
    case ColorMethod::Palette: return "palette";
    case ColorMethod::Truecolor: return "truecolor";
    case ColorMethod::Xterm256: return "256";
    case ColorMethod::Ansi16: return "16";
  }
  return "";
}

// What the log calls each way a backend breaks a session off.
const char* EndName(SessionEnd end) {
  switch (end) {
    case SessionEnd::None: return "";
    case SessionEnd::Interrupted: return "interrupted";
    case SessionEnd::HungUp: return "hung-up";
    case SessionEnd::Idle: return "idle";
    case SessionEnd::TimeUp: return "time-up";
    case SessionEnd::Stopped: return "stopped";
  }
  return "";
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One served session, from its start to its log line.
class Session {
 public:
  explicit Session(const CommandLine& c) : c_(c) {
    record_.started = UtcStamp(std::time(nullptr));
    record_.mode = c.telnet ? "telnet" : c.door32 != nullptr ? "door32" : "terminal";
    start_ = MonotonicNow();
  }

  // The session from its start to its log line; the exit status.
  int Serve() {
    NoteStopsMeanwhile();
    if (c_.telnet && !TakeTelnetConnection()) return 1;
    // A door's connection, once known, decides this again.
    log_to_syslog_ = c_.telnet ? SameFile(STDERR_FILENO, connection_) : isatty(STDERR_FILENO) == 1;
    if (!Prepare() || !(connection_ >= 0 ? RunOnConnection() : RunOnTerminal())) return NotStarted();
    Release();
    RecordOutcome();
    HandOnCompleted();
    Log();
    return result_.status;
  }

 private:
  // A stop that comes before a backend holds the signals is noted (and
  // sent to it once it does); a log or a caller gone is a failed write.
  void NoteStopsMeanwhile() {
    stops_ = TerminatingSignalSet();
    NoteStops(stops_);
    std::signal(SIGPIPE, SIG_IGN);
  }

  // --telnet: standard input is the caller's connection. False, said with
  // the usage, when it is not one.
  bool TakeTelnetConnection() {
    char why[160];
    if (!IsConnectedStreamSocket(STDIN_FILENO, why, sizeof why)) {
      std::fprintf(stderr, "durgapp: --telnet: standard input must be a connected socket (%s)\n", why);
      std::fputs(Usage, stderr);
      return false;
    }
    connection_ = STDIN_FILENO;
    return true;
  }

  // What comes before the run: the door's drop file, the caller's address,
  // a terminal that can show the forms, the session directory. False (the
  // reason in reason_) when the session cannot start.
  bool Prepare() {
    if (c_.door32 != nullptr && !TakeDropFile()) return false;
    record_.peer = connection_ >= 0 ? SocketPeer(connection_) : SshPeer(std::getenv("SSH_CONNECTION"));
    if (door_.emulation == DoorEmulationAscii) {
      Tell(AsciiTerminalLine);
      reason_ = "the caller's terminal is ASCII (DOOR32.SYS emulation 0)";
      return false;
    }
    if (connection_ < 0 && LocalTerminalProblem() != nullptr) {
      reason_ = LocalTerminalProblem();
      return false;
    }
    return c_.dir == nullptr || EnterDirectory();
  }

  // The run is over: its outcome in the record, and the session directory
  // kept with the record when the session wrote its file there, removed
  // otherwise.
  void RecordOutcome() {
    // The file the chosen role names; the session wrote one when it is there
    // (it is the session's own directory).
    std::string file = result_.chosen ? std::string(RoleEntryOf(result_.role).file_name) : "";
    struct stat st {};
    bool written = !file.empty() && lstat(file.c_str(), &st) == 0;
    record_.file = file;
    record_.role = result_.chosen ? RoleName(result_.role) : "";
    record_.outcome = SessionOutcome(result_.status, result_.stamped, EndName(end_));
    record_.seconds = Seconds();
    if (c_.dir != nullptr && !written) {
      RemoveSessionDirectory(path_.c_str());
    } else if (c_.dir != nullptr) {
      SaveRecord();
    }
  }

  // A completed application's file goes to --on-complete's program; the
  // record says how that ended.
  void HandOnCompleted() {
    if (record_.outcome != "completed" || c_.on_complete == nullptr) return;
    // A stop that came meanwhile: the service is going, and so is the hand-on.
    record_.on_complete = StopNoted != 0 ? "stopped"
                                         : HandOn(c_.on_complete, AbsolutePath(record_.file), HandOnEnvironment(),
                                                  HandOnMilliseconds, stops_);
    if (c_.dir != nullptr) SaveRecord();
  }

  bool TakeDropFile() {
    char text[4096];
    FILE* f = std::fopen(c_.door32, "rb");
    if (f == nullptr) {
      reason_ = std::string("cannot read ") + c_.door32 + ": " + std::strerror(errno);
      return false;
    }
    size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    char why[160];
    door_ = ParseDoor32(text, n, why, sizeof why);
    if (door_.comm == DoorComm::Unusable) {
      reason_ = std::string(c_.door32) + ": " + why;
      return false;
    }
    record_.door_user = door_.real_name;
    record_.door_handle = door_.alias;
    record_.door_node = door_.node >= 0 ? std::to_string(door_.node) : "";
    if (door_.comm == DoorComm::Telnet) {
      if (!IsConnectedStreamSocket(door_.handle, why, sizeof why)) {
        reason_ = std::string(c_.door32) + ": no connection on " + why;
        return false;
      }
      connection_ = door_.handle;
      log_to_syslog_ = SameFile(STDERR_FILENO, connection_);
    }
    return true;
  }

  bool EnterDirectory() {
    char name[SessionNameMax + 1];
    char why[PATH_MAX + 64];
    if (!EnterSessionDirectory(c_.dir, name, sizeof name, why, sizeof why)) {
      reason_ = why;
      return false;
    }
    char cwd[PATH_MAX];
    path_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : std::string(c_.dir) + "/" + name;
    record_.session = name;
    if (!WriteSessionRecord(record_, why, sizeof why)) {
      reason_ = why;
      return false;
    }
    return true;
  }

  // The session's length at most: --max-session, or less when the door's
  // caller has less time left.
  int SessionSeconds() const {
    long limit = c_.session_seconds;
    long left = door_.minutes_left * 60;  // at most nine digits of minutes: no overflow
    if (left > 0 && (limit == 0 || left < limit)) limit = left < INT_MAX ? left : INT_MAX;
    return static_cast<int>(limit);
  }

  // False when the backend could not start; otherwise the run's result is
  // in result_.
  bool RunOnConnection() {
    TelnetBackend telnet;
    TelnetOptions options;
    options.charset = c_.charset;
    options.idle_seconds = c_.idle_seconds;
    options.session_seconds = SessionSeconds();
    options.color = c_.colors;
    char message[160];
    if (!telnet.Start(connection_, connection_, options, message, sizeof message)) {
      reason_ = message;
      return false;
    }
    bool asked = !telnet.BreakPending();
    Started(telnet.TerminalType());
    result_ = RunOn(telnet, ServedMainFieldTable);
    Ended(telnet.Options(), asked, telnet.EndCause());
    return true;
  }

  bool RunOnTerminal() {
    TerminalBackend terminal;
    char message[160];
    if (!terminal.Start(STDIN_FILENO, STDOUT_FILENO, message, sizeof message, c_.colors)) {
      reason_ = message;
      return false;
    }
    terminal.SetLimits(int64_t{c_.idle_seconds} * 1000, int64_t{SessionSeconds()} * 1000);
    const char* term = std::getenv("TERM");
    Started(term != nullptr ? std::string(term).substr(0, 64) : "");
    result_ = RunOn(terminal, ServedMainFieldTable);
    Ended(terminal.Options(), true, terminal.EndCause());
    return true;
  }

  // The backend is up: a stop that came before it held the signals is
  // sent again, to it.
  void Started(const std::string& term) {
    record_.term = term;
    if (StopNoted != 0) raise(StopNoted);
  }

  // The run is over: the character set and the colour method as the
  // terminal's answers (late ones too) left them, the colour method only
  // once the caller stayed to be asked.
  void Ended(const VtOptions& options, bool asked, SessionEnd end) {
    record_.charset = options.cp437 ? "cp437" : "utf8";
    if (asked) record_.color = ColorName(options.color);
    end_ = end;
  }

  // The caller's connection goes: its descriptors here become /dev/null
  // (the caller sees the end now, whatever follows), and a door's handle
  // is closed, never shut down: it is the board's again.
  void Release() {
    if (connection_ < 0) return;
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd) {
      if (fd != connection_ && SameFile(fd, connection_) && null >= 0) dup2(null, fd);
    }
    if (connection_ <= 2 && null >= 0) {
      dup2(null, connection_);
    } else {
      close(connection_);
    }
    if (null >= 0) close(null);
    connection_ = -1;
  }

  // Tells the caller, on the connection or the terminal.
  void Tell(const char* line) {
    told_ = true;
    if (connection_ >= 0) {
      if (send(connection_, line, std::strlen(line), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // the caller is gone already
      }
    } else if (isatty(STDOUT_FILENO)) {
      if (write(STDOUT_FILENO, line, std::strlen(line)) < 0) {
        // the terminal is gone already
      }
    }
  }

  int NotStarted() {
    if (!path_.empty()) RemoveSessionDirectory(path_.c_str());
    record_.session.clear();
    record_.outcome = "not-started";
    record_.reason = reason_;
    record_.seconds = Seconds();
    if (told_) {
      // the caller knows why
    } else if (connection_ >= 0) {
      Tell(CannotStartLine);
    } else if (log_to_syslog_) {
      std::fprintf(stderr, "durgapp: %s\n", reason_.c_str());  // the terminal is the caller's
    }
    Log();
    return 1;
  }

  void SaveRecord() {
    char why[200];
    if (!WriteSessionRecord(record_, why, sizeof why)) record_.reason = why;
  }

  std::string AbsolutePath(const std::string& file) const {
    if (!path_.empty()) return path_ + "/" + file;
    char cwd[PATH_MAX];
    return (getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".")) + "/" + file;
  }

  std::vector<std::string> HandOnEnvironment() const {
    auto plain = [](const std::string& raw) {
      std::string v = EncodeValue(raw);
      return v.size() >= 2 && v[0] == '"' ? v.substr(1, v.size() - 2) : v;
    };
    return {"DURGAPP_ROLE=" + record_.role, "DURGAPP_PEER=" + plain(record_.peer),
            "DURGAPP_DOOR_USER=" + plain(record_.door_user), "DURGAPP_SESSION=" + path_};
  }

  std::string Seconds() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(MonotonicNow() - start_) / 1e9);
    return text;
  }

  // The log line: on standard error, unless that is the caller's
  // connection or terminal (xinetd, sshd): then to the system log.
  void Log() {
    std::string line = LogLine(record_);
    if (log_to_syslog_) {
      openlog("durgapp", LOG_PID, LOG_DAEMON);
      size_t prefix = line.find('>') + 1;
      syslog(RecordPriority(record_), "%.*s", static_cast<int>(line.size() - prefix - 1), line.c_str() + prefix);
      closelog();
      return;
    }
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

  const CommandLine& c_;
  SessionRecord record_;
  Door32 door_;
  int connection_ = -1;
  bool log_to_syslog_ = false;
  bool told_ = false;
  std::string path_;  // the session directory
  std::string reason_;
  RunResult result_;
  SessionEnd end_ = SessionEnd::None;
  int64_t start_ = 0;
  sigset_t stops_{};
};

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
    case Request::List:
      return List(c);
    case Request::Run:
      break;
  }
  if (!Served(c)) return RunLocally(c);
  Session session(c);
  return session.Serve();
}
