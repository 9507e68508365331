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
#include "platform/log_file.h"
#include "platform/look_only_host_files.h"
#include "platform/process.h"
#include "maintenance/config_check.h"
#include "maintenance/night_log.h"
#include "maintenance/run.h"
#include "maintenance/run_texts.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/report_printer.h"
#include "services/screen.h"

namespace {

constexpr const char* kUsage =
    "Usage: gondamir [--dry-run [--all] | --check | --undo [--dry-run]] [--backup] [--log FILE] HOMEDIR\n"
    "       gondamir --help | -h | -? | /? | --version\n"
    "\n"
    "The nightly maintenance run of a board's user file. HOMEDIR is the board's\n"
    "home directory as DOS names it (C:\\BBS; quote it in a POSIX shell, or\n"
    "write C:/BBS). Options come before HOMEDIR.\n"
    "\n"
    "Reads    levels.cfg and subscrip.cfg in the current directory\n"
    "Updates  HOMEDIR\\work\\users.dat in place (created empty when missing)\n"
    "Writes   messages.bat in the current directory (after \"erase messages.bat\")\n"
    "Prints   the report of every level change on standard output\n"
    "\n"
    "Options:\n"
    "  --dry-run  print the report the run would print, then the lines\n"
    "             messages.bat would hold; change, create and start nothing\n"
    "  --all      with --dry-run: every line of messages.bat, however many\n"
    "  --check    list what in levels.cfg, subscrip.cfg and the user file\n"
    "             looks unintended; change nothing\n"
    "  --backup   keep a copy of the user file in HOMEDIR\\work before the run\n"
    "             changes it\n"
    "  --undo     put the newest copy kept by --backup back in place; with\n"
    "             --dry-run, show what it would put back and change nothing\n"
    "  --log FILE append a record of the night for people to the host file\n"
    "             FILE: the report in UTF-8, what the night did, how it ended\n"
    "  --help     this text (also -h, -? and /?)\n"
    "  --version  the program's version\n"
    "\n"
    "Drives   GONDAMIR_DRIVE_X=FOLDER maps drive X: onto a host folder;\n"
    "         without any, C: is the host root / (on Windows the drives\n"
    "         are Windows' own).\n"
    "COMSPEC  the command processor that runs the erase; by default the\n"
    "         gondamir-command installed beside gondamir.\n"
    "\n"
    "Exit status: 0 after a normal end, otherwise the number of the error\n"
    "that stopped the run (53 for \"File not found\"); 1 when --check finds\n"
    "warnings; 2 for a command line that is not understood.\n";

// What the command line asks for.
struct CommandLine {
  enum class Action { run, help, version };
  Action action = Action::run;
  maintenance::RunOptions options;
  bool check = false;
  bool undo = false;
  std::string logPath;  // --log FILE: the host path of the night's log; empty without
  std::string tail;   // the arguments after the options, joined by single blanks
  std::string error;  // why the command line is not understood; empty when it is
};

// The short forms of --help that sysops type from habit; none of them is
// ever a home directory.
bool isHelpWord(const char* argument) {
  return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "-?") == 0 || std::strcmp(argument, "/?") == 0;
}

bool isOption(const char* argument) { return std::strncmp(argument, "--", 2) == 0 || isHelpWord(argument); }

