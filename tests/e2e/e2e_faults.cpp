// Faults end to end, in a real terminal: durgapp in a tmux pane (the pane
// helpers of the tmux tests, tmux_pane.h) meets a working directory it may not
// write, a FIFO where its file goes, a second applicant in the same directory,
// control keys typed into a field, signals in the middle of a form, an input
// that ends, a megabyte of random bytes, a storm of resizes, and too few
// descriptors to start. Every end must give the terminal back as it was, with
// no crash, no busy waiting, and no file where none was asked for; what was
// complete stays in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tmux_pane.h"

namespace {

const char* const AppFiles[] = {"durgmusi.app", "durgansi.app", "durgcode.app",
                                "durgcour.app", "durgdist.app", "durgvga.app"};

int AppFilesIn(Pane& pane) {
  int n = 0;
  for (const char* f : AppFiles) n += Exists(pane.Work(f)) ? 1 : 0;
  return n;
}

// User plus system CPU time of a process in seconds, or -1 once it is gone.
double CpuSeconds(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  // After the name come the state (field 3) and the rest; utime and stime
  // are fields 14 and 15.
  std::vector<std::string> fields;
  size_t i = paren + 2;
  while (i < stat.size() && fields.size() < 13) {
    size_t sp = stat.find(' ', i);
    if (sp == std::string::npos) break;
    fields.push_back(stat.substr(i, sp - i));
    i = sp + 1;
  }
  if (fields.size() < 13 || fields[0] == "Z") return -1;
  double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// The CPU time the process spends in the next three seconds; one that ends
// meanwhile is counted up to its last sample, taken every 20 ms.
double CpuInThreeSeconds(pid_t pid) {
  double first = CpuSeconds(pid);
  if (first < 0) return 0;
  double last = first;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double now = CpuSeconds(pid);
    if (now < 0) break;
    last = now;
  }
  return last - first;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// From field 2 of the main form, fourteen fields down: the Courier line (16).
const std::string DownToCourier = Repeat("{Down}", 14);

const std::string CourierHeader =
    "Applicants real name : Pat Sample\r\nApplicants alias : Nightjar\r\nVoice phone # : \r\nData phone # : \r\n"
    "Current group affiliations : \r\nPast group affiliations : \r\nApplicants age : \r\n"
    "what they can offer : \r\n(1) \r\n(2) \r\n(3) \r\n(4) \r\n(5) \r\n";

// The Courier section once "14.4k" was typed into its first field and
// Enter, then Escape pressed.
const std::string CourierSectionOfModemSpeed =
    "Modem speed : 14.4k\r\nArea code : \r\ncan they call LD? : \r\nBoards they can call :\r\n(1) \r\n(2) \r\n(3) \r\n"
    "Internet access ? : \r\nComments :\r\n(1) \r\n(2) \r\n";

// Pat's whole Courier file: CourierHeader, that section and a stamp.
::testing::AssertionResult IsPatsCourierFile(const std::string& file) {
  const std::string sections = CourierHeader + CourierSectionOfModemSpeed;
  if (file.compare(0, sections.size(), sections) == 0 &&
      std::regex_match(file.substr(sections.size()), std::regex("\r\ncompleted at [0-9:]{8} on [0-9/]+\r\n"))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the file is\n" << file;
}

// The intro, then the main form with text in its first two fields.
void ReachMainForm(Pane& pane) {
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  TypeScript(pane, "Pat Sample{Enter}Night");
  ASSERT_TRUE(pane.WaitText("Night")) << pane.Text();
}

// On to the Courier form: its header section is written, a field typed.
void ReachCourierForm(Pane& pane) {
  ReachMainForm(pane);
  TypeScript(pane, "jar" + DownToCourier);
  pane.Keys({"Space"});
  ASSERT_TRUE(pane.WaitText("Modem")) << pane.Text();
  pane.Type("14.4k");
  ASSERT_TRUE(pane.WaitText("14.4k")) << pane.Text();
}

TEST(TmuxFaults, ReadOnlyWorkingDirectoryAsAnUnprivilegedUser) {
  SKIP_WITHOUT_TMUX();
  // As root a read-only directory stops nothing, so the run goes on as
  // nobody: the pane's script hands over to one of its own that does what the
  // pane's script does, with a copy of the program in the pane's directory,
  // opened to everyone (the build tree may lie where nobody cannot reach).
  Pane pane(std::string(R"SH(chmod 555 .
if [ "$(id -u)" = 0 ]; then
  cp ')SH") + DURGAPP_BINARY + R"SH(' ../durgapp && chmod 755 ../durgapp && chmod 777 .. || exit 98
  cat > ../as-nobody.sh <<'END'
id -u > ../uid
stty -g > ../stty-before
sh -c 'echo $$ > ../pid.tmp; mv ../pid.tmp ../pid; exec ../durgapp'
s=$?
stty -g > ../stty-after
echo $s > ../status.tmp; mv ../status.tmp ../status
END
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups sh ../as-nobody.sh
fi
id -u > ../uid)SH");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  TypeScript(pane, "Pat{Enter}" + DownToCourier);
  pane.Keys({"Space"});
  ASSERT_EQ(pane.WaitStatus(), 5) << pane.Text();
  EXPECT_NE(ReadFile(pane.Work("../uid")), "0\n") << "the program ran as root";
  std::string text = pane.Text();
  EXPECT_NE(text.find("Runtime error 005 at 0001:0100."), std::string::npos) << text;
  // No closing logo: the main form is still there around the error line.
  EXPECT_NE(text.find("Real Name"), std::string::npos) << text;
  EXPECT_EQ(AppFilesIn(pane), 0);
  EXPECT_TRUE(pane.SameModesAfter());
  chmod(pane.Work("").c_str(), 0755);
}

TEST(TmuxFaults, SignalsMidFormKeepOnlyCompleteSections) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool role_form : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (role_form ? " on the role form" : " on the main form"));
      Pane pane;
      ASSERT_TRUE(pane.started());
      if (role_form) {
        ReachCourierForm(pane);
      } else {
        ReachMainForm(pane);
      }
      pid_t pid = pane.AppPid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, sig), 0);
      EXPECT_LT(CpuInThreeSeconds(pid), 0.1);
      EXPECT_EQ(pane.WaitStatus(), 255) << pane.Text();
      EXPECT_TRUE(pane.SameModesAfter());
      if (role_form) {
        EXPECT_EQ(ReadFile(pane.Work("durgcour.app")), CourierHeader);
        EXPECT_EQ(AppFilesIn(pane), 1);
      } else {
        EXPECT_EQ(AppFilesIn(pane), 0);
      }
    }
  }
}

