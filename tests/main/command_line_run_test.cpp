// command_line_run_test.cpp: the built gondamir's command line on a real
// scratch board: --help and --version, the short forms of help, and the
// command lines that are not understood, which give the usage and exit
// status 2 and change nothing, not even messages.bat.
#include <gtest/gtest.h>

#include "run/tree_snapshot.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

using testing_support::snapshotOf;
using testing_support::TreeSnapshot;

// A board on drive C: whose one user a run would raise, with last night's
// messages.bat; gondamir runs in C:\BBS\MAINT under a frozen clock.
class CommandLineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.write("bbs/maint/MESSAGES.BAT", "old\r\n");
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", testing_support::users("1 name=\"RAISE\" level=10\n"));
  }

  RunResult run(std::vector<std::string> arguments) {
    ProgramRun program;
    program.program = testing_support::builtProgram("gondamir");
    program.arguments = std::move(arguments);
    program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    program.workingDirectory = tree.path("bbs/maint");
    program.fakeTime = "1996-03-15 21:07:42";
    program.captureErrors = true;
    return testing_support::runProgram(program);
  }

  ScratchTree tree;
};

// --help on standard output names every option on a line of its own; the
// short forms habit types are the same usage, never a home directory; and
// --version names the program.
TEST_F(CommandLineRunTest, HelpAndVersion) {
  TreeSnapshot before = snapshotOf(tree);
  RunResult help = run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.errors);
  EXPECT_NE(std::string::npos, help.output.find("GONDAMIR_DRIVE_X"));
  EXPECT_NE(std::string::npos, help.output.find("COMSPEC"));
  for (const char* option : {"--dry-run", "--all", "--check", "--backup", "--undo", "--help", "--version"}) {
    EXPECT_NE(std::string::npos, help.output.find(std::string("\n  ") + option + " ")) << option;
  }
  // No stop ends with status 1: it is the check's.
  EXPECT_NE(std::string::npos, help.output.find("; 1 when --check finds\nwarnings;")) << help.output;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-h"}, {"-?"}, {"/?"}, {"--dry-run", "-h"}}) {
    SCOPED_TRACE(arguments.back());
    RunResult result = run(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(help.output, result.output);
    EXPECT_EQ("", result.errors);
  }
  RunResult version = run({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.output.rfind("gondamir ", 0));
  EXPECT_TRUE(before == snapshotOf(tree)) << "no run was made";
}

// A command line that is not understood gives the usage on standard error
// and exit status 2, and changes nothing: not even messages.bat is touched,
// nor a log made.
TEST_F(CommandLineRunTest, ACommandLineNotUnderstoodChangesNothing) {
  struct Row {
    std::vector<std::string> arguments;
    const char* why;
    const char* error = "";  // part of the first line, when the row names it
  } rows[] = {
      {{"--dryrun", "c:\\bbs"}, "no such option"},
      {{"--", "c:\\bbs"}, "nor is this one"},
      {{"c:\\bbs", "--dry-run"}, "options come before HOMEDIR"},
      {{"c:\\bbs", "-h"}, "the short forms of help after HOMEDIR", "after HOMEDIR"},
      {{"c:\\bbs", "/?"}, "the short forms of help after HOMEDIR", "after HOMEDIR"},
      {{"--dry-run", "--check", "c:\\bbs"}, "one mode at a time"},
      {{"--dry-run", "--undo", "--all", "c:\\bbs"}, "the undo's dry run lists no messages.bat"},
      {{"--dry-run", "--undo", "--check", "c:\\bbs"}, "the check with the undo's dry run"},
      {{"--check", "--undo", "c:\\bbs"}, "the check with the undo"},
      {{"--check", "--backup", "c:\\bbs"}, "a copy is made by a run only"},
      {{"--undo", "--backup", "c:\\bbs"}, "nor by the undo"},
      {{"--all", "c:\\bbs"}, "--all belongs to the dry run"},
      {{"--frobnicate"}, "an unknown option alone"},
      {{"--log"}, "no file name: the home directory would be taken for it"},
      {{"--log", "", "c:\\bbs"}, "an empty file name"},
      {{"--dry-run", "--log", "x.log", "c:\\bbs"}, "the log with the dry run"},
      {{"--check", "--log", "x.log", "c:\\bbs"}, "the log with the check"},
      {{"--undo", "--dry-run", "--log", "x.log", "c:\\bbs"}, "the log with the undo's dry run"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TreeSnapshot before = snapshotOf(tree);
    RunResult result = run(row.arguments);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.output);
    EXPECT_EQ(0u, result.errors.rfind("gondamir: ", 0)) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(row.error)) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find("\nUsage: gondamir ")) << result.errors;
    EXPECT_TRUE(before == snapshotOf(tree)) << "a refused command line changed a file";
    EXPECT_FALSE(tree.exists("bbs/maint/x.log"));
  }
}

}  // namespace
