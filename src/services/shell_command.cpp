// shell_command.cpp: the run's one shell command.
#include "services/shell_command.h"

#include "platform/command_processor.h"
#include "platform/process.h"
#include "services/fatal.h"
#include "services/report_printer.h"

namespace services {

// Entries are tried in their order in the vector and the search ends at the first match, so a
// later duplicate has no effect.
std::string commandProcessorName(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    // "COMSPEC=" is eight characters, so "COMSPEC=C:\DOS\COMMAND.COM" yields "C:\DOS\COMMAND.COM".
    // An entry with nothing after the sign yields an empty name, not the default below.
    if (platform::isComspecEntry(entry)) return entry.substr(8);
  }
  return "\\COMMAND.COM";
}

namespace {

// The stop of a command processor that could not be had, with what it was
// and why for standard error.
[[noreturn]] void stopForCommandProcessor(ErrorNumber number, StopPlace place, const char* doing,
                                          const std::string& name, const char* reason) {
  StopContext context;
  context.doing = doing;
  // The name is shown in this form even when it is the default and the environment has no such
  // entry.
  context.dosName = "COMSPEC=" + name;
  context.reason = reason;
  raiseFatal(number, place, context);
}

}  // namespace

void checkCommandProcessor(platform::CommandProcessor& processor, const std::vector<std::string>& environment) {
  std::string name = commandProcessorName(environment);
  if (!processor.canStart(name)) {
    stopForCommandProcessor(ErrorNumber::illegalFunctionCall, StopPlace::commandProcessorMissing,
                            "looking for the command processor", name, "no program found by that name");
  }
}

void runShellCommand(const std::string& commandLine, platform::CommandProcessor& processor,
                     ReportPrinter& printer, const std::vector<std::string>& environment) {
  // Exactly 124 characters pass; 125 stop the run before anything is flushed or started.
  if (commandLine.size() > kCommandLineMaxLength) {
    raiseFatal(ErrorNumber::illegalFunctionCall, StopPlace::commandLineTooLong);
  }
  // Output still held in the console's block would otherwise come out after the command's own.
  printer.output().flush();
  // Only the first case goes on to the cursor step below. The other two end in a function that
  // does not return, so they need no break.
  switch (processor.run(commandProcessorName(environment), commandLine, environment)) {
    case platform::StartResult::ran:
      break;
    case platform::StartResult::outOfMemory:
      stopForCommandProcessor(ErrorNumber::outOfMemory, StopPlace::commandProcessorOutOfMemory,
                              "starting the command processor", commandProcessorName(environment), "out of memory");
    case platform::StartResult::notStarted:
      stopForCommandProcessor(ErrorNumber::illegalFunctionCall, StopPlace::commandProcessorNotStarted,
                              "starting the command processor", commandProcessorName(environment),
                              "it could not be started");
  }
  printer.afterShellCommand();
}

}  // namespace services
