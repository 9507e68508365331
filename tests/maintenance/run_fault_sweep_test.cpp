// run_fault_sweep_test.cpp: the whole program (runProgram: the command
// processor check, both tables, the banner, the user file, messages.bat;
// the dry run, the check, the backup and the undo; and the stop's steps) on
// memory files that fail their Nth call, for every N until the run
// completes: the error of each stop, its report and its diagnostic line, no
// handle left open once the stop has run (none even at its key prompt),
// every record as it was or as the run meant it, and messages.bat a prefix
// of its full text of whole lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>

#include "main/program.h"
#include "maintenance/backup.h"
#include "services/error_number.h"
#include "support/delivery_marks.h"
#include "support/faulty_host_files.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

using platform::FileResult;
using testing_support::MemoryHostFiles;
using Call = testing_support::FaultyHostFiles::Call;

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

// A memory board, and the program run on it as a sysop runs it.
struct Board {
  Board(const std::string& users) {
    host.currentDirectories['C'] = "BBS\\MAINT";
    host.addFile(kLevelsName, kLevels);
    host.addFile(kSubscriptionsName, kSubscriptions);
    host.addFile(kUserFileName, users);
    host.addFile(kBatchName, kOldBatch);
    // Delivered, so that its erase loses no notice.
    host.addFile("C:\\BBS\\MAINT\\MESSAGES.DLV", testing_support::deliveryMarkOf(kOldBatch));
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
  }

