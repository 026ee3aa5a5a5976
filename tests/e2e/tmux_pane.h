#pragma once
// Helpers for end-to-end tests in tmux: running programs, a private tmux
// server with one 80x25 pane running durgapp between two `stty -g`, reading
// the pane back, and the virtual screen a headless run of the same keys shows.
// Needs DURGAPP_BINARY defined as the path of the durgapp binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/vt/vtrender.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/dac.h"
#include "driver/driver.h"
#include "testing/headlessrun.h"
#include "tests/support/example.h"

constexpr int WaitSeconds = 60;  // generous: CI machines are slow and busy

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a program with standard input from /dev/null (or in_fd), standard
// output and error read into the result (or out_fd for standard output).
// With log set, both go to that file instead and are not waited for: a
// program that leaves a daemon behind (the tmux server) keeps them open.
inline Result RunProgram(const std::vector<std::string>& argv, int in_fd = -1, int out_fd = -1, const char* log = nullptr) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_fd >= 0 ? out_fd : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (log != nullptr) {
      int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
    }
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    unsetenv("TMUX");
    unsetenv("ESCDELAY");  // the program's own Escape delay, unless a test sets one
    setenv("LANG", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Result r;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    close(fd);
  };
  std::thread err_reader(drain, err_pipe[0], std::ref(r.err));
  drain(out_pipe[0], r.out);
  err_reader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One cell as the pane shows it.
struct PaneCell {
  char32_t glyph = U' ';
  uint32_t fg = 0, bg = 0;
  bool blink = false;
};

// capture-pane leaves out the cells at the end of a row that an erase made
// and nothing wrote since; they are blanks whose background it does not say.
constexpr uint32_t ErasedBackground = 0xFE000000u;
using PaneScreen = std::vector<std::vector<PaneCell>>;

// Reads `capture-pane -p -e -N` output: UTF-8 text with SGR sequences whose
// state carries from line to line.
inline PaneScreen ParseCapture(const std::string& text) {
  PaneScreen screen;
  std::vector<PaneCell> row;
  PaneCell pen;
  const uint32_t Default = 0xFF000000u;
  pen.fg = pen.bg = Default;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      screen.push_back(row);
      row.clear();
      ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> p;
        std::string params = text.substr(i + 2, end - i - 2);
        std::stringstream ss(params);
        std::string item;
        while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        if (p.empty()) p.push_back(0);
        for (size_t k = 0; k < p.size(); ++k) {
          if (p[k] == 0) {
            pen.fg = pen.bg = Default;
            pen.blink = false;
          } else if (p[k] == 5) {
            pen.blink = true;
          } else if (p[k] == 25) {
            pen.blink = false;
          } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            uint32_t rgb = (uint32_t(p[k + 2]) << 16) | (uint32_t(p[k + 3]) << 8) | uint32_t(p[k + 4]);
            (p[k] == 38 ? pen.fg : pen.bg) = rgb;
            k += 4;
          } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (p[k] == 38 ? pen.fg : pen.bg) = 0x1000000u | uint32_t(p[k + 2]);
            k += 2;
          } else if (p[k] == 39) {
            pen.fg = Default;
          } else if (p[k] == 49) {
            pen.bg = Default;
          }
        }
      }
      i = end + 1;
      continue;
    }
    char32_t u = c;
    int len = 1;
    if (c >= 0xF0) {
      u = c & 7u;
      len = 4;
    } else if (c >= 0xE0) {
      u = c & 15u;
      len = 3;
    } else if (c >= 0xC0) {
      u = c & 31u;
      len = 2;
    }
    for (int k = 1; k < len && i + k < text.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += static_cast<size_t>(len);
    PaneCell cell = pen;
    cell.glyph = u;
    row.push_back(cell);
  }
  if (!row.empty()) screen.push_back(row);
  for (auto& r : screen) {
    PaneCell erased;
    erased.bg = ErasedBackground;
    if (r.size() < ScreenColumns) r.resize(ScreenColumns, erased);
  }
  return screen;
}

