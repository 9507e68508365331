// host_files_win32_test.cpp: DOS full names on real Windows folders: host
// spellings, the drive variables and the working directory, device names,
// positions, and each system error the layer meets turned into its answer.
#include "platform/host_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/host_error.h"
#include "platform/wide_text.h"
#include "platform/win32_scratch.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;

// Runs the real Windows file layer against a scratch tree and checks what it answers to DOS full
// names. Each fixture test gets a fresh tree with two folders standing for drives, builds a
// HostFiles over them, and then acts through that object. Where a state has to come from outside
// the layer, the test sets it up with direct Win32 calls, such as a held handle, a byte-range lock
// or a read-only attribute. The last test needs no files: it feeds system error codes straight to
// the mapping function.
class WindowsHostFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch.makeFolder("dos/Bbs/work");
    scratch.makeFile("dos/Bbs/work/users.dat", "abc");
    scratch.makeFolder("dos/Bbs/bulletin1");
    scratch.makeFile("dos/Bbs/LongFileName", "long");
    scratch.makeFolder("dos/Bbs/adir.dat");
    scratch.makeFolder("d");
    scratch.makeFile("d/x.txt", "on d");
  }

  // Drive C: on dos\, drive D: on d\.
  std::unique_ptr<platform::HostFiles> boardFiles() {
    // Each entry is one "NAME=value" string. Only C and D are given, so a test can use another
    // letter, such as Q, as a drive that isn't there.
    return platform::createHostFiles({"GONDAMIR_DRIVE_C=" + scratch.root() + "\\dos",
                                      "GONDAMIR_DRIVE_D=" + scratch.root() + "\\d"});
  }

  // Reads from the handle's present position, not from the start, so a caller that has just
  // written must seek back first. A failed read ends the loop just as the end of the file does,
  // and the bytes gathered so far are returned; a failure therefore shows up as contents that are
  // too short.
  std::string readAll(platform::HostFiles& files, FileHandle handle) {
    std::string bytes;
    char buffer[64];
    // Starts at 0 and is set by each read. The append uses this count because the buffer carries
    // no terminating zero.
    std::size_t got = 0;
    while (files.read(handle, buffer, sizeof buffer, got) == FileResult::ok && got > 0) bytes.append(buffer, got);
    return bytes;
  }

  // Belongs to the fixture object, so it outlives the HostFiles that a test body holds in a local
  // variable.
  testing_support::Win32Scratch scratch;
};

// A name in any case is the contract's; here, a long name by its DOS
// shape, and drive D:.
TEST_F(WindowsHostFilesTest, NamesFindTheHostSpellings) {
  auto files = boardFiles();
  // LONGFILE.NAM reaches LongFileName by its shape: the first eight letters give LONGFILE, the
  // next three give NAM, and the final "e" is dropped. The second row shows that a D: name goes to
  // the other folder.
  struct Row {
    const char* name;
    const char* contents;
  } rows[] = {
      {"C:\\BBS\\LONGFILE.NAM", "long"},
      {"D:\\X.TXT", "on d"},
  };
  for (const Row& row : rows) {
    FileHandle handle = platform::kNoFileHandle;
    ASSERT_EQ(FileResult::ok, files->open(row.name, OpenAccess::readOnly, handle)) << row.name;
    EXPECT_EQ(row.contents, readAll(*files, handle)) << row.name;
    EXPECT_EQ(FileResult::ok, files->close(handle));
  }
}

// The refusals every host gives alike (a missing file or folder, a file
// on the way, a folder in a file's place, a letter mapped to nothing) are
// the HostFiles contract's (host_files_contract_test.cpp); here, the names
// Windows itself refuses.
TEST_F(WindowsHostFilesTest, NamesWindowsRefusesAreNotFound) {
  auto files = boardFiles();
  // The same bad spelling gets two answers, depending on where it stands. A<B as the last part is
  // a missing file, while A<B with \X after it is a missing folder.
  struct Row {
    const char* name;
    OpenAccess access;
    FileResult result;
    const char* why;
  } rows[] = {
      {"C:\\BBS\\A<B", OpenAccess::readOnly, FileResult::fileNotFound, "a name Windows refuses (123)"},
      {"C:\\BBS\\A<B\\X", OpenAccess::readOnly, FileResult::pathNotFound, "such a folder on the way"},
  };
  for (const Row& row : rows) {
    FileHandle handle = platform::kNoFileHandle;
    EXPECT_EQ(row.result, files->open(row.name, row.access, handle)) << row.why;
    // checkAccess has to give the same answer as open for the same name and access, so both are
    // held to one expected value.
    EXPECT_EQ(row.result, files->checkAccess(row.name, row.access)) << row.why;
  }
}

