// backup_files_test.cpp: the backup's own files over the memory host: what
// they answer, and that each refusal stops as the file service's own
// operations stop, with the same error and the same context line.
#include "maintenance/backup_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "services/fatal.h"
#include "support/expect_fatal.h"
#include "support/memory_host_files.h"

namespace {

using maintenance::BackupFiles;
using maintenance::ReadOnlyFile;
using platform::FileResult;
using testing_support::expectFatal;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

// There from the start in each test, with the ten bytes "copy bytes".
const std::string kCopy = "C:\\BBS\\WORK\\USERS.BAK";
// Not there at the start, so it serves as the missing file until a test adds it.
const std::string kNote = "C:\\BBS\\WORK\\RUN.BAK";

struct BackupFilesTest : ::testing::Test {
  BackupFilesTest() {
    host.addDirectory("C:\\BBS\\WORK");
    host.addFile(kCopy, "copy bytes");
  }
  MemoryHostFiles host;
  // Declared after host because it is built on it; what is done through files can be checked in
  // host directly.
  BackupFiles files{host};
};

// The steps build on each other: the first renaming takes kCopy away, so the second finds nothing,
// and likewise for the two removals. A missing name is answered with false and is no stop.
TEST_F(BackupFilesTest, NamesAreLookedAtRemovedAndRenamedOnTheHost) {
  EXPECT_TRUE(files.exists(kCopy));
  EXPECT_TRUE(files.isPlainFile(kCopy));
  EXPECT_FALSE(files.exists(kNote));
  // The kind is set apart from the contents, so the entry has bytes like a file and is still told
  // from a plain one.
  host.kinds[kNote] = platform::EntryKind::link;
  host.addFile(kNote, "a link");
  EXPECT_FALSE(files.isPlainFile(kNote)) << "a link is no plain file";
  // No file has this name yet: the full name is worked out from the text alone, in capitals.
  EXPECT_EQ("C:\\BBS\\WORK\\USERS.B01", files.fullNameOf("c:\\bbs\\work\\users.b01"));
  EXPECT_TRUE(files.renameFile(kCopy, "C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_EQ("copy bytes", host.contents("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_FALSE(files.renameFile(kCopy, "C:\\BBS\\WORK\\USERS.B02")) << "gone already";
  EXPECT_TRUE(files.removeFile("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_FALSE(files.removeFile("C:\\BBS\\WORK\\USERS.B01"));
}

TEST_F(BackupFilesTest, AFileIsReadAtAnyByteAndClosed) {
  ReadOnlyFile file(files);
  EXPECT_FALSE(file.open(kNote)) << "no file";
  ASSERT_TRUE(file.open(kCopy));
  EXPECT_EQ(10, file.lengthInBytes());
  unsigned char bytes[16] = {};
  // Bytes count from 1, so byte 6 of "copy bytes" is the b. Sixteen are asked for and five are
  // left, and the short count is the answer, not a stop.
  EXPECT_EQ(5u, file.readFully(6, bytes, sizeof bytes));
  EXPECT_EQ("bytes", std::string(reinterpret_cast<char*>(bytes), 5));
  file.close();
  EXPECT_EQ(0u, host.openHandleCount());
  {
    // No close here: the end of the scope has to give the handle back.
    ReadOnlyFile left(files);
    ASSERT_TRUE(left.open(kCopy));
  }
  EXPECT_EQ(0u, host.openHandleCount()) << "a file that goes is closed";
}

// Each refusal: the file service's error and context for the same operation.
TEST_F(BackupFilesTest, ARefusalStopsAsTheFileServiceWould) {
  struct Row {
    const char* why;
    Call call;
    FileResult answer;
    std::function<void(BackupFiles&)> act;
    // The error depends on the operation as well as on the host's answer: otherFailure gives 63
    // for a size but 75 for a close.
    int error;
    const char* doing;
  } rows[] = {
      {"a removal held by another program", Call::removeFile, FileResult::sharingViolation,
       [](BackupFiles& f) { f.removeFile(kCopy); }, 70, "removing"},
      {"a renaming refused", Call::renameFile, FileResult::accessDenied,
       [](BackupFiles& f) { f.renameFile(kCopy, "C:\\BBS\\WORK\\USERS.B01"); }, 75, "renaming"},
      {"a renaming on a full disk", Call::renameFile, FileResult::noSpace,
       [](BackupFiles& f) { f.renameFile(kCopy, "C:\\BBS\\WORK\\USERS.B01"); }, 61, "renaming"},
      {"an open held by another program", Call::open, FileResult::sharingViolation,
       [](BackupFiles& f) { ReadOnlyFile(f).open(kCopy); }, 70, "opening"},
      {"an open refused", Call::open, FileResult::accessDenied, [](BackupFiles& f) { ReadOnlyFile(f).open(kCopy); }, 75,
       "opening"},
      {"a read on a failing device", Call::read, FileResult::deviceError,
       [](BackupFiles& f) {
         ReadOnlyFile file(f);
         unsigned char byte;
         // This open has to succeed, as the fault is set for reads only; the stop must come from
         // the read below.
         file.open(kCopy);
         file.readAt(1, &byte, 1);
       },
       57, "reading"},
      {"a length that cannot be had", Call::size, FileResult::otherFailure,
       [](BackupFiles& f) {
         ReadOnlyFile file(f);
         file.open(kCopy);
         file.lengthInBytes();
       },
       63, "reading the size of"},
      {"a refused close", Call::close, FileResult::otherFailure,
       [](BackupFiles& f) {
         ReadOnlyFile file(f);
         file.open(kCopy);
         file.close();
       },
       75, "closing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // A new host for each row, so that no fault or call count carries over from the row before.
    MemoryHostFiles board;
    board.addDirectory("C:\\BBS\\WORK");
    board.addFile(kCopy, "copy bytes");
    // Fails the first call of this kind; calls of other kinds ahead of it go through.
    board.failCall(1, row.answer, row.call);
    BackupFiles names(board);
    services::FatalStop stop = expectFatal(row.error, [&] { row.act(names); });
    EXPECT_EQ(row.doing, stop.context.doing);
    // For a renaming this is the old name, not the new one.
    EXPECT_EQ(kCopy, stop.context.dosName);
    EXPECT_EQ("injected fault", stop.context.reason) << "the host's own account";
    // Holds for the refused close too: a stop leaves no handle behind, whichever call failed.
    EXPECT_EQ(0u, board.openHandleCount());
  }
}

}  // namespace
