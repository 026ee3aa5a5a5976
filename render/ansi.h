#pragma once
// Text with the ANSI escape sequences of bulletin-board art: SGR colours,
// cursor position, moves, save and restore, clear screen and clear to line end.
#include <cstdint>
#include <string_view>

struct AnsiState {
  int16_t color;  // console base colour (0-7) of the last chosen foreground
  bool bold;
  int16_t saved_column;
  int16_t saved_row;
};

extern AnsiState Ansi;

void AnsiWrite(std::string_view text);
void AnsiWriteLine(std::string_view text);

// The value of a parameter text: blanks, an optional sign, then decimal
// digits or "$" and hex digits; anything else makes it 0.
int AnsiParamValue(std::string_view param);
