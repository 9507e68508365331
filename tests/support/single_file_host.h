// single_file_host.h: host files holding one read-only file in memory, with
// every read call kept and an open or a read that can be made to fail; for
// the item reader's tests and fuzz target (header only, so the fuzz build
// needs nothing else from tests/support).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace testing_support {

class SingleFileHost : public platform::HostFiles {
 public:
  using FileResult = platform::FileResult;
  using HostAnswer = platform::HostAnswer;

  // The file's last name component, matched ignoring case.
  std::string fileName = "ITEMS.TXT";
  std::string content;

  // What an open of the file answers; a name that is not the file's always
  // answers fileNotFound.
  FileResult openResult = FileResult::ok;
  // The read call (1 = the first) that answers `readFailure`, from then on.
  int failingRead = 0;
  FileResult readFailure = FileResult::otherFailure;
  // The most bytes one read call gives (0: as many as asked), as a host
  // giving short reads would.
  std::size_t readLimit = 0;

  std::vector<std::size_t> readLengths;  // the length asked by each read call
  std::vector<platform::OpenAccess> opens;
  int closes = 0;
  int seeks = 0;
  int writes = 0;
  bool isOpen = false;

  char currentDrive() override { return 'C'; }
  bool currentDirectory(char drive, std::string& directory) override {
    directory.clear();
    return drive == 'C';
  }

  HostAnswer checkAccess(const std::string& fullName, platform::OpenAccess) override {
    if (!sameName(lastComponent(fullName), fileName)) return FileResult::fileNotFound;
    return openResult;
  }

  HostAnswer open(const std::string& fullName, platform::OpenAccess access, platform::FileHandle& handle) override {
    opens.push_back(access);
    if (!sameName(lastComponent(fullName), fileName)) return FileResult::fileNotFound;
    if (openResult != FileResult::ok) return openResult;
    isOpen = true;
    position_ = 0;
    handle = 3;
    return FileResult::ok;
  }
  HostAnswer openHeld(const std::string& fullName, platform::OpenAccess access, platform::FileHandle& handle) override {
    return open(fullName, access, handle);
  }
  HostAnswer createNew(const std::string&, platform::FileHandle&, bool) override { return FileResult::accessDenied; }
  HostAnswer read(platform::FileHandle, void* buffer, std::size_t length, std::size_t& transferred) override {
    readLengths.push_back(length);
    transferred = 0;
    if (failingRead > 0 && static_cast<int>(readLengths.size()) >= failingRead) return readFailure;
    std::size_t left = content.size() - std::min(position_, content.size());
    transferred = std::min(left, length);
    if (readLimit > 0) transferred = std::min(transferred, readLimit);
    if (transferred > 0) std::memcpy(buffer, content.data() + position_, transferred);
    position_ += transferred;
    return FileResult::ok;
  }
  HostAnswer write(platform::FileHandle, const void*, std::size_t, std::size_t& transferred) override {
    ++writes;
    transferred = 0;
    return FileResult::accessDenied;
  }
  HostAnswer seek(platform::FileHandle, std::uint64_t offset) override {
    ++seeks;
    position_ = static_cast<std::size_t>(offset);
    return FileResult::ok;
  }
  HostAnswer size(platform::FileHandle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = content.size();
    return FileResult::ok;
  }
  HostAnswer truncate(platform::FileHandle, std::uint64_t) override { return FileResult::accessDenied; }
  HostAnswer flush(platform::FileHandle) override { return FileResult::ok; }
  HostAnswer removeFile(const std::string&) override { return FileResult::accessDenied; }
  HostAnswer renameFile(const std::string&, const std::string&) override { return FileResult::accessDenied; }
  HostAnswer replaceFile(const std::string&, const std::string&) override { return FileResult::accessDenied; }
  HostAnswer close(platform::FileHandle) override {
    ++closes;
    isOpen = false;
    return FileResult::ok;
  }
  HostAnswer hostPath(const std::string&, std::string&) override { return FileResult::pathNotFound; }

 private:
  static std::string lastComponent(const std::string& name) {
    std::size_t cut = name.find_last_of("\\:/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
  }
  static bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::toupper(x) == std::toupper(y);
           });
  }

  std::size_t position_ = 0;
};

}  // namespace testing_support
