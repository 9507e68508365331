// settings_run_test.cpp: a mistyped GONDAMIR_ name stops gondamir in every
// mode, and gondamir-command, before anything is read or written: the board
// the sysop meant to map and the one the drive would otherwise be stay as
// they are.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/tree_snapshot.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;
using testing_support::users;

// A board in `tree` with a raised user, its notices, a kept copy and an old
// messages.bat that delivers a notice.
void makeBoard(const ScratchTree& tree) {
  tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
  tree.write("bbs/maint/subscrip.cfg", "");
  tree.write("bbs/maint/raised.ans", "You are raised.\r\n");
  tree.write("bbs/maint/MESSAGES.BAT", "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n");
  tree.write("bbs/display/1.ANS", "old\r\n");
  tree.write("bbs/work/users.dat", users("1 name=\"RAISE\" level=10\n"));
  tree.write("bbs/work/USERS.BAK", users("1 name=\"RAISE\" level=5\n"));
}

RunResult runIn(const ScratchTree& tree, const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
  ProgramRun run;
  run.program = testing_support::builtProgram(program);
  run.arguments = arguments;
  run.environment = environment;
  run.environment.push_back("COMSPEC=" + testing_support::builtProgram("gondamir-command"));
  run.workingDirectory = tree.path("bbs/maint");
  run.fakeTime = "1996-03-15 21:07:42";
  run.captureErrors = true;
  return testing_support::runProgram(run);
}

TEST(SettingsRun, AMistypedNameStopsEveryModeAndChangesNothing) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  struct Name {
    const char* entry;  // before the folder
    const char* line;
  } names[] = {
      {"GONDAMIR_DRIVES_C=", "GONDAMIR_DRIVES_C: no such setting; did you mean GONDAMIR_DRIVE_C?"},
      {"GONDAMIR_DRIVE_C =",
       "\"GONDAMIR_DRIVE_C \": no such setting (a blank in its name); did you mean GONDAMIR_DRIVE_C?"},
  };
  const std::vector<std::vector<std::string>> modes = {
      {"c:\\bbs"},           {"--dry-run", "c:\\bbs"},          {"--check", "c:\\bbs"},
      {"--undo", "c:\\bbs"}, {"--undo", "--dry-run", "c:\\bbs"}, {"--backup", "c:\\bbs"},
      {"--log", "LOG"},
  };
  for (const Name& name : names) {
    for (std::vector<std::string> mode : modes) {
      SCOPED_TRACE(std::string(name.entry) + " " + mode.front());
      // The drive the mistyped name meant (`meant`) and the one the run
      // would have taken without it (`real`, the folder it starts in).
      ScratchTree meant;
      makeBoard(meant);
      ScratchTree real;
      makeBoard(real);
      if (mode.front() == "--log") mode = {"--log", real.path("night.log"), "c:\\bbs"};
      auto before = testing_support::snapshotOf(real);
      auto meantBefore = testing_support::snapshotOf(meant);
      RunResult result =
          runIn(real, "gondamir", mode, {"GONDAMIR_DRIVE_C=" + real.root(), name.entry + meant.root()});
      EXPECT_EQ(2, result.status);
      EXPECT_EQ("", result.output);
      EXPECT_EQ(std::string("gondamir: ") + name.line + "\n", result.errors);
      EXPECT_TRUE(before == testing_support::snapshotOf(real)) << "the run changed a file";
      EXPECT_TRUE(meantBefore == testing_support::snapshotOf(meant)) << "the run changed a file";
    }
    SCOPED_TRACE(std::string(name.entry) + " gondamir-command");
    ScratchTree real;
    makeBoard(real);
    auto before = testing_support::snapshotOf(real);
    RunResult delivery =
        runIn(real, "gondamir-command", {"messages.bat"}, {"GONDAMIR_DRIVE_C=" + real.root(), name.entry + real.root()});
    EXPECT_EQ(2, delivery.status);
    EXPECT_EQ(std::string("gondamir-command: ") + name.line + "\n", delivery.errors);
    EXPECT_TRUE(before == testing_support::snapshotOf(real)) << "the delivery changed a file";
  }
}

