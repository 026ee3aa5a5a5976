// The palette fader: 64 steps of one unit per frame over entries 0 to 64.
#include <cstring>

#include "console/console.h"
#include "render/fader.h"
#include "support/testsupport.h"

namespace {

// Drives the palette fader against a headless console and checks the resulting color table,
// Screen.dac, and the backend's frame count. The fade-in tests save a palette, change or blacken
// the table, then fade back toward the saved copy, so the save has to come before the blackening.
// Two tests hook the backend's observer to look at or alter the table between steps. The last test
// checks the table entries themselves.
class FaderTest : public ::testing::Test {
 protected:
  HeadlessConsole console_;

  static void FillDac(uint8_t value) {
    for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), value, value, value);
  }
};

TEST_F(FaderTest, FadeInAfterBlackenReachesTheSavedPaletteInRange) {
  // The three components follow different patterns within 0 to 63, so swapped channels would show
  // up.
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<uint8_t>(i), i & 63, (i * 7) & 63, 63 - (i & 63));
  uint8_t before[256][3];
  std::memcpy(before, Screen.dac, sizeof before);
  const Palette saved = SavePalette();
  BlackenPalette();
  EXPECT_EQ(console_.backend.frames, 1u) << "one retrace before blackening";
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Screen.dac[i][0] | Screen.dac[i][1] | Screen.dac[i][2], 0) << i;
  FadeIn(saved);
  // The count includes the one frame BlackenPalette already used: 1 + 64.
  EXPECT_EQ(console_.backend.frames, 65u) << "64 steps, one frame each";
  for (int i = 0; i <= 64; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Screen.dac[i][k], before[i][k]) << i << "/" << k;
  }
  for (int i = 65; i < 256; ++i) {
    ASSERT_EQ(Screen.dac[i][0] | Screen.dac[i][1] | Screen.dac[i][2], 0) << "entry " << i << " is never stepped";
  }
}

TEST_F(FaderTest, EachComponentMovesOneUnitPerStep) {
  SetDacEntry(7, 10, 63, 0);
  const Palette saved = SavePalette();
  BlackenPalette();
  uint8_t seen[65][3] = {};
  uint32_t start = console_.backend.frames;
  // At n = 1 no step has run yet, so that sample goes to seen[0]. No frame follows the last step,
  // so seen[64] is copied after FadeIn returns.
  console_.backend.observer = [&](bool frame) {
    // At the start of step n the table holds what n - 1 steps made.
    uint32_t n = console_.backend.frames - start;
    if (frame && n >= 1 && n <= 64) std::memcpy(seen[n - 1], Screen.dac[7], 3);
  };
  FadeIn(saved);
  std::memcpy(seen[64], Screen.dac[7], 3);
  // The observer holds references to this test's locals, while console_ belongs to the fixture and
  // outlives them.
  console_.backend.observer = nullptr;
  const struct {
    int steps;
    uint8_t r, g, b;
  } expected[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {9, 9, 9, 0}, {10, 10, 10, 0}, {11, 10, 11, 0}, {64, 10, 63, 0}};
  for (const auto& e : expected) {
    EXPECT_EQ(seen[e.steps][0], e.r) << e.steps;
    EXPECT_EQ(seen[e.steps][1], e.g) << e.steps;
    EXPECT_EQ(seen[e.steps][2], e.b) << e.steps;
  }
}

TEST_F(FaderTest, ComponentAboveItsSavedValueStays) {
  SetDacEntry(3, 5, 5, 5);
  const Palette saved = SavePalette();
  // Red starts above its target of 5 and stays at 9; green climbs from 2 and stops at 5.
  SetDacEntry(3, 9, 2, 5);
  FadeIn(saved);
  EXPECT_EQ(Screen.dac[3][0], 9);
  EXPECT_EQ(Screen.dac[3][1], 5);
  EXPECT_EQ(Screen.dac[3][2], 5);
}

TEST_F(FaderTest, FadeOutBlackensTheRangeAndLeavesTheRest) {
  // From the maximum of 63, black is 63 single-unit steps away, so 64 steps are enough.
  FillDac(63);
  FadeOut();
  EXPECT_EQ(console_.backend.frames, 64u);
  for (int i = 0; i <= 64; ++i) ASSERT_EQ(Screen.dac[i][0] | Screen.dac[i][1] | Screen.dac[i][2], 0) << i;
  for (int i = 65; i < 256; ++i) ASSERT_EQ(Screen.dac[i][0], 63) << i;
}

TEST_F(FaderTest, FadeInWithNothingSavedChangesNothing) {
  FillDac(0);
  SetDacEntry(20, 1, 2, 3);
  FadeIn(Palette{});
  EXPECT_EQ(Screen.dac[20][0], 1);
  EXPECT_EQ(Screen.dac[20][1], 2);
  EXPECT_EQ(Screen.dac[20][2], 3);
  EXPECT_EQ(Screen.dac[0][0], 0);
}

TEST_F(FaderTest, EveryStepReadsTheTableBack) {
  // Whatever changes the table between steps is where the next step starts.
  SetDacEntry(1, 0, 0, 40);
  const Palette saved = SavePalette();
  BlackenPalette();
  uint32_t start = console_.backend.frames;
  console_.backend.observer = [&](bool frame) {
    // By then ten steps have raised blue to 10. The new 7 and 50 lie above the saved 0 and 40, so
    // later steps leave them alone.
    if (frame && console_.backend.frames - start == 11) SetDacEntry(1, 7, 0, 50);
  };
  FadeIn(saved);
  console_.backend.observer = nullptr;
  // A fade that kept its own copy would have ended at 0, 0, 40.
  EXPECT_EQ(Screen.dac[1][0], 7);
  EXPECT_EQ(Screen.dac[1][2], 50);
}

TEST(DacEntries, HoldSixBitsAndReadBackWhatWasWritten) {
  HeadlessConsole console;
  // Only the low six bits are kept, without clamping: 64 wraps to 0 and 255 becomes 63.
  SetDacEntry(200, 63, 64, 255);
  uint8_t r, g, b;
  GetDacEntry(200, r, g, b);
  EXPECT_EQ(r, 63);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 63);
}

}  // namespace
