#pragma once
// Ways to look at the virtual screen from outside: as text for people and
// diffs, and in the BIN layout (character, attribute pairs, row by row) that
// text-mode art viewers read.
#include <string>

#include "console/console.h"

// Row `row` (1..25) as UTF-8 text, all 80 columns.
std::string ScreenRowText(int row);

// The whole screen: 25 lines of glyphs between bars, a blank line, then 25
// lines of attributes as two hex digits per cell, then the cursor.
std::string DumpScreenText();

// 4000 bytes: for every cell, row by row, its CP437 byte and its attribute.
std::string DumpScreenBin();

// An XBin image of the screen: header, the 16 colours as the DAC shows them
// now, and the cells; so a picture taken mid-fade shows the faded colours.
std::string DumpScreenXBin();
