// run_test.cpp: the built gondamir on scratch boards with a frozen clock:
// the report, the user file and messages.bat, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "run/demo_banner.h"
#include "support/delivery_marks.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// The banner carries the run's date and time, so this text holds only for the default clock of
// run(); a test that sets another time has to search for single lines instead.
const char* const kBanner = testing_support::kDemoBanner;

// What the command processor says to the run's erase when there is no
// messages.bat yet; it goes to the console after the report.
const char* const kNothingToErase = "File not found\r\n";

// A board on drive C: the home directory C:\BBS with its user file, and the
// run's current directory C:\BBS\MAINT with both configuration files.
class RunTest : public ::testing::Test {
 protected:
  // Takes the three files as raw bytes, so a user file can be empty or end in a partial record. It
  // writes no messages.bat, which is why the first run after it ends its output with
  // kNothingToErase unless the test puts one there.
  void board(const std::string& levels, const std::string& subscriptions, const std::string& userFile) {
    tree.write("bbs/maint/levels.cfg", levels);
    tree.write("bbs/maint/subscrip.cfg", subscriptions);
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", userFile);
  }

  // Every call works on the same tree, so a second run meets the user file, batch and log the
  // first one left. Standard error is captured apart from standard output, which lets the tests
  // compare the report exactly.
  RunResult run(std::vector<std::string> arguments = {"c:\\bbs"}, std::string time = "1996-03-15 21:07:42") {
    ProgramRun program = testing_support::boardRun(tree, std::move(arguments));
    program.captureErrors = true;
    program.environment.insert(program.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    program.fakeTime = std::move(time);
    return testing_support::runProgram(program);
  }

  // Without a frozen clock neither the banner nor the paid, expired and expiring subscriptions
  // would come out as the tests expect, since both depend on the current day.
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }

  // GoogleTest builds a new fixture for each test, so no board is carried from one test to the
  // next.
  ScratchTree tree;
  std::vector<std::string> extraEnvironment;
};

TEST_F(RunTest, EmptyTablesAndEmptyUserFileGiveTheWholeBannerAndAnEmptyBatch) {
  board("", "", "");
  RunResult result = run();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(std::string(kBanner) + kNothingToErase, result.output);
  EXPECT_EQ("", tree.read("bbs/maint/MESSAGES.BAT"));
  EXPECT_EQ("", tree.read("bbs/work/users.dat"));
}

// A missing user file: made empty by the plain night, which says so on
// standard error and in its log; with --require-users the night and its
// dry run stop with "File not found" naming it, and nothing is made or
// changed.
TEST_F(RunTest, AMissingUserFileIsMadeAndToldOfOrStopsTheNight) {
  board("10,20,5\r\n", "", "");
  // board() has just written a zero-length file, and an empty user file is not a missing one, so
  // it has to be removed.
  std::remove(tree.path("bbs/work/users.dat").c_str());
  tree.write("bbs/maint/messages.bat", "");
  const std::string log = tree.path("night.log");
  struct Row {
    std::vector<std::string> options;
    int status;
  } rows[] = {
      {{"--require-users"}, 53},
      {{"--dry-run", "--require-users"}, 53},
      {{"--require-users", "--log", log}, 53},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.options;
    arguments.push_back("c:\\bbs");
    RunResult result = run(arguments);
    EXPECT_EQ(row.status, result.status);
    EXPECT_NE(std::string::npos, result.output.find("File not found in module GONDAMIR at address ")) << result.output;
    // With no host file to match, the DOS name is used in capitals for the host path as well,
    // hence USERS.DAT although the board wrote users.dat.
    EXPECT_NE(std::string::npos, result.errors.find("C:\\BBS\\WORK\\USERS.DAT (" + tree.path("bbs/work/USERS.DAT") +
                                                    "): the user file is missing, and --require-users keeps the "
                                                    "night from making it empty"))
        << result.errors;
    // The host may tell case apart: the board's own name is lower case, but a file made by the run
    // would be USERS.DAT, so both have to be absent.
    EXPECT_FALSE(tree.exists("bbs/work/users.dat"));
    EXPECT_FALSE(tree.exists("bbs/work/USERS.DAT"));
    EXPECT_EQ("", tree.read("bbs/maint/messages.bat"));
  }
  RunResult plain = run({"--log", log, "c:\\bbs"});
  EXPECT_EQ(0, plain.status);
  EXPECT_EQ("", tree.read("bbs/work/USERS.DAT"));
  EXPECT_NE(std::string::npos, plain.errors.find(": it was missing, and starts empty")) << plain.errors;
  // The last stopped row was given the same log, so the text is searched for rather than compared
  // with the whole file.
  EXPECT_NE(std::string::npos,
            tree.read("night.log").find("\nOutcome: normal end; the user file was missing and was made empty: 0 "
                                        "records\n"))
      << tree.read("night.log");
}

