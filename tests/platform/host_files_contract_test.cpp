// host_files_contract_test.cpp: the cases of the HostFiles contract
// (host_files_contract.h), each run over every host that gives a board: the
// memory host here, the host's own files in host_files_contract_posix_test.cpp
// and host_files_contract_win32_test.cpp.
#include "platform/host_files_contract.h"

#include "support/memory_host_files.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;
using testing_support::HostFilesContract;

// The memory host's board; its second view is itself, as the memory host
// keeps its holds by file, not by view.
class MemoryBoard : public testing_support::ContractBoard {
 public:
  MemoryBoard() {
    memory_.addFile("C:\\BBS\\WORK\\USERS.DAT", "abc");
    memory_.addFile("C:\\BBS\\WORK\\USERS.BAK", "older");
    memory_.addDirectory("C:\\BBS\\ADIR.DAT");
  }
  platform::HostFiles& files() override { return memory_; }
  platform::HostFiles& otherFiles() override { return memory_; }
  std::string contents(const std::string& dosName) override {
    return memory_.exists(dosName) ? memory_.contents(dosName) : "<missing>";
  }

 private:
  testing_support::MemoryHostFiles memory_;
};

INSTANTIATE_TEST_SUITE_P(Memory, HostFilesContract,
                         ::testing::Values(testing_support::ContractHost{
                             "Memory", [] { return std::unique_ptr<testing_support::ContractBoard>(new MemoryBoard); }}),
                         testing_support::contractHostName);

// The whole file read through an open handle, from where it stands.
std::string readAll(platform::HostFiles& files, FileHandle handle) {
  std::string bytes;
  char buffer[7];
  std::size_t got = 0;
  while (files.read(handle, buffer, sizeof buffer, got) == FileResult::ok && got > 0) bytes.append(buffer, got);
  return bytes;
}

// An open of a name that is no file answers why, for every access, and
// hands out no handle.
TEST_P(HostFilesContract, AnOpenOfNoFileSaysWhy) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\NONE.DAT", FileResult::fileNotFound, "missing file"},
      {"C:\\BBS\\NOWORK\\USERS.DAT", FileResult::pathNotFound, "missing directory"},
      {"C:\\NOBBS\\WORK\\USERS.DAT", FileResult::pathNotFound, "missing directory higher up"},
      {"C:\\BBS\\WORK\\USERS.DAT\\X", FileResult::pathNotFound, "a file on the way"},
      {"C:\\BBS\\NOWORK\\", FileResult::pathNotFound, "missing directory named as one"},
      {"E:\\X", FileResult::pathNotFound, "drive mapped to nothing"},
      {"C:\\BBS\\ADIR.DAT", FileResult::accessDenied, "directory in the file's place"},
      {"C:\\BBS\\WORK\\", FileResult::accessDenied, "name of a directory"},
      {"C:\\", FileResult::accessDenied, "the drive's root"},
      {"C:X", FileResult::pathNotFound, "no full name"},
      {"", FileResult::pathNotFound, "empty"},
  };
  for (const Row& row : rows) {
    for (OpenAccess access : {OpenAccess::readWrite, OpenAccess::writeOnly, OpenAccess::readOnly}) {
      SCOPED_TRACE(std::string(row.reason) + ", access " + std::to_string(static_cast<int>(access)));
      FileHandle handle = 77;
      EXPECT_EQ(row.result, files.open(row.name, access, handle));
      EXPECT_EQ(platform::kNoFileHandle, handle);
      EXPECT_EQ(row.result, files.checkAccess(row.name, access));
    }
  }
}

// A file is found by its name in any case, and empty components of the
// name are passed over.
TEST_P(HostFilesContract, AnOpenFindsTheFileInAnyCase) {
  platform::HostFiles& files = board->files();
  for (const char* name : {"C:\\BBS\\WORK\\USERS.DAT", "C:\\bbs\\work\\users.dat", "C:\\Bbs\\Work\\Users.Dat",
                           "C:\\\\BBS\\\\WORK\\USERS.DAT"}) {
    SCOPED_TRACE(name);
    FileHandle handle = platform::kNoFileHandle;
    ASSERT_EQ(FileResult::ok, files.open(name, OpenAccess::readWrite, handle));
    EXPECT_EQ("abc", readAll(files, handle));
    EXPECT_EQ(FileResult::ok, files.close(handle));
  }
}

