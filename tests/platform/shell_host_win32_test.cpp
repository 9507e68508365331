// shell_host_win32_test.cpp: the shell host's erase and file identity on
// real Windows folders.
#include "platform/shell_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32_scratch.h"

namespace {

using platform::FileResult;

// One scratch tree serves all the rows, so their order counts: the second row finds no file only
// because the first has just erased it.
TEST(WindowsShellHost, EraseAnswersAsOnPosix) {
  testing_support::Win32Scratch scratch;
  scratch.makeFolder("bbs/sub");
  scratch.makeFile("bbs/messages.bat", "x");
  scratch.makeFile("bbs/kept.txt", "x");
  scratch.makeFile("bbs/NUL", "a file named like a device");
  // Set only after makeFile has written the file, since CREATE_ALWAYS cannot open a read-only file
  // for writing; the scratch folder's destructor clears the attribute again.
  ASSERT_TRUE(SetFileAttributesW(scratch.path("bbs/kept.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  // With C: on the scratch root, C:\BBS\MESSAGES.BAT reaches bbs\messages.bat below it, whatever
  // the case.
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + scratch.root()});
  auto host = platform::createShellHost(*files);
  struct Row {
    const char* name;
    FileResult result;
    const char* why;
  } rows[] = {
      {"C:\\BBS\\MESSAGES.BAT", FileResult::ok, "erased"},
      {"C:\\BBS\\MESSAGES.BAT", FileResult::fileNotFound, "already gone"},
      {"C:\\BBS\\NOWHERE\\X.TXT", FileResult::pathNotFound, "no such folder"},
      {"C:\\BBS\\SUB", FileResult::accessDenied, "a folder"},
      {"C:\\BBS\\KEPT.TXT", FileResult::accessDenied, "read-only, kept as DOS keeps it"},
      {"C:\\BBS\\NUL", FileResult::ok, "the file, not the device"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, host->removeFile(row.name)) << row.why;
  // The answer alone would not show that the refused file is still on disk.
  EXPECT_TRUE(scratch.exists("bbs/kept.txt"));
  EXPECT_FALSE(scratch.exists("bbs/messages.bat"));
}

TEST(WindowsShellHost, SameFileByItsIdentity) {
  testing_support::Win32Scratch scratch;
  scratch.makeFolder("bbs");
  scratch.makeFile("bbs/one.txt", "1");
  scratch.makeFile("bbs/two.txt", "2");
  // D: is mapped one folder deeper than C:, so D:\one.txt and C:\BBS\ONE.TXT both lead to
  // bbs\one.txt though drive, folder and case differ.
  auto files = platform::createHostFiles({"GONDAMIR_DRIVE_C=" + scratch.root(), "GONDAMIR_DRIVE_D=" + scratch.root() + "\\bbs"});
  auto host = platform::createShellHost(*files);
  EXPECT_TRUE(host->isSameFile("C:\\BBS\\ONE.TXT", "D:\\one.txt"));
  EXPECT_FALSE(host->isSameFile("C:\\BBS\\ONE.TXT", "C:\\BBS\\TWO.TXT"));
  // A name with no file behind it has no identity to compare and answers false.
  EXPECT_FALSE(host->isSameFile("C:\\BBS\\ONE.TXT", "C:\\BBS\\MISSING.TXT"));
  // Neither a plain file nor a missing name may pass for a dangling link.
  EXPECT_FALSE(host->isDanglingLink("C:\\BBS\\ONE.TXT"));
  EXPECT_FALSE(host->isDanglingLink("C:\\BBS\\MISSING.TXT"));
}

}  // namespace