// Run as root on a board that another user owns, the night's new files are
// that user's: messages.bat and the copy and note beside the user file take
// their folder's owner and group, and a new log the user file's, so that
// the nights run as that user can go on. A folder of root's keeps root's.
TEST_F(RunTest, FilesARootNightMakesForABoardAreTheBoardsOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  board("10,20,5\r\n", "", users("1 name=\"CLIMBER\" level=10\n"));
  // Owner and group are different numbers so that a mix-up of the two would show. They are plain
  // ids and need no account on the host.
  const uid_t owner = 4242;
  const gid_t group = 4343;
  for (const char* path : {"bbs", "bbs/maint", "bbs/work", "bbs/display", "bbs/work/users.dat"}) {
    ASSERT_EQ(0, ::chown(tree.path(path).c_str(), owner, group)) << path;
  }
  // Made after the chown loop, so this folder is still root's while the user file is not. That is
  // what shows the log following the user file and not the folder it lies in.
  tree.makeFolder("logs");
  const std::string log = tree.path("logs/night.log");
  ASSERT_EQ(0, run({"--backup", "--log", log, "c:\\bbs"}).status);
  for (const char* path : {"bbs/maint/MESSAGES.BAT", "bbs/work/USERS.BAK", "bbs/work/RUN.BAK", "logs/night.log"}) {
    struct stat made;
    ASSERT_EQ(0, ::stat(tree.path(path).c_str(), &made)) << path;
    EXPECT_EQ(owner, made.st_uid) << path;
    EXPECT_EQ(group, made.st_gid) << path;
  }
  // A folder of root's: what is made in it stays root's.
  ASSERT_EQ(0, ::chown(tree.path("bbs/maint").c_str(), 0, 0));
  // The old batch belongs to the other user, so it is removed to make sure the one examined below
  // is newly made. The climber already stands at 20, so this night raises nobody, yet the file
  // must still appear. The user file keeps its other owner, which shows that the folder alone
  // decides here.
  ASSERT_EQ(0, std::remove(tree.path("bbs/maint/MESSAGES.BAT").c_str()));
  ASSERT_EQ(0, run({"c:\\bbs"}).status);
  struct stat kept;
  ASSERT_EQ(0, ::stat(tree.path("bbs/maint/MESSAGES.BAT").c_str(), &kept));
  EXPECT_EQ(0u, kept.st_uid);
}

// A normal night says nothing on standard error: not on the first night,
// whose erase finds no messages.bat (said on standard output as ever), nor
// on the nights after whose batch was delivered.
TEST_F(RunTest, NormalNightsAreQuietOnStandardError) {
  board("10,20,5\r\n", "", users("1 name=\"CLIMBER\" level=10\n2 name=\"STAYS\" level=30\n"));
  RunResult first = run();
  EXPECT_EQ(0, first.status);
  EXPECT_NE(std::string::npos, first.output.find(kNothingToErase)) << first.output;
  EXPECT_EQ("", first.errors);
  // The mark is worked out from the bytes of the batch, so it can only be written after the first
  // run and before the second. The batch itself stays, so the second run's erase finds a file and
  // prints no complaint.
  tree.write("bbs/maint/MESSAGES.DLV", testing_support::deliveryMarkOf(tree.read("bbs/maint/MESSAGES.BAT")));
  RunResult second = run();
  EXPECT_EQ(0, second.status);
  EXPECT_EQ("", second.errors);
  EXPECT_EQ(std::string::npos, second.output.find(kNothingToErase)) << second.output;
}

