// host_error.cpp: errno as FileResult.
#include <cerrno>

#include "platform/host_error.h"

namespace platform {

FileResult resultOfHostError(int code, ErrorPlace place, bool characterDevice) {
  // Decided ahead of the switch: a failed transfer on a character device is deviceError whatever
  // `code` is, ENOSPC included.
  if (characterDevice && place == ErrorPlace::transfer) return FileResult::deviceError;
  switch (code) {
    case ENOENT:
      // Only a missing last component is a missing file; at any other place ENOENT gives
      // pathNotFound.
      return place == ErrorPlace::lastComponent ? FileResult::fileNotFound : FileResult::pathNotFound;
    case ENOTDIR:
      return FileResult::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileResult::accessDenied;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two are equal, a second label of the same value would not compile.
    case EWOULDBLOCK:
#endif
      return FileResult::sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileResult::noSpace;
    case ESPIPE:
      return FileResult::badSeek;
    case EINVAL:
      return place == ErrorPlace::positioning ? FileResult::badSeek : FileResult::otherFailure;
    default:
      return FileResult::otherFailure;
  }
}

}  // namespace platform
