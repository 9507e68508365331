// host_files_contract_posix_test.cpp: the HostFiles contract over the POSIX
// host's own files, on a board in a temporary folder spelled in the mixed
// case a sysop's copy has.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/host_files_contract.h"

namespace {

using testing_support::HostFilesContract;

// Runs the shared contract cases on real files: each board makes a fresh temporary folder, maps
// drive C: to it and opens two separate hosts on it, so that a hold taken through one is met
// through the other. The lower-case files under Bbs make the upper-case names of the cases depend
// on the host's own search.
class PosixBoard : public testing_support::ContractBoard {
 public:
  PosixBoard() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gondamir-contract-XXXXXX").string();
    // mkdtemp writes the folder's final name over the six X's in place, so root_ can be taken from
    // pattern only after it.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / "Bbs" / "work");
    std::filesystem::create_directories(root_ / "Bbs" / "adir.dat");
    write(root_ / "Bbs" / "work" / "users.dat", "abc");
    write(root_ / "Bbs" / "work" / "users.bak", "older");
    const std::vector<std::string> environment = {"PATH=/bin", "GONDAMIR_DRIVE_C=" + root_.string()};
    files_ = platform::createHostFiles(environment);
    other_ = platform::createHostFiles(environment);
    std::filesystem::current_path(root_);
  }
  ~PosixBoard() override {
    files_.reset();
    other_.reset();
    std::error_code ignored;
    // The process leaves the folder before it is removed; the error_code forms keep a failed
    // cleanup from throwing out of the destructor.
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  platform::HostFiles& files() override { return *files_; }
  platform::HostFiles& otherFiles() override { return *other_; }
  std::string contents(const std::string& dosName) override {
    std::string path;
    // Only the name's mapping comes from the host; the bytes are read by a stream of their own.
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
  // Initialized before the constructor's body runs, so it holds the folder that was current before
  // the board moved into root_.
  std::filesystem::path saved_ = std::filesystem::current_path();
  std::filesystem::path root_;
  std::unique_ptr<platform::HostFiles> files_;
  std::unique_ptr<platform::HostFiles> other_;
};

INSTANTIATE_TEST_SUITE_P(Posix, HostFilesContract,
                         ::testing::Values(testing_support::ContractHost{
                             "Posix", [] { return std::unique_ptr<testing_support::ContractBoard>(new PosixBoard); }}),
                         testing_support::contractHostName);

}  // namespace
