#pragma once
// The one clock every backend goes by: the key decoder's deadlines, the frame
// clock, the waits on file descriptors, the session's limits.
#include <cstdint>

// Nanoseconds on a monotonic clock.
int64_t MonotonicNow();
