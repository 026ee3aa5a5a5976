/*
 * Plays a script, x and then Escape, and expects status 0 back.
 */
#include "support/testsupport.h"

class Smoke : public InTempDir {};

TEST_F(Smoke, EscapeOnMainFormEndsWithStatusZero) {
  EXPECT_EQ(RunScript("x{Esc}"), 0);
}
