// dry_run_test.cpp: the built gondamir's dry run on real scratch boards:
// the dry run prints the real run's report and meets its stops, then lists
// the real run's messages.bat, and leaves every file's name, bytes, mode
// and time as they were.
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "run/demo_banner.h"
#include "run/tree_snapshot.h"
#include "support/program_run.h"
#include "support/test_tools.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::ProgramRun;
using testing_support::RunResult;
using testing_support::ScratchTree;

const char* const kBanner = testing_support::kDemoBanner;
// What the command processor says to the real run's erase when there is no
// messages.bat yet; the dry run starts no command processor.
const char* const kNothingToErase = "File not found\r\n";
const char* const kNone = "<none>";

using Snapshot = testing_support::TreeSnapshot;
Snapshot snapshot(const ScratchTree& tree) { return testing_support::snapshotOf(tree); }

// One board in two copies: the real run goes on the one, the dry run on the
// other.
struct Board {
  std::string levels = "";         // kNone: no file
  std::string subscriptions = "";  // kNone: no file
  std::string userFile = "";       // kNone: no file; "<no folder>": no work folder
  std::string messages = kNone;    // last night's messages.bat

  void makeIn(const ScratchTree& tree) const {
    tree.makeFolder("bbs/maint");
    tree.makeFolder("bbs/display");
    if (levels != kNone) tree.write("bbs/maint/levels.cfg", levels);
    if (subscriptions != kNone) tree.write("bbs/maint/subscrip.cfg", subscriptions);
    if (messages != kNone) tree.write("bbs/maint/MESSAGES.BAT", messages);
    if (userFile == "<no folder>") return;
    tree.makeFolder("bbs/work");
    if (userFile != kNone) tree.write("bbs/work/users.dat", userFile);
  }
};

RunResult runIn(const ScratchTree& tree, std::vector<std::string> arguments,
                const std::vector<std::string>& environment = {}) {
  ProgramRun program = testing_support::boardRun(tree, std::move(arguments));
  program.environment.insert(program.environment.end(), environment.begin(), environment.end());
  program.captureErrors = true;
  return testing_support::runProgram(program);
}

// What a dry run prints last when the configuration check finds nothing.
const char* const kNothingFound = "\r\nConfiguration check: nothing found.\r\n";

// What a dry run prints after the report for the real run's messages.bat,
// then the configuration check's part.
std::string listing(const std::string& batch, const std::string& check = kNothingFound) {
  if (batch.empty()) return "\r\nDry run, nothing changed. messages.bat would be empty.\r\n" + check;
  std::size_t lines = 0;
  for (char c : batch) lines += c == '\n';
  return "\r\nDry run, nothing changed. messages.bat would hold " + std::to_string(lines) +
         (lines == 1 ? " line:\r\n" : " lines:\r\n") + batch + check;
}

class DryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GONDAMIR_NEED_TOOL(testing_support::TestTool::faketime);
  }
};

// A board where every kind of notice comes up: the dry run prints the real
// run's report, then the lines of the real run's messages.bat.
TEST_F(DryRunTest, PrintsTheRealReportAndTheRealBatchAndChangesNothing) {
  Board board;
  board.levels = "10,20,5\r\n20,30,5\r\n";
  board.subscriptions =
      "1,03/01/96,40,25\r\n"
      "3,04/14/96,40,20\r\n"
      "6,01/01/00,5,6\r\n";
  board.userFile = users(
      "1 name=\"ONE\" level=30\n"
      "2 name=\"TWO\" level=10 numerator=2\n"
      "3 name=\"THREE\" level=21 numerator=1000\n"
      "4 name=\"SKIP\" level=10 skip2=1\n"
      "5 name=\"DOWN\" level=20 numerator=99\n"
      "tail=0102\n");
  for (const std::string& old : {std::string(kNone), std::string("type old.ans >> C:\\OLD\\1.ANS\r\n")}) {
    SCOPED_TRACE("last night's messages.bat: " + old);
    board.messages = old;
    ScratchTree real;
    ScratchTree dry;
    board.makeIn(real);
    board.makeIn(dry);
    Snapshot before = snapshot(dry);
    RunResult realRun = runIn(real, {"c:\\bbs"});
    RunResult dryRun = runIn(dry, {"--dry-run", "c:\\bbs"});
    ASSERT_EQ(0, realRun.status);
    EXPECT_EQ(0, dryRun.status);
    std::string report = realRun.output;
    if (old == kNone) {
      ASSERT_EQ(report.size() - std::string(kNothingToErase).size(), report.rfind(kNothingToErase));
      report.resize(report.size() - std::string(kNothingToErase).size());
    }
    EXPECT_EQ(0u, report.rfind(kBanner, 0));
    // The board is odd on purpose, and the dry run says so after the batch.
    const std::string check =
        "\r\nConfiguration check: 4 warnings:\r\n"
        "levels.cfg line 2: \"20,30,5\": rules chain: a user at 10 with a ratio of at most 5 moves up to 20, "
        "then up to 30 in one night (lines 1, 2): no user raised from 10 stays at 20\r\n"
        "subscrip.cfg line 3: \"6,01/01/00,5,6\": user 6 is not in the user file, which holds 5 records\r\n"
        "subscrip.cfg line 3: \"6,01/01/00,5,6\": the date \"01/01/00\" is read as 01/01/1900, more than ten "
        "years before today\r\n"
        "users.dat: the file ends in 2 bytes that make no whole record; the run never reads them\r\n";
    EXPECT_EQ(report + listing(real.read("bbs/maint/MESSAGES.BAT"), check), dryRun.output);
    EXPECT_EQ(testing_support::drivesNote(dry.root()), dryRun.errors);
    EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
  }
}

