// faulty_host_files_test.cpp: the Nth call of a kind fails, once or for
// good, without reaching the host; every other call reaches it.
#include "support/faulty_host_files.h"

#include <gtest/gtest.h>

#include "support/memory_host_files.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::HostAnswer;
using platform::OpenAccess;
using testing_support::FaultyHostFiles;
using testing_support::MemoryHostFiles;
using Call = FaultyHostFiles::Call;

// Writes "a", "b", "c" in three calls with the second write failing, once
// or for good: what reached the file, and what each call answered.
TEST(FaultyHostFiles, TheNthCallOfAKindFailsOnceOrForGood) {
  struct Row {
    bool fromThenOn;
    const char* stored;
    const char* reason;
  } rows[] = {
      {false, "ac", "the calls after the failed one reach the host again"},
      {true, "a", "every call from the failed one on fails"},
  };
  for (const Row& row : rows) {
    MemoryHostFiles inner;
    inner.addFile("C:\\BBS\\X.DAT");
    FaultyHostFiles files(inner);
    FileHandle handle = platform::kNoFileHandle;
    ASSERT_EQ(FileResult::ok, files.open("C:\\BBS\\X.DAT", OpenAccess::readWrite, handle));
    files.failCall(2, FileResult::noSpace, Call::write, row.fromThenOn);
    std::size_t stored = 9;
    EXPECT_EQ(FileResult::ok, files.write(handle, "a", 1, stored)) << row.reason;
    HostAnswer failed = files.write(handle, "b", 1, stored);
    EXPECT_EQ(FileResult::noSpace, failed) << row.reason;
    EXPECT_EQ("injected fault", failed.reason());
    EXPECT_EQ(0u, stored) << "nothing stored by a call that failed";
    EXPECT_EQ(row.fromThenOn ? FileResult::noSpace : FileResult::ok, files.write(handle, "c", 1, stored).result())
        << row.reason;
    EXPECT_EQ(FileResult::ok, files.close(handle));
    EXPECT_EQ(row.stored, inner.contents("C:\\BBS\\X.DAT")) << row.reason;
    EXPECT_EQ(3, files.callCount(Call::write));
  }
}

// A fault of one kind hits the calls of that kind and no other; `any` hits
// every call, looks included.
TEST(FaultyHostFiles, AFaultHitsTheCallsOfItsKind) {
  MemoryHostFiles inner;
  inner.addFile("C:\\BBS\\X.DAT", "x");
  FaultyHostFiles files(inner);
  files.failCall(1, FileResult::accessDenied, Call::open, true);
  FileHandle handle = 7;
  EXPECT_EQ(FileResult::accessDenied, files.checkAccess("C:\\BBS\\X.DAT", OpenAccess::readOnly));
  EXPECT_EQ(FileResult::accessDenied, files.openHeld("C:\\BBS\\X.DAT", OpenAccess::readOnly, handle));
  EXPECT_EQ(platform::kNoFileHandle, handle) << "a failed open hands out no handle";
  EXPECT_TRUE(inner.opened.empty()) << "the failed opens never reached the host";
  EXPECT_EQ(FileResult::ok, files.createNew("C:\\BBS\\NEW.DAT", handle));
  files.failCall(1, FileResult::otherFailure, Call::any, true);
  std::string path;
  EXPECT_EQ(FileResult::otherFailure, files.hostPath("C:\\BBS\\X.DAT", path)) << "a look is a call of any kind";
  EXPECT_EQ(FileResult::otherFailure, files.close(handle));
  EXPECT_EQ(0u, inner.openHandleCount()) << "a failed close still closes on the host";
  EXPECT_EQ(FileResult::otherFailure, files.removeFile("C:\\BBS\\X.DAT"));
  EXPECT_TRUE(inner.exists("C:\\BBS\\X.DAT"));
  EXPECT_EQ(6, files.callCount(Call::any));
  EXPECT_EQ(1, files.callCount(Call::look));
}

}  // namespace
