// memory_host_files_test.cpp: the in-memory host files behave as the host's
// do at the edges, record what was done and fail on demand.
#include "support/memory_host_files.h"

#include <gtest/gtest.h>

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

// What every host answers alike (missing files and folders, folders in a
// file's place) is in the HostFiles contract (host_files_contract_test.cpp);
// here, the memory host's own read-only files and its records.
TEST(MemoryHostFiles, OpenAnswersLikeTheHost) {
  MemoryHostFiles files;
  files.addFile("C:\\BBS\\WORK\\USERS.DAT", "abc");
  // The third argument marks the file read-only, which the last three rows rely on: both kinds of
  // writing access are refused, plain reading is not.
  files.addFile("C:\\BBS\\LOCKED.DAT", "x", true);
  struct Row {
    const char* name;
    OpenAccess access;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, FileResult::ok, "existing file"},
      {"c:\\bbs\\work\\users.dat", OpenAccess::readOnly, FileResult::ok, "case does not matter"},
      {"C:\\BBS\\WORK\\NONE.DAT", OpenAccess::readWrite, FileResult::fileNotFound, "missing file"},
      {"C:\\BBS\\LOCKED.DAT", OpenAccess::readWrite, FileResult::accessDenied, "read-only for writing"},
      {"C:\\BBS\\LOCKED.DAT", OpenAccess::writeOnly, FileResult::accessDenied, "read-only for writing"},
      {"C:\\BBS\\LOCKED.DAT", OpenAccess::readOnly, FileResult::ok, "read-only for reading"},
  };
  for (const Row& row : rows) {
    // A new handle for each row, closed only where the open succeeded, since a refused open gives
    // nothing to close. The handle count at the end of the test fails if either kind of row leaves
    // one behind.
    FileHandle handle = -1;
    EXPECT_EQ(row.result, files.open(row.name, row.access, handle)) << row.reason;
    if (row.result == FileResult::ok) {
      EXPECT_EQ(FileResult::ok, files.close(handle));
    }
  }
  // Refused opens are recorded as well, so the index in `opened` is the row's index: 1 is the
  // lower-case name, 2 the missing file. The size is asserted first because the next lines index
  // into the vector.
  ASSERT_EQ(std::size(rows), files.opened.size());
  // The lookup ignores case, but the record keeps the spelling the caller used.
  EXPECT_EQ("c:\\bbs\\work\\users.dat", files.opened[1].name);
  EXPECT_EQ(FileResult::fileNotFound, files.opened[2].result);
  EXPECT_EQ(0u, files.openHandleCount());
}

// createNew's answers are the contract's; here, its record of every call,
// the name as asked.
TEST(MemoryHostFiles, CreateNewIsRecorded) {
  MemoryHostFiles files;
  files.addFile("C:\\BBS\\OLD.BAT", "keep");
  files.addDirectory("C:\\BBS\\DIR");
  FileHandle handle = -1;
  EXPECT_EQ(FileResult::alreadyExists, files.createNew("C:\\BBS\\OLD.BAT", handle));
  EXPECT_EQ(FileResult::alreadyExists, files.createNew("C:\\BBS\\DIR", handle));
  EXPECT_EQ(FileResult::pathNotFound, files.createNew("C:\\NONE\\NEW.BAT", handle));
  // Asserted, not just expected, because the close that follows needs a real handle.
  ASSERT_EQ(FileResult::ok, files.createNew("C:\\BBS\\NEW.BAT", handle));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  // The three refused creations stand in the record too, in call order, so a name in `created`
  // does not prove that a file was made.
  EXPECT_EQ((std::vector<std::string>{"C:\\BBS\\OLD.BAT", "C:\\BBS\\DIR", "C:\\NONE\\NEW.BAT",
                                      "C:\\BBS\\NEW.BAT"}),
            files.created);
}

TEST(MemoryHostFiles, ReadOnlyHandleRefusesWrites) {
  MemoryHostFiles files;
  files.addFile("C:\\F", "abcd", true);
  FileHandle handle = -1;
  // The file itself is read-only, so the handle has to be asked for with readOnly; readWrite would
  // already be refused at the open.
  ASSERT_EQ(FileResult::ok, files.open("C:\\F", OpenAccess::readOnly, handle));
  std::size_t transferred = 0;
  EXPECT_EQ(FileResult::accessDenied, files.write(handle, "x", 1, transferred));
  EXPECT_EQ("abcd", files.contents("C:\\F"));
}

