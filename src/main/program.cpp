// program.cpp: the modes dispatched, and the order of a stop's steps and of
// a normal end's.
#include "main/program.h"

#include <memory>

#include "main/command_line.h"
#include "maintenance/night_log.h"
#include "maintenance/run_texts.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/log_file.h"
#include "platform/look_only_host_files.h"
#include "platform/settings.h"
#include "services/error_number.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/name_checks.h"
#include "services/report_printer.h"
#include "services/screen.h"

namespace program {
namespace {

// The texts that need no run: written and flushed, with their status.
int writeText(std::FILE* stream, const std::string& text, int status) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
  return status;
}

// A dry run, of the night or of the undo, works on host files that only look.
bool looksOnly(const CommandLine& line) {
  return line.options.mode == maintenance::RunMode::dryRun || line.options.mode == maintenance::RunMode::undoDryRun;
}

// One run of a mode, with what it works with: the report's output and
// printer, the file service, the night's log and its summary.
class ProgramRun {
 public:
  ProgramRun(const CommandLine& line, const std::vector<std::string>& arguments, const ProgramHost& host)
      : line_(line),
        arguments_(arguments),
        host_(host),
        fatal_(host.console),
        output_(host.console.isOutputTerminal() ? services::createScreenOutput(host.console)
                                                : services::createStreamOutput(host.console)),
        // With a log, the report also goes into the night's record.
        reportCopy_(line.logPath.empty() ? nullptr : std::make_unique<maintenance::ReportCopy>(*output_)),
        printer_(reportCopy_ ? static_cast<services::CharacterOutput&>(*reportCopy_) : *output_),
        lookOnly_(looksOnly(line) ? platform::createLookOnlyHostFiles(host.files) : nullptr),
        runHost_{host.console, host.clock, lookOnly_ ? *lookOnly_ : host.files, host.commandProcessor,
                 host.environment},
        // What a run that only looks would create it has not made: no note.
        files_(runHost_.files, fatal_,
               looksOnly(line) ? services::CreationNotes::unsaid : services::CreationNotes::said) {}

  int run() {
    int status = 0;
    try {
      status = runMode();
    } catch (const services::FatalStop& caught) {
      status = stop(caught);
    }
    return end(status);
  }

 private:
  int runMode() {
    // A drive variable that names no folder would point the run at another
    // board, or at none: nothing is read or changed.
    services::checkMappedDrives(runHost_.files);
    // Which folders the drives stand for, said once: in the night's record
    // when there is one; on standard error by every mode but the night
    // itself, whose normal end stays silent there (cron mails every line).
    std::string drives = maintenance::mappedDrivesText(runHost_.files.mappedDrives());
    if (line_.logPath.empty() && !drives.empty() && line_.options.mode != maintenance::RunMode::run) {
      fatal_.note("drives: " + drives);
    }
    if (!line_.logPath.empty()) {
      logHeading_ = maintenance::nightLogHeading(host_.clock.now(), arguments_);
      if (!drives.empty()) logHeading_ += "Drives: " + maintenance::printableUtf8(drives) + "\n";
      log_ = maintenance::openNightLog(line_.logPath, maintenance::baseDirFromTail(line_.tail), host_.files);
    }
    maintenance::RunOptions options = line_.options;
    // The log tells why each change of the report was made, below its line.
    if (reportCopy_) options.tellWhy = [this](const std::string& why) { reportCopy_->keepLine(why); };
    int status = maintenance::runMaintenance(line_.tail, options, runHost_, printer_, files_, &summary_,
                                             [this] { writeLog(nullptr); });
    // The undo's record: what it put back, and what became of messages.bat.
    if (line_.options.mode == maintenance::RunMode::undo) writeLog(nullptr);
    return status;
  }

  // The night's record goes out in one write, while the user file is still
  // held when the run got that far.
  void writeLog(const services::FatalStop* stop) {
    if (!log_) return;
    std::string closing = line_.options.mode == maintenance::RunMode::undo
                              ? maintenance::undoLogClosing(stop)
                              : maintenance::nightLogClosing(summary_, stop);
    std::string record = logHeading_ + reportCopy_->lines() + closing;
    logResult_ = log_->append(record, logReason_);
  }

  // A stop's steps, in their order. Returns the exit status.
  // The stop comes with the whole context its raiser and the layers it
  // passed gave it.
  int stop(const services::FatalStop& stop) {
    // 1. The night's record, while what the run holds is still held.
    writeLog(&stop);
    // 2. The report line on standard output, after whatever was printed.
    fatal_.writeReport(stop);
    // 3. Every channel closed: the user file is let go.
    files_.closeAll();
    // 4. The key prompt, when both standard handles are the console.
    fatal_.promptForKey();
    // 5. Standard error's lines come after the screen is done with: the
    //    notes held back, then the stop's diagnostic line.
    fatal_.writeHeldNotes();
    fatal_.writeDiagnostic(stop);
    return services::exitStatusOf(stop);
  }

  // What every run ends with, stopped or not. Returns the exit status.
  int end(int status) {
    output_->flush();
    // A stop has its one line on standard error already; a normal end names
    // what only the check would have told.
    if (status == 0 && summary_.checkWarnings > 0) fatal_.note(maintenance::checkWarningsLine(summary_.checkWarnings));
    if (logResult_ != platform::FileResult::ok) {
      fatal_.note("writing the log " + line_.logPath + ": " + logReason_);
      if (status == 0) {
        status = static_cast<int>(logResult_ == platform::FileResult::noSpace
                                      ? services::ErrorNumber::diskFull
                                      : services::ErrorNumber::pathFileAccessError);
      }
    }
    fatal_.writeHeldNotes();
    host_.console.flush();
    return status;
  }

  const CommandLine& line_;
  const std::vector<std::string>& arguments_;
  const ProgramHost& host_;
  services::FatalHandler fatal_;
  std::unique_ptr<services::CharacterOutput> output_;
  std::unique_ptr<maintenance::ReportCopy> reportCopy_;
  services::ReportPrinter printer_;
  std::unique_ptr<platform::HostFiles> lookOnly_;
  // The host pieces the mode runs on: the host's own, with the look-only
  // files in a dry run.
  maintenance::RunPlatform runHost_;
  services::FileService files_;
  maintenance::RunSummary summary_;
  std::unique_ptr<platform::LogFile> log_;
  std::string logHeading_;
  platform::FileResult logResult_ = platform::FileResult::ok;
  std::string logReason_;
};

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const ProgramHost& host) {
  CommandLine line = parseCommandLine(arguments);
  if (!line.error.empty()) {
    return writeText(host.textErrors, "gondamir: " + line.error + "\n\n" + usageText(), 2);
  }
  switch (line.action) {
    case CommandLine::Action::help:
      return writeText(host.textOutput, usageText(), 0);
    case CommandLine::Action::version:
      return writeText(host.textOutput, std::string("gondamir ") + GONDAMIR_VERSION + "\n", 0);
    case CommandLine::Action::run:
      break;
  }
  // A mistyped setting would leave the run on a drive the sysop meant to
  // map elsewhere: nothing is read or written.
  std::string unknown = platform::unknownSettingLine(host.environment, platform::environmentNamesIgnoreCase());
  if (!unknown.empty()) return writeText(host.textErrors, std::string(services::kProgramName) + ": " + unknown + "\n", 2);
  return ProgramRun(line, arguments, host).run();
}

}  // namespace program
