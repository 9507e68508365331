// planted_link_test.cpp: the built gondamir while another user plants
// symbolic links in a tight loop at every name the run creates. No link is
// ever written through: the file the links lead to (a system file, when the
// run is root's) stays as it was, whatever the run met and however it ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/link_planter.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

namespace {

using testing_support::LinkPlanter;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// Runs per row: each starts the planting at another moment of the run.
constexpr int kTrials = 20;

const char* const kTarget = "etc/passwd";
const char* const kTargetBytes = "root:x:0:0:root:/root:/bin/sh\n";
const char* const kBatchFile = "bbs/maint/MESSAGES.BAT";
const std::string kBatch =
    "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\1.BBS\r\n";

struct Row {
  const char* name;
  std::vector<std::string> arguments;  // before the home directory
  std::vector<std::string> names;      // the names links are planted at, in the tree
  bool oldBatch;                       // last night's messages.bat is there
  const char* stopName = "MESSAGES.BAT";  // what a stop by a planted link names
  bool afterABackupNight = false;         // a --backup night ran first, unplanted
  // A stop other than 75: the planter, taking its link away again, may meet
  // the run's own file there in the moment between its look and its step
  // and remove that ("File not found" when the run moves it on).
  int otherStop = 75;
};

// The row's name in test listings.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class PlantedLinkTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime); }
};

TEST_P(PlantedLinkTest, NoLinkIsEverWrittenThrough) {
  const Row& row = GetParam();
  int stopped = 0;
  int writtenThrough = 0;
  long planted = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ScratchTree tree;
    tree.write(kTarget, kTargetBytes);
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "");
    tree.makeFolder("bbs/display");
    tools::BuildResult users = tools::buildUserFile("1 name=\"CLIMBER\" level=10\n");
    ASSERT_TRUE(users.succeeded);
    tree.write("bbs/work/users.dat", users.fileBytes);
    if (row.oldBatch) tree.write(kBatchFile, "type raised.ans >> C:\\OLD\\display\\9.ANS\r\n");
    if (row.afterABackupNight) {
      ProgramRun night = testing_support::boardRun(tree, {"--backup", "c:\\bbs"});
      ASSERT_EQ(0, testing_support::runProgram(night).status);
    }

    std::vector<std::string> names;
    for (const std::string& name : row.names) names.push_back(tree.path(name));
    LinkPlanter planter(tree.path(kTarget), names);
    ProgramRun program = testing_support::boardRun(tree, row.arguments);
    program.arguments.push_back("c:\\bbs");
    program.captureErrors = true;
    // The first trial finds the links already there; the others start the
    // loop later and later in the run, as far as a thread's start allows.
    if (trial == 0) planter.start();
    std::thread late;
    if (trial > 0) {
      late = std::thread([&planter, trial] {
        std::this_thread::sleep_for(std::chrono::microseconds(150 * trial));
        planter.start();
      });
    }
    RunResult run = testing_support::runProgram(program);
    if (late.joinable()) late.join();
    planted += planter.stop();

    if (tree.read(kTarget) != kTargetBytes) ++writtenThrough;
    EXPECT_EQ(kTargetBytes, tree.read(kTarget)) << "written through a link: " << run.errors;
    EXPECT_TRUE(run.status == 0 || run.status == 75 || run.status == row.otherStop) << run.status << " " << run.errors;
    if (run.status != 0) {
      ++stopped;
      EXPECT_NE(std::string::npos, run.errors.find(row.stopName)) << run.errors;
    }
    struct stat entry;
    if (!row.afterABackupNight && run.status == 0 && ::lstat(tree.path(kBatchFile).c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) {
      EXPECT_EQ(kBatch, tree.read(kBatchFile));
    }
  }
  std::cout << "planted links (" << row.name << "): " << kTrials << " runs, " << planted << " links planted, "
            << stopped << " runs stopped by one, " << writtenThrough << " written through\n";
}

// Delivering messages.bat as root: a display file that another user has
// made a link to a file of the system is refused ("Access denied"), the
// next line goes on, and the system file keeps its bytes; a link of the
// sysop's own is followed as ever.
TEST(PlantedLink, DeliveryFollowsNoLinkAnotherUserPlantedAtADisplayFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  ScratchTree tree;
  tree.write(kTarget, kTargetBytes);
  tree.write("bbs/maint/raised.ans", "You were raised.\r\n");
  tree.write("bbs/display/2.ans", "");
  tree.makeFolder("bbs/display");
  ASSERT_EQ(0, ::symlink(tree.path(kTarget).c_str(), tree.path("bbs/display/1.ANS").c_str()));
  ASSERT_EQ(0, ::lchown(tree.path("bbs/display/1.ANS").c_str(), 65534, 65534));
  ASSERT_EQ(0, ::symlink(tree.path("bbs/display/2.ans").c_str(), tree.path("bbs/display/3.ANS").c_str()));
  tree.write(kBatchFile,
             "type raised.ans >> C:\\BBS\\display\\1.ANS\r\n"
             "type raised.ans >> C:\\BBS\\display\\3.ANS\r\n");
  ProgramRun program = testing_support::boardRun(tree, {"messages.bat"}, "gondamir-command");
  program.captureErrors = true;
  RunResult run = testing_support::runProgram(program);
  EXPECT_NE(0, run.status);
  EXPECT_EQ("Access denied\r\n", run.output);
  EXPECT_NE(std::string::npos, run.errors.find("1.ANS is a link owned by nobody; not followed")) << run.errors;
  EXPECT_EQ(kTargetBytes, tree.read(kTarget));
  EXPECT_EQ("You were raised.\r\n", tree.read("bbs/display/2.ans"));
}

const Row kRows[] = {
    {"MessagesBat", {}, {kBatchFile}, true},
    {"MessagesBatFirstNight", {}, {kBatchFile}, false},
    {"NewCopy", {"--backup"}, {"bbs/work/USERS.BNW"}, true, "USERS.BNW", false, 53},
    {"NewNote", {"--backup"}, {"bbs/work/RUN.BNW"}, true, "RUN.BNW", false, 53},
    {"UndoMark", {"--undo"}, {"bbs/work/RUN.UND"}, false, "RUN.UND", true},
};

INSTANTIATE_TEST_SUITE_P(Names, PlantedLinkTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
