#pragma once
// The two pictures built into the program: the intro logo, ANSI text drawn in
// 40 chunks, and the closing logo, colour-coded text in 18 strings.
#include <string_view>

constexpr int IntroLogoChunkCount = 40;
extern const std::string_view IntroLogo[IntroLogoChunkCount];

// One string of the closing art. A line held as two strings has its first
// half drawn with WriteColored (ends_line false) and its second with
// WriteColoredLine (ends_line true).
struct ClosingArtString {
  std::string_view text;
  bool ends_line;
};
constexpr int ClosingLogoStringCount = 18;
extern const ClosingArtString ClosingLogo[ClosingLogoStringCount];
extern const std::string_view ClosingCredit;

// Each chunk through AnsiWriteLine, in order.
void DrawIntroLogo();
// Four empty lines, the twelve art lines, an empty line, the credit line and
// an empty line: the cursor ends at column 1, row 20.
void DrawClosingLogo();
