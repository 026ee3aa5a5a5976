#include "render/colorcode.h"

#include <cstdint>

#include "console/console.h"
#include "render/shortstring.h"

void WriteColored(std::string_view text) {
  text = ShortString(text);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '`') {
      // Runs of plain characters go to the console in one write.
      size_t end = text.find('`', i);
      if (end == std::string_view::npos) end = text.size();
      ConsoleWrite(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 >= text.size()) return;  // a backquote as the last character
    char selector = text[i + 1];
    if (selector != '0' && selector != 'B' && selector != '1') {
      i += 2;  // invalid code: both characters are dropped
      continue;
    }
    if (i + 2 >= text.size()) return;  // cut short before its digit
    uint8_t digit = static_cast<uint8_t>(text[i + 2]);
    if (selector == '0') {
      SetTextColor(static_cast<uint8_t>(digit - 48));
    } else if (selector == 'B') {
      SetTextBackground(static_cast<uint8_t>(digit - 48));
    } else {
      SetTextColor(static_cast<uint8_t>(digit - 38));
    }
    i += 3;
  }
}

void WriteColoredLine(std::string_view text) {
  WriteColored(text);
  ConsoleWriteLine();
}
