// End to end in xterm, the terminal that passes no COLORTERM on: durgapp
// runs in an 80x25 xterm with a VGA font under a virtual X server, and the
// window is photographed (xwd) over and over while the intro fades in. The
// terminal answers the start-up queries itself, so what the pictures show is
// what the program chose for it: the fade must step through the colour
// table's own colours (not grey, not the 256-colour cube) and end on the
// exact VGA colours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/vt/vtrender.h"
#include "console/console.h"
#include "console/dac.h"

extern char** environ;

namespace {

constexpr int WaitSeconds = 60;  // generous: CI machines are slow and busy

// Starts a program in a process group of its own (so that it and whatever
// it starts can be ended together), standard input and error on /dev/null,
// standard output too unless kept. Returns its pid, or -1.
pid_t SpawnInGroup(char* const argv[], char* const envp[], bool keep_stdout) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!keep_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attr, argv, envp) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// A program started in the background, killed (with its process group) at the end.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = SpawnInGroup(args.data(), envp.data(), false);
  }
  ~Background() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end with output to a file; its exit status.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

bool OnPath(const char* name) {
  std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    if (access((path.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A window's picture as xwd writes it: the colours of its pixels, 0xRRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

uint32_t Card32(const std::string& d, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Reads a 24- or 32-bit true-colour XWD file; false for anything else.
bool ReadXwd(const std::string& d, Picture& picture) {
  if (d.size() < 100) return false;
  uint32_t header_size = Card32(d, 0), format = Card32(d, 8), width = Card32(d, 16), height = Card32(d, 20);
  uint32_t byte_order = Card32(d, 28), bits_per_pixel = Card32(d, 44), bytes_per_line = Card32(d, 48);
  uint32_t masks[3] = {Card32(d, 56), Card32(d, 60), Card32(d, 64)};
  uint32_t ncolors = Card32(d, 76);
  if (format != 2 || bits_per_pixel != 32 || width == 0 || height == 0) return false;
  size_t data = header_size + size_t{ncolors} * 12;
  if (d.size() < data + size_t{bytes_per_line} * height) return false;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(d.data() + data + size_t{y} * bytes_per_line + x * 4);
      uint32_t v = byte_order == 0 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                                   : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      uint32_t rgb = 0;
      for (uint32_t mask : masks) {
        int shift = 0;
        while (mask != 0 && (mask >> shift & 1) == 0) ++shift;
        rgb = rgb << 8 | ((v & mask) >> shift & 0xFF);
      }
      picture.pixels[size_t{y} * width + x] = rgb;
    }
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sixteen colours of VGA text mode, widened to 8 bits.
std::set<uint32_t> VgaColours() {
  ConsoleReset();
  std::set<uint32_t> colours;
  for (int c = 0; c < 16; ++c) {
    const uint8_t* e = Screen.dac[ConsoleColorDacIndex[c]];
    colours.insert(uint32_t{VtWiden(e[0])} << 16 | uint32_t{VtWiden(e[1])} << 8 | VtWiden(e[2]));
  }
  return colours;
}

// A colour on the way of a fade-in from black to a VGA colour: each
// component the same number of 6-bit steps up, or at its target.
bool OnTheWayTo(uint32_t colour, uint32_t target) {
  ConsoleReset();
  for (int step = 1; step < 63; ++step) {
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k) {
      int wanted = 0;
      for (int v = 0; v < 64; ++v) {
        if (VtWiden(static_cast<uint8_t>(v)) == (target >> (16 - 8 * k) & 0xFF)) wanted = v;
      }
      rgb = rgb << 8 | VtWiden(static_cast<uint8_t>(step < wanted ? step : wanted));
    }
    if (rgb == colour) return true;
  }
  return false;
}

// A virtual X server on a display it picks itself (it says which on a
// pipe); the display, or "" when it did not start. It ends with `keep`.
std::string StartXvfb(std::shared_ptr<void>& keep) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
  pid_t xvfb_pid = SpawnInGroup(const_cast<char**>(argv), environ, true);
  close(fds[1]);
  if (xvfb_pid <= 0) {
    close(fds[0]);
    return "";
  }
  keep = std::shared_ptr<void>(nullptr, [xvfb_pid](void*) {
    kill(-xvfb_pid, SIGKILL);
    waitpid(xvfb_pid, nullptr, 0);
  });
  std::string display;
  char buf[16] = {};
  // Bounded: the server says its display at once, or the test gives up.
  for (int i = 0; i < WaitSeconds * 10 && display.empty(); ++i) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(fds[0], buf, sizeof buf - 1);
      if (n <= 0) break;
      display = ":" + std::string(buf, static_cast<size_t>(n));
      while (!display.empty() && display.back() == '\n') display.pop_back();
    }
  }
  close(fds[0]);
  return display;
}

// What the X tests need: Xvfb, xterm, xwd and the VGA font.
#define SKIP_WITHOUT_X()                                                                                  \
  do {                                                                                                    \
    for (const char* program : {"Xvfb", "xterm", "xwd"}) {                                                \
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (Debian: xvfb xterm x11-apps)"; \
    }                                                                                                     \
    if (!std::filesystem::exists("/usr/share/fonts/pc/Px_IBM_VGA8.ttf"))                                  \
      GTEST_SKIP() << "no VGA font (Debian: fonts-pc)";                                                   \
  } while (false)

// A virtual X server and a folder for the run, for each test.
class XtermEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_X();
    char dir[] = "/tmp/durgapp-xterm-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    d = dir;
    env = {"PATH=" + std::string(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin")};
    display = StartXvfb(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    xvfb.reset();
    if (!d.empty()) std::filesystem::remove_all(d);
  }
  std::string d;
  std::vector<std::string> env;
  std::shared_ptr<void> xvfb;
  std::string display;
};

TEST_F(XtermEndToEnd, TheIntroFadesThroughTheColourTableAndEndsOnTheVgaColours) {
  {

    // xterm as a user starts it: no COLORTERM, its own TERM.
    std::ofstream(d + "/run.sh") << "cd '" << d << "' && exec '" << DURGAPP_BINARY << "'\n";
    std::vector<std::string> xenv = {"DISPLAY=" + display, env[0], "LANG=C.UTF-8", "HOME=" + d};
    Background xterm({"xterm", "-T", "durgapp-e2e", "-fa", "Px IBM VGA8:pixelsize=16", "-geometry", "80x25+0+0",
                      "-bw", "0", "-b", "0", "+sb", "-e", "sh", d + "/run.sh"},
                     xenv);
    ASSERT_TRUE(xterm.started());

    // Pictures of the window until the logo has stood still for a while.
    std::set<uint32_t> seen;
    std::vector<uint32_t> last;
    int still = 0;
    Picture picture;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (still < 20 && std::chrono::steady_clock::now() < until) {
      std::string shot = d + "/shot.xwd";
      if (RunToEnd({"xwd", "-silent", "-name", "durgapp-e2e", "-out", shot}, xenv, d + "/xwd.log") != 0 ||
          !ReadXwd(ReadFile(shot), picture)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      bool lit = false;
      for (uint32_t p : picture.pixels) {
        seen.insert(p);
        lit = lit || (p != 0 && p != 0xFFFFFF);
      }
      still = lit && picture.pixels == last ? still + 1 : 0;
      last = picture.pixels;
    }
    ASSERT_EQ(still, 20) << "the logo never stood still";
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 400);

    // The end of the fade: only VGA colours, and more than one.
    const std::set<uint32_t> vga = VgaColours();
    std::set<uint32_t> final_colours(last.begin(), last.end());
    for (uint32_t c : final_colours) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%06X", c);
      EXPECT_TRUE(vga.count(c) != 0) << "the logo shows " << hex << ", not a VGA colour";
    }
    EXPECT_GE(final_colours.size(), 3u);

    // On the way: colours of the fade itself, each component stepped up
    // from black, towards the colours the logo ends in. Grey on the way
    // to cyan, or the 256-colour cube, is not among them.
    std::set<uint32_t> on_the_way;
    for (uint32_t c : seen) {
      if (c == 0 || vga.count(c) != 0) continue;
      for (uint32_t target : final_colours) {
        if (target != 0 && OnTheWayTo(c, target)) on_the_way.insert(c);
      }
    }
    EXPECT_GE(on_the_way.size(), 4u) << "levels of the fade seen: " << on_the_way.size() << " of " << seen.size()
                                     << " colours";
    std::string stray;
    for (uint32_t c : seen) {
      if (c == 0 || vga.count(c) != 0 || on_the_way.count(c) != 0 || stray.size() > 80) continue;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%06X ", c);
      stray += hex;
    }
    EXPECT_EQ(stray, "") << "colours that are neither VGA colours nor on the way of the fade";
  }
}

// An xterm of 80x24 that allows window operations makes itself 80x25 when
// the program asks: the window grows by a row of the font (16 pixels), and
// the intro shows without the size notice; at the end it is 80x24 again.
TEST_F(XtermEndToEnd, An80x24XtermIsAskedToGrowAndShrinksBackAtTheEnd) {
  {
    // Its process number (the shell that becomes it), its status once it
    // has ended; then the window stays a while.
    std::ofstream(d + "/run.sh") << "cd '" << d << "' && sh -c 'echo $$ > pid; exec \"$0\"' '" << DURGAPP_BINARY
                                 << "'; echo $? > status; sleep 30\n";
    std::vector<std::string> xenv = {"DISPLAY=" + display, env[0], "LANG=C.UTF-8", "HOME=" + d};
    Background xterm({"xterm", "-T", "durgapp-e2e", "-fa", "Px IBM VGA8:pixelsize=16", "-geometry", "80x24+0+0",
                      "-bw", "0", "-b", "0", "+sb", "-xrm", "XTerm*allowWindowOps: true", "-e", "sh", d + "/run.sh"},
                     xenv);
    ASSERT_TRUE(xterm.started());
    // The window's height in pictures of it, until it is the one wanted.
    auto height_becomes = [&](int wanted) {
      Picture picture;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
      while (std::chrono::steady_clock::now() < until) {
        std::string shot = d + "/shot.xwd";
        if (RunToEnd({"xwd", "-silent", "-name", "durgapp-e2e", "-out", shot}, xenv, d + "/xwd.log") == 0 &&
            ReadXwd(ReadFile(shot), picture) && picture.height == wanted) {
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
    };
    EXPECT_TRUE(height_becomes(400)) << "25 rows of 16 pixels";
    // Ctrl-C ends the run; the window is given back its 24 rows.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(d + "/pid").c_str()));
    ASSERT_GT(pid, 1);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_TRUE(height_becomes(384)) << "24 rows of 16 pixels again";
    for (int i = 0; i < WaitSeconds * 10 && ReadFile(d + "/status").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ReadFile(d + "/status"), "255\n");
  }
}

}  // namespace