// Keys from a second pseudo-terminal, whose far side the test holds, writes
// and closes; the screen stays on the pane. The pane's modes are taken
// before the run and, in an exit trap, after it.
class KeyTerminal {
 public:
  KeyTerminal() {
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    name_ = name;
    // Not inherited by the programs the test starts (the tmux server above
    // all): the far side must really close when the test closes it.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~KeyTerminal() {
    Close();
    if (slave_ >= 0) close(slave_);
  }
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;

  std::string Prepare() const {
    return "stty -g > ../pane-before\n"
           "trap 'stty -g < /dev/tty > ../pane-after' EXIT\n"
           "exec 0<" + name_;
  }
  // Writes as much as the program takes; stops when `alive` says it is gone.
  size_t Write(const std::string& bytes, const std::function<bool()>& alive = [] { return true; }) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, 100) == 0 && !alive()) break;
    }
    return done;
  }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  bool ok() const { return !name_.empty(); }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

std::string PaneModes(Pane& pane, const char* which) { return ReadFile(pane.Work(std::string("../pane-") + which)); }

TEST(TmuxFaults, EndOfInputEndsWithoutSpinning) {
  SKIP_WITHOUT_TMUX();
  const std::string down = "\x1b[B";
  for (bool role_form : {false, true}) {
    SCOPED_TRACE(role_form ? "on the role form" : "on the main form");
    KeyTerminal keys;
    ASSERT_TRUE(keys.ok());
    Pane pane(keys.Prepare());
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
    keys.Write("x");
    ASSERT_TRUE(pane.WaitText("Real Name")) << pane.Text();
    keys.Write("Pat Sample\rNight");
    if (role_form) keys.Write("jar" + Repeat(down, 14) + " 14.4k");
    ASSERT_TRUE(pane.WaitText(role_form ? "14.4k" : "Night")) << pane.Text();
    pid_t pid = pane.AppPid();
    ASSERT_GT(pid, 0);
    keys.Close();
    EXPECT_LT(CpuInThreeSeconds(pid), 0.1);
    EXPECT_EQ(pane.WaitStatus(), 255) << pane.Text();
    EXPECT_FALSE(PaneModes(pane, "before").empty());
    EXPECT_EQ(PaneModes(pane, "after"), PaneModes(pane, "before"));
    if (role_form) {
      EXPECT_EQ(ReadFile(pane.Work("durgcour.app")), CourierHeader);
    } else {
      EXPECT_EQ(AppFilesIn(pane), 0);
    }
  }
}

