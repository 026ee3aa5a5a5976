#pragma once
// The colour table behind the sixteen console colours: 256 entries of three
// 6-bit components, kept in Screen.dac and shown by the backend.
#include <cstdint>

// VGA colour text mode shows console colour c through DAC entry
// ConsoleColorDacIndex[c]: 0-5, 20 (brown), 7, then 56-63 for the bright ones.
extern const uint8_t ConsoleColorDacIndex[16];

// Fills the table as a VGA holds it in 80x25 colour text mode: entries 0-63
// the 64-colour EGA-compatible palette, the rest black.
void LoadTextModePalette();

// Returns at the start of the next display frame (the backend's 70 Hz clock).
void WaitRetrace();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
