// run.h: one whole maintenance run, phase by phase, from the command
// processor check to messages.bat, in each of the program's modes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
struct Clock;
struct CommandProcessor;
struct Console;
struct HostFiles;
}  // namespace platform

namespace services {
class FileService;
class ReportPrinter;
}  // namespace services

namespace maintenance {

// What the command line asked of the run (the options before HOMEDIR).
enum class RunMode {
  run,         // the nightly run: records written back, messages.bat rewritten
  dryRun,      // the same report, nothing written, created or started
  undo,        // the newest copy kept by a run with `backup` put back (backup.h)
  undoDryRun,  // the undo's own lines, on host files that only look
  check,       // the configuration check's findings (config_check.h); nothing changed
};

struct RunOptions {
  RunMode mode = RunMode::run;
  // Keep a copy of the user file in HOMEDIR\work before its first record
  // changes.
  bool backup = false;
  // A dry run lists every line messages.bat would hold, not only the first
  // kDryRunBatchLines.
  bool allBatchLines = false;
  // A missing user file stops the night and its dry run with "File not
  // found" before anything is made, instead of being made empty.
  bool requireUserFile = false;
  // Given, after each change's report line, the line that says why (the
  // rule's or the subscription's line): the night's log. None without a
  // log, and then no such text is made.
  std::function<void(const std::string&)> tellWhy = nullptr;
};

// What a run did, counted as it goes, for the night's log and the line that
// names the check's warnings. After a stop it holds what was done up to it.
struct RunSummary {
  std::int64_t recordsRead = 0;   // records of the user file walked through
  std::int64_t evaluated = 0;     // of those, not passed over by a skip flag
  std::int64_t writtenBack = 0;   // changed and written back
  std::int64_t raised = 0;        // report lines of each kind; `warned` counts
  std::int64_t lowered = 0;       // the expire notices, which have none
  std::int64_t paid = 0;
  std::int64_t expired = 0;
  std::int64_t warned = 0;
  // After a stop among the records: the changes of the record it met
  // (report lines counted above) that were not written back, and its number.
  std::int64_t unwrittenChanges = 0;
  std::int64_t unwrittenRecord = 0;
  std::int64_t batchLines = 0;    // lines written to messages.bat
  bool batchWritten = false;      // messages.bat was written whole
  // Lines of the messages.bat before this night's that its erase took while
  // their notices had not gone out (no delivery mark of that batch, or lines
  // that failed at its delivery).
  std::int64_t undeliveredErased = 0;
  // The configuration check's warnings (the nightly run only), on the
  // tables as the run is about to read them and on the records as the run
  // reads them; -1 when the check was not made or could not read its
  // tables (the run then meets that on its own), or when the night stopped
  // before its first record.
  int checkWarnings = -1;
  // The user file was missing, and the night made it empty (a dry run:
  // would make it).
  bool userFileMade = false;
  // When the night stopped among the records: how many the check saw (its
  // warnings are on those; the rest was not checked). -1 otherwise.
  std::int64_t checkedRecords = -1;
};

// How many lines of messages.bat a dry run lists unless asked for all.
constexpr std::int64_t kDryRunBatchLines = 300;

// The host pieces a run works with. The file service sits on `files`; the
// printer on `console`.
struct RunPlatform {
  platform::Console& console;
  platform::Clock& clock;
  platform::HostFiles& files;
  platform::CommandProcessor& commandProcessor;
  const std::vector<std::string>& environment;
};

// The run in `options.mode` on the home directory of `tail` (the command
// tail after the options). The nightly run: the command processor check,
// both tables, the banner, every record evaluated (and written back when it
// changes), then the erase and messages.bat; every channel is closed at the
// end. A failure in any phase ends it by throwing services::FatalStop (lack
// of memory as "Out of memory"), for the caller's one catch.
//
// A dry run goes the same way on host files that only look (the caller
// gives platform::createLookOnlyHostFiles as `host.files` and builds `files`
// on them): the same report and the same stops up to the erase, but nothing
// is written or created and the command processor is not started. In place
// of the erase it prints how many lines messages.bat would hold, and the
// lines.
//
// The undo and its dry run put back the newest copy kept by `backup`
// (backup.h), or show what it would put back. The check prints its findings
// and changes nothing.
//
// `summary`, when given, is filled in as the run goes; the nightly run then
// also counts the configuration check's warnings first. `beforeRelease`,
// when given, is called at a normal end while the user file is still held.
// Returns the exit status of a normal end: 0, or 1 when the check found
// warnings.
int runMaintenance(const std::string& tail, const RunOptions& options, const RunPlatform& host,
                   services::ReportPrinter& printer, services::FileService& files, RunSummary* summary = nullptr,
                   const std::function<void()>& beforeRelease = nullptr);

}  // namespace maintenance
