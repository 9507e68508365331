// program.h: gondamir as one call: the command line read, the mode it asks
// for carried out on the host pieces given, a stop handled step by step in
// its one order, and the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "maintenance/run.h"

namespace program {

// The host pieces the program works with: main creates the process's own,
// tests hand in stand-ins. --help, --version and the usage after a command
// line not understood go to the C runtime's streams `textOutput` and
// `textErrors`, as they always have (on Windows those end a line with
// CR LF); everything else goes through the console.
struct ProgramHost : maintenance::RunPlatform {
  std::FILE* textOutput = stdout;
  std::FILE* textErrors = stderr;
};

// Runs gondamir with `arguments` (its own name first, as
// platform::programArguments gives them): every mode of the command line
// (the nightly run, the dry run, the check, the backup with a run, the undo
// and its dry run, --log with a run, --help, --version), and a command line
// not understood. Returns the exit status: 0 after a normal end, 1 when the
// check finds warnings, 2 for a command line not understood, otherwise the
// number of the error that stopped the run. Everything written is flushed,
// every channel closed.
int runProgram(const std::vector<std::string>& arguments, const ProgramHost& host);

}  // namespace program