// Every mode but the plain night names the host folder each mapped drive
// stands for, once, on standard error; the night's record names it too.
TEST(SettingsRun, EveryModeButThePlainNightNamesTheMappedFolders) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  const std::vector<std::vector<std::string>> modes = {
      {"--dry-run", "c:\\bbs"}, {"--check", "c:\\bbs"}, {"--undo", "--dry-run", "c:\\bbs"}, {"--undo", "c:\\bbs"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.front() + " " + mode[1]);
    ScratchTree tree;
    makeBoard(tree);
    tree.makeFolder("games");
    RunResult result = runIn(tree, "gondamir", mode,
                             {"GONDAMIR_DRIVE_C=" + tree.root(), "GONDAMIR_DRIVE_G=" + tree.path("games")});
    EXPECT_EQ(0, result.status) << result.output << result.errors;
    std::string line = "gondamir: drives: C: is " + tree.root() + " (GONDAMIR_DRIVE_C), G: is " +
                       tree.path("games") + " (GONDAMIR_DRIVE_G)\n";
    EXPECT_EQ(line, result.errors.substr(0, line.size())) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find("drives:", line.size())) << "said once";
  }
}

// A run started in a folder that no drive holds stops in every mode with
// "Device unavailable", naming that folder and the drives there are.
TEST(SettingsRun, AFolderOnNoDriveIsNamedInEveryMode) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  const std::vector<std::vector<std::string>> modes = {
      {"c:\\bbs"}, {"--dry-run", "c:\\bbs"}, {"--check", "c:\\bbs"}, {"--undo", "c:\\bbs"}, {"--backup", "c:\\bbs"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.front());
    ScratchTree tree;
    makeBoard(tree);
    tree.makeFolder("dos");
    auto before = testing_support::snapshotOf(tree);
    RunResult result = runIn(tree, "gondamir", mode, {"GONDAMIR_DRIVE_C=" + tree.path("dos")});
    EXPECT_EQ(68, result.status);
    EXPECT_EQ(0u, result.output.find("\r\nDevice unavailable in module GONDAMIR")) << result.output;
    std::string line = " (" + tree.path("bbs/maint") + "): the current folder is on no drive: no drive holds it: C: is " +
                       tree.path("dos") + " (GONDAMIR_DRIVE_C)\n";
    EXPECT_NE(std::string::npos, result.errors.find(line)) << result.errors;
    EXPECT_TRUE(before == testing_support::snapshotOf(tree)) << "the run changed a file";
  }
}

// The kill seam is in the test build of the programs alone: a shipped
// gondamir holds no GONDAMIR_TEST_ name and refuses the seam's variable as a
// mistyped setting, changing nothing, while the test build is killed by it
// before its first writing call.
TEST(SettingsRun, TheShippedProgramsHaveNoTestSeam) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  for (const char* program : {"gondamir", "gondamir-command", "gondamir-users"}) {
    SCOPED_TRACE(program);
    std::ifstream file(testing_support::builtProgram(program), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, bytes.find("GONDAMIR_TEST_"));
  }
  ScratchTree tree;
  makeBoard(tree);
  auto before = testing_support::snapshotOf(tree);
  const std::vector<std::string> environment = {"GONDAMIR_DRIVE_C=" + tree.root(), "GONDAMIR_TEST_KILL_BEFORE=any:1"};
  RunResult shipped = runIn(tree, "gondamir", {"c:\\bbs"}, environment);
  EXPECT_EQ(2, shipped.status);
  EXPECT_EQ("gondamir: GONDAMIR_TEST_KILL_BEFORE: no such setting; did you mean GONDAMIR_RUN_FOLDER?\n",
            shipped.errors);
  EXPECT_TRUE(before == testing_support::snapshotOf(tree)) << "the shipped run changed a file";
  ProgramRun run;
  run.program = testing_support::testBuildProgram("gondamir");
  run.arguments = {"c:\\bbs"};
  run.environment = environment;
  run.workingDirectory = tree.path("bbs/maint");
  run.captureErrors = true;
  RunResult tested = testing_support::runProgram(run);
  EXPECT_EQ(128 + SIGKILL, tested.status) << tested.errors;
}

}  // namespace