// With --backup the dry run keeps no copy: it prints what the plain dry run
// prints and leaves the folder as it was.
TEST_F(DryRunTest, WithBackupKeepsNoCopy) {
  Board board;
  board.levels = "10,20,5\r\n";
  board.userFile = users("1 name=\"RAISE\" level=10\n");
  ScratchTree dry;
  board.makeIn(dry);
  Snapshot before = snapshot(dry);
  RunResult plain = runIn(dry, {"--dry-run", "c:\\bbs"});
  RunResult withBackup = runIn(dry, {"--dry-run", "--backup", "c:\\bbs"});
  EXPECT_EQ(0, plain.status);
  EXPECT_EQ(0, withBackup.status);
  EXPECT_EQ(plain.output, withBackup.output);
  EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
}

// Every stop the real run meets while it reads the tables or evaluates is
// met by the dry run at the same point: the same output byte for byte
// (address included) and the same exit status.
TEST_F(DryRunTest, MeetsTheRealRunsStopsAtTheSamePoint) {
  const std::string raised = users("1 name=\"FIRST\" level=10\n2 name=\"SECOND\" level=10\n");
  struct Row {
    const char* why;
    Board board;
    std::vector<std::string> environment;
    int status;
  } rows[] = {
      {"no levels.cfg: File not found", {kNone, "", raised}, {}, 53},
      {"no subscrip.cfg: File not found", {"", kNone, raised}, {}, 53},
      {"a rule of two items: Input past end of file", {"10,20\r\n", "", raised}, {}, 62},
      {"a level past 16 bits: Overflow", {"10,40000,5\r\n", "", raised}, {}, 6},
      {"a date without its levels: Input past end of file", {"", "1,03/01/96\r\n", raised}, {}, 62},
      {"a user number with a type mark: Type mismatch", {"10,20,5\r\n", "5.5%,03/01/96,1,2\r\n", raised}, {}, 13},
      {"no work folder: Path not found", {"", "", "<no folder>"}, {}, 76},
      {"a denominator of -1 after a change: Division by zero",
       {"10,20,5\r\n", "", users("1 name=\"FIRST\" level=10\n2 name=\"ZERO\" denominator=-1\n")}, {}, 11},
      {"a level text past 16 bits after its line: Overflow", {"", "2,03/01/96,1,99999\r\n", raised}, {}, 6},
      {"a command processor that is not there: Illegal function call",
       {"10,20,5\r\n", "", raised}, {"COMSPEC=/nonexistent/command"}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScratchTree real;
    ScratchTree dry;
    row.board.makeIn(real);
    row.board.makeIn(dry);
    Snapshot before = snapshot(dry);
    RunResult realRun = runIn(real, {"c:\\bbs"}, row.environment);
    RunResult dryRun = runIn(dry, {"--dry-run", "c:\\bbs"}, row.environment);
    EXPECT_EQ(row.status, realRun.status);
    EXPECT_EQ(row.status, dryRun.status);
    EXPECT_NE(std::string::npos, realRun.output.find(" in module GONDAMIR at address ")) << realRun.output;
    EXPECT_EQ(realRun.output, dryRun.output);
    // Standard error names the host paths, which lie in each run's own tree.
    auto rooted = [](std::string text, const std::string& root) {
      for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
        text.replace(at, root.size(), "ROOT");
      }
      return text;
    };
    // The dry run names the folder of drive C: first.
    EXPECT_EQ(testing_support::drivesNote("ROOT") + rooted(realRun.errors, real.root()),
              rooted(dryRun.errors, dry.root()));
    EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
  }
}

