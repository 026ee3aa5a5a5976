// Whole runs on the headless backend: keys in, the application file out.
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <unistd.h>

#include "appfile/appfile.h"
#include "console/console.h"
#include "support/example.h"
#include "support/testsupport.h"

namespace {

using example::CourierKeys;
using example::CourierSection;
using example::MainFormKeys;
const std::string& ExampleHeader = example::Header;
const std::string& ExampleStamp = example::Stamp;

// Fixes what would make a run's output vary: the current directory is a temporary one, the time
// zone is UTC and the file code's clock is example::Clock, so the stamp at the end of an
// application file can be compared byte for byte.
class WholeRun : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // The value is copied before setenv, which may invalidate the pointer getenv returned. The
    // flag keeps an unset TZ apart from an empty one: unset means the system's own zone, empty
    // means UTC.
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    // TearDown leaves this in place; SetUp assigns it again before the next test, which is what
    // undoes the real clock CompletionLineFromTheRealClock puts here.
    TestFileOps.now = example::Clock;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    InTempDir::TearDown();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// Script text for n presses of Down; 0 gives an empty string. From the first field of the main
// form 12 presses reach the Musician line, so Downs(12 + 3) ends on Courier.
std::string Downs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "{Down}";
  return s;
}

TEST_F(WholeRun, CourierExampleByteForByte) {
  HeadlessBackend backend;
  // The intro takes the "x". MainFormKeys ends on the Musician line, from which three Downs reach
  // Courier, and the space chooses it.
  int status = RunScript("x" + MainFormKeys + Downs(3) + " " + CourierKeys, &backend);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("durgcour.app"), ExampleHeader + CourierSection + ExampleStamp);
  EXPECT_EQ(backend.standard_output, "");
  // Two fades in and one out, 64 frames each, and the retrace before blackening.
  EXPECT_EQ(backend.frames, 1u + 3u * 64u);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 20);
}

// One role's run: the keys typed into its form and the text they must add between the common
// header and the stamp.
struct RoleRun {
  const char* file;
  int downs;  // from the Musician line
  const char* keys;
  const char* section;
};

// Courier, 3 downs, is left out because the example above covers it. Each script has one {Enter}
// per field, so Musician has six for three single answers and three numbered lines. An {Enter}
// with nothing before it leaves its number standing alone, as "(2) " in durgansi.app.
const RoleRun RoleRuns[] = {
    {"durgmusi.app", 0, "MOD{Enter}techno{Enter}5 years{Enter}a{Enter}b{Enter}c{Enter}",
     "Music format : MOD\r\nMusic type : techno\r\nAmount of experience : 5 years\r\nAnything else? : \r\n"
     "(1) a\r\n(2) b\r\n(3) c\r\n"},
    {"durgansi.app", 1, "2 years{Enter}both{Enter}x{Enter}{Enter}z{Enter}",
     "Has been doing ansis for : 2 years\r\nFonts, pics, or both? : both\r\nComments : \r\n"
     "(1) x\r\n(2) \r\n(3) z\r\n"},
    {"durgcode.app", 2, "ages{Enter}demos{Enter}intros{Enter}asm, pascal{Enter}{Enter}bye{Enter}",
     "Has been coding for : ages\r\nType of programs : \r\n(1) demos\r\n(2) intros\r\n"
     "Languages most frequently used : asm, pascal\r\nComments : \r\n(1) \r\n(2) bye\r\n"},
    {"durgdist.app", 4,
     "Moor BBS{Enter}555-0123{Enter}2{Enter}28.8k{Enter}900/1200{Enter}Art{Enter}3 years{Enter}Sysop{Enter}"
     "150{Enter}40{Enter}c1{Enter}c2{Enter}",
     "Boards name : Moor BBS\r\nNumber : 555-0123\r\nNodes : 2\r\nModem speed : 28.8k\r\n"
     "Megs online / total : 900/1200\r\nType of board : Art\r\nBoard has been up for : 3 years\r\n"
     "Sysops alias : Sysop\r\nAmount of users : 150\r\nCalls per day : 40\r\nComments : \r\n(1) c1\r\n(2) c2\r\n"},
    {"durgvga.app", 5, "both{Enter}deluxe paint{Enter}lots{Enter}{Enter}last{Enter}",
     "VGA or RIP? : both\r\nWhat drawing programs? : deluxe paint\r\nAmount of experience : lots\r\n"
     "Anything else? : \r\n(1) \r\n(2) last\r\n"},
};

