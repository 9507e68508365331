// look_only_host_files.cpp: the host files of a run that only looks.
#include "platform/look_only_host_files.h"

#include <map>
#include <set>

namespace platform {
namespace {

class LookOnlyHostFiles : public HostFiles {
 public:
  explicit LookOnlyHostFiles(HostFiles& host) : host_(host) {}

  // The looks, as the host answers them.
  FileResult checkMappedDrives(char& drive) override { return host_.checkMappedDrives(drive); }
  char currentDrive() override { return host_.currentDrive(); }
  bool currentDirectory(char drive, std::string& directory) override {
    return host_.currentDirectory(drive, directory);
  }
  FileResult checkAccess(const std::string& fullName, OpenAccess access) override {
    return host_.checkAccess(fullName, access);
  }
  FileResult checkHeldAccess(const std::string& fullName, OpenAccess access) override {
    return host_.checkHeldAccess(fullName, access);
  }
  FileResult checkMakeAnew(const std::string& fullName) override { return host_.checkMakeAnew(fullName); }
  FileResult entryKind(const std::string& fullName, EntryKind& kind) override {
    return host_.entryKind(fullName, kind);
  }
  bool hostPath(const std::string& dosName, std::string& path) override { return host_.hostPath(dosName, path); }
  HostFailure lastFailure() const override { return host_.lastFailure(); }
  std::uint64_t failureCount() const override { return host_.failureCount(); }

  // Opens: checked for the access asked, opened for reading only.
  FileResult open(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    if (access != OpenAccess::readOnly) {
      FileResult checked = host_.checkAccess(fullName, access);
      if (checked != FileResult::ok) return checked;
    }
    return openForReading(fullName, access, handle);
  }
  FileResult openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    FileResult checked = host_.checkHeldAccess(fullName, access);
    if (checked != FileResult::ok) return checked;
    return openForReading(fullName, access, handle);
  }
  FileResult createNew(const std::string& /*fullName*/, FileHandle& handle, bool /*held*/) override {
    handle = nextMade_--;
    made_.insert(handle);
    return FileResult::ok;
  }
  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override {
    if (made_.count(first) != 0 || made_.count(second) != 0) return first == second;
    return host_.isSameOpenFile(first, second);
  }

  // Transfers: a read passes through, a change is foreseen.
  FileResult read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    if (made_.count(handle) != 0) return FileResult::ok;
    if (accessOf(handle) == OpenAccess::writeOnly) return FileResult::accessDenied;
    return host_.read(handle, buffer, length, transferred);
  }
  FileResult write(FileHandle handle, const void* /*buffer*/, std::size_t length,
                   std::size_t& transferred) override {
    transferred = 0;
    if (!mayWrite(handle)) return FileResult::accessDenied;
    transferred = length;
    return FileResult::ok;
  }
  FileResult seek(FileHandle handle, std::uint64_t offset) override {
    if (made_.count(handle) != 0) return FileResult::ok;
    return host_.seek(handle, offset);
  }
  FileResult size(FileHandle handle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = 0;
    if (made_.count(handle) != 0) return FileResult::ok;
    return host_.size(handle, lengthInBytes);
  }
  FileResult truncate(FileHandle handle, std::uint64_t /*length*/) override {
    return mayWrite(handle) ? FileResult::ok : FileResult::accessDenied;
  }
  FileResult flush(FileHandle /*handle*/) override { return FileResult::ok; }
  FileResult keepAccessOf(FileHandle /*model*/, FileHandle /*handle*/) override { return FileResult::ok; }
  FileResult close(FileHandle handle) override {
    if (made_.erase(handle) != 0) return FileResult::ok;
    opened_.erase(handle);
    return host_.close(handle);
  }

  // Names: whether there is a file to change.
  FileResult removeFile(const std::string& fullName) override { return foundToChange(fullName); }
  FileResult renameFile(const std::string& from, const std::string& /*to*/) override { return foundToChange(from); }
  FileResult replaceFile(const std::string& from, const std::string& /*to*/) override {
    return foundToChange(from);
  }

 private:
  FileResult openForReading(const std::string& fullName, OpenAccess access, FileHandle& handle) {
    FileResult result = host_.open(fullName, OpenAccess::readOnly, handle);
    if (result == FileResult::ok) opened_[handle] = access;
    return result;
  }
  // The access the open of `handle` asked for; a handle opened elsewhere
  // counts as read-only.
  OpenAccess accessOf(FileHandle handle) const {
    auto found = opened_.find(handle);
    return found == opened_.end() ? OpenAccess::readOnly : found->second;
  }
  bool mayWrite(FileHandle handle) const { return made_.count(handle) != 0 || accessOf(handle) != OpenAccess::readOnly; }
  FileResult foundToChange(const std::string& fullName) {
    FileResult seen = host_.checkAccess(fullName, OpenAccess::readOnly);
    if (seen == FileResult::fileNotFound || seen == FileResult::pathNotFound || seen == FileResult::ambiguous) {
      return seen;
    }
    return FileResult::ok;
  }

  HostFiles& host_;
  // The handles opened for reading only here, with the access their open
  // asked for.
  std::map<FileHandle, OpenAccess> opened_;
  // The handles of files that a creation would have made: below every
  // handle the host hands out.
  std::set<FileHandle> made_;
  FileHandle nextMade_ = kNoFileHandle - 1;
};

}  // namespace

std::unique_ptr<HostFiles> createLookOnlyHostFiles(HostFiles& host) {
  return std::make_unique<LookOnlyHostFiles>(host);
}

}  // namespace platform
