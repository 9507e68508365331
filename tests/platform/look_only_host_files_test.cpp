// look_only_host_files_test.cpp: host files that only look, over the memory
// host: every look passes through, every change is answered as the host
// would let it be foreseen, and nothing changes.
#include "platform/look_only_host_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/memory_host_files.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;
using testing_support::MemoryHostFiles;
using Call = MemoryHostFiles::Call;

const std::string kUsers = "C:\\BBS\\WORK\\USERS.DAT";
const std::string kOther = "C:\\BBS\\WORK\\USERS.BAK";

struct LookOnlyTest : ::testing::Test {
  LookOnlyTest() {
    host.addDirectory("C:\\BBS\\WORK");
    host.addFile(kUsers, "records");
  }
  // Nothing on the host was made, written, cut, removed or renamed.
  void expectNothingChanged() {
    EXPECT_EQ("records", host.contents(kUsers));
    EXPECT_TRUE(host.created.empty());
    EXPECT_TRUE(host.removed.empty());
    EXPECT_TRUE(host.flushed.empty());
    EXPECT_EQ(0, host.callCount(Call::write));
    EXPECT_EQ(0, host.callCount(Call::truncate));
    EXPECT_EQ(0, host.callCount(Call::renameFile));
    for (const MemoryHostFiles::Opening& opening : host.opened) EXPECT_EQ(OpenAccess::readOnly, opening.access);
  }
  MemoryHostFiles host;
  std::unique_ptr<platform::HostFiles> looking = platform::createLookOnlyHostFiles(host);
};

// Each open answers what the host would answer to the access it asks for;
// what opens is opened for reading only, and the transfers its access would
// refuse are refused.
TEST_F(LookOnlyTest, AnOpenAnswersAsTheAccessItAsksWouldBeAnswered) {
  struct Row {
    const char* why;
    std::function<void(MemoryHostFiles&)> arm;
    OpenAccess access;
    bool held;
    FileResult opened;
    FileResult written;  // a write on what opened
    FileResult read;     // a read on what opened
  } rows[] = {
      {"a file the run could write", [](MemoryHostFiles&) {}, OpenAccess::readWrite, false, FileResult::ok,
       FileResult::ok, FileResult::ok},
      {"a read-only file asked for writing", [](MemoryHostFiles& h) { h.setReadOnly(kUsers); }, OpenAccess::readWrite,
       false, FileResult::accessDenied, FileResult::ok, FileResult::ok},
      {"a read-only file asked for reading", [](MemoryHostFiles& h) { h.setReadOnly(kUsers); }, OpenAccess::readOnly,
       false, FileResult::ok, FileResult::accessDenied, FileResult::ok},
      {"a file asked for writing only", [](MemoryHostFiles&) {}, OpenAccess::writeOnly, false, FileResult::ok,
       FileResult::ok, FileResult::accessDenied},
      {"a file held by a run going on, asked with the run's hold", [](MemoryHostFiles& h) { h.holdElsewhere(kUsers); },
       OpenAccess::readWrite, true, FileResult::sharingViolation, FileResult::ok, FileResult::ok},
      {"a held open of a file no one holds: nothing is held", [](MemoryHostFiles&) {}, OpenAccess::readWrite, true,
       FileResult::ok, FileResult::ok, FileResult::ok},
      {"a missing file", [](MemoryHostFiles& h) { h.remove(kUsers); }, OpenAccess::readWrite, false,
       FileResult::fileNotFound, FileResult::ok, FileResult::ok},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    MemoryHostFiles board;
    board.addDirectory("C:\\BBS\\WORK");
    board.addFile(kUsers, "records");
    row.arm(board);
    std::unique_ptr<platform::HostFiles> files = platform::createLookOnlyHostFiles(board);
    FileHandle handle = platform::kNoFileHandle;
    FileResult opened = row.held ? files->openHeld(kUsers, row.access, handle)
                                 : files->open(kUsers, row.access, handle);
    ASSERT_EQ(row.opened, opened);
    if (opened != FileResult::ok) continue;
    EXPECT_FALSE(board.isHeld(kUsers));
    std::size_t transferred = 0;
    EXPECT_EQ(row.written, files->write(handle, "new", 3, transferred));
    EXPECT_EQ(row.written == FileResult::ok ? 3u : 0u, transferred) << "a write it allows answers as done";
    EXPECT_EQ(row.written, files->truncate(handle, 0));
    EXPECT_EQ(FileResult::ok, files->flush(handle));
    char buffer[16] = {};
    EXPECT_EQ(row.read, files->read(handle, buffer, sizeof buffer, transferred));
    if (row.read == FileResult::ok) {
      EXPECT_EQ("records", std::string(buffer, transferred));
    }
    EXPECT_EQ(FileResult::ok, files->close(handle));
    EXPECT_EQ(0u, board.openHandleCount());
    EXPECT_EQ(board.contents(kUsers), "records");
    EXPECT_EQ(0, board.callCount(Call::write));
    EXPECT_EQ(0, board.callCount(Call::truncate));
    EXPECT_TRUE(board.flushed.empty());
    for (const MemoryHostFiles::Opening& opening : board.opened) EXPECT_EQ(OpenAccess::readOnly, opening.access);
  }
}

