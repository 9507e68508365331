// shell_host.cpp: removing files and comparing them on POSIX hosts, through
// the host files themselves: every name is reached from its folder held
// open (path_walk.h), never by its path, so that a folder on the way that
// another user swapped for a link cannot turn an erase of theirs into one
// of a file elsewhere.
#include "platform/shell_host.h"

namespace platform {
namespace {

class PosixShellHost : public ShellHost {
 public:
  explicit PosixShellHost(HostFiles& files) : files_(files) {}

  // The entry is looked at (not through a link in its place) and removed
  // relative to its held folder: a link is removed itself, never the file
  // it leads to.
  HostAnswer removeFile(const std::string& fullName) override { return files_.eraseFile(fullName); }

  // Both files opened for reading, and compared on their handles.
  bool isSameFile(const std::string& firstName, const std::string& secondName) override {
    FileHandle first = kNoFileHandle;
    FileHandle second = kNoFileHandle;
    bool same = false;
    if (files_.open(firstName, OpenAccess::readOnly, first).ok()) {
      if (files_.open(secondName, OpenAccess::readOnly, second).ok()) {
        std::optional<bool> answer = files_.isSameOpenFile(first, second);
        same = answer.has_value() && *answer;
        // Opened for reading only to be compared: nothing to lose at the close.
        static_cast<void>(files_.close(second));
      }
      static_cast<void>(files_.close(first));
    }
    return same;
  }

  // A link in the name's place that leads to no file, as the link is
  // followed when it may be; another user's link is refused, not dangling.
  bool isDanglingLink(const std::string& fullName) override {
    EntryKind kind = EntryKind::other;
    if (!files_.entryKind(fullName, kind).ok() || kind != EntryKind::link) return false;
    HostAnswer reached = files_.checkAccess(fullName, OpenAccess::readOnly);
    return reached == FileResult::fileNotFound || reached == FileResult::pathNotFound;
  }

 private:
  HostFiles& files_;
};

}  // namespace

std::unique_ptr<ShellHost> createShellHost(HostFiles& files) { return std::make_unique<PosixShellHost>(files); }

}  // namespace platform