// The user file is written back in place: a board that holds it open, its
// mode and its owner keep seeing the same file. messages.bat is made new.
TEST_F(RunTest, TheUserFileIsWrittenBackInPlace) {
  board("10,20,5\r\n", "", users("1 name=\"CLIMBER\" level=10\n"));
  // A mode that a newly created file would not normally get, so a file made anew in place of the
  // old one would be noticed.
  ASSERT_EQ(0, ::chmod(tree.path("bbs/work/users.dat").c_str(), 0640));
  struct stat before;
  ASSERT_EQ(0, ::stat(tree.path("bbs/work/users.dat").c_str(), &before));
  RunResult result = run();
  EXPECT_EQ(0, result.status) << result.errors;
  struct stat after;
  ASSERT_EQ(0, ::stat(tree.path("bbs/work/users.dat").c_str(), &after));
  // Inode and device together identify a file on the host. Writing a new file and renaming it over
  // the old one would give the same content but another inode.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
  EXPECT_EQ(0640u, static_cast<unsigned>(after.st_mode & 07777));
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(users("1 name=\"CLIMBER\" level=20\n"), tree.read("bbs/work/users.dat"));
}

TEST_F(RunTest, TheExampleChangeLineAndItsNotices) {
  std::string description;
  // Eleven users at a level no rule names come first, so that the one who changes has the
  // two-digit number 12 in the report and in the names of the notice files.
  for (int n = 1; n <= 11; ++n) description += std::to_string(n) + " name=\"NOBODY\" level=1\n";
  description += "12 name=\"JOHN SMITH\" level=10 denominator=4 numerator=9 bytes@31=0102030405\n";
  board("10,20,5\r\n", "", users(description));
  RunResult result = run();
  EXPECT_EQ(0, result.status);
  // The name column is 31 wide: 10 letters and 21 spaces. The byte 0x18 is the up arrow of the DOS
  // character set; the spaces after it also end the hex escape, which would otherwise swallow the
  // digits of 20.
  EXPECT_EQ(std::string(kBanner) + "JOHN SMITH" + std::string(21, ' ') + "  12     R    10   \x18  20\r\n" +
                kNothingToErase,
            result.output);
  EXPECT_EQ(
      "type raised.ans >> C:\\BBS\\display\\12.ANS\r\n"
      "type raised.bbs >> C:\\BBS\\display\\12.BBS\r\n",
      tree.read("bbs/maint/MESSAGES.BAT"));
  std::string expected = description;
  // The other users have "level=1" and a line end, so the first "level=10" found is JOHN SMITH's.
  // Comparing whole files also proves that his five extra bytes at 31 survive the write.
  expected.replace(expected.find("level=10"), 8, "level=20");
  EXPECT_EQ(users(expected), tree.read("bbs/work/users.dat"));
}