TEST(MemoryHostFiles, ShortWriteModeStoresLess) {
  MemoryHostFiles files;
  files.addFile("C:\\F");
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files.open("C:\\F", OpenAccess::readWrite, handle));
  std::size_t transferred = 0;
  files.shortWriteLimit = 3;
  // Six bytes are offered and three stored, yet the answer is still ok: a caller learns of the
  // short write only by comparing `transferred` with the length it asked for.
  EXPECT_EQ(FileResult::ok, files.write(handle, "abcdef", 6, transferred));
  EXPECT_EQ(3u, transferred);
  // Zero is a limit of its own, not the same as leaving the optional empty, which means no limit.
  // The count must also come back as 0 and not keep the 3 of the write before.
  files.shortWriteLimit = 0;
  EXPECT_EQ(FileResult::noSpace, files.write(handle, "abcdef", 6, transferred));
  EXPECT_EQ(0u, transferred);
  EXPECT_EQ("abc", files.contents("C:\\F"));
}

TEST(MemoryHostFiles, FaultHitsTheNthCallOnceOrFromThenOn) {
  struct Row {
    Call kind;
    int n;
    bool fromThenOn;
    std::vector<FileResult> answers;  // of seek, size, seek, seek
    const char* reason;
  } rows[] = {
      {Call::any, 2, false, {FileResult::ok, FileResult::deviceError, FileResult::ok, FileResult::ok}, "second call once"},
      {Call::any, 2, true,
       {FileResult::ok, FileResult::deviceError, FileResult::deviceError, FileResult::deviceError}, "from then on"},
      {Call::seek, 2, false, {FileResult::ok, FileResult::ok, FileResult::deviceError, FileResult::ok}, "second seek"},
  };
  // Each row gets its own host, so that neither call counts nor a fault still armed reach the next
  // one; the "from then on" fault would otherwise fail the next row's open.
  for (const Row& row : rows) {
    MemoryHostFiles files;
    files.addFile("C:\\F", "abc");
    FileHandle handle = -1;
    ASSERT_EQ(FileResult::ok, files.open("C:\\F", OpenAccess::readWrite, handle));
    // Armed after the open, and `n` counts from here: with Call::any and 2, the first seek passes
    // and the size call fails. With Call::seek and 2, the size call is not counted, so the fault
    // lands on the third call, the second seek.
    files.failCall(row.n, FileResult::deviceError, row.kind, row.fromThenOn);
    std::uint64_t length = 0;
    // A braced list evaluates its elements from left to right, so the four calls are sure to run
    // in the order written; the arguments of an ordinary function call would not be.
    std::vector<FileResult> answers{files.seek(handle, 1), files.size(handle, length), files.seek(handle, 1),
                                    files.seek(handle, 1)};
    EXPECT_EQ(row.answers, answers) << row.reason;
    // The one taken off is the open above. Arming a fault does not reset callCount, and calls that
    // were made to fail are counted like the others, so the total is 5 in each row.
    EXPECT_EQ(4, files.callCount(Call::any) - 1) << row.reason;
  }
}

TEST(MemoryHostFiles, FailedOpenLeavesNoHandleFailedCloseFreesIt) {
  MemoryHostFiles files;
  files.addFile("C:\\F", "abc");
  FileHandle handle = -1;
  files.failCall(1, FileResult::sharingViolation, Call::open);
  EXPECT_EQ(FileResult::sharingViolation, files.open("C:\\F", OpenAccess::readWrite, handle));
  EXPECT_EQ(0u, files.openHandleCount());
  // The fault was for one call only, so the same open now succeeds without clearFault.
  ASSERT_EQ(FileResult::ok, files.open("C:\\F", OpenAccess::readWrite, handle));
  files.failCall(1, FileResult::otherFailure, Call::close);
  EXPECT_EQ(FileResult::otherFailure, files.close(handle));
  // The handle is gone although close reported a failure, so a caller must not close it a second
  // time.
  EXPECT_EQ(0u, files.openHandleCount());
}

