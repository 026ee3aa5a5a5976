#pragma once
// Text with the ANSI escape sequences of bulletin-board art: SGR colours,
// cursor position, moves, save and restore, clear screen and clear to line end.
#include <cstdint>
#include <string_view>

// The interpreter's state from one text to the next (a picture in pieces):
// the last foreground chosen and the saved cursor. Bold starts off in each
// text.
struct AnsiState {
  int16_t color = 0;  // console base colour (0-7) of the last chosen foreground
  bool bold = false;
  int16_t saved_column = 0;
  int16_t saved_row = 0;
};

void AnsiWrite(AnsiState& ansi, std::string_view text);
// The text, then a line end.
void AnsiWriteLine(AnsiState& ansi, std::string_view text);

// The value of a parameter text: blanks, an optional sign, then decimal
// digits or "$" and hex digits; anything else makes it 0.
int AnsiParamValue(std::string_view param);
