// command_line.cpp: the options, their combinations and the usage text.
#include "main/command_line.h"

#include <string>

namespace program {
namespace {

// Turns the argument list into a CommandLine in two steps: options are noted one by one, and their
// combination is judged only after the whole list is read, so their order does not decide what is
// refused. takeOption keeps the mode switches in GivenOptions and writes the rest straight into
// the CommandLine; refusedCombination and modeOf then read both. A failure travels as text in
// `error`, which runProgram tests before the action, so the other fields count only while it is
// empty. The usage text is separate from the parsing, so a new option needs a change in both.
constexpr const char* kUsage =
    "Usage: gondamir [--dry-run [--all] | --check | --undo [--dry-run]] [--backup] [--require-users]\n"
    "                [--log FILE] HOMEDIR\n"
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
    "  --require-users  stop with \"File not found\" when the user file is\n"
    "             missing, instead of making it empty (a new board's first night)\n"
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

// The short forms of --help that sysops type from habit; none of them is
// ever a home directory.
bool isHelpWord(const std::string& argument) { return argument == "-h" || argument == "-?" || argument == "/?"; }

// rfind with position 0 can match only at the start, so this is a prefix test. A bare "--" counts
// as an option and ends up refused as unknown, while "-x" or "/BBS" does not and would start
// HOMEDIR.
bool isOption(const std::string& argument) { return argument.rfind("--", 0) == 0 || isHelpWord(argument); }

// The options as they were given, before their combinations are judged.
struct GivenOptions {
  bool dryRun = false;
  bool all = false;
  bool check = false;
  bool undo = false;
};

// Takes the option at `i` (and --log's file name after it); false when it
// is not understood, with `line.error` saying why.
bool takeOption(const std::vector<std::string>& arguments, std::size_t& i, GivenOptions& given, CommandLine& line) {
  const std::string& option = arguments[i];
  if (option == "--help" || isHelpWord(option)) {
    line.action = CommandLine::Action::help;
  } else if (option == "--version") {
    // Help already asked for is kept, so "--help --version" and "--version --help" both end as
    // help.
    if (line.action != CommandLine::Action::help) line.action = CommandLine::Action::version;
  } else if (option == "--dry-run") {
    given.dryRun = true;
  } else if (option == "--all") {
    given.all = true;
  } else if (option == "--check") {
    given.check = true;
  } else if (option == "--undo") {
    given.undo = true;
  } else if (option == "--backup") {
    line.options.backup = true;
  } else if (option == "--require-users") {
    line.options.requireUserFile = true;
  } else if (option == "--log") {
    // An empty name is refused because an empty logPath means no log at all. Any other next
    // argument is taken as the name, even one that starts with "--".
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      line.error = "--log needs the log's file name";
      return false;
    }
    // Leaves `i` on the file name, so the caller's own ++i steps past it. A repeated --log
    // replaces the earlier name.
    line.logPath = arguments[++i];
  } else {
    line.error = "unknown option " + option;
    return false;
  }
  return true;
}

// Why the options do not go together; empty when they do. --undo --dry-run
// is the undo's dry run: one mode, as the others are.
std::string refusedCombination(const GivenOptions& given, const CommandLine& line) {
  const bool backup = line.options.backup;
  if (given.check && (given.dryRun || given.undo)) {
    return std::string("--check does not go with ") + (given.dryRun ? "--dry-run" : "--undo");
  }
  if ((given.check || given.undo) && backup) {
    return std::string("--backup does not go with ") + (given.check ? "--check" : "--undo");
  }
  if ((given.check || given.undo) && line.options.requireUserFile) {
    return std::string("--require-users does not go with ") + (given.check ? "--check" : "--undo");
  }
  // With --undo --dry-run --all the dry run is given, yet --all is still refused, and the message
  // names --undo.
  if (given.all && (!given.dryRun || given.undo)) {
    return given.undo ? "--all does not go with --undo" : "--all goes with --dry-run only";
  }
  // Testing given.dryRun also catches the undo's dry run, leaving only the plain run and the plain
  // undo.
  if (!line.logPath.empty() && (given.dryRun || given.check)) {
    return "--log goes with the nightly run and the undo only";
  }
  return std::string();
}

// A refused combination still gets a mode here, the check winning over the undo; it is harmless
// because `error` is set by then.
maintenance::RunMode modeOf(const GivenOptions& given) {
  if (given.check) return maintenance::RunMode::check;
  if (given.undo) return given.dryRun ? maintenance::RunMode::undoDryRun : maintenance::RunMode::undo;
  return given.dryRun ? maintenance::RunMode::dryRun : maintenance::RunMode::run;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  GivenOptions given;
  std::size_t i = 1;
  for (; i < arguments.size() && isOption(arguments[i]); ++i) {
    if (!takeOption(arguments, i, given, line)) return line;
  }
  // The tail starts at the first non-option: for gondamir --backup C:\MY BBS, `i` is 2 and the
  // tail becomes "C:\MY BBS". Without a HOMEDIR the tail stays empty and no error is set here.
  for (std::size_t j = i; j < arguments.size(); ++j) {
    if (isOption(arguments[j])) {
      line.error = "option " + arguments[j] + " after HOMEDIR (options come first)";
      return line;
    }
    if (j > i) line.tail.push_back(' ');
    line.tail += arguments[j];
  }
  // Help and version leave before the combinations are judged, so "--check --undo --help" still
  // shows the help; an unknown option has already been refused above.
  if (line.action != CommandLine::Action::run) return line;
  line.error = refusedCombination(given, line);
  line.options.mode = modeOf(given);
  line.options.allBatchLines = given.all;
  return line;
}

const char* usageText() { return kUsage; }

}  // namespace program
