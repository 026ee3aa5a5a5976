// Faults end to end, in a real terminal: durgapp in a tmux pane (the pane
// helpers of the tmux tests, tmux_pane.h) meets a working directory it may not
// write, a FIFO where its file goes, a second applicant in the same directory,
// control keys typed into a field, signals in the middle of a form, an input
// that ends, a megabyte of random bytes, a storm of resizes, too few
// descriptors to start, bursts of keys during the intro's fade, sequences cut
// off, split keys on a slow link and a start without a controlling terminal;
// and, on a pseudo-terminal, every signal that ends it and a megabyte-long
// answer to the palette query. Every end must give
// the terminal back as it was, with no crash, no busy waiting, and no file
// where none was asked for; what was complete stays in the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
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

#include "backends/vt/vtrender.h"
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

// The modes the pane's shell wrote before the program, or after it: the
// latter only at the shell's exit, after the status, so it is waited for
// (up to five seconds) until its line is whole.
std::string PaneModes(Pane& pane, const char* which) {
  std::string path = pane.Work(std::string("../pane-") + which);
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text = ReadFile(path);
    if (!text.empty() && text.back() == '\n') break;
    usleep(50000);
  }
  return text;
}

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

// The pane's script with the program under `ulimit -n level`: standard
// input, output and error open (any other descriptor the pane may have
// inherited closed), nothing else below the limit.
std::string RunProgramWithDescriptorLimit(int level) {
  return std::string("stty -g > ../stty-before\n") +
         "sh -c 'echo $$ > ../pid.tmp; mv ../pid.tmp ../pid; exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
         std::to_string(level) + " && exec \"$0\"' '" + DURGAPP_BINARY +
         "'\n"
         "s=$?\n"
         "stty -g > ../stty-after\n"
         "echo $s > ../status.tmp; mv ../status.tmp ../status\n"
         "exit\n";
}

// At every descriptor limit from 3 to 12, with an earlier Courier
// application in the directory: a run that cannot start, or cannot take
// what the header's step needs (the file and the duplicate that holds its
// lock), leaves the earlier file as it was; a run that replaces it writes
// the whole new file. Pat applies as a Courier each time.
TEST(TmuxFaults, TooFewDescriptorsNeverEmptyAnEarlierFile) {
  SKIP_WITHOUT_TMUX();
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "not with the sanitizers: their runtimes need descriptors of their own";
#endif
  const std::string earlier = "an earlier Courier application\r\n";
  std::vector<int> statuses;
  for (int level = 3; level <= 12; ++level) {
    SCOPED_TRACE("ulimit -n " + std::to_string(level));
    Pane pane(RunProgramWithDescriptorLimit(level));
    ASSERT_TRUE(pane.started());
    std::ofstream(pane.Work("durgcour.app"), std::ios::binary) << earlier;
    // The run may end at any step: each wait stops at the end too.
    auto shows_or_ends = [&](const std::string& text) {
      return pane.WaitUntil([&] { return Exists(pane.Work("../status")) || pane.Text().find(text) != std::string::npos; });
    };
    auto ended = [&] { return Exists(pane.Work("../status")); };
    ASSERT_TRUE(shows_or_ends("durgmoor")) << pane.Text();
    if (!ended()) {
      ReachMainForm(pane);
      TypeScript(pane, "jar" + DownToCourier);
      pane.Keys({"Space"});
      ASSERT_TRUE(shows_or_ends("Modem")) << pane.Text();
    }
    if (!ended()) {
      pane.Type("14.4k");
      ASSERT_TRUE(shows_or_ends("14.4k")) << pane.Text();
      pane.Keys({"Enter", "Escape"});
    }
    int status = pane.WaitStatus();
    statuses.push_back(status);
    const std::string file = ReadFile(pane.Work("durgcour.app"));
    if (status == 0) {
      EXPECT_TRUE(IsPatsCourierFile(file));
    } else {
      EXPECT_EQ(file, earlier) << "status " << status << "\n" << pane.Text();
    }
    if (status == 4) {
      EXPECT_NE(pane.Text().find("Runtime error 004 at 0001:0100."), std::string::npos) << pane.Text();
    }
    EXPECT_EQ(AppFilesIn(pane), 1);
    EXPECT_TRUE(pane.SameModesAfter());
  }
  // Too few to load or to start (a status of 127 or 1), then too few for the
  // file (runtime error 4), then enough: each limit above one that completes
  // completes too.
  std::string seen;
  for (int s : statuses) seen += std::to_string(s) + " ";
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), 4), statuses.end()) << seen;
  auto first_done = std::find(statuses.begin(), statuses.end(), 0);
  EXPECT_NE(first_done, statuses.end()) << seen;
  EXPECT_EQ(std::count(first_done, statuses.end(), 0), statuses.end() - first_done) << seen;
  for (int s : statuses) EXPECT_TRUE(s == 0 || s == 1 || s == 4 || s == 127) << seen;
}

