// delivery_test.cpp: a run's messages.bat carried out by gondamir-command
// on the host, and the run's own erase through the command processor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "services/sha256.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "tools/user_listing.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
    // One user for every kind of notice: lowered, paid, raised, expired,
    // expiring (already at the paid level, so no change).
    tree.write("bbs/maint/levels.cfg", "10,20,5\r\n");
    tree.write("bbs/maint/subscrip.cfg", "2,12/31/96,50,5\r\n4,03/01/96,50,5\r\n5,04/14/96,60,5\r\n");
    tools::BuildResult built = tools::buildUserFile(
        "1 name=\"LOW\" level=20 numerator=99\n"
        "2 name=\"PAID\" level=5\n"
        "3 name=\"HIGH\" level=10\n"
        "4 name=\"GONE\" level=50\n"
        "5 name=\"SOON\" level=60\n");
    ASSERT_TRUE(built.succeeded) << built.message;
    tree.write("bbs/work/users.dat", built.fileBytes);
    tree.makeFolder("bbs/display");
    for (const char* kind : {"lowered", "paid", "raised", "expired", "expire"}) {
      tree.write(std::string("bbs/maint/") + kind + ".ans", std::string("\x1b[1m") + kind + " ansi\x1b[0m\r\n\x1a");
      tree.write(std::string("bbs/maint/") + kind + ".bbs", std::string(kind) + " plain\r\n");
    }
  }

  RunResult runGondamir(std::vector<std::string> environment = {}, std::vector<std::string> options = {}) {
    ProgramRun program = testing_support::boardRun(tree, options);
    program.captureErrors = true;
    program.arguments.push_back("c:\\bbs");
    program.environment.insert(program.environment.end(), environment.begin(), environment.end());
    return testing_support::runProgram(program);
  }

  RunResult runBatch() {
    ProgramRun program = testing_support::boardRun(tree, {"messages.bat"}, "gondamir-command");
    program.captureErrors = true;
    return testing_support::runProgram(program);
  }

  ScratchTree tree;
};

