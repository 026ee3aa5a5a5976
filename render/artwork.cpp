#include "render/artwork.h"

#include "console/console.h"
#include "render/ansi.h"
#include "render/colorcode.h"

// IntroLogo and ClosingLogo are in artwork_data.cpp, which tools/art/mkart.py
// writes from the drawings in tools/art/.

const std::string_view ClosingCredit = "                                `03[Zavuzo By PLiMoReX]";

void DrawIntroLogo() {
  AnsiState ansi;
  for (const std::string_view& chunk : IntroLogo) AnsiWriteLine(ansi, chunk);
}

void DrawClosingLogo() {
  for (int i = 0; i < 4; ++i) ConsoleWriteLine();
  for (const ClosingArtString& s : ClosingLogo) {
    if (s.ends_line) {
      WriteColoredLine(s.text);
    } else {
      WriteColored(s.text);
    }
  }
  ConsoleWriteLine();
  WriteColoredLine(ClosingCredit);
  ConsoleWriteLine();
}
