// run_fault_sweep_test.cpp: the program's whole run (the command processor
// check, both tables, the banner, the user file, messages.bat) on memory
// files that fail their Nth call, for every N until the run completes: the error of each stop, no handle left
// open once the stop has run, every record as it was or as the run meant
// it, and messages.bat a prefix of its full text of whole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "maintenance/backup.h"
#include "maintenance/run.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/report_printer.h"
#include "platform/look_only_host_files.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

using platform::FileResult;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

const std::string kLevelsName = "C:\\BBS\\MAINT\\LEVELS.CFG";
const std::string kSubscriptionsName = "C:\\BBS\\MAINT\\SUBSCRIP.CFG";
const std::string kUserFileName = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kBatchName = "C:\\BBS\\MAINT\\MESSAGES.BAT";

// User 1 is lowered, user 2 raised and then expired twice, user 3 skipped,
// user 4 left alone, user 5 raised; a trailing part-record follows.
const char* const kLevels = "10,20,5\r\n";
const char* const kSubscriptions = "2,01/01/00,5,50\r\n2,01/01/00,5,300\r\n";
const char* const kUsersBefore =
    "1 name=\"LOW\" level=20 numerator=99 fill=0x5A\n"
    "2 name=\"RICH\" level=10 fill=0xA5\n"
    "3 name=\"SKIP\" level=10 skip1=1\n"
    "4 name=\"SAME\" level=7\n"
    "5 name=\"UP\" level=10 denominator=3\n"
    "tail=C0FFEE\n";
const char* const kUsersAfter =
    "1 name=\"LOW\" level=10 numerator=99 fill=0x5A\n"
    "2 name=\"RICH\" level=300 fill=0xA5\n"
    "3 name=\"SKIP\" level=10 skip1=1\n"
    "4 name=\"SAME\" level=7\n"
    "5 name=\"UP\" level=20 denominator=3\n"
    "tail=C0FFEE\n";
const std::string kBatch =
    "type lowered.ans >> C:\\BBS\\display\\1.ANS\r\n"
    "type lowered.bbs >> C:\\BBS\\display\\1.BBS\r\n"
    "type raised.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type raised.ans >> C:\\BBS\\display\\5.ANS\r\n"
    "type raised.bbs >> C:\\BBS\\display\\5.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n"
    "type expired.ans >> C:\\BBS\\display\\2.ANS\r\n"
    "type expired.bbs >> C:\\BBS\\display\\2.BBS\r\n";
// Last night's messages.bat, which the erase removes.
const std::string kOldBatch = "type raised.ans >> C:\\OLD\\display\\9.ANS\r\n";
const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};

// One run's services on the memory board, wired as the program wires them.
struct Board {
  Board(const std::string& users) {
    host.currentDirectories['C'] = "BBS\\MAINT";
    host.addFile(kLevelsName, kLevels);
    host.addFile(kSubscriptionsName, kSubscriptions);
    host.addFile(kUserFileName, users);
    host.addFile(kBatchName, kOldBatch);
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
  }

  // The program's run, with the home directory C:\BBS and today 15 March
  // 1996.
  void run(maintenance::RunOptions options = {}) {
    if (options.mode == maintenance::RunMode::dryRun || options.mode == maintenance::RunMode::undoDryRun) {
      maintenance::runMaintenance("C:\\BBS", options, lookingPlatform, printer, lookingFiles);
    } else {
      maintenance::runMaintenance("C:\\BBS", options, platform, printer, files);
    }
  }

  MemoryHostFiles host;
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  services::FileService files{host, fatal};
  // A dry run's: on host files that only look, as the program wires it.
  std::unique_ptr<platform::HostFiles> looking = platform::createLookOnlyHostFiles(host);
  services::FileService lookingFiles{*looking, fatal, services::CreationNotes::unsaid};
  testing_support::RecordingCommandProcessor processor{host};
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  services::ReportPrinter printer{*output};
  testing_support::FixedClock clock;
  maintenance::RunPlatform platform{console, clock, host, processor, kEnvironment};
  maintenance::RunPlatform lookingPlatform{console, clock, *looking, processor, kEnvironment};
};

