// backup_test.cpp: the copies and their notes on memory files: where a copy
// goes when places are missing, and what the undo makes of a note that does
// not belong to its copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "maintenance/backup.h"
#include "maintenance/run.h"
#include "services/fatal.h"
#include "services/record_file.h"
#include "services/report_printer.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "tools/user_listing.h"

namespace {

using testing_support::MemoryHostFiles;

const std::string kUserFileName = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kBatchName = "C:\\BBS\\MAINT\\MESSAGES.BAT";
const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};

std::string users(const char* description) {
  tools::BuildResult result = tools::buildUserFile(description);
  EXPECT_TRUE(result.succeeded) << result.lineNumber << ": " << result.message;
  return result.fileBytes;
}

std::string copyAt(int age) { return maintenance::copyName("C:\\BBS\\", age); }
std::string noteAt(int age) { return maintenance::noteName("C:\\BBS\\", age); }

// A board whose one user the run raises.
struct Board {
  Board() {
    host.currentDirectories['C'] = "BBS\\MAINT";
    host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
    host.addFile("C:\\BBS\\MAINT\\SUBSCRIP.CFG", "");
    host.addFile(kUserFileName, users("1 name=\"UP\" level=10\n"));
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
  }

  // Runs in `mode`; the stop's number, or 0.
  int run(maintenance::RunMode mode, bool backup = false) {
    maintenance::RunOptions options;
    options.mode = mode;
    options.backup = backup;
    try {
      maintenance::runMaintenance("C:\\BBS", options, platform, printer, files);
    } catch (const services::FatalStop& stop) {
      fatal.stop(stop);
      return static_cast<int>(stop.number);
    }
    output->flush();
    return 0;
  }

  MemoryHostFiles host;
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  services::FileService files{host, fatal};
  testing_support::RecordingCommandProcessor processor{host};
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  services::ReportPrinter printer{*output};
  testing_support::FixedClock clock;
  maintenance::RunPlatform platform{console, clock, host, processor, kEnvironment};
};

TEST(BackupTest, ANewCopyFillsTheFirstFreePlaceAndMovesOnlyTheCopiesBeforeIt) {
  struct Row {
    std::vector<int> taken;     // places holding a copy before the run
    std::vector<int> expected;  // places holding one after it, newest first
    const char* reason;
  } rows[] = {
      {{}, {0}, "the first copy"},
      {{0, 1}, {0, 1, 2}, "two moved on"},
      {{1, 2}, {0, 1, 2}, "the newest place free after an undo: nothing moves"},
      {{0, 2, 3}, {0, 1, 2, 3}, "a gap: only the copy before it moves"},
      {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, "all seven taken: the oldest goes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    const std::string before = board.host.contents(kUserFileName);
    for (int age : row.taken) board.host.addFile(copyAt(age), "copy " + std::to_string(age));
    ASSERT_EQ(0, board.run(maintenance::RunMode::run, true));
    std::vector<int> places;
    for (int age = 0; age < maintenance::kCopiesKept; ++age) {
      if (board.host.exists(copyAt(age))) places.push_back(age);
    }
    EXPECT_EQ(row.expected, places);
    EXPECT_EQ(before, board.host.contents(copyAt(0)));
    // Each older copy moved one place on as far as the first gap, the rest stayed.
    int firstFree = 0;
    while (firstFree < maintenance::kCopiesKept &&
           std::find(row.taken.begin(), row.taken.end(), firstFree) != row.taken.end()) {
      ++firstFree;
    }
    for (int age : row.taken) {
      int now = age < firstFree ? age + 1 : age;
      if (now >= maintenance::kCopiesKept) continue;  // the oldest, dropped
      EXPECT_EQ("copy " + std::to_string(age), board.host.contents(copyAt(now))) << "copy " << age;
    }
    EXPECT_TRUE(board.host.exists(noteAt(0)));
    EXPECT_FALSE(board.host.exists("C:\\BBS\\WORK\\USERS.BNW"));
  }
}

TEST(BackupTest, ANoteThatIsNotTheCopysOwnCountsAsNone) {
  Board made;
  ASSERT_EQ(0, made.run(maintenance::RunMode::run, true));
  const std::string copy = made.host.contents(copyAt(0));
  const std::string note = made.host.contents(noteAt(0));
  const std::string batch = made.host.contents(kBatchName);
  const std::string after = made.host.contents(kUserFileName);
  ASSERT_NE(std::string::npos, note.find("run 03-15-1996 21:07:42\r\n")) << note;

  std::string otherCopy = note;
  otherCopy[otherCopy.find("copy ") + 5] = '9';  // another length
  std::string cut = note.substr(0, note.size() - 3);
  std::string longer = note + std::string(600, 'x') + "\r\n";
  std::string lfOnly = note;
  for (std::size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at)) {
    lfOnly.erase(at, 1);
  }
  struct Row {
    std::string note;  // "-": none at all
    bool trusted;
    const char* reason;
  } rows[] = {
      {note, true, "the copy's own note"},
      {"-", false, "no note"},
      {"", false, "an empty note"},
      {otherCopy, false, "a note of another copy"},
      {cut, false, "a note cut short"},
      {longer, false, "a note with more after it"},
      {lfOnly, false, "LF line ends"},
      {"copy x y\r\nrun z\r\nbatch pending\r\n", false, "no numbers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    board.host.addFile(kUserFileName, after);
    board.host.addFile(copyAt(0), copy);
    if (row.note != "-") board.host.addFile(noteAt(0), row.note);
    board.host.addFile(kBatchName, batch);
    ASSERT_EQ(0, board.run(maintenance::RunMode::undo));
    EXPECT_EQ(copy, board.host.contents(kUserFileName));
    EXPECT_EQ(!row.trusted, board.host.exists(kBatchName)) << "messages.bat is erased only on the note's word";
    const std::string& said = board.console.written;
    EXPECT_EQ(row.trusted, said.find("The copy was made by the run of 03-15-1996 21:07:42.\r\n") != std::string::npos)
        << said;
    if (!row.trusted) {
      EXPECT_NE(std::string::npos, said.find("No note tells which run made the copy.\r\n")) << said;
    }
    EXPECT_FALSE(board.host.exists(copyAt(0)));
    EXPECT_FALSE(board.host.exists(noteAt(0)));
  }
}

TEST(BackupTest, TheUndoTakesTheNewestCopyThatIsThere) {
  Board board;
  const std::string now = board.host.contents(kUserFileName);
  const std::string older = users("1 name=\"UP\" level=5\n");
  board.host.addFile(copyAt(2), older);
  board.host.addFile(copyAt(4), "oldest");
  ASSERT_EQ(0, board.run(maintenance::RunMode::undo));
  EXPECT_EQ(older, board.host.contents(kUserFileName));
  EXPECT_NE(now, older);
  EXPECT_FALSE(board.host.exists(copyAt(2)));
  EXPECT_EQ("oldest", board.host.contents(copyAt(4)));
  EXPECT_NE(std::string::npos, board.console.written.find("User 1 UP: level 10 now, 5 restored\r\n"));
  EXPECT_NE(std::string::npos, board.console.written.find("the next undo puts back USERS.B04.\r\n"));
}

}  // namespace
