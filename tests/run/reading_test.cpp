// reading_test.cpp: the built gondamir on boards whose files come from a
// host editor: LF line ends, byte-order marks, unpadded dates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

// Every user changes: raised and lowered by the rules, paid, expired and
// expiring by the subscriptions.
const char* const kUsers =
    "1 name=\"ONE\" level=10 denominator=4 numerator=9\n"
    "2 name=\"TWO\" level=20 denominator=9 numerator=1\n"
    "3 name=\"THREE\" level=25\n"
    "4 name=\"FOUR\" level=25\n"
    "5 name=\"FIVE\" level=21 numerator=1000\n";
// Both texts end their lines with CR LF, and the editor-copy test makes its variants by replacing
// exactly that pair. A line added here with another ending would pass through those rows
// unchanged.
const char* const kLevels = "10,20,5\r\n20,30,5\r\n";
// One line each for records 3, 4 and 5. Against the runs' clock of 1996-03-15, 03/01/96 is two
// weeks past, 04/14/96 is 30 days ahead and 12/31/99 is years ahead. The editor-copy test looks
// for 03/01/96 and 04/14/96 literally, so after a change of dates here its "unpadded dates" row
// would replace nothing and still pass.
const char* const kSubscriptions = "3,03/01/96,40,26\r\n4,12/31/99,50,0\r\n5,04/14/96,40,20\r\n";

// What one run leaves behind, taken out of the scratch tree so that two runs on separate trees can
// be compared field by field.
struct Outcome {
  RunResult result;
  std::string userFile;
  std::string batch;
};

Outcome runBoard(const std::string& levels, const std::string& subscriptions) {
  ScratchTree tree;
  tree.write("bbs/maint/levels.cfg", levels);
  tree.write("bbs/maint/subscrip.cfg", subscriptions);
  tree.makeFolder("bbs/display");
  tree.write("bbs/work/users.dat", users(kUsers));
  ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
  Outcome outcome{testing_support::runProgram(program), tree.read("bbs/work/users.dat"),
                  tree.read("bbs/maint/MESSAGES.BAT")};
  return outcome;
}

// Replaces every occurrence of from, working on its own copy of the text. Turning "\r\n" into "\n"
// in "a\r\nb\r\n" finds the pair at 1, goes on from 2 and finds the next at 3. from must not be
// empty: an empty string is found at every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in, so a replacement that itself contains from is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The tests here share no board, only the need for the faketime tool, which is asked for before
// each test body starts.
class ReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }
};

