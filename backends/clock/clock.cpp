/*
 * Reads the steady clock, so changing the system time moves no deadline.
 */
#include "backends/clock/clock.h"

#include <chrono>

int64_t MonotonicNow() {
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
}
