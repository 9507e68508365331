// config_check_run_test.cpp: the built gondamir --check on real scratch
// boards: the example board's notes with status 0, silent on a clean
// one, the findings and status 1 on a faulty one, the run's stops for a
// missing file and for memory that runs out, and never a file changed or
// created.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// Every entry below the tree: bytes, mode and modification time.
std::map<std::string, std::string> snapshot(const ScratchTree& tree) {
  std::map<std::string, std::string> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(tree.root())) {
    std::string relative = std::filesystem::relative(item.path(), tree.root()).string();
    struct stat status;
    EXPECT_EQ(0, ::lstat(item.path().c_str(), &status)) << relative;
    std::string entry = std::to_string(status.st_mode) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                        std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) entry += " " + tree.read(relative);
    entries[relative] = entry;
  }
  return entries;
}

RunResult check(const ScratchTree& tree, const std::string& runFolder, const std::string& home) {
  ProgramRun program = testing_support::boardRun(tree, {"--check", home});
  program.workingDirectory = tree.path(runFolder);
  program.captureErrors = true;
  return testing_support::runProgram(program);
}

void makeBoard(const ScratchTree& tree, const std::string& levels, const std::string& subscriptions,
               const std::string& userFile) {
  tree.makeFolder("bbs/maint");
  tree.makeFolder("bbs/work");
  tree.write("bbs/maint/levels.cfg", levels);
  tree.write("bbs/maint/subscrip.cfg", subscriptions);
  tree.write("bbs/work/users.dat", userFile);
}

class CheckRun : public ::testing::Test {
 protected:
  void SetUp() override { GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime); }
};

// The example board's rules are a ladder on purpose: shown as notes of how
// far a night moves a user, with status 0.
TEST_F(CheckRun, TheExampleBoardHasNoWarnings) {
  ScratchTree tree;
  std::filesystem::copy(testing_support::sourcePath("example"), tree.root(), std::filesystem::copy_options::recursive);
  tree.write("board/work/users.dat", users(tree.read("board/work/users.txt")));
  auto before = snapshot(tree);
  RunResult result = check(tree, "maint", "C:\\BOARD");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "levels.cfg line 2: \"20,30,4\": note: rules chain: a user at 10 with a ratio of at most 1 moves up to 20, "
      "then up to 30, then up to 40 in one night (lines 1, 2, 3): each step asks a lower ratio than the one before, "
      "so users stop on the way\r\n"
      "levels.cfg line 2: \"20,30,4\": note: rules chain: a user at 10 with a ratio from 2 to 4 moves up to 20, "
      "then up to 30 in one night (lines 1, 2): each step asks a lower ratio than the one before, so users stop on "
      "the way\r\n",
      result.output);
  EXPECT_EQ(before, snapshot(tree));
}

// Memory that runs out stops the check as it stops the run and the dry run:
// "Out of memory", status 7, never an abort. (Under AddressSanitizer, which
// reserves far more address space than any limit here, there is no such
// limit to set.)
TEST_F(CheckRun, OutOfMemoryStopsAsTheRunDoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
#endif
  ScratchTree tree;
  std::string subscriptions;
  for (int i = 0; i < 400000; ++i) subscriptions += std::to_string(i % 1000 + 1) + ",06/30/96,40,20\r\n";
  makeBoard(tree, "10,20,5\r\n", subscriptions, users("1 name=\"ANN\" level=10\n"));
  auto before = snapshot(tree);
  for (const char* mode : {"--check", "--dry-run", ""}) {
    SCOPED_TRACE(mode);
    ProgramRun program;
    // 20 MB of address space: the program starts in less than half of it,
    // the 400000 entries need more than all of it.
    program.program = "/bin/sh";
    program.arguments = {"-c", "ulimit -v 20000 && exec \"$@\"", "sh", testing_support::builtProgram("gondamir")};
    if (*mode != '\0') program.arguments.push_back(mode);
    program.arguments.push_back("c:\\bbs");
    program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    program.workingDirectory = tree.path("bbs/maint");
    program.captureErrors = true;
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(7, result.status) << result.errors;
    EXPECT_NE(std::string::npos, result.output.find("Out of memory in module GONDAMIR")) << result.output;
    EXPECT_EQ(std::string::npos, result.errors.find("bad_alloc")) << result.errors;
  }
  EXPECT_TRUE(before == snapshot(tree)) << "a stopped check or run changed a file";
}

