// shell_host.cpp: removing files and comparing them on POSIX hosts,
// by the host paths the DOS view gives.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_error.h"
#include "platform/shell_host.h"

namespace platform {
namespace {

// The folder part of a host path ("/" for a name at the root).
std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixShellHost : public ShellHost {
 public:
  explicit PosixShellHost(HostFiles& files) : files_(files) {}

  HostAnswer removeFile(const std::string& fullName) override {
    std::string path;
    if (HostAnswer mapped = files_.hostPath(fullName, path); !mapped.ok()) return mapped;
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) {
      int error = errno;
      if (error != ENOENT) return resultOfHostError(error, ErrorPlace::lastComponent);
      // A missing file and a missing folder look alike to lstat.
      struct stat folder;
      bool hasFolder = stat(folderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
      return hasFolder ? FileResult::fileNotFound : FileResult::pathNotFound;
    }
    if (S_ISDIR(entry.st_mode)) return FileResult::accessDenied;
    // A read-only file is not erased, as DOS keeps it.
    if (S_ISREG(entry.st_mode) && access(path.c_str(), W_OK) != 0) return FileResult::accessDenied;
    if (unlink(path.c_str()) != 0) return resultOfHostError(errno, ErrorPlace::lastComponent);
    return FileResult::ok;
  }

  bool isSameFile(const std::string& firstName, const std::string& secondName) override {
    std::string first;
    std::string second;
    if (!files_.hostPath(firstName, first).ok() || !files_.hostPath(secondName, second).ok()) return false;
    struct stat a;
    struct stat b;
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  bool isDanglingLink(const std::string& fullName) override {
    std::string path;
    if (!files_.hostPath(fullName, path).ok()) return false;
    struct stat entry;
    struct stat target;
    return lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && stat(path.c_str(), &target) != 0;
  }

 private:
  HostFiles& files_;
};

}  // namespace

std::unique_ptr<ShellHost> createShellHost(HostFiles& files) { return std::make_unique<PosixShellHost>(files); }

}  // namespace platform
