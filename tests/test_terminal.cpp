// The terminal backend on a pseudo-terminal: keys in, the end of input, the
// size notice, signals, and the terminal's modes given back.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "backends/tty/terminal.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/dac.h"
#include "support/testsupport.h"

namespace {

// An environment variable set (or unset: nullptr) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A pseudo-terminal whose far side the test plays: what the backend draws is
// read off continuously (so its writes never block), and keys are typed in.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    Resize(80, 25);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int delay = read_delay_ms_;
        ssize_t n = read(master_, buf, delay > 0 ? 256 : sizeof buf);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (n <= 0) {
          if (n == 0 || errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        drawn_.append(buf, static_cast<size_t>(n));
        Answer();
      }
    });
    ConsoleReset();
  }
  void TearDown() override {
    backend_.Finish();
    stop_ = true;
    reader_.join();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  void Start() {
    char message[160];
    ASSERT_TRUE(backend_.Start(slave_, slave_, message, sizeof message)) << message;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  // Waits (up to ten seconds) until the far side has seen text.
  bool Drawn(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (drawn_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Forgets what was drawn, once the terminal has read all there is.
  void ForgetDrawn() {
    for (size_t size = std::string::npos; size != DrawnSoFar().size();) {
      size = DrawnSoFar().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    drawn_.clear();
    answered_to_ = 0;
  }

  std::string DrawnSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawn_;
  }

  // Runs the frame clock for about this long, as a fade does: keys are read
  // meanwhile, and the key decoder's deadlines pass.
  void Frames(int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) backend_.WaitFrame();
  }

  // The delays are this program's defaults, whatever the environment says.
  ScopedEnv no_escdelay_{"ESCDELAY", nullptr};

  // The terminal answers the queries with this once it has read the DA1
  // query (nothing when empty), and each status report when reports is set.
  void AnswerWith(const std::string& answers, bool reports) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_ = answers;
    answer_reports_ = reports;
  }
  // The terminal answers a cursor position request from column 1 of row 1
  // as if the probe's character had moved it this many columns (0: it does
  // not answer).
  void AnswerPositionAfter(int columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    position_columns_ = columns;
  }
  // The terminal makes itself 80x25 when asked to (CSI 8 ; 25 ; 80 t), and
  // says so with SIGWINCH.
  void ResizeOnRequest(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    resize_on_request_ = on;
  }
  // How often the far side has seen text so far.
  int CountDrawn(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (size_t at = drawn_.find(text); at != std::string::npos; at = drawn_.find(text, at + 1)) ++n;
    return n;
  }
  int master_ = -1, slave_ = -1;
  termios before_{};
  std::atomic<int> read_delay_ms_{0};  // a slow terminal: it takes 256 bytes at a time, with pauses
  TerminalBackend backend_;

 private:
  // Called with the lock held, after each read.
  void Answer() {
    size_t request = resize_on_request_ ? drawn_.find("\x1b[8;25;80t", resized_to_) : std::string::npos;
    if (request != std::string::npos) {
      resized_to_ = request + 1;
      winsize ws{};
      ws.ws_col = 80;
      ws.ws_row = 25;
      ioctl(master_, TIOCSWINSZ, &ws);
      kill(getpid(), SIGWINCH);
    }
    for (;;) {
      size_t da1 = drawn_.find("\x1b[c", answered_to_);
      size_t report = answer_reports_ ? drawn_.find("\x1b[5n", answered_to_) : std::string::npos;
      size_t position = position_columns_ > 0 ? drawn_.find("\x1b[6n", answered_to_) : std::string::npos;
      size_t at = std::min(std::min(da1, report), position);
      if (at == std::string::npos) {
        // Searched up to here: a query cut at the end of this read is found next time.
        answered_to_ = std::max(answered_to_, drawn_.size() < 3 ? 0 : drawn_.size() - 3);
        return;
      }
      // The status report of the queries comes before DA1, as the terminal takes them in order.
      std::string reply = at == report     ? std::string("\x1b[0n")
                          : at == position ? "\x1b[1;" + std::to_string(1 + position_columns_) + "R"
                                           : answers_;
      if (!reply.empty() && write(master_, reply.data(), reply.size()) < 0) return;
      answered_to_ = at + 3;
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string drawn_;
  std::string answers_;
  bool answer_reports_ = false;
  int position_columns_ = 0;
  bool resize_on_request_ = false;
  size_t resized_to_ = 0;
  size_t answered_to_ = 0;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST_F(Pty, RawModeWhileRunningAndTheModesGivenBackExactly) {
  Start();
  termios during{};
  ASSERT_EQ(tcgetattr(slave_, &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  backend_.Present();
  backend_.Finish();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(SameModes(before_, after));
  EXPECT_TRUE(Drawn(VtRestoreSequence)) << "attributes reset and the cursor shown at the end";
}

TEST_F(Pty, KeysOfOneReadAllArriveInOrder) {
  Start();
  Type("ab\x1b[A\r\x7f\xc3\xa9\x1b[1;5Dz");
  const int expected[] = {'a', 'b', 0, 72, 13, 8, 130, 'z'};
  for (int code : expected) EXPECT_EQ(backend_.NextKeyCode(), code);
  EXPECT_FALSE(backend_.BreakPending());
}

TEST_F(Pty, LoneEscIsEscapeOnceTheDelayPassed) {
  Start();
  Type("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend_.NextKeyCode(), 27);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(EscDelayMilliseconds));
  Type("x");
  EXPECT_EQ(backend_.NextKeyCode(), 'x');
}

// ESCDELAY sets the Escape delay, as for curses programs: with 100 ms an
// arrow whose bytes come 40 ms apart is an arrow, and a lone ESC is still
// Escape once the delay has passed.
TEST_F(Pty, EscDelayFromTheEnvironment) {
  {
    ScopedEnv escdelay("ESCDELAY", "100");
    Start();
  }
  EXPECT_EQ(backend_.EscDelay(), 100);
  for (const char* part : {"\x1b", "[", "B"}) {
    Type(part);
    Frames(40);
  }
  EXPECT_EQ(backend_.NextKeyCode(), 0);
  EXPECT_EQ(backend_.NextKeyCode(), 80);
  Type("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(backend_.NextKeyCode(), 27);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  Type("x");
  EXPECT_EQ(backend_.NextKeyCode(), 'x');
}

TEST(EscDelay, EnvironmentValueWithinItsBoundsOrTheBackendsDefault) {
  struct Case {
    const char* value;  // nullptr: not set
    int default_ms;
    int delay;
  };
  const Case cases[] = {
      {nullptr, 30, 30},
      {nullptr, 250, 250},
      {"", 30, 30},
      {"100", 30, 100},
      {"100", 250, 100},
      {"25", 30, 25},
      {"0", 30, 1},
      {"1000", 30, 1000},
      {"1001", 30, 1000},
      {"99999999999999999999", 30, 1000},
      {"abc", 30, 30},
      {"-5", 30, 30},
      {"10ms", 250, 250},
      {" 50", 30, 30},
  };
  for (const Case& c : cases) {
    ScopedEnv escdelay("ESCDELAY", c.value);
    EXPECT_EQ(EscDelayFromEnvironment(c.default_ms), c.delay) << (c.value != nullptr ? c.value : "(not set)");
  }
}

// A paste, or a key held down, while a fade runs and nobody reads keys: more
// than the key queue holds, in one write. Reading stops while the queue is
// full, so a read may end on the ESC of a sequence whose rest is still in the
// terminal: that ESC must wait for it, never become Escape. Every key
// arrives, in order.
TEST_F(Pty, BurstsDuringAFadeArriveWholeAndNeverAsEscape) {
  struct Burst {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
  };
  Burst downs{"2000 Down arrows", "", {}};
  for (int i = 0; i < 2000; ++i) {
    downs.bytes += "\x1b[B";
    downs.codes.insert(downs.codes.end(), {0, 80});
  }
  Burst letters{"3 KB of letters", "", {}};
  for (int i = 0; i < 3072; ++i) {
    letters.bytes += static_cast<char>('a' + i % 26);
    letters.codes.push_back('a' + i % 26);
  }
  for (const Burst& burst : {downs, letters}) {
    SCOPED_TRACE(burst.name);
    Start();
    // Then Enter, which the burst does not hold: the keys are read up to it.
    std::thread typist([&] { Type(burst.bytes + "\r"); });
    Frames(1000);
    std::vector<int> got;
    for (size_t i = 0; i < burst.codes.size() + 8; ++i) {
      int code = backend_.NextKeyCode();
      if (code == 13 || code == -1) break;
      got.push_back(code);
    }
    typist.join();
    EXPECT_FALSE(backend_.BreakPending());
    ASSERT_EQ(got.size(), burst.codes.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], burst.codes[i]) << "key " << i;
    backend_.Finish();
  }
}

// A sequence cut off after its start, then typing half a second later: what
// the sequence had is dropped and every key typed later comes through.
TEST_F(Pty, CutOffSequencesLoseNothingTypedAfterThem) {
  struct Cut {
    const char* start;
    const char* later;
  };
  const Cut cuts[] = {
      {"\x1b[", "Pat"},          {"\x1b[", "555-0100"},  {"\x1bO", "Pat"},
      {"\x1b]11;rgb:00", "Pat"}, {"\x1bP>|term", "Pat"}, {"\x1bP", "Pat"},  // Alt-P
  };
  Start();
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.start + 1);
    Type(cut.start);
    Frames(500);
    Type(cut.later);
    for (const char* c = cut.later; *c != '\0'; ++c) EXPECT_EQ(backend_.NextKeyCode(), *c);
  }
  EXPECT_FALSE(backend_.BreakPending());
}

TEST_F(Pty, CtrlCIsCtrlBreak) {
  Start();
  Type("a");
  EXPECT_EQ(backend_.NextKeyCode(), 'a');
  // Noted when it arrives: keys before it that were not read yet are not
  // taken any more (the console discards them).
  Type("bc\x03");
  EXPECT_EQ(backend_.NextKeyCode(), -1);
  EXPECT_TRUE(backend_.BreakPending());
}

TEST_F(Pty, HangUpEndsTheRunLikeCtrlBreak) {
  Start();
  Type("k");
  EXPECT_EQ(backend_.NextKeyCode(), 'k');
  close(master_);
  master_ = -1;
  EXPECT_EQ(backend_.NextKeyCode(), -1);
  EXPECT_TRUE(backend_.BreakPending());
  backend_.Present();  // drawing on a terminal that is gone must not hang
  backend_.WaitFrame();
}

// Every signal whose default action ends the process without a fault is
// Ctrl-Break: the run ends in order and gives the terminal back.
TEST_F(Pty, TerminationSignalsAreCtrlBreakAndTheHandlersGoBackAfterwards) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,
                  SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    Start();
    raise(sig);
    EXPECT_TRUE(backend_.BreakPending()) << sig;
    EXPECT_EQ(backend_.NextKeyCode(), -1) << sig;
    backend_.Finish();
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, old.sa_handler) << sig;
  }
}

// A signal the program was started with ignored does not end the run.
TEST_F(Pty, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &old), 0);
  Start();
  raise(SIGUSR1);
  Type("k");
  EXPECT_EQ(backend_.NextKeyCode(), 'k');
  EXPECT_FALSE(backend_.BreakPending());
  backend_.Finish();
  struct sigaction now {};
  sigaction(SIGUSR1, &old, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// Without a controlling terminal (started under setsid) no SIGWINCH comes;
// this pseudo-terminal is not the test's controlling terminal either. While
// the size notice is up the size is looked at again, about once a second
// and whenever a key comes, so the notice clears by itself.
TEST_F(Pty, WithoutSigwinchTheSizeNoticeClearsByItself) {
  Resize(80, 24);
  Start();
  Screen.cells[0][0] = Cell{'Q', 0x0E};
  backend_.Present();
  Frames(ResizeWaitMilliseconds + 100);  // asked to resize, it did not
  ASSERT_TRUE(Drawn("80x24"));
  ASSERT_TRUE(backend_.TooSmall());
  ForgetDrawn();
  Resize(80, 25);
  std::atomic<bool> redrawn{false}, done{false};
  std::thread typist([&] {
    redrawn = Drawn("Q");  // with no key typed: the wait looked again by itself
    Type("y");
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) Type("\x03");  // the key was not taken: end the wait
  });
  EXPECT_EQ(backend_.NextKeyCode(), 'y');
  done = true;
  typist.join();
  EXPECT_TRUE(redrawn) << "the screen came back before any key";
  EXPECT_FALSE(backend_.TooSmall());

  // Smaller again (a SIGWINCH does come now), larger without one, and a key:
  // that key is taken.
  Resize(60, 20);
  raise(SIGWINCH);
  backend_.WaitFrame();
  ASSERT_TRUE(backend_.TooSmall());
  Resize(80, 25);
  Type("z");
  Frames(20);
  EXPECT_FALSE(backend_.TooSmall());
  EXPECT_EQ(backend_.NextKeyCode(), 'z');
}

TEST_F(Pty, TooSmallShowsTheNoticeTakesNoKeysAndRedrawsWhenLargeAgain) {
  Start();
  Screen.cells[0][0] = Cell{'Q', 0x0E};
  backend_.Present();
  ASSERT_TRUE(Drawn("Q"));
  Resize(60, 20);
  raise(SIGWINCH);
  Frames(ResizeWaitMilliseconds + 100);  // asked to resize, it did not
  EXPECT_TRUE(backend_.TooSmall());
  EXPECT_TRUE(Drawn("60x20"));
  EXPECT_TRUE(Drawn("80x25"));
  Type("x");
  for (int i = 0; i < 3; ++i) backend_.WaitFrame();  // the key is read and not taken
  ForgetDrawn();
  Resize(80, 25);
  raise(SIGWINCH);
  Type("y");
  EXPECT_EQ(backend_.NextKeyCode(), 'y');
  EXPECT_FALSE(backend_.TooSmall());
  EXPECT_TRUE(Drawn("\x1b[2J")) << "a full redraw";
  EXPECT_TRUE(Drawn("Q"));
}

// A terminal smaller than the screen is asked, once, to make itself 80x25;
// one that does so never shows the notice and gets its own size back at
// the end; one that does not gets the notice, saying what it saw; one that
// is large enough is not asked.
TEST_F(Pty, ATerminalTooSmallIsAskedOnceToResize) {
  struct Case {
    const char* name;
    int columns, rows;
    bool follows;
    int requests;
    bool notice;
  };
  const Case cases[] = {
      {"80x24, resizes on request", 80, 24, true, 1, false},
      {"80x24, ignores the request", 80, 24, false, 1, true},
      {"70x20, ignores the request", 70, 20, false, 1, true},
      {"already 80x25", 80, 25, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetDrawn();
    Resize(c.columns, c.rows);
    ResizeOnRequest(c.follows);
    Start();
    Screen.cells[0][0] = Cell{'Q', 0x0E};
    backend_.Present();
    Frames(ResizeWaitMilliseconds + 200);
    EXPECT_EQ(backend_.TooSmall(), c.notice);
    std::string seen = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    EXPECT_EQ(CountDrawn("The window is " + seen + "; make it 80x25 to go on."), c.notice ? 1 : 0);
    EXPECT_EQ(CountDrawn("\x1b[8;25;80t"), c.requests);
    // Smaller again later: asked at most once a session.
    Resize(60, 20);
    raise(SIGWINCH);
    Frames(50);
    EXPECT_EQ(CountDrawn("\x1b[8;25;80t"), 1);
    backend_.Finish();
    std::string back = "\x1b[8;" + std::to_string(c.rows) + ";" + std::to_string(c.columns) + "t";
    if (c.follows) {
      EXPECT_TRUE(Drawn(back)) << "its own size back where it was changed";
    } else {
      EXPECT_EQ(CountDrawn("\x1b[8;"), 1) << "no size given back where it was not changed";
    }
    ResizeOnRequest(false);
    Resize(80, 25);
  }
}

TEST_F(Pty, CtrlCStillWorksWhileTooSmall) {
  Resize(40, 10);
  Start();
  backend_.Present();
  Frames(ResizeWaitMilliseconds + 100);
  EXPECT_TRUE(Drawn("40x10"));
  Type("abc\x03");
  EXPECT_EQ(backend_.NextKeyCode(), -1);
}

// A terminal that cannot keep up: frames of the fade are skipped, all 64
// steps are still taken, and the terminal ends up showing the final colours;
// paced by the clock, and by the terminal's status reports where it gives
// them.
TEST_F(Pty, SlowTerminalSkipsFramesButShowsTheFinalState) {
  for (bool reports : {false, true}) {
  SCOPED_TRACE(reports ? "paced by status reports" : "paced by the clock");
  ForgetDrawn();
  AnswerWith("\x1b[?1;2c", reports);
  read_delay_ms_ = 2;
  char message[160];
  ASSERT_TRUE(backend_.Start(slave_, slave_, message, sizeof message, ColorChoice::Truecolor)) << message;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) Screen.cells[r][c] = Cell{static_cast<uint8_t>(176 + (c % 3)), static_cast<uint8_t>((r + c) % 2 ? 0x1F : 0x4E)};
  }
  uint8_t saved[65][3];
  std::memcpy(saved, Screen.dac, sizeof saved);
  std::memset(Screen.dac, 0, 65 * 3);
  for (int step = 0; step < 64; ++step) {
    backend_.WaitFrame();
    for (int i = 0; i <= 64; ++i) {
      for (int k = 0; k < 3; ++k) {
        if (Screen.dac[i][k] < saved[i][k]) ++Screen.dac[i][k];
      }
    }
  }
  backend_.Present();
  backend_.Finish();
  EXPECT_GT(backend_.FramesSkipped(), 0u);
  // The end: the restore, and where the terminal reports, the last report asked for.
  std::string end = std::string(VtRestoreSequence) + (reports ? "\x1b[5n" : "");
  ASSERT_TRUE(Drawn(end));
  read_delay_ms_ = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string s = DrawnSoFar();
    if (s.size() >= end.size() && s.compare(s.size() - end.size(), std::string::npos, end) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string bytes = DrawnSoFar();
  VTerm* vt = vterm_new(ScreenRows, ScreenColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* vs = vterm_obtain_screen(vt);
  vterm_screen_reset(vs, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  int wrong = 0;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(vs, VTermPos{r, c}, &cell);
      const Cell& want = Screen.cells[r][c];
      const uint8_t* fg = saved[ConsoleColorDacIndex[want.attr & 15]];
      const uint8_t* bg = saved[ConsoleColorDacIndex[(want.attr >> 4) & 7]];
      vterm_screen_convert_color_to_rgb(vs, &cell.fg);
      vterm_screen_convert_color_to_rgb(vs, &cell.bg);
      bool same = cell.chars[0] == Cp437ToUnicode[want.ch] && cell.fg.rgb.red == VtWiden(fg[0]) &&
                  cell.fg.rgb.green == VtWiden(fg[1]) && cell.fg.rgb.blue == VtWiden(fg[2]) &&
                  cell.bg.rgb.red == VtWiden(bg[0]) && cell.bg.rgb.green == VtWiden(bg[1]) &&
                  cell.bg.rgb.blue == VtWiden(bg[2]);
      if (!same && wrong == 0) {
        ADD_FAILURE() << "row " << r + 1 << " column " << c + 1 << ": U+" << std::hex << cell.chars[0] << " fg "
                      << int(cell.fg.rgb.red) << "," << int(cell.fg.rgb.green) << "," << int(cell.fg.rgb.blue) << " bg "
                      << int(cell.bg.rgb.red) << "," << int(cell.bg.rgb.green) << "," << int(cell.bg.rgb.blue);
      }
      wrong += !same;
    }
  }
  vterm_free(vt);
  EXPECT_EQ(wrong, 0) << "cells not in their final colours";
  if (reports) {
    // One frame at a time: every frame asked for its report, and the
    // terminal answered each before the next went out.
    EXPECT_GT(Count(bytes, "\x1b[5n"), 1);
  }
  }
}

TEST_F(Pty, TheRuntimeErrorLineIsOnTheTerminalBeforeTheEnd) {
  Start();
  backend_.Present();
  MoveCursor(1, 11);
  ConsoleAttach(&backend_);
  try {
    RuntimeError(5, IoLocation{1, 2});
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 5);
  }
  ConsoleAttach(nullptr);
  // Blanks that were blank before are skipped, so look for the words.
  EXPECT_TRUE(Drawn("Runtime"));
  EXPECT_TRUE(Drawn("0001:0002."));
}

