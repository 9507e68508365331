// command_main.cpp: gondamir-command, the command processor that gondamir
// names in COMSPEC and that a sysop runs messages.bat with.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/shell_host.h"
#include "tools/command_shell.h"

int main(int argc, char** argv) {
  platform::prepareProcess();
  std::unique_ptr<platform::Console> console = platform::createHostConsole();
  int status = 1;
  try {
    std::vector<std::string> arguments = platform::programArguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    std::unique_ptr<platform::HostFiles> files;
    std::unique_ptr<platform::ShellHost> host;
    std::unique_ptr<tools::CommandShell> shell;
    std::unique_ptr<platform::Clock> clock = platform::createHostClock();
    bool refused = false;
    auto openShell = [&]() -> tools::CommandShell* {
      std::vector<std::string> environment = platform::programEnvironment(argc > 0 ? argv[0] : nullptr);
      // A mistyped drive variable would deliver into the folder the sysop
      // meant to map elsewhere: no line runs.
      std::string unknown = platform::unknownSettingLine(environment, platform::environmentNamesIgnoreCase());
      if (!unknown.empty()) {
        std::string line = "gondamir-command: " + unknown + "\n";
        console->writeError(line.data(), line.size());
        refused = true;
        return nullptr;
      }
      files = platform::createHostFiles(environment);
      // A batch names the same few folders line after line.
      files->trustFoldersFor(tools::kFolderSettleTime);
      host = platform::createShellHost(*files);
      shell = std::make_unique<tools::CommandShell>(*files, *host, *console);
      shell->markDeliveriesWith(*clock);
      return shell.get();
    };
    status = tools::runCommandProcessor(arguments, openShell, *console);
    if (refused) status = 2;
  } catch (const std::bad_alloc&) {
    const char text[] = "Out of memory\r\n";
    console->write(text, sizeof text - 1);
    status = 1;
  }
  console->flush();
  platform::exitProcess(status);
}