// The error a failing host call stops the run with, by the kind of call,
// its place in the run and the host's answer. A refused open is tried again
// with less access, so a lasting refusal is judged at its last retry.
int expectedError(Call kind, int n, FileResult answer) {
  switch (kind) {
    case Call::open:
      if (answer == FileResult::pathNotFound) return 76;
      if (answer == FileResult::sharingViolation) return 70;
      if (answer == FileResult::accessDenied) return 75;
      if (answer == FileResult::fileNotFound) return 53;  // an item file; or still missing after its creation
      return n <= 2 ? 53 : 75;                            // the two tables are item files
    case Call::create:
      if (answer == FileResult::directoryFull) return 67;
      if (answer == FileResult::fileNotFound) return 53;
      if (answer == FileResult::sharingViolation) return 70;
      return 75;
    case Call::seek:
    case Call::size:
      return 63;
    default:  // read, write, truncate, close
      if (answer == FileResult::sharingViolation) return 70;
      if (answer == FileResult::deviceError) return 57;
      if (answer == FileResult::noSpace) return 61;
      return 75;
  }
}

const char* callName(Call kind) {
  switch (kind) {
    case Call::any: return "any";
    case Call::open: return "open";
    case Call::create: return "create";
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::seek: return "seek";
    case Call::size: return "size";
    case Call::truncate: return "truncate";
    case Call::flush: return "flush";
    case Call::close: return "close";
    case Call::removeFile: return "removeFile";
    case Call::renameFile: return "renameFile";
  }
  return "?";
}

const char* answerName(FileResult answer) {
  switch (answer) {
    case FileResult::ok: return "ok";
    case FileResult::fileNotFound: return "fileNotFound";
    case FileResult::pathNotFound: return "pathNotFound";
    case FileResult::accessDenied: return "accessDenied";
    case FileResult::sharingViolation: return "sharingViolation";
    case FileResult::directoryFull: return "directoryFull";
    case FileResult::noSpace: return "noSpace";
    case FileResult::deviceError: return "deviceError";
    case FileResult::badSeek: return "badSeek";
    case FileResult::otherFailure: return "otherFailure";
    case FileResult::ambiguous: return "ambiguous";
    case FileResult::alreadyExists: return "alreadyExists";
  }
  return "?";
}

class RunFaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before = testing_support::users(kUsersBefore);
    after = testing_support::users(kUsersAfter);
  }

  // Every record is as it was or as the run meant it, the changed ones come
  // first in the run's order, and the part-record is untouched.
  void expectWholeRecords(const std::string& file) {
    ASSERT_EQ(before.size(), file.size());
    bool stillChanging = true;
    for (std::size_t at = 0; at + 163 <= file.size(); at += 163) {
      std::string record = file.substr(at, 163);
      bool asItWas = record == before.substr(at, 163);
      bool asMeant = record == after.substr(at, 163);
      EXPECT_TRUE(asItWas || asMeant) << "record " << at / 163 + 1 << " is torn";
      if (!asMeant) stillChanging = false;
      if (!stillChanging) {
        EXPECT_TRUE(asItWas) << "record " << at / 163 + 1 << " changed after an unchanged one";
      }
    }
    EXPECT_EQ(before.substr(before.size() / 163 * 163), file.substr(file.size() / 163 * 163));
  }

  // messages.bat after a stop: last night's while the erase has not run,
  // then a prefix of the new text that ends after a whole line.
  void expectBatchPrefix(const Board& board) {
    std::string batch = board.host.contents(kBatchName);
    if (board.processor.commandLines.empty()) {
      EXPECT_EQ(kOldBatch, batch);
    } else {
      EXPECT_EQ(0u, kBatch.rfind(batch, 0)) << "messages.bat holds no prefix of its text: " << batch;
      EXPECT_TRUE(batch.empty() || batch.compare(batch.size() - 2, 2, "\r\n") == 0)
          << "messages.bat ends inside a line: " << batch;
    }
  }

  // Counts a case as passed when it added no failure.
  void count(int failuresBefore) {
    ++tried;
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore) {
      ++passed;
    }
  }

  int failures() const {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  void TearDown() override {
    std::cout << "run fault sweep (" << ::testing::UnitTest::GetInstance()->current_test_info()->name()
              << "): " << tried << " cases tried, " << passed << " passed\n";
    RecordProperty("cases_tried", tried);
    RecordProperty("cases_passed", passed);
  }

  std::string before;
  std::string after;
  int tried = 0;
  int passed = 0;
};

