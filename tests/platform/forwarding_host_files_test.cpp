// forwarding_host_files_test.cpp: a wrapper changes only the calls it
// overrides; every other call reaches the host it wraps, the calls that
// have an answer of their own in HostFiles included. And the wrapper that
// notes the host's failures as they pass (noted_host_files.h).
#include "platform/forwarding_host_files.h"
#include "platform/noted_host_files.h"

#include <gtest/gtest.h>

#include "support/memory_host_files.h"

namespace {

using platform::EntryKind;
using platform::FileHandle;
using platform::FileResult;
using platform::HostAnswer;
using platform::OpenAccess;
using testing_support::MemoryHostFiles;

// Refuses every write; passes everything else on.
class RefusingWrites : public platform::ForwardingHostFiles {
 public:
  using ForwardingHostFiles::ForwardingHostFiles;
  HostAnswer write(FileHandle, const void*, std::size_t, std::size_t& transferred) override {
    transferred = 0;
    return FileResult::noSpace;
  }
};

TEST(ForwardingHostFiles, AWrapperChangesOnlyWhatItOverrides) {
  MemoryHostFiles inner;
  inner.addFile("C:\\BBS\\USERS.DAT", "abc");
  RefusingWrites files(inner);
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files.open("C:\\BBS\\USERS.DAT", OpenAccess::readWrite, handle));
  char bytes[3] = {};
  std::size_t transferred = 0;
  EXPECT_EQ(FileResult::ok, files.read(handle, bytes, sizeof bytes, transferred));
  EXPECT_EQ("abc", std::string(bytes, transferred));
  EXPECT_EQ(FileResult::noSpace, files.write(handle, "x", 1, transferred));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ("abc", inner.contents("C:\\BBS\\USERS.DAT"));
  EXPECT_EQ(0u, inner.openHandleCount());
  EXPECT_EQ(FileResult::ok, files.removeFile("C:\\BBS\\USERS.DAT"));
  EXPECT_FALSE(inner.exists("C:\\BBS\\USERS.DAT"));
}

// The calls whose HostFiles default answers otherwise than the memory host:
// a wrapper that fell back on the default would answer as the left column.
TEST(ForwardingHostFiles, TheCallsWithADefaultReachTheInnerHost) {
  MemoryHostFiles inner;
  inner.addDirectory("C:\\BBS\\WORK");
  inner.addFile("C:\\BBS\\LOCKED.DAT", "x", true);
  inner.addFile("C:\\BBS\\HELD.DAT", "x");
  inner.holdElsewhere("C:\\BBS\\HELD.DAT");
  platform::ForwardingHostFiles files(inner);
  EntryKind kind = EntryKind::regularFile;
  EXPECT_EQ(FileResult::ok, files.entryKind("C:\\BBS\\WORK", kind));
  EXPECT_EQ(EntryKind::folder, kind);
  EXPECT_EQ(FileResult::accessDenied, files.checkMakeAnew("C:\\BBS\\LOCKED.DAT"));
  EXPECT_EQ(FileResult::sharingViolation, files.checkHeldAccess("C:\\BBS\\HELD.DAT", OpenAccess::readWrite));
  EXPECT_EQ(FileResult::accessDenied, files.checkAccess("C:\\BBS\\LOCKED.DAT", OpenAccess::readWrite));
  EXPECT_EQ(2u, inner.checked.size()) << "both checks reached the inner host";
  std::string directory = "x";
  EXPECT_TRUE(files.currentDirectory('C', directory));
  EXPECT_EQ("", directory);
  EXPECT_FALSE(files.currentDirectory('Q', directory));
}

// The noted host keeps the last failure that came with the host's account
// (a stop then names the host path and the reason the host gave), and no
// answer without one: a failure without an account leaves the one before.
TEST(NotedHostFiles, KeepsTheLastFailureWithTheHostsAccount) {
  MemoryHostFiles inner;
  inner.addFile("C:\\BBS\\USERS.DAT", "abc");
  platform::NotedHostFiles files(inner);
  FileHandle handle = platform::kNoFileHandle;
  EXPECT_EQ(FileResult::fileNotFound, files.open("C:\\BBS\\NONE.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ(1u, files.notedCount());
  EXPECT_EQ("C:\\BBS\\NONE.DAT", files.lastNoted().hostPath());
  EXPECT_EQ(FileResult::otherFailure, files.close(99)) << "no such handle: a failure without an account";
  ASSERT_EQ(FileResult::ok, files.open("C:\\BBS\\USERS.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ(1u, files.notedCount());
  EXPECT_EQ(FileResult::fileNotFound, files.lastNoted().result());
  files.note(HostAnswer(FileResult::ambiguous, "", "two host files match: X, x"));
  EXPECT_EQ(2u, files.notedCount());
  EXPECT_EQ("two host files match: X, x", files.lastNoted().reason());
}

}  // namespace