// createNew makes a new file open for reading and writing, and takes no
// name that is taken (a file, a folder), touching nothing; a missing folder
// is no path.
TEST_P(HostFilesContract, CreateNewTakesNoExistingNameAndNeedsTheFolder) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", FileResult::alreadyExists, "an existing file"},
      {"C:\\BBS\\ADIR.DAT", FileResult::alreadyExists, "a folder"},
      {"C:\\BBS\\WORK\\", FileResult::alreadyExists, "a folder named as one"},
      {"C:\\BBS\\NOWORK\\USERS.DAT", FileResult::pathNotFound, "a missing folder"},
      {"C:\\BBS\\NOWORK\\", FileResult::pathNotFound, "a missing folder named as one"},
  };
  for (const Row& row : rows) {
    FileHandle handle = 77;
    EXPECT_EQ(row.result, files.createNew(row.name, handle)) << row.reason;
    EXPECT_EQ(platform::kNoFileHandle, handle) << row.reason;
  }
  EXPECT_EQ("abc", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
  EXPECT_EQ("<missing>", board->contents("C:\\BBS\\NOWORK\\USERS.DAT"));

  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files.createNew("C:\\BBS\\WORK\\NEW.DAT", handle));
  std::size_t count = 0;
  ASSERT_EQ(FileResult::ok, files.write(handle, "new", 3, count));
  EXPECT_EQ(FileResult::ok, files.seek(handle, 0));
  EXPECT_EQ("new", readAll(files, handle)) << "open for reading and writing";
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ("new", board->contents("C:\\BBS\\WORK\\NEW.DAT"));
}

// replaceFile gives a file the name of another file, or a free name, in
// one step; a folder keeps its name, and a missing file is not found.
TEST_P(HostFilesContract, ReplaceFileTakesThePlaceOfAFileNeverOfAFolder) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* to;
    FileResult result;
    const char* reason;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", FileResult::ok, "an existing file"},
      {"C:\\BBS\\WORK\\FRESH.DAT", FileResult::ok, "a free name"},
      {"C:\\BBS\\ADIR.DAT", FileResult::accessDenied, "a folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    FileHandle handle = platform::kNoFileHandle;
    ASSERT_EQ(FileResult::ok, files.createNew("C:\\BBS\\WORK\\NEW.TMP", handle));
    std::size_t count = 0;
    ASSERT_EQ(FileResult::ok, files.write(handle, "new", 3, count));
    ASSERT_EQ(FileResult::ok, files.flush(handle));
    ASSERT_EQ(FileResult::ok, files.close(handle));
    EXPECT_EQ(row.result, files.replaceFile("C:\\BBS\\WORK\\NEW.TMP", row.to));
    if (row.result == FileResult::ok) {
      EXPECT_EQ("new", board->contents(row.to));
      EXPECT_EQ("<missing>", board->contents("C:\\BBS\\WORK\\NEW.TMP"));
    } else {
      EXPECT_EQ("new", board->contents("C:\\BBS\\WORK\\NEW.TMP"));
      EXPECT_EQ(FileResult::ok, files.removeFile("C:\\BBS\\WORK\\NEW.TMP"));
    }
  }
  EXPECT_EQ(FileResult::fileNotFound, files.replaceFile("C:\\BBS\\WORK\\NONE.TMP", "C:\\BBS\\WORK\\USERS.DAT"));
  EXPECT_EQ("new", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
}

