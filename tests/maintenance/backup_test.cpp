// backup_test.cpp: the copies and their notes on memory files: where a copy
// goes when places are missing, and what the undo makes of a note that does
// not belong to its copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "main/program.h"
#include "platform/forwarding_host_files.h"
#include "maintenance/backup.h"
#include "services/sha256.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

using testing_support::users;
using testing_support::MemoryHostFiles;

const std::string kUserFileName = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kBatchName = "C:\\BBS\\MAINT\\MESSAGES.BAT";
const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};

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

  // gondamir in `mode` (with --backup when `backup`) on C:\BBS; its exit
  // status, the stop's number or 0.
  int run(maintenance::RunMode mode, bool backup = false) {
    std::vector<std::string> arguments{"gondamir"};
    if (mode == maintenance::RunMode::dryRun) arguments.push_back("--dry-run");
    if (mode == maintenance::RunMode::undo) arguments.push_back("--undo");
    if (backup) arguments.push_back("--backup");
    arguments.push_back("C:\\BBS");
    return program::runProgram(arguments, programHost);
  }

  MemoryHostFiles host;
  testing_support::ScriptedConsole console;
  testing_support::RecordingCommandProcessor processor{host};
  testing_support::FixedClock clock;
  program::ProgramHost programHost{{console, clock, host, processor, kEnvironment}};
};