TEST_F(RunFaultSweepTest, ACleanRunMakesTheWholeResult) {
  int failuresBefore = failures();
  Board board(before);
  board.run();
  EXPECT_EQ(after, board.host.contents(kUserFileName));
  EXPECT_EQ(kBatch, board.host.contents(kBatchName));
  EXPECT_EQ(0u, board.host.openHandleCount());
  EXPECT_NE(std::string::npos, board.console.written.find("                 03-15-1996    21:07:42\r\n"));
  EXPECT_EQ(std::vector<std::string>{"erase messages.bat"}, board.processor.commandLines);
  count(failuresBefore);
}

// A command processor that cannot be found stops the run before it opens a
// file.
TEST_F(RunFaultSweepTest, AMissingCommandProcessorStopsBeforeAnyFile) {
  int failuresBefore = failures();
  Board board(before);
  board.processor.answer = platform::StartResult::notStarted;
  try {
    board.run();
    ADD_FAILURE() << "the run went on";
  } catch (const services::FatalStop& stop) {
    EXPECT_EQ(5, static_cast<int>(stop.number));
  }
  EXPECT_EQ(0, board.host.callCount());
  EXPECT_EQ(before, board.host.contents(kUserFileName));
  EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
  EXPECT_EQ("", board.console.written);
  count(failuresBefore);
}

// A messages.bat that could not be erased and made anew stops the run and
// the dry run alike at their start, before any record changes or any
// command runs.
TEST_F(RunFaultSweepTest, AMessagesBatThatCouldNotBeMadeStopsBeforeAnyChange) {
  struct Row {
    const char* reason;
    void (*fault)(MemoryHostFiles& host);
  } rows[] = {
      {"the run folder cannot be written", [](MemoryHostFiles& host) { host.setFolderReadOnly("C:\\BBS\\MAINT"); }},
      {"messages.bat read-only", [](MemoryHostFiles& host) { host.setReadOnly(kBatchName); }},
      {"a folder by that name",
       [](MemoryHostFiles& host) {
         host.remove(kBatchName);
         host.addDirectory(kBatchName);
       }},
  };
  maintenance::RunOptions dryRun;
  dryRun.mode = maintenance::RunMode::dryRun;
  for (const Row& row : rows) {
    for (maintenance::RunOptions options : {maintenance::RunOptions{}, dryRun}) {
      SCOPED_TRACE(std::string(row.reason) + (options.mode == maintenance::RunMode::dryRun ? ", dry run" : ""));
      int failuresBefore = failures();
      Board board(before);
      row.fault(board.host);
      try {
        board.run(options);
        ADD_FAILURE() << "the run went on";
      } catch (services::FatalStop& stop) {
        EXPECT_EQ(75, static_cast<int>(stop.number));
        services::completeStopContext(stop);
        EXPECT_EQ("C:\\BBS\\MAINT\\MESSAGES.BAT", stop.context.dosName);
      }
      EXPECT_EQ(before, board.host.contents(kUserFileName));
      EXPECT_TRUE(board.processor.commandLines.empty());
      EXPECT_EQ("", board.console.written) << "not even the banner";
      count(failuresBefore);
    }
  }
}

// The Nth call of one kind fails, and so does every later one of that kind
// (a disk that has gone bad stays bad), for each answer the host can give
// to such a call.
TEST_F(RunFaultSweepTest, EveryCallOfEveryKindFailingForGood) {
  Board clean(before);
  clean.run();
  struct Sweep {
    Call kind;
    std::vector<FileResult> answers;
  } sweeps[] = {
      {Call::open,
       {FileResult::fileNotFound, FileResult::pathNotFound, FileResult::accessDenied, FileResult::sharingViolation,
        FileResult::otherFailure}},
      {Call::create,
       {FileResult::directoryFull, FileResult::fileNotFound, FileResult::accessDenied, FileResult::sharingViolation,
        FileResult::otherFailure}},
      {Call::read,
       {FileResult::accessDenied, FileResult::sharingViolation, FileResult::deviceError, FileResult::otherFailure}},
      {Call::write,
       {FileResult::accessDenied, FileResult::sharingViolation, FileResult::deviceError, FileResult::noSpace,
        FileResult::otherFailure}},
      {Call::seek, {FileResult::badSeek, FileResult::otherFailure}},
      {Call::size, {FileResult::otherFailure}},
      {Call::close, {FileResult::sharingViolation, FileResult::deviceError, FileResult::otherFailure}},
  };
  for (const Sweep& sweep : sweeps) {
    const int calls = clean.host.callCount(sweep.kind);
    ASSERT_GT(calls, 0) << callName(sweep.kind);
    for (FileResult answer : sweep.answers) {
      for (int n = 1; n <= calls + 1; ++n) {
        SCOPED_TRACE(std::string(callName(sweep.kind)) + " " + std::to_string(n) + " and later answer " +
                     answerName(answer));
        int failuresBefore = failures();
        Board board(before);
        board.host.failCall(n, answer, sweep.kind, true);
        try {
          board.run();
          EXPECT_EQ(calls + 1, n) << "the run completes only when no call fails";
          EXPECT_EQ(after, board.host.contents(kUserFileName));
          EXPECT_EQ(kBatch, board.host.contents(kBatchName));
        } catch (const services::FatalStop& stop) {
          EXPECT_LE(n, calls);
          EXPECT_EQ(expectedError(sweep.kind, n, answer), static_cast<int>(stop.number));
          board.fatal.stop(stop);
          expectWholeRecords(board.host.contents(kUserFileName));
          expectBatchPrefix(board);
        }
        EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
        count(failuresBefore);
      }
    }
  }
}

