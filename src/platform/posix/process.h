// process.h: what the POSIX process start-up hands on to the POSIX
// command processor: the signals the run ignores for itself only.
#pragma once

#include <vector>

namespace platform {

// The signals that prepareProcess set to be ignored and that were at their
// default action when the program started. A program the run starts gets
// them back at their default, as the run found them.
std::vector<int> signalsIgnoredForTheRunOnly();

}  // namespace platform