// What the backend on a terminal decides from TERM, the locale and the
// answers.
TEST_F(Pty, TheFamilyFollowsTheAnswersTheTermAndTheLocale) {
  struct Case {
    const char* name;
    const char* term;
    const char* locale;
    const char* answers;  // to DA1, after the status report
    TerminalFamily family;
  };
  const Case cases[] = {
      {"the BBS terminal, TERM=xterm, UTF-8", "xterm", "C.UTF-8", "\x1b[=67;84;101;114;109;1;324c", TerminalFamily::Bbs},
      {"xterm in a CP437 locale", "xterm", "en_US.CP437", "\x1b[?64;1;2;6;9;15;18;21;22c", TerminalFamily::Xterm},
      {"nothing answered, CP437", "xterm", "en_US.CP437", "", TerminalFamily::Bbs},
      {"nothing answered, TERM=ansi", "ansi", "C.UTF-8", "", TerminalFamily::Bbs},
      {"nothing answered, TERM=xterm, UTF-8", "xterm", "C.UTF-8", "", TerminalFamily::Xterm},
  };
  ScopedEnv no_colorterm{"COLORTERM", nullptr};
  ScopedEnv no_lang{"LANG", nullptr};
  ScopedEnv no_ctype{"LC_CTYPE", nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv term{"TERM", c.term};
    ScopedEnv locale{"LC_ALL", c.locale};
    ForgetDrawn();
    AnswerWith(c.answers, c.answers[0] != '\0');
    Start();
    EXPECT_EQ(backend_.Options().family, c.family);
    backend_.Finish();
  }
}

