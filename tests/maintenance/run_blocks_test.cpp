// run_blocks_test.cpp: a whole run over a user file of several read-ahead
// blocks and a messages.bat of several write blocks, on memory files whose
// Nth read or write fails for good: the run stops with the documented error,
// the records before the stop are written back and none after it, whole and
// in record order, messages.bat holds a prefix of its text, and no handle is
// left open.
#include <gtest/gtest.h>

#include <string>

#include "main/program.h"
#include "support/fixed_clock.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"
#include "support/user_files.h"

namespace {

using platform::FileResult;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

const std::string kUserFileName = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kBatchName = "C:\\BBS\\MAINT\\MESSAGES.BAT";
const std::vector<std::string> kEnvironment = {"COMSPEC=C:\\DOS\\COMMAND.COM"};

// 1000 users, each raised from 10 to 20: the user file is three read-ahead
// blocks (402 records each), messages.bat (2000 lines, about 86 KB) two
// write blocks.
constexpr int kUsers = 1000;

std::string users(int level) {
  std::string description;
  for (int n = 1; n <= kUsers; ++n) {
    description += std::to_string(n) + " name=\"USER\" level=" + std::to_string(level) + " fill=0x" +
                   (n % 2 ? "5A" : "A5") + "\n";
  }
  return testing_support::users(description);
}

std::string fullBatch() {
  std::string text;
  for (int n = 1; n <= kUsers; ++n) {
    std::string file = "C:\\BBS\\display\\" + std::to_string(n);
    text += "type raised.ans >> " + file + ".ANS\r\n" + "type raised.bbs >> " + file + ".BBS\r\n";
  }
  return text;
}

struct Board {
  Board() {
    host.currentDirectories['C'] = "BBS\\MAINT";
    host.addFile("C:\\BBS\\MAINT\\LEVELS.CFG", "10,20,5\r\n");
    host.addFile("C:\\BBS\\MAINT\\SUBSCRIP.CFG", "");
    host.addFile(kUserFileName, users(10));
    clock.time = platform::LocalTime{1996, 3, 15, 21, 7, 42, 0};
  }
  // gondamir on C:\BBS; its exit status.
  int run() { return program::runProgram({"gondamir", "C:\\BBS"}, programHost); }

  MemoryHostFiles host;
  testing_support::ScriptedConsole console;
  testing_support::RecordingCommandProcessor processor{host};
  testing_support::FixedClock clock;
  program::ProgramHost programHost{{console, clock, host, processor, kEnvironment}};
};

TEST(RunBlocks, ACleanRunReadsInBlocksAndWritesEveryRecordAndTheWholeBatch) {
  Board board;
  EXPECT_EQ(0, board.run());
  // Both tables, then three blocks of the user file, once for the check
  // the night makes first and once for the night: nowhere near a read per
  // record.
  EXPECT_LE(board.host.callCount(Call::read), 2 * 8);
  // A write per record, two blocks of messages.bat.
  EXPECT_EQ(kUsers + 2, board.host.callCount(Call::write));
  EXPECT_EQ(users(20), board.host.contents(kUserFileName));
  EXPECT_EQ(fullBatch(), board.host.contents(kBatchName));
  EXPECT_EQ(0u, board.host.openHandleCount());
}

TEST(RunBlocks, EveryReadOrWriteFailingForGoodLeavesAPrefixOfTheRun) {
  Board clean;
  ASSERT_EQ(0, clean.run());
  const std::string before = users(10);
  const std::string after = users(20);
  const std::string batch = fullBatch();
  struct Sweep {
    Call kind;
    FileResult answer;
    int error;
  } sweeps[] = {
      {Call::read, FileResult::deviceError, 57},
      {Call::write, FileResult::noSpace, 61},
  };
  int tried = 0;
  for (const Sweep& sweep : sweeps) {
    const int calls = clean.host.callCount(sweep.kind);
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(sweep.kind == Call::read ? "read " : "write ") + std::to_string(n));
      Board board;
      board.host.failCall(n, sweep.answer, sweep.kind, true);
      EXPECT_EQ(sweep.error, board.run()) << "the run completed";
      ++tried;
      EXPECT_EQ(0u, board.host.openHandleCount()) << "a handle is left open";
      std::string file = board.host.contents(kUserFileName);
      ASSERT_EQ(before.size(), file.size());
      // The records written back come first, then the ones left as they were.
      std::size_t written = 0;
      while (written < static_cast<std::size_t>(kUsers) &&
             file.compare(written * 163, 163, after, written * 163, 163) == 0) {
        ++written;
      }
      EXPECT_EQ(before.substr(written * 163), file.substr(written * 163)) << "after record " << written;
      std::string batchNow = board.host.contents(kBatchName);
      EXPECT_EQ(0u, batch.rfind(batchNow, 0)) << "messages.bat holds no prefix of its text";
      if (written < static_cast<std::size_t>(kUsers)) {
        EXPECT_EQ("", batchNow) << "messages.bat is written only after the last record";
      }
    }
  }
  EXPECT_GT(tried, kUsers);
}

}  // namespace
