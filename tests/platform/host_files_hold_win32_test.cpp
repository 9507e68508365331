// host_files_hold_win32_test.cpp: the Windows host files' hold, removal and
// renaming on a real scratch folder.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/host_files.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;

// Runs the host file layer on real files in a scratch folder mapped as drive Q:, and compares its
// answers with what Windows itself says of the same files. Tests get their HostFiles from files(),
// and a second object or a direct CreateFileW open plays the competing program. They count on the
// starting state from SetUp, "abc" in users.dat and "older" in users.bak, and on handles being
// closed before the next open that they would refuse.
class WindowsHeldFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    // The random number keeps runs apart that share the temporary folder, so one does not meet
    // another's files or holds.
    root_ = std::filesystem::temp_directory_path() / ("gondamir-win32-" + std::to_string(seed()));
    std::filesystem::create_directories(root_ / "work");
    // The unnamed stream closes at the end of the statement, so the bytes are on file and no
    // handle of the fixture's own is left to meet the holds under test.
    std::ofstream(root_ / "work" / "users.dat", std::ios::binary) << "abc";
    std::ofstream(root_ / "work" / "users.bak", std::ios::binary) << "older";
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code form does not throw when a file cannot be removed, for instance because a
    // failed test left it open; the folder then stays behind.
    std::filesystem::remove_all(root_, ignored);
  }
  std::unique_ptr<platform::HostFiles> files() {
    return platform::createHostFiles({"GONDAMIR_DRIVE_Q=" + root_.string()});
  }
  std::string contentsOf(const char* name) {
    // Binary mode keeps line ends as stored. A missing file gives "" just as an empty one does, so
    // a comparison with "" would not prove that the file exists.
    std::ifstream in(root_ / "work" / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path root_;
};

TEST_F(WindowsHeldFilesTest, AHeldFileRefusesAnotherHoldButOpensForReading) {
  auto mine = files();
  auto other = files();
  FileHandle held = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, mine->openHeld("Q:\\WORK\\USERS.DAT", OpenAccess::readWrite, held));
  // Here holding chooses between openHeld and open. Of the four combinations only the plain open
  // for reading gets through while the first hold lasts.
  struct Row {
    OpenAccess access;
    bool holding;
    FileResult answer;
    const char* reason;
  } rows[] = {
      {OpenAccess::readWrite, true, FileResult::sharingViolation, "a second hold"},
      {OpenAccess::readOnly, true, FileResult::sharingViolation, "a second hold for reading only"},
      {OpenAccess::readWrite, false, FileResult::sharingViolation, "a plain open for writing"},
      {OpenAccess::readOnly, false, FileResult::ok, "a plain open for reading"},
  };
  for (const Row& row : rows) {
    FileHandle handle = platform::kNoFileHandle;
    FileResult answer = row.holding ? other->openHeld("Q:\\WORK\\USERS.DAT", row.access, handle)
                                    : other->open("Q:\\WORK\\USERS.DAT", row.access, handle);
    EXPECT_EQ(row.answer, answer) << row.reason;
    // Only a successful open has a handle to close. Left open, it would still be there when the
    // hold is tried again below.
    if (answer == FileResult::ok) static_cast<void>(other->close(handle));
  }
  // Once the first hold is closed the same request succeeds, which shows that the refusals came
  // from the hold and not from the file or its name.
  ASSERT_EQ(FileResult::ok, mine->close(held));
  FileHandle again = platform::kNoFileHandle;
  EXPECT_EQ(FileResult::ok, other->openHeld("Q:\\WORK\\USERS.DAT", OpenAccess::readWrite, again));
  static_cast<void>(other->close(again));
}

// Another program's open, by its access and sharing: the hold a run would
// take meets it as the check of a run that only looks foresees, with who
// keeps the hold out, and neither leaves anything held.
TEST_F(WindowsHeldFilesTest, TheCheckOfAHoldFindsWhatTheHoldWouldMeet) {
  // Windows compares both ways: the new open's access with the old one's sharing, and the old
  // one's access with the new one's sharing. In the third row a reader shares only reading, so a
  // hold for writing is refused and one for reading passes. In the second row the other program
  // shares everything asked for, but its own write access keeps both holds out.
  struct Row {
    DWORD access;
    DWORD share;
    FileResult answer;          // of a hold for reading and writing
    FileResult readingAnswer;   // of a hold for reading only
    const char* reason;
    const char* who;
  } rows[] = {
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FileResult::sharingViolation, FileResult::sharingViolation,
       "held by another run", "a run's hold"},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, FileResult::sharingViolation,
       FileResult::sharingViolation, "open for writing in another program",
       "the board, open for writing and sharing it"},
      {GENERIC_READ, FILE_SHARE_READ, FileResult::sharingViolation, FileResult::ok,
       "open in another program that lets no one else write it", "a reader keeping writers out"},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FileResult::ok, FileResult::ok, "", "a reader sharing it"},
  };
  std::wstring path = (root_ / "work" / "users.dat").wstring();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.who);
    // Opened past the host layer, so that the access and sharing are exactly the row's.
    HANDLE other = CreateFileW(path.c_str(), row.access, row.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    auto host = files();
    for (OpenAccess access : {OpenAccess::readWrite, OpenAccess::readOnly}) {
      FileResult answer = access == OpenAccess::readWrite ? row.answer : row.readingAnswer;
      // The check comes before the hold on the same object: if it left anything open, the openHeld
      // below could be refused where the row expects ok.
      platform::HostAnswer checked = host->checkHeldAccess("Q:\\WORK\\USERS.DAT", access);
      EXPECT_EQ(answer, checked);
      if (answer != FileResult::ok) {
        // The reason is compared only for a refusal, because a row has one text for both accesses:
        // the third row's belongs to the refused readWrite, while its readOnly is answered ok.
        EXPECT_EQ(row.reason, checked.reason());
      }
      FileHandle held = platform::kNoFileHandle;
      platform::HostAnswer opened = host->openHeld("Q:\\WORK\\USERS.DAT", access, held);
      EXPECT_EQ(answer, opened) << "as its check foresaw";
      if (answer != FileResult::ok) {
        EXPECT_EQ(row.reason, opened.reason());
      } else {
        // The hold for readWrite must end before the readOnly round, which would otherwise meet
        // it.
        static_cast<void>(host->close(held));
      }
    }
    // The other program's handle has to go first, since the open below shares nothing and would
    // fail on it in every row.
    CloseHandle(other);
    // Nothing was left held: an open that shares nothing succeeds.
    HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, alone);
    if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
  }
}