inline uint32_t Rgb(const VirtualScreen& s, int colour) {
  const uint8_t* e = s.dac[ConsoleColorDacIndex[colour]];
  return (uint32_t{VtWiden(e[0])} << 16) | (uint32_t{VtWiden(e[1])} << 8) | VtWiden(e[2]);
}

// The first difference between the pane and a virtual screen, or "".
inline std::string Compare(const PaneScreen& pane, const VirtualScreen& s, int first_row = 1, int last_row = ScreenRows) {
  if (pane.size() < static_cast<size_t>(last_row)) return "the pane has " + std::to_string(pane.size()) + " rows";
  for (int r = first_row - 1; r < last_row; ++r) {
    if (pane[r].size() < ScreenColumns) return "row " + std::to_string(r + 1) + " is short";
    for (int c = 0; c < ScreenColumns; ++c) {
      const Cell& want = s.cells[r][c];
      const PaneCell& have = pane[r][c];
      bool blank = want.ch == 0 || want.ch == 32 || want.ch == 255;
      std::string where = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": ";
      char32_t glyph = blank ? U' ' : Cp437ToUnicode[want.ch];
      if (have.glyph != glyph) return where + "glyph " + std::to_string(have.glyph) + " for " + std::to_string(glyph);
      if (have.bg == ErasedBackground && blank) continue;
      if (have.bg != Rgb(s, (want.attr >> 4) & 7)) return where + "background";
      if (blank) continue;
      if (have.fg != Rgb(s, want.attr & 15)) return where + "foreground";
      if (have.blink != ((want.attr & 0x80) != 0)) return where + "blink";
    }
  }
  return "";
}

// The virtual screen of a headless run of the same keys, as it stands when
// the program waits for the key after the last one; and, if wanted, as it
// stands at the end, and the run's exit status.
inline VirtualScreen HeadlessScreen(const std::string& script, VirtualScreen* final_screen = nullptr,
                                    int* status = nullptr, const FieldTable& main_form = MainFieldTable) {
  std::vector<int> keys;
  EXPECT_TRUE(ParseKeyScript(script, keys)) << script;
  HeadlessBackend backend(keys);
  VirtualScreen waiting{};
  backend.observer = [&](bool frame) {
    if (!frame) waiting = Screen;
  };
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char dir[] = "/tmp/durgapp-e2e-headless-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  EXPECT_EQ(chdir(dir), 0);
  ResetProgramState();
  Application application;
  application.main = Form{&main_form};
  int run_status = RunHeadless(backend, application).status;
  if (status != nullptr) *status = run_status;
  if (final_screen != nullptr) *final_screen = Screen;
  EXPECT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
  return waiting;
}