TEST_F(WholeRun, EveryRoleWritesItsFile) {
  for (const RoleRun& r : RoleRuns) {
    int status = RunScript("x" + MainFormKeys + Downs(r.downs) + " " + r.keys);
    EXPECT_EQ(status, 0) << r.file;
    EXPECT_EQ(ReadWholeFile(r.file), ExampleHeader + r.section + ExampleStamp) << r.file;
    std::remove(r.file);
  }
}

TEST_F(WholeRun, EscapeOnTheMainFormWritesNoFileAndTouchesNone) {
  WriteWholeFile("durgcour.app", "earlier application\r\n");
  // {Enter} moves to the second field and 14 Downs go on from there to the Courier line, so Escape
  // is pressed on the very role whose file already exists.
  int status = RunScript("xPat{Enter}" + Downs(14) + "{Esc}");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("durgcour.app"), "earlier application\r\n");
  for (const char* f : {"durgmusi.app", "durgansi.app", "durgcode.app", "durgdist.app", "durgvga.app"}) {
    EXPECT_FALSE(FileExists(f)) << f;
  }
  EXPECT_EQ(CursorRow(), 20) << "the closing logo is shown";
}

TEST_F(WholeRun, EscapeOnARoleFormStillAppendsTheSection) {
  // Escape drops the field being typed: "unsaved" has no {Enter} after it, so the long-distance
  // answer stays empty, while the two entered answers are kept and the untouched ones are written
  // as bare labels.
  int status = RunScript("x" + MainFormKeys + Downs(3) + " " + "28.8k{Enter}555{Enter}unsaved{Esc}");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("durgcour.app"),
            ExampleHeader +
                "Modem speed : 28.8k\r\nArea code : 555\r\ncan they call LD? : \r\nBoards they can call :\r\n"
                "(1) \r\n(2) \r\n(3) \r\nInternet access ? : \r\nComments :\r\n(1) \r\n(2) \r\n" +
                ExampleStamp);
}

TEST_F(WholeRun, ChoosingARoleWithoutTypingWritesEmptyAnswers) {
  int status = RunScript("x" + Downs(12 + 1) + " {Esc}");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("durgansi.app"),
            "Applicants real name : \r\nApplicants alias : \r\nVoice phone # : \r\nData phone # : \r\n"
            "Current group affiliations : \r\nPast group affiliations : \r\nApplicants age : \r\n"
            "what they can offer : \r\n(1) \r\n(2) \r\n(3) \r\n(4) \r\n(5) \r\n"
            "Has been doing ansis for : \r\nFonts, pics, or both? : \r\nComments : \r\n(1) \r\n(2) \r\n(3) \r\n" +
                ExampleStamp);
}

TEST_F(WholeRun, ASecondRunForTheSameRoleReplacesTheFile) {
  // Much longer than an application, so writing over the start without truncating would leave a
  // tail of z's for the search below to find.
  WriteWholeFile("durgvga.app", std::string(5000, 'z'));
  ASSERT_EQ(RunScript("x" + Downs(12 + 5) + " {Esc}"), 0);
  std::string first = ReadWholeFile("durgvga.app");
  ASSERT_EQ(RunScript("x" + MainFormKeys + Downs(5) + " {Esc}"), 0);
  std::string second = ReadWholeFile("durgvga.app");
  EXPECT_EQ(second.find('z'), std::string::npos);
  EXPECT_EQ(second.substr(0, ExampleHeader.size()), ExampleHeader);
  EXPECT_NE(first, second);
}

TEST_F(WholeRun, ControlCodesNeverReachTheFile) {
  // Every code but Backspace, Enter and Escape, typed into a main-form field
  // and a role-form field: the file is byte for byte the one of the same keys
  // without it, so its lines stay CR LF and it holds no 26.
  auto keys = [](const std::string& c) {
    // Puts the code before, inside and after the text of a field on both forms, and also into the
    // empty field that follows each. With an empty c this is the plain run the others are compared
    // with.
    return "x" + c + "P" + c + "at" + c + "{Enter}" + c + Downs(11) + " " + c + "a" + c + "b" + c + "{Enter}" + c + "{Esc}";
  };
  ASSERT_EQ(RunScript(keys("")), 0);
  const std::string want = ReadWholeFile("durgmusi.app");
  // Checks the plain run itself first; otherwise two equally wrong files would compare as equal.
  // The label is 23 characters, "Pat" and the CR make 27.
  ASSERT_EQ(want.substr(0, 27), "Applicants real name : Pat\r");
  ASSERT_NE(want.find("\r\nMusic format : ab\r\nMusic type : \r\n"), std::string::npos);
  for (int code = 1; code <= 127; ++code) {
    // Leaves 29 codes: 1 to 31 and 127, less the three that edit or end a field. Code 3 is among
    // them and must not act as {Break}, since the run has to end with 0.
    if ((code > 31 && code < 127) || code == 8 || code == 13 || code == 27) continue;
    // Without this, a run that wrote nothing would pass on the file of the run before.
    unlink("durgmusi.app");
    ASSERT_EQ(RunScript(keys("{#" + std::to_string(code) + "}")), 0) << "code " << code;
    EXPECT_EQ(ReadWholeFile("durgmusi.app"), want) << "code " << code;
  }
}

