// run.cpp: the run's phases in their order.
#include "maintenance/run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "maintenance/backup.h"
#include "maintenance/backup_files.h"
#include "maintenance/config_check.h"
#include "maintenance/day_number.h"
#include "maintenance/delivery_mark.h"
#include "maintenance/evaluation.h"
#include "maintenance/level_rules.h"
#include "maintenance/notice_batch.h"
#include "maintenance/run_texts.h"
#include "maintenance/subscriptions.h"
#include "maintenance/user_file.h"
#include "platform/clock.h"
#include "services/fatal.h"
#include "services/file_service.h"
#include "services/name_checks.h"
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

// What a dry run prints after the report: how many lines messages.bat
// would hold, and the lines (the first kDryRunBatchLines unless all are
// asked for), each as a line of the report.
void showNoticeBatch(const NoticeLists& notices, const std::string& baseDir, bool allLines,
                     services::ReportPrinter& printer) {
  using services::ItemEnd;
  std::int64_t count = noticeLineCount(notices);
  printer.printText("", ItemEnd::endLine);
  if (count == 0) {
    printer.printText("Dry run, nothing changed. messages.bat would be empty.", ItemEnd::endLine);
    return;
  }
  std::int64_t shown = allLines ? count : std::min(count, kDryRunBatchLines);
  std::string heading = "Dry run, nothing changed. messages.bat would hold " + std::to_string(count) +
                        (count == 1 ? " line" : " lines");
  if (shown < count) heading += ", the first " + std::to_string(shown);
  printer.printText(heading + ":", ItemEnd::endLine);
  std::int64_t listed = 0;
  forEachNoticeLine(notices, baseDir, [&](const std::string& line) {
    if (listed++ >= shown) return;
    printer.printText(line.substr(0, line.size() - 2), ItemEnd::endLine);
  });
  if (shown < count) {
    printer.printText("... " + std::to_string(count - shown) + " more (--dry-run --all lists every line)",
                      ItemEnd::endLine);
  }
}

// What a dry run prints last: the configuration check's findings.
void showFindings(const std::vector<ConfigFinding>& findings, services::ReportPrinter& printer) {
  using services::ItemEnd;
  printer.printText("", ItemEnd::endLine);
  int warnings = warningCount(findings);
  int notes = static_cast<int>(findings.size()) - warnings;
  if (findings.empty()) {
    printer.printText("Configuration check: nothing found.", ItemEnd::endLine);
    return;
  }
  std::string heading = "Configuration check: " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  if (notes > 0) heading += ", " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
  printer.printText(heading + ":", ItemEnd::endLine);
  printFindings(findings, printer);
}

// The configuration check of the night, its tables read and checked as the
// run is about to read them; none when the check cannot read them (the run
// then stops on that itself, at its own point and with its own report).
// The user file is checked on the night's own reading of it.
std::unique_ptr<NightCheck> startNightCheck(const std::string& baseDir, DayNumber today,
                                            services::FileService& files) {
  try {
    return std::make_unique<NightCheck>(baseDir, today, files);
  } catch (const services::FatalStop&) {
    // Nothing of the run is open yet: only the check's own channels close.
    files.closeAll();
    return nullptr;
  }
}

// The night's check at the end of the records, or at a stop among them:
// its warnings then cover the records read (checkedRecords says how many).
void countCheckWarnings(NightCheck* check, bool allRecords, RunSummary& summary) {
  if (check == nullptr) return;
  summary.checkWarnings = check->warnings(allRecords);
  summary.checkedRecords = allRecords ? -1 : check->recordsSeen();
}

// The changes of the report so far (the expire warnings change no record).
std::size_t changesIn(const NoticeLists& notices) {
  return notices.raised.size() + notices.lowered.size() + notices.paid.size() + notices.expired.size();
}

// The notices so far, as the summary counts them.
void countNotices(const NoticeLists& notices, RunSummary& summary) {
  summary.raised = static_cast<std::int64_t>(notices.raised.size());
  summary.lowered = static_cast<std::int64_t>(notices.lowered.size());
  summary.paid = static_cast<std::int64_t>(notices.paid.size());
  summary.expired = static_cast<std::int64_t>(notices.expired.size());
  summary.warned = static_cast<std::int64_t>(notices.expiring.size());
}

// The undo starts no command. Its dry run goes the same way, looking only:
// the same lines, the same stops, and nothing changed.
void runUndo(const std::string& tail, RunMode mode, const RunPlatform& host, services::ReportPrinter& printer,
             services::FileService& files) {
  undoNewestRun(baseDirFromTail(tail), files, host.files, printer, mode == RunMode::undoDryRun);
  if (mode == RunMode::undoDryRun) {
    printer.printText("", services::ItemEnd::endLine);
    printer.printText("Dry run of the undo, nothing changed.", services::ItemEnd::endLine);
  }
}

