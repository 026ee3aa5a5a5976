#pragma once
// The whole program without a terminal, for tests, tools and fuzzers.
#include "driver/driver.h"
#include "testing/headless.h"

// Runs the whole program on a headless backend with the given keys, in the
// current directory.
RunResult RunHeadless(HeadlessBackend& backend, Application& application);
RunResult RunHeadless(HeadlessBackend& backend);