TEST_F(RunTest, SubscriptionsOfEveryKind) {
  // The day is 03/15/96, so 03/01/96 is past and 04/14/96 is exactly 30 days ahead. The halves
  // show two roundings: the report rounds 24.5 up to 25, while the stored level goes to the even
  // neighbour, 24; 25.5 gives 26 either way.
  board("10,20,5\r\n20,30,5\r\n",
        "1,03/01/96,40,25.5\r\n"   // expired: shown 26, stored 26
        "2,03/01/96,40,24.5\r\n"   // expired: shown 25, stored 24
        "3,04/14/96,40,20\r\n"     // paid, and expiring in 30 days
        "4,04/14/96,40,20\r\n"     // expiring only: already at 40
        "5,12/31/99,50,0\r\n"
        "5,12/31/99,60,0\r\n",     // two entries for one user, in file order
        users("1 name=\"ONE\" level=25\n"
              "2 name=\"TWO\" level=25\n"
              "3 name=\"THREE\" level=21 numerator=1000\n"
              "4 name=\"FOUR\" level=40\n"
              "5 name=\"FIVE\" level=10 numerator=2\n"));
  RunResult result = run();
  EXPECT_EQ(0, result.status);
  // Pads the name to the 31 columns before the user number. A longer name would make the unsigned
  // count wrap, so names must stay within 31 characters.
  auto line = [](std::string name, const char* rest) {
    name.append(31 - name.size(), ' ');
    return name + rest + "\r\n";
  };
  // Lines go user by user, rules before subscriptions: FIVE climbs 10, 20, 30 by both rules in one
  // night, then 50 and 60 by its two entries. The down arrow marks an expiry, not a lower level,
  // as ONE goes from 25 to 26. FOUR has no line because its level stays at 40.
  EXPECT_EQ(std::string(kBanner) + line("ONE", "   1     S    25   \x19  26") +
                line("TWO", "   2     S    25   \x19  25") + line("THREE", "   3     S    21   \x18  40") +
                line("FIVE", "   5     R    10   \x18  20") + line("FIVE", "   5     R    20   \x18  30") +
                line("FIVE", "   5     S    30   \x18  50") + line("FIVE", "   5     S    50   \x18  60") +
                kNothingToErase,
            result.output);
  // Unlike the report, the batch is grouped by kind: paid, raised, expired, expiring, with users
  // in order inside each group. FIVE gets a pair of lines for each change, and THREE appears as
  // both paid and expiring.
  EXPECT_EQ(
      "type paid.ans >> C:\\BBS\\display\\3.ANS\r\n"
      "type paid.bbs >> C:\\BBS\\display\\3.BBS\r\n"
      "type paid.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type paid.bbs >> C:\\BBS\\display\\5.BBS\r\n"
      "type paid.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type paid.bbs >> C:\\BBS\\display\\5.BBS\r\n"
      "type raised.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type raised.bbs >> C:\\BBS\\display\\5.BBS\r\n"
      "type raised.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type raised.bbs >> C:\\BBS\\display\\5.BBS\r\n"
      "type expired.ans >> C:\\BBS\\display\\1.ANS\r\n"
      "type expired.bbs >> C:\\BBS\\display\\1.BBS\r\n"
      "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
      "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n"
      "type expire.ans >> C:\\BBS\\display\\3.ANS\r\n"
      "type expire.bbs >> C:\\BBS\\display\\3.BBS\r\n"
      "type expire.ans >> C:\\BBS\\display\\4.ANS\r\n"
      "type expire.bbs >> C:\\BBS\\display\\4.BBS\r\n",
      tree.read("bbs/maint/MESSAGES.BAT"));
  EXPECT_EQ(users("1 name=\"ONE\" level=26\n"
                  "2 name=\"TWO\" level=24\n"
                  "3 name=\"THREE\" level=40 numerator=1000\n"
                  "4 name=\"FOUR\" level=40\n"
                  "5 name=\"FIVE\" level=60 numerator=2\n"),
            tree.read("bbs/work/users.dat"));
}

TEST_F(RunTest, WithoutArgumentTheBoardIsAtTheRootOfTheCurrentDrive) {
  tree.write("maint/levels.cfg", "");
  tree.write("maint/subscrip.cfg", "7,12/31/99,40,0\r\n");
  std::string description;
  // Users 1 to 6 have no subscription and only fill the places before user 7, the one whose level
  // the entry lifts from 1 to 40.
  for (int n = 1; n <= 7; ++n) description += std::to_string(n) + " name=\"U\" level=" + (n == 7 ? "1" : "40") + "\n";
  tree.write("work/users.dat", users(description));
  ProgramRun program;
  program.program = testing_support::builtProgram("gondamir");
  program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
  program.workingDirectory = tree.path("maint");
  program.fakeTime = "1996-03-15 21:07:42";
  RunResult result = testing_support::runProgram(program);
  EXPECT_EQ(0, result.status) << result.output;
  // With no home directory given, the notice paths start at a bare backslash and carry no drive
  // letter.
  EXPECT_EQ("type paid.ans >> \\display\\7.ANS\r\ntype paid.bbs >> \\display\\7.BBS\r\n",
            tree.read("maint/MESSAGES.BAT"));
}

TEST_F(RunTest, TimeIsTakenToTheNearestSecondWithCarries) {
  board("", "", "");
  RunResult result = run({"c:\\bbs"}, "1996-03-15 23:59:59.50");
  std::string output = result.output;
  // Half a second before midnight rounds up to 60 seconds, which carries through minutes and hours
  // to 00:00:00. The date is still printed as the 15th.
  EXPECT_NE(std::string::npos, output.find("        Gondamir was on at 03/15/96 00:00\r\n")) << output;
  EXPECT_NE(std::string::npos, output.find("                 03-15-1996    00:00:00\r\n")) << output;
}

TEST_F(RunTest, TrailingPartialRecordAndUninterpretedBytesStay) {
  std::string file = users("1 name=\"RAISE\" level=10 fill=0xAB\n2 name=\"SKIP\" level=10 skip1=1\ntail=0102030405\n");
  board("10,20,5\r\n", "", file);
  RunResult result = run();
  EXPECT_EQ(0, result.status);
  std::string after = tree.read("bbs/work/users.dat");
  ASSERT_EQ(file.size(), after.size());
  std::string expected = file;
  // Records are 163 bytes long and the level starts at offset 133, so going from 10 to 20 alters
  // this single byte. The skipped user's level, at 163 + 133 = 296, must stay 10 although the rule
  // would fit it, and so must the five bytes of the tail.
  expected[133] = 20;
  EXPECT_EQ(expected, after);
}