// A user file the run can only read stops the real run at its first write
// back; the dry run stops there too, with the same report.
TEST_F(DryRunTest, AReadOnlyUserFileStopsAtTheFirstWriteBackAsInTheRealRun) {
  Board board;
  board.levels = "10,20,5\r\n";
  board.userFile = users("1 name=\"SAME\" level=5\n2 name=\"RAISE\" level=10\n");
  ScratchTree real;
  ScratchTree dry;
  board.makeIn(real);
  board.makeIn(dry);
  if (!real.makeReadOnly("bbs/work/users.dat") || !dry.makeReadOnly("bbs/work/users.dat")) {
    GTEST_SKIP() << "cannot make a file read-only here";
  }
  Snapshot before = snapshot(dry);
  RunResult realRun = runIn(real, {"c:\\bbs"});
  RunResult dryRun = runIn(dry, {"--dry-run", "c:\\bbs"});
  EXPECT_EQ(75, realRun.status);
  EXPECT_EQ(75, dryRun.status);
  EXPECT_NE(std::string::npos, realRun.output.find("RAISE")) << realRun.output;
  EXPECT_EQ(realRun.output, dryRun.output);
  EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
}

// A missing user file is created by the real run and read as empty, and it
// says so; the dry run reads it as empty, creates nothing, says the night
// would make it, and ends with status 1.
TEST_F(DryRunTest, AMissingUserFileIsNotCreated) {
  Board board;
  board.userFile = kNone;
  ScratchTree real;
  ScratchTree dry;
  board.makeIn(real);
  board.makeIn(dry);
  Snapshot before = snapshot(dry);
  RunResult realRun = runIn(real, {"c:\\bbs"});
  RunResult dryRun = runIn(dry, {"--dry-run", "c:\\bbs"});
  EXPECT_EQ(0, realRun.status);
  EXPECT_TRUE(real.exists("bbs/work/USERS.DAT"));
  EXPECT_NE(std::string::npos, realRun.errors.find("created C:\\BBS\\WORK\\USERS.DAT")) << realRun.errors;
  EXPECT_EQ(1, dryRun.status);
  EXPECT_EQ(testing_support::drivesNote(dry.root()) + "gondamir: the user file C:\\BBS\\WORK\\USERS.DAT (" +
                dry.path("bbs/work/USERS.DAT") + ") is missing: the night would make it empty, with no users (0 "
                "records)\n",
            dryRun.errors)
      << "a dry run says it made nothing";
  EXPECT_EQ(std::string(kBanner) +
                listing("", "\r\nConfiguration check: 1 warning:\r\nusers.dat: there is no user file "
                            "C:\\BBS\\work\\users.dat: the run creates it empty and changes no one (is the home "
                            "directory right?)\r\n"),
            dryRun.output);
  EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
}

// Past a few hundred lines the dry run says how many there are and how to
// see them all; --all lists every one.
TEST_F(DryRunTest, ALongBatchIsCutShortUnlessAllIsAsked) {
  Board board;
  board.levels = "10,20,5\r\n";
  std::string description;
  for (int n = 1; n <= 160; ++n) description += std::to_string(n) + " name=\"U\" level=10\n";
  board.userFile = users(description);
  ScratchTree real;
  ScratchTree dry;
  board.makeIn(real);
  board.makeIn(dry);
  Snapshot before = snapshot(dry);
  RunResult realRun = runIn(real, {"c:\\bbs"});
  ASSERT_EQ(0, realRun.status);
  std::string report = realRun.output.substr(0, realRun.output.size() - std::string(kNothingToErase).size());
  std::string batch = real.read("bbs/maint/MESSAGES.BAT");

  RunResult all = runIn(dry, {"--dry-run", "--all", "c:\\bbs"});
  EXPECT_EQ(0, all.status);
  EXPECT_EQ(report + listing(batch), all.output);

  RunResult cut = runIn(dry, {"--dry-run", "c:\\bbs"});
  EXPECT_EQ(0, cut.status);
  std::size_t end = 0;
  for (int line = 0; line < 300; ++line) end = batch.find('\n', end) + 1;
  EXPECT_EQ(report + "\r\nDry run, nothing changed. messages.bat would hold 320 lines, the first 300:\r\n" +
                batch.substr(0, end) + "... 20 more (--dry-run --all lists every line)\r\n" + kNothingFound,
            cut.output);
  EXPECT_TRUE(before == snapshot(dry)) << "the dry run changed a file";
}

