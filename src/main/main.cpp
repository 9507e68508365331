// main.cpp: the process around gondamir: its host pieces made, the program
// run on them (program.h), and the exit with its status.
#include <memory>
#include <string>
#include <vector>

#include "main/program.h"
#include "platform/clock.h"
#include "platform/command_processor.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::prepareProcess();
  std::vector<std::string> arguments = platform::programArguments(argc, argv);
  std::unique_ptr<platform::Console> console = platform::createHostConsole();
  std::unique_ptr<platform::Clock> clock = platform::createHostClock();
  std::vector<std::string> environment = platform::programEnvironment(argc > 0 ? argv[0] : nullptr);
  std::unique_ptr<platform::HostFiles> files = platform::createHostFiles(environment);
  std::unique_ptr<platform::CommandProcessor> commandProcessor = platform::createHostCommandProcessor(*files);
  program::ProgramHost host{{*console, *clock, *files, *commandProcessor, environment}};
  platform::exitProcess(program::runProgram(arguments, host));
}