  // gondamir with `options` and the home directory C:\BBS, today 15 March
  // 1996; its exit status.
  int run(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{"gondamir"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("C:\\BBS");
    return program::runProgram(arguments, programHost);
  }

  MemoryHostFiles host;
  // The program's files: the board's, with the faults of each case.
  testing_support::FaultyHostFiles faults{host};
  testing_support::ScriptedConsole console;
  testing_support::RecordingCommandProcessor processor{host};
  testing_support::FixedClock clock;
  program::ProgramHost programHost{{console, clock, faults, processor, kEnvironment}};
};

const std::vector<std::string> kDryRun = {"--dry-run"};
const std::vector<std::string> kBackup = {"--backup"};
const std::vector<std::string> kUndo = {"--undo"};
const std::vector<std::string> kCheck = {"--check"};

// What a stop with `status` leaves on the console: standard output ends
// with its report line after an empty line, and standard error with its
// diagnostic line.
void expectStopLines(const testing_support::ScriptedConsole& console, int status) {
  std::regex report(std::string("(.|\r|\n)*\r\n") + services::errorText(static_cast<unsigned>(status)) +
                    " in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(console.written, report)) << "no report line last: " << console.written;
  std::size_t lastLine = console.errors.rfind('\n', console.errors.size() - 2);
  lastLine = lastLine == std::string::npos ? 0 : lastLine + 1;
  EXPECT_EQ(0u, console.errors.compare(lastLine, 10, "gondamir: ")) << "no diagnostic line last: " << console.errors;
  EXPECT_EQ('\n', console.errors.empty() ? '?' : console.errors.back());
}

// Standard output of a stop before anything was printed: the report alone.
bool onlyTheReport(const std::string& written) {
  return std::regex_match(written,
                          std::regex("\r\n[^\r\n]+ in module GONDAMIR at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
}

// The error a failing host call stops the run with, by the kind of call,
// the file the stop names (its diagnostic line) and the host's answer. A
// refused open is tried again with less access, so a lasting refusal is
// judged at its last retry. The configuration check before the night opens
// the files too, and a failure there only ends the check: the night then
// meets the lasting failure itself.
int expectedError(Call kind, const std::string& diagnostic, FileResult answer) {
  const bool itemFile = diagnostic.find("LEVELS.CFG") != std::string::npos ||
                        diagnostic.find("SUBSCRIP.CFG") != std::string::npos;
  if (diagnostic.find("gondamir: mapping drive") != std::string::npos) return 68;
  switch (kind) {
    case Call::look:
      return answer == FileResult::pathNotFound ? 76 : 75;
    case Call::open:
      if (answer == FileResult::pathNotFound) return 76;
      if (answer == FileResult::sharingViolation) return 70;
      if (answer == FileResult::accessDenied) return 75;
      if (answer == FileResult::fileNotFound) return 53;  // an item file; or still missing after its creation
      return itemFile ? 53 : 75;                          // the two tables are item files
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
    case Call::permissions: return "permissions";
    case Call::look: return "look";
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

  // A run that only looks (the dry run, the check), stopped or not: no
  // byte written, no file created or cut, no command run, every handle
  // opened for reading only and closed again.
  void expectOnlyLooked(const Board& board) {
    EXPECT_EQ(before, board.host.contents(kUserFileName));
    EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
    EXPECT_TRUE(board.host.created.empty());
    EXPECT_EQ(0, board.faults.callCount(Call::write));
    EXPECT_EQ(0, board.faults.callCount(Call::truncate));
    EXPECT_TRUE(board.processor.commandLines.empty());
    EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
    for (const MemoryHostFiles::Opening& opening : board.host.opened) {
      EXPECT_EQ(platform::OpenAccess::readOnly, opening.access) << opening.name;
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
  EXPECT_EQ(0, board.run());
  EXPECT_EQ(after, board.host.contents(kUserFileName));
  EXPECT_EQ(kBatch, board.host.contents(kBatchName));
  EXPECT_EQ(0u, board.host.openHandleCount());
  // The check the night makes first finds the lowering above the renewal,
  // and more: the night names them and goes on.
  EXPECT_EQ("gondamir: the configuration check finds 4 warnings; run gondamir --check\n", board.console.errors);
  EXPECT_NE(std::string::npos, board.console.written.find("                 03-15-1996    21:07:42\r\n"));
  EXPECT_EQ(std::vector<std::string>{"erase messages.bat"}, board.processor.commandLines);
  count(failuresBefore);
}

// A command processor that cannot be found stops the run before it opens a
// file: it has only looked at its drives.
TEST_F(RunFaultSweepTest, AMissingCommandProcessorStopsBeforeAnyFile) {
  int failuresBefore = failures();
  Board board(before);
  board.processor.answer = platform::StartResult::notStarted;
  EXPECT_EQ(5, board.run());
  EXPECT_EQ(board.faults.callCount(Call::look), board.faults.callCount()) << "more than a look at the drives";
  EXPECT_EQ(before, board.host.contents(kUserFileName));
  EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
  EXPECT_TRUE(onlyTheReport(board.console.written)) << board.console.written;
  expectStopLines(board.console, 5);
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
  for (const Row& row : rows) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, kDryRun}) {
      SCOPED_TRACE(std::string(row.reason) + (options.empty() ? "" : ", dry run"));
      int failuresBefore = failures();
      Board board(before);
      row.fault(board.host);
      EXPECT_EQ(75, board.run(options));
      EXPECT_NE(std::string::npos, board.console.errors.find(" C:\\BBS\\MAINT\\MESSAGES.BAT")) << board.console.errors;
      expectStopLines(board.console, 75);
      EXPECT_EQ(before, board.host.contents(kUserFileName));
      EXPECT_TRUE(board.processor.commandLines.empty());
      EXPECT_TRUE(onlyTheReport(board.console.written)) << "not even the banner: " << board.console.written;
      count(failuresBefore);
    }
  }
}

// The Nth call of one kind fails, and so does every later one of that kind
// (a disk that has gone bad stays bad), for each answer the host can give
// to such a call.
TEST_F(RunFaultSweepTest, EveryCallOfEveryKindFailingForGood) {
  Board clean(before);
  ASSERT_EQ(0, clean.run());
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
      {Call::look,
       {FileResult::pathNotFound, FileResult::accessDenied, FileResult::ambiguous, FileResult::otherFailure}},
  };
  for (const Sweep& sweep : sweeps) {
    const int calls = clean.faults.callCount(sweep.kind);
    ASSERT_GT(calls, 0) << callName(sweep.kind);
    for (FileResult answer : sweep.answers) {
      for (int n = 1; n <= calls + 1; ++n) {
        SCOPED_TRACE(std::string(callName(sweep.kind)) + " " + std::to_string(n) + " and later answer " +
                     answerName(answer));
        int failuresBefore = failures();
        Board board(before);
        board.faults.failCall(n, answer, sweep.kind, true);
        int status = board.run();
        if (status == 0) {
          EXPECT_EQ(calls + 1, n) << "the run completes only when no call fails";
          EXPECT_EQ(after, board.host.contents(kUserFileName));
          EXPECT_EQ(kBatch, board.host.contents(kBatchName));
        } else {
          EXPECT_LE(n, calls);
          EXPECT_EQ(expectedError(sweep.kind, board.console.errors, answer), status) << board.console.errors;
          expectStopLines(board.console, status);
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
  const int documented[] = {53, 57, 61, 63, 67, 68, 70, 75, 76};
  for (FileResult answer :
       {FileResult::otherFailure, FileResult::accessDenied, FileResult::sharingViolation, FileResult::fileNotFound,
        FileResult::pathNotFound, FileResult::directoryFull, FileResult::noSpace, FileResult::deviceError,
        FileResult::badSeek}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " answers " + answerName(answer));
      int failuresBefore = failures();
      Board board(before);
      board.faults.failCall(n, answer);
      const int status = board.run();
      const bool completed = status == 0;
      if (!completed) {
        EXPECT_NE(std::end(documented), std::find(std::begin(documented), std::end(documented), status))
            << "error " << status;
        expectStopLines(board.console, status);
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
      if (completed && board.faults.callCount() < n) break;
      ASSERT_LT(n, 500);
    }
  }
}

// A dry run looks at the same files and writes none of them, whatever the
// host answers: no byte written, no file created or cut, no command run,
// every handle opened for reading only and closed again; its report is the
// real run's.
TEST_F(RunFaultSweepTest, ADryRunWritesNothingWhateverFails) {
  Board real(before);
  ASSERT_EQ(0, real.run());
  Board clean(before);
  ASSERT_EQ(0, clean.run(kDryRun));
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
        if (answer != FileResult::ok) board.faults.failCall(n, answer, Call::any, forGood);
        const int status = board.run(kDryRun);
        // Status 1: a user file the faults hide would be made empty, and the
        // dry run says so.
        if (status == 1) {
          EXPECT_NE(std::string::npos, board.console.errors.find("is missing: the night would make it empty"))
              << board.console.errors;
        } else if (status != 0) {
          expectStopLines(board.console, status);
        }
        expectOnlyLooked(board);
        count(failuresBefore);
        if (answer == FileResult::ok || board.faults.callCount() < n) break;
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
  if (somethingUnfinished(again.host)) {
    const int status = again.run(kUndo);
    EXPECT_EQ(0, status) << "the undo of the rule stopped: " << again.console.written;
    EXPECT_FALSE(somethingUnfinished(again.host)) << "one undo leaves something unfinished";
  }
  return again.host;
}

// The writing calls of the host, each swept on its own: the kth of that
// kind fails (once, or for good) while the others go through; and with
// them the looks (a refused look at a copy or a note must never pass for
// its absence) and the narrowing of a copy's access.
const Call kWritingCalls[] = {Call::create,     Call::write,    Call::flush, Call::renameFile,
                              Call::removeFile, Call::truncate, Call::look,  Call::permissions};

// Runs the board with `options`: true when the run completes; a stop has
// its report and diagnostic lines, and no handle may be left open.
bool completes(Board& board, const std::vector<std::string>& options) {
  const int status = board.run(options);
  if (status != 0) expectStopLines(board.console, status);
  EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
  return status == 0;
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
        board.faults.failCall(n, answer, kind, forGood);
        const bool completed = completes(board, kBackup);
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
        return std::make_pair(completed, board.faults.callCount(kind));
      });
}

// An undo stopped at the kth call of each writing kind, or of any kind:
// every record is old or restored, and after the recovery rule (one more
// undo when its mark is there) the board is exactly as after one undo.
TEST_F(RunFaultSweepTest, AnUndoStoppedAtAnyCallThenTheRuleEndsAsOneUndo) {
  Board made(before);
  ASSERT_EQ(0, made.run(kBackup));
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
        board.faults.failCall(n, answer, kind, forGood);
        const bool completed = completes(board, kUndo);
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
        return std::make_pair(completed, board.faults.callCount(kind));
      });
}

// An undo stopped at any host call leaves every record as it was before
// the undo or as the copy holds it, and keeps the copy until the file is
// wholly restored and on the disk; a second undo then finishes the job.
TEST_F(RunFaultSweepTest, AnUndoStoppedAnywhereLeavesTheCopyUntilTheFileIsWhollyRestored) {
  Board made(before);
  ASSERT_EQ(0, made.run(kBackup));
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
        board.faults.failCall(n, answer, Call::any, forGood);
        const bool completed = completes(board, kUndo);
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
          Board again(file);
          again.host = board.host;
          EXPECT_EQ(0, again.run(kUndo));
          EXPECT_EQ(before, again.host.contents(kUserFileName));
          EXPECT_FALSE(again.host.exists(kCopyName));
        }
        count(failuresBefore);
        if (completed && board.faults.callCount() < n) break;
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
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, kBackup, kUndo}) {
    Board board(after);
    board.host.addFile(kCopyName, before);
    board.host.holdElsewhere(kUserFileName);
    EXPECT_EQ(70, board.run(options));
    expectStopLines(board.console, 70);
    EXPECT_EQ(after, board.host.contents(kUserFileName));
    EXPECT_EQ(before, board.host.contents(kCopyName));
    EXPECT_EQ(kOldBatch, board.host.contents(kBatchName));
    EXPECT_TRUE(board.processor.commandLines.empty());
    EXPECT_EQ(0, board.faults.callCount(Call::write));
    EXPECT_EQ(0u, board.host.openHandleCount());
  }
  count(failuresBefore);
}

