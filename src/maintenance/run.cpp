// run.cpp: the run's phases in their order.
#include "maintenance/run.h"

#include <cstdint>
#include <new>

#include "maintenance/backup.h"
#include "maintenance/day_number.h"
#include "maintenance/evaluation.h"
#include "maintenance/level_rules.h"
#include "maintenance/notice_batch.h"
#include "maintenance/run_texts.h"
#include "maintenance/subscriptions.h"
#include "maintenance/user_file.h"
#include "platform/clock.h"
#include "services/fatal.h"
#include "services/record_file.h"
#include "services/report_printer.h"
#include "services/shell_command.h"

namespace maintenance {
namespace {

void printBanner(services::ReportPrinter& printer, platform::Clock& clock) {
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

void runPhases(const std::string& tail, const RunOptions& options, const RunPlatform& host,
               services::ReportPrinter& printer, services::FileService& files) {
  // A run that could not erase messages.bat at its end must not change a
  // record first: its notices would be lost.
  services::checkCommandProcessor(host.commandProcessor, host.environment);

  std::string baseDir = baseDirFromTail(tail);
  if (options.mode == RunMode::undo) {
    undoNewestRun(baseDir, files, printer);
    return;
  }
  std::string userFilePath = baseDir + "work\\users.dat";
  NoticeLists notices;

  std::string todayText = slashedDate(systemDateText(host.clock.now()));
  DayNumber today = dayNumber(todayText);
  DayNumber warningDay = today + 30;

  std::vector<LevelRule> rules = loadLevelRules(files);
  std::vector<SubscriptionEntry> subscriptions = loadSubscriptions(files);

  openUserFile(files, userFilePath);
  std::int32_t count = recordCount(files);

  printBanner(printer, host.clock);

  SubscriptionIndex index(subscriptions);
  EvaluationTables tables{rules, index, today, warningDay};
  UserFileBackup backup(files, baseDir);
  if (options.backup) tables.beforeWriteBack = [&backup] { backup.keepCopy(); };
  UserRecord record;
  for (std::int64_t userNumber = 1; userNumber <= count; ++userNumber) {
    evaluateUser(static_cast<std::int32_t>(userNumber), record, tables, notices, printer, files);
  }

  // The user file stays held to the end, so that no other run comes between
  // this one's records and its messages.bat.
  writeNoticeBatch(notices, baseDir, files, host.commandProcessor, printer, host.environment);
  backup.writeNote("messages.bat");
  closeUserFile(files);
}

}  // namespace

void runMaintenance(const std::string& tail, const RunOptions& options, const RunPlatform& host,
                    services::ReportPrinter& printer, services::FileService& files) {
  try {
    runPhases(tail, options, host, printer, files);
    files.closeAll();
  } catch (const std::bad_alloc&) {
    // Reported at the address this stop has always had.
    services::raiseFatal(services::ErrorNumber::outOfMemory, "main.cpp", 157);
  }
}

}  // namespace maintenance
