// End to end in a real terminal: durgapp runs in a tmux pane of 80x25, keys
// are typed with send-keys, and the pane is read back with capture-pane.
// Every test has a tmux server of its own (a private socket in a fresh
// directory) and waits on what the pane shows, never on a fixed time.
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

namespace {

const std::string& MainFormScript = example::MainFormKeys;

TEST(TmuxEndToEnd, WholeCourierRunWritesTheFileByteForByte) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();  // the intro logo
  ASSERT_TRUE(PastTheIntro(pane));
  TypeScript(pane, MainFormScript);
  pane.Keys({"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(pane.WaitText("Modem")) << pane.Text();  // the Courier form
  TypeScript(pane, example::CourierKeys);
  ASSERT_EQ(pane.WaitStatus(), 0) << pane.Text();
  std::string file = ReadFile(pane.Work("durgcour.app"));
  const std::string expected = example::Header + example::CourierSection;
  ASSERT_GE(file.size(), expected.size());
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::regex_match(file.substr(expected.size()),
                               std::regex("\r\ncompleted at [0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{1,2}/[0-9]{1,2}/[0-9]{4}\r\n")))
      << file.substr(expected.size());
  EXPECT_TRUE(pane.SameModesAfter());

  // The closing logo stays, in its full colours, with the cursor at
  // column 1, row 20.
  VirtualScreen final_screen;
  HeadlessScreen("x" + MainFormScript + "{Down}{Down}{Down} " + example::CourierKeys, &final_screen);
  EXPECT_EQ(Compare(pane.Screen(), final_screen), "");
  EXPECT_EQ(pane.Cursor(), "0,19\n");
}

TEST(TmuxEndToEnd, MainFormRowsShowTheVirtualScreenAndEscapeEndsWithoutAFile) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  TypeScript(pane, "Pat Sample{Enter}Nightjar{Enter}555-0100{Enter}555-01");
  VirtualScreen expected = HeadlessScreen("xPat Sample{Enter}Nightjar{Enter}555-0100{Enter}555-01");
  EXPECT_EQ(pane.WaitScreen(expected), "");
  EXPECT_EQ(pane.Cursor(), std::to_string(expected.column - 1) + "," + std::to_string(expected.row - 1) + "\n");

  pane.Keys({"Escape"});
  ASSERT_EQ(pane.WaitStatus(), 0) << pane.Text();
  for (const char* name : {"durgmusi.app", "durgansi.app", "durgcode.app", "durgcour.app", "durgdist.app", "durgvga.app"}) {
    EXPECT_FALSE(Exists(pane.Work(name))) << name;
  }
  EXPECT_TRUE(pane.SameModesAfter());
  VirtualScreen final_screen;
  HeadlessScreen("x{Esc}", &final_screen);
  EXPECT_EQ(Compare(pane.Screen(), final_screen), "");
  EXPECT_EQ(pane.Cursor(), "0,19\n");
}

TEST(TmuxEndToEnd, CtrlCEndsWith255AndTheTerminalRestored) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  pane.Type("abc");
  ASSERT_TRUE(pane.WaitText("abc")) << pane.Text();
  pane.Keys({"C-c"});
  ASSERT_EQ(pane.WaitStatus(), 255) << pane.Text();
  EXPECT_NE(pane.Text().find("abc^C"), std::string::npos) << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
}

// Past the intro, then a signal to the program.
void SignalOnTheMainForm(Pane& pane, int sig) {
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  pid_t pid = pane.AppPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
}