// Terminals as they answer the queries, and what the backend makes of it.
TEST_F(Pty, TheQueriesGoOutInOneWriteAndTheAnswersPickTheMethod) {
  struct Case {
    const char* name;
    const char* answers;  // after the status report, which each of them answers
    ColorMethod method;
    bool synchronized;
  };
  const Case cases[] = {
      {"xterm", "\x1bP>|XTerm(379)\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[?2026;0$y\x1b[?64;1;2;6;9;15;18;21;22c",
       ColorMethod::Palette, false},
      {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", ColorMethod::Truecolor, false},
      {"a terminal with synchronized output, OSC 4 ended by BEL",
       "\x1bP>|foot(1.13.1)\x1b\\\x1b]4;1;rgb:cc/00/00\x07\x1b[?2026;2$y\x1b[?62;4;22c", ColorMethod::Palette, true},
      {"the BBS terminal", "\x1b[=67;84;101;114;109;1;324c", ColorMethod::Palette, false},
      {"an old terminal", "\x1b[?1;2c", ColorMethod::Ansi16, false},
  };
  ScopedEnv no_colorterm{"COLORTERM", nullptr};
  ScopedEnv term{"TERM", "xterm"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetDrawn();
    AnswerWith(c.answers, true);
    Type("k");  // typed before the answers: still a key
    Start();
    EXPECT_EQ(backend_.Options().color, c.method);
    EXPECT_EQ(backend_.Options().synchronized, c.synchronized);
    EXPECT_TRUE(backend_.Answers().attributes);
    EXPECT_TRUE(backend_.Answers().status_report);
    // Perhaps after the terminal's echo of the "k": raw mode was not on yet.
    size_t queries =
        DrawnSoFar().find("\x1b[H\x1b[0;30;40m\xc3\xa9\x1b[6n\x1b[0m\x1b[>q\x1b]4;1;?\x1b\\\x1b[?2026$p\x1b[5n\x1b[c");
    EXPECT_LE(queries, 1u) << "one write, DA1 last, before anything else";
    EXPECT_EQ(backend_.NextKeyCode(), 'k');
    backend_.Finish();
  }
}

// The character set by the probe: where the terminal says how far the
// two-byte character moved its cursor, that decides, whatever the locale
// says; where it says nothing, the locale does.
TEST_F(Pty, TheProbeSettlesTheCharacterSet) {
  struct Case {
    const char* locale;
    int moved;  // columns the probe's character moved the cursor (0: no answer)
    bool cp437;
  };
  const Case cases[] = {
      {"C.UTF-8", 1, false},
      {"C.UTF-8", 2, true},   // a locale that says UTF-8 on a terminal that is not
      {"en_US.CP437", 1, false},  // and the other way round
      {"en_US.CP437", 2, true},
      {"C.UTF-8", 0, false},
      {"en_US.CP437", 0, true},
  };
  ScopedEnv term{"TERM", "xterm"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ", moved " + std::to_string(c.moved));
    ScopedEnv locale{"LC_ALL", c.locale};
    ForgetDrawn();
    AnswerWith("\x1b[?1;2c", true);
    AnswerPositionAfter(c.moved);
    Start();
    EXPECT_EQ(backend_.Options().cp437, c.cp437);
    Type("\xc3\xa9");  // é as UTF-8, or two CP437 characters
    std::vector<int> keys = {backend_.NextKeyCode()};
    if (c.cp437) keys.push_back(backend_.NextKeyCode());
    std::vector<int> expected = c.cp437 ? std::vector<int>{0xc3, 0xa9} : std::vector<int>{130};
    EXPECT_EQ(keys, expected);
    backend_.Finish();
    AnswerPositionAfter(0);
  }
}