// The check looks at the same files and changes none of them, whatever the
// host answers: its findings and status, or a stop with its report and its
// diagnostic line; no byte written, no file created, no command run, every
// handle opened for reading only and closed again.
TEST_F(RunFaultSweepTest, TheCheckChangesNothingWhateverFails) {
  Board clean(before);
  const int findings = clean.run(kCheck);
  ASSERT_EQ(1, findings) << "the board's check finds warnings";
  EXPECT_EQ("", clean.console.errors);
  const std::string said = clean.console.written;
  const int documented[] = {53, 57, 62, 63, 68, 70, 75, 76};
  for (FileResult answer :
       {FileResult::otherFailure, FileResult::accessDenied, FileResult::sharingViolation, FileResult::fileNotFound,
        FileResult::pathNotFound, FileResult::deviceError, FileResult::badSeek}) {
    for (bool forGood : {false, true}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " answers " + answerName(answer) + (forGood ? " for good" : ""));
        int failuresBefore = failures();
        Board board(before);
        board.faults.failCall(n, answer, Call::any, forGood);
        const int status = board.run(kCheck);
        const bool completed = status == 0 || status == 1;
        if (completed) {
          // A file the host calls missing is a finding of its own.
          if (answer != FileResult::fileNotFound) {
            EXPECT_EQ(said, board.console.written);
          }
          EXPECT_EQ(std::string::npos, board.console.written.find(" in module GONDAMIR")) << board.console.written;
        } else {
          EXPECT_NE(std::end(documented), std::find(std::begin(documented), std::end(documented), status))
              << "status " << status << ": " << board.console.written;
          expectStopLines(board.console, status);
        }
        expectOnlyLooked(board);
        count(failuresBefore);
        if (completed && board.faults.callCount() < n) break;
        ASSERT_LT(n, 500);
      }
    }
  }
}