// Every signal whose default action ends the process: a `timeout -s ALRM`,
// a CPU-time limit, a stray SIGUSR1 all end the run as SIGTERM does, with the
// terminal's modes given back. (What is written last, the attributes reset
// and the cursor shown, is read on a pseudo-terminal in
// PtyFaults.EveryTerminatingSignalGivesTheTerminalBack: with the empty
// remain-on-exit-format of these panes, tmux hides the cursor of a pane
// whose program is gone.)
TEST(TmuxEndToEnd, TerminationSignalsEndWith255AndTheTerminalRestored) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT}) {
    SCOPED_TRACE(strsignal(sig));
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(SignalOnTheMainForm(pane, sig));
    EXPECT_EQ(pane.WaitStatus(), 255) << pane.Text();
    EXPECT_TRUE(pane.SameModesAfter());
  }
}

// A crash cannot end the run in order, but it still gives the terminal back.
TEST(TmuxEndToEnd, FatalSignalsStillRestoreTheTerminal) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS}) {
    SCOPED_TRACE(strsignal(sig));
    Pane pane;
    ASSERT_NO_FATAL_FAILURE(SignalOnTheMainForm(pane, sig));
    int status = pane.WaitStatus();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 255);
    EXPECT_NE(status, -1000);
    EXPECT_TRUE(pane.SameModesAfter());
  }
}

bool Gone(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// The terminal closes in the middle of the role form: the program ends by
// itself, and the file holds the header section whole.
TEST(TmuxEndToEnd, ClosedTerminalEndsTheRunAndKeepsTheFileUpToItsLastSection) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  pid_t pid = pane.AppPid();
  TypeScript(pane, MainFormScript);
  pane.Keys({"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(pane.WaitText("Modem")) << pane.Text();
  pane.Type("14.4");
  ASSERT_TRUE(pane.WaitText("14.4")) << pane.Text();
  pane.Tmux({"kill-pane", "-t", "e2e"});
  EXPECT_TRUE(pane.WaitUntil([&] { return Gone(pid); }));
  EXPECT_EQ(ReadFile(pane.Work("durgcour.app")), MainFormHeader);
}

TEST(TmuxEndToEnd, RuntimeErrorLineStaysOnTheTerminal) {
  SKIP_WITHOUT_TMUX();
  Pane pane("mkdir durgcour.app");  // the file cannot be created: access denied
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  std::vector<std::string> downs(15, "Down");
  pane.Keys(downs);
  pane.Keys({"Space"});
  ASSERT_EQ(pane.WaitStatus(), 5) << pane.Text();
  EXPECT_TRUE(std::regex_search(pane.Text(), std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
}

TEST(TmuxEndToEnd, ResizeBelowTheScreenAndBackKeepsWhatWasTyped) {
  SKIP_WITHOUT_TMUX();
  Pane pane;
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  pane.Type("Pat");
  ASSERT_TRUE(pane.WaitText("[Pat.")) << pane.Text();
  pane.Tmux({"resize-window", "-t", "e2e", "-x", "60", "-y", "20"});
  ASSERT_TRUE(pane.WaitText("60x20")) << pane.Text();
  EXPECT_NE(pane.Text().find("80x25"), std::string::npos) << pane.Text();
  pane.Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "25"});
  ASSERT_TRUE(pane.WaitText("[Pat.")) << pane.Text();
  pane.Type("ty");
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPatty")), "");
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_TRUE(pane.SameModesAfter());
}

// Suspended from a shell with job control: the terminal is the shell's while
// stopped; on fg raw mode again, everything redrawn, and typing goes on.
TEST(TmuxEndToEnd, SuspendGivesTheTerminalBackAndContinueRedraws) {
  SKIP_WITHOUT_TMUX();
  Pane pane("", true);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("PROMPT$")) << pane.Text();
  pane.Type("stty -g > ../stty-before; sh -c 'echo $$ > ../pid; exec \"$0\"' " DURGAPP_BINARY);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  pane.Type("Pat");
  ASSERT_TRUE(pane.WaitText("[Pat.")) << pane.Text();
  pid_t pid = pane.AppPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(pane.WaitText("Stopped")) << pane.Text();
  pane.Type("stty -g > ../stty-during; fg; s=$?; stty -g > ../stty-after; echo $s > ../status.tmp; mv ../status.tmp ../status");
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPat")), "") << "all redrawn on continue";
  pane.Type("ty");
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("xPatty")), "");
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
  EXPECT_EQ(ReadFile(pane.Work("../stty-during")), ReadFile(pane.Work("../stty-before")));
  EXPECT_TRUE(pane.SameModesAfter());
}