// A tmux server with one 80x25 pane running durgapp in a fresh directory,
// between two `stty -g`.
class Pane {
 public:
  // shell: the pane runs an interactive shell with job control instead,
  // and the test types the commands.
  explicit Pane(const std::string& prepare = "", bool shell = false) {
    char dir[] = "/tmp/durgapp-e2e-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::filesystem::create_directory(dir_ + "/work");
    std::ofstream(dir_ + "/tmux.conf") << "set -g remain-on-exit on\n"
                                          "set -g remain-on-exit-format ''\n"
                                          "set -sg escape-time 0\n"
                                          "set -g status off\n"
                                          "set -g history-limit 100\n";
    // Should the test itself be killed, the server still goes away in the end.
    std::ofstream(dir_ + "/run.sh") << "setsid sh -c 'sleep 900; tmux -S \"$0\" kill-server' '" << dir_
                                    << "/socket' </dev/null >/dev/null 2>&1 & echo $! > '" << dir_ << "/watchdog'\n"
                                    << "cd '" << dir_ << "/work' || exit 99\n"
                                    << prepare << "\n";
    if (shell) {
      std::ofstream(dir_ + "/run.sh", std::ios::app) << "PS1='PROMPT$ ' exec bash --norc --noprofile -i\n";
    }
    std::ofstream(dir_ + "/run.sh", std::ios::app) << "stty -g > ../stty-before\n"
                                    << "sh -c 'echo $$ > ../pid.tmp; mv ../pid.tmp ../pid; exec \"$0\"' '"
                                    << DURGAPP_BINARY << "'\n"
                                    << "s=$?\n"
                                    << "stty -g > ../stty-after\n"
                                    << "echo $s > ../status.tmp; mv ../status.tmp ../status\n";
    Result r = Tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "-e",
                     "COLORTERM=truecolor", "-e", "LANG=C.UTF-8", "sh " + dir_ + "/run.sh"},
                   true);
    started_ = r.status == 0;
    EXPECT_TRUE(started_) << r.err;
  }
  ~Pane() {
    if (dir_.empty()) return;
    Tmux({"kill-server"});
    pid_t watchdog = static_cast<pid_t>(std::atoi(ReadFile(dir_ + "/watchdog").c_str()));
    if (watchdog > 1) kill(-watchdog, SIGKILL);
    std::filesystem::remove_all(dir_);
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  Result Tmux(std::vector<std::string> args, bool starts_server = false) {
    args.insert(args.begin(), {"tmux", "-S", dir_ + "/socket"});
    std::string log = dir_ + "/tmux.log";
    Result r = RunProgram(args, -1, -1, starts_server ? log.c_str() : nullptr);
    if (starts_server) r.err = ReadFile(log);
    return r;
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Type(const std::string& text) { Tmux({"send-keys", "-t", "e2e", "-l", text}); }
  std::string Text() { return Tmux({"capture-pane", "-p", "-N", "-t", "e2e"}).out; }
  PaneScreen Screen() { return ParseCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}).out); }
  std::string Cursor() { return Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_x},#{cursor_y}"}).out; }

  // Polls until the condition holds; false after WaitSeconds.
  bool WaitUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool WaitText(const std::string& needle) {
    return WaitUntil([&] { return Text().find(needle) != std::string::npos; });
  }
  // Waits until the pane shows the screen (a fade may still be running).
  std::string WaitScreen(const VirtualScreen& s) {
    std::string diff;
    WaitUntil([&] {
      diff = Compare(Screen(), s);
      return diff.empty();
    });
    return diff;
  }
  // The exit status, once the program and the shell around it are done.
  int WaitStatus() {
    if (!WaitUntil([&] { return Exists(dir_ + "/status"); })) return -1000;
    return std::atoi(ReadFile(dir_ + "/status").c_str());
  }
  pid_t AppPid() {
    if (!WaitUntil([&] { return Exists(dir_ + "/pid"); })) return -1;
    return static_cast<pid_t>(std::atoi(ReadFile(dir_ + "/pid").c_str()));
  }
  bool SameModesAfter() {
    std::string before = ReadFile(dir_ + "/stty-before"), after = ReadFile(dir_ + "/stty-after");
    EXPECT_FALSE(before.empty());
    return before == after;
  }
  std::string Work(const std::string& name) { return dir_ + "/work/" + name; }
  bool started() const { return started_; }

 private:
  std::string dir_;
  bool started_ = false;
};


// The header section the example keys write.
inline const std::string& MainFormHeader = example::Header;

// Past the intro: any key, then the main form shows.
inline ::testing::AssertionResult PastTheIntro(Pane& pane) {
  pane.Type("x");
  if (pane.WaitText("Real Name")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << pane.Text();
}

// The same keys through tmux: text literally, the named keys by name.
inline void TypeScript(Pane& pane, const std::string& script) {
  std::string text;
  auto flush = [&] {
    if (!text.empty()) pane.Type(text);
    text.clear();
  };
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{') {
      text += script[i];
      continue;
    }
    size_t close = script.find('}', i);
    std::string name = script.substr(i + 1, close - i - 1);
    i = close;
    flush();
    if (name == "Enter") pane.Keys({"Enter"});
    else if (name == "Down") pane.Keys({"Down"});
    else if (name == "Up") pane.Keys({"Up"});
    else if (name == "Bs") pane.Keys({"BSpace"});
    else ADD_FAILURE() << "no tmux key for {" << name << "}";
  }
  flush();
}

inline bool HaveTmux() { return RunProgram({"tmux", "-V"}).status == 0; }
#define SKIP_WITHOUT_TMUX() \
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed"
