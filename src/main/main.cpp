// main.cpp: the program's command line, the host pieces of a run, and the
// one place where a fatal stop is handled.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_processor.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "maintenance/run.h"
#include "services/fatal.h"
#include "services/record_file.h"
#include "services/report_printer.h"
#include "services/screen.h"

namespace {

constexpr const char* kUsage =
    "Usage: gondamir HOMEDIR\n"
    "\n"
    "The nightly maintenance run of a board's user file. HOMEDIR is the board's\n"
    "home directory as DOS names it (C:\\BBS; quote it in a POSIX shell, or\n"
    "write C:/BBS).\n"
    "\n"
    "Reads    levels.cfg and subscrip.cfg in the current directory\n"
    "Updates  HOMEDIR\\work\\users.dat in place (created empty when missing)\n"
    "Writes   messages.bat in the current directory (after \"erase messages.bat\")\n"
    "Prints   the report of every level change on standard output\n"
    "\n"
    "Drives   GONDAMIR_DRIVE_X=/host/dir maps drive X: onto a host folder;\n"
    "         without any, C: is the host root /.\n"
    "COMSPEC  the command processor that runs the erase; by default the\n"
    "         gondamir-command installed beside gondamir.\n"
    "\n"
    "Exit status: 0 after a normal end, otherwise the number of the error\n"
    "that stopped the run (53 for \"File not found\"), or 1.\n";

// The command tail: the arguments joined by single blanks.
std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareProcess();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("gondamir %s\n", GONDAMIR_VERSION);
    return 0;
  }

  maintenance::RunOptions options;

  std::unique_ptr<platform::Console> console = platform::createHostConsole();
  std::unique_ptr<platform::Clock> clock = platform::createHostClock();
  std::vector<std::string> environment = platform::programEnvironment(argc > 0 ? argv[0] : nullptr);
  std::unique_ptr<platform::HostFiles> files = platform::createHostFiles(environment);
  std::unique_ptr<platform::CommandProcessor> commandProcessor = platform::createHostCommandProcessor(*files);
  maintenance::RunPlatform host{*console, *clock, *files, *commandProcessor, environment};

  services::FatalHandler fatal(*console);
  std::unique_ptr<services::CharacterOutput> output =
      console->isOutputTerminal() ? services::createScreenOutput(*console) : services::createStreamOutput(*console);
  services::ReportPrinter printer(*output);
  services::FileService fileService(*files, fatal);
  int status = 0;
  try {
    maintenance::runMaintenance(commandTail(argc, argv), options, host, printer, fileService);
  } catch (const services::FatalStop& stop) {
    status = fatal.stop(stop);
  }
  output->flush();
  console->flush();
  platform::exitProcess(status);
}