// What must hold before the night changes a record: a run that could not
// erase messages.bat at its end must not change one, its notices would be
// lost; nor must a messages.bat that two host files answer, or one that
// could not be erased and made anew.
void checkBeforeAnyChange(const RunPlatform& host) {
  services::checkCommandProcessor(host.commandProcessor, host.environment);
  services::refuseCaseTwins(host.files, kNoticeBatchName);
  services::checkMakeAnew(host.files, kNoticeBatchName);
}

// The night's hooks around a record's first change: the copy kept before
// it (and its note after each change), or, in a dry run with --backup, the
// copy foreseen where the run would make it.
void setBackupHooks(const RunOptions& options, const std::string& baseDir, UserFileBackup& backup,
                    platform::HostFiles& files, EvaluationTables& tables) {
  if (!options.backup) return;
  if (options.mode != RunMode::dryRun) {
    tables.beforeChange = [&backup] { backup.keepCopy(); };
    tables.afterChange = [&backup] { backup.recordChange(); };
    return;
  }
  tables.beforeChange = [&files, &baseDir, foreseen = false]() mutable {
    if (foreseen) return;
    foreseen = true;
    services::checkMakeAnew(files, copyName(baseDir, kNewCopyPlace));
  };
}

// Every record of the user file evaluated in record order, counted in
// `summary`. A stop of the rules or a subscription names the record it met.
void evaluateRecords(std::int32_t count, const EvaluationTables& tables, NoticeLists& notices,
                     services::ReportPrinter& printer, services::FileService& files, RunSummary& summary) {
  UserRecord record;
  for (std::int64_t userNumber = 1; userNumber <= count; ++userNumber) {
    auto recordContext = [&] {
      services::StopContext context;
      context.doing = "evaluating record " + std::to_string(userNumber) + " of";
      files.describe(kUserFileChannel, context);
      return context;
    };
    const std::size_t changedBefore = changesIn(notices);
    try {
      Evaluation evaluation = services::withStopContext(recordContext, [&] {
        return evaluateUser(static_cast<std::int32_t>(userNumber), record, tables, notices, printer, files);
      });
      ++summary.recordsRead;
      if (evaluation != Evaluation::skipped) ++summary.evaluated;
      if (evaluation == Evaluation::writtenBack) ++summary.writtenBack;
    } catch (const services::FatalStop&) {
      countNotices(notices, summary);
      // The record the stop met has its report lines, not its write-back.
      summary.unwrittenChanges = static_cast<std::int64_t>(changesIn(notices) - changedBefore);
      summary.unwrittenRecord = userNumber;
      throw;
    }
  }
  countNotices(notices, summary);
}

// What the night looks at before anything changes: whether last night's
// notices went out, and a user file that must be there. True when the
// delivery mark of last night's batch is there (it goes with that batch at
// the erase, so that a batch of the same bytes tonight is not taken for
// delivered; a night that stops before keeps it).
bool lookBeforeAnyChange(const std::string& baseDir, const RunOptions& options, const RunPlatform& host,
                         RunSummary& summary) {
  BackupFiles names(host.files);
  const std::string userFile = baseDir + "work\\users.dat";
  if (options.requireUserFile && !names.exists(userFile)) {
    services::StopContext context;
    context.doing = "opening";
    context.dosName = names.fullNameOf(userFile);
    if (!host.files.hostPath(context.dosName, context.hostPath).ok()) context.hostPath.clear();
    context.reason = "the user file is missing, and --require-users keeps the night from making it empty";
    services::raiseFatal(services::ErrorNumber::fileNotFound, services::StopPlace::runUserFileRequired, context);
  }
  if (options.mode == RunMode::dryRun) return false;
  BatchDelivery last = lookAtDelivery(names, kNoticeBatchName, kDeliveryMarkName);
  summary.undeliveredErased = last.undelivered();
  return last.mark;
}

// What a night knows before its first record: the tables and the days.
struct NightPlan {
  std::string baseDir;
  DayNumber today = 0;
  std::vector<LevelRule> rules;
  std::vector<SubscriptionEntry> subscriptions;
  bool deliveryMark = false;  // last night's batch has its delivery mark
  std::unique_ptr<NightCheck> check;  // none in a dry run, or when it could not read its tables
};

