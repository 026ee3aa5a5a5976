#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "appfile/appfile.h"
#include "testing/headless.h"

// The file operations of the runs RunScript makes: the POSIX ones at the
// start of every test in a temporary directory (InTempDir), a test's seams
// where it puts them in.
extern AppFileSystem TestFileOps;

// Runs the whole program headless with a key script (see ParseKeyScript),
// from a fresh program state, in the current directory. Returns the exit
// status.
int RunScript(std::string_view script, HeadlessBackend* backend = nullptr);

// For tests that call single operations: a fresh program state and a
// headless backend with these keys, attached to the console from the
// construction on; the console is detached when this goes.
class HeadlessConsole {
 public:
  explicit HeadlessConsole(std::string_view script = "");
  ~HeadlessConsole();
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

  HeadlessBackend backend;
};

// The CP437 bytes of columns [column, column + length) of a row.
std::string ScreenBytes(int column, int row, int length);
// The foreground colours of the same cells, one hex digit each ("F" for 15).
std::string ScreenForegrounds(int column, int row, int length);
// The attribute byte of one cell.
uint8_t ScreenAttr(int column, int row);

// How often needle stands in haystack (overlapping ones counted).
int Count(const std::string& haystack, const std::string& needle);

// Bytes as readable text, for failure messages and for comparing bytes:
// 0x21-0x7E stand as themselves (but the backslash), every other byte as
// \xNN, so that two strings of bytes print alike only when they are alike.
std::string Printable(std::string_view bytes);

// The screenshots of docs/screens: each a name (NAME.bin, NAME.png) and the
// key script that shows it, listed in shots.txt with the board they show.
extern const std::string ScreensDir;
struct Shot {
  std::string name;
  std::string script;
};
struct ShotList {
  std::string board;  // "name at number", as row 20 of the main form shows it
  std::vector<Shot> shots;
};
ShotList ReadShotList();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

// Each test runs in an empty directory of its own, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;

 private:
  std::string previous_;
};