// A paste or a flood of keys while the intro fades in, in one write: far
// more than the program's key queue holds. The program must not end (no
// Escape is made up from an ESC whose sequence was not read yet), and the
// keys land where they would one at a time: the first ends the intro, the
// Down arrows move to the last role line, the letters fill the first field.
TEST(TmuxFaults, BurstsDuringTheIntroFadeAreKeysNotEscape) {
  SKIP_WITHOUT_TMUX();
  std::string letters;
  for (int i = 0; i < 3072; ++i) letters += static_cast<char>('a' + i % 26);
  struct Burst {
    const char* name;
    std::string bytes, script;
  };
  const Burst bursts[] = {
      {"2000 Down arrows", Repeat("\x1b[B", 2000), Repeat("{Down}", 2000)},
      {"3 KB of letters", letters, letters},
  };
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.name);
    KeyTerminal keys;
    ASSERT_TRUE(keys.ok());
    Pane pane(keys.Prepare());
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();  // the fade has begun
    pid_t pid = pane.AppPid();
    ASSERT_GT(pid, 0);
    keys.Write(burst.bytes, [&] { return CpuSeconds(pid) >= 0; });
    EXPECT_EQ(pane.WaitScreen(HeadlessScreen(burst.script)), "");
    EXPECT_GE(CpuSeconds(pid), 0) << "the program ended";
    keys.Write("\x1b");
    EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
    EXPECT_EQ(PaneModes(pane, "after"), PaneModes(pane, "before"));
    EXPECT_EQ(AppFilesIn(pane), 0);
  }
}

// The start of a sequence (or of a terminal's reply) and nothing more, then
// text typed half a second later: the text is typed, all of it, and the
// sequence had no effect.
TEST(TmuxFaults, TextTypedAfterACutOffSequenceComesThrough) {
  SKIP_WITHOUT_TMUX();
  struct Cut {
    std::vector<std::string> hex;  // the bytes of the cut-off start
    std::string later;
  };
  const Cut cuts[] = {
      {{"1b", "5b"}, "Pat"},                                      // ESC [
      {{"1b", "5b"}, "555-0100"},                                 // ESC [, then digits
      {{"1b", "4f"}, "Pat"},                                      // ESC O
      {{"1b", "5d", "31", "31", "3b", "72", "67", "62"}, "Pat"},  // ESC ] 11;rgb: unterminated
      {{"1b", "50", "3e", "7c", "74"}, "Pat"},                    // ESC P >|t unterminated
  };
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  std::string typed;
  for (const Cut& cut : cuts) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
    args.insert(args.end(), cut.hex.begin(), cut.hex.end());
    pane.Tmux(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the typist's pause
    pane.Type(cut.later);
    typed += cut.later;
    ASSERT_TRUE(pane.WaitText(typed)) << cut.later << "\n" << pane.Text();
  }
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("x" + typed)), "");
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
}

// ESCDELAY=100, as for curses programs: the bytes of a Down arrow 40 ms
// apart (a slow link) are still the arrow; a lone ESC is still Escape.
TEST(TmuxFaults, EscDelayFromTheEnvironmentJoinsASplitArrow) {
  SKIP_WITHOUT_TMUX();
  KeyTerminal keys;
  ASSERT_TRUE(keys.ok());
  Pane pane("export ESCDELAY=100\n" + keys.Prepare());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  keys.Write("x");
  ASSERT_TRUE(pane.WaitText("Real Name")) << pane.Text();
  keys.Write("Pat");
  for (const char* part : {"\x1b", "[", "B"}) {
    keys.Write(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  keys.Write("Night");
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPat{Down}Night")), "");
  keys.Write("\x1b");
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_EQ(PaneModes(pane, "after"), PaneModes(pane, "before"));
}

// Started without a controlling terminal (setsid) in a pane too small: no
// SIGWINCH comes when the pane is made large enough, yet the notice clears
// by itself and the run goes on.
TEST(TmuxFaults, WithoutAControllingTerminalTheSizeNoticeClears) {
  SKIP_WITHOUT_TMUX();
  Pane pane("", true);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("PROMPT$")) << pane.Text();
  pane.Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "24"});
  pane.Type("stty -g > ../stty-before; setsid -w " DURGAPP_BINARY
            "; s=$?; stty -g > ../stty-after; echo $s > ../status.tmp; mv ../status.tmp ../status");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("The window is 80x24")) << pane.Text();
  pane.Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  pane.Type("Pat");
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPat")), "");
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
}

// A door in local mode on a terminal that cannot show the screen: it says
// so, and leaves no session directory behind.
TEST(TmuxFaults, ALocalDoorOnADumbTerminalMakesNoSessionDirectory) {
  SKIP_WITHOUT_TMUX();
  Pane pane("printf '0\\n0\\n' > door32.sys; mkdir spool", true);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("PROMPT$")) << pane.Text();
  pane.Type("TERM=dumb " DURGAPP_BINARY
            " --door32 door32.sys --dir spool; echo $? > ../status.tmp; mv ../status.tmp ../status");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.WaitStatus(), 1) << pane.Text();
  EXPECT_TRUE(pane.WaitText("the terminal cannot show a full screen")) << pane.Text();
  EXPECT_TRUE(std::filesystem::is_empty(pane.Work("spool"))) << pane.Text();
}