// A held file refuses another hold at once, from this view or another,
// while a plain open for reading goes on and reads it; a run that only
// looks meets the hold too, and keeps none itself. The hold goes with its
// handle.
TEST_P(HostFilesContract, AHoldRefusesOtherHoldsUntilItsHandleCloses) {
  platform::HostFiles& files = board->files();
  platform::HostFiles& other = board->otherFiles();
  FileHandle held = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, files.openHeld("C:\\bbs\\work\\users.dat", OpenAccess::readWrite, held));
  struct Row {
    OpenAccess access;
    bool holding;
    FileResult answer;
    const char* reason;
  } rows[] = {
      {OpenAccess::readWrite, true, FileResult::sharingViolation, "a second hold for reading and writing"},
      {OpenAccess::readOnly, true, FileResult::sharingViolation, "a second hold for reading only"},
      {OpenAccess::readOnly, false, FileResult::ok, "a plain open for reading"},
  };
  for (const Row& row : rows) {
    FileHandle handle = platform::kNoFileHandle;
    FileResult answer = row.holding ? other.openHeld("C:\\BBS\\WORK\\USERS.DAT", row.access, handle)
                                    : other.open("C:\\BBS\\WORK\\USERS.DAT", row.access, handle);
    EXPECT_EQ(row.answer, answer) << row.reason;
    if (answer == FileResult::ok) {
      EXPECT_EQ("abc", readAll(other, handle)) << row.reason;
      static_cast<void>(other.close(handle));
    } else {
      EXPECT_EQ(platform::kNoFileHandle, handle) << row.reason;
    }
  }
  for (OpenAccess access : {OpenAccess::readOnly, OpenAccess::readWrite}) {
    EXPECT_EQ(FileResult::sharingViolation, other.checkHeldAccess("C:\\BBS\\WORK\\USERS.DAT", access));
  }
  ASSERT_EQ(FileResult::ok, files.close(held));
  EXPECT_EQ(FileResult::ok, other.checkHeldAccess("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite));
  FileHandle again = platform::kNoFileHandle;
  EXPECT_EQ(FileResult::ok, other.openHeld("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, again))
      << "the hold went with its handle, and the look kept none";
  static_cast<void>(other.close(again));
}

// What erasing a name and making it anew would meet, found without a
// change: a free name or a plain file is no obstacle, a folder in its
// place refuses and says so, a missing folder is no path.
TEST_P(HostFilesContract, CheckMakeAnewTellsWhatTheEraseAndTheCreationWouldMeet) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* name;
    FileResult result;
    const char* reason;  // nullptr: the host's own words
  } rows[] = {
      {"C:\\BBS\\MESSAGES.BAT", FileResult::ok, ""},
      {"C:\\BBS\\WORK\\USERS.DAT", FileResult::ok, ""},
      {"C:\\BBS\\ADIR.DAT", FileResult::accessDenied, "a folder is in its place"},
      {"C:\\BBS\\NOWORK\\MESSAGES.BAT", FileResult::pathNotFound, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::HostAnswer answer = files.checkMakeAnew(row.name);
    EXPECT_EQ(row.result, answer);
    if (row.reason != nullptr) {
      EXPECT_EQ(row.reason, answer.reason());
    }
  }
  EXPECT_EQ("<missing>", board->contents("C:\\BBS\\MESSAGES.BAT"));
  EXPECT_EQ("abc", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
}

// What an entry is, without opening it: a file, a folder, or nothing.
TEST_P(HostFilesContract, EntryKindTellsAFolderFromAFile) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* name;
    FileResult answer;
    platform::EntryKind kind;
  } rows[] = {
      {"C:\\BBS\\WORK\\USERS.DAT", FileResult::ok, platform::EntryKind::regularFile},
      {"C:\\BBS\\ADIR.DAT", FileResult::ok, platform::EntryKind::folder},
      {"C:\\BBS\\WORK\\NONE.DAT", FileResult::fileNotFound, platform::EntryKind::other},
      {"C:\\BBS\\NOWORK\\NONE.DAT", FileResult::pathNotFound, platform::EntryKind::other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::EntryKind kind = platform::EntryKind::other;
    EXPECT_EQ(row.answer, files.entryKind(row.name, kind));
    if (row.answer == FileResult::ok) {
      EXPECT_EQ(row.kind, kind);
    }
  }
}

// A DOS name maps to a host path only on a mapped drive and within it.
TEST_P(HostFilesContract, HostPathOnlyWithinAMappedDrive) {
  platform::HostFiles& files = board->files();
  std::string path;
  EXPECT_EQ(FileResult::ok, files.hostPath("C:\\BBS\\WORK\\USERS.DAT", path));
  EXPECT_EQ(FileResult::pathNotFound, files.hostPath("C:\\..\\X", path)) << "above the drive's root";
  EXPECT_EQ(FileResult::pathNotFound, files.hostPath("E:\\X", path)) << "a letter mapped to nothing";
}

// Renaming never goes over a file or a folder, a removal takes a file and
// never a folder, and a flush puts what was written on the disk.
TEST_P(HostFilesContract, RemoveRenameAndFlush) {
  platform::HostFiles& files = board->files();
  struct Row {
    const char* from;
    const char* to;
    FileResult answer;
    const char* reason;
  } renames[] = {
      {"C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\WORK\\USERS.DAT", FileResult::accessDenied, "never over a file"},
      {"C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\ADIR.DAT", FileResult::accessDenied, "never over a folder"},
      {"C:\\BBS\\WORK\\NONE.BAK", "C:\\BBS\\WORK\\USERS.B01", FileResult::fileNotFound, "nothing to rename"},
      {"C:\\BBS\\NOWHERE\\USERS.BAK", "C:\\BBS\\NOWHERE\\USERS.B01", FileResult::pathNotFound, "no such folder"},
      {"C:\\BBS\\WORK\\USERS.BAK", "C:\\BBS\\WORK\\USERS.B01", FileResult::ok, "renamed"},
  };
  for (const Row& row : renames) EXPECT_EQ(row.answer, files.renameFile(row.from, row.to)) << row.reason;
  EXPECT_EQ("older", board->contents("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_EQ("<missing>", board->contents("C:\\BBS\\WORK\\USERS.BAK"));
  EXPECT_EQ("abc", board->contents("C:\\BBS\\WORK\\USERS.DAT"));

  EXPECT_EQ(FileResult::ok, files.removeFile("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_EQ("<missing>", board->contents("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_EQ(FileResult::fileNotFound, files.removeFile("C:\\BBS\\WORK\\USERS.B01"));
  EXPECT_EQ(FileResult::accessDenied, files.removeFile("C:\\BBS\\ADIR.DAT")) << "a folder is no file";

  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files.open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  std::size_t stored = 0;
  ASSERT_EQ(FileResult::ok, files.write(handle, "xyz!", 4, stored));
  EXPECT_EQ(FileResult::ok, files.flush(handle));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ(FileResult::otherFailure, files.flush(handle)) << "a closed handle";
  EXPECT_EQ(FileResult::otherFailure, files.close(handle)) << "a closed handle";
  EXPECT_EQ("xyz!", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
}

// A read past the end comes back short, then empty; a write past the end
// fills the gap with zeros; the size follows and a cut shortens the file.
TEST_P(HostFilesContract, TransfersSeekSizeAndTruncate) {
  platform::HostFiles& files = board->files();
  FileHandle handle = -1;
  ASSERT_EQ(FileResult::ok, files.open("C:\\BBS\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  std::size_t count = 99;
  char buffer[16] = {};
  ASSERT_EQ(FileResult::ok, files.seek(handle, 1));
  EXPECT_EQ(FileResult::ok, files.read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(2u, count) << "short read at the end";
  EXPECT_EQ(FileResult::ok, files.read(handle, buffer, sizeof buffer, count));
  EXPECT_EQ(0u, count);
  ASSERT_EQ(FileResult::ok, files.seek(handle, 5));
  EXPECT_EQ(FileResult::ok, files.write(handle, "XY", 2, count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(std::string("abc\0\0XY", 7), board->contents("C:\\BBS\\WORK\\USERS.DAT")) << "a gap of zeros";
  ASSERT_EQ(FileResult::ok, files.seek(handle, 1));
  EXPECT_EQ(FileResult::ok, files.write(handle, "B", 1, count));
  EXPECT_EQ(std::string("aBc\0\0XY", 7), board->contents("C:\\BBS\\WORK\\USERS.DAT")) << "in place";
  std::uint64_t length = 0;
  EXPECT_EQ(FileResult::ok, files.size(handle, length));
  EXPECT_EQ(7u, length);
  EXPECT_EQ(FileResult::ok, files.write(handle, "", 0, count));
  EXPECT_EQ(0u, count);
  ASSERT_EQ(FileResult::ok, files.seek(handle, 100));
  EXPECT_EQ(FileResult::ok, files.read(handle, buffer, sizeof buffer, count)) << "far past the end";
  EXPECT_EQ(0u, count);
  EXPECT_EQ(FileResult::ok, files.truncate(handle, 2));
  EXPECT_EQ("aB", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ(FileResult::otherFailure, files.read(handle, buffer, 1, count)) << "a closed handle";
}

}  // namespace
