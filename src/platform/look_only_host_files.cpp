// look_only_host_files.cpp: the host files of a run that only looks.
#include "platform/look_only_host_files.h"

#include <map>
#include <set>

#include "platform/forwarding_host_files.h"

namespace platform {
namespace {

class LookOnlyHostFiles : public ForwardingHostFiles {
 public:
  using ForwardingHostFiles::ForwardingHostFiles;

  // Every look passes through (ForwardingHostFiles).

  // Opens: checked for the access asked, opened for reading only.
  HostAnswer open(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    if (access != OpenAccess::readOnly) {
      HostAnswer checked = inner().checkAccess(fullName, access);
      if (!checked.ok()) return checked;
    }
    return openForReading(fullName, access, handle);
  }
  HostAnswer openHeld(const std::string& fullName, OpenAccess access, FileHandle& handle) override {
    HostAnswer checked = inner().checkHeldAccess(fullName, access);
    if (!checked.ok()) return checked;
    return openForReading(fullName, access, handle);
  }
  HostAnswer createNew(const std::string& /*fullName*/, FileHandle& handle, bool /*held*/) override {
    handle = nextMade_--;
    made_.insert(handle);
    return FileResult::ok;
  }
  HostAnswer createCopyOf(FileHandle /*model*/, const std::string& fullName, FileHandle& handle) override {
    return createNew(fullName, handle, false);
  }
  // A command's output file, as a creation and an open here would find it.
  HostAnswer openOutput(const std::string& fullName, FileHandle& handle, bool& created, bool& readable) override {
    return HostFiles::openOutput(fullName, handle, created, readable);
  }
  std::optional<bool> isSameOpenFile(FileHandle first, FileHandle second) override {
    if (made_.count(first) != 0 || made_.count(second) != 0) return first == second;
    return inner().isSameOpenFile(first, second);
  }
  std::optional<OpenFileFacts> openFileFacts(FileHandle handle) override {
    if (made_.count(handle) != 0) return std::nullopt;
    return inner().openFileFacts(handle);
  }

  // Transfers: a read passes through, a change is foreseen.
  HostAnswer read(FileHandle handle, void* buffer, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    if (made_.count(handle) != 0) return FileResult::ok;
    if (accessOf(handle) == OpenAccess::writeOnly) return FileResult::accessDenied;
    return inner().read(handle, buffer, length, transferred);
  }
  HostAnswer write(FileHandle handle, const void* /*buffer*/, std::size_t length, std::size_t& transferred) override {
    transferred = 0;
    if (!mayWrite(handle)) return FileResult::accessDenied;
    transferred = length;
    return FileResult::ok;
  }
  HostAnswer seek(FileHandle handle, std::uint64_t offset) override {
    if (made_.count(handle) != 0) return FileResult::ok;
    return inner().seek(handle, offset);
  }
  HostAnswer size(FileHandle handle, std::uint64_t& lengthInBytes) override {
    lengthInBytes = 0;
    if (made_.count(handle) != 0) return FileResult::ok;
    return inner().size(handle, lengthInBytes);
  }
  HostAnswer truncate(FileHandle handle, std::uint64_t /*length*/) override {
    return mayWrite(handle) ? FileResult::ok : FileResult::accessDenied;
  }
  HostAnswer flush(FileHandle /*handle*/) override { return FileResult::ok; }
  HostAnswer keepAccessOf(FileHandle /*model*/, FileHandle /*handle*/) override { return FileResult::ok; }
  HostAnswer close(FileHandle handle) override {
    if (made_.erase(handle) != 0) return FileResult::ok;
    opened_.erase(handle);
    return inner().close(handle);
  }

  // Names: whether there is a file to change.
  HostAnswer removeFile(const std::string& fullName) override { return foundToChange(fullName); }
  HostAnswer renameFile(const std::string& from, const std::string& /*to*/) override { return foundToChange(from); }
  HostAnswer replaceFile(const std::string& from, const std::string& /*to*/) override { return foundToChange(from); }

 private:
  HostAnswer openForReading(const std::string& fullName, OpenAccess access, FileHandle& handle) {
    HostAnswer result = inner().open(fullName, OpenAccess::readOnly, handle);
    if (result.ok()) opened_[handle] = access;
    return result;
  }
  // The access the open of `handle` asked for; a handle opened elsewhere
  // counts as read-only.
  OpenAccess accessOf(FileHandle handle) const {
    auto found = opened_.find(handle);
    return found == opened_.end() ? OpenAccess::readOnly : found->second;
  }
  bool mayWrite(FileHandle handle) const {
    return made_.count(handle) != 0 || accessOf(handle) != OpenAccess::readOnly;
  }
  HostAnswer foundToChange(const std::string& fullName) {
    HostAnswer seen = inner().checkAccess(fullName, OpenAccess::readOnly);
    if (seen == FileResult::fileNotFound || seen == FileResult::pathNotFound || seen == FileResult::ambiguous) {
      return seen;
    }
    return FileResult::ok;
  }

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
