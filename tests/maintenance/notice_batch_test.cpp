// notice_batch_test.cpp: messages.bat from the notice lists: the erase, the
// lines in their order, and the end of the file.
#include "maintenance/notice_batch.h"

#include <gtest/gtest.h>

#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "services/report_printer.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"
#include "support/recording_command_processor.h"
#include "support/scripted_console.h"

namespace {

using maintenance::NoticeLists;
using testing_support::expectFatal;

// The host keeps files by full name, while the erase command names only messages.bat. The two meet
// through the current directory that the fixture sets.
const std::string kBatch = "C:\\BBS\\MAINT\\MESSAGES.BAT";
const std::vector<std::string> kEnvironment = {"PATH=/bin", "COMSPEC=C:\\DOS\\COMMAND.COM"};

// Each test gets a new fixture, so the host's files and the recorded commands start empty every
// time.
class NoticeBatchTest : public ::testing::Test {
 protected:
  NoticeBatchTest() {
    host.addDirectory("C:\\BBS\\MAINT");
    // The current directory of drive C is held without the drive letter and the leading backslash.
    // Without it a bare messages.bat would not lead to kBatch.
    host.currentDirectories['C'] = "BBS\\MAINT";
  }
  void write(const NoticeLists& notices, const std::string& baseDir) {
    maintenance::writeNoticeBatch(notices, baseDir, files, processor, printer, kEnvironment);
  }
  // The order of these members matters: they are built from top to bottom, and later ones are
  // given earlier ones. The handler takes the console, the processor takes the host, the file
  // service takes host and handler, and the printer takes what output points to.
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal{console};
  testing_support::MemoryHostFiles host;
  testing_support::RecordingCommandProcessor processor{host};
  services::FileService files{host, fatal};
  std::unique_ptr<services::CharacterOutput> output = services::createStreamOutput(console);
  services::ReportPrinter printer{*output};
};

// The lists are filled in another order than the one expected in the file: lowered, paid, raised,
// expired, expiring. Within a kind the list's own order stays, so user 12 comes before user 3.
TEST_F(NoticeBatchTest, KindsInTheirOrderEachUserTwoLines) {
  NoticeLists notices;
  notices.raised = {12, 3};
  notices.lowered = {7};
  // 40000 is above 32767, the top of a signed 16-bit number, so the name must not come out
  // negative.
  notices.paid = {40000};
  notices.expired = {12};
  // A user listed twice is not merged: the pair of lines for 5 appears twice.
  notices.expiring = {5, 5};
  write(notices, "C:\\BBS\\");
  EXPECT_EQ(
      "type lowered.ans >> C:\\BBS\\display\\7.ANS\r\n"
      "type lowered.bbs >> C:\\BBS\\display\\7.BBS\r\n"
      "type paid.ans >> C:\\BBS\\display\\40000.ANS\r\n"
      "type paid.bbs >> C:\\BBS\\display\\40000.BBS\r\n"
      "type raised.ans >> C:\\BBS\\display\\12.ANS\r\n"
      "type raised.bbs >> C:\\BBS\\display\\12.BBS\r\n"
      "type raised.ans >> C:\\BBS\\display\\3.ANS\r\n"
      "type raised.bbs >> C:\\BBS\\display\\3.BBS\r\n"
      "type expired.ans >> C:\\BBS\\display\\12.ANS\r\n"
      "type expired.bbs >> C:\\BBS\\display\\12.BBS\r\n"
      "type expire.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type expire.bbs >> C:\\BBS\\display\\5.BBS\r\n"
      "type expire.ans >> C:\\BBS\\display\\5.ANS\r\n"
      "type expire.bbs >> C:\\BBS\\display\\5.BBS\r\n",
      host.contents(kBatch));
  // This one is an ASSERT because the next lines index the recorded commands.
  ASSERT_EQ(1u, processor.commandLines.size());
  EXPECT_EQ("erase messages.bat", processor.commandLines[0]);
  EXPECT_EQ("C:\\DOS\\COMMAND.COM", processor.programs[0]);
  EXPECT_EQ(0u, host.openHandleCount());
}

// Even with nothing to say, the file has to exist afterwards and be empty, so that last night's
// lines are not run again.
TEST_F(NoticeBatchTest, NoNoticesGiveAnEmptyFile) {
  host.addFile(kBatch, "type raised.ans >> C:\\OLD\\display\\1.ANS\r\n");
  write({}, "\\");
  EXPECT_TRUE(host.exists(kBatch));
  EXPECT_EQ("", host.contents(kBatch));
}

// The base directory brings its own trailing backslash and "display\" follows it directly. The
// root therefore gives \display\7.ANS with a single backslash in front.
TEST_F(NoticeBatchTest, RootHomeDirectoryNamesFilesUnderTheRoot) {
  NoticeLists notices;
  notices.paid = {7};
  write(notices, "\\");
  EXPECT_EQ("type paid.ans >> \\display\\7.ANS\r\ntype paid.bbs >> \\display\\7.BBS\r\n", host.contents(kBatch));
}

TEST_F(NoticeBatchTest, OlderLongerFileLeftByAFailedEraseLosesItsTail) {
  // The processor accepts the command but leaves the file in place. The new text is two lines of
  // 41 bytes, 82 in all, so without a cut 418 of the 500 old bytes would remain behind it.
  processor.erases = false;
  std::string old(500, 'x');
  host.addFile(kBatch, old);
  NoticeLists notices;
  notices.raised = {1};
  write(notices, "C:\\BBS\\");
  EXPECT_EQ("type raised.ans >> C:\\BBS\\display\\1.ANS\r\ntype raised.bbs >> C:\\BBS\\display\\1.BBS\r\n",
            host.contents(kBatch));
}

// The erase comes first, so when it cannot be started the old file must be untouched and no file
// opened. The two start results give different errors: 5 for not started, 7 for out of memory.
TEST_F(NoticeBatchTest, CommandProcessorThatCannotStartStopsBeforeTheFileIsOpened) {
  struct Row {
    platform::StartResult answer;
    int error;
  } rows[] = {{platform::StartResult::notStarted, 5}, {platform::StartResult::outOfMemory, 7}};
  for (const Row& row : rows) {
    processor.answer = row.answer;
    host.addFile(kBatch, "old");
    expectFatal(row.error, [&] { write({}, "C:\\BBS\\"); });
    EXPECT_EQ("old", host.contents(kBatch));
    EXPECT_TRUE(host.opened.empty());
  }
}

TEST_F(NoticeBatchTest, WithoutComspecTheRootCommandProcessorIsAsked) {
  // The call is made directly because the fixture's write passes kEnvironment, which has a
  // COMSPEC. XCOMSPEC is there to show that the whole name must match, not just its end.
  maintenance::writeNoticeBatch({}, "\\", files, processor, printer, {"PATH=/bin", "XCOMSPEC=other"});
  EXPECT_EQ("\\COMMAND.COM", processor.programs.at(0));
}

TEST_F(NoticeBatchTest, ComspecIsFoundInAnyCase) {
  maintenance::writeNoticeBatch({}, "\\", files, processor, printer, {"PATH=/bin", "ComSpec=C:\\CMD.EXE"});
  EXPECT_EQ("C:\\CMD.EXE", processor.programs.at(0));
}

// Many notices: user n raised, for n from 1 to `count`.
NoticeLists manyRaised(int count) {
  NoticeLists notices;
  for (int n = 1; n <= count; ++n) notices.raised.push_back(n);
  return notices;
}

// The expected text is built here apart from the code under test. A line has 40 bytes plus the
// digits of the user number, so the texts of 2500 users come to 217786 bytes.
std::string raisedText(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string file = "C:\\BBS\\display\\" + std::to_string(n);
    text += "type raised.ans >> " + file + ".ANS\r\n" + "type raised.bbs >> " + file + ".BBS\r\n";
  }
  return text;
}