// durgapp on a pseudo-terminal whose far side the test holds.
class PtyRun {
 public:
  PtyRun() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    tcgetattr(slave_, &before_);
    char dir[] = "/tmp/durgapp-e2e-pty-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      if (chdir(dir) != 0 || login_tty(slave_) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("ESCDELAY");
      // The test's own dispositions are not the program's business.
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execl(DURGAPP_BINARY, DURGAPP_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(slave_);
    slave_ = -1;
  }
  ~PtyRun() {
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads what the program draws until it has drawn something (true), or
  // until it closed the terminal (false); at most WaitSeconds.
  bool ReadSome() { return Read(false); }
  // Reads all the rest, until the program closed the terminal, and reaps it.
  int ReadToEnd() {
    Read(true);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  const std::string& drawn() const { return drawn_; }
  // Reads until the program has drawn text (true); false if it closed the
  // terminal first, or after WaitSeconds.
  bool ReadUntil(const std::string& text) {
    while (drawn_.find(text) == std::string::npos) {
      if (!Read(false)) return false;
    }
    return true;
  }
  // Types bytes, all of them, reading what the program draws meanwhile (so
  // that neither side waits for the other); false if the program closed the
  // terminal first, or after WaitSeconds.
  bool Send(const std::string& bytes) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    // A blocking write would wait for room the program makes only once
    // its own writes are read.
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    size_t sent = 0;
    while (sent < bytes.size() && std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & POLLIN) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (n > 0) drawn_.append(buf, static_cast<size_t>(n));
      }
      if (p.revents & POLLOUT) {
        size_t piece = std::min<size_t>(bytes.size() - sent, 4096);
        ssize_t n = write(master_, bytes.data() + sent, piece);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) sent += static_cast<size_t>(n);
      }
    }
    fcntl(master_, F_SETFL, flags);
    return sent == bytes.size();
  }
  // A file the run wrote in its working directory.
  std::string File(const std::string& name) const { return ReadFile(dir_ + "/" + name); }
  // The terminal's modes now, against those before the program started.
  bool SameModes() const {
    termios now{};
    if (tcgetattr(master_, &now) != 0) return false;
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_cflag == before_.c_cflag &&
           now.c_lflag == before_.c_lflag && std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
  }

 private:
  bool Read(bool to_end) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    size_t had = drawn_.size();
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // EIO: the program closed its side
      drawn_.append(buf, static_cast<size_t>(n));
      if (!to_end && drawn_.size() > had) return true;
    }
    return false;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  termios before_{};
  std::string dir_, drawn_;
};

// Every signal whose default action ends the process without a fault, sent
// while the intro is up: the run ends as for SIGTERM (status 255), and the
// terminal is given back first: its modes as they were, the attributes
// reset and the cursor shown, then the cursor on a new line below the
// screen, as the last things written.
TEST(PtyFaults, EveryTerminatingSignalGivesTheTerminalBack) {
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM,      SIGVTALRM,
                         SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    PtyRun run;
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(run.ReadSome()) << "nothing drawn";
    ASSERT_EQ(kill(run.pid(), sig), 0);
    EXPECT_EQ(run.ReadToEnd(), 255);
    const std::string restore = std::string(VtRestoreSequence) + "\x1b[25;1H\r\n";
    const std::string& drawn = run.drawn();
    ASSERT_GE(drawn.size(), restore.size());
    EXPECT_EQ(drawn.substr(drawn.size() - restore.size()), restore);
    EXPECT_TRUE(run.SameModes());
  }
}

// A terminal that answers the palette query with a megabyte (a broken one,
// or someone at its keyboard pasting an answer): none of it is typed. What
// the applicant types after it, "Pat Sample" into the first field, stays as
// typed, and the run goes on as usual: on to the Courier form, a field
// typed, Escape. Everything is typed ahead in one go, as a paste would.
TEST(PtyFaults, AMegabyteAnswerToThePaletteQueryIsNoTyping) {
  PtyRun run;
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.ReadUntil("\x1b]4;1;?\x1b\\")) << "no palette query";
  const std::string answer = "\x1b]4;1;rgb:" + std::string(1 << 20, 'f') + "\x1b\\\x1b[?64;1;2c";
  const std::string keys = "xPat Sample\rNightjar" + Repeat("\x1b[B", 14) + " 14.4k\r\x1b";
  ASSERT_TRUE(run.Send(answer + keys));
  EXPECT_EQ(run.ReadToEnd(), 0);
  EXPECT_TRUE(IsPatsCourierFile(run.File("durgcour.app")));
  EXPECT_TRUE(run.SameModes());
}

}  // namespace
