// host_files_contract_posix_test.cpp: what every HostFiles answers alike, run
// over the memory host, on which most tests rest, and over the POSIX host's
// own files: where the stand-in answers otherwise than the real host, a test
// on it would pass for a fault the real one has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/host_files.h"
#include "support/memory_host_files.h"

namespace {

using platform::FileHandle;
using platform::FileResult;
using platform::OpenAccess;

// One host with the board of every case: C:\BBS\WORK\USERS.DAT holding
// "abc", C:\BBS\WORK\USERS.BAK holding "older" and a folder C:\BBS\ADIR.DAT.
class Board {
 public:
  virtual ~Board() = default;
  virtual platform::HostFiles& files() = 0;
  // The bytes of the file `dosName` ("<missing>" for none), looked at
  // beside the host files.
  virtual std::string contents(const std::string& dosName) = 0;
};

class MemoryBoard : public Board {
 public:
  MemoryBoard() {
    memory_.addFile("C:\\BBS\\WORK\\USERS.DAT", "abc");
    memory_.addFile("C:\\BBS\\WORK\\USERS.BAK", "older");
    memory_.addDirectory("C:\\BBS\\ADIR.DAT");
  }
  platform::HostFiles& files() override { return memory_; }
  std::string contents(const std::string& dosName) override {
    return memory_.exists(dosName) ? memory_.contents(dosName) : "<missing>";
  }

 private:
  testing_support::MemoryHostFiles memory_;
};

// The board in a temporary folder, drive C: on it, spelled in the mixed
// case a sysop's copy has.
class PosixBoard : public Board {
 public:
  PosixBoard() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gondamir-contract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / "Bbs" / "work");
    std::filesystem::create_directories(root_ / "Bbs" / "adir.dat");
    write(root_ / "Bbs" / "work" / "users.dat", "abc");
    write(root_ / "Bbs" / "work" / "users.bak", "older");
    files_ = platform::createHostFiles({"PATH=/bin", "GONDAMIR_DRIVE_C=" + root_.string()});
  }
  ~PosixBoard() override {
    files_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  platform::HostFiles& files() override { return *files_; }
  std::string contents(const std::string& dosName) override {
    std::string path;
    if (!files_->hostPath(dosName, path).ok()) return "<missing>";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::filesystem::path root_;
  std::unique_ptr<platform::HostFiles> files_;
};

struct HostCase {
  const char* name;
  std::function<std::unique_ptr<Board>()> make;
};

class HostFilesContract : public ::testing::TestWithParam<HostCase> {
 protected:
  void SetUp() override { board = GetParam().make(); }
  std::unique_ptr<Board> board;
};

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
  std::uint64_t length = 0;
  EXPECT_EQ(FileResult::ok, files.size(handle, length));
  EXPECT_EQ(7u, length);
  EXPECT_EQ(FileResult::ok, files.write(handle, "", 0, count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(FileResult::ok, files.truncate(handle, 2));
  EXPECT_EQ("ab", board->contents("C:\\BBS\\WORK\\USERS.DAT"));
  EXPECT_EQ(FileResult::ok, files.close(handle));
  EXPECT_EQ(FileResult::otherFailure, files.read(handle, buffer, 1, count)) << "a closed handle";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFilesContract,
                         ::testing::Values(HostCase{"Memory", [] { return std::unique_ptr<Board>(new MemoryBoard); }},
                                           HostCase{"Posix", [] { return std::unique_ptr<Board>(new PosixBoard); }}),
                         [](const ::testing::TestParamInfo<HostCase>& host) { return std::string(host.param.name); });

}  // namespace