// tmux passes no COLORTERM on but names itself when asked: 24-bit colour
// still, so the pane shows the virtual screen's exact colours.
TEST(TmuxEndToEnd, WithoutColortermTmuxStillGets24BitColour) {
  SKIP_WITHOUT_TMUX();
  Pane pane("unset COLORTERM");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(PastTheIntro(pane));
  EXPECT_EQ(pane.WaitScreen(HeadlessScreen("x")), "");
  pane.Keys({"Escape"});
  EXPECT_EQ(pane.WaitStatus(), 0) << pane.Text();
}

// After Ctrl-C on the first field the shell's prompt comes below the form,
// so what is typed next overwrites none of it.
TEST(TmuxEndToEnd, AfterCtrlCTheShellPromptIsBelowTheForm) {
  SKIP_WITHOUT_TMUX();
  Pane pane("", true);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("PROMPT$")) << pane.Text();
  pane.Type(DURGAPP_BINARY);
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  pane.Type("Pat");
  ASSERT_TRUE(pane.WaitText("[Pat.")) << pane.Text();
  pane.Keys({"C-c"});
  ASSERT_TRUE(pane.WaitText("^C")) << pane.Text();
  pane.Type("echo o''k");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("\nok\n")) << pane.Text();
  std::vector<std::string> lines;
  std::stringstream text(pane.Text());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  int voice = -1, ok = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].find("Voice Phone") != std::string::npos) voice = i;
    if (lines[i] == "ok") ok = i;
  }
  ASSERT_GE(voice, 0) << pane.Text();
  EXPECT_GT(ok, voice) << pane.Text();
  EXPECT_EQ(lines[static_cast<size_t>(voice)].find("echo"), std::string::npos) << pane.Text();
  EXPECT_EQ(pane.Text().find("PROMPT$ echo"), pane.Text().rfind("PROMPT$ echo")) << pane.Text();
}

// TERM unset or dumb: one line on standard error and status 1, as for a
// terminal that is not one.
TEST(TmuxEndToEnd, DumbTerminalIsRefused) {
  SKIP_WITHOUT_TMUX();
  const char* prepares[] = {"TERM=dumb; export TERM", "unset TERM"};
  for (const char* prepare : prepares) {
    SCOPED_TRACE(prepare);
    Pane pane(prepare);
    ASSERT_TRUE(pane.started());
    EXPECT_EQ(pane.WaitStatus(), 1) << pane.Text();
    EXPECT_NE(pane.Text().find("durgapp: the terminal cannot show a full screen"), std::string::npos) << pane.Text();
  }
}

// Not a terminal: one line on standard error, status 1, nothing drawn, no file.
TEST(NotATerminal, StandardInputOrOutputNotATerminal) {
  char dir[] = "/tmp/durgapp-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct Way {
    const char* what;
    int in, out;
  };
  const Way ways[] = {{"neither", -1, -1}, {"input only", slave, -1}};
  for (const Way& way : ways) {
    Result r = RunProgram({DURGAPP_BINARY}, way.in, way.out);
    EXPECT_EQ(r.status, 1) << way.what;
    EXPECT_EQ(r.out, "") << way.what;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << way.what << ": " << r.err;
  }
  // Output a terminal, input not: nothing reaches the terminal.
  Result r = RunProgram({DURGAPP_BINARY}, -1, slave);
  EXPECT_EQ(r.status, 1);
  int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char buf[64];
  EXPECT_LE(read(master, buf, sizeof buf), 0) << "something was drawn";
  close(master);
  close(slave);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  ASSERT_EQ(chdir(cwd), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