// The CR LF board is the yardstick. No expected report is spelled out; each variant has to give
// the same status, output, records and batch text as that first run.
TEST_F(ReadingTest, EditorCopiesOfTheConfigurationGiveTheSameRun) {
  Outcome original = runBoard(kLevels, kSubscriptions);
  // These two checks give the comparison its worth: runs that all failed alike, or that all
  // changed nothing, would also be equal to each other.
  ASSERT_EQ(0, original.result.status);
  ASSERT_NE("", original.batch) << "the board changes something";
  // The UTF-8 byte-order mark, joined to the texts at run time. Written in one literal with
  // "10,20,5", the escape \xbf would take the digits 1 and 0 that follow as further hex digits.
  const std::string mark = "\xef\xbb\xbf";
  struct Row {
    std::string levels;
    std::string subscriptions;
    const char* reason;
  } rows[] = {
      {replaced(kLevels, "\r\n", "\n"), replaced(kSubscriptions, "\r\n", "\n"), "LF line ends"},
      {replaced(kLevels, "\r\n", "\r"), replaced(kSubscriptions, "\r\n", "\r"), "lone CR line ends"},
      {mark + kLevels, mark + kSubscriptions, "byte-order marks"},
      {mark + replaced(kLevels, "\r\n", "\n"), mark + replaced(kSubscriptions, "\r\n", "\n"), "both"},
      {kLevels, replaced(replaced(kSubscriptions, "03/01/96", "3/1/96"), "04/14/96", "4/14/1996"),
       "unpadded dates"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Outcome copy = runBoard(row.levels, row.subscriptions);
    EXPECT_EQ(original.result.status, copy.result.status);
    EXPECT_EQ(original.result.output, copy.result.output);
    EXPECT_EQ(original.userFile, copy.userFile);
    EXPECT_EQ(original.batch, copy.batch);
  }
}

// A board where one DOS name finds two host files stops before it changes
// anything, whichever of the run's files has the twin.
TEST_F(ReadingTest, CaseTwinsStopTheRunBeforeAnyChange) {
  struct Row {
    const char* twin;      // the host file added beside the board's own
    const char* original;  // the board's own file it twins
    const char* reason;
  } rows[] = {
      {"bbs/work/USERS.DAT", "bbs/work/users.dat", "the user file"},
      {"bbs/maint/LEVELS.CFG", "bbs/maint/levels.cfg", "a configuration file"},
      {"bbs/maint/Subscrip.cfg", "bbs/maint/subscrip.cfg", "two case-insensitive matches"},
      {"BBS/work/users.dat", "bbs/work/users.dat", "a folder on the way"},
      {"bbs/maint/MESSAGES.BAT", "bbs/maint/messages.bat", "messages.bat, written only after the records"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    ScratchTree tree;
    tree.write("bbs/maint/levels.cfg", kLevels);
    tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
    tree.makeFolder("bbs/display");
    std::string userFile = users(kUsers);
    tree.write("bbs/work/users.dat", userFile);
    tree.write("bbs/maint/messages.bat", "old\r\n");
    std::string twinBytes = tree.read(row.original);
    tree.write(row.twin, twinBytes);
    ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(75, result.status);
    EXPECT_NE(std::string::npos, result.output.find("\r\nPath/File access error in module GONDAMIR at address "))
        << result.output;
    EXPECT_EQ(userFile, tree.read("bbs/work/users.dat"));
    EXPECT_EQ(twinBytes, tree.read(row.twin));
    EXPECT_EQ("old\r\n", tree.read("bbs/maint/messages.bat"));
    if (std::string(row.twin) != "bbs/maint/MESSAGES.BAT") {
      EXPECT_FALSE(tree.exists("bbs/maint/MESSAGES.BAT"));
    }
  }
}

// gondamir-command refuses a name with twins as every other refusal: one
// line, the next line goes on, nothing is changed.
TEST_F(ReadingTest, CaseTwinsInTheCommandProcessor) {
  struct Row {
    const char* line;
    const char* reason;
  } rows[] = {
      {"type notice.ans", "typing"},
      {"erase notice.ans", "erasing"},
      {"echo more >> notice.ans", "appending"},
      {"echo more > notice.ans", "writing anew"},
      {"type raised.ans >> notice.ans", "appending a file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    ScratchTree tree;
    tree.write("bbs/maint/notice.ans", "lower\r\n");
    tree.write("bbs/maint/NOTICE.ANS", "upper\r\n");
    tree.write("bbs/maint/raised.ans", "raised\r\n");
    ProgramRun program = testing_support::boardRun(tree, {"/C", row.line}, "gondamir-command");
    program.captureErrors = true;
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Access denied\r\n", result.output);
    EXPECT_EQ(0u, result.errors.find("gondamir-command: ")) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find("NOTICE.ANS: two host files match: NOTICE.ANS, notice.ans\n"))
        << result.errors;
    EXPECT_EQ("lower\r\n", tree.read("bbs/maint/notice.ans"));
    EXPECT_EQ("upper\r\n", tree.read("bbs/maint/NOTICE.ANS"));
  }
}

// Every kind of stop writes one line on standard error that names the file:
// what the run was doing, the DOS name, the host path, the line and item of
// a configuration file, the host's own reason. Standard output is as ever.
TEST_F(ReadingTest, EveryStopSaysOnStandardErrorWhichFile) {
  int held = -1;  // a descriptor holding the user file, as another run would
  struct Row {
    const char* why;
    std::function<void(ScratchTree&)> change;
    std::vector<std::string> environment;
    long fileSizeLimit;
    int status;
    const char* errors;  // ROOT stands for the scratch tree
  } rows[] = {
      {"no levels.cfg", [](ScratchTree& t) { ::unlink(t.path("bbs/maint/levels.cfg").c_str()); }, {}, -1, 53,
       "gondamir: opening C:\\bbs\\maint\\LEVELS.CFG (ROOT/bbs/maint/LEVELS.CFG): No such file or directory\n"},
      {"levels.cfg is a folder",
       [](ScratchTree& t) {
         ::unlink(t.path("bbs/maint/levels.cfg").c_str());
         t.makeFolder("bbs/maint/levels.cfg");
       },
       {}, -1, 75, "gondamir: opening C:\\bbs\\maint\\LEVELS.CFG (ROOT/bbs/maint/levels.cfg): Is a directory\n"},
      {"a rule cut short", [](ScratchTree& t) { t.write("bbs/maint/levels.cfg", "10,20,5\r\n20,30\r\n"); }, {}, -1,
       62,
       "gondamir: reading C:\\bbs\\maint\\LEVELS.CFG (ROOT/bbs/maint/levels.cfg), line 2, item 3: input past end "
       "of file\n"},
      {"a level past 16 bits", [](ScratchTree& t) { t.write("bbs/maint/levels.cfg", "10,20,5\n20,40000,5\n"); }, {},
       -1, 6, "gondamir: reading C:\\bbs\\maint\\LEVELS.CFG (ROOT/bbs/maint/levels.cfg), line 2, item 2: overflow\n"},
      {"a subscription cut short", [](ScratchTree& t) { t.write("bbs/maint/subscrip.cfg", "3,03/01/96\r\n"); }, {},
       -1, 62,
       "gondamir: reading C:\\bbs\\maint\\SUBSCRIP.CFG (ROOT/bbs/maint/subscrip.cfg), line 1, item 3: input past "
       "end of file\n"},
      {"no work folder", [](ScratchTree& t) { ::unlink(t.path("bbs/work/users.dat").c_str()); ::rmdir(t.path("bbs/work").c_str()); },
       {}, -1, 76, "gondamir: opening C:\\BBS\\WORK\\USERS.DAT (ROOT/bbs/WORK/USERS.DAT): No such file or directory\n"},
      {"case twins", [](ScratchTree& t) { t.write("bbs/work/USERS.DAT", ""); }, {}, -1, 75,
       "gondamir: opening C:\\BBS\\WORK\\USERS.DAT: two host files match: USERS.DAT, users.dat\n"},
      {"a type mark in a subscription",
       [](ScratchTree& t) { t.write("bbs/maint/subscrip.cfg", "5.5%,03/01/96,1,2\r\n"); }, {}, -1, 13,
       "gondamir: evaluating record 1 of C:\\BBS\\WORK\\USERS.DAT (ROOT/bbs/work/users.dat): type mismatch\n"},
      {"a divisor of zero",
       [](ScratchTree& t) { t.write("bbs/work/users.dat", users("1 name=\"ZERO\" level=10 denominator=-1\n")); }, {},
       -1, 11,
       "gondamir: evaluating record 1 of C:\\BBS\\WORK\\USERS.DAT (ROOT/bbs/work/users.dat): division by zero\n"},
      {"no command processor", [](ScratchTree&) {}, {"COMSPEC=/nonexistent/command"}, -1, 5,
       "gondamir: looking for the command processor COMSPEC=/nonexistent/command: no program found by that name\n"},
      {"a record written back past the file-size limit", [](ScratchTree&) {}, {}, 100, 61,
       "gondamir: writing C:\\BBS\\WORK\\USERS.DAT (ROOT/bbs/work/users.dat): disk full\n"},
      {"a user file held by another run",
       [&held](ScratchTree& t) {
         held = ::open(t.path("bbs/work/users.dat").c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
       },
       {}, -1, 70, "gondamir: opening C:\\BBS\\WORK\\USERS.DAT (ROOT/bbs/work/users.dat): held by another run\n"},
      {"a working directory on no mapped drive", [](ScratchTree&) {}, {"GONDAMIR_DRIVE_C=/dev"}, -1, 68,
       "gondamir: opening messages.bat (ROOT/bbs/maint): the current folder is on no drive: no drive holds it: C: is "
       "/dev (GONDAMIR_DRIVE_C)\n"},
      {"a drive variable naming no folder", [](ScratchTree&) {}, {"GONDAMIR_DRIVE_C=/nonexistent/dos"}, -1, 68,
       "gondamir: mapping drive C: (/nonexistent/dos): GONDAMIR_DRIVE_C names no folder that exists (No such file "
       "or directory)\n"},
      {"a drive variable naming a file", [](ScratchTree&) {}, {"GONDAMIR_DRIVE_D=/dev/null"}, -1, 68,
       "gondamir: mapping drive D: (/dev/null): GONDAMIR_DRIVE_D names no folder that exists (Not a directory)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScratchTree tree;
    tree.write("bbs/maint/levels.cfg", kLevels);
    tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", users(kUsers));
    row.change(tree);
    ProgramRun program;
    program.program = testing_support::builtProgram("gondamir");
    program.arguments = {"c:\\bbs"};
    // A row's own drive C: takes the place of the tree's.
    bool ownDrive = !row.environment.empty() && row.environment.front().rfind("GONDAMIR_DRIVE_C=", 0) == 0;
    if (!ownDrive) program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
    program.environment.insert(program.environment.end(), row.environment.begin(), row.environment.end());
    program.workingDirectory = tree.path("bbs/maint");
    program.fakeTime = "1996-03-15 21:07:42";
    program.fileSizeLimit = row.fileSizeLimit;
    program.captureErrors = true;
    RunResult result = testing_support::runProgram(program);
    if (held >= 0) {
      ::close(held);
      held = -1;
    }
    EXPECT_EQ(row.status, result.status);
    EXPECT_TRUE(std::regex_search(result.output, std::regex("\r\n[A-Za-z/ -]+ in module GONDAMIR at address "
                                                            "[0-9A-F]{4}:[0-9A-F]{4}\r\n$")))
        << result.output;
    EXPECT_EQ(replaced(row.errors, "ROOT", tree.root()), result.errors);
  }
}

// A drive variable with a typo in its folder stops every kind of run before
// it reads or changes anything, as an unmapped drive would never do: the
// run would otherwise go on with the drives that are left, on another board.
TEST_F(ReadingTest, AMissingMappedFolderStopsEveryModeBeforeAnything) {
  const std::vector<std::string> modes[] = {{}, {"--dry-run"}, {"--check"}, {"--backup"}, {"--undo"}};
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.empty() ? "the plain run" : mode.front());
    ScratchTree tree;
    tree.write("bbs/maint/levels.cfg", kLevels);
    tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
    tree.makeFolder("bbs/display");
    tree.write("bbs/work/users.dat", users(kUsers));
    tree.write("bbs/maint/messages.bat", "old\r\n");
    ProgramRun program = testing_support::boardRun(tree, mode);
    program.arguments.push_back("c:\\bbs");
    program.environment.push_back("GONDAMIR_DRIVE_E=" + tree.path("bbs/nonexistent"));
    program.captureErrors = true;
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(68, result.status);
    EXPECT_EQ("\r\nDevice unavailable", result.output.substr(0, 20));
    EXPECT_EQ("gondamir: mapping drive E: (" + tree.path("bbs/nonexistent") +
                  "): GONDAMIR_DRIVE_E names no folder that exists (No such file or directory)\n",
              result.errors);
    EXPECT_EQ(users(kUsers), tree.read("bbs/work/users.dat"));
    EXPECT_EQ("old\r\n", tree.read("bbs/maint/messages.bat"));
    EXPECT_FALSE(tree.exists("bbs/work/USERS.BAK"));
  }
}

// Whether a run holds the user file is learnt from the user file itself (the
// run's own hold, or a hold tried and let go at once), never from the
// kernel's table of locks: on Linux reading /proc/locks takes the
// system-wide lock of that table and waits out every processor, and every
// other program's locks on the host wait meanwhile. Each mode is traced
// once on a free board and once with the user file held by another run,
// which every mode meets as the run would.
TEST_F(ReadingTest, NoModeReadsTheKernelsTableOfLocks) {
  GONDAMIR_NEED_TOOL(testing_support::TestTool::strace);
  const std::vector<std::string> modes[] = {{},          {"--dry-run"}, {"--check"}, {"--backup"},
                                            {"--log", "night.log"},     {"--dry-run", "--backup"},
                                            {"--undo"},  {"--undo", "--dry-run"}};
  for (const std::vector<std::string>& mode : modes) {
    for (bool held : {false, true}) {
      SCOPED_TRACE((mode.empty() ? std::string("the plain run") : mode.front() + " " + mode.back()) +
                   (held ? ", held" : ""));
      ScratchTree tree;
      tree.write("bbs/maint/levels.cfg", kLevels);
      tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
      tree.makeFolder("bbs/display");
      tree.write("bbs/work/users.dat", users(kUsers));
      tree.write("bbs/work/USERS.BAK", users(kUsers));
      int holder = -1;
      if (held) {
        holder = ::open(tree.path("bbs/work/users.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
      }
      ProgramRun program;
      program.program = testing_support::toolPath(testing_support::TestTool::strace);
      program.arguments = {"-f", "-e", "trace=open,openat,openat2", "-o", tree.path("trace.txt"),
                           testing_support::builtProgram("gondamir")};
      program.arguments.insert(program.arguments.end(), mode.begin(), mode.end());
      program.arguments.push_back("c:\\bbs");
      program.environment = {"GONDAMIR_DRIVE_C=" + tree.root()};
      program.workingDirectory = tree.path("bbs/maint");
      program.fakeTime = "1996-03-15 21:07:42";
      program.captureErrors = true;
      RunResult result = testing_support::runProgram(program);
      if (holder >= 0) ::close(holder);
      std::string trace = tree.read("trace.txt");
      EXPECT_NE(std::string::npos, trace.find("users.dat")) << trace;
      EXPECT_EQ(std::string::npos, trace.find("/proc/locks")) << trace;
      if (held) {
        EXPECT_EQ(70, result.status) << result.errors;
        EXPECT_NE(std::string::npos, result.errors.find("held by another run")) << result.errors;
      } else {
        // The check's findings on this board (a far subscription date) are
        // warnings.
        EXPECT_EQ(!mode.empty() && mode.front() == "--check" ? 1 : 0, result.status) << result.errors;
      }
    }
  }
}

// Each message of gondamir-command has its twin on standard error, naming
// the file as the host sees it.
TEST_F(ReadingTest, TheCommandProcessorsMessagesNameTheirFile) {
  struct Row {
    const char* line;
    const char* output;
    const char* errors;  // ROOT stands for the scratch tree
  } rows[] = {
      {"type none.ans", "File not found\r\n",
       "gondamir-command: typing C:\\bbs\\maint\\NONE.ANS (ROOT/bbs/maint/NONE.ANS): No such file or directory\n"},
      // Nothing to erase is no fault (a run's first night): no twin.
      {"erase none.ans", "File not found\r\n", ""},
      {"echo x >> nodir\\x.ans", "Path not found\r\n",
       "gondamir-command: writing C:\\bbs\\maint\\NODIR\\X.ANS (ROOT/bbs/maint/NODIR/X.ANS): No such file or "
       "directory\n"},
      {"type sub", "Access denied\r\n", "gondamir-command: typing C:\\bbs\\maint\\SUB (ROOT/bbs/maint/sub): Is a directory\n"},
      {"type a+b", "Bad file name\r\n", "gondamir-command: typing a+b: Bad file name\n"},
      {"frob", "Bad command or file name\r\n",
       "gondamir-command: running C:\\bbs\\maint\\FROB.BAT (ROOT/bbs/maint/FROB.BAT): No such file or directory\n"},
      {"frobnicate", "Bad command or file name\r\n", "gondamir-command: running frobnicate: Bad command or file name\n"},
      {"echo fine", "fine\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    ScratchTree tree;
    tree.makeFolder("bbs/maint/sub");
    ProgramRun program = testing_support::boardRun(tree, {"/C", row.line}, "gondamir-command");
    program.captureErrors = true;
    RunResult result = testing_support::runProgram(program);
    EXPECT_EQ(row.output, result.output);
    EXPECT_EQ(replaced(row.errors, "ROOT", tree.root()), result.errors);
  }
}

TEST_F(ReadingTest, ACreatedUserFileIsNotedOnceAndTheRunGoesOn) {
  ScratchTree tree;
  tree.write("bbs/maint/levels.cfg", kLevels);
  tree.write("bbs/maint/subscrip.cfg", kSubscriptions);
  tree.makeFolder("bbs/work");
  ProgramRun program = testing_support::boardRun(tree, {"c:\\bbs"});
  program.captureErrors = true;
  RunResult created = testing_support::runProgram(program);
  EXPECT_EQ(0, created.status);
  // The command processor's erase finds no messages.bat yet: the normal
  // first night, said on standard output only; the configuration check,
  // made before the run, finds the four subscriptions naming users the empty
  // file lacks, and the missing file.
  EXPECT_EQ("gondamir: created C:\\BBS\\WORK\\USERS.DAT (" + tree.root() +
                "/bbs/work/USERS.DAT): it was missing, and starts empty\n"
                "gondamir: the configuration check finds 5 warnings; run gondamir --check\n",
            created.errors);
  EXPECT_NE(std::string::npos, created.output.find("File not found\r\n"));
  // The next run finds it: nothing more to say of it.
  RunResult again = testing_support::runProgram(program);
  EXPECT_EQ(0, again.status);
  EXPECT_EQ("gondamir: the configuration check finds 4 warnings; run gondamir --check\n", again.errors);
  EXPECT_EQ(created.output.substr(0, created.output.find("File not found")), again.output)
      << "the same report, without the erase's complaint of no messages.bat";
}

}  // namespace
