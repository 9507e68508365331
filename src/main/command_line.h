// command_line.h: what gondamir's command line asks for, and its usage text.
#pragma once

#include <string>
#include <vector>

#include "maintenance/run.h"

namespace program {

// What the command line asks for.
struct CommandLine {
  enum class Action { run, help, version };
  Action action = Action::run;
  // The mode and the run's options; RunMode::check for --check.
  maintenance::RunOptions options;
  std::string logPath;  // --log FILE: the host path of the night's log; empty without
  std::string tail;     // the arguments after the options, joined by single blanks
  std::string error;    // why the command line is not understood; empty when it is
};

// Reads the program's arguments, its own name first (as
// platform::programArguments gives them). Options come first; the first
// argument that is no option starts HOMEDIR, and every argument from there
// on is part of the command tail. An argument starting with "--" that is no
// option, or an option after HOMEDIR, is refused (`error` says why), so that
// a mistyped option never becomes part of a home directory; so are options
// that do not go together. --help wins over everything before the
// refusals of combinations, --version over a run.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help, which also follows a command line not understood.
const char* usageText();

}  // namespace program
