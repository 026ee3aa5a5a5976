// The terminal backend on a pseudo-terminal: keys in, the end of input, the
// size notice, signals, and the terminal's modes given back.
#include <gtest/gtest.h>
#include <vterm.h>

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
#include "console/cp437.h"
#include "console/dac.h"
#include "console/tty/terminal.h"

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
        int delay = read_delay_ms_;
        ssize_t n = read(master_, buf, delay > 0 ? 256 : sizeof buf);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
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

  std::string DrawnSoFar() {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawn_;
  }

  int master_ = -1, slave_ = -1;
  termios before_{};
  std::atomic<int> read_delay_ms_{0};  // a slow terminal: it takes 256 bytes at a time, with pauses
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

// A terminal that cannot keep up: frames of the fade are skipped, all 64
// steps are still taken, and the terminal ends up showing the final colours.
TEST_F(Pty, SlowTerminalSkipsFramesButShowsTheFinalState) {
  read_delay_ms_ = 2;
  const char* colorterm = getenv("COLORTERM");
  std::string old_colorterm = colorterm != nullptr ? colorterm : "";
  setenv("COLORTERM", "truecolor", 1);
  Start();
  if (colorterm != nullptr) {
    setenv("COLORTERM", old_colorterm.c_str(), 1);
  } else {
    unsetenv("COLORTERM");
  }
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
  ASSERT_TRUE(Drawn(VtRestoreSequence));
  for (int i = 0; i < 1000; ++i) {
    std::string s = DrawnSoFar();
    if (s.size() >= sizeof VtRestoreSequence - 1 &&
        s.compare(s.size() - (sizeof VtRestoreSequence - 1), std::string::npos, VtRestoreSequence) == 0) {
      break;
    }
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
