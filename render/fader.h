#pragma once
// Fades the screen out of black and back into it by stepping the colour
// table's entries 0-64 one unit per frame, 64 frames a fade.
#include <cstdint>

extern uint8_t SavedPalette[256][3];

void SavePalette();
void BlackenPalette();
void FadeIn();
void FadeOut();