// The Nth host call of any kind fails once: a refused open may then succeed
// with less access, and the run goes on to a later stop or to its end.
TEST_F(RunFaultSweepTest, EveryCallFailingOnce) {
  const int documented[] = {53, 57, 61, 63, 67, 70, 75, 76};
  for (FileResult answer :
       {FileResult::otherFailure, FileResult::accessDenied, FileResult::sharingViolation, FileResult::fileNotFound,
        FileResult::pathNotFound, FileResult::directoryFull, FileResult::noSpace, FileResult::deviceError,
        FileResult::badSeek}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " answers " + answerName(answer));
      int failuresBefore = failures();
      Board board(before);
      board.host.failCall(n, answer);
      bool completed = false;
      try {
        board.run();
        completed = true;
      } catch (const services::FatalStop& stop) {
        EXPECT_NE(std::end(documented),
                  std::find(std::begin(documented), std::end(documented), static_cast<int>(stop.number)))
            << "error " << static_cast<int>(stop.number);
        board.fatal.stop(stop);
      }
      EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
      std::string file = board.host.contents(kUserFileName);
      std::string batch = board.host.contents(kBatchName);
      if (completed) {
        // A fault the run could step around changes nothing of its result.
        EXPECT_EQ(after, file);
        EXPECT_EQ(kBatch, batch);
      } else {
        expectWholeRecords(file);
        expectBatchPrefix(board);
      }
      count(failuresBefore);
      // Past the run's last call the fault never comes.
      if (completed && board.host.callCount() < n) break;
      ASSERT_LT(n, 500);
    }
  }
}

// A dry run looks at the same files and writes none of them, whatever the
// host answers: no byte written, no file created or cut, no command run,
// every handle opened for reading only and closed again; its report is the
// real run's.
TEST_F(RunFaultSweepTest, ADryRunWritesNothingWhateverFails) {
  maintenance::RunOptions dryRun;
  dryRun.mode = maintenance::RunMode::dryRun;
  Board real(before);
  real.run();
  Board clean(before);
  clean.run(dryRun);
  std::string report = real.console.written;
  EXPECT_EQ(report, clean.console.written.substr(0, report.size()));
  EXPECT_NE(std::string::npos, clean.console.written.find("messages.bat would hold 10 lines:\r\n"));
  for (FileResult answer :
       {FileResult::ok, FileResult::otherFailure, FileResult::accessDenied, FileResult::sharingViolation,
        FileResult::fileNotFound, FileResult::pathNotFound, FileResult::deviceError, FileResult::badSeek}) {
    for (bool forGood : {false, true}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " answers " + answerName(answer) + (forGood ? " for good" : ""));
        int failuresBefore = failures();
        Board board(before);
        if (answer != FileResult::ok) board.host.failCall(n, answer, Call::any, forGood);
        try {
          board.run(dryRun);
        } catch (const services::FatalStop& stop) {
          board.fatal.stop(stop);
        }
        EXPECT_EQ(before, board.host.contents(kUserFileName));
        EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
        EXPECT_TRUE(board.host.created.empty());
        EXPECT_EQ(0, board.host.callCount(Call::write));
        EXPECT_EQ(0, board.host.callCount(Call::truncate));
        EXPECT_TRUE(board.processor.commandLines.empty());
        EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
        for (const MemoryHostFiles::Opening& opening : board.host.opened) {
          EXPECT_EQ(platform::OpenAccess::readOnly, opening.access) << opening.name;
        }
        count(failuresBefore);
        if (answer == FileResult::ok || board.host.callCount() < n) break;
        ASSERT_LT(n, 500);
      }
    }
  }
}