// A console whose key wait notes what the host still held then.
struct KeyWaitConsole : testing_support::ScriptedConsole {
  const MemoryHostFiles* host = nullptr;
  std::vector<std::size_t> handlesAtKeyWait;
  void waitForKey() override {
    handlesAtKeyWait.push_back(host->openHandleCount());
    ScriptedConsole::waitForKey();
  }
};

// A stop on the console, in every mode, at any call failing for good: the
// report, then the key prompt with every file already let go (a board
// waiting at the prompt through the night holds nothing), and standard
// error's diagnostic line after the key.
TEST_F(RunFaultSweepTest, AStopAtTheKeyPromptHoldsNoFile) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, kDryRun, kCheck, kBackup, kUndo}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE((options.empty() ? std::string("the night") : options.front()) + ", call " + std::to_string(n));
      int failuresBefore = failures();
      Board board(before);
      if (options == kUndo) board.host.addFile(kCopyName, before);
      KeyWaitConsole console;
      console.host = &board.host;
      console.inputTerminal = console.outputTerminal = console.errorTerminal = true;
      program::ProgramHost onTheConsole{{console, board.clock, board.faults, board.processor, kEnvironment}};
      board.faults.failCall(n, FileResult::deviceError, Call::any, true);
      std::vector<std::string> arguments{"gondamir"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      arguments.push_back("C:\\BBS");
      const int status = program::runProgram(arguments, onTheConsole);
      if (status == 0 || status == 1) {
        EXPECT_TRUE(console.handlesAtKeyWait.empty()) << "a prompt without a stop";
      } else {
        ASSERT_EQ(1u, console.handlesAtKeyWait.size()) << "status " << status;
        EXPECT_EQ(0u, console.handlesAtKeyWait[0]) << "a file is held at the key prompt";
        EXPECT_NE(std::string::npos, console.written.find(" in module GONDAMIR at address ")) << console.written;
        ASSERT_FALSE(console.writtenAtError.empty());
        EXPECT_EQ(console.written, console.writtenAtError.back()) << "the diagnostic line came before the key";
        EXPECT_EQ(0u, console.errors.rfind("gondamir: ", 0)) << console.errors;
      }
      EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
      count(failuresBefore);
      if ((status == 0 || status == 1) && board.faults.callCount() < n) break;
      ASSERT_LT(n, 500);
    }
  }
}

