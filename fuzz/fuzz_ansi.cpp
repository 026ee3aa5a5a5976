// Fuzzes the ANSI interpreter with arbitrary text. The input is cut into
// lines at each LF; every line goes to AnsiWriteLine, the rest after the last
// LF to AnsiWrite, each from a heap block of exactly its own length, so that
// AddressSanitizer stops any read past the end of the text. After every call
// the cursor must be on the screen and the interpreter's colour a console
// base colour.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "driver/driver.h"
#include "fuzz/text_lines.h"
#include "render/ansi.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_ansi: %s (cursor %d,%d, colour %d)\n", what, Screen.column, Screen.row, Ansi.color);
  std::abort();
}

void CheckState() {
  if (Screen.column < 1 || Screen.column > ScreenColumns || Screen.row < 1 || Screen.row > ScreenRows) {
    Fail("cursor off the screen");
  }
  if (Ansi.color < 0 || Ansi.color > 7) Fail("interpreter colour is not a base colour");
}

void Draw(std::string_view text, bool line) {
  if (line) {
    AnsiWriteLine(text);
  } else {
    AnsiWrite(text);
  }
  CheckState();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetProgramState();
  ConsoleAttach(nullptr);
  ForEachLine(data, size, Draw);
  return 0;
}