TEST_F(Pty, ATerminalThatAnswersNothingCostsABoundedWait) {
  ScopedEnv no_colorterm{"COLORTERM", nullptr};
  ScopedEnv term{"TERM", "xterm-256color"};
  auto start = std::chrono::steady_clock::now();
  Start();
  // Not a timing test: it shows the wait has an end (a broken one never
  // returns, or waits seconds).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(backend_.Answers().attributes);
  EXPECT_EQ(backend_.Options().color, ColorMethod::Xterm256) << "TERM's 256 colours";
  backend_.Finish();
  ForgetDrawn();
  ScopedEnv linux_console{"TERM", "linux"};
  Start();
  EXPECT_EQ(DrawnSoFar(), "\x1b[H\x1b[0;30;40m\xc3\xa9\x1b[6n\x1b[0m\x1b[5n\x1b[c")
      << "the Linux console is asked only what it answers";
  EXPECT_EQ(backend_.Options().color, ColorMethod::Palette);
  EXPECT_TRUE(backend_.Options().linux_palette);
}

TEST_F(Pty, RepliesArrivingLateOrSplitAreNeverKeys) {
  Start();
  const char* pieces[] = {"a\x1b[?1;2", "c\x1bP>|XTerm(", "379)\x1b", "\\\x1b]4;1;rgb:00/00/00\x07\x1b[?2026;2$y\x1b[0", "nb"};
  for (const char* p : pieces) {
    Type(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(backend_.NextKeyCode(), 'a');
  EXPECT_EQ(backend_.NextKeyCode(), 'b');
  EXPECT_EQ(backend_.Options().color, ColorMethod::Ansi16) << "a late answer changes nothing";
}

// Every end gives the terminal its palette back after the palette method:
// the last OSC 4 is followed by OSC 104; an abnormal end then leaves the
// cursor on a new line below the screen. Each end runs in a child process
// (a crash ends it).
TEST_F(Pty, EveryEndResetsThePalette) {
  struct End {
    const char* name;
    bool abnormal;
    void (*end)(TerminalBackend& backend);
  };
  const End ends[] = {
      {"normal", false, [](TerminalBackend& b) { b.Finish(); }},
      {"Ctrl-C", true,
       [](TerminalBackend& b) {
         while (b.NextKeyCode() != -1) {
         }
         b.Finish(true);
       }},
      {"SIGTERM", true,
       [](TerminalBackend& b) {
         raise(SIGTERM);
         b.WaitFrame();
         b.Finish(b.BreakPending());
       }},
      {"runtime error", true,
       [](TerminalBackend& b) {
         ConsoleAttach(&b);
         try {
           RuntimeError(5, IoLocation{1, 2});
         } catch (const ProgramEnd&) {
         }
         ConsoleAttach(nullptr);
         b.Finish(true);
       }},
      {"crash", true, [](TerminalBackend&) { raise(SIGSEGV); }},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    ForgetDrawn();
    ConsoleReset();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalBackend b;
      char message[160];
      if (!b.Start(slave_, slave_, message, sizeof message, ColorChoice::Palette)) _exit(99);
      for (int c = 0; c < 20; ++c) Screen.cells[5][c] = Cell{219, 0x0B};
      b.WaitFrame();
      Screen.dac[ConsoleColorDacIndex[11]][0] = 10;
      b.WaitFrame();
      e.end(b);
      _exit(0);
    }
    ASSERT_TRUE(Drawn("rgb:28/ff/ff")) << "the second frame's palette entry";
    Type("\x03");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (std::string(e.name) == "crash") {
      // The signal takes its course: the default action, or a sanitizer's
      // handler that was there before, which reports and exits.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
          << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string below = "\x1b[25;1H\r\n";
    std::string end = std::string(VtPaletteResetSequence) + (e.abnormal ? below : "");
    ASSERT_TRUE(Drawn(end));
    std::string bytes = DrawnSoFar();
    size_t last_set = bytes.rfind("\x1b]4;");
    size_t reset = bytes.rfind(VtPaletteResetSequence);
    ASSERT_NE(last_set, std::string::npos);
    EXPECT_GT(reset, last_set) << "the palette reset comes after the last OSC 4";
    EXPECT_EQ(bytes.find(below) != std::string::npos, e.abnormal);
  }
}

}  // namespace
