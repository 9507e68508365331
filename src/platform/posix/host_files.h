// host_files.h: the POSIX host files with a fault seam, for the tests
// of this layer: a system call can be made to fail with a chosen errno
// instead of being made, so that refusals the host gives only to some users
// (a read-only file, a folder that cannot be listed, all of which root gets
// past) are met as anyone, root included.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace platform {

// The system calls of the POSIX host files.
enum class PosixCall {
  open,      // open(2) of an existing file; `writing` when it asks for writing
  create,    // open(2) of a new file: O_CREAT|O_EXCL|O_NOFOLLOW
  list,      // opendir(3) of a folder on the way
  read,      // read(2) / pread(2)
  write,     // write(2) / pwrite(2)
  seek,      // lseek(2) of a file without positions of its own
  size,      // fstat(2) of an open file
  truncate,  // ftruncate(2)
  close,     // close(2)
  lock,      // flock(2) of an open taken with openHeld
  flush,     // fsync(2)
  remove,    // unlink(2)
  rename,    // the renaming, by the path of the file renamed
  permissions,  // fchmod(2) of an open file, and a copy given its model's owner and mode
};

// Asked before each call: the errno the call is to fail with, or 0 for
// making it. `path` is the host path the call is on (for calls on an open
// handle, the path it was opened by).
using PosixFaultSeam = std::function<int(PosixCall call, const std::string& path, bool writing)>;

// createHostFiles with every call first put to `seam`.
std::unique_ptr<HostFiles> createPosixHostFiles(const std::vector<std::string>& environment, PosixFaultSeam seam);

}  // namespace platform
