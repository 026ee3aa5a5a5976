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

void Fail(const AnsiState& ansi, const char* what) {
  std::fprintf(stderr, "fuzz_ansi: %s (cursor %d,%d, colour %d)\n", what, Screen.column, Screen.row, ansi.color);
  std::abort();
}

void CheckState(const AnsiState& ansi) {
  if (Screen.column < 1 || Screen.column > ScreenColumns || Screen.row < 1 || Screen.row > ScreenRows) {
    Fail(ansi, "cursor off the screen");
  }
  if (ansi.color < 0 || ansi.color > 7) Fail(ansi, "interpreter colour is not a base colour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetProgramState();
  ConsoleAttach(nullptr);
  AnsiState ansi;
  ForEachLine(data, size, [&ansi](std::string_view text, bool line) {
    if (line) {
      AnsiWriteLine(ansi, text);
    } else {
      AnsiWrite(ansi, text);
    }
    CheckState(ansi);
  });
  return 0;
}
