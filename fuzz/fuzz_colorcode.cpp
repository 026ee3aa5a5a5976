// Fuzzes the colour-code writer with arbitrary text, cut into lines at each
// LF like fuzz_ansi, each line in a heap block of exactly its own length so
// that AddressSanitizer stops a read past its end. Every call is also played
// through a small state machine that writes one character at a time with the
// console's own operations; both must leave the same screen, cursor and
// attribute. The cursor must stay on the screen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "driver/driver.h"
#include "fuzz/text_lines.h"
#include "render/colorcode.h"

namespace {

VirtualScreen Reference;

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_colorcode: %s (cursor %d,%d, attribute %02X)\n", what, Screen.column, Screen.row,
               Screen.text_attribute);
  std::abort();
}

// The colour codes read as a state machine over the first 255 characters.
void ReferenceWriteColored(std::string_view text) {
  enum { Plain, AfterQuote, AfterSelector } state = Plain;
  char selector = 0;
  size_t n = text.size() < 255 ? text.size() : 255;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    switch (state) {
      case Plain:
        if (c == '`') {
          state = AfterQuote;
        } else {
          ConsoleWrite(static_cast<char>(c));
        }
        break;
      case AfterQuote:
        if (c == '0' || c == '1' || c == 'B') {
          selector = static_cast<char>(c);
          state = AfterSelector;
        } else {
          state = Plain;  // an invalid code: both characters dropped
        }
        break;
      case AfterSelector:
        if (selector == 'B') {
          SetTextBackground(static_cast<uint8_t>(c - 48));
        } else {
          SetTextColor(static_cast<uint8_t>(selector == '0' ? c - 48 : c - 38));
        }
        state = Plain;
        break;
    }
  }
}

void Draw(std::string_view text, bool line) {

  VirtualScreen before = Screen;
  if (line) {
    WriteColoredLine(text);
  } else {
    WriteColored(text);
  }
  Reference = Screen;
  Screen = before;
  ReferenceWriteColored(text);
  if (line) ConsoleWriteLine();

  if (Screen.column < 1 || Screen.column > ScreenColumns || Screen.row < 1 || Screen.row > ScreenRows) {
    Fail("cursor off the screen");
  }
  if (Screen.column != Reference.column || Screen.row != Reference.row) Fail("cursor differs from the reference");
  if (Screen.text_attribute != Reference.text_attribute) Fail("attribute differs from the reference");
  if (std::memcmp(Screen.cells, Reference.cells, sizeof Screen.cells) != 0) Fail("screen differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetProgramState();
  ConsoleAttach(nullptr);
  ForEachLine(data, size, Draw);
  return 0;
}