// The file is written in 64 KB blocks, the last one holding the rest.
TEST_F(NoticeBatchTest, TheTextGoesOutInBlocks) {
  using Call = testing_support::MemoryHostFiles::Call;
  struct Row {
    int notices;
    int writes;
  } rows[] = {{0, 0}, {1, 1}, {2500, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.notices);
    // The host's count runs on through all rows, so each row takes the difference.
    int writesBefore = host.callCount(Call::write);
    write(manyRaised(row.notices), "C:\\BBS\\");
    EXPECT_EQ(raisedText(row.notices), host.contents(kBatch));
    EXPECT_EQ(row.writes, host.callCount(Call::write) - writesBefore);
  }
  // These two limits keep the 4 in the last row true: 217786 bytes make three full blocks and a
  // fourth of 21178. A change to the line format could move the text out of this range.
  EXPECT_GT(raisedText(2500).size(), 3u * 65536);
  EXPECT_LT(raisedText(2500).size(), 4u * 65536);
}

// A full disk stops the run with the file holding what was written before
// it, cut after its last whole line: of the blocks before the failing write
// and as much of that one as the disk took, the lines that reached the disk
// whole, so that no cut line names a wrong file.
TEST_F(NoticeBatchTest, FullDiskKeepsTheTextWrittenBefore) {
  using Call = testing_support::MemoryHostFiles::Call;
  const std::string text = raisedText(2500);
  struct Row {
    int failingWrite;              // 0: none
    std::size_t shortWriteLimit;  // 0: none
    std::size_t reached;  // the bytes that reached the disk
  } rows[] = {
      {1, 0, 0},
      {2, 0, 65536},
      {4, 0, 3 * 65536},
      {0, 1000, 1000},
      {0, 40, 40},  // not even one whole line
  };
  // A row sets either a write that fails outright or a limit on what a write takes. A failure at
  // write 4 leaves three whole blocks, while the limit of 1000 leaves part of the first one.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.failingWrite) + " " + std::to_string(row.shortWriteLimit));
    host.addFile(kBatch, "old");
    if (row.failingWrite > 0) host.failCall(row.failingWrite, platform::FileResult::noSpace, Call::write);
    if (row.shortWriteLimit > 0) host.shortWriteLimit = row.shortWriteLimit;
    expectFatal(61, [&] { write(manyRaised(2500), "C:\\BBS\\"); });
    // The faults are lifted before the next row, which would otherwise inherit them.
    host.clearFault();
    host.shortWriteLimit.reset();
    const std::string reached = text.substr(0, row.reached);
    // With 1000 bytes the last whole line ends at byte 990. With 40 the first line, 41 bytes long,
    // is not complete: rfind finds nothing and returns npos, and npos + 1 wraps to 0, which gives
    // the empty text wanted.
    const std::string kept = reached.substr(0, reached.rfind('\n') + 1);
    EXPECT_EQ(kept, host.contents(kBatch));
    // The empty case is tested first because size() - 2 would wrap on an empty string.
    EXPECT_TRUE(kept.empty() || kept.compare(kept.size() - 2, 2, "\r\n") == 0);
    // The handles are counted after closeAll, so this shows that the service can close all that
    // the stop left open, not that the stop closed it.
    files.closeAll();
    EXPECT_EQ(0u, host.openHandleCount());
  }
}

}  // namespace
