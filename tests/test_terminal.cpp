// The terminal backend on a pseudo-terminal: keys in, the end of input, the
// size notice, signals, and the terminal's modes given back.
#include <gtest/gtest.h>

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
#include <unistd.h>

#include "console/console.h"
#include "console/terminal.h"

namespace {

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
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) {
          if (n == 0 || errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        drawn_.append(buf, static_cast<size_t>(n));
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
  void ForgetDrawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    drawn_.clear();
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  TerminalBackend backend_;

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string drawn_;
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

TEST_F(Pty, TerminationSignalsAreCtrlBreakAndTheHandlersGoBackAfterwards) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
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

TEST_F(Pty, TooSmallShowsTheNoticeTakesNoKeysAndRedrawsWhenLargeAgain) {
  Start();
  Screen.cells[0][0] = Cell{'Q', 0x0E};
  backend_.Present();
  ASSERT_TRUE(Drawn("Q"));
  Resize(60, 20);
  raise(SIGWINCH);
  backend_.WaitFrame();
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

TEST_F(Pty, CtrlCStillWorksWhileTooSmall) {
  Resize(40, 10);
  Start();
  backend_.Present();
  EXPECT_TRUE(Drawn("40x10"));
  Type("abc\x03");
  EXPECT_EQ(backend_.NextKeyCode(), -1);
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

}  // namespace
