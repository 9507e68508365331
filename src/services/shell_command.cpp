// shell_command.cpp: the run's one shell command.
#include "services/shell_command.h"

#include "platform/command_processor.h"
#include "services/fatal.h"
#include "services/limits.h"
#include "services/report_printer.h"

namespace services {

std::string commandProcessorName(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.rfind("COMSPEC=", 0) == 0) return entry.substr(8);
  }
  return "\\COMMAND.COM";
}

void checkCommandProcessor(platform::CommandProcessor& processor, const std::vector<std::string>& environment) {
  if (!processor.canStart(commandProcessorName(environment))) raiseFatal(ErrorNumber::illegalFunctionCall);
}

void runShellCommand(const std::string& commandLine, platform::CommandProcessor& processor,
                     ReportPrinter& printer, const std::vector<std::string>& environment) {
  if (commandLine.size() > kCommandLineMaxLength) raiseFatal(ErrorNumber::illegalFunctionCall);
  printer.output().flush();
  switch (processor.run(commandProcessorName(environment), commandLine, environment)) {
    case platform::StartResult::ran:
      break;
    case platform::StartResult::outOfMemory:
      raiseFatal(ErrorNumber::outOfMemory);
    case platform::StartResult::notStarted:
      raiseFatal(ErrorNumber::illegalFunctionCall);
  }
  printer.afterShellCommand();
}

}  // namespace services