// Options come first; the first argument that is no option starts HOMEDIR,
// and every argument from there on is part of the command tail. An argument
// starting with "--" that is no option, or one after HOMEDIR, is refused, so
// that a mistyped option never becomes part of a home directory.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool dryRun = false;
  bool all = false;
  int i = 1;
  for (; i < argc && isOption(argv[i]); ++i) {
    std::string option = argv[i];
    if (option == "--help" || isHelpWord(argv[i])) {
      line.action = CommandLine::Action::help;
    } else if (option == "--version") {
      if (line.action != CommandLine::Action::help) line.action = CommandLine::Action::version;
    } else if (option == "--dry-run") {
      dryRun = true;
    } else if (option == "--all") {
      all = true;
    } else if (option == "--check") {
      line.check = true;
    } else if (option == "--undo") {
      line.undo = true;
    } else if (option == "--backup") {
      line.options.backup = true;
    } else if (option == "--log") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        line.error = "--log needs the log's file name";
        return line;
      }
      line.logPath = argv[++i];
    } else {
      line.error = "unknown option " + option;
      return line;
    }
  }
  for (int j = i; j < argc; ++j) {
    if (isOption(argv[j])) {
      line.error = std::string("option ") + argv[j] + " after HOMEDIR (options come first)";
      return line;
    }
    if (j > i) line.tail.push_back(' ');
    line.tail += argv[j];
  }
  if (line.action != CommandLine::Action::run) return line;
  // --undo --dry-run is the undo's dry run: one mode, as the others are.
  if (line.check && (dryRun || line.undo)) {
    line.error = std::string("--check does not go with ") + (dryRun ? "--dry-run" : "--undo");
  } else if ((line.check || line.undo) && line.options.backup) {
    line.error = std::string("--backup does not go with ") + (line.check ? "--check" : "--undo");
  } else if (all && (!dryRun || line.undo)) {
    line.error = line.undo ? "--all does not go with --undo" : "--all goes with --dry-run only";
  } else if (!line.logPath.empty() && (dryRun || line.check || line.undo)) {
    line.error = "--log goes with the nightly run only";
  }
  if (dryRun) line.options.mode = maintenance::RunMode::dryRun;
  if (line.undo) line.options.mode = dryRun ? maintenance::RunMode::undoDryRun : maintenance::RunMode::undo;
  line.options.allBatchLines = all;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareProcess();
  std::vector<std::string> arguments = platform::programArguments(argc, argv);
  std::vector<char*> argumentTexts;
  for (std::string& argument : arguments) argumentTexts.push_back(argument.data());
  argumentTexts.push_back(nullptr);
  CommandLine line = parseCommandLine(static_cast<int>(arguments.size()), argumentTexts.data());
  if (!line.error.empty()) {
    std::fprintf(stderr, "gondamir: %s\n\n", line.error.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (line.action == CommandLine::Action::help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.action == CommandLine::Action::version) {
    std::printf("gondamir %s\n", GONDAMIR_VERSION);
    return 0;
  }

  std::unique_ptr<platform::Console> console = platform::createHostConsole();
  std::unique_ptr<platform::Clock> clock = platform::createHostClock();
  std::vector<std::string> environment = platform::programEnvironment(argc > 0 ? argv[0] : nullptr);
  std::unique_ptr<platform::HostFiles> files = platform::createHostFiles(environment);
  std::unique_ptr<platform::CommandProcessor> commandProcessor = platform::createHostCommandProcessor(*files);
  // A dry run works on host files that only look.
  const bool looksOnly = line.options.mode == maintenance::RunMode::dryRun ||
                         line.options.mode == maintenance::RunMode::undoDryRun;
  std::unique_ptr<platform::HostFiles> lookOnly;
  if (looksOnly) lookOnly = platform::createLookOnlyHostFiles(*files);
  platform::HostFiles& runFiles = looksOnly ? *lookOnly : *files;
  maintenance::RunPlatform host{*console, *clock, runFiles, *commandProcessor, environment};

  services::FatalHandler fatal(*console);
  std::unique_ptr<services::CharacterOutput> output =
      console->isOutputTerminal() ? services::createScreenOutput(*console) : services::createStreamOutput(*console);
  // With a log, the report also goes into the night's record.
  std::unique_ptr<maintenance::ReportCopy> reportCopy;
  if (!line.logPath.empty()) reportCopy = std::make_unique<maintenance::ReportCopy>(*output);
  services::ReportPrinter printer(reportCopy ? static_cast<services::CharacterOutput&>(*reportCopy) : *output);
  services::FileService fileService(runFiles, fatal,
                                    looksOnly ? services::CreationNotes::unsaid : services::CreationNotes::said);
  maintenance::RunSummary summary;
  std::unique_ptr<platform::LogFile> log;
  std::string logHeading;
  platform::FileResult logResult = platform::FileResult::ok;
  std::string logReason;
  // The night's record goes out in one write, while the user file is still
  // held when the run got that far.
  auto writeLog = [&](const services::FatalStop* stop) {
    if (!log) return;
    std::string record = logHeading + reportCopy->lines() + maintenance::nightLogClosing(summary, stop);
    logResult = log->append(record, logReason);
  };
  int status = 0;
  try {
    // A drive variable that names no folder would point the run at another
    // board, or at none: nothing is read or changed.
    fileService.checkMappedDrives();
    if (line.check) {
      status = maintenance::runConfigurationCheck(line.tail, *clock, printer, fileService);
    } else {
      if (!line.logPath.empty()) {
        logHeading = maintenance::nightLogHeading(clock->now(), std::vector<std::string>(argv, argv + argc));
        log = maintenance::openNightLog(line.logPath, maintenance::baseDirFromTail(line.tail), *files);
      }
      maintenance::runMaintenance(line.tail, line.options, host, printer, fileService, &summary,
                                  [&] { writeLog(nullptr); });
    }
  } catch (const services::FatalStop& caught) {
    // The context the layers gave is taken once, for the log and the stop.
    services::FatalStop stop = caught;
    services::completeStopContext(stop);
    writeLog(&stop);
    status = fatal.stop(stop);
  }
  output->flush();
  // A stop has its one line on standard error already; a normal end names
  // what only the check would have told.
  if (status == 0 && summary.checkWarnings > 0) fatal.note(maintenance::checkWarningsLine(summary.checkWarnings));
  if (logResult != platform::FileResult::ok) {
    fatal.note("writing the log " + line.logPath + ": " + logReason);
    if (status == 0) status = static_cast<int>(logResult == platform::FileResult::noSpace
                                                   ? services::ErrorNumber::diskFull
                                                   : services::ErrorNumber::pathFileAccessError);
  }
  fatal.writeHeldNotes();
  console->flush();
  platform::exitProcess(status);
}
