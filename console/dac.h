#pragma once
// The colour table behind the sixteen console colours: 256 entries of three
// 6-bit components (the console keeps one in Screen.dac). Facts of the VGA
// only: nothing here knows the console.
#include <cstdint>

// VGA colour text mode shows console colour c through DAC entry
// ConsoleColorDacIndex[c]: 0-5, 20 (brown), 7, then 56-63 for the bright ones.
extern const uint8_t ConsoleColorDacIndex[16];

// Fills a table as a VGA holds it in 80x25 colour text mode: entries 0-63
// the 64-colour EGA-compatible palette, the rest black.
void FillTextModePalette(uint8_t dac[256][3]);