// The copies kept before the run: two older runs' copies that must survive
// any stop under one of the seven names.
const std::string kCopyName = "C:\\BBS\\WORK\\USERS.BAK";
const std::string kOlderCopies[] = {"an older night\r\n", "an older night still\r\n"};

std::vector<std::string> copiesOn(const MemoryHostFiles& host) {
  std::vector<std::string> copies;
  for (int age = 0; age < 7; ++age) {
    std::string name = maintenance::copyName("C:\\BBS\\", age);
    if (host.exists(name)) copies.push_back(host.contents(name));
  }
  return copies;
}

// What a stopped night or undo leaves while its work is unfinished; the
// recovery rule: when any of them is there, one undo finishes it.
bool somethingUnfinished(const MemoryHostFiles& host) {
  return host.exists(maintenance::copyName("C:\\BBS\\", maintenance::kNewCopyPlace)) ||
         host.exists(maintenance::noteName("C:\\BBS\\", maintenance::kNewCopyPlace)) ||
         host.exists(maintenance::undoMarkName("C:\\BBS\\"));
}

// Follows the recovery rule on what `host` holds, with nothing failing: one
// undo when something is unfinished. Returns the host as it is then.
MemoryHostFiles followTheRule(const MemoryHostFiles& stopped, const std::string& file) {
  Board again(file);
  again.host = stopped;
  again.host.clearFault();
  if (somethingUnfinished(again.host)) {
    try {
      again.run({maintenance::RunMode::undo, false});
    } catch (const services::FatalStop& stop) {
      ADD_FAILURE() << "the undo of the rule stopped with " << static_cast<int>(stop.number) << ": "
                    << again.console.written;
    }
    EXPECT_FALSE(somethingUnfinished(again.host)) << "one undo leaves something unfinished";
  }
  return again.host;
}

// The writing calls of the host, each swept on its own: the kth of that
// kind fails (once, or for good) while the others go through.
const Call kWritingCalls[] = {Call::create, Call::write, Call::flush, Call::renameFile, Call::removeFile,
                              Call::truncate};

// Runs the board in `options`: true when the run completes; a stop is
// handled as the program handles it, and no handle may be left open.
bool completes(Board& board, maintenance::RunOptions options) {
  bool completed = false;
  try {
    board.run(options);
    completed = true;
  } catch (const services::FatalStop& stop) {
    board.fatal.stop(stop);
  }
  EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
  return completed;
}

// Calls `tryOne(kind, n, answer, forGood)` for the nth call of each writing
// kind and of any kind, failing once and for good with each of `answers`,
// for every n until a case completes with fewer calls of that kind than n.
// `tryOne` answers whether its case completed, and the calls of `kind` it
// made.
template <typename TryOne>
void sweepWritingCalls(const std::vector<FileResult>& answers, TryOne tryOne) {
  std::vector<Call> kinds(std::begin(kWritingCalls), std::end(kWritingCalls));
  kinds.push_back(Call::any);
  for (Call kind : kinds) {
    for (bool forGood : {false, true}) {
      for (FileResult answer : answers) {
        for (int n = 1;; ++n) {
          SCOPED_TRACE(std::string(callName(kind)) + " call " + std::to_string(n) +
                       (forGood ? " and later answer " : " answers ") + answerName(answer));
          std::pair<bool, int> outcome = tryOne(kind, n, answer, forGood);
          if (outcome.first && outcome.second < n) break;
          ASSERT_LT(n, 800);
        }
      }
    }
  }
}

