#include "render/fader.h"

#include "console/console.h"

uint8_t SavedPalette[256][3];

namespace {
constexpr int FadeSteps = 64;
constexpr int LastFadedEntry = 64;  // entries 0 to 64: 65 of them
}  // namespace

void SavePalette() {
  for (int i = 0; i < 256; ++i) {
    GetDacEntry(static_cast<uint8_t>(i), SavedPalette[i][0], SavedPalette[i][1], SavedPalette[i][2]);
  }
}

void BlackenPalette() {
  WaitRetrace();
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), 0, 0, 0);
}

void FadeIn() {
  for (int step = 0; step < FadeSteps; ++step) {
    WaitRetrace();
    for (int i = 0; i <= LastFadedEntry; ++i) {
      uint8_t rgb[3];
      GetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
      for (int k = 0; k < 3; ++k) {
        if (rgb[k] < SavedPalette[i][k]) ++rgb[k];
      }
      SetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    }
  }
}

void FadeOut() {
  for (int step = 0; step < FadeSteps; ++step) {
    WaitRetrace();
    for (int i = 0; i <= LastFadedEntry; ++i) {
      uint8_t rgb[3];
      GetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
      for (int k = 0; k < 3; ++k) {
        if (rgb[k] > 0) --rgb[k];
      }
      SetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    }
  }
}
