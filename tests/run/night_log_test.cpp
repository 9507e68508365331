// night_log_test.cpp: the built gondamir with --log on scratch boards: the
// night's record beside an unchanged report, the stop's record, the log's
// refusals, and the line that names the configuration check's warnings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/delivery_marks.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// A board with one raise, one subscription paid and one warned, and a name
// with PC letters (0x94 is o with diaeresis, 0x81 u with diaeresis).
const char* const kLevels = "10,20,5\r\n";
const char* const kSubscriptions = "2,04/14/96,50,20\r\n";
const char* const kUsers =
    "1 name=\"J\\x94RG M\\x81LLER\" level=10 denominator=4 numerator=9\n"
    "2 name=\"ANN\" level=30 denominator=9 numerator=90\n"
    "3 name=\"SKIPPED\" level=10 skip1=1\n";

class NightLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
    board(tree, kLevels, kSubscriptions);
  }

  // Last night's messages.bat delivered, as gondamir-command marks it.
  void markDelivered() {
    std::string batch = tree.exists("bbs/maint/MESSAGES.BAT") ? tree.read("bbs/maint/MESSAGES.BAT")
                                                              : tree.read("bbs/maint/messages.bat");
    tree.write("bbs/maint/MESSAGES.DLV", testing_support::deliveryMarkOf(batch));
  }

  static void board(const ScratchTree& on, const std::string& levels, const std::string& subscriptions) {
    on.write("bbs/maint/levels.cfg", levels);
    on.write("bbs/maint/subscrip.cfg", subscriptions);
    // An old messages.bat, delivered, so that the erase finds one and says
    // nothing.
    on.write("bbs/maint/messages.bat", "old\r\n");
    on.write("bbs/maint/MESSAGES.DLV", testing_support::deliveryMarkOf("old\r\n"));
    on.makeFolder("bbs/display");
    on.write("bbs/work/users.dat", users(kUsers));
  }

  // The night on `on` (the test's board when not given), with `options`
  // before the home directory; `fileSizeLimit` as in ProgramRun.
  RunResult run(std::vector<std::string> options, const ScratchTree* on = nullptr, long fileSizeLimit = -1) {
    const ScratchTree& board = on != nullptr ? *on : tree;
    ProgramRun program = testing_support::boardRun(board, std::move(options));
    program.arguments.push_back("c:\\bbs");
    program.captureErrors = true;
    program.fileSizeLimit = fileSizeLimit;
    return testing_support::runProgram(program);
  }

  ScratchTree tree;
};

TEST_F(NightLogTest, TheRecordOfANightBesideTheSameReport) {
  ScratchTree plain;
  board(plain, kLevels, kSubscriptions);
  RunResult expected = run({}, &plain);

  std::string log = tree.path("night.log");
  RunResult logged = run({"--log", log});
  ASSERT_EQ(0, logged.status) << logged.errors;
  EXPECT_EQ(expected.output, logged.output) << "the report is the same byte for byte";
  EXPECT_EQ(expected.errors, logged.errors);
  EXPECT_EQ("", logged.errors) << "a normal night without warnings says nothing";
  EXPECT_EQ(plain.read("bbs/work/users.dat"), tree.read("bbs/work/users.dat"));
  EXPECT_EQ(plain.read("bbs/maint/MESSAGES.BAT"), tree.read("bbs/maint/MESSAGES.BAT"));

  std::string record = tree.read("night.log");
  std::string heading = "1996-03-15 21:07:42 " + testing_support::builtProgram("gondamir") + " --log " + log +
                        " c:\\bbs\n";
  // The second line names the host folder of each mapped drive.
  std::string drives = "Drives: C: is " + tree.root() + " (GONDAMIR_DRIVE_C)\n";
  EXPECT_EQ(heading + drives +
                "****************************************\n"
                "        Gondamir was on at 03/15/96 21:07\n"
                "\n"
                "                    ****Gondamir****\n"
                "                 03-15-1996    21:07:42\n"
                "                                            Old     New\n"
                "User Name                      User #  Why  Level   Level\n"
                "--------------------           ------  ---  -----   -----\n"
                "J\xc3\xb6RG M\xc3\xbcLLER                       1     R    10   \xe2\x86\x91  20\n"
                "  why: levels.cfg line 1 (10,20,5): ratio 2 (numerator 9, denominator 4) is at most 5\n"
                "ANN                               2     S    30   \xe2\x86\x91  50\n"
                "  why: subscrip.cfg line 1 (2,04/14/96,50,20): runs to 04/14/96, the paid level is 50\n"
                "Records: 3 read, 2 evaluated, 2 written back\n"
                "Users: 1 raised, 0 lowered, 1 paid, 0 expired, 1 warned\n"
                "messages.bat: 6 lines\n"
                "Outcome: normal end\n"
                "\n",
            record);

  // The next night appends its own record after it.
  ASSERT_EQ(0, run({"--log", log}).status);
  std::string both = tree.read("night.log");
  ASSERT_EQ(record, both.substr(0, record.size()));
  EXPECT_EQ(0u, both.compare(record.size(), 20, "1996-03-15 21:07:42 "));
  EXPECT_EQ(std::string::npos, both.find('\r'));
}