// The names createNew takes and refuses are the contract's; here, the
// spelling it makes.
TEST_F(WindowsHostFilesTest, CreateNewMakesTheUpperCaseSpellingAndTakesNoExistingName) {
  auto files = boardFiles();
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files->createNew("C:\\BBS\\MESSAGES.BAT", handle));
  std::size_t stored = 0;
  EXPECT_EQ(FileResult::ok, files->write(handle, "new", 3, stored));
  // Closed before the contents are compared, so the bytes are read back by way of the scratch
  // folder from a finished file.
  EXPECT_EQ(FileResult::ok, files->close(handle));
  EXPECT_EQ("new", scratch.contents("dos/Bbs/MESSAGES.BAT"));
}

// Win32 normally takes names such as NUL or COM1 as devices in whatever folder they are written,
// and may do so even with an extension, as in NUL.TXT. Here they have to behave as plain files
// that can be created, reopened and read back.
TEST_F(WindowsHostFilesTest, DeviceNamesAreFilesInTheirFolder) {
  auto files = boardFiles();
  for (const char* name : {"NUL", "CON", "COM1", "AUX", "PRN", "LPT1", "NUL.TXT"}) {
    std::string full = std::string("C:\\BBS\\") + name;
    FileHandle handle = platform::kNoFileHandle;
    ASSERT_EQ(FileResult::ok, files->createNew(full, handle)) << name;
    ASSERT_EQ(FileResult::ok, files->close(handle)) << name;
    ASSERT_EQ(FileResult::ok, files->open(full, OpenAccess::readWrite, handle)) << name;
    std::size_t stored = 0;
    EXPECT_EQ(FileResult::ok, files->write(handle, "kept", 4, stored)) << name;
    // The write left the position at 4. Without this seek readAll would start at the end and
    // return nothing.
    EXPECT_EQ(FileResult::ok, files->seek(handle, 0));
    // Getting the bytes back is the proof that a file was reached: the NUL device accepts a write
    // but gives nothing on reading.
    EXPECT_EQ("kept", readAll(*files, handle)) << name;
    std::uint64_t length = 0;
    EXPECT_EQ(FileResult::ok, files->size(handle, length));
    EXPECT_EQ(4u, length) << name;
    EXPECT_EQ(FileResult::ok, files->close(handle));
  }
}

