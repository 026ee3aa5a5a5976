#include "backends/tty/terminal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "backends/clock/clock.h"
#include "backends/posix/posixio.h"

// How the terminal is driven:
// - Raw mode (no echo, no line editing, no signal keys, no output
//   processing): Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes; Ctrl-C is
//   Ctrl-Break. Nothing else of the terminal is changed (no alternate
//   screen, no mouse or keypad modes) but, with the palette method, its
//   palette entries 0-15, which every end sets back (OSC 104, ESC ] R on the
//   Linux console); only an end that cannot restore anything (SIGKILL)
//   leaves them changed.
// - At start the terminal is asked what it can do (VtBackend::QueryTerminal)
//   once raw mode is on, so that its answers are not echoed.
// - Signal handlers only note the signal and write a byte into a pipe that
//   every wait polls together with the terminal; the waits act on the notes.
//   Every signal whose default action ends the process without a fault
//   (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the
//   real-time signals, ...: TerminatingSignals) is Ctrl-Break: the run ends
//   at the next key read or console write with exit status 255, the
//   terminal restored by Finish and the file's sections complete. One that
//   the program was started with ignored stays ignored. Fatal signals (a
//   crash) restore the terminal in the handler itself and then take their
//   course. SIGPIPE is ignored (a write to a closed terminal fails instead),
//   and SIGXFSZ is the application file's (appfile/).
// - An abnormal end leaves the cursor at the start of a line below the
//   screen's last row, so the shell's prompt does not land inside the form.
// - Waits sleep in ppoll() on the terminal and that pipe, up to the deadline
//   VtBackend gives (the next frame, the Escape delay).
// - Without a controlling terminal (started under setsid) no SIGWINCH
//   comes: while the size notice is up, every wait re-reads the size, and
//   none sleeps longer than a second.

namespace {

// What the fatal-signal handler needs to give the terminal back.
volatile sig_atomic_t EmergencyArmed = 0;
int EmergencyIn = -1;
int EmergencyOut = -1;
bool EmergencySeparate = false;
// Written by the fatal-signal handler: made before the handler is armed.
char EmergencyRestore[96];
size_t EmergencyRestoreLength = 0;
termios SavedInModes;
termios SavedOutModes;

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
struct sigaction OldActions[NSIG];
stack_t OldAltStack;
bool AltStackSet = false;
alignas(16) char AltStack[64 * 1024];

// Async-signal-safe: one write and tcsetattr, once; then the signal's own
// action (the handler that was there before us, or the default).
void OnFatal(int sig, siginfo_t* info, void*) {
  if (EmergencyArmed) {
    EmergencyArmed = 0;
    if (write(EmergencyOut, EmergencyRestore, EmergencyRestoreLength) < 0) {
      // nothing more can be done here
    }
    tcsetattr(EmergencyIn, TCSANOW, &SavedInModes);
    if (EmergencySeparate) tcsetattr(EmergencyOut, TCSANOW, &SavedOutModes);
  }
  sigaction(sig, &OldActions[sig], nullptr);
  // A fault comes back when the instruction runs again; a sent signal is
  // sent once more.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

bool IsCp437Name(const char* name) {
  static const char* const names[] = {"CP437", "IBM437", "IBM-437", "437", "CP-437"};
  for (const char* n : names) {
    if (strcasecmp(name, n) == 0) return true;
  }
  return false;
}

// The locale's character set is CP437: then bytes go out and come in raw.
bool LocaleIsCp437() {
  char previous[256];
  const char* p = setlocale(LC_CTYPE, nullptr);
  std::snprintf(previous, sizeof previous, "%s", p != nullptr ? p : "C");
  bool cp437 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    cp437 = IsCp437Name(nl_langinfo(CODESET));
  } else {
    // A locale that is named but not installed: go by its name.
    const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* v : vars) {
      const char* value = getenv(v);
      if (value == nullptr || *value == '\0') continue;
      const char* dot = strchr(value, '.');
      if (dot != nullptr) {
        char set[64];
        std::snprintf(set, sizeof set, "%s", dot + 1);
        if (char* at = strchr(set, '@')) *at = '\0';
        cp437 = IsCp437Name(set);
      }
      break;
    }
  }
  setlocale(LC_CTYPE, previous);
  return cp437;
}

void InstallHandlers() {
  stack_t alt{};
  alt.ss_sp = AltStack;
  alt.ss_size = sizeof AltStack;
  AltStackSet = sigaltstack(&alt, &OldAltStack) == 0;

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : FatalSignals) sigaction(sig, &fatal, &OldActions[sig]);
}

void RemoveHandlers() {
  for (int sig : FatalSignals) sigaction(sig, &OldActions[sig], nullptr);
  if (AltStackSet) sigaltstack(&OldAltStack, nullptr);
  AltStackSet = false;
}

}  // namespace

TerminalBackend::~TerminalBackend() { Finish(); }

