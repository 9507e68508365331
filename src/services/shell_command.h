// shell_command.h: one command line run through the command processor that
// COMSPEC names, waited for, its outcome not examined.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {
struct CommandProcessor;
}

namespace services {

// A DOS command tail holds 127 bytes; "/C", its blank and the closing CR take
// three of them, so a command line may have 124 characters.
constexpr std::size_t kCommandLineMaxLength = 124;

class ReportPrinter;

// The command processor of `environment`: the value of its first entry that
// begins exactly with "COMSPEC=", or "\COMMAND.COM" when there is none.
std::string commandProcessorName(const std::vector<std::string>& environment);

// Stops the run with "Illegal function call" when the command processor of
// `environment` names no program that can be started. Checked before the run
// changes anything, so that a missing command processor does not stop it
// only at the erase, after every change is written and before any notice.
void checkCommandProcessor(platform::CommandProcessor& processor, const std::vector<std::string>& environment);

// Runs `commandLine` ("/C" and the line) and waits for it. Everything printed
// before is out first; afterwards the printer takes its cursor afresh. Stops
// the run with "Illegal function call" for a line over 124 characters or a
// command processor that cannot be started, and with "Out of memory" when
// the start is refused for lack of memory.
void runShellCommand(const std::string& commandLine, platform::CommandProcessor& processor,
                     ReportPrinter& printer, const std::vector<std::string>& environment);

}  // namespace services