// A night with --backup stopped at the kth call of each writing kind, or
// of any kind: every record is old or new, and after the recovery rule the
// file is as it was before that night (or the night had done all its work:
// the file as meant and messages.bat whole), with every older copy still
// there in its order.
TEST_F(RunFaultSweepTest, ABackupNightStoppedAtAnyCallThenTheRuleGivesBackTheFileBeforeIt) {
  sweepWritingCalls(
      {FileResult::otherFailure, FileResult::noSpace, FileResult::accessDenied, FileResult::sharingViolation,
       FileResult::fileNotFound, FileResult::deviceError},
      [&](Call kind, int n, FileResult answer, bool forGood) {
        int failuresBefore = failures();
        Board board(before);
        board.host.addFile(kCopyName, kOlderCopies[0]);
        board.host.addFile("C:\\BBS\\WORK\\USERS.B01", kOlderCopies[1]);
        board.host.failCall(n, answer, kind, forGood);
        const bool completed = completes(board, {maintenance::RunMode::run, true});
        std::string file = board.host.contents(kUserFileName);
        expectWholeRecords(file);
        if (completed) {
          EXPECT_EQ(after, file);
          EXPECT_EQ(kBatch, board.host.contents(kBatchName));
          EXPECT_EQ(before, board.host.contents(kCopyName));
        }
        MemoryHostFiles recovered = followTheRule(board.host, file);
        std::string now = recovered.contents(kUserFileName);
        if (completed || now != before) {
          // A night that had done all its work: nothing to recover.
          EXPECT_EQ(after, now) << "the rule gives back neither the file before the night nor the night's";
          EXPECT_EQ(kBatch, recovered.contents(kBatchName)) << "a night taken as done left its notices cut";
          EXPECT_EQ(before, recovered.contents(kCopyName));
        }
        std::vector<std::string> older;
        for (const std::string& copy : copiesOn(recovered)) {
          if (copy != before) older.push_back(copy);
        }
        EXPECT_EQ(std::vector<std::string>(std::begin(kOlderCopies), std::end(kOlderCopies)), older);
        count(failuresBefore);
        return std::make_pair(completed, board.host.callCount(kind));
      });
}

// An undo stopped at the kth call of each writing kind, or of any kind:
// every record is old or restored, and after the recovery rule (one more
// undo when its mark is there) the board is exactly as after one undo.
TEST_F(RunFaultSweepTest, AnUndoStoppedAtAnyCallThenTheRuleEndsAsOneUndo) {
  Board made(before);
  made.run({maintenance::RunMode::run, true});
  ASSERT_EQ(before, made.host.contents(kCopyName));
  const std::string note = made.host.contents("C:\\BBS\\WORK\\RUN.BAK");
  sweepWritingCalls(
      {FileResult::otherFailure, FileResult::noSpace, FileResult::deviceError},
      [&](Call kind, int n, FileResult answer, bool forGood) {
        int failuresBefore = failures();
        Board board(after);
        board.host.addFile(kBatchName, kBatch);
        board.host.addFile(kCopyName, before);
        board.host.addFile("C:\\BBS\\WORK\\RUN.BAK", note);
        board.host.addFile("C:\\BBS\\WORK\\USERS.B01", kOlderCopies[0]);
        board.host.failCall(n, answer, kind, forGood);
        const bool completed = completes(board, {maintenance::RunMode::undo, false});
        std::string file = board.host.contents(kUserFileName);
        EXPECT_EQ(before.size(), file.size());
        for (std::size_t at = 0; at + 163 <= file.size(); at += 163) {
          std::string record = file.substr(at, 163);
          EXPECT_TRUE(record == after.substr(at, 163) || record == before.substr(at, 163))
              << "record " << at / 163 + 1 << " is torn";
        }
        MemoryHostFiles recovered = followTheRule(board.host, file);
        if (recovered.exists(kCopyName)) {
          // Nothing was begun: the board is as before the undo.
          EXPECT_FALSE(completed);
          EXPECT_EQ(after, recovered.contents(kUserFileName));
          EXPECT_EQ(before, recovered.contents(kCopyName));
          EXPECT_EQ(note, recovered.contents("C:\\BBS\\WORK\\RUN.BAK"));
          EXPECT_EQ(kBatch, recovered.contents(kBatchName));
        } else {
          EXPECT_EQ(before, recovered.contents(kUserFileName));
          EXPECT_EQ(before, recovered.flushedContents(kUserFileName)) << "the copy went before the file was on the disk";
          EXPECT_FALSE(recovered.exists("C:\\BBS\\WORK\\RUN.BAK"));
          EXPECT_FALSE(recovered.exists(kBatchName)) << "the undone night's messages.bat is left";
        }
        EXPECT_EQ(kOlderCopies[0], recovered.contents("C:\\BBS\\WORK\\USERS.B01")) << "an older copy is lost";
        count(failuresBefore);
        return std::make_pair(completed, board.host.callCount(kind));
      });
}

