// log_file.cpp: the night's log as a POSIX file opened for appending.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host_error.h"
#include "platform/log_file.h"
#include "platform/posix/path_walk.h"

namespace platform {
namespace {

// Owns the descriptor from construction on and closes it once; copying is deleted because a second
// owner would close it again.
class PosixLogFile : public LogFile {
 public:
  explicit PosixLogFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixLogFile() override { ::close(descriptor_); }
  PosixLogFile(const PosixLogFile&) = delete;
  PosixLogFile& operator=(const PosixLogFile&) = delete;

  FileResult append(std::string_view text, std::string& reason) override {
    // A write may take only part of the text, so the loop goes on with the rest. After a failure,
    // the part already written stays in the file.
    while (!text.empty()) {
      ssize_t written = ::write(descriptor_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write that returns 0 sets no errno, so it is reported as a full disk rather than with
        // a stale error.
        int error = written < 0 ? errno : ENOSPC;
        reason = std::strerror(error);
        return resultOfHostError(error, ErrorPlace::transfer);
      }
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return FileResult::ok;
  }

 private:
  int descriptor_;
};

// A log that root makes (or finds empty, as a rotation leaves it) for a
// board whose user file `modelPath` is another user's becomes that user's,
// so that the nights run as that user can write it; a refusal leaves it
// root's, as made.
void giveToUserFileOwner(int descriptor, const struct stat& opened, const std::string& modelPath) {
  struct stat model;
  if (::geteuid() != 0 || opened.st_size != 0 || opened.st_uid != 0 || modelPath.empty() ||
      ::stat(modelPath.c_str(), &model) != 0 || model.st_uid == 0) {
    return;
  }
  if (::fchown(descriptor, model.st_uid, model.st_gid) != 0) return;
}

}  // namespace

FileResult openLogFile(const std::string& hostPath, const std::string& modelPath, std::unique_ptr<LogFile>& log,
                       std::string& reason) {
  mode_t mode = 0666;
  struct stat model;
  if (!modelPath.empty() && ::stat(modelPath.c_str(), &model) == 0) mode &= model.st_mode;
  // Its folder walked from the root (path_walk.h): no link on the way that
  // another user could have planted is followed.
  std::size_t slash = hostPath.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  WalkedFd folder;
  WalkFailure failure;
  if (!walkHostFolder(folderPath, folder, failure)) {
    if (!failure.reason.empty()) {
      reason = failure.reason;
      return FileResult::accessDenied;
    }
    reason = std::strerror(failure.error);
    return resultOfHostError(failure.error, ErrorPlace::onTheWay);
  }
  // Not blocking on a FIFO, not following a link as the last component.
  int descriptor = ::openat(folder.get(), name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (descriptor < 0) {
    int error = errno;
    if (error == ELOOP) {
      reason = "it is a symbolic link";
      return FileResult::accessDenied;
    }
    // A FIFO that no one reads (opened without waiting for one).
    if (error == ENXIO) {
      reason = "it is no regular file";
      return FileResult::accessDenied;
    }
    reason = std::strerror(error);
    return resultOfHostError(error, error == ENOENT || error == ENOTDIR ? ErrorPlace::onTheWay
                                                                         : ErrorPlace::lastComponent);
  }
  struct stat opened;
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(descriptor);
    reason = "it is no regular file";
    return FileResult::accessDenied;
  }
  // Run as root, a log with another name too may be a file of the system
  // that another user linked there.
  if (::geteuid() == 0 && opened.st_nlink > 1) {
    ::close(descriptor);
    reason = "it has " + std::to_string(opened.st_nlink) +
             " names (hard links), so it may be another file too; not written as root";
    return FileResult::accessDenied;
  }
  giveToUserFileOwner(descriptor, opened, modelPath);
  ::fcntl(descriptor, F_SETFL, O_WRONLY | O_APPEND);
  log = std::make_unique<PosixLogFile>(descriptor);
  return FileResult::ok;
}

}  // namespace platform