TEST(TmuxFaults, AMegabyteOfRandomBytes) {
  SKIP_WITHOUT_TMUX();
  // Every byte but Ctrl-C, which would end the run within the first few
  // hundred; so the whole megabyte goes through the key decoder and the forms.
  std::mt19937 random(20261222);
  std::string bytes(1 << 20, '\0');
  for (char& b : bytes) {
    do {
      b = static_cast<char>(random() & 0xFF);
    } while (b == 3);
  }
  KeyTerminal keys;
  ASSERT_TRUE(keys.ok());
  Pane pane(keys.Prepare());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  pid_t pid = pane.AppPid();
  ASSERT_GT(pid, 0);
  size_t taken = keys.Write(bytes, [&] { return CpuSeconds(pid) >= 0; });
  bool waiting = CpuSeconds(pid) >= 0;
  // Waiting for more keys costs nothing.
  EXPECT_LT(CpuInThreeSeconds(pid), 0.1);
  keys.Close();
  int status = pane.WaitStatus();
  std::printf("random bytes: %zu of %zu taken, %s, status %d\n", taken, bytes.size(),
              waiting ? "still waiting for keys then" : "ended by them", status);
  EXPECT_TRUE(status == 0 || status == 255) << status << "\n" << pane.Text();
  EXPECT_EQ(PaneModes(pane, "after"), PaneModes(pane, "before"));
  // A run that chose a role wrote its header first; no other file appears.
  EXPECT_LE(AppFilesIn(pane), 1);
  for (const char* f : AppFiles) {
    if (!Exists(pane.Work(f))) continue;
    std::string file = ReadFile(pane.Work(f));
    EXPECT_EQ(file.rfind("Applicants real name : ", 0), 0u) << f;
    // A run that ended normally also finished the role form and stamped it.
    if (status == 0) {
      EXPECT_TRUE(std::regex_search(file, std::regex("\r\n\r\ncompleted at [0-9:]{8} on [0-9/]+\r\n$"))) << f;
    }
  }
}

TEST(TmuxFaults, TwoHundredResizesInASecond) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ReachMainForm(pane);
  pid_t pid = pane.AppPid();
  ASSERT_GT(pid, 0);
  // One tmux client, 200 resizes: smaller than the screen, larger, and back.
  const char* const sizes[][2] = {{"60", "20"}, {"100", "30"}, {"79", "25"}, {"80", "24"}, {"132", "43"}};
  std::vector<std::string> args;
  for (int i = 0; i < 200; ++i) {
    if (!args.empty()) args.push_back(";");
    const char* const* s = sizes[i % 5];
    args.insert(args.end(), {"resize-window", "-t", "e2e", "-x", s[0], "-y", s[1]});
  }
  auto start = std::chrono::steady_clock::now();
  Result r = pane.Tmux(args);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(seconds, 1.0) << "the resizes did not come within a second";
  pane.Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});

  // The form comes back as it was, and takes keys as before.
  TypeScript(pane, "jar");
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPat Sample{Enter}Nightjar")), "");
  EXPECT_LT(CpuInThreeSeconds(pid), 0.1);
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
  EXPECT_EQ(AppFilesIn(pane), 0);
}

// Every control key a terminal sends as itself, as send-keys -H hex bytes:
// all of 1 to 31 but Ctrl-C (3, the break), Backspace (8), Enter (13) and
// Escape (27). DEL (127) is taken as Backspace on the way in.
std::vector<std::string> ControlKeys() {
  std::vector<std::string> keys = {"-H"};
  for (int c = 1; c < 32; ++c) {
    if (c == 3 || c == 8 || c == 13 || c == 27) continue;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    keys.push_back(hex);
  }
  return keys;
}

TEST(TmuxFaults, ControlKeysLeaveNoTraceOnTheFormOrInTheFile) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  const std::vector<std::string> controls = ControlKeys();
  pane.Type("Pat");
  pane.Keys(controls);
  pane.Type(" Sample");
  pane.Keys({"Enter"});
  pane.Keys(controls);
  pane.Type("Night");
  pane.Keys(controls);
  pane.Keys({"BSpace"});
  pane.Keys(controls);
  pane.Type("tjar");
  // Not a bell, not a move: the screen is the one of the same keys without them.
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPat Sample{Enter}Nightjar")), "");
  TypeScript(pane, DownToCourier);
  pane.Keys({"Space"});
  ASSERT_TRUE(pane.WaitText("Modem")) << pane.Text();
  pane.Keys(controls);
  pane.Type("14.4k");
  pane.Keys(controls);
  pane.Keys({"Enter"});
  pane.Keys(controls);
  pane.Keys({"Escape"});
  ASSERT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_TRUE(IsPatsCourierFile(ReadFile(pane.Work("durgcour.app"))));
  EXPECT_TRUE(pane.SameModesAfter());
}

