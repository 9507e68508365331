// file_hold.cpp: the hold is a flock(2) lock of the whole file, the
// lock a run takes on its user file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_hold.h"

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
  int fd = -1;
  // Any access will do for the lock; a file the tool may only write is held
  // too.
  for (int access : {O_RDONLY, O_WRONLY}) {
    do {
      fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EACCES) break;
  }
  if (fd < 0) {
    if (errno == ENOENT) return HoldAnswer::missing;
    reason = "cannot open " + path + ": " + std::strerror(errno);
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