TEST_F(DeliveryTest, EveryNoticeReachesItsUsersDisplayFilesOncePerRun) {
  ASSERT_EQ(0, runGondamir().status);
  EXPECT_EQ(0, runBatch().status);
  // The second delivery of the same batch file appends every notice again;
  // the end-of-file mark of an .ANS notice is written over, not kept.
  EXPECT_EQ(0, runBatch().status);
  struct Row {
    const char* file;
    std::string once;
  } rows[] = {
      {"bbs/display/1.ANS", "\x1b[1mlowered ansi\x1b[0m\r\n"}, {"bbs/display/1.BBS", "lowered plain\r\n"},
      {"bbs/display/2.ANS", "\x1b[1mpaid ansi\x1b[0m\r\n"},    {"bbs/display/2.BBS", "paid plain\r\n"},
      {"bbs/display/3.ANS", "\x1b[1mraised ansi\x1b[0m\r\n"},  {"bbs/display/3.BBS", "raised plain\r\n"},
      {"bbs/display/4.ANS", "\x1b[1mexpired ansi\x1b[0m\r\n"}, {"bbs/display/4.BBS", "expired plain\r\n"},
      {"bbs/display/5.ANS", "\x1b[1mexpire ansi\x1b[0m\r\n"},  {"bbs/display/5.BBS", "expire plain\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.once + row.once, tree.read(row.file)) << row.file;
}

TEST_F(DeliveryTest, ExistingDisplayFilesGrowAtTheirEnd) {
  tree.write("bbs/display/3.bbs", "Welcome back!\r\n\x1a");
  ASSERT_EQ(0, runGondamir().status);
  EXPECT_EQ(0, runBatch().status);
  // The host's lower-case name is found; no second file is made beside it.
  EXPECT_EQ("Welcome back!\r\nraised plain\r\n", tree.read("bbs/display/3.bbs"));
  EXPECT_FALSE(tree.exists("bbs/display/3.BBS"));
}

// A notice text is read once and kept for the batch's later lines, but read
// again once it changed: by the batch itself (the same length, at once, so
// that only the batch's own write tells, not the file's stamp), and by an
// erase and a new file of the name. (A change by another program shows in
// the stamp the same way as the new file's.) A kept text is still no target
// of its own type.
TEST_F(DeliveryTest, AKeptNoticeTextIsReadAgainOnceItChanges) {
  tree.write("bbs/maint/test.bat",
             "type lowered.bbs >> c:\\bbs\\display\\1.BBS\r\n"
             "type lowered.bbs >> c:\\bbs\\display\\1.BBS\r\n"
             "echo LOWERED PLAIN>lowered.bbs\r\n"
             "type lowered.bbs >> c:\\bbs\\display\\1.BBS\r\n"
             "erase lowered.bbs\r\n"
             "echo new one>lowered.bbs\r\n"
             "type lowered.bbs >> c:\\bbs\\display\\1.BBS\r\n"
             "type paid.bbs >> c:\\bbs\\display\\1.BBS\r\n"
             "type lowered.bbs >> lowered.bbs\r\n");
  ProgramRun program = testing_support::boardRun(tree, {"test.bat"}, "gondamir-command");
  program.captureErrors = true;
  RunResult result = testing_support::runProgram(program);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("File cannot be copied onto itself\r\n", result.output);
  EXPECT_EQ("lowered plain\r\nlowered plain\r\nLOWERED PLAIN\r\nnew one\r\npaid plain\r\n",
            tree.read("bbs/display/1.BBS"));
  // The erase took the file; the echo made it anew under the name it gives.
  EXPECT_EQ("new one\r\n", tree.read("bbs/maint/LOWERED.BBS"));
}

// Targets that are no plain file of their own are refused as before, with
// the same message and its twin on standard error, and nothing changes:
// another name of the notice text itself (a hard link) for ">>" and ">", a
// link to nothing, and case twins.
TEST_F(DeliveryTest, TargetsThatAreNoFileOfTheirOwnAreRefused) {
  const std::string raised = "\x1b[1mraised ansi\x1b[0m\r\n\x1a";
  ASSERT_EQ(0, ::link(tree.path("bbs/maint/raised.ans").c_str(), tree.path("bbs/display/7.ANS").c_str()));
  ASSERT_EQ(0, ::symlink("../nowhere/8.ANS", tree.path("bbs/display/8.ANS").c_str()));
  tree.write("bbs/display/9.ANS", "upper\r\n");
  tree.write("bbs/display/9.ans", "lower\r\n");
  struct Row {
    const char* line;
    const char* printed;
    const char* reason;  // the end of the line on standard error
  } rows[] = {
      {"type raised.ans >> C:\\BBS\\display\\7.ANS", "File cannot be copied onto itself",
       "/bbs/display/7.ANS): File cannot be copied onto itself"},
      {"type raised.ans > C:\\BBS\\display\\7.ans", "File cannot be copied onto itself",
       "/bbs/display/7.ANS): File cannot be copied onto itself"},
      {"type raised.ans >> C:\\BBS\\display\\8.ANS", "File creation error",
       "/bbs/display/8.ANS): File creation error"},
      {"echo x >> C:\\BBS\\display\\8.ANS", "File creation error", "/bbs/display/8.ANS): File creation error"},
      {"type raised.ans >> C:\\BBS\\display\\9.ANS", "Access denied", ": two host files match: 9.ANS, 9.ans"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    tree.write("bbs/maint/messages.bat", std::string(row.line) + "\r\n");
    RunResult result = runBatch();
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(std::string(row.printed) + "\r\n", result.output);
    EXPECT_NE(std::string::npos, result.errors.find(std::string(row.reason) + "\n")) << result.errors;
    EXPECT_EQ(raised, tree.read("bbs/maint/raised.ans"));
    EXPECT_FALSE(tree.exists("bbs/nowhere/8.ANS"));
    EXPECT_EQ("upper\r\n", tree.read("bbs/display/9.ANS"));
    EXPECT_EQ("lower\r\n", tree.read("bbs/display/9.ans"));
  }
}

// A display folder holding many files takes the notices as an empty one
// does: the same bytes in the same names, the old files' bytes kept ahead.
TEST_F(DeliveryTest, AFullDisplayFolderGetsTheSameNotices) {
  ASSERT_EQ(0, runGondamir().status);
  ASSERT_EQ(0, runBatch().status);
  std::vector<std::string> delivered;
  for (int user = 1; user <= 5; ++user) {
    for (const char* kind : {".ANS", ".BBS"}) {
      delivered.push_back(tree.read("bbs/display/" + std::to_string(user) + kind));
      std::remove(tree.path("bbs/display/" + std::to_string(user) + kind).c_str());
    }
  }
  for (int user = 1; user <= 2000; ++user) {
    tree.write("bbs/display/" + std::to_string(user) + ".ANS", "old\r\n");
    tree.write("bbs/display/" + std::to_string(user) + ".BBS", "old\r\n");
  }
  ASSERT_EQ(0, runBatch().status);
  std::size_t at = 0;
  for (int user = 1; user <= 5; ++user) {
    for (const char* kind : {".ANS", ".BBS"}) {
      EXPECT_EQ("old\r\n" + delivered[at++], tree.read("bbs/display/" + std::to_string(user) + kind));
    }
  }
  EXPECT_EQ("old\r\n", tree.read("bbs/display/2000.ANS"));
}

// The delivery of messages.bat leaves its mark beside it: which batch (its
// length and SHA-256), when, how many lines ran and how many of them failed;
// any other batch file leaves none.
TEST_F(DeliveryTest, TheDeliveryLeavesItsMarkBesideTheBatch) {
  struct Row {
    const char* batch;  // "" for the night's own
    int status;
    const char* lines;
  } rows[] = {
      {"", 0, "lines 10\r\nfailed 0\r\n"},
      {"type raised.ans >> C:\\BBS\\display\\3.ANS\r\ntype nowhere.ans >> C:\\BBS\\display\\3.ANS\r\n", 1,
       "lines 2\r\nfailed 1\r\n"},
      {"echo last line without its end", 1, "lines 1\r\nfailed 1\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.batch);
    std::remove(tree.path("bbs/maint/MESSAGES.DLV").c_str());
    if (*row.batch == '\0') {
      ASSERT_EQ(0, runGondamir().status);
    } else {
      std::remove(tree.path("bbs/maint/MESSAGES.BAT").c_str());
      tree.write("bbs/maint/messages.bat", row.batch);
    }
    std::string batch = tree.exists("bbs/maint/MESSAGES.BAT") ? tree.read("bbs/maint/MESSAGES.BAT")
                                                              : tree.read("bbs/maint/messages.bat");
    EXPECT_EQ(row.status, runBatch().status);
    std::string mark = tree.read("bbs/maint/MESSAGES.DLV");
    ASSERT_EQ(0u, mark.find("delivered ")) << mark;
    std::string rest = "\r\nbatch " + std::to_string(batch.size()) + " " + services::Sha256::of(batch) + "\r\n" +
                       row.lines;
    EXPECT_EQ(rest, mark.substr(29)) << mark;
    EXPECT_EQ(2u, mark.find("-", 10) - 12) << mark;
    EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.DL$"));
  }
  std::remove(tree.path("bbs/maint/MESSAGES.DLV").c_str());
  tree.write("bbs/maint/other.bat", "echo x\r\n");
  ProgramRun program = testing_support::boardRun(tree, {"other.bat"}, "gondamir-command");
  EXPECT_EQ(0, testing_support::runProgram(program).status);
  EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.DLV"));
  EXPECT_FALSE(tree.exists("bbs/maint/OTHER.DLV"));
}

// A week of nights with the notices delivered each morning loses none and
// says nothing of it; a morning missed, the next night says how many
// notices its erase lost, on standard error and in the log, and its report
// and files are as ever.
TEST_F(DeliveryTest, ANightSaysHowManyUndeliveredNoticesItErased) {
  const std::string users = tree.read("bbs/work/users.dat");
  const std::string log = tree.path("night.log");
  std::string report;
  for (int night = 1; night <= 7; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    // The same users each night, so the same notices (and the same bytes of
    // messages.bat) again.
    tree.write("bbs/work/users.dat", users);
    RunResult result = runGondamir({}, {"--log", log});
    ASSERT_EQ(0, result.status);
    EXPECT_EQ(std::string::npos, result.errors.find("never delivered")) << result.errors;
    // The first night's erase finds no messages.bat and says so; the report
    // of every night after is the second's.
    if (night == 2) report = result.output;
    if (night >= 2) {
      EXPECT_EQ(report, result.output);
    }
    ASSERT_EQ(0, runBatch().status);
  }
  EXPECT_EQ(std::string::npos, tree.read("night.log").find("Notices lost"));
  for (const char* file : {"bbs/display/1.BBS", "bbs/display/5.ANS"}) {
    std::string all = tree.read(file);
    std::string once = all.substr(0, all.size() / 7);
    std::string week;
    for (int night = 1; night <= 7; ++night) week += once;
    EXPECT_EQ(week, all) << file;
  }
  // No delivery this morning: the same batch again, and the next night's
  // erase takes it.
  tree.write("bbs/work/users.dat", users);
  ASSERT_EQ(0, runGondamir({}, {"--log", log}).status);
  tree.write("bbs/work/users.dat", users);
  std::string batch = tree.read("bbs/maint/MESSAGES.BAT");
  RunResult missed = runGondamir({}, {"--log", log});
  EXPECT_EQ(0, missed.status);
  const std::string line =
      "the messages.bat erased tonight was never delivered by gondamir-command: 5 notices lost (10 lines); "
      "deliver it after each night (gondamir-command messages.bat)";
  EXPECT_EQ("gondamir: " + line + "\n", missed.errors);
  EXPECT_EQ(report, missed.output);
  EXPECT_EQ(batch, tree.read("bbs/maint/MESSAGES.BAT"));
  std::string record = tree.read("night.log");
  EXPECT_NE(std::string::npos, record.find("\nNotices lost: " + line + "\n")) << record;
}

// A night that stops before its erase keeps last night's delivery mark, so
// the next good night does not take those delivered notices for lost.
TEST_F(DeliveryTest, ANightStoppedBeforeItsEraseKeepsTheMark) {
  ASSERT_EQ(0, runGondamir().status);
  ASSERT_EQ(0, runBatch().status);
  const std::string mark = tree.read("bbs/maint/MESSAGES.DLV");
  const std::string levels = tree.read("bbs/maint/levels.cfg");
  tree.write("bbs/maint/levels.cfg", "10,20\r\n");
  EXPECT_EQ(62, runGondamir().status);
  EXPECT_EQ(mark, tree.read("bbs/maint/MESSAGES.DLV"));
  tree.write("bbs/maint/levels.cfg", levels);
  RunResult next = runGondamir();
  EXPECT_EQ(0, next.status);
  EXPECT_EQ(std::string::npos, next.errors.find("never delivered")) << next.errors;
  EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.DLV"));
}

// The undo of a night whose notices went out says so, and what to tell
// those users; its dry run says the same of what it would erase.
TEST_F(DeliveryTest, AnUndoAfterTheDeliverySaysTheNoticesWentOut) {
  ASSERT_EQ(0, runGondamir({}, {"--backup"}).status);
  ASSERT_EQ(0, runBatch().status);
  const std::string mark = tree.read("bbs/maint/MESSAGES.DLV");
  const std::string when = mark.substr(10, 19);
  const std::string why = ": it is the one that run wrote, but its notices went out at " + when +
                          " (10 lines): tell those users that the night was undone and its notices no longer hold.";
  RunResult shown = runGondamir({}, {"--undo", "--dry-run"});
  EXPECT_EQ(0, shown.status);
  EXPECT_NE(std::string::npos, shown.output.find("\r\nWould erase C:\\bbs\\maint\\MESSAGES.BAT" + why + "\r\n"))
      << shown.output;
  EXPECT_EQ(mark, tree.read("bbs/maint/MESSAGES.DLV"));
  RunResult undone = runGondamir({}, {"--undo", "--log", tree.path("night.log")});
  EXPECT_EQ(0, undone.status);
  EXPECT_NE(std::string::npos, undone.output.find("\r\nErased C:\\bbs\\maint\\MESSAGES.BAT" + why + "\r\n"))
      << undone.output;
  EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.BAT"));
  EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.DLV"));
  // The undo's record in the night's log: its command, its lines, its end.
  const std::string record = tree.read("night.log");
  EXPECT_NE(std::string::npos, record.find(" --undo --log " + tree.path("night.log") + " c:\\bbs\n")) << record;
  EXPECT_NE(std::string::npos, record.find("\nPutting C:\\BBS\\WORK\\USERS.BAK back as ")) << record;
  EXPECT_NE(std::string::npos, record.find("\nErased C:\\bbs\\maint\\MESSAGES.BAT" + why + "\n")) << record;
  EXPECT_EQ(record.size() - 18, record.rfind("\nOutcome: undone\n\n")) << record;
}

TEST_F(DeliveryTest, TheRunErasesAnOlderBatchFileFirst) {
  tree.write("bbs/maint/messages.bat", "type raised.ans >> C:\\BBS\\display\\99.ANS\r\n");
  RunResult withOld = runGondamir();
  EXPECT_EQ(0, withOld.status);
  EXPECT_EQ(std::string::npos, withOld.output.find("File not found"));
  // The old file is gone; the new one is made under the resolved name.
  EXPECT_FALSE(tree.exists("bbs/maint/messages.bat"));
  EXPECT_EQ(std::string::npos, tree.read("bbs/maint/MESSAGES.BAT").find("99.ANS"));
  // Without an older file the erase finds nothing, says so, and the run
  // still succeeds.
  tree.write("bbs/work/users.dat", "");
  std::remove(tree.path("bbs/maint/MESSAGES.BAT").c_str());
  RunResult withoutOld = runGondamir();
  EXPECT_EQ(0, withoutOld.status);
  EXPECT_NE(std::string::npos, withoutOld.output.find("File not found\r\n"));
  EXPECT_EQ("", tree.read("bbs/maint/MESSAGES.BAT"));
}

// A command processor that cannot be had is found at the start: no report,
// no record changed, and the old batch file as it was, so that no night
// changes every record and then loses its notices at the erase.
TEST_F(DeliveryTest, MissingCommandProcessorStopsTheRunBeforeAnythingChanges) {
  struct Row {
    std::string comspec;
    const char* reason;
  } rows[] = {
      {"C:\\DOS\\NOTHERE.COM", "a name that is not there"},
      {tree.path("bbs/maint/levels.cfg"), "a file that is not a program"},
      {tree.path("bbs/display"), "a folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    tree.write("bbs/maint/MESSAGES.BAT", "old lines\r\n");
    std::string users = tree.read("bbs/work/users.dat");
    RunResult result = runGondamir({"COMSPEC=" + row.comspec});
    EXPECT_EQ(5, result.status);
    EXPECT_EQ(0u, result.output.find("\r\nIllegal function call in module GONDAMIR at address ")) << result.output;
    EXPECT_EQ(users, tree.read("bbs/work/users.dat"));
    EXPECT_EQ("old lines\r\n", tree.read("bbs/maint/MESSAGES.BAT"));
  }
}

TEST_F(DeliveryTest, ComspecMayNameAHostProgram) {
  RunResult result = runGondamir({"COMSPEC=/bin/true"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(std::string::npos, result.output.find("File not found"));
  EXPECT_NE(std::string::npos, tree.read("bbs/maint/MESSAGES.BAT").find("type raised.ans >> C:\\BBS\\display\\3.ANS"));
}

}  // namespace
