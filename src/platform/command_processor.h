// command_processor.h: running one command line through the command processor
// named by COMSPEC, and waiting for it to end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace platform {

enum class StartResult {
  ran,          // the command processor ran to its end (its status is not examined)
  notStarted,   // no executable file under that name, or the start was refused
  outOfMemory,  // the start was refused for lack of memory
};

struct CommandProcessor {
  virtual ~CommandProcessor() = default;

  // Runs `program` with the arguments "/C" and `commandLine` (one argument),
  // a copy of `environment` and the program's standard handles, and waits for
  // it. `program` is a host path when a file exists under that name as
  // written, otherwise a DOS name mapped through the DOS view.
  virtual StartResult run(const std::string& program, const std::string& commandLine,
                          const std::vector<std::string>& environment) = 0;

  // True when `program` names an executable file, found as run() finds it.
  virtual bool canStart(const std::string& program) = 0;
};

// The host's processes; DOS names are mapped through `files`. Defined per
// platform.
std::unique_ptr<CommandProcessor> createHostCommandProcessor(HostFiles& files);

}  // namespace platform
