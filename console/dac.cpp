#include "console/dac.h"

const uint8_t ConsoleColorDacIndex[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

void FillTextModePalette(uint8_t dac[256][3]) {
  // EGA colour number bits: 0 blue, 1 green, 2 red at 2/3 intensity (42),
  // 3 blue, 4 green, 5 red at 1/3 intensity (21).
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = dac[i];
    if (i < 64) {
      e[0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
      e[1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
      e[2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
    } else {
      e[0] = e[1] = e[2] = 0;
    }
  }
}