// Each change line of the report is followed in the log by the line of
// levels.cfg or subscrip.cfg that made it (the line its first item begins
// on), with the ratio and the counters it is made of.
TEST_F(NightLogTest, EachChangeLineIsFollowedByTheLineThatMadeIt) {
  // The second rule begins on line 2 and ends on line 3.
  board(tree, "10,20,5\r\n20\r\n30,4\r\n", "1,04/14/96,80,20\r\n3,01/01/96,80,15\r\n");
  tree.write("bbs/work/users.dat", users("1 name=\"ANN\" level=30 denominator=9 numerator=90\n"
                                         "2 name=\"BOB\" level=50\n"
                                         "3 name=\"CY\" level=10 denominator=4 numerator=9\n"));
  RunResult result = run({"--log", tree.path("night.log")});
  ASSERT_EQ(0, result.status) << result.errors;
  std::vector<std::string> why;
  std::string record = tree.read("night.log");
  for (std::size_t at = record.find("\n  why: "); at != std::string::npos; at = record.find("\n  why: ", at + 1)) {
    why.push_back(record.substr(at + 1, record.find('\n', at + 1) - at - 1));
  }
  EXPECT_EQ((std::vector<std::string>{
                "  why: levels.cfg line 2 (20,30,4): ratio 9 (numerator 90, denominator 9) is above 4",
                "  why: subscrip.cfg line 1 (1,04/14/96,80,20): runs to 04/14/96, the paid level is 80",
                "  why: levels.cfg line 1 (10,20,5): ratio 2 (numerator 9, denominator 4) is at most 5",
                "  why: levels.cfg line 2 (20,30,4): ratio 2 (numerator 9, denominator 4) is at most 4",
                "  why: subscrip.cfg line 2 (3,01/01/96,80,15): ended 01/01/96, the expired level is 15",
            }),
            why);
  // Each right below its change line, which the report shows without it.
  EXPECT_NE(std::string::npos, record.find("CY                                3     S    30   \xe2\x86\x93  15\n"
                                           "  why: subscrip.cfg line 2"));
  EXPECT_EQ(std::string::npos, result.output.find("why:"));
  EXPECT_NE(std::string::npos, record.find("Users: 2 raised, 1 lowered, 1 paid, 1 expired, 1 warned\n"));
}

TEST_F(NightLogTest, AStopIsRecordedWithItsReportAndDiagnosticLines) {
  // Record 2's denominator of -1 stops the run after record 1's change.
  tree.write("bbs/work/users.dat",
             users("1 name=\"ANN\" level=10 denominator=4 numerator=9\n"
                   "2 name=\"BOB\" level=10 denominator=-1 numerator=3\n"));
  RunResult result = run({"--log", tree.path("night.log")});
  EXPECT_EQ(11, result.status);
  std::string record = tree.read("night.log");
  std::string closing = record.substr(record.find("Records:"));
  std::string address = result.output.substr(result.output.find("at address ") + 11, 9);
  EXPECT_EQ("Records: 1 read, 1 evaluated, 1 written back\n"
            "Users: 1 raised, 0 lowered, 0 paid, 0 expired, 0 warned\n"
            "messages.bat: not written\n"
            "Warnings: the configuration check finds 1 warning in the tables and the first 2 records, where "
            "the night stopped; the rest of the user file was not checked; run gondamir --check\n"
            "Outcome: stopped with Division by zero in module GONDAMIR at address " +
                address +
                "\n"
                "gondamir: evaluating record 2 of C:\\BBS\\WORK\\USERS.DAT (" +
                tree.root() + "/bbs/work/users.dat): division by zero\n\n",
            closing);
  // A stop has its one line on standard error, and no other.
  EXPECT_EQ("gondamir: evaluating record 2 of C:\\BBS\\WORK\\USERS.DAT (" + tree.root() +
                "/bbs/work/users.dat): division by zero\n",
            result.errors);
}

