// file_hold.cpp: the hold is a flock(2) lock of the whole file, the
// lock a run takes on its user file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_hold.h"
#include "platform/posix/path_walk.h"

namespace platform {
namespace {

class PosixFileHold : public FileHold {
 public:
  explicit PosixFileHold(int fd) : fd_(fd) {}
  ~PosixFileHold() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

HoldAnswer holdHostFile(const std::string& path, bool wait, std::unique_ptr<FileHold>& hold, std::string& reason) {
  // Reached from its folder held open, a link followed only as path_walk.h
  // follows one.
  std::size_t slash = path.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  WalkedFd folder;
  WalkFailure failure;
  int fd = -1;
  if (walkHostFolder(folderPath, folder, failure)) {
    // Any access will do for the lock; a file the tool may only write is
    // held too.
    for (int access : {O_RDONLY, O_WRONLY}) {
      std::string opened;
      fd = openEntry(folder.get(), folderPath, path.substr(slash + 1), access | O_NOCTTY | O_NONBLOCK, opened, failure);
      if (fd >= 0 || failure.error != EACCES || !failure.reason.empty()) break;
    }
  }
  if (fd < 0) {
    if (failure.error == ENOENT && failure.reason.empty()) return HoldAnswer::missing;
    reason = !failure.reason.empty() ? failure.reason : "cannot open " + path + ": " + std::strerror(failure.error);
    return HoldAnswer::failed;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  // A file system that keeps no locks holds nothing, as for a run.
  if (result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      reason = path + " is held by a run or an undo of gondamir";
      return HoldAnswer::heldByOther;
    }
    reason = "cannot hold " + path + ": " + std::strerror(error);
    return HoldAnswer::failed;
  }
  hold = std::make_unique<PosixFileHold>(fd);
  return HoldAnswer::held;
}

}  // namespace platform
