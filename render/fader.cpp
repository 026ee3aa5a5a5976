/*
 * Fades by reading the colour table back from the console, moving each component one unit and
 * writing it again, once per retrace. SavePalette has to run before BlackenPalette, since FadeIn
 * needs the saved values as its targets.
 */
#include "render/fader.h"

#include "console/console.h"

namespace {
// A VGA colour component runs from 0 to 63, so 64 steps cover the full range.
constexpr int FadeSteps = 64;
constexpr int LastFadedEntry = 64;  // entries 0 to 64: 65 of them
}  // namespace

Palette SavePalette() {
  Palette saved;
  for (int i = 0; i < 256; ++i) {
    GetDacEntry(static_cast<uint8_t>(i), saved.rgb[i][0], saved.rgb[i][1], saved.rgb[i][2]);
  }
  return saved;
}

void BlackenPalette() {
  WaitRetrace();
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), 0, 0, 0);
}

void FadeIn(const Palette& saved) {
  for (int step = 0; step < FadeSteps; ++step) {
    WaitRetrace();
    for (int i = 0; i <= LastFadedEntry; ++i) {
      uint8_t rgb[3];
      GetDacEntry(static_cast<uint8_t>(i), rgb[0], rgb[1], rgb[2]);
      for (int k = 0; k < 3; ++k) {
        // A component saved as 42 arrives after 42 steps from black and then holds still.
        if (rgb[k] < saved.rgb[i][k]) ++rgb[k];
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