TEST_F(RunTest, FatalStopsReportTheirErrorAndExitWithItsNumber) {
  std::regex report(std::string("\r\n(.*) in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
  struct Row {
    std::string levels;       // "<none>": no file
    std::string subscriptions;
    std::string userFile;     // "<none>": no work folder
    std::string message;
    int status;
    // Tells whether the banner is already out when the run stops. Faults in the configuration or
    // in opening the user file come before it, faults in a record after it. The last two rows have
    // no rules at all, so a record's figures are worked out even when no rule would use them.
    bool banner;
  } rows[] = {
      {"<none>", "", "", "File not found", 53, false},
      {"", "<none>", "", "File not found", 53, false},
      {"10,20\r\n", "", "", "Input past end of file", 62, false},
      {"10,40000,5\r\n", "", "", "Overflow", 6, false},
      {"", "1,03/01/96\r\n", "", "Input past end of file", 62, false},
      {"", "", "<none>", "Path not found", 76, false},
      {"", "", users("1 name=\"ZERO\" denominator=-1 numerator=3\n"), "Division by zero", 11, true},
      {"", "", users("1 name=\"ZERO\" denominator=65535 numerator=-1\n"), "Overflow", 6, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ScratchTree rowTree;
    if (row.levels != "<none>") rowTree.write("bbs/maint/levels.cfg", row.levels);
    if (row.subscriptions != "<none>") rowTree.write("bbs/maint/subscrip.cfg", row.subscriptions);
    rowTree.makeFolder("bbs/maint");
    if (row.userFile != "<none>") rowTree.write("bbs/work/users.dat", row.userFile);
    ProgramRun program = testing_support::boardRun(rowTree, {"c:\\bbs"});
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(row.status, result.status);
    std::smatch match;
    std::string tail = result.output.substr(row.banner ? std::string(kBanner).size() : 0);
    // The match must cover everything after the banner, so it also proves that no report line and
    // no output of the erase came before or after the fatal report.
    ASSERT_TRUE(std::regex_match(tail, match, report)) << result.output;
    EXPECT_EQ(row.message, match[1].str());
    EXPECT_EQ(row.banner, result.output.rfind(kBanner, 0) == 0);
    EXPECT_FALSE(rowTree.exists("bbs/maint/MESSAGES.BAT"));
    if (row.userFile != "<none>") {
      EXPECT_EQ(row.userFile, rowTree.read("bbs/work/users.dat"));
    }
  }
}

TEST_F(RunTest, RecordsWrittenBeforeAStopStayChanged) {
  // The first record is evaluated and written back before the second is looked at, so the division
  // by zero there finds the new level already in the file, and nothing is rolled back.
  std::string before = users("1 name=\"FIRST\" level=10\n2 name=\"ZERO\" denominator=-1\n");
  board("10,20,5\r\n", "", before);
  RunResult result = run();
  EXPECT_EQ(11, result.status);
  std::string expected = before;
  expected[133] = 20;
  EXPECT_EQ(expected, tree.read("bbs/work/users.dat"));
}

TEST_F(RunTest, ReadOnlyUserFileStopsAtTheFirstWriteBack) {
  // The first user fits no rule; the second is the first whose record has to be written. The whole
  // file is compared afterwards, so the third user must be untouched as well.
  std::string before = users("1 name=\"SAME\" level=5\n2 name=\"RAISE\" level=10\n3 name=\"RAISE\" level=10\n");
  board("10,20,5\r\n", "", before);
  // Permission bits do not hold root back, so under root the file can only be made read-only with
  // the help of chattr, which not every file system supports.
  if (geteuid() == 0) GONDAMIR_NEED_TOOL(testing_support::TestTool::chattr);
  if (!tree.makeReadOnly("bbs/work/users.dat")) GTEST_SKIP() << "cannot make a file read-only here";
  RunResult result = run();
  EXPECT_EQ(75, result.status);
  EXPECT_NE(std::string::npos, result.output.find("Path/File access error in module GONDAMIR"));
  EXPECT_EQ(before, tree.read("bbs/work/users.dat"));
}

}  // namespace