// The access list of a file, as text ("D:P(A;;FA;;;SY)"); "" when it
// cannot be had.
std::wstring accessListOf(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  wchar_t* text = nullptr;
  std::wstring list;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    // The text is copied before its buffer is freed. If the conversion fails, the list stays empty
    // and the descriptor is still freed below.
    list = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return list;
}

// A copy of a private user file is no less private: it takes the user
// file's own access list, whatever the folder would hand down.
TEST_F(WindowsHeldFilesTest, ACopyTakesTheAccessListOfItsModel) {
  std::filesystem::path model = root_ / "work" / "users.dat";
  std::filesystem::path copy = root_ / "work" / "users.bak";
  // Full access for the system and the administrators only; P keeps out entries inherited from the
  // folder. The list is later compared as text, so it must be spelled as Windows writes it back.
  const wchar_t* privateList = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(privateList, SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // This will point into the descriptor and not to a copy, so the descriptor may be freed only
  // after the list has been set.
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring modelPath = model.wstring();
  DWORD set = SetNamedSecurityInfoW(modelPath.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr);
  LocalFree(descriptor);
  std::wstring modelList = accessListOf(model);
  // Wine answers success but keeps only what the host's mode bits hold.
  if (set != ERROR_SUCCESS || modelList != privateList) {
    GTEST_SKIP() << "this file system keeps no access list of its own for a file";
  }
  // Without this difference at the start, the last comparison would pass even if keepAccessOf did
  // nothing.
  ASSERT_NE(modelList, accessListOf(copy)) << "the copy starts with the folder's access";
  auto host = files();
  FileHandle from = platform::kNoFileHandle;
  FileHandle to = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, host->open("Q:\\WORK\\USERS.DAT", OpenAccess::readOnly, from));
  ASSERT_EQ(FileResult::ok, host->open("Q:\\WORK\\USERS.BAK", OpenAccess::readWrite, to));
  // The model comes first and the copy second, both still open.
  EXPECT_EQ(FileResult::ok, host->keepAccessOf(from, to));
  static_cast<void>(host->close(to));
  static_cast<void>(host->close(from));
  EXPECT_EQ(modelList, accessListOf(copy));
}

TEST_F(WindowsHeldFilesTest, RemoveRenameAndFlush) {
  auto host = files();
  // The refused rename must leave both files as they were: users.bak is renamed next, and
  // users.dat is checked for "abc".
  EXPECT_EQ(FileResult::accessDenied, host->renameFile("Q:\\WORK\\USERS.BAK", "Q:\\WORK\\USERS.DAT"))
      << "never over a file";
  EXPECT_EQ(FileResult::fileNotFound, host->renameFile("Q:\\WORK\\NONE.BAK", "Q:\\WORK\\USERS.B01"));
  EXPECT_EQ(FileResult::ok, host->renameFile("Q:\\WORK\\USERS.BAK", "Q:\\WORK\\USERS.B01"));
  EXPECT_EQ("older", contentsOf("USERS.B01"));
  EXPECT_EQ("abc", contentsOf("users.dat"));
  EXPECT_EQ(FileResult::ok, host->removeFile("Q:\\WORK\\USERS.B01"));
  // The second removal finds nothing, which proves that the first one took effect.
  EXPECT_EQ(FileResult::fileNotFound, host->removeFile("Q:\\WORK\\USERS.B01"));
  FileHandle handle = platform::kNoFileHandle;
  ASSERT_EQ(FileResult::ok, host->open("Q:\\WORK\\USERS.DAT", OpenAccess::readWrite, handle));
  std::size_t stored = 0;
  // Three bytes written from the start cover the three of "abc" exactly, so "xyz" is the whole
  // content without a cut.
  ASSERT_EQ(FileResult::ok, host->write(handle, "xyz", 3, stored));
  EXPECT_EQ(FileResult::ok, host->flush(handle));
  EXPECT_EQ(FileResult::ok, host->close(handle));
  EXPECT_EQ("xyz", contentsOf("users.dat"));
}

}  // namespace