TEST_F(NightLogTest, ALogThatCannotBeOpenedStopsTheRunBeforeAnything) {
  std::string usersBefore = tree.read("bbs/work/users.dat");
  tree.makeFolder("a-folder");
  ASSERT_EQ(0, ::symlink(tree.path("elsewhere.log").c_str(), tree.path("link.log").c_str()));
  ASSERT_EQ(0, ::mkfifo(tree.path("fifo.log").c_str(), 0644));
  struct Row {
    std::string log;
    int status;
    std::string reason;
    const char* why;
  } rows[] = {
      {tree.path("missing/night.log"), 76, "No such file or directory", "its folder is missing"},
      {tree.path("a-folder"), 75, "Is a directory", "a folder in its place"},
      {tree.path("link.log"), 75, "it is a symbolic link", "a link that would write elsewhere"},
      {tree.path("fifo.log"), 75, "it is no regular file", "a FIFO, which would hold the run up"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    RunResult result = run({"--log", row.log});
    EXPECT_EQ(row.status, result.status);
    EXPECT_EQ("gondamir: opening the log " + row.log + ": " + row.reason + "\n", result.errors);
    EXPECT_EQ(usersBefore, tree.read("bbs/work/users.dat"));
    EXPECT_EQ("old\r\n", tree.read("bbs/maint/messages.bat")) << "messages.bat is not erased";
    EXPECT_FALSE(tree.exists("elsewhere.log"));
  }
}

TEST_F(NightLogTest, ANewLogIsNoLessPrivateThanTheUserFile) {
  ASSERT_EQ(0, ::chmod(tree.path("bbs/work/users.dat").c_str(), 0600));
  ASSERT_EQ(0, run({"--log", tree.path("night.log")}).status);
  struct stat made;
  ASSERT_EQ(0, ::stat(tree.path("night.log").c_str(), &made));
  EXPECT_EQ(0u, made.st_mode & 077) << "mode " << std::oct << (made.st_mode & 0777);
}

// The night is done when its record is written; a record the disk cannot
// take is named on standard error and fails the night with "Disk full"'s
// status, so that a scheduler hears of it.
TEST_F(NightLogTest, ARecordThatCannotBeWrittenIsNamedAndFailsTheNight) {
  std::string log = tree.path("night.log");
  // Room for the user file and messages.bat, not for the whole record.
  RunResult result = run({"--log", log}, nullptr, 600);
  EXPECT_EQ(61, result.status);
  EXPECT_EQ("gondamir: writing the log " + log + ": File too large\n", result.errors);
  EXPECT_EQ(std::string::npos, result.output.find("in module")) << "no stop report: the night itself is done";
  EXPECT_NE("old\r\n", tree.read("bbs/maint/MESSAGES.BAT"));
  EXPECT_EQ(600u, tree.read("night.log").size());
  // /dev/full is no regular file: refused at the start, nothing changed.
  tree.write("bbs/maint/MESSAGES.BAT", "old\r\n");
  RunResult full = run({"--log", "/dev/full"});
  EXPECT_EQ(75, full.status);
  EXPECT_EQ("old\r\n", tree.read("bbs/maint/MESSAGES.BAT"));
}

// What only --check knows is named after a normal night, on standard error
// and in the log; standard output stays the report.
TEST_F(NightLogTest, ANormalNightNamesTheChecksWarnings) {
  struct Row {
    std::string levels;
    std::string subscriptions;
    std::string line;
    const char* why;
  } rows[] = {
      {kLevels, "2,13/45/96,50,20\r\n", "the configuration check finds 1 warning", "an impossible date"},
      {"10,AB,5\r\n", "9,04/14/96,50,20\r\n", "the configuration check finds 2 warnings",
       "letters in a rule, and a user the file lacks"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    tree.write("bbs/maint/levels.cfg", row.levels);
    tree.write("bbs/maint/subscrip.cfg", row.subscriptions);
    tree.write("bbs/work/users.dat", users(kUsers));
    markDelivered();
    std::string log = tree.path("warned.log");
    ::unlink(log.c_str());
    RunResult result = run({"--log", log});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("gondamir: " + row.line + "; run gondamir --check\n", result.errors);
    EXPECT_EQ(std::string::npos, result.output.find("configuration check"));
    std::string record = tree.read("warned.log");
    EXPECT_NE(std::string::npos, record.find("\nWarnings: " + row.line + "; run gondamir --check\n"));
  }
  // A user file cut inside a record.
  tree.write("bbs/maint/levels.cfg", kLevels);
  tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
  tree.write("bbs/work/users.dat", users(kUsers) + "cut");
  markDelivered();
  RunResult cut = run({});
  EXPECT_EQ(0, cut.status);
  EXPECT_EQ("gondamir: the configuration check finds 1 warning; run gondamir --check\n", cut.errors);
}

}  // namespace