TEST(BackupTest, ANewCopyFillsTheFirstFreePlaceAndMovesOnlyTheCopiesBeforeIt) {
  struct Row {
    std::vector<int> taken;     // places holding a copy before the run
    std::vector<int> expected;  // places holding one after it, newest first
    const char* reason;
    std::vector<int> notes = {};  // places holding a note before the run
  } rows[] = {
      {{}, {0}, "the first copy"},
      {{0, 1}, {0, 1, 2}, "two moved on"},
      {{1, 2}, {0, 1, 2}, "the newest place free after an undo: nothing moves"},
      {{0, 2, 3}, {0, 1, 2, 3}, "a gap: only the copy before it moves"},
      {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, "all seven taken: the oldest goes"},
      {{0}, {0, 1}, "a note left at the free place after its copy was deleted by hand", {0, 1}},
      {{0, 1}, {0, 1, 2}, "each copy with its note", {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    const std::string before = board.host.contents(kUserFileName);
    for (int age : row.taken) board.host.addFile(copyAt(age), "copy " + std::to_string(age));
    for (int age : row.notes) board.host.addFile(noteAt(age), "note " + std::to_string(age));
    ASSERT_EQ(0, board.run(maintenance::RunMode::run, true)) << board.console.written;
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
      // A copy's note goes with it; a note without its copy is dropped.
      if (std::find(row.notes.begin(), row.notes.end(), age) != row.notes.end()) {
        EXPECT_EQ("note " + std::to_string(age), board.host.contents(noteAt(now))) << "note " << age;
      }
    }
    EXPECT_TRUE(board.host.exists(noteAt(0)));
    EXPECT_FALSE(board.host.exists("C:\\BBS\\WORK\\USERS.BNW"));
  }
}

// FNV-1a of 64 bits, as the notes of older versions hashed their copies.
std::string oldHashOf(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The undo takes a copy as far as its note vouches for it: a note naming
// other bytes, or no plain file in the copy's place, is refused with
// nothing changed or removed; what is no note at all leaves the copy to be
// put back as it is, said so.
TEST(BackupTest, TheUndoPutsBackOnlyWhatTheNoteVouchesFor) {
  Board made;
  ASSERT_EQ(0, made.run(maintenance::RunMode::run, true));
  const std::string copy = made.host.contents(copyAt(0));
  const std::string note = made.host.contents(noteAt(0));
  const std::string batch = made.host.contents(kBatchName);
  const std::string after = made.host.contents(kUserFileName);
  ASSERT_EQ(0u, note.find("run 03-15-1996 21:07:42\r\ncopy " + std::to_string(copy.size()) + " ")) << note;

  std::string otherCopy = note;
  otherCopy[otherCopy.find("copy ") + 5] = '9';  // another length
  std::string otherBytes = note;
  std::size_t hashAt = otherBytes.find(' ', otherBytes.find("copy ") + 5) + 1;
  otherBytes[hashAt] = otherBytes[hashAt] == '0' ? '1' : '0';
  std::string cutLine = note.substr(0, note.size() - 3);
  std::string longer = note + std::string(600, 'x') + "\r\n";
  std::string lfOnly = note;
  for (std::size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at)) {
    lfOnly.erase(at, 1);
  }
  const std::string oldNote = "copy " + std::to_string(copy.size()) + " " + oldHashOf(copy) +
                              "\r\nrun 03-15-1996 21:07:42\r\nbatch pending\r\n";
  const std::string oldNoteOfOther = "copy " + std::to_string(copy.size()) + " " + oldHashOf(copy + "x") +
                                     "\r\nrun 03-15-1996 21:07:42\r\nbatch pending\r\n";
  std::string changedBytes = copy;
  for (int i = 0; i < 4; ++i) changedBytes[40 + i] ^= 0x20;
  const std::string noRunLine = otherBytes.substr(otherBytes.find("copy "));
  const std::string olderNote = "run 03-14-1996 21:07:42\r\ncopy 163 " + services::Sha256::of(users("1 level=5\n")) +
                                "\r\nbatch pending\r\n";

  enum class Outcome { trusted, noNote, refused };
  struct Row {
    std::string note;  // "-": none at all
    std::string copy;
    Outcome outcome;
    bool batchErased;
    const char* reason;
    platform::EntryKind kind = platform::EntryKind::regularFile;
    std::string nextNote = "";  // in the next place, RUN.B01: "" for none
  } rows[] = {
      {note, copy, Outcome::trusted, true, "the copy's own note"},
      {cutLine, copy, Outcome::trusted, true,
       "a note whose last line was cut short while it was added: it says the run was replacing messages.bat"},
      {oldNote, copy, Outcome::trusted, false, "an older version's note, with its 64-bit hash"},
      {"-", copy, Outcome::noNote, false, "no note"},
      // A note that is there but cannot be read whole and right is no
      // leave to put the copy back unchecked.
      {"", copy, Outcome::refused, false, "an empty note"},
      {longer, copy, Outcome::refused, false, "a note with more after it"},
      {lfOnly, copy, Outcome::refused, false, "LF line ends"},
      {"copy x y\r\nrun z\r\nbatch pending\r\n", copy, Outcome::refused, false, "no numbers"},
      {noRunLine, copy, Outcome::refused, false, "a note of other bytes without its run line"},
      {note.substr(note.find("copy ")), copy, Outcome::refused, false, "the copy's own note without its run line"},
      {"-", copy, Outcome::noNote, false, "no note, and the next place holds an older copy's note",
       platform::EntryKind::regularFile, olderNote},
      {otherCopy, copy, Outcome::refused, false, "a note of another copy"},
      {otherBytes, copy, Outcome::refused, false, "a note naming other bytes of the same length"},
      {oldNoteOfOther, copy, Outcome::refused, false, "an older version's note naming other bytes"},
      {note, copy.substr(0, copy.size() - 10), Outcome::refused, false, "the copy cut short"},
      {note, changedBytes, Outcome::refused, false, "four bytes of the copy changed"},
      {"-", copy, Outcome::refused, false, "a link in the copy's place", platform::EntryKind::link},
      {"-", copy, Outcome::refused, false, "a device in the copy's place", platform::EntryKind::device},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    board.host.addFile(kUserFileName, after);
    board.host.addFile(copyAt(0), row.copy);
    if (row.kind != platform::EntryKind::regularFile) board.host.kinds[copyAt(0)] = row.kind;
    if (row.note != "-") board.host.addFile(noteAt(0), row.note);
    if (!row.nextNote.empty()) board.host.addFile(noteAt(1), row.nextNote);
    board.host.addFile(kBatchName, batch);
    const std::string& said = board.console.written;
    if (row.outcome == Outcome::refused) {
      EXPECT_EQ(75, board.run(maintenance::RunMode::undo));
      EXPECT_EQ(after, board.host.contents(kUserFileName));
      EXPECT_EQ(row.copy, board.host.contents(copyAt(0)));
      EXPECT_EQ(row.note != "-", board.host.exists(noteAt(0)));
      EXPECT_EQ(batch, board.host.contents(kBatchName));
      EXPECT_EQ(0, board.host.callCount(MemoryHostFiles::Call::write));
      EXPECT_EQ(0u, said.find("Refused C:\\BBS\\WORK\\USERS.BAK: ")) << said;
      EXPECT_NE(std::string::npos, said.find(". Nothing changed; the copy is kept.\r\n")) << said;
      continue;
    }
    ASSERT_EQ(0, board.run(maintenance::RunMode::undo));
    EXPECT_EQ(row.copy, board.host.contents(kUserFileName));
    EXPECT_EQ(!row.batchErased, board.host.exists(kBatchName)) << "messages.bat is erased only on the note's word";
    EXPECT_EQ(row.outcome == Outcome::trusted,
              said.find("The copy was made by the run of 03-15-1996 21:07:42.\r\n") != std::string::npos)
        << said;
    EXPECT_EQ(row.outcome == Outcome::noNote,
              said.find("No note tells which run made the copy; it is put back as it is.\r\n") != std::string::npos)
        << said;
    EXPECT_FALSE(board.host.exists(copyAt(0)));
    EXPECT_FALSE(board.host.exists(noteAt(0)));
    EXPECT_FALSE(board.host.exists(maintenance::undoMarkName("C:\\BBS\\")));
  }
}

// A note's run line reaches the screen with its control codes written out.
TEST(BackupTest, ANotesRunLineIsShownWithoutItsControlCodes) {
  Board board;
  const std::string copy = users("1 name=\"UP\" level=5\n");
  board.host.addFile(copyAt(0), copy);
  board.host.addFile(noteAt(0), "run 03-15-1996\x1b[2J\x07 21:07:42\r\ncopy " + std::to_string(copy.size()) + " " +
                                    services::Sha256::of(copy) + "\r\n");
  ASSERT_EQ(0, board.run(maintenance::RunMode::undo));
  EXPECT_NE(std::string::npos,
            board.console.written.find("The copy was made by the run of 03-15-1996\\x1B[2J\\x07 21:07:42.\r\n"))
      << board.console.written;
}

// The copy and its note are made as copies of the user file (the host
// gives them its access, owner and group from the start); what the night
// makes for the board itself (messages.bat) is not.
TEST(BackupTest, TheCopyAndItsNoteAreMadeAsCopiesOfTheUserFile) {
  Board board;
  ASSERT_EQ(0, board.run(maintenance::RunMode::run, true)) << board.console.written;
  const std::vector<std::string> copies = {"C:\\BBS\\WORK\\USERS.BNW", "C:\\BBS\\WORK\\RUN.BNW"};
  EXPECT_EQ(copies, board.host.copied);
  EXPECT_TRUE(board.host.exists(copyAt(0)));
  EXPECT_TRUE(board.host.exists(noteAt(0)));
}

// A night whose records all end as they were (raised, then lowered back)
// changes no byte of the file: it makes no copy and moves none.
TEST(BackupTest, ANightThatChangesNoByteMakesNoCopy) {
  Board board;
  board.host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
  board.host.addFile("C:\\BBS\\MAINT\\SUBSCRIP.CFG", "1,01/01/90,5,10\r\n");
  board.host.addFile(copyAt(0), "last night");
  const std::string before = board.host.contents(kUserFileName);
  ASSERT_EQ(0, board.run(maintenance::RunMode::run, true));
  EXPECT_NE(std::string::npos, board.console.written.find("UP")) << "the bounce is reported";
  EXPECT_EQ(before, board.host.contents(kUserFileName));
  EXPECT_EQ("last night", board.host.contents(copyAt(0)));
  EXPECT_FALSE(board.host.exists(copyAt(1)));
  EXPECT_FALSE(board.host.exists(copyAt(maintenance::kNewCopyPlace)));
  EXPECT_FALSE(board.host.exists(noteAt(maintenance::kNewCopyPlace)));
  for (const std::string& name : board.host.created) EXPECT_EQ(kBatchName, name);
}

// The board's files, with messages.bat taken away by another program once
// the night has made it, before the night looks at it again.
struct BatchTakenAway : platform::ForwardingHostFiles {
  explicit BatchTakenAway(MemoryHostFiles& board) : ForwardingHostFiles(board), memory(board) {}
  platform::HostAnswer entryKind(const std::string& fullName, platform::EntryKind& kind) override {
    auto isBatch = [](std::string name) {
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
      return name == kBatchName;
    };
    if (isBatch(fullName) && std::any_of(memory.created.begin(), memory.created.end(), isBatch)) {
      memory.remove(kBatchName);
    }
    return ForwardingHostFiles::entryKind(fullName, kind);
  }
  MemoryHostFiles& memory;
};

// A messages.bat gone between the night's making it and its end: the night
// ends as it would, its note saying there was none, and the undo then has
// no messages.bat to erase.
TEST(BackupTest, AMessagesBatGoneBeforeTheNightsEndIsNotedAsNone) {
  Board board;
  BatchTakenAway files(board.host);
  program::ProgramHost programHost{{board.console, board.clock, files, board.processor, kEnvironment}};
  ASSERT_EQ(0, program::runProgram({"gondamir", "--backup", "C:\\BBS"}, programHost)) << board.console.written;
  EXPECT_FALSE(board.host.exists(kBatchName));
  const std::string note = board.host.contents(noteAt(0));
  EXPECT_NE(std::string::npos, note.find("\r\nbatch none C:\\BBS\\MAINT\\MESSAGES.BAT\r\n")) << note;
  Board next;
  next.host = board.host;
  ASSERT_EQ(0, next.run(maintenance::RunMode::undo)) << next.console.written;
  EXPECT_NE(std::string::npos, next.console.written.find(" to erase: it is gone.\r\n")) << next.console.written;
  EXPECT_EQ(users("1 name=\"UP\" level=10\n"), next.host.contents(kUserFileName));
}

// The board's files, with the newest copy changed by another program once
// the undo has checked it and made its mark.
struct CopyChangedAfterItsCheck : platform::ForwardingHostFiles {
  CopyChangedAfterItsCheck(MemoryHostFiles& board, std::string changedCopy)
      : ForwardingHostFiles(board), memory(board), changed(std::move(changedCopy)) {}
  platform::HostAnswer createNew(const std::string& fullName, platform::FileHandle& handle, bool held) override {
    platform::HostAnswer answer = ForwardingHostFiles::createNew(fullName, handle, held);
    if (fullName == "C:\\BBS\\WORK\\RUN.UND") memory.addFile(copyAt(0), changed);
    return answer;
  }
  MemoryHostFiles& memory;
  std::string changed;
};

// A copy changed while the undo runs, after its check: the undo puts back
// none of the changed bytes, stops with "Path/File access error" before it
// changes a record, and keeps the copy; the next undo finds that its mark
// no longer names the copy there and puts back nothing.
TEST(BackupTest, ACopyChangedWhileTheUndoRunsPutsNothingBack) {
  Board made;
  ASSERT_EQ(0, made.run(maintenance::RunMode::run, true));
  const std::string copy = made.host.contents(copyAt(0));
  const std::string after = made.host.contents(kUserFileName);
  std::string changed = copy;
  changed[40] ^= 0x20;
  Board board;
  board.host = made.host;
  CopyChangedAfterItsCheck files(board.host, changed);
  program::ProgramHost programHost{{board.console, board.clock, files, board.processor, kEnvironment}};
  EXPECT_EQ(75, program::runProgram({"gondamir", "--undo", "C:\\BBS"}, programHost)) << board.console.written;
  EXPECT_EQ(after, board.host.contents(kUserFileName));
  EXPECT_EQ(changed, board.host.contents(copyAt(0)));
  EXPECT_TRUE(board.host.exists(noteAt(0)));
  EXPECT_EQ(0u, board.host.openHandleCount());
  Board next;
  next.host = board.host;
  EXPECT_EQ(0, next.run(maintenance::RunMode::undo)) << next.console.written;
  EXPECT_EQ(after, next.host.contents(kUserFileName));
  EXPECT_FALSE(next.host.exists(maintenance::undoMarkName("C:\\BBS\\")));
}

// The copy is made before the first change line: one that cannot be made
// (a full disk) stops the night with no change line printed, and nothing
// of it is left. A night stopped at its first write back, after its change
// line, changed no byte either and drops its copy too: the next undo puts
// back last night's copy, not one of the file as it still is.
TEST(BackupTest, ANightStoppedBeforeItsFirstChangeLeavesNoCopy) {
  struct Row {
    MemoryHostFiles::Call kind;
    int n;  // the nth call of that kind fails, and every later one
    bool changeLine;
    const char* reason;
  } rows[] = {
      {MemoryHostFiles::Call::write, 1, false, "the copy's write"},
      {MemoryHostFiles::Call::flush, 1, false, "the copy's flush"},
      {MemoryHostFiles::Call::write, 3, true, "the first write back, after the copy and its note"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    board.host.addFile(copyAt(0), "last night");
    const std::string before = board.host.contents(kUserFileName);
    board.host.failCall(row.n, platform::FileResult::noSpace, row.kind, true);
    EXPECT_EQ(61, board.run(maintenance::RunMode::run, true));
    EXPECT_EQ(row.changeLine, board.console.written.find("UP ") != std::string::npos) << board.console.written;
    EXPECT_EQ(before, board.host.contents(kUserFileName));
    EXPECT_EQ("last night", board.host.contents(copyAt(0)));
    EXPECT_FALSE(board.host.exists(copyAt(1)));
    EXPECT_FALSE(board.host.exists(copyAt(maintenance::kNewCopyPlace)));
    EXPECT_FALSE(board.host.exists(noteAt(maintenance::kNewCopyPlace)));
    board.host.clearFault();
    Board next;
    next.host = board.host;
    EXPECT_EQ(0, next.run(maintenance::RunMode::undo)) << next.console.written;
    EXPECT_EQ("last night", next.host.contents(kUserFileName));
  }
}

// What a stopped undo left meets the next --backup night: an undo's mark
// stops it before it changes anything (the file is part restored; one
// more undo finishes it first), while a mark cut short while it was
// written, of an undo that changed nothing, is removed and the night goes
// on.
TEST(BackupTest, ABackupNightAfterAStoppedUndo) {
  const std::string copy = users("1 name=\"UP\" level=5\n");
  const std::string wholeMark =
      "undo BAK " + std::to_string(copy.size()) + " " + services::Sha256::of(copy) + "\r\n";
  struct Row {
    std::string mark;
    int status;
    const char* reason;
  } rows[] = {
      {wholeMark, 75, "an undo's mark"},
      {wholeMark.substr(0, 7), 0, "a mark cut short"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    const std::string before = board.host.contents(kUserFileName);
    board.host.addFile(copyAt(0), copy);
    board.host.addFile(maintenance::undoMarkName("C:\\BBS\\"), row.mark);
    EXPECT_EQ(row.status, board.run(maintenance::RunMode::run, true)) << board.console.errors;
    EXPECT_EQ(copy, board.host.contents(row.status == 0 ? copyAt(1) : copyAt(0)));
    if (row.status == 0) {
      EXPECT_FALSE(board.host.exists(maintenance::undoMarkName("C:\\BBS\\")));
      EXPECT_EQ(before, board.host.contents(copyAt(0)));
      continue;
    }
    EXPECT_EQ(before, board.host.contents(kUserFileName));
    EXPECT_EQ(row.mark, board.host.contents(maintenance::undoMarkName("C:\\BBS\\")));
    EXPECT_FALSE(board.host.exists(copyAt(maintenance::kNewCopyPlace)));
    EXPECT_NE(std::string::npos, board.console.errors.find("(RUN.UND is there): run gondamir --undo to finish it first"))
        << board.console.errors;
  }
}

// An undo's mark is finished with the copy it names, and only while that
// copy is there with the length and SHA-256 the mark names; otherwise the
// undo it marks had finished, and nothing more is put back.
TEST(BackupTest, AnUndosMarkIsFinishedOnlyWithTheCopyItNames) {
  const std::string copy = users("1 name=\"UP\" level=5\n");
  std::string otherHash = services::Sha256::of(copy);
  otherHash[0] = otherHash[0] == '0' ? '1' : '0';
  struct Row {
    std::string mark;
    bool putBack;
    const char* reason;
  } rows[] = {
      {"undo BAK " + std::to_string(copy.size()) + " " + services::Sha256::of(copy) + "\r\n", true,
       "the copy's length and hash"},
      {"undo BAK " + std::to_string(copy.size()) + " " + otherHash + "\r\n", false,
       "the copy's length with another hash"},
      {"undo BAK " + std::to_string(copy.size() + 1) + " " + services::Sha256::of(copy) + "\r\n", false,
       "another length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Board board;
    const std::string now = board.host.contents(kUserFileName);
    board.host.addFile(copyAt(0), copy);
    board.host.addFile(maintenance::undoMarkName("C:\\BBS\\"), row.mark);
    EXPECT_EQ(0, board.run(maintenance::RunMode::undo)) << board.console.written;
    EXPECT_EQ(row.putBack ? copy : now, board.host.contents(kUserFileName));
    EXPECT_EQ(!row.putBack, board.host.exists(copyAt(0)));
    EXPECT_FALSE(board.host.exists(maintenance::undoMarkName("C:\\BBS\\")));
    EXPECT_EQ(!row.putBack,
              board.console.written.find("The undo that put back USERS.BAK had finished; nothing more is put back.") !=
                  std::string::npos)
        << board.console.written;
  }
}

// A folder in which the copy cannot be made stops the night before its
// first change line, and the dry run with --backup foresees that stop with
// the same status; a night that changes nothing needs no copy and goes on.
TEST(BackupTest, ACopyThatCannotBeMadeIsFoundBeforeTheFirstChangeByTheRunAndTheDryRun) {
  for (maintenance::RunMode mode : {maintenance::RunMode::run, maintenance::RunMode::dryRun}) {
    SCOPED_TRACE(mode == maintenance::RunMode::run ? "run" : "dry run");
    Board board;
    const std::string before = board.host.contents(kUserFileName);
    board.host.setFolderReadOnly("C:\\BBS\\WORK");
    EXPECT_EQ(75, board.run(mode, true));
    EXPECT_EQ(std::string::npos, board.console.written.find("UP ")) << board.console.written;
    EXPECT_EQ(before, board.host.contents(kUserFileName));
    EXPECT_FALSE(board.host.exists(copyAt(maintenance::kNewCopyPlace)));

    Board quiet;
    quiet.host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "30,40,5\r\n");
    quiet.host.setFolderReadOnly("C:\\BBS\\WORK");
    EXPECT_EQ(0, quiet.run(mode, true));
  }
}

// An undo that puts back records the file no longer has, stopped by a full
// disk part-way through one of them, leaves the file ending in a whole
// record; one more undo then finishes it.
TEST(BackupTest, AnUndoCutShortByAFullDiskLeavesWholeRecords) {
  const std::string copy = users("1 name=\"A\" level=5\n2 name=\"B\" level=6\n3 name=\"C\" level=7\n");
  const std::string now = users("1 name=\"A\" level=5\n");
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{162}}) {
    SCOPED_TRACE(limit);
    Board board;
    board.host.addFile(kUserFileName, now);
    board.host.addFile(copyAt(0), copy);
    board.host.shortWriteLimit = limit;
    EXPECT_EQ(61, board.run(maintenance::RunMode::undo));
    const std::string file = board.host.contents(kUserFileName);
    EXPECT_EQ(0u, file.size() % 163) << "a record is cut";
    for (std::size_t at = 0; at < file.size(); at += 163) {
      EXPECT_TRUE(file.compare(at, 163, copy, at, 163) == 0 || file.compare(at, 163, now, at, 163) == 0)
          << "record " << at / 163 + 1 << " is torn";
    }
    EXPECT_TRUE(board.host.exists(copyAt(0)));
    board.host.shortWriteLimit.reset();
    Board again;
    again.host = board.host;
    EXPECT_EQ(0, again.run(maintenance::RunMode::undo));
    EXPECT_EQ(copy, again.host.contents(kUserFileName));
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
