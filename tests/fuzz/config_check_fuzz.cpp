// config_check_fuzz.cpp: any levels.cfg, subscrip.cfg and user file are
// checked without a crash, a hang, undefined behaviour or a stop: the check
// gives its findings as printable lines, writes and creates nothing, and
// leaves no file open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "maintenance/config_check.h"
#include "maintenance/day_number.h"
#include "platform/host_files.h"
#include "services/fatal.h"
#include "services/fatal_handler.h"
#include "services/file_service.h"
#include "support/scripted_console.h"

namespace {

using platform::FileResult;

// Three read-only files by their last name component; every change refused
// and counted.
class BoardHost : public platform::HostFiles {
 public:
  std::map<std::string, std::string> files;  // LEVELS.CFG, SUBSCRIP.CFG, USERS.DAT
  int changes = 0;
  int openHandles = 0;

  char currentDrive() override { return 'C'; }
  bool currentDirectory(char drive, std::string& directory) override {
    directory.clear();
    return drive == 'C';
  }
  platform::HostAnswer open(const std::string& fullName, platform::OpenAccess access, platform::FileHandle& handle) override {
    if (access != platform::OpenAccess::readOnly) ++changes;
    auto found = files.find(lastComponent(fullName));
    if (found == files.end()) return FileResult::fileNotFound;
    handles_[next_] = {&found->second, 0};
    handle = next_++;
    ++openHandles;
    return FileResult::ok;
  }
  platform::HostAnswer openHeld(const std::string& fullName, platform::OpenAccess access,
                      platform::FileHandle& handle) override {
    return open(fullName, access, handle);
  }
  platform::HostAnswer checkAccess(const std::string& fullName, platform::OpenAccess) override {
    return files.count(lastComponent(fullName)) != 0 ? FileResult::ok : FileResult::fileNotFound;
  }
  platform::HostAnswer createNew(const std::string&, platform::FileHandle&, bool) override {
    ++changes;
    return FileResult::accessDenied;
  }
  platform::HostAnswer read(platform::FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override {
    Open& open = handles_.at(handle);
    std::size_t left = open.bytes->size() - std::min(open.position, open.bytes->size());
    transferred = std::min(left, length);
    if (transferred > 0) std::memcpy(buffer, open.bytes->data() + open.position, transferred);
    open.position += transferred;
    return FileResult::ok;
  }
  platform::HostAnswer write(platform::FileHandle, const void*, std::size_t, std::size_t& transferred) override {
    ++changes;
    transferred = 0;
    return FileResult::accessDenied;
  }
  platform::HostAnswer seek(platform::FileHandle handle, std::uint64_t offset) override {
    handles_.at(handle).position = static_cast<std::size_t>(offset);
    return FileResult::ok;
  }
  platform::HostAnswer size(platform::FileHandle handle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = handles_.at(handle).bytes->size();
    return FileResult::ok;
  }
  platform::HostAnswer truncate(platform::FileHandle, std::uint64_t) override {
    ++changes;
    return FileResult::accessDenied;
  }
  platform::HostAnswer flush(platform::FileHandle) override { return FileResult::ok; }
  platform::HostAnswer removeFile(const std::string&) override {
    ++changes;
    return FileResult::accessDenied;
  }
  platform::HostAnswer renameFile(const std::string&, const std::string&) override {
    ++changes;
    return FileResult::accessDenied;
  }
  platform::HostAnswer replaceFile(const std::string&, const std::string&) override {
    ++changes;
    return FileResult::accessDenied;
  }
  platform::HostAnswer close(platform::FileHandle handle) override {
    handles_.erase(handle);
    --openHandles;
    return FileResult::ok;
  }
  platform::HostAnswer hostPath(const std::string&, std::string&) override { return platform::FileResult::pathNotFound; }

 private:
  struct Open {
    const std::string* bytes;
    std::size_t position;
  };
  static std::string lastComponent(const std::string& name) {
    std::size_t cut = name.find_last_of("\\:/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
  }
  std::map<platform::FileHandle, Open> handles_;
  platform::FileHandle next_ = 3;
};

}  // namespace

// The first two bytes give the length of levels.cfg, the next two that of
// subscrip.cfg (each cut to what is there); the rest is the user file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::size_t levelsLength = std::min<std::size_t>(data[0] | (data[1] << 8), input.size());
  std::size_t subscriptionsLength =
      std::min<std::size_t>(data[2] | (data[3] << 8), input.size() - levelsLength);
  BoardHost host;
  host.files["LEVELS.CFG"] = input.substr(0, levelsLength);
  host.files["SUBSCRIP.CFG"] = input.substr(levelsLength, subscriptionsLength);
  host.files["USERS.DAT"] = input.substr(levelsLength + subscriptionsLength);
  testing_support::ScriptedConsole console;
  services::FatalHandler fatal(console);
  services::FileService files(host, fatal);
  try {
    auto findings = maintenance::checkConfiguration("C:\\BBS\\", maintenance::dayNumber("03/15/96"), files);
    for (const auto& finding : findings) {
      // Every finding is one line of printable text.
      for (unsigned char c : finding.text) {
        if (c < 0x20 || c >= 0x7F) __builtin_trap();
      }
    }
  } catch (const services::FatalStop&) {
    // Files that open and read never stop the check: what would stop the
    // run is a finding.
    __builtin_trap();
  }
  if (host.changes != 0 || host.openHandles != 0) __builtin_trap();
  return 0;
}
