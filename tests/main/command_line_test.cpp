// command_line_test.cpp: parseCommandLine as a table: what each command
// line asks for (the action, the mode and its options, the log, the command
// tail), and why each refused one is not understood.
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using maintenance::RunMode;
using program::CommandLine;

// The program's arguments: its own name, then `options`.
std::vector<std::string> withName(const std::vector<std::string>& options) {
  // The parser leaves element 0 out of what it reads: {"gondamir", "C:\BBS"} gives the tail
  // C:\BBS. The name must therefore stand first, or a row's own first argument would be skipped in
  // its place.
  std::vector<std::string> arguments{"gondamir"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

// Joins the arguments with single spaces to label a failing row. The boundaries are lost: "C:\MY",
// "BBS" reads like one argument with a space in it, and the empty file name after --log shows only
// as two spaces in a row.
std::string shown(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  return line;
}

// Each row must be accepted, and all its fields are compared, so a row also pins what stays at its
// default. The help rows show this: --dry-run followed by -h expects RunMode::run and an empty
// tail, not the dry run asked for before it.
TEST(ProgramCommandLine, EachCommandLineAsksForItsMode) {
  struct Row {
    std::vector<std::string> arguments;  // after the program's name
    CommandLine::Action action;
    // --undo and --dry-run combine into undoDryRun in either order; with any other action the mode
    // stays run.
    RunMode mode;
    bool backup;
    bool all;
    // The word after --log is taken as it stands, even when it looks like an option: --log --x
    // gives the path --x.
    std::string logPath;
    // The words from HOMEDIR on, joined by one space: C:\MY and BBS give "C:\MY BBS". No HOMEDIR
    // at all is still a run, with an empty tail.
    std::string tail;
  } rows[] = {
      {{"C:\\BBS"}, CommandLine::Action::run, RunMode::run, false, false, "", "C:\\BBS"},
      {{}, CommandLine::Action::run, RunMode::run, false, false, "", ""},
      {{"C:\\MY", "BBS"}, CommandLine::Action::run, RunMode::run, false, false, "", "C:\\MY BBS"},
      {{"--dry-run", "C:\\BBS"}, CommandLine::Action::run, RunMode::dryRun, false, false, "", "C:\\BBS"},
      {{"--dry-run", "--all", "C:\\BBS"}, CommandLine::Action::run, RunMode::dryRun, false, true, "", "C:\\BBS"},
      {{"--all", "--dry-run", "--backup", "C:\\BBS"},
       CommandLine::Action::run,
       RunMode::dryRun,
       true,
       true,
       "",
       "C:\\BBS"},
      {{"--check", "C:\\BBS"}, CommandLine::Action::run, RunMode::check, false, false, "", "C:\\BBS"},
      {{"--backup", "C:\\BBS"}, CommandLine::Action::run, RunMode::run, true, false, "", "C:\\BBS"},
      {{"--undo", "C:\\BBS"}, CommandLine::Action::run, RunMode::undo, false, false, "", "C:\\BBS"},
      {{"--undo", "--dry-run", "C:\\BBS"}, CommandLine::Action::run, RunMode::undoDryRun, false, false, "", "C:\\BBS"},
      {{"--dry-run", "--undo", "C:\\BBS"}, CommandLine::Action::run, RunMode::undoDryRun, false, false, "", "C:\\BBS"},
      {{"--log", "night.log", "C:\\BBS"}, CommandLine::Action::run, RunMode::run, false, false, "night.log", "C:\\BBS"},
      {{"--backup", "--log", "--x", "C:\\BBS"}, CommandLine::Action::run, RunMode::run, true, false, "--x", "C:\\BBS"},
      {{"--help"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"-h"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"-?"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"/?"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"--dry-run", "-h"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"--version"}, CommandLine::Action::version, RunMode::run, false, false, "", ""},
      {{"--version", "--help"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      {{"--help", "--version"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
      // --help goes before the judging of combinations.
      {{"--check", "--undo", "--help"}, CommandLine::Action::help, RunMode::run, false, false, "", ""},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> arguments = withName(row.arguments);
    SCOPED_TRACE(shown(arguments));
    CommandLine line = program::parseCommandLine(arguments);
    // An empty error is what marks a command line as understood.
    EXPECT_EQ("", line.error);
    EXPECT_EQ(row.action, line.action);
    EXPECT_EQ(row.mode, line.options.mode);
    EXPECT_EQ(row.backup, line.options.backup);
    EXPECT_EQ(row.all, line.options.allBatchLines);
    EXPECT_EQ(row.logPath, line.logPath);
    EXPECT_EQ(row.tail, line.tail);
  }
}

// Only the error is compared here, so nothing is promised about the other fields of a refused
// line. When several rules are broken, the row fixes which one is named: --dry-run --undo --check
// blames --dry-run, not --undo.
TEST(ProgramCommandLine, ARefusedCommandLineSaysWhy) {
  struct Row {
    std::vector<std::string> arguments;  // after the program's name
    // The bare reason, compared whole: runProgram's output puts "gondamir: " before it and a blank
    // line and the usage after it.
    std::string error;
  } rows[] = {
      {{"--dryrun", "C:\\BBS"}, "unknown option --dryrun"},
      {{"--", "C:\\BBS"}, "unknown option --"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"C:\\BBS", "--dry-run"}, "option --dry-run after HOMEDIR (options come first)"},
      {{"C:\\BBS", "-h"}, "option -h after HOMEDIR (options come first)"},
      {{"C:\\BBS", "/?"}, "option /? after HOMEDIR (options come first)"},
      {{"--dry-run", "--check", "C:\\BBS"}, "--check does not go with --dry-run"},
      {{"--check", "--undo", "C:\\BBS"}, "--check does not go with --undo"},
      {{"--dry-run", "--undo", "--check", "C:\\BBS"}, "--check does not go with --dry-run"},
      {{"--check", "--backup", "C:\\BBS"}, "--backup does not go with --check"},
      {{"--undo", "--backup", "C:\\BBS"}, "--backup does not go with --undo"},
      {{"--dry-run", "--undo", "--all", "C:\\BBS"}, "--all does not go with --undo"},
      {{"--all", "C:\\BBS"}, "--all goes with --dry-run only"},
      {{"--log"}, "--log needs the log's file name"},
      {{"--log", "", "C:\\BBS"}, "--log needs the log's file name"},
      {{"--dry-run", "--log", "x.log", "C:\\BBS"}, "--log goes with the nightly run and the undo only"},
      {{"--check", "--log", "x.log", "C:\\BBS"}, "--log goes with the nightly run and the undo only"},
      {{"--undo", "--dry-run", "--log", "x.log", "C:\\BBS"}, "--log goes with the nightly run and the undo only"},
      // A refused option goes before the help it comes ahead of.
      {{"--frobnicate", "--help"}, "unknown option --frobnicate"},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> arguments = withName(row.arguments);
    SCOPED_TRACE(shown(arguments));
    EXPECT_EQ(row.error, program::parseCommandLine(arguments).error);
  }
}

// The usage names every option on a line of its own, and the exit statuses.
TEST(ProgramCommandLine, TheUsageNamesEveryOption) {
  const std::string usage = program::usageText();
  EXPECT_EQ(0u, usage.find("Usage: gondamir "));
  // This list is kept by hand: an option added to the parser goes unnoticed here until it is added
  // too.
  for (const char* option : {"--dry-run", "--all", "--check", "--backup", "--undo", "--log", "--help", "--version"}) {
    // The line break and two spaces before the name, and the space after it, demand an entry of
    // its own; a mention in running text or a longer name with the same start does not count.
    EXPECT_NE(std::string::npos, usage.find(std::string("\n  ") + option + " ")) << option;
  }
  // The searched text spans a line break, so wrapping the usage differently fails this test even
  // with the words unchanged.
  EXPECT_NE(std::string::npos, usage.find("; 1 when --check finds\nwarnings; 2 for a command line")) << usage;
}

}  // namespace