TEST_F(WindowsHostFilesTest, HeldWithoutSharingIsASharingViolation) {
  auto files = boardFiles();
  // A share mode of 0 makes the system refuse other opens of the file while this handle lives.
  HANDLE held = CreateFileW(scratch.path("dos/Bbs/work/users.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  FileHandle handle = platform::kNoFileHandle;
  EXPECT_EQ(FileResult::sharingViolation, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  CloseHandle(held);
  // The same open now succeeds, which shows that the held handle caused the refusal and not the
  // name or the access asked for.
  EXPECT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  static_cast<void>(files->close(handle));
}

TEST_F(WindowsHostFilesTest, LockedRangeIsASharingViolation) {
  auto files = boardFiles();
  // This handle shares reading and writing, so the layer's own open succeeds and the conflict
  // comes only at the write.
  HANDLE other = CreateFileW(scratch.path("dos/Bbs/work/users.dat").c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  OVERLAPPED whole{};
  // The zeroed OVERLAPPED puts the lock at offset 0, and it covers bytes 0 to 99. That is more
  // than the three bytes in the file, which Windows allows. The one-byte write at position 0 falls
  // inside it. Failing immediately keeps the test from waiting if the lock can't be had.
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  std::size_t moved = 0;
  FileResult result = files->write(handle, "x", 1, moved);
  static_cast<void>(files->close(handle));
  // Both conditions are needed: a write that succeeds on real Windows must go on to fail the
  // expectation below.
  if (result == FileResult::ok && platform::underWine()) {
    // GTEST_SKIP returns from the test at once, so the lock and the handle are released before it.
    // The unlock must name the same offset and length as the lock.
    UnlockFileEx(other, 0, 100, 0, &whole);
    CloseHandle(other);
    // Wine's byte-range locks hold between processes only.
    GTEST_SKIP() << "a lock of this process's own does not conflict under Wine";
  }
  EXPECT_EQ(FileResult::sharingViolation, result) << "lock conflict (33)";
  UnlockFileEx(other, 0, 100, 0, &whole);
  CloseHandle(other);
}

// What erasing a name and making it anew would meet, found without a
// change: a read-only file in its place refuses, as the erase keeps it (a
// free name, a plain file and a folder are the contract's).
TEST_F(WindowsHostFilesTest, CheckMakeAnewTellsWhatTheEraseAndTheCreationWouldMeet) {
  scratch.makeFile("dos/Bbs/kept.bat", "kept");
  ASSERT_TRUE(SetFileAttributesW(scratch.path("dos/Bbs/kept.bat").c_str(), FILE_ATTRIBUTE_READONLY));
  auto files = boardFiles();
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\KEPT.BAT", FileResult::accessDenied, "it is read-only, and an erase keeps it"},
  };
  for (const Row& row : rows) {
    platform::HostAnswer answer = files->checkMakeAnew(row.name);
    EXPECT_EQ(row.result, answer) << row.name;
    // The reason is compared only for a refusal, so a row with another result would not have its
    // reason checked.
    if (row.result == FileResult::accessDenied) {
      EXPECT_EQ(row.reason, answer.reason()) << row.name;
    }
  }
  // The file still holds its bytes after the check, so asking has changed nothing.
  EXPECT_EQ("kept", scratch.contents("dos/Bbs/kept.bat"));
}

TEST_F(WindowsHostFilesTest, ReadOnlyFileRefusesWriting) {
  ASSERT_TRUE(SetFileAttributesW(scratch.path("dos/Bbs/work/users.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  auto files = boardFiles();
  FileHandle handle = platform::kNoFileHandle;
  // The refusal is expected from the open itself, before a byte is written.
  FileResult result = files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle);
  if (result == FileResult::ok) {
    static_cast<void>(files->close(handle));
    // Wine lets the Linux superuser write a read-only file.
    GTEST_SKIP() << "this user may write read-only files";
  }
  EXPECT_EQ(FileResult::accessDenied, result);
  // Asking only to read succeeds on the same file, so the attribute blocks writing alone.
  EXPECT_EQ(FileResult::ok, files->open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readOnly, handle));
  static_cast<void>(files->close(handle));
}

TEST_F(WindowsHostFilesTest, WorkingDirectoryGivesTheCurrentDriveAndDirectory) {
  auto files = boardFiles();
  // The working directory changes after the HostFiles was made, and again further down, so the
  // answers must come from the directory at the time of the call.
  scratch.workIn("dos/Bbs/work");
  EXPECT_EQ('C', files->currentDrive());
  std::string directory;
  ASSERT_TRUE(files->currentDirectory('C', directory));
  // The directory comes without a drive letter or leading backslash, and in the host's own
  // spelling.
  EXPECT_EQ("Bbs\\work", directory);
  ASSERT_TRUE(files->currentDirectory('D', directory));
  EXPECT_EQ("", directory) << "a drive not holding it is at its root";
  // An unmapped letter returns false, unlike a mapped drive at its root, which returns true with
  // an empty string.
  EXPECT_FALSE(files->currentDirectory('Q', directory));
  scratch.workIn("d");
  EXPECT_EQ('D', files->currentDrive());
}

TEST_F(WindowsHostFilesTest, HostDrivesAreSeenWithoutVariables) {
  // With no variables given, the letters are the machine's own drives, so names must carry the
  // whole host path.
  auto files = platform::createHostFiles({});
  scratch.workIn("dos/Bbs");
  char drive = files->currentDrive();
  EXPECT_EQ(static_cast<char>(std::toupper(static_cast<unsigned char>(scratch.root()[0]))), drive);
  FileHandle handle = platform::kNoFileHandle;
  std::string full = std::string(1, drive) + ":" + scratch.root().substr(2) + "\\dos\\Bbs\\work\\users.dat";
  ASSERT_EQ(FileResult::ok, files->open(full, OpenAccess::readOnly, handle)) << full;
  static_cast<void>(files->close(handle));
}

TEST_F(WindowsHostFilesTest, HostPathMapsThroughTheView) {
  auto files = boardFiles();
  std::string path;
  ASSERT_EQ(FileResult::ok, files->hostPath("C:\\BBS\\WORK\\USERS.DAT", path));
  EXPECT_EQ(scratch.root() + "\\dos\\Bbs\\work\\users.dat", path);
}

// Windows' own short name of an entry (BULLET~1 for BULLETINBOARD, as the
// system made it) finds the entry when neither its name nor its shape does.
TEST_F(WindowsHostFilesTest, TheSystemsShortNamesFindTheirEntries) {
  scratch.makeFolder("dos/Bbs/BulletinBoard");
  scratch.makeFile("dos/Bbs/BulletinBoard/Welcome Message.txt", "hello");
  wchar_t shortPath[MAX_PATH];
  std::wstring longPath = scratch.path("dos/Bbs/BulletinBoard/Welcome Message.txt");
  DWORD length = GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH);
  std::wstring folderShort;
  std::wstring fileShort;
  // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
  // length between these means that shortPath was filled.
  if (length > 0 && length < MAX_PATH) {
    std::wstring full(shortPath, length);
    std::size_t last = full.find_last_of(L'\\');
    // Searching from last - 1 steps over the final backslash to the one before the folder. With
    // backslashes at 10 and 19, the folder is the 8 characters from 11, and the file name starts
    // at 20.
    std::size_t before = full.find_last_of(L'\\', last - 1);
    folderShort = full.substr(before + 1, last - before - 1);
    fileShort = full.substr(last + 1);
  }
  // A volume without short names hands back the long ones, and then there is nothing to test.
  if (folderShort.empty() || folderShort == L"BulletinBoard") GTEST_SKIP() << "this volume keeps no short names";
  auto files = boardFiles();
  std::string name = "C:\\BBS\\" + platform::codePage437FromWide(folderShort) + "\\" +
                     platform::codePage437FromWide(fileShort);
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files->open(name, OpenAccess::readOnly, handle)) << name;
  EXPECT_EQ("hello", readAll(*files, handle));
  static_cast<void>(files->close(handle));
  std::string path;
  ASSERT_EQ(FileResult::ok, files->hostPath(name, path));
  EXPECT_EQ(scratch.root() + "\\dos\\Bbs\\BulletinBoard\\Welcome Message.txt", path);
}

// A removal or a renaming that the system refuses keeps its account: the
// host path and the system's own text, for the stop's line.
TEST_F(WindowsHostFilesTest, ARefusedRemovalOrRenamingKeepsTheHostsAccount) {
  auto files = boardFiles();
  std::wstring users = scratch.path("dos/Bbs/work/users.dat");
  // Sharing nothing, this handle also denies deletion, so the removal below meets a sharing
  // violation.
  HANDLE held = CreateFileW(users.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  platform::HostAnswer removal = files->removeFile("C:\\BBS\\WORK\\USERS.DAT");
  EXPECT_EQ(FileResult::sharingViolation, removal);
  EXPECT_EQ(scratch.root() + "\\dos\\Bbs\\work\\users.dat", removal.hostPath());
  EXPECT_FALSE(removal.reason().empty());
  // Let go before the renaming, so that the next refusal comes from the name already being taken
  // and not from this handle.
  CloseHandle(held);
  scratch.makeFile("dos/Bbs/work/users.bak", "old");
  platform::HostAnswer renaming = files->renameFile("C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\WORK\\USERS.DAT");
  EXPECT_EQ(FileResult::accessDenied, renaming);
  // The account names the target that stands in the way, users.dat, and not the file being
  // renamed.
  EXPECT_EQ(scratch.root() + "\\dos\\Bbs\\work\\users.dat", renaming.hostPath());
  EXPECT_FALSE(renaming.reason().empty());
}

// The answer depends on where the error arose as well as on its code. File not found becomes
// pathNotFound when it arises on the way to the last part, and an invalid function is a bad seek
// while positioning but otherFailure during a transfer.
TEST(WindowsHostError, EachSystemErrorHasItsAnswer) {
  using platform::ErrorPlace;
  struct Row {
    DWORD error;
    ErrorPlace place;
    FileResult result;
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, ErrorPlace::lastComponent, FileResult::fileNotFound},
      {ERROR_FILE_NOT_FOUND, ErrorPlace::onTheWay, FileResult::pathNotFound},
      {ERROR_PATH_NOT_FOUND, ErrorPlace::lastComponent, FileResult::pathNotFound},
      {ERROR_ACCESS_DENIED, ErrorPlace::lastComponent, FileResult::accessDenied},
      {ERROR_INVALID_NAME, ErrorPlace::lastComponent, FileResult::fileNotFound},
      {ERROR_SHARING_VIOLATION, ErrorPlace::lastComponent, FileResult::sharingViolation},
      {ERROR_LOCK_VIOLATION, ErrorPlace::transfer, FileResult::sharingViolation},
      {ERROR_DISK_FULL, ErrorPlace::transfer, FileResult::noSpace},
      {ERROR_HANDLE_DISK_FULL, ErrorPlace::transfer, FileResult::noSpace},
      {1295 /* ERROR_DISK_QUOTA_EXCEEDED */, ErrorPlace::transfer, FileResult::noSpace},
      {ERROR_INVALID_FUNCTION, ErrorPlace::positioning, FileResult::badSeek},
      {ERROR_NEGATIVE_SEEK, ErrorPlace::positioning, FileResult::badSeek},
      {ERROR_INVALID_FUNCTION, ErrorPlace::transfer, FileResult::otherFailure},
      {ERROR_TOO_MANY_OPEN_FILES, ErrorPlace::lastComponent, FileResult::otherFailure},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, platform::resultOfHostError(static_cast<int>(row.error), row.place)) << row.error;
  }
  // Kept out of the table because it passes a third argument, which the rows leave at its default.
  EXPECT_EQ(FileResult::deviceError,
            platform::resultOfHostError(ERROR_GEN_FAILURE, ErrorPlace::transfer, true));
}

}  // namespace