TEST(MemoryHostFiles, RemoveIsRecorded) {
  MemoryHostFiles files;
  files.addFile("C:\\BBS\\MESSAGES.BAT", "x");
  EXPECT_TRUE(files.remove("C:\\BBS\\MESSAGES.BAT"));
  EXPECT_FALSE(files.remove("C:\\BBS\\MESSAGES.BAT"));
  EXPECT_FALSE(files.exists("C:\\BBS\\MESSAGES.BAT"));
  // The second removal found no file and is recorded all the same.
  EXPECT_EQ(2u, files.removed.size());
}

TEST(MemoryHostFiles, DrivesAndCurrentDirectories) {
  MemoryHostFiles files;
  // Starts out non-empty so that the check for "" shows the call wrote the root's empty directory
  // and did not just leave the string alone.
  std::string directory = "x";
  EXPECT_EQ('C', files.currentDrive());
  EXPECT_TRUE(files.currentDirectory('C', directory));
  EXPECT_EQ("", directory);
  EXPECT_FALSE(files.currentDirectory('D', directory));
  // An entry in this map is what makes a drive mapped. The directory is given without drive letter
  // or leading backslash. Which drive is current is set separately, through `drive`.
  files.currentDirectories['D'] = "bbs\\maint";
  files.drive = 'D';
  EXPECT_TRUE(files.currentDirectory('D', directory));
  EXPECT_EQ("bbs\\maint", directory);
  EXPECT_EQ('D', files.currentDrive());
}

// How a hold answers is the contract's; here, what the memory host tells of
// its holds and the hold of another program it stands in for.
TEST(MemoryHostFiles, AHoldIsSeenAndAnotherProgramsHoldRefusesUntilLetGo) {
  MemoryHostFiles files;
  files.addFile("C:\\WORK\\USERS.DAT", "abc");
  FileHandle held = -1;
  // Held under a lower-case spelling and asked about in upper case below: holds ignore case as the
  // files do.
  ASSERT_EQ(FileResult::ok, files.openHeld("C:\\work\\users.dat", OpenAccess::readWrite, held));
  EXPECT_TRUE(files.isHeld("C:\\WORK\\USERS.DAT"));
  FileHandle other = -1;
  static_cast<void>(files.close(held));
  EXPECT_FALSE(files.isHeld("C:\\WORK\\USERS.DAT"));
  // This hold has no handle behind it, so no close ends it; only the call with false does.
  files.holdElsewhere("C:\\WORK\\USERS.DAT");
  EXPECT_EQ(FileResult::sharingViolation, files.openHeld("C:\\WORK\\USERS.DAT", OpenAccess::readWrite, other));
  files.holdElsewhere("C:\\WORK\\USERS.DAT", false);
  EXPECT_EQ(FileResult::ok, files.openHeld("C:\\WORK\\USERS.DAT", OpenAccess::readWrite, other));
  static_cast<void>(files.close(other));
  EXPECT_EQ(0u, files.openHandleCount());
}

// What renaming, removing and flushing answer is the contract's; here,
// what a power loss would leave, and a failed flush.
TEST(MemoryHostFiles, FlushedContentsAreWhatAPowerLossLeaves) {
  MemoryHostFiles files;
  files.addFile("C:\\WORK\\USERS.DAT", "abc");
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files.open("C:\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  std::size_t stored = 0;
  // Written from position 0, the four bytes replace "abc" and lengthen the file by one, but only
  // in its current contents; the flushed copy stays as addFile left it until the flush.
  ASSERT_EQ(FileResult::ok, files.write(handle, "xyz!", 4, stored));
  EXPECT_EQ("abc", files.flushedContents("C:\\WORK\\USERS.DAT")) << "what a power loss would leave";
  EXPECT_EQ(FileResult::ok, files.flush(handle));
  EXPECT_EQ("xyz!", files.flushedContents("C:\\WORK\\USERS.DAT"));
  // The count starts at the arming, so the successful flush above does not use the fault up.
  files.failCall(1, FileResult::deviceError, Call::flush);
  EXPECT_EQ(FileResult::deviceError, files.flush(handle));
  static_cast<void>(files.close(handle));
}

}  // namespace
