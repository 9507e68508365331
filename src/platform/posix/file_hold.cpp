// file_hold.cpp: the hold is a flock(2) lock of the whole file, the
// lock a run takes on its user file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

// The regular file that the entry `name` of the held folder `folder` is,
// once a link in its place is followed where path_walk.h follows one,
// opened for the lock: looked at first without opening it (O_PATH,
// O_NOFOLLOW), so that a link of another user's is refused and a device or
// a pipe in its place (or at the end of a link) is never opened; then
// opened again through that very look (or, without /proc, by its name
// and checked to be the file looked at), so no name swapped meanwhile is
// met. False with `failure`; true with no descriptor (`fd` -1) for
// anything but a regular file, which holds nothing.
bool openForHold(int folder, const std::string& folderPath, std::string name, int& fd, WalkFailure& failure) {
  fd = -1;
  WalkedFd at;
  std::string reached = folderPath + "/" + name;
  if (!followEntry(folder, folderPath, name, at, reached, failure)) return false;
  WalkedFd entry(::openat(at.valid() ? at.get() : folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!entry.valid() || ::fstat(entry.get(), &status) != 0) {
    failure.error = errno;
    failure.path = reached;
    return false;
  }
  if (!S_ISREG(status.st_mode)) return true;
  const std::string again = "/proc/self/fd/" + std::to_string(entry.get());
  // Any access will do for the lock; a file the tool may only write is
  // held too.
  for (int access : {O_RDONLY, O_WRONLY}) {
    fd = ::open(again.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(at.valid() ? at.get() : folder, name.c_str(),
                    access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd >= 0 || errno != EACCES) break;
  }
  struct stat opened;
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)) {
    ::close(fd);
    fd = -1;
    errno = EAGAIN;
  }
  if (fd >= 0) return true;
  failure.error = errno;
  failure.path = reached;
  return false;
}

}  // namespace

HoldAnswer holdHostFile(const std::string& path, bool wait, std::unique_ptr<FileHold>& hold, std::string& reason) {
  // Reached from its folder held open, a link followed only as path_walk.h
  // follows one.
  std::size_t slash = path.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  WalkedFd folder;
  WalkFailure failure;
  int fd = -1;
  if (!walkHostFolder(folderPath, folder, failure) ||
      !openForHold(folder.get(), folderPath, path.substr(slash + 1), fd, failure)) {
    if (failure.error == ENOENT && failure.reason.empty()) return HoldAnswer::missing;
    reason = !failure.reason.empty() ? failure.reason : "cannot open " + path + ": " + std::strerror(failure.error);
    return HoldAnswer::failed;
  }
  // No regular file there: nothing that a run could hold either.
  if (fd < 0) return HoldAnswer::missing;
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