bool TerminalBackend::Start(int in_fd, int out_fd, char* message, size_t message_size, ColorChoice colors) {
  if (started_) return true;
  auto fail = [&](const char* what) {
    std::snprintf(message, message_size, "%s: %s", what, std::strerror(errno));
    return false;
  };
  if (!isatty(in_fd) || !isatty(out_fd)) {
    std::snprintf(message, message_size, "standard input and output must be a terminal");
    return false;
  }
  if (tcgetattr(in_fd, &SavedInModes) != 0) return fail("cannot read the terminal's modes");
  struct stat si {}, so {};
  separate_out_ = fstat(in_fd, &si) == 0 && fstat(out_fd, &so) == 0 && si.st_rdev != so.st_rdev;
  if (separate_out_ && tcgetattr(out_fd, &SavedOutModes) != 0) return fail("cannot read the terminal's modes");
  if (!SignalNotesStart()) return fail("cannot make a pipe");

  in_ = in_fd;
  out_ = out_fd;
  VtOptions options;
  options.cp437 = LocaleIsCp437();
  ResetCore(options);

  EmergencyIn = in_;
  EmergencyOut = out_;
  EmergencySeparate = separate_out_;
  ArmEmergencyRestore();
  InstallHandlers();
  SetRawMode();
  started_ = true;
  ReadSizeFromTerminal();
  QueryTerminal(colors, HintsFromEnvironment(getenv("TERM"), getenv("COLORTERM")));
  ArmEmergencyRestore();  // now with the colour method's palette reset
  return true;
}

void TerminalBackend::ArmEmergencyRestore() {
  EmergencyArmed = 0;
  std::string_view restore = RestoreSequence();
  size_t n = restore.size() < sizeof EmergencyRestore - sizeof AbnormalEndSequence ? restore.size() : 0;
  std::memcpy(EmergencyRestore, restore.data(), n);
  std::memcpy(EmergencyRestore + n, AbnormalEndSequence, sizeof AbnormalEndSequence - 1);
  EmergencyRestoreLength = n + sizeof AbnormalEndSequence - 1;
  EmergencyArmed = 1;
}

void TerminalBackend::SetRawMode() {
  // No echo, no line editing, no signal keys, no output processing, 8 bits,
  // a read returns at the first byte.
  termios raw = SavedInModes;
  cfmakeraw(&raw);
  tcsetattr(in_, TCSANOW, &raw);
  if (separate_out_) {
    termios out = SavedOutModes;
    out.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(out_, TCSANOW, &out);
  }
}

void TerminalBackend::Finish(bool abnormal) {
  if (!started_) return;
  DrainWakePipe();
  if (SigWinch) {
    SigWinch = 0;
    ReadSizeFromTerminal();
  }
  GiveBackScreen(abnormal);
  // TCSAFLUSH lets the output drain and drops keys typed but not read, so
  // they do not reach the shell.
  tcsetattr(in_, OutputLost() ? TCSANOW : TCSAFLUSH, &SavedInModes);
  if (separate_out_) tcsetattr(out_, OutputLost() ? TCSANOW : TCSADRAIN, &SavedOutModes);
  EmergencyArmed = 0;
  RemoveHandlers();
  SignalNotesStop();
  started_ = false;
}

bool TerminalBackend::BreakPending() {
  if (SigBreak != 0) NoteSignal(SigBreak);  // the cause known before the next wait's turn
  return VtBackend::BreakPending();
}

void TerminalBackend::RecheckSize() {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0) return;
  int columns = ws.ws_col > 0 && ws.ws_row > 0 ? ws.ws_col : 0;
  int rows = columns > 0 ? ws.ws_row : 0;
  if (columns != Columns() || rows != Rows()) SetSize(columns, rows);
}

void TerminalBackend::ReadSizeFromTerminal() {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) != 0) ws = winsize{};  // a terminal that does not say
  SetSize(ws.ws_col, ws.ws_row);
}

void TerminalBackend::Suspend() {
  std::string_view restore = RestoreSequence();
  WriteOutput(restore.data(), restore.size());
  tcsetattr(in_, TCSADRAIN, &SavedInModes);
  if (separate_out_) tcsetattr(out_, TCSADRAIN, &SavedOutModes);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &dfl, &ours);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  SigCont = 0;
  SetRawMode();
  ReadSizeFromTerminal();
}

void TerminalBackend::HandleEvents() {
  if (SigBreak) NoteSignal(SigBreak);
  if (SigTstp) {
    SigTstp = 0;
    Suspend();
  }
  if (SigCont) {
    // Continued after a stop we did not see coming (SIGSTOP): the shell may
    // have changed the modes meanwhile.
    SigCont = 0;
    SetRawMode();
    ReadSizeFromTerminal();
  }
  if (SigWinch) {
    SigWinch = 0;
    ReadSizeFromTerminal();
  }
}

void TerminalBackend::WaitForInput(int64_t deadline) {
  // The size notice may be up with no SIGWINCH to come: look again at
  // least once a second.
  if (TooSmall()) {
    int64_t second = MonotonicNow() + 1000000000;
    if (deadline < 0 || second < deadline) deadline = second;
  }
  uint8_t bytes[ReadChunk];
  long n = WaitAndRead(in_, CanTakeInput(), deadline, bytes, sizeof bytes);
  // Before the keys are taken: one typed after the terminal grew counts.
  if (TooSmall()) RecheckSize();
  if (n == ReadEnded || n == ReadBroken) {
    NoteHungUp();  // the terminal is gone (or its input is)
  } else if (n > 0) {
    TakeInput(bytes, static_cast<size_t>(n));
  }
}

void TerminalBackend::WriteOutput(const char* bytes, size_t length) {
  if (!OutputLost() && !WriteAll(out_, bytes, length, WriteStallLimit())) NoteOutputLost();
}

void TerminalBackend::RestoreChanged() {
  if (started_) ArmEmergencyRestore();
}

bool TerminalBackend::OutputBackedUp() { return OutputQueued(out_); }

bool TerminalBackend::InputPending() { return InputWaiting(in_); }