// A creation makes nothing: its handle reads as the new, empty file and
// takes every write and cut.
TEST_F(LookOnlyTest, ACreationMakesNothingAndReadsAsAnEmptyFile) {
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, looking->createNew(kOther, handle, true));
  std::size_t transferred = 0;
  EXPECT_EQ(FileResult::ok, looking->write(handle, "copy", 4, transferred));
  EXPECT_EQ(4u, transferred);
  EXPECT_EQ(FileResult::ok, looking->seek(handle, 0));
  char buffer[8];
  EXPECT_EQ(FileResult::ok, looking->read(handle, buffer, sizeof buffer, transferred));
  EXPECT_EQ(0u, transferred);
  std::uint64_t length = 1;
  EXPECT_EQ(FileResult::ok, looking->size(handle, length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(FileResult::ok, looking->keepAccessOf(handle, handle));
  EXPECT_EQ(FileResult::ok, looking->close(handle));
  EXPECT_FALSE(host.exists(kOther));
  expectNothingChanged();
}

// A removal or a renaming answers whether there is a file to change, as the
// look at its name finds it, and changes nothing.
TEST_F(LookOnlyTest, ANameChangeAnswersWhetherThereIsAFileToChange) {
  host.addDirectory("C:\\BBS\\WORK\\FOLDER");
  struct Row {
    const char* name;
    FileResult answer;
    const char* why;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", FileResult::ok, "a file"},
      {"C:\\BBS\\WORK\\GONE.DAT", FileResult::fileNotFound, "no file"},
      {"C:\\BBS\\NONE\\USERS.DAT", FileResult::pathNotFound, "no folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(row.answer, looking->removeFile(row.name));
    EXPECT_EQ(row.answer, looking->renameFile(row.name, kOther));
    EXPECT_EQ(row.answer, looking->replaceFile(row.name, kOther));
  }
  EXPECT_TRUE(host.exists(kUsers));
  EXPECT_FALSE(host.exists(kOther));
  expectNothingChanged();
}

// The looks are the host's own answers, failures and their account included.
TEST_F(LookOnlyTest, EveryLookPassesThrough) {
  host.failCall(1, FileResult::deviceError, Call::open);
  FileHandle handle = platform::kNoFileHandle;
  platform::HostAnswer failed = looking->open(kUsers, OpenAccess::readOnly, handle);
  EXPECT_EQ(FileResult::deviceError, failed.result());
  EXPECT_TRUE(failed.hasAccount());
  EXPECT_EQ("injected fault", failed.reason());
  host.setReadOnly(kUsers);
  EXPECT_EQ(host.checkAccess(kUsers, OpenAccess::readWrite).result(),
            looking->checkAccess(kUsers, OpenAccess::readWrite).result());
  EXPECT_EQ(host.checkMakeAnew(kUsers).result(), looking->checkMakeAnew(kUsers).result());
  std::string path;
  EXPECT_TRUE(looking->hostPath(kUsers, path).ok());
  EXPECT_EQ(kUsers, path);
  expectNothingChanged();
}

}  // namespace