TEST_F(WholeRun, ArrowAtTheIntroIsTakenWhole) {
  // An arrow key arrives as two codes, 0 and 72. If the intro took just the 0, the 72 would be
  // typed into the first field as "H".
  ASSERT_EQ(RunScript("{Up}" + Downs(12 + 3) + " {Esc}"), 0);
  EXPECT_EQ(ReadWholeFile("durgcour.app").substr(0, 25), "Applicants real name : \r\n");
}

TEST_F(WholeRun, CtrlBreakEndsWith255AndKeepsCompleteSections) {
  HeadlessBackend backend;
  int status = RunScript("x" + MainFormKeys + Downs(3) + " 14.4k{Break}more", &backend);
  EXPECT_EQ(status, 255);
  // The main form's part is written once a role is chosen, so it survives the break; the
  // unfinished role section and the stamp are missing.
  EXPECT_EQ(ReadWholeFile("durgcour.app"), ExampleHeader);
  // "^C" is written where the cursor stood, in the modem-speed field.
  EXPECT_EQ(ScreenBytes(62, 5, 2), "^C");
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(WholeRun, CtrlBreakAtTheIntroWritesNothing) {
  EXPECT_EQ(RunScript("{Break}"), 255);
  EXPECT_FALSE(FileExists("durgmusi.app"));
}

TEST_F(WholeRun, CompletionLineFromTheRealClock) {
  TestFileOps.now = PosixAppFileOps.now;
  // The stamp has whole seconds, so it must lie between the two readings, both ends included.
  time_t before = time(nullptr);
  ASSERT_EQ(RunScript("x" + Downs(12) + " {Esc}"), 0);
  time_t after = time(nullptr);
  std::string file = ReadWholeFile("durgmusi.app");
  // The matches point into file, which therefore has to stay unchanged while m is in use.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(file, m,
                                std::regex("\r\n\r\ncompleted at (\\d\\d):(\\d\\d):(\\d\\d) on (\\d{1,2})/(\\d{1,2})/(\\d{4})\r\n$")))
      << file;
  std::tm tm{};
  tm.tm_hour = std::stoi(m[1]);
  tm.tm_min = std::stoi(m[2]);
  tm.tm_sec = std::stoi(m[3]);
  tm.tm_mon = std::stoi(m[4]) - 1;
  tm.tm_mday = std::stoi(m[5]);
  tm.tm_year = std::stoi(m[6]) - 1900;
  // timegm reads the fields as UTC, which matches the zone SetUp chose for the run.
  time_t stamped = timegm(&tm);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST(CompletionStamp, TwoDigitsAndTheDate) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(10), "10");
  // Two is a minimum width: longer numbers are not cut.
  EXPECT_EQ(TwoDigits(123), "123");
  EXPECT_EQ(TwoDigits(65535), "65535");
  std::tm a{};
  // tm_mon counts from 0 and tm_year from 1900, so month 2 prints as 3. The time is padded to two
  // digits, the date is not.
  a.tm_hour = 9, a.tm_min = 5, a.tm_sec = 3, a.tm_mon = 2, a.tm_mday = 7, a.tm_year = 2026 - 1900;
  EXPECT_EQ(CompletionLine(a), "completed at 09:05:03 on 3/7/2026");
  std::tm b{};
  b.tm_hour = 23, b.tm_min = 59, b.tm_sec = 59, b.tm_mon = 11, b.tm_mday = 31, b.tm_year = 1999 - 1900;
  EXPECT_EQ(CompletionLine(b), "completed at 23:59:59 on 12/31/1999");
}

TEST_F(WholeRun, StampHonoursTheTimeZone) {
  // POSIX notation for five hours behind UTC without daylight saving: 21:07:45 UTC is stamped as
  // 16:07:45.
  setenv("TZ", "EST5", 1);
  ASSERT_EQ(RunScript("x" + Downs(12) + " {Esc}"), 0);
  std::string file = ReadWholeFile("durgmusi.app");
  const std::string stamp = "\r\ncompleted at 16:07:45 on 3/9/1996\r\n";
  EXPECT_EQ(file.substr(file.size() - stamp.size()), stamp);
}

}  // namespace
