#include "render/artwork.h"

#include "console/console.h"
#include "render/ansi.h"
#include "render/colorcode.h"

// Placeholder pictures; the real ones replace these.
const std::string_view IntroLogo[IntroLogoChunkCount] = {
    "\x1b[40m\x1b[2J\x1b[2;1H\x1b[3;1H\x1b[0;1;36mDuRG\x1b[s",
};

const ClosingArtString ClosingLogo[ClosingLogoStringCount] = {
    {"            `15durgmoor", true},
};

const std::string_view ClosingCredit = "                                `03[Zavuzo By PLiMoReX]";

void DrawIntroLogo() {
  for (const std::string_view& chunk : IntroLogo) AnsiWriteLine(chunk);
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