TEST_F(CheckRun, ACleanBoardIsSilent) {
  ScratchTree tree;
  makeBoard(tree, "10,20,5\r\n30,40,2\r\n", "2,06/30/96,50,20\r\n",
            users("1 name=\"SYSOP\" level=100 skip1=1\n2 name=\"ANN\" level=20\n"));
  auto before = snapshot(tree);
  RunResult result = check(tree, "bbs/maint", "c:\\bbs");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.output);
  // Only the folder that drive C: stands for.
  EXPECT_EQ(testing_support::drivesNote(tree.root()), result.errors);
  EXPECT_EQ(before, snapshot(tree));
}

TEST_F(CheckRun, AFaultyBoardGivesItsLinesAndStatusOne) {
  ScratchTree tree;
  makeBoard(tree, "10,20,5\r\n20,20,3\r\n\r\n",
            "2,02/29/96,50,20\r\n2,06/30/96,50,20\r\n9,06/30/96,50,20\r\n",
            users("1 name=\"SYSOP\" level=100 skip1=1\n2 name=\"ANN\\x1b[5m\" level=20\n"));
  auto before = snapshot(tree);
  RunResult result = check(tree, "bbs/maint", "c:\\bbs");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(
      "levels.cfg line 2: \"20,20,3\": the lower and upper level are both 20: every night each user at that level "
      "is \"raised\" (a ratio of at most 3) or \"lowered\" (above it) to the same level, in the report and with a "
      "notice\r\n"
      "levels.cfg line 3: \"\": reads as 1 item, but a rule has 3: an empty line reads as one empty item, so the "
      "items after it are taken into the wrong rules\r\n"
      "levels.cfg line 3: \"\": an empty line follows the last rule: it is read as the start of one more, and the "
      "run stops with \"Input past end of file\"\r\n"
      "subscrip.cfg line 1: \"2,02/29/96,50,20\": user 2 (\"ANN\\x1B[5m\") is changed and changed back every "
      "night: line 1 sets 20 (expired), then line 2 sets 50 (paid): 2 report lines and notices each night for no "
      "lasting change\r\n"
      "subscrip.cfg line 3: \"9,06/30/96,50,20\": user 9 is not in the user file, which holds 2 records\r\n"
      "users.dat record 2: \"ANN\\x1B[5m\": the name holds control codes that a terminal acts on (ESC (1Bh)); "
      "shown with cat, a redirected report replays them\r\n",
      result.output);
  EXPECT_EQ(before, snapshot(tree));
}

TEST_F(CheckRun, NotesAloneKeepStatusZero) {
  ScratchTree tree;
  makeBoard(tree, "10,20,5\n", "1,6/30/96,50,20\r\n", users("1 name=\"ANN\" level=20\n"));
  RunResult result = check(tree, "bbs/maint", "c:\\bbs");
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "levels.cfg line 1: \"10,20,5\": note: lines end in LF alone; they are read as line ends, but a DOS program "
      "reading this file would run them together: save it with CR LF line ends\r\n"
      "subscrip.cfg line 1: \"1,6/30/96,50,20\": note: the date \"6/30/96\" is read as the day it shows "
      "(06/30/1996), but a DOS program reading this file would not: write it as 06/30/96\r\n",
      result.output);
}

// A file the run cannot open stops the check with the run's report and
// status; a missing user file is not created.
TEST_F(CheckRun, StopsAsTheRunWouldAndCreatesNothing) {
  {
    ScratchTree tree;
    makeBoard(tree, "10,20,5\r\n", "", "");
    std::filesystem::remove(tree.path("bbs/maint/levels.cfg"));
    auto before = snapshot(tree);
    RunResult result = check(tree, "bbs/maint", "c:\\bbs");
    EXPECT_EQ(53, result.status);
    EXPECT_NE(std::string::npos, result.output.find("File not found in module GONDAMIR")) << result.output;
    EXPECT_EQ(before, snapshot(tree));
  }
  {
    ScratchTree tree;
    makeBoard(tree, "10,20,5\r\n", "", "");
    std::filesystem::remove(tree.path("bbs/work/users.dat"));
    auto before = snapshot(tree);
    RunResult result = check(tree, "bbs/maint", "c:\\bbs");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("users.dat: there is no user file C:\\BBS\\work\\users.dat: the run creates it empty and changes "
              "no one (is the home directory right?)\r\n",
              result.output);
    EXPECT_EQ(before, snapshot(tree));
  }
}

}  // namespace
