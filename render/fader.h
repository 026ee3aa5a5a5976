#pragma once
// Fades the screen out of black and back into it by stepping the colour
// table's entries 0-64 one unit per frame, 64 frames a fade.
#include <cstdint>

// A whole colour table, as saved before the screen goes black.
struct Palette {
  uint8_t rgb[256][3] = {};
};

// The colour table as it stands.
Palette SavePalette();
void BlackenPalette();
// Towards the saved table: each entry steps up to it, never down.
void FadeIn(const Palette& saved);
// Towards black.
void FadeOut();