// The last line of `text`, without its line end.
std::string lastLine(const std::string& text) {
  std::string body = text.substr(0, text.find_last_not_of("\r\n") + 1);
  return body.substr(body.find_last_of('\n') + 1);
}

// A night with --log, stopped at any call failing for good, or not: its
// record tells how it ended, with the very report line and diagnostic line
// the console got.
TEST_F(RunFaultSweepTest, ANightsLogTellsTheStopTheConsoleShows) {
  // The log in a folder of its own, by a name that no other run of the
  // suite on the machine picks at the same time.
  std::random_device random;
  std::filesystem::path folder;
  do {
    folder = std::filesystem::temp_directory_path() /
             ("gondamir-sweep-" + std::to_string(random()) + std::to_string(random()));
  } while (!std::filesystem::create_directory(folder));
  const std::filesystem::path log = folder / "night.log";
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    int failuresBefore = failures();
    std::filesystem::remove(log);
    Board board(before);
    board.faults.failCall(n, FileResult::deviceError, Call::any, true);
    const int status = board.run({"--log", log.string()});
    std::string record;
    if (std::FILE* file = std::fopen(log.string().c_str(), "rb")) {
      for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) record.push_back(static_cast<char>(c));
      std::fclose(file);
    }
    if (board.console.errors.find("gondamir: mapping drive") != std::string::npos) {
      // The drives are checked before the log is opened: that stop has no
      // record.
      EXPECT_EQ(68, status);
      EXPECT_EQ("", record);
      count(failuresBefore);
      continue;
    }
    ASSERT_EQ(0u, record.find("1996-03-15 21:07:42 gondamir --log ")) << record;
    if (status == 0) {
      EXPECT_NE(std::string::npos, record.find("\nOutcome: normal end\n")) << record;
    } else {
      expectStopLines(board.console, status);
      EXPECT_NE(std::string::npos, record.find("\nOutcome: stopped with " + lastLine(board.console.written) + "\n" +
                                               lastLine(board.console.errors) + "\n\n"))
          << record << board.console.errors;
      // A stop at a record's write-back: its changes are in the report and
      // the counts, and the record says they did not reach the file.
      if (board.console.errors.find("gondamir: writing C:\\BBS\\WORK\\USERS.DAT") != std::string::npos) {
        EXPECT_NE(std::string::npos, record.find("\nNot written back: ")) << record;
      } else if (board.console.errors.find("gondamir: reading C:\\BBS\\WORK\\USERS.DAT") != std::string::npos) {
        EXPECT_EQ(std::string::npos, record.find("\nNot written back: ")) << record;
      }
    }
    EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
    count(failuresBefore);
    if (status == 0 && board.faults.callCount() < n) break;
    ASSERT_LT(n, 500);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

