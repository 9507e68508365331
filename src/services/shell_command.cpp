// shell_command.cpp: the run's one shell command.
#include "services/shell_command.h"

#include "platform/command_processor.h"
#include "services/fatal.h"
#include "services/limits.h"
#include "services/report_printer.h"

namespace services {

namespace {

// The name of an environment entry is matched without regard to case, as
// Windows spells it ComSpec.
bool isComspecEntry(const std::string& entry) {
  static constexpr char kName[] = "COMSPEC=";
  if (entry.size() < sizeof kName - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kName; ++i) {
    char c = entry[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

std::string commandProcessorName(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (isComspecEntry(entry)) return entry.substr(8);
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
