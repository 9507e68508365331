// main.cpp: the nightly run: the run state, the phases in their order, and
// the one place where a fatal stop is handled.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_processor.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "maintenance/day_number.h"
#include "maintenance/evaluation.h"
#include "maintenance/level_rules.h"
#include "maintenance/notice_batch.h"
#include "maintenance/run_texts.h"
#include "maintenance/subscriptions.h"
#include "maintenance/user_file.h"
#include "services/fatal.h"
#include "services/record_file.h"
#include "services/report_printer.h"
#include "services/screen.h"
#include "services/shell_command.h"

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

struct Platform {
  std::unique_ptr<platform::Console> console;
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::HostFiles> files;
  std::unique_ptr<platform::CommandProcessor> commandProcessor;
  std::vector<std::string> environment;
};

void printBanner(services::ReportPrinter& printer, platform::Clock& clock) {
  using maintenance::slashedDate;
  using maintenance::systemDateText;
  using maintenance::systemTimeText;
  using services::ItemEnd;
  printer.printText(services::ReportPrinter::repeatChar(40, '*'), ItemEnd::endLine);
  platform::LocalTime first = clock.now();
  std::string onDate = slashedDate(systemDateText(first));
  platform::LocalTime second = clock.now();
  printer.printText("        Gondamir was on at " + onDate + " " + systemTimeText(second).substr(0, 5),
                    ItemEnd::endLine);
  printer.printText("", ItemEnd::endLine);
  printer.printText("                    ****Gondamir****", ItemEnd::endLine);
  platform::LocalTime third = clock.now();
  std::string dateText = systemDateText(third);
  platform::LocalTime fourth = clock.now();
  printer.printText("                 " + dateText + "    " + systemTimeText(fourth), ItemEnd::endLine);
  printer.printText("                                            Old     New", ItemEnd::endLine);
  printer.printText("User Name                      User #  Why  Level   Level", ItemEnd::endLine);
  printer.printText("--------------------           ------  ---  -----   -----", ItemEnd::endLine);
}

// The run itself, phase by phase; a failure in any phase ends it through
// the fatal stop.
void runMaintenance(const std::string& tail, Platform& host, services::ReportPrinter& printer,
                    services::FileService& files) {
  // A run that could not erase messages.bat at its end must not change a
  // record first: its notices would be lost.
  services::checkCommandProcessor(*host.commandProcessor, host.environment);

  std::string baseDir = maintenance::baseDirFromTail(tail);
  std::string userFilePath = baseDir + "work\\users.dat";
  maintenance::NoticeLists notices;

  std::string todayText = maintenance::slashedDate(maintenance::systemDateText(host.clock->now()));
  maintenance::DayNumber today = maintenance::dayNumber(todayText);
  maintenance::DayNumber warningDay = today + 30;

  std::vector<maintenance::LevelRule> rules = maintenance::loadLevelRules(files);
  std::vector<maintenance::SubscriptionEntry> subscriptions = maintenance::loadSubscriptions(files);

  maintenance::openUserFile(files, userFilePath);
  std::int32_t count = maintenance::recordCount(files);

  printBanner(printer, *host.clock);

  maintenance::SubscriptionIndex index(subscriptions);
  maintenance::EvaluationTables tables{rules, index, today, warningDay};
  maintenance::UserRecord record;
  for (std::int64_t userNumber = 1; userNumber <= count; ++userNumber) {
    maintenance::evaluateUser(static_cast<std::int32_t>(userNumber), record, tables, notices, printer, files);
  }
  maintenance::closeUserFile(files);

  maintenance::writeNoticeBatch(notices, baseDir, files, *host.commandProcessor, printer, host.environment);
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

  Platform host;
  host.console = platform::createHostConsole();
  host.clock = platform::createHostClock();
  host.environment = platform::programEnvironment(argc > 0 ? argv[0] : nullptr);
  host.files = platform::createHostFiles(host.environment);
  host.commandProcessor = platform::createHostCommandProcessor(*host.files);

  services::FatalHandler fatal(*host.console);
  std::unique_ptr<services::CharacterOutput> output = host.console->isOutputTerminal()
                                                          ? services::createScreenOutput(*host.console)
                                                          : services::createStreamOutput(*host.console);
  services::ReportPrinter printer(*output);
  services::FileService fileService(*host.files, fatal);
  int status = 0;
  try {
    try {
      runMaintenance(commandTail(argc, argv), host, printer, fileService);
      fileService.closeAll();
    } catch (const std::bad_alloc&) {
      services::raiseFatal(services::ErrorNumber::outOfMemory);
    }
  } catch (const services::FatalStop& stop) {
    status = fatal.stop(stop);
  }
  output->flush();
  host.console->flush();
  platform::exitProcess(status);
}