// The report and the records, with the user file open; then the dry run's
// listing, or the night's messages.bat.
void walkUserFile(NightPlan& plan, const RunOptions& options, const RunPlatform& host,
                  services::ReportPrinter& printer, services::FileService& files, RunSummary& summary,
                  UserFileBackup& backup) {
  NoticeLists notices;
  std::int32_t count = recordCount(files);
  printBanner(printer, host.clock);
  SubscriptionIndex index(plan.subscriptions);
  EvaluationTables tables{plan.rules, index, plan.today, plan.today + 30};
  const RuleIndex ruleIndex(plan.rules);
  tables.ruleIndex = &ruleIndex;
  tables.tellWhy = options.tellWhy;
  setBackupHooks(options, plan.baseDir, backup, host.files, tables);
  NightCheck* check = plan.check.get();
  if (check != nullptr) {
    check->startUsers(!files.createdAtOpen(kUserFileChannel), files.lengthInBytes(kUserFileChannel));
    tables.seeRecord = [check](std::int32_t number, const UserRecord& record) { check->seeRecord(number, record); };
  }
  try {
    evaluateRecords(count, tables, notices, printer, files, summary);
  } catch (const services::FatalStop&) {
    countCheckWarnings(check, false, summary);
    throw;
  }
  countCheckWarnings(check, true, summary);
  if (options.mode == RunMode::dryRun) {
    closeUserFile(files);
    showNoticeBatch(notices, plan.baseDir, options.allBatchLines, printer);
    // The dry run met any run's hold at its own open of the user file.
    showFindings(checkConfiguration(plan.baseDir, plan.today, files, services::FileService::HoldLook::leftToTheRun),
                 printer);
    return;
  }
  backup.noteBatchStarted("messages.bat");
  if (plan.deliveryMark) BackupFiles(host.files).removeFile(kDeliveryMarkName);
  writeNoticeBatch(notices, plan.baseDir, files, host.commandProcessor, printer, host.environment);
  if (summary.undeliveredErased > 0) files.note(undeliveredErasedLine(summary.undeliveredErased));
  summary.batchLines = noticeLineCount(notices);
  summary.batchWritten = true;
  backup.finish("messages.bat");
}

// The nightly run or its dry run, phase by phase.
int runNight(const std::string& tail, const RunOptions& options, const RunPlatform& host,
             services::ReportPrinter& printer, services::FileService& files, RunSummary& summary, bool checkFirst,
             const std::function<void()>& beforeRelease) {
  const bool dryRun = options.mode == RunMode::dryRun;
  checkBeforeAnyChange(host);
  NightPlan plan;
  plan.baseDir = baseDirFromTail(tail);
  plan.deliveryMark = lookBeforeAnyChange(plan.baseDir, options, host, summary);
  plan.today = dayNumber(slashedDate(systemDateText(host.clock.now())));
  if (checkFirst && !dryRun) plan.check = startNightCheck(plan.baseDir, plan.today, files);
  plan.rules = loadLevelRules(files);
  plan.subscriptions = loadSubscriptions(files);

  openUserFile(files, plan.baseDir + "work\\users.dat");
  summary.userFileMade = files.createdAtOpen(kUserFileChannel);
  if (summary.userFileMade && dryRun) {
    services::StopContext where;
    files.describe(kUserFileChannel, where);
    files.note("the user file " + where.dosName + (where.hostPath.empty() ? "" : " (" + where.hostPath + ")") +
               " is missing: the night would make it empty, with no users (0 records)");
  }
  std::string runTime;
  if (options.backup) {
    platform::LocalTime now = host.clock.now();
    runTime = systemDateText(now) + " " + systemTimeText(now);
  }
  UserFileBackup backup(files, host.files, plan.baseDir, runTime);
  try {
    walkUserFile(plan, options, host, printer, files, summary, backup);
  } catch (...) {
    backup.afterStop();
    throw;
  }
  // A dry run that would make the user file says so with its status.
  if (dryRun) return summary.userFileMade ? 1 : 0;
  if (beforeRelease) beforeRelease();
  closeUserFile(files);
  return 0;
}

int runMode(const std::string& tail, const RunOptions& options, const RunPlatform& host,
            services::ReportPrinter& printer, services::FileService& files, RunSummary* summary,
            const std::function<void()>& beforeRelease) {
  switch (options.mode) {
    case RunMode::check:
      return runConfigurationCheck(tail, host.clock, printer, files);
    case RunMode::undo:
    case RunMode::undoDryRun:
      runUndo(tail, options.mode, host, printer, files);
      return 0;
    case RunMode::run:
    case RunMode::dryRun:
      break;
  }
  RunSummary unused;
  return runNight(tail, options, host, printer, files, summary != nullptr ? *summary : unused, summary != nullptr,
                  beforeRelease);
}

}  // namespace

int runMaintenance(const std::string& tail, const RunOptions& options, const RunPlatform& host,
                   services::ReportPrinter& printer, services::FileService& files, RunSummary* summary,
                   const std::function<void()>& beforeRelease) {
  try {
    int status = runMode(tail, options, host, printer, files, summary, beforeRelease);
    files.closeAll();
    return status;
  } catch (const std::bad_alloc&) {
    services::raiseFatal(services::ErrorNumber::outOfMemory, services::StopPlace::runOutOfMemory);
  }
}

}  // namespace maintenance
