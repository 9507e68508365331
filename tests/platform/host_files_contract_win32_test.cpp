// host_files_contract_win32_test.cpp: the HostFiles contract over the
// Windows host's own files, on a board in a scratch folder spelled in the
// mixed case a sysop's copy has.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host_files_contract.h"
#include "platform/wide_text.h"
#include "platform/win32_scratch.h"

namespace {

using testing_support::HostFilesContract;

// Runs the shared contract cases on real Windows files: the scratch folder becomes drive C:, and
// two hosts made from the same environment give the two views that the hold case needs. Both hosts
// are released before the scratch folder they work in.
class Win32Board : public testing_support::ContractBoard {
 public:
  Win32Board() {
    scratch_.makeFolder("Bbs/work");
    scratch_.makeFolder("Bbs/adir.dat");
    scratch_.makeFile("Bbs/work/users.dat", "abc");
    scratch_.makeFile("Bbs/work/users.bak", "older");
    const std::vector<std::string> environment = {"GONDAMIR_DRIVE_C=" + scratch_.root()};
    files_ = platform::createHostFiles(environment);
    other_ = platform::createHostFiles(environment);
    scratch_.workIn("");
  }
  ~Win32Board() override {
    files_.reset();
    other_.reset();
  }
  platform::HostFiles& files() override { return *files_; }
  platform::HostFiles& otherFiles() override { return *other_; }
  std::string contents(const std::string& dosName) override {
    std::string path;
    if (!files_->hostPath(dosName, path).ok()) return "<missing>";
    // The host path is converted from UTF-8 to wide text first, as a narrow path would be read in
    // the process's code page.
    std::ifstream in(std::filesystem::path(platform::wideFromUtf8(path)), std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  // Declared before the hosts, so it is built first and destroyed last.
  testing_support::Win32Scratch scratch_;
  std::unique_ptr<platform::HostFiles> files_;
  std::unique_ptr<platform::HostFiles> other_;
};

// The factory runs in SetUp, so each case gets a new board and USERS.DAT holds "abc" again,
// whatever an earlier case wrote.
INSTANTIATE_TEST_SUITE_P(Win32, HostFilesContract,
                         ::testing::Values(testing_support::ContractHost{
                             "Win32", [] { return std::unique_ptr<testing_support::ContractBoard>(new Win32Board); }}),
                         testing_support::contractHostName);

}  // namespace
