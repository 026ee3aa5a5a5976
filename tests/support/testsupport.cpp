/*
 * Runs the whole program, or single console operations, against a headless backend and reads back
 * what they leave on the global Screen and on disk. RunScript and HeadlessConsole both turn a key
 * script into keys and reset the program state first. The screen readers take 1-based columns and
 * rows and check no bounds. TestFileOps is shared by the tests: InTempDir puts the POSIX
 * operations back before and after each test.
 */
#include "support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "appfile/appfile.h"
#include "driver/driver.h"
#include "testing/headlessrun.h"

AppFileSystem TestFileOps = PosixAppFileOps;

int RunScript(std::string_view script, HeadlessBackend* backend) {
  std::vector<int> keys;
  EXPECT_TRUE(ParseKeyScript(script, keys)) << script;
  HeadlessBackend local;
  HeadlessBackend& b = backend != nullptr ? *backend : local;
  // Replaces whatever the caller's backend held, so one object can serve several runs and shows
  // the last run's results afterwards.
  b = HeadlessBackend(keys);
  ResetProgramState();
  Application application;
  application.file.ops = &TestFileOps;
  return RunHeadless(b, application).status;
}

namespace {
std::vector<int> ScriptKeys(std::string_view script) {
  std::vector<int> keys;
  EXPECT_TRUE(ParseKeyScript(script, keys)) << script;
  return keys;
}
}  // namespace

HeadlessConsole::HeadlessConsole(std::string_view script) : backend(ScriptKeys(script)) {
  ResetProgramState();
  // The console gets the member's address, so the class can't be copied and the destructor has to
  // detach it.
  ConsoleAttach(&backend);
}

HeadlessConsole::~HeadlessConsole() { ConsoleAttach(nullptr); }

std::string ScreenBytes(int column, int row, int length) {
  std::string out;
  for (int c = column; c < column + length; ++c) out += static_cast<char>(Screen.cells[row - 1][c - 1].ch);
  return out;
}

std::string ScreenForegrounds(int column, int row, int length) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Only the low four bits count: attribute 0x38 gives "8", its background 3 left out.
  for (int c = column; c < column + length; ++c) out += hex[Screen.cells[row - 1][c - 1].attr & 15];
  return out;
}

uint8_t ScreenAttr(int column, int row) { return Screen.cells[row - 1][column - 1].attr; }

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string Printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    // The backslash is written as \x5C, so one in the result always opens an escape.
    if (c >= 0x21 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s;
}

const std::string ScreensDir = std::string(DURGAPP_SOURCE_DIR) + "/docs/screens";

ShotList ReadShotList() {
  ShotList list;
  std::ifstream in(ScreensDir + "/shots.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab splits the line; later ones stay in the rest.
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "shots.txt: no tab in \"" << line << "\"";
      continue;
    }
    std::string name = line.substr(0, tab), rest = line.substr(tab + 1);
    if (name == "board") {
      size_t tab2 = rest.find('\t');
      if (tab2 == std::string::npos) {
        ADD_FAILURE() << "shots.txt: the board line needs a name and a number";
        continue;
      }
      list.board = rest.substr(0, tab2) + " at " + rest.substr(tab2 + 1);
    } else {
      list.shots.push_back({name, rest});
    }
  }
  return list;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void InTempDir::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previous_ = cwd;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/durgapp-test-XXXXXX";
  // mkdtemp writes the name over the X's, so it needs a writable buffer with its own terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  dir_ = buf.data();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  TestFileOps = PosixAppFileOps;
}

void InTempDir::TearDown() {
  TestFileOps = PosixAppFileOps;
  ConsoleAttach(nullptr);
  // Leaves the directory before removing it, so the process doesn't stay in a deleted one.
  ASSERT_EQ(chdir(previous_.c_str()), 0);
  std::string cmd = "rm -rf '" + dir_ + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}
