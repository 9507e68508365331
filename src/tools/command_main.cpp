// command_main.cpp: gondamir-command, the command processor that gondamir
// names in COMSPEC and that a sysop runs messages.bat with.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "platform/shell_host.h"
#include "tools/command_shell.h"

int main(int argc, char** argv) {
  platform::prepareProcess();
  // Made before the try block, so that the handler below still has a console to write to.
  std::unique_ptr<platform::Console> console = platform::createHostConsole();
  int status = 1;
  try {
    std::vector<std::string> arguments = platform::programArguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    // The shell refers to the files and the host, so it is declared last and destroyed first.
    std::unique_ptr<platform::HostFiles> files;
    std::unique_ptr<platform::ShellHost> host;
    std::unique_ptr<tools::CommandShell> shell;
    // Called by runCommandProcessor only when there is a line or batch file to run; a usage
    // message needs none of these objects.
    auto openShell = [&]() -> tools::CommandShell* {
      files = platform::createHostFiles(platform::programEnvironment(argc > 0 ? argv[0] : nullptr));
      host = platform::createShellHost(*files);
      shell = std::make_unique<tools::CommandShell>(*files, *host, *console);
      return shell.get();
    };
    status = tools::runCommandProcessor(arguments, openShell, *console);
  } catch (const std::bad_alloc&) {
    // A plain array needs no memory from the heap, which has just run out; the length leaves out
    // the closing NUL.
    const char text[] = "Out of memory\r\n";
    console->write(text, sizeof text - 1);
    status = 1;
  }
  console->flush();
  platform::exitProcess(status);
}