// --undo --dry-run prints the undo's own lines and changes nothing, whatever
// the undo would meet: the copy of the last night, two nights kept, a night
// whose messages.bat the undo would erase, a run that stopped before its
// first change, and no copy at all.
TEST_F(DryRunTest, TheUndosDryRunShowsTheUndosLinesAndChangesNothing) {
  struct Row {
    int nights;             // --backup nights run first
    bool keepBatch;         // the last night's messages.bat stays as it wrote it
    const char* leftOver;   // a file a stopped run left in the work folder, or nullptr
    int status;
    const char* why;
  } rows[] = {
      {1, false, nullptr, 0, "one night's copy; its messages.bat delivered and gone"},
      {2, true, nullptr, 0, "two nights kept; the last one's messages.bat still there"},
      {1, true, "bbs/work/USERS.BNW", 0, "a run that stopped while it made its copy"},
      {0, false, nullptr, 53, "no copy at all"},
  };
  Board board;
  board.levels = "10,20,5\r\n20,30,5\r\n";
  board.userFile = users("1 name=\"ANN\" level=10\n2 name=\"BOB\" level=30 numerator=99\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScratchTree real;
    ScratchTree dry;
    for (ScratchTree* tree : {&real, &dry}) {
      board.makeIn(*tree);
      for (int night = 0; night < row.nights; ++night) {
        if (night > 0) tree->write("bbs/work/users.dat", users("1 name=\"ANN\" level=10\n2 name=\"BOB\" level=20\n"));
        ASSERT_EQ(0, runIn(*tree, {"--backup", "c:\\bbs"}).status);
      }
      if (!row.keepBatch && tree->exists("bbs/maint/MESSAGES.BAT")) {
        ASSERT_EQ(0, std::remove(tree->path("bbs/maint/MESSAGES.BAT").c_str()));
      }
      if (row.leftOver != nullptr) tree->write(row.leftOver, "part of a copy");
    }
    Snapshot before = snapshot(dry);
    RunResult shown = runIn(dry, {"--undo", "--dry-run", "c:\\bbs"});
    EXPECT_TRUE(before == snapshot(dry)) << "the undo's dry run changed a file";
    RunResult undone = runIn(real, {"--undo", "c:\\bbs"});
    EXPECT_EQ(row.status, shown.status);
    EXPECT_EQ(row.status, undone.status);
    if (row.status == 0) {
      // The same lines, but for what it would erase.
      std::string would = undone.output;
      std::size_t erased = would.find("\r\nErased ");
      if (erased != std::string::npos) would.replace(erased, 9, "\r\nWould erase ");
      EXPECT_EQ(would + "\r\nDry run of the undo, nothing changed.\r\n", shown.output);
      EXPECT_FALSE(before == snapshot(real)) << "the real undo changes what its dry run showed";
    } else {
      auto withoutAddress = [](const std::string& text) { return text.substr(0, text.find(" at address ")); };
      EXPECT_EQ(withoutAddress(undone.output), withoutAddress(shown.output));
    }
    // A second look shows the same: the first one left nothing behind.
    EXPECT_EQ(shown.output, runIn(dry, {"--undo", "--dry-run", "c:\\bbs"}).output);
  }
}

// The undo's dry run of a copy whose user file is gone, and which holds a
// few bytes after its last whole record: it shows the real undo's lines (the
// record put back, the tail with it) and makes no user file, nor says it did.
TEST_F(DryRunTest, TheUndosDryRunOfACopyIntoAMissingUserFileShowsTheRealUndo) {
  Board board;
  board.userFile = kNone;
  const std::string copy = users("1 name=\"ANN\" level=10\n") + "tail";
  ScratchTree real;
  ScratchTree dry;
  for (ScratchTree* tree : {&real, &dry}) {
    board.makeIn(*tree);
    tree->write("bbs/work/USERS.BAK", copy);
  }
  Snapshot before = snapshot(dry);
  RunResult shown = runIn(dry, {"--undo", "--dry-run", "c:\\bbs"});
  RunResult undone = runIn(real, {"--undo", "c:\\bbs"});
  EXPECT_EQ(0, undone.status);
  EXPECT_EQ(copy, real.read("bbs/work/USERS.DAT"));
  EXPECT_EQ(0, shown.status) << shown.errors;
  EXPECT_EQ(undone.output + "\r\nDry run of the undo, nothing changed.\r\n", shown.output);
  EXPECT_EQ(testing_support::drivesNote(dry.root()), shown.errors);
  EXPECT_TRUE(before == snapshot(dry)) << "the undo's dry run changed a file";
}

}  // namespace