// An undo stopped at any host call leaves every record as it was before
// the undo or as the copy holds it, and keeps the copy until the file is
// wholly restored and on the disk; a second undo then finishes the job.
TEST_F(RunFaultSweepTest, AnUndoStoppedAnywhereLeavesTheCopyUntilTheFileIsWhollyRestored) {
  Board made(before);
  made.run({maintenance::RunMode::run, true});
  ASSERT_EQ(before, made.host.contents(kCopyName));
  const std::string note = made.host.contents("C:\\BBS\\WORK\\RUN.BAK");
  ASSERT_FALSE(note.empty());
  for (bool forGood : {false, true}) {
    for (FileResult answer : {FileResult::otherFailure, FileResult::noSpace, FileResult::accessDenied,
                              FileResult::sharingViolation, FileResult::deviceError}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + (forGood ? " and later answer " : " answers ") +
                     answerName(answer));
        int failuresBefore = failures();
        Board board(after);
        board.host.addFile(kBatchName, kBatch);
        board.host.addFile(kCopyName, before);
        board.host.addFile("C:\\BBS\\WORK\\RUN.BAK", note);
        board.host.addFile("C:\\BBS\\WORK\\USERS.B01", kOlderCopies[0]);
        board.host.failCall(n, answer, Call::any, forGood);
        const bool completed = completes(board, {maintenance::RunMode::undo, false});
        std::string file = board.host.contents(kUserFileName);
        ASSERT_EQ(before.size(), file.size());
        for (std::size_t at = 0; at < file.size(); at += 163) {
          std::string record = file.substr(at, 163);
          EXPECT_TRUE(record == after.substr(at, 163) || record == before.substr(at, 163))
              << "record " << at / 163 + 1 << " is torn";
        }
        EXPECT_EQ(kOlderCopies[0], board.host.contents("C:\\BBS\\WORK\\USERS.B01"));
        if (!board.host.exists(kCopyName)) {
          EXPECT_EQ(before, file);
          EXPECT_EQ(before, board.host.flushedContents(kUserFileName)) << "the copy went before the file was on the disk";
        }
        if (completed) {
          EXPECT_EQ(before, file);
          EXPECT_FALSE(board.host.exists(kCopyName));
          EXPECT_FALSE(board.host.exists(kBatchName)) << "the undone run's messages.bat is left";
        } else if (board.host.exists(kCopyName)) {
          // Another undo, with nothing failing, finishes it.
          board.host.clearFault();
          Board again(file);
          again.host = board.host;
          again.run({maintenance::RunMode::undo, false});
          EXPECT_EQ(before, again.host.contents(kUserFileName));
          EXPECT_FALSE(again.host.exists(kCopyName));
        }
        count(failuresBefore);
        if (completed && board.host.callCount() < n) break;
        ASSERT_LT(n, 800);
      }
    }
  }
}

// Another run holds the user file: the run, with or without --backup, and
// the undo stop with "Permission denied" before they change or create
// anything, and messages.bat is not touched.
TEST_F(RunFaultSweepTest, AHeldUserFileStopsARunOrAnUndoBeforeAnything) {
  int failuresBefore = failures();
  const maintenance::RunOptions modes[] = {
      {maintenance::RunMode::run, false}, {maintenance::RunMode::run, true}, {maintenance::RunMode::undo, false}};
  for (const maintenance::RunOptions& options : modes) {
    Board board(after);
    board.host.addFile(kCopyName, before);
    board.host.holdElsewhere(kUserFileName);
    try {
      board.run(options);
      ADD_FAILURE() << "the run went on";
    } catch (const services::FatalStop& stop) {
      EXPECT_EQ(70, static_cast<int>(stop.number));
      board.fatal.stop(stop);
    }
    EXPECT_EQ(after, board.host.contents(kUserFileName));
    EXPECT_EQ(before, board.host.contents(kCopyName));
    EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
    EXPECT_TRUE(board.processor.commandLines.empty());
    EXPECT_EQ(0, board.host.callCount(Call::write));
    EXPECT_EQ(0u, board.host.openHandleCount());
  }
  count(failuresBefore);
}

}  // namespace