TEST(TmuxFaults, FifoWhereTheFileGoesEndsTheRunAtOnce) {
  SKIP_WITHOUT_TMUX();
  // Opening a FIFO for writing waits for a reader, once for ever, with
  // Ctrl-C unheard. Now the run ends with runtime error 5 at the create.
  Pane pane("mkfifo durgcour.app");
  ASSERT_TRUE(pane.started());
  ReachMainForm(pane);
  TypeScript(pane, "jar" + DownToCourier);
  pane.Keys({"Space"});
  ASSERT_EQ(pane.WaitStatus(), 5) << pane.Text();
  std::string text = pane.Text();
  EXPECT_NE(text.find("Runtime error 005 at 0001:0100."), std::string::npos) << text;
  EXPECT_NE(text.find("Real Name"), std::string::npos) << "no closing logo\n" << text;
  struct stat st;
  ASSERT_EQ(lstat(pane.Work("durgcour.app").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
  EXPECT_EQ(AppFilesIn(pane), 1);
  EXPECT_TRUE(pane.SameModesAfter());
}

// A pane's script that runs the program in another directory: it does what
// the pane's own script does (its files stay beside the pane's directory),
// but the program starts in `dir`.
std::string RunProgramIn(const std::string& dir) {
  return std::string("stty -g > ../stty-before\n") +
         "sh -c 'echo $$ > ../pid.tmp; mv ../pid.tmp ../pid; cd \"$1\" && exec \"$0\"' '" + DURGAPP_BINARY + "' '" + dir +
         "'\n"
         "s=$?\n"
         "stty -g > ../stty-after\n"
         "echo $s > ../status.tmp; mv ../status.tmp ../status\n"
         "exit\n";
}

TEST(TmuxFaults, TwoApplicantsInOneDirectoryNeverMixOneFile) {
  SKIP_WITHOUT_TMUX();
  // Pat is on the Courier form, the header written, when Bob chooses Courier
  // in the same directory: Bob's run ends with a sharing violation and leaves
  // the file alone; Pat's file is whole and Pat's alone.
  char shared[] = "/tmp/durgapp-e2e-shared-XXXXXX";
  ASSERT_NE(mkdtemp(shared), nullptr);
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{shared};
  Pane pat(RunProgramIn(shared)), bob(RunProgramIn(shared));
  ASSERT_TRUE(pat.started() && bob.started());
  const std::string file = std::string(shared) + "/durgcour.app";
  ReachCourierForm(pat);
  ASSERT_EQ(ReadFile(file), CourierHeader);
  ASSERT_TRUE(PastTheIntro(bob));
  TypeScript(bob, "Bob{Enter}" + DownToCourier);
  bob.Keys({"Space"});
  ASSERT_EQ(bob.WaitStatus(), 5) << bob.Text();
  EXPECT_NE(bob.Text().find("Runtime error 005 at 0001:0100."), std::string::npos) << bob.Text();
  EXPECT_TRUE(bob.SameModesAfter());
  EXPECT_EQ(ReadFile(file), CourierHeader) << "Bob's run touched the file";
  pat.Keys({"Enter", "Escape"});
  ASSERT_EQ(pat.WaitStatus(), 0) << pat.Text();
  EXPECT_TRUE(IsPatsCourierFile(ReadFile(file)));
  EXPECT_TRUE(pat.SameModesAfter());
}

// Too few file descriptors for the terminal's set-up: the program does not
// start, says why on standard error, ends with status 1 and leaves the
// terminal as it was.
TEST(NotStarted, TooFewDescriptorsEndsWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  // The program is built like this test: the sanitizer runtimes need
  // descriptors of their own, and a limit of four stops them first.
  GTEST_SKIP() << "not with the sanitizers";
#endif
  char dir[] = "/tmp/durgapp-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Only standard input, output and error go to the program (descriptor 3,
  // which a test runner may hand down, is closed): with a limit of four it
  // has one descriptor to spare, enough to load but not to start.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios before{}, after{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  Result r = RunProgram({"sh", "-c", "exec 3>&-; cd \"$1\" && ulimit -n 4 && exec \"$0\"", DURGAPP_BINARY, dir}, slave, slave);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("durgapp: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the terminal's modes changed";
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  close(master);
  close(slave);
  std::filesystem::remove_all(dir);
}

}  // namespace
